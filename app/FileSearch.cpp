/*
 * Runs the Search page: it finds disks, turns the criteria controls into a search condition, runs
 * the search into m_results, shows the found records one page at a time with check boxes, and
 * hands the ticked records, or every page, to the task list page's backup engine. m_results holds
 * every found record, while m_pageRows holds only the page in view. SyncSelection derives the All
 * boxes and the size label from the list whenever rows or boxes change, and m_filling stops
 * per-row check events from doing so while code ticks rows itself. Disk discovery starts from a
 * queued event after Create.
 */
#include "FileSearch.h"

#include <cstring>

#include <wx/statbox.h>

#include "AppEvents.h"
#include "DialogUnits.h"
#include "DvrTime.h"
#include "MessageBoxes.h"
#include "MessageDlgTime.h"
#include "TapewellDlg.h"
#include "backup/Platform.h"
#include "search/BackupRequest.h"
#include "search/DiskDiscovery.h"
#include "search/SearchCriteria.h"
#include "search/SearchRunner.h"

namespace {
// A choice row's text and the integer stored as its client data.
struct ChoiceRow {
    const char* text;
    int value;
};
// "All Record" carries kTypeAllRecords and the other rows carry their record type; OnSearch casts
// the chosen value to uint16_t as the search's type mask.
const ChoiceRow kTypeRows[] = {{"All Record", kTypeAllRecords},
                               {recordtype::Text(recordtype::kEvent), recordtype::kEvent},
                               {recordtype::Text(recordtype::kManual), recordtype::kManual},
                               {recordtype::Text(recordtype::kTime), recordtype::kTime}};
// Stream values 1 and 2 become criteria.stream.
const ChoiceRow kStreamRows[] = {{"Main Stream", 1}, {"Sub Stream", 2}};

// Returns -1 when nothing is selected; otherwise it returns the integer that AppendRow packed into
// the row's client-data pointer.
int ValueOf(wxChoice* choice) {
    int row = choice->GetSelection();
    return row == wxNOT_FOUND ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(row)));
}

void AppendRow(wxChoice* choice, const wxString& text, int value) {
    choice->Append(text, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}
}  // namespace

// The result list is allocated here and deleted only in the destructor; m_condition starts
// zero-filled until OnSearch builds it.
CFileSearch::CFileSearch() : m_strBackupPath(platform::DefaultBackupFolder()), m_results(new IZRFileAVList()) {
    std::memset(&m_condition, 0, sizeof m_condition);
    ZARUInitialize("VMS");
}

// The disk list and page rows are emptied before the results are cleared and deleted, and the
// pointer is nulled after deletion.
CFileSearch::~CFileSearch() {
    m_diskList.RemoveAll();
    m_pageRows.clear();
    if (m_results != nullptr) {
        m_results->RemoveAll();
        delete m_results;
        m_results = nullptr;
    }
    ZRPrintf("<--------------------- CFileSearch Clean ------------------>\n");
}

