/*
 * Shows the backup engine's task rows in a virtual list that reads each cell straight from the
 * page's row store, and forwards the page's two buttons to the engine. The view methods that add,
 * remove or set cells of rows change m_rows first and then give the list its new count or redraw
 * the touched row. They use the list without a null check, so Create must have run; Create ends by
 * calling the engine's OnInitDialog. Counter updates are folded into one label refresh per
 * event-loop turn, and a row's tooltip joins its failure reason with its batch's report path.
 */
#include "FileBackup.h"

#include <wx/statline.h>
#include <wx/tooltip.h>

#include <algorithm>

#include "DialogUnits.h"
#include "MessageBoxes.h"
#include "MessageDlgTime.h"
#include "TapewellDlg.h"

namespace {
// One result column's header text and its width in pixels.
struct TaskColumnSpec {
    const char* title;
    int width;
};
// Listed in column order: the virtual list asks the row store for cell (row, column) by this same
// index, so the order must match the store's cells and the kCol constants.
const TaskColumnSpec kTaskColumns[kTaskColumnCount] = {
    {"File name", 160}, {"Path", 100}, {"Start time", 120}, {"End time", 120},   {"Size (KB)", 75},
    {"Channel", 70},    {"Type", 130}, {"Progress", 100},   {"Use time (ms)", 100}};

// Maps the engine's icon choice to a wx message box style flag; a value outside the enum adds no
// icon flag.
long IconStyle(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return wxICON_INFORMATION;
        case MessageIcon::Exclamation: return wxICON_EXCLAMATION;
        case MessageIcon::Error: return wxICON_ERROR;
        case MessageIcon::Warning: return wxICON_WARNING;
        case MessageIcon::Question: return wxICON_QUESTION;
    }
    return 0;
}
}  // namespace

// Keeps only a reference to the page's store; it copies no rows, so every draw reads the store as
// it is now.
CTaskListCtrl::CTaskListCtrl(wxWindow* parent, wxWindowID id, const TaskRowStore& rows)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN),
      m_rows(rows) {}

// The list calls this for each cell it draws. An index past the store's count gives an empty cell
// rather than a read past the end, and the cell's bytes are decoded as UTF-8 using their explicit
// length.
wxString CTaskListCtrl::OnGetItemText(long item, long column) const {
    if (item < 0 || item >= m_rows.Count()) return wxString();
    const std::string_view cell = m_rows.Cell(static_cast<int>(item), static_cast<int>(column));
    return wxString::FromUTF8(cell.data(), cell.size());
}

// m_ui is declared before m_engine, so the dispatcher exists when the engine is built with it and
// with this page as its view.
CFileBackup::CFileBackup() : m_engine(*this, m_ui) {}

CFileBackup::~CFileBackup() {
    // The engine stops a running worker and waits for it before anything is released; the
    // dispatcher is closed first so that no delivery reaches this page any more.
    m_engine.OnDestroy();
    // The global is cleared only while it still points at this page's engine, so any other engine
    // registered there is left alone.
    if (g_pFileBackup == &m_engine) g_pFileBackup = nullptr;
}

