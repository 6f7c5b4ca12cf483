#include "TapewellDlg.h"

#include <wx/dcclient.h>
#include <wx/menu.h>

#include "AboutDlg.h"
#include "AppEvents.h"
#include "DialogUnits.h"
#include "MessageBoxes.h"
#include "SkinBitmaps.h"

namespace {
const char kTip[] =
    "In the process of backup, please keep the disk work normally in order to avoid the damage of hard disk and copy "
    "files.";
constexpr int kAboutCommand = 0x10;
}  // namespace

CTapewellDlg::CTapewellDlg()
    : wxDialog(nullptr, 102, "Tapewell_v1.0.4", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX),
      m_dlgFileSearch(new CFileSearch()), m_dlgFileBackup(new CFileBackup()) {
    // Template 102: 613 x 371 dialog units at 9 points. On a screen too small for it (1024 x 768)
    // every window's font is zoomed out by as much as the window must shrink, and what the font's
    // whole-pixel units still leave over shrinks the units themselves; the pages shrink with the
    // room they are given.
    SetFont(DialogFont(9));
    SetClientSize(ConvertDialogToPixels(wxSize(613, 371)));
    if (double zoom = ScreenFitScale(this); zoom < 1.0) {
        DialogZoom() = zoom;
        SetFont(DialogFont(9));
        SetClientSize(ConvertDialogToPixels(wxSize(613, 371)));
        m_scale = ScreenFitScale(this);
        if (m_scale < 1.0) SetClientSize(DialogRect(this, 0, 0, 613, 371, m_scale).GetSize());
    }
#if defined(__WXMSW__)
    // Resource 128, every size the icon file holds (the window's caption, Alt+Tab, the taskbar).
    wxIconBundle icons(wxS("#128"), nullptr);
    if (icons.IsOk()) {
        SetIcons(icons);
    } else {
        SetIcon(MakeApplicationIcon(128));
    }
#else
    SetIcon(MakeApplicationIcon(128));
#endif

    // The divider: a black line one dialog unit wide.
    m_divider = new wxWindow(this, 1019);
    m_divider->SetBackgroundColour(*wxBLACK);
    m_divider->DisableFocusFromKeyboard();  // a line, not a stop for Tab
    wxRect divider = DialogRect(this, 94, 7, 1, 358, m_scale);
    divider.width = std::max(1, divider.width / 2);
    m_divider->SetSize(divider);
    m_staticTip = new wxStaticText(this, 1043, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    PlaceInDialogUnits(m_staticTip, 24, 301, 63, 64, m_scale);
    auto* tips = new wxStaticText(this, 1046, "");
    PlaceInDialogUnits(tips, 7, 301, 16, 8, m_scale);
    m_btnFileSearch = new CxSkinButton(this, 1000, "File Search");
    PlaceInDialogUnits(m_btnFileSearch, 43, 35, 50, 14, m_scale);
    m_btnTaskList = new CxSkinButton(this, 1050, "Task List");
    PlaceInDialogUnits(m_btnTaskList, 43, 53, 50, 14, m_scale);

    CalcPageRect();
    LayoutTabButtons();
    tips->SetLabel("Tips:");
    m_staticTip->SetLabel(kTip);
    // Wrapped a little short of the field's width, so that the system's own drawing of the text
    // never breaks a line the wrap kept whole.
    m_staticTip->Wrap(m_staticTip->GetSize().x - 4);
    // Down to the divider's end: this toolkit's font needs a line more than the template's, and
    // where the text needs more lines still it grows upwards, "Tips:" beside its first line.
    PlaceInDialogUnits(m_staticTip, 24, 301, 63, 64, m_scale);
    wxRect tip = m_staticTip->GetRect();
    wxClientDC measure(m_staticTip);
    measure.SetFont(m_staticTip->GetFont());
    const int needed = measure.GetMultiLineTextExtent(m_staticTip->GetLabel()).y;
    if (needed > tip.height) {
        tip.y -= needed - tip.height;
        tip.height = needed;
        m_staticTip->SetSize(tip);
        tips->Move(tips->GetPosition().x, tip.y);
    }

    m_btnFileSearch->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(0); });
    m_btnTaskList->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(1); });
    Bind(EVT_CREATE_PAGES, &CTapewellDlg::OnCreatePages, this);
    Bind(EVT_SHOW_PAGE, &CTapewellDlg::OnShowPage, this);
    Bind(wxEVT_CHAR_HOOK, &CTapewellDlg::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CTapewellDlg::OnClose, this);
    Bind(wxEVT_SIZE, &CTapewellDlg::OnSize, this);
    Bind(wxEVT_CONTEXT_MENU, &CTapewellDlg::OnContextMenu, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowAboutBox(); }, kAboutCommand);
    CentreOnScreen();
    // The pages are made once the window is up.
    wxQueueEvent(this, new wxCommandEvent(EVT_CREATE_PAGES));
}

CTapewellDlg::~CTapewellDlg() {
    // Pages whose windows were never made are not children yet.
    if (m_dlgFileSearch->GetHandle() == nullptr && m_dlgFileSearch->GetParent() == nullptr) delete m_dlgFileSearch;
    if (m_dlgFileBackup->GetHandle() == nullptr && m_dlgFileBackup->GetParent() == nullptr) delete m_dlgFileBackup;
}

// The page goes right of the divider, up to 10 pixels from the window's right edge.
void CTapewellDlg::CalcPageRect() {
    m_rcDivider = m_divider->GetRect();
    int right = GetClientSize().x - 10;
    m_rcPage = wxRect(wxPoint(m_rcDivider.GetRight() + 1, m_rcDivider.GetTop()),
                      wxPoint(right - 1, m_rcDivider.GetBottom()));
}