bool CFileSearch::Create(wxWindow* parent) {
    // Returns false only when the panel window itself cannot be made.
    if (!wxPanel::Create(parent, 129, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)) return false;
    Hide();
    SetFont(DialogFont(8));
    SetSize(ConvertDialogToPixels(wxSize(607, 388)));
    // The template reaches 599 dialog units across and 381 down.
    m_layout = std::make_unique<DialogLayout>(this, 604, 384);
    BuildControls();
    ZARUInvalidate();

    // Defaults: today from 00:00:00 to 23:59:59, every channel and record, main stream, DAV.
    wxDateTime today = wxDateTime::Today();
    m_dateStart->SetDateTime(today);
    m_dateEnd->SetDateTime(today);
    // Today is already midnight, so SetHour(0) yields 00:00:00; the time field shows only the time
    // part.
    m_timeStart->SetDateTime(wxDateTime(today).SetHour(0));
    m_timeEnd->SetDateTime(wxDateTime(today).Set(23, 59, 59));
    // Channel value 0 means every channel, and 1 to 64 name one channel each.
    AppendRow(m_comboChannel, "All Channel", 0);
    for (int n = 1; n <= 64; ++n) AppendRow(m_comboChannel, wxString::Format("Channel - %d", n), n);
    m_comboChannel->SetSelection(0);
    for (const ChoiceRow& row : kTypeRows) AppendRow(m_comboType, row.text, row.value);
    m_comboType->SetSelection(0);
    for (const ChoiceRow& row : kStreamRows) AppendRow(m_comboStream, row.text, row.value);
    m_comboStream->SetSelection(0);
    // Sets the radio buttons and the ".dav" extension together, since only the handler keeps
    // m_strFileExt in step.
    OnBnClickedDav();
    m_editPath->SetValue(m_strBackupPath);
    for (const ColumnSpec& column : kResultColumns) {
        const wxString title = column.title;
        int width = column.width;
        if (title == "Start Time" || title == "End Time") width = TimeColumnWidth(m_listResult, width);
        if (title == "Type") width = ColumnWidthFor(m_listResult, RecordTypeText(4), width);  // the longest

        m_listResult->AppendColumn(title, wxLIST_FORMAT_LEFT, width);
    }
    // Paging stays off until a search has results.
    m_btnPrev->Disable();
    m_btnNext->Disable();
    SetPageLabel(0, 0);

    Bind(EVT_REFRESH_DISK, [this](wxCommandEvent&) { RefreshDisks(); });
    m_btnRefresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RefreshDisks(); });
    m_comboDisk->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateDiskTooltip(); });
    m_btnSearch->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearch(); });
    m_btnNext->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNextPage(); });
    m_btnPrev->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPrevPage(); });
    m_chkAll->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCheckAll(); });
    m_chkAllPages->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCheckAllPages(); });
    m_radioDav->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnBnClickedDav(); });
    m_radioAvi->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnBnClickedAvi(); });
    m_btnBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedBrowse(); });
    m_btnBackup->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBackup(); });
    // Ticks and unticks both go through OnListItemChanged, which ignores them while m_filling is
    // set.
    m_listResult->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent&) { OnListItemChanged(); });
    m_listResult->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent&) { OnListItemChanged(); });
    // Disk discovery runs once the window is up.
    wxQueueEvent(this, new wxCommandEvent(EVT_REFRESH_DISK));
    return true;
}