bool CFileBackup::Create(wxWindow* parent) {
    // Returns false only when the panel window itself cannot be made; no control exists then.
    if (!wxPanel::Create(parent, 130, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)) return false;
    Hide();
    SetFont(DialogFont(8));
    // DialogLayout shrinks units only when the client area is smaller than 604 x 380 units' worth,
    // which leaves a margin past the list's far corner.
    SetSize(ConvertDialogToPixels(wxSize(608, 384)));
    // The list ends at 597 dialog units across and 377 down.
    m_layout = std::make_unique<DialogLayout>(this, 604, 380);

    m_listTask = new CTaskListCtrl(this, 1016, m_rows);
    m_layout->Add(m_listTask, 7, 44, 590, 333);
    m_btnStopAll = new wxButton(this, 1000, "Stop all");
    m_layout->Add(m_btnStopAll, 35, 16, 84, 20);
    m_btnRemoveCompleted = new wxButton(this, 1033, "Remove all completed");
    m_layout->Add(m_btnRemoveCompleted, 147, 16, 84, 20);
    // Laid out but hidden: their commands need task rows with check boxes, which this list has not.
    m_btnPause = new wxButton(this, 1032, "Pause");
    m_layout->Add(m_btnPause, 516, 55, 48, 20);
    m_btnPause->Hide();
    m_chkAll = new wxCheckBox(this, 1011, "All");
    m_layout->Add(m_chkAll, 442, 70, 23, 10);
    m_chkAll->Hide();
    auto* removeWaiting = new wxButton(this, 1039, "Remove waiting tasks");
    m_layout->Add(removeWaiting, 449, 52, 87, 20);
    removeWaiting->Hide();
    auto* frame = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL);
    m_layout->Add(frame, 463, 55, 1, 25);
    frame->Hide();

    struct Label {
        const char* text;
        int x, width;
    };
    // The three fixed captions share row 26, each just left of its counter: "Total :" spans 280 to
    // 302 and its value starts at 307.
    for (Label label : {Label{"Total :", 280, 22}, Label{"Success :", 379, 31}, Label{"Fail :", 488, 16}}) {
        m_layout->Add(new wxStaticText(this, wxID_ANY, label.text), label.x, 26, label.width, 8);
    }
    // "Static" is shown only until ShowCounter's first call for this counter replaces it.
    m_staticTotal = new wxStaticText(this, 1047, "Static");
    m_layout->Add(m_staticTotal, 307, 26, 54, 8);
    m_staticTotal->SetForegroundColour(wxColour(100, 100, 100));
    m_staticSuccess = new wxStaticText(this, 1048, "Static");
    m_layout->Add(m_staticSuccess, 416, 26, 53, 8);
    m_staticSuccess->SetForegroundColour(wxColour(0, 120, 0));
    m_staticFail = new wxStaticText(this, 1049, "Static");
    m_layout->Add(m_staticFail, 511, 26, 56, 8);
    m_staticFail->SetForegroundColour(wxColour(255, 0, 0));

    for (int column = 0; column < kTaskColumnCount; ++column) {
        // The two time columns get at least their template width, widened to fit the widest digit
        // rendering of a full timestamp in the list's font.
        m_listTask->AppendColumn(kTaskColumns[column].title, wxLIST_FORMAT_LEFT, column == kColStartTime || column == kColEndTime ? TimeColumnWidth(m_listTask, kTaskColumns[column].width) : kTaskColumns[column].width);
    }
    // Made once here and hidden; ShowRemovingDialog only shows or hides it later.
    m_pRemovingDlg = new CMessageDlgTime();
    m_pRemovingDlg->m_strMsg = "Removing all completed tasks ...";
    m_pRemovingDlg->Create(this);
    m_pRemovingDlg->CentreOnParent();
    m_pRemovingDlg->Hide();

    // A failed task's reason is the tooltip of its row; the rows may lie in a child window.
    m_listTask->Bind(wxEVT_MOTION, &CFileBackup::OnListMouseMove, this);
    // Only the children that exist at this point are bound.
    for (wxWindow* child : m_listTask->GetChildren()) child->Bind(wxEVT_MOTION, &CFileBackup::OnListMouseMove, this);
    m_btnStopAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedStopAll(); });
    m_btnRemoveCompleted->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedRemoveCompleted(); });
    // The engine is initialised last, once every control its view calls may touch exists.
    m_engine.OnInitDialog();
    return true;
}

void CFileBackup::OnBnClickedStopAll() { m_engine.OnBnClickedStopAll(); }

void CFileBackup::OnBnClickedRemoveCompleted() { m_engine.OnBnClickedRemoveCompleted(); }

void CFileBackup::AddRow(uint32_t key, const TaskRowCells& cells) {
    // The store grows first, so the list is never told of a row it cannot read.
    m_rows.Add(key, cells);
    m_listTask->SetItemCount(m_rows.Count());
}