void CTapewellDlg::LayoutTabButtons() {
    m_rcDivider = m_divider->GetRect();
    m_rcTabColumn = wxRect(wxPoint(22, 0), wxPoint(m_rcDivider.GetLeft(), m_rcDivider.GetBottom()));
    for (int i = 0; i < 2; ++i) {
        // left 22 .. divider left + 2 (exclusive), 40 pixels high, 40 apart.
        m_rcTab[i] = wxRect(22, 40 * (i + 1), m_rcDivider.GetLeft() + 2 - 22, 40);
    }
    m_rcTab[1].Offset(0, -2);
    wxRect first = m_rcTab[0];
    first.x -= 5;
    first.width += 5;
    m_btnFileSearch->SetSize(first);
    m_btnTaskList->SetSize(m_rcTab[1]);
    for (CxSkinButton* button : {m_btnFileSearch, m_btnTaskList}) {
        // A focus margin, so that the tab the keyboard is on shows it.
        button->SetSkin(kBitmapNormal, kBitmapPressed, kBitmapHover, kBitmapDisabled, 0, 1, 0, 0, 3);
        button->Refresh();
    }
    m_btnFileSearch->SetText("File Search");
    m_btnTaskList->SetText("Task List");
}

void CTapewellDlg::ShowPage(int index) {
    if (index != 0 && index != 1) return;
    wxWindow* page = index == 0 ? static_cast<wxWindow*>(m_dlgFileSearch) : static_cast<wxWindow*>(m_dlgFileBackup);
    if (m_pCurPage == page && page->GetHandle() != nullptr) return;
    if (m_pCurPage != nullptr && m_pCurPage->GetHandle() != nullptr) m_pCurPage->Hide();
    m_pCurPage = nullptr;
    if (index == 0) {
        m_dlgFileSearch->m_pMainDlg = this;
        if (m_dlgFileSearch->GetHandle() == nullptr) m_dlgFileSearch->Create(this);
    } else {
        m_dlgFileBackup->m_pMainDlg = this;
        if (m_dlgFileBackup->GetHandle() == nullptr) m_dlgFileBackup->Create(this);
    }
    CxSkinButton* chosen = index == 0 ? m_btnFileSearch : m_btnTaskList;
    CxSkinButton* other = index == 0 ? m_btnTaskList : m_btnFileSearch;
    // The active tab reaches over the divider into its page.
    wxRect wide = m_rcTab[index];
    wide.x -= 5;
    wide.width += 5 + 2;
    chosen->SetSize(wide);
    other->SetSize(m_rcTab[1 - index]);
    chosen->SetTabState(1);
    other->SetTabState(0);
    CalcPageRect();
    page->SetSize(m_rcPage);
    page->Show();
    page->Refresh();
    m_pCurPage = page;
    // The tab buttons stay above the page where they overlap it.
    chosen->Raise();
}

void CTapewellDlg::OnCreatePages(wxCommandEvent&) {
    if (m_dlgFileSearch->GetHandle() == nullptr) m_dlgFileSearch->Create(this);
    m_dlgFileSearch->Hide();
    if (m_dlgFileBackup->GetHandle() == nullptr) m_dlgFileBackup->Create(this);
    m_dlgFileBackup->Hide();
    ShowPage(0);
    Update();
}

void CTapewellDlg::OnShowPage(wxCommandEvent& event) { ShowPage(event.GetInt()); }

// Enter never closes the window; Escape goes through the exit rules.
void CTapewellDlg::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            // Enter presses a focused tab, as it would any push button; elsewhere it does nothing.
            if (FindFocus() == m_btnFileSearch || FindFocus() == m_btnTaskList) event.Skip();
            return;
        case WXK_ESCAPE:
            OnCancel();
            return;
        case WXK_F1:
            ShowAboutBox();
            return;
        default:
            event.Skip();
    }
}

void CTapewellDlg::OnClose(wxCloseEvent& event) {
    if (m_bClosed) {
        event.Skip();
        return;
    }
    if (!OnCancel() && event.CanVeto()) event.Veto();
}

void CTapewellDlg::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (m_pCurPage != nullptr && m_divider != nullptr) {
        CalcPageRect();
        m_pCurPage->SetSize(m_rcPage);
    }
}

// No system menu here: the About box sits in the window's context menu (and on F1).
void CTapewellDlg::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(kAboutCommand, wxString::FromUTF8("关于 Tapewell(&A)..."));
    PopupMenu(&menu);
}

void CTapewellDlg::ShowAboutBox() {
    CAboutDlg about(this);
    about.ShowModal();
}

bool CTapewellDlg::HasTasks() {
    BackupEngine& engine = m_dlgFileBackup->Engine();
    return engine.GetRunningListSize() > 0 || engine.GetWaitingListSize() > 0 || engine.IsHandingOver();
}

bool CTapewellDlg::OnCancel() {
    if (m_dlgFileBackup->GetHandle() == nullptr) {
        CloseDialog();
        return true;
    }
    if (!HasTasks()) {
        if (ShowMessageBox(this, "Exit the application?", "Message", wxOK | wxCANCEL | wxICON_QUESTION) != wxOK) {
            return false;
        }
        CloseDialog();
        return true;
    }
    if (ShowMessageBox(this,
                       "Backing up files, exit the application may cause damage to the backup files. Are you sure "
                       "you want to exit?",
                       "Message", wxOK | wxCANCEL | wxICON_QUESTION) != wxOK) {
        return false;
    }
    g_bExitApp = true;
    m_dlgFileBackup->OnBnClickedStopAll();
    CloseDialog();
    return true;
}

void CTapewellDlg::CloseDialog() {
    m_bClosed = true;
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        Hide();
    }
}