void CFileSearch::BuildControls() {
    m_listResult = new wxListCtrl(this, 1020, wxDefaultPosition, wxDefaultSize,
                                  wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN);
    m_listResult->EnableCheckBoxes(true);
    m_layout->Add(m_listResult, 7, 27, 426, 327);
    m_chkAll = new wxCheckBox(this, 1011, "All");
    m_layout->Add(m_chkAll, 7, 8, 23, 10);
    m_chkAllPages = new wxCheckBox(this, 1045, "All pages ");
    m_layout->Add(m_chkAllPages, 61, 8, 67, 10);
    // Fixed-size and right-aligned: DialogLayout does not widen a no-autoresize static text, so
    // long messages stay in the template's width.
    m_staticStatus = new wxStaticText(this, 1034, "", wxDefaultPosition, wxDefaultSize,
                                      wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    m_staticStatus->SetForegroundColour(wxColour(255, 0, 0));
    m_layout->Add(m_staticStatus, 185, 8, 241, 9);
    m_btnPrev = new wxButton(this, 1036, "Prev");
    m_layout->Add(m_btnPrev, 97, 361, 50, 20);
    // The starting text is replaced by SetPageLabel(0, 0) in Create; the label keeps the
    // template's width.
    m_staticPage = new wxStaticText(this, 1042, "1000/1000", wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_layout->Add(m_staticPage, 190, 369, 63, 8);
    m_btnNext = new wxButton(this, 1037, "Next");
    m_layout->Add(m_btnNext, 292, 361, 50, 20);

    m_layout->Add(new wxStaticBox(this, wxID_ANY, "Search"), 439, 26, 160, 189);
    // Every caption is 31 x 9 units, but as an auto-resizing static text DialogLayout widens it to
    // its best width.
    auto caption = [this](const char* text, int x, int y, int id = wxID_ANY) {
        m_layout->Add(new wxStaticText(this, id, text), x, y, 31, 9);
    };
    caption("Start time", 444, 50);
    m_dateStart = new DateTimeField(this, 1002, DateTimeField::Kind::Date);
    m_layout->AddFitted(m_dateStart, 478, 45, 54, 16);
    m_timeStart = new DateTimeField(this, 1005, DateTimeField::Kind::Time);
    // If the date field grew past its template width, the time field moves right by as much and
    // gives up width it does not need. Example: the template gap is 537 - (478 + 54) = 5 units.
    m_layout->AddFittedAfter(m_dateStart, m_timeStart, 537, 45, 58, 16);
    caption("End time", 444, 70);
    m_dateEnd = new DateTimeField(this, 1003, DateTimeField::Kind::Date);
    m_layout->AddFitted(m_dateEnd, 478, 68, 54, 16);
    m_timeEnd = new DateTimeField(this, 1006, DateTimeField::Kind::Time);
    m_layout->AddFittedAfter(m_dateEnd, m_timeEnd, 537, 67, 58, 16);
    caption("Disk", 444, 96);
    m_comboDisk = new wxChoice(this, 1021);
    m_layout->Add(m_comboDisk, 478, 93, 75, 14);
    m_btnRefresh = new wxButton(this, 1031, "Refresh");
    m_layout->Add(m_btnRefresh, 557, 92, 37, 14);
    caption("Channel", 444, 117);
    m_comboChannel = new wxChoice(this, 1029);
    m_layout->Add(m_comboChannel, 478, 114, 75, 14);
    caption("Type", 444, 138, 1040);
    m_comboType = new wxChoice(this, 1041);
    m_layout->Add(m_comboType, 478, 136, 75, 14);
    caption("Stream", 444, 162);
    m_comboStream = new wxChoice(this, 1030);
    m_layout->Add(m_comboStream, 478, 159, 75, 14);
    m_btnSearch = new wxButton(this, 1000, "Search");
    m_layout->Add(m_btnSearch, 456, 184, 131, 20);

    m_layout->Add(new wxStaticBox(this, wxID_ANY, "Backup"), 439, 235, 160, 118);
    caption("File size", 444, 256);
    m_staticSize = new wxStaticText(this, 1038, "0 KB", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_layout->Add(m_staticSize, 494, 256, 68, 10);
    caption("Format", 444, 276);
    m_radioDav = new wxRadioButton(this, 1025, "DAV", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_layout->Add(m_radioDav, 494, 276, 42, 10);
    m_radioAvi = new wxRadioButton(this, 1026, "AVI");
    m_layout->Add(m_radioAvi, 540, 276, 27, 10);
    caption("Des path", 444, 297);
    // Read-only and disabled, so the path changes only through Browse.
    m_editPath = new wxTextCtrl(this, 1023, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_editPath->Disable();
    m_layout->Add(m_editPath, 478, 295, 87, 14);
    m_btnBrowse = new wxButton(this, 1024, "...");
    m_layout->Add(m_btnBrowse, 568, 294, 26, 15);
    m_btnBackup = new wxButton(this, 1022, "Backup");
    m_layout->Add(m_btnBackup, 456, 321, 131, 20);
}

void CFileSearch::EnableCriteriaControls(bool enable) {
    // The date and time fields, the path, the list, Refresh and the paging buttons are outside
    // this set; paging follows UpdatePageButtons and Refresh is enabled separately.
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_btnSearch, m_btnBackup, m_chkAll, m_chkAllPages,
                                                              m_comboDisk, m_comboChannel, m_comboType, m_comboStream,
                                                              m_btnBrowse, m_radioDav, m_radioAvi}) {
        control->Enable(enable);
    }
}

void CFileSearch::SetStatus(const wxString& text) { m_staticStatus->SetLabel(text); }

void CFileSearch::SetPageLabel(int current, int count) { m_staticPage->SetLabel(wxString::Format("%d/%d", current, count)); }

// The box grows with its caption: "All Pages (1000)" is shown whole.
void CFileSearch::SetAllPagesCaption(int pages) {
    m_chkAllPages->SetLabel(wxString::Format("All Pages (%d)", pages));
    // Without this the box's cached best size would keep the old caption's width when Apply runs.
    m_chkAllPages->InvalidateBestSize();
    m_layout->Apply();
}

// Disk descriptions come from the disks and are often longer than the combo: the whole text is
// then its tooltip. The combo's frame, padding and arrow are what its best size adds to its
// widest row.
void CFileSearch::UpdateDiskTooltip() {
    const wxString shown = m_comboDisk->GetStringSelection();
    int widest = 0;
    for (unsigned row = 0; row < m_comboDisk->GetCount(); ++row) {
        widest = std::max(widest, m_comboDisk->GetTextExtent(m_comboDisk->GetString(row)).x);
    }
    m_comboDisk->InvalidateBestSize();
    // Example: widest row 180 pixels and best size 206 give a decoration of 26; a 150-pixel
    // selection in a 120-pixel combo needs 176, so it gets the tooltip.
    const int decoration = m_comboDisk->GetBestSize().x - widest;
    if (!shown.empty() && m_comboDisk->GetTextExtent(shown).x + decoration > m_comboDisk->GetSize().x) {
        m_comboDisk->SetToolTip(shown);
    } else {
        m_comboDisk->UnsetToolTip();
    }
}

void CFileSearch::Tip(const wxString& text) {
    // Shown over the main window, and only when one is known; otherwise nothing appears.
    if (m_pMainDlg != nullptr) ShowMessageBox(m_pMainDlg, text, "Tips", wxOK | wxICON_EXCLAMATION);
}

void CFileSearch::Error(const wxString& text) { ShowMessageBox(this, text, "Error", wxOK | wxICON_ERROR); }

// Each call makes a new box; the caller must pass it to CloseBusyBox, which destroys it.
CMessageDlgTime* CFileSearch::ShowBusyBox(const wxString& text) {
    auto* box = new CMessageDlgTime();
    box->m_strMsg = text;
    box->Create(m_pMainDlg != nullptr ? static_cast<wxWindow*>(m_pMainDlg) : this);
    // Centred over the page, then 100 pixels to the left.
    wxRect page = GetScreenRect();
    wxSize size = box->GetSize();
    box->Move(page.x + (page.width - size.x) / 2 - 100, page.y + (page.height - size.y) / 2);
    box->ShowPainted();
    return box;
}

// After this the caller must not use box again.
void CFileSearch::CloseBusyBox(CMessageDlgTime* box) {
    box->Hide();
    wxQueueEvent(box, new wxCommandEvent(EVT_CLOSE_MESSAGE_DLG));
    box->Destroy();
}

void CFileSearch::RefreshDisks() {
    // Refresh stays disabled after disks are found; it is enabled again only when none is found, a
    // search fails, or the backup disk cannot be opened.
    m_btnRefresh->Disable();
    m_comboDisk->Clear();
    EnableCriteriaControls(false);
    Refresh();
    SetStatus("");
    CMessageDlgTime* box = ShowBusyBox("Searching for disk ...");
    // Up to four attempts, each failure followed by 500 ms, so four failures block the page for
    // about two seconds on top of the searches.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (SearchDisks(m_diskList)) break;
        platform::SleepMs(500);
    }
    for (const std::string& description : DescriptionsOf(m_diskList)) {
        // Each row's value is the disk number read from its description, in the same order as
        // DescriptionsOf, which OnSearch relies on.
        AppendRow(m_comboDisk, wxString::FromUTF8(description), static_cast<int>(DiskNumberFromDescription(description.c_str())));
    }
    if (m_comboDisk->GetCount() == 0) {
        m_btnRefresh->Enable();
        SetStatus("NO DISK !");
    } else {
        platform::SleepMs(1000);
        m_comboDisk->SetSelection(0);
        // The first disk is selected and its number kept for the next search.
        m_selectedDiskNumber = static_cast<uint32_t>(ValueOf(m_comboDisk));
    }
    UpdateDiskTooltip();
    CloseBusyBox(box);
    EnableCriteriaControls(true);
    Refresh();
}

bool CFileSearch::ReadTime(DateTimeField* date, DateTimeField* time, DVRTIME& value) const {
    wxDateTime day = date->GetDateTime(), clock = time->GetDateTime();
    // Only years 2000 to 2063 are accepted: 2063 passes, 2064 fails.
    if (!day.IsValid() || !clock.IsValid() || day.GetYear() < 2000 || day.GetYear() > 2063) return false;
    // wxDateTime months count from 0, hence the + 1.
    value = MakeDvrTime(day.GetYear(), day.GetMonth() + 1, day.GetDay(), clock.GetHour(), clock.GetMinute(),
                        clock.GetSecond());
    return true;
}

void CFileSearch::ClearResultView() {
    m_listResult->DeleteAllItems();
}

void CFileSearch::OnSearch() {
    int diskRow = m_comboDisk->GetSelection();
    // With no disk, the list and its selection are cleared before the tip, so no stale rows
    // remain.
    if (diskRow == wxNOT_FOUND) {
        m_chkAll->SetValue(false);
        ClearResultView();
        SyncSelection();
        Tip("Please insert disk first !");
        return;
    }
    m_selectedDiskNumber = static_cast<uint32_t>(ValueOf(m_comboDisk));
    std::vector<std::string> disks = DescriptionsOf(m_diskList);
    // The combo rows were filled from the same list in the same order, so the row index selects
    // the matching description; past the end it gives an empty name.
    m_selectedDiskName = static_cast<size_t>(diskRow) < disks.size() ? disks[static_cast<size_t>(diskRow)] : "";

    SearchCriteria criteria;
    // A field that does not read as a date or time (or a year a recorder cannot hold) is as
    // unreasonable as an end before the start.
    if (!ReadTime(m_dateStart, m_timeStart, criteria.start) || !ReadTime(m_dateEnd, m_timeEnd, criteria.end) ||
        !IsSearchTimeValid(criteria.start, criteria.end)) {
        Tip("Search time is unreasonable, please reset it !");
        return;
    }
    if (m_comboChannel->GetSelection() == wxNOT_FOUND) {
        Error("Failed to get channel parameter! Please search again!");
        return;
    }
    criteria.channel = ValueOf(m_comboChannel);
    ZRPrintf("%llu\n", static_cast<unsigned long long>(ChannelMask(criteria.channel)));
    if (m_comboType->GetSelection() == wxNOT_FOUND) {
        Error("Failed to get type parameter! Please search again!");
        return;
    }
    criteria.typeMask = static_cast<uint16_t>(ValueOf(m_comboType));
    if (m_comboStream->GetSelection() == wxNOT_FOUND) {
        Error("Failed to get stream parameter! Please search again!");
        return;
    }
    criteria.stream = static_cast<uint32_t>(ValueOf(m_comboStream));
    criteria.diskNumber = m_selectedDiskNumber;
    // Kept in a member because RunSearch is given its address.
    m_condition = BuildSearchCondition(criteria);

    EnableCriteriaControls(false);
    SetStatus("");
    CMessageDlgTime* box = ShowBusyBox("Searching for files ...");
    // Paging and the result totals are reset before the search runs.
    m_pageInfo.isFirstPage = true;
    m_pageInfo.isLastPage = false;
    m_pageInfo.currentPage = 1;
    m_pageRows.clear();
    m_results->RemoveAll();
    m_totalSizeKB = 0;

    SearchRun run;
    // With no disk name or main window only the error is shown, and the default SearchRun's result
    // decides which branch follows.
    if (m_selectedDiskName.empty() || m_pMainDlg == nullptr) {
        Error("Failed to get search parameters! Please search again!");
    } else {
        // The search shares the backup engine's list of open disks.
        run = RunSearch(m_selectedDiskName.c_str(), &m_condition, *m_results,
                        m_pMainDlg->m_dlgFileBackup->Engine().m_openDisks);
    }
    const int found = m_results->GetCount();
    // On failure the disk list is emptied as well, so the user must refresh the disks before
    // searching again.
    if (run.result == -1) {
        platform::SleepMs(1000);
        CloseBusyBox(box);
        m_pageInfo.isLastPage = true;
        EnableCriteriaControls(true);
        UpdatePageButtons();
        m_chkAll->SetValue(false);
        m_chkAllPages->SetValue(false);
        SetAllPagesCaption(0);
        SetPageLabel(0, 0);
        ClearResultView();
        SetStatus("Failed to get files! Please check your disk and refresh disk again.");
        m_comboDisk->Clear();
        UpdateDiskTooltip();
        m_btnRefresh->Enable();
        // Nothing is ticked any more: the size label says so rather than keep the last search's.
        SyncSelection();
        return;
    }
    m_totalSizeKB = run.totalSizeKB;
    // An empty result resets the size label to zero directly.
    if (found == 0) {
        platform::SleepMs(1000);
        SetAllPagesCaption(0);
        SetPageLabel(0, 0);
        m_pageInfo.isLastPage = true;
        EnableCriteriaControls(true);
        UpdatePageButtons();
        ClearResultView();
        m_chkAll->SetValue(false);
        m_chkAllPages->SetValue(false);
        SetStatus("No Files!");
        m_totalSizeKB = 0;
        m_staticSize->SetLabel(FormatSizeText(0));
        CloseBusyBox(box);
        return;
    }
    // Example: with one page, currentPage 1 equals pageCount 1, so Next stays disabled and "All
    // pages" is ticked.
    m_pageInfo.pageCount = PageCountFor(found);
    m_pageInfo.isLastPage = m_pageInfo.currentPage == m_pageInfo.pageCount;
    SetAllPagesCaption(m_pageInfo.pageCount);
    ShowPageRows(1);
    m_chkAllPages->SetValue(m_pageInfo.pageCount == 1);
    // A multi-page result after a one-page one: the label is page 1's, not the old total's.
    SyncSelection();
    CloseBusyBox(box);
    EnableCriteriaControls(true);
    UpdatePageButtons();
    SetPageLabel(1, m_pageInfo.pageCount);
}

// Only the page in view is copied out of the result list.
void CFileSearch::ShowPageRows(int page) {
    // BuildPageRows also fills m_pageInfo, whose firstRow FillPage uses to number the rows.
    m_pageRows = BuildPageRows(*m_results, page, m_pageInfo);
    ClearResultView();
    FillPage();
}

void CFileSearch::FillPage() {
    // Set while rows are inserted and ticked, so the check events do not run SyncSelection once
    // per row; a single sync runs at the end.
    m_filling = true;
    m_listResult->Freeze();
    m_selectedSizeKB = 0;
    int number = m_pageInfo.firstRow;
    for (const RecordFileInfo& record : m_pageRows) {
        RowCells cells = MakeRowCells(record, number++);
        long row = m_listResult->InsertItem(m_listResult->GetItemCount(), cells[0]);
        for (size_t column = 1; column < cells.size(); ++column) {
            m_listResult->SetItem(row, static_cast<int>(column), wxString::FromUTF8(cells[column]));
        }
        // Every row of a new page starts ticked.
        m_listResult->CheckItem(row, true);
    }
    if (m_listResult->GetItemCount() > 0) m_chkAll->SetValue(true);
    m_listResult->Thaw();
    m_filling = false;
    SyncSelection();
    Refresh();
}

void CFileSearch::UpdatePageButtons() {
    m_btnPrev->Enable(!m_pageInfo.isFirstPage);
    m_btnNext->Enable(!m_pageInfo.isLastPage);
}

// Both buttons are off while the page refills, then follow the flags. Example: with 3 pages,
// moving from page 2 to page 3 sets isLastPage, so Next stays disabled.
void CFileSearch::OnNextPage() {
    m_btnPrev->Disable();
    m_btnNext->Disable();
    m_pageInfo.isFirstPage = false;
    m_pageInfo.currentPage += 1;
    SetPageLabel(m_pageInfo.currentPage, m_pageInfo.pageCount);
    m_pageInfo.isLastPage = m_pageInfo.currentPage == m_pageInfo.pageCount;
    ShowPageRows(m_pageInfo.currentPage);
    UpdatePageButtons();
}

void CFileSearch::OnPrevPage() {
    m_btnPrev->Disable();
    m_btnNext->Disable();
    m_pageInfo.isLastPage = false;
    m_pageInfo.currentPage -= 1;
    SetPageLabel(m_pageInfo.currentPage, m_pageInfo.pageCount);
    m_pageInfo.isFirstPage = m_pageInfo.currentPage == 1;
    ShowPageRows(m_pageInfo.currentPage);
    UpdatePageButtons();
}

// Any change of a row's box.
void CFileSearch::OnListItemChanged() {
    if (!m_filling) SyncSelection();
}

// What "Backup" hands over is what the boxes show: every page only while "All pages" is ticked
// and every row of the page in view is; else the ticked rows. The All boxes and the size label
// are derived here from the rows as they are now, so they never depend on which row
// notifications the list control happened to send (or not) while the page changed them.
void CFileSearch::SyncSelection() {
    // Column 3 must hold a decimal number of KB for each ticked row.
    m_selectedSizeKB = 0;
    const long rows = m_listResult->GetItemCount();
    bool everyRow = rows > 0;
    for (long row = 0; row < rows; ++row) {
        if (m_listResult->IsItemChecked(row)) {
            m_selectedSizeKB += std::stoull(m_listResult->GetItemText(row, 3).ToStdString());
        } else {
            everyRow = false;
        }
    }
    m_chkAll->SetValue(everyRow);
    // A page with any unticked row (or no rows) cannot stand for every page.
    if (!everyRow) m_chkAllPages->SetValue(false);
    // With "All pages" ticked the size is the search's total across all pages, not this page's
    // sum.
    if (m_chkAllPages->GetValue()) m_selectedSizeKB = m_totalSizeKB;
    m_staticSize->SetLabel(FormatSizeText(m_selectedSizeKB));
}

void CFileSearch::OnCheckAll() {
    bool state = m_chkAll->GetValue();
    // The list is disabled and m_filling is set while every row takes the box's state, so no
    // per-row sync runs.
    m_listResult->Disable();
    m_filling = true;
    for (long row = 0; row < m_listResult->GetItemCount(); ++row) m_listResult->CheckItem(row, state);
    m_filling = false;
    // With a single page, "All" and "All pages" mean the same set.
    if (m_pageInfo.pageCount == 1) m_chkAllPages->SetValue(state);
    m_listResult->Enable();
    // Unticking "All" on a result of several pages also clears "All pages".
    SyncSelection();
}

void CFileSearch::OnCheckAllPages() {
    bool state = m_chkAllPages->GetValue();
    // "All" takes the same state, so OnCheckAll ticks or unticks every row in view.
    m_chkAll->SetValue(state);
    OnCheckAll();
    m_chkAllPages->SetValue(state);
    // With no row in view there is nothing to tick: the box does not stay ticked.
    SyncSelection();
}

void CFileSearch::OnBnClickedDav() {
    m_radioAvi->SetValue(false);
    m_radioDav->SetValue(true);
    // m_strFileExt is what the backup request gets as the file extension.
    m_strFileExt = ".dav";
}

void CFileSearch::OnBnClickedAvi() {
    m_radioDav->SetValue(false);
    m_radioAvi->SetValue(true);
    m_strFileExt = ".avi";
}

void CFileSearch::OnBnClickedBrowse() {
    wxString old = m_editPath->GetValue();
    wxString chosen = ChooseFolder(this, "Choose backup path");
    // A cancelled or empty choice keeps the previous path.
    m_strBackupPath = chosen.empty() ? old : chosen;
    m_editPath->SetValue(m_strBackupPath);
}

std::vector<RecordFileInfo> CFileSearch::ChosenRecords() const {
    // "All pages" takes every record in m_results, not only the rows in view.
    if (m_chkAllPages->GetValue()) return CollectAllPages(*m_results);
    std::vector<bool> checked;
    // The flags follow list order, which FillPage made the same as m_pageRows.
    for (long row = 0; row < m_listResult->GetItemCount(); ++row) checked.push_back(m_listResult->IsItemChecked(row));
    return CollectCheckedRows(m_pageRows, checked);
}

void CFileSearch::OnBackup() {
    std::vector<RecordFileInfo> chosen = ChosenRecords();
    if (m_pMainDlg == nullptr) return;
    BackupEngine& engine = m_pMainDlg->m_dlgFileBackup->Engine();
    BackupRequestResult result = SubmitBackupRequest(engine, m_selectedDiskName, chosen,
                                                     m_strBackupPath.ToStdString(wxConvUTF8), m_strFileExt,
                                                     m_hBackupDisk);
    if (result == BackupRequestResult::Submitted) {
        // On success the main window is asked to show page index 1.
        wxCommandEvent* show = new wxCommandEvent(EVT_SHOW_PAGE);
        show->SetInt(1);
        wxQueueEvent(m_pMainDlg, show);
        return;
    }
    Tip(BackupRequestMessage(result));
    // A disk that cannot be opened is handled like a failed search: the disk list and results are
    // cleared and Refresh is enabled again.
    if (result == BackupRequestResult::DiskOpenFailed) {
        m_comboDisk->Clear();
        UpdateDiskTooltip();
        m_btnRefresh->Enable();
        ClearResultView();
        SyncSelection();
    }
}