void CFileBackup::ShowReportPath(const std::string& path, uint32_t firstKey, uint32_t endKey) {
    // Keyed by the batch's first task key, with endKey exclusive; a second report for the same
    // first key replaces the earlier one.
    m_reportTips[firstKey] = ReportTip{endKey, "Report: " + wxString::FromUTF8(path)};
}

wxString CFileBackup::ReportTipOf(uint32_t key) const {
    // upper_bound finds the first batch starting after key, and the one before it is the last
    // starting at or before key. Example: batches at 10 (end 20) and 30 (end 35): key 15 gives
    // batch 10's text, and key 25 steps back to 10 but 25 is not below 20, so it gets none.
    auto it = m_reportTips.upper_bound(key);
    if (it == m_reportTips.begin()) return wxString();
    --it;
    return key < it->second.endKey ? it->second.text : wxString();
}

int CFileBackup::GetRowCount() const { return m_rows.Count(); }

int CFileBackup::FindRow(uint32_t key) const { return m_rows.Find(key); }

std::string CFileBackup::GetCell(int row, int column) const { return std::string(m_rows.Cell(row, column)); }

void CFileBackup::SetCell(int row, int column, const std::string& text) {
    // An out-of-range row or column is ignored.
    if (row < 0 || row >= m_rows.Count() || column < 0 || column >= kTaskColumnCount) return;
    m_rows.At(row).SetCell(column, text);
    // Only a row in view is drawn again.
    m_listTask->RefreshItem(row);
}

void CFileBackup::RemoveRow(int row) {
    if (row < 0 || row >= m_rows.Count()) return;
    // The selected task's key is read before removal. If the removed row is itself selected,
    // nothing is reselected. Example: with row 5 selected, removing row 2 finds the same key again
    // at row 4.
    const long selected = m_listTask->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const bool hadSelection = selected >= 0 && selected != row;
    const uint32_t selectedKey = hadSelection ? m_rows.At(static_cast<int>(selected)).key : 0;
    m_rows.Remove(row);
    RowsRemoved(selectedKey, hadSelection);
}

int CFileBackup::RemoveRowsWithProgress(const std::vector<std::string>& texts) {
    const long selected = m_listTask->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // A selection index beyond the store is treated as no selection.
    const bool hadSelection = selected >= 0 && selected < m_rows.Count();
    const uint32_t selectedKey = hadSelection ? m_rows.At(static_cast<int>(selected)).key : 0;
    // Removes every row whose progress cell equals any of texts, and returns how many went; the
    // list is told only when at least one did.
    const int removed = m_rows.RemoveIf([&](const TaskRowStore::Row& row) {
        for (const std::string& text : texts) {
            if (row.Cell(kColProgress) == text) return true;
        }
        return false;
    });
    if (removed > 0) RowsRemoved(selectedKey, hadSelection);
    return removed;
}

void CFileBackup::RowsRemoved(uint32_t selectedKey, bool hadSelection) {
    // The list's selection is by position: it is cleared and put back on the task's new row.
    for (long row = m_listTask->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = m_listTask->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        m_listTask->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }
    m_listTask->SetItemCount(m_rows.Count());
    // Find gives -1 when the selected task's row went too, which leaves nothing selected.
    const int row = hadSelection ? m_rows.Find(selectedKey) : -1;
    if (row >= 0) m_listTask->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    m_listTask->Refresh();
}

void CFileBackup::SetRowReason(int row, const std::string& reason) {
    // The reason is kept only in the store; it appears through the row's tooltip, so no redraw is
    // needed.
    if (row >= 0 && row < m_rows.Count()) m_rows.At(row).reason = reason;
}

