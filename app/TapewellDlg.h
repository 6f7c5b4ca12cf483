// The main window: a fixed-size dialog with a tab column ("File Search", "Task List"), a tip
// text, a divider, and right of it the page of the active tab. It decides whether the application
// may close while backups run.
#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>

#include "FileBackup.h"
#include "FileSearch.h"
#include "SkinButton.h"

class CTapewellDlg : public wxDialog {
public:
    CTapewellDlg();
    ~CTapewellDlg() override;

    // Page index: 0 the search page, 1 the task list page; other values do nothing.
    void ShowPage(int index);
    // Escape, the close box and Alt+F4 come here: the exit rules. True when the window closed.
    bool OnCancel();
    void ShowAboutBox();

    wxWindow* m_pCurPage = nullptr;
    wxStaticText* m_staticTip = nullptr;
    CxSkinButton* m_btnFileSearch = nullptr;
    CxSkinButton* m_btnTaskList = nullptr;
    wxWindow* m_divider = nullptr;
    double m_scale = 1.0;  // below 1 where the screen is too small for the template
    wxRect m_rcTabColumn;
    wxRect m_rcDivider;
    wxRect m_rcPage;
    wxRect m_rcTab[2];
    CFileSearch* m_dlgFileSearch;
    CFileBackup* m_dlgFileBackup;
    bool m_bClosed = false;

private:
    void CalcPageRect();
    void LayoutTabButtons();
    void OnCreatePages(wxCommandEvent& event);
    void OnShowPage(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void CloseDialog();
    bool HasTasks();
};