wxString CFileBackup::ReasonTipAt(const wxPoint& at) const {
    // Only rows in view are tested: from the top row through one past a full page (a partly shown
    // last row), capped at the count. Example: top 40, 20 per page, 100 rows gives rows 40 to 60.
    const long first = std::max(0L, m_listTask->GetTopItem());
    const long last = std::min<long>(first + m_listTask->GetCountPerPage() + 1, m_rows.Count());
    for (long row = first; row < last; ++row) {
        wxRect rect;
        if (!m_listTask->GetItemRect(row, rect) || !rect.Contains(at)) continue;
        const TaskRowStore::Row& task = m_rows.At(static_cast<int>(row));
        wxString tip = wxString::FromUTF8(task.reason);
        const wxString report = ReportTipOf(task.key);
        if (!report.empty()) tip += (tip.empty() ? "" : "\n") + report;
        return tip;
    }
    return wxString();
}

void CFileBackup::OnListMouseMove(wxMouseEvent& event) {
    // Skipped first so the list still gets its own handling of the motion.
    event.Skip();
    auto* source = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (source == nullptr) return;
    // The position is in the source window's coordinates; it goes through screen coordinates into
    // the list's.
    const wxString tip = ReasonTipAt(m_listTask->ScreenToClient(source->ClientToScreen(event.GetPosition())));
    // The tooltip is replaced only when its text changes, so moving within one row leaves it
    // alone.
    if (source->GetToolTipText() == tip) return;
    if (tip.empty()) {
        source->UnsetToolTip();
    } else {
        source->SetToolTip(tip);
    }
}

void CFileBackup::ShowCounter(Counter which, uint32_t value) {
    // which indexes the three labels in the order total, success, fail.
    const int index = static_cast<int>(which);
    m_counterValues[index] = value;
    // The first value of each counter shows at once (the page starts with "0", not "Static").
    if (!m_counterShown[index]) {
        m_counterShown[index] = true;
        ShowCountersNow();
        return;
    }
    // Later values only update m_counterValues; one CallAfter is pending at most, and it shows
    // whatever values are current when it runs.
    if (m_countersPosted) return;
    m_countersPosted = true;
    CallAfter([this] { ShowCountersNow(); });
}

void CFileBackup::ShowCountersNow() {
    // Cleared first, so a value arriving after this refresh posts a new one.
    m_countersPosted = false;
    wxStaticText* labels[3] = {m_staticTotal, m_staticSuccess, m_staticFail};
    for (int i = 0; i < 3; ++i) {
        if (labels[i] == nullptr || !m_counterShown[i]) continue;
        const wxString text = wxString::Format("%u", m_counterValues[i]);
        // A label is set only when its text differs, which avoids needless repaints.
        if (labels[i]->GetLabel() != text) labels[i]->SetLabel(text);
    }
}

MessageAnswer CFileBackup::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                                       MessageButtons buttons, MessageOwner owner) {
    // The main window owns the box only when asked and known; otherwise the page does.
    wxWindow* parent = owner == MessageOwner::MainWindow && m_pMainDlg != nullptr ? static_cast<wxWindow*>(m_pMainDlg)
                                                                                  : static_cast<wxWindow*>(this);
    long style = IconStyle(icon) | (buttons == MessageButtons::OkCancel ? wxOK | wxCANCEL : wxOK);
    int answer = ShowMessageBox(parent, wxString::FromUTF8(text), wxString::FromUTF8(caption), style);
    // Any answer other than wxOK counts as Cancel.
    return answer == wxOK ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void CFileBackup::SetRedraw(bool on) {
    // Freeze calls nest, so each off needs its own on; an on while not frozen does nothing.
    if (on) {
        if (m_listTask->IsFrozen()) m_listTask->Thaw();
    } else {
        m_listTask->Freeze();
    }
}

void CFileBackup::ShowRemovingDialog(bool show) {
    if (m_pRemovingDlg == nullptr) return;
    if (show) {
        m_pRemovingDlg->CentreOnParent();
        m_pRemovingDlg->Show();
        // Update paints the box now, before the caller's removal work returns to the event loop.
        m_pRemovingDlg->Update();
    } else {
        m_pRemovingDlg->Hide();
    }
}
