// The "File Search" page: disks, search criteria, the result list in pages of 100 rows, and the
// backup request.
#pragma once

#include <wx/panel.h>

class CTapewellDlg;

class CFileSearch : public wxPanel {
public:
    CFileSearch();
    ~CFileSearch() override;

    // Creates the page window (template 129) as a hidden child of the main window.
    bool Create(wxWindow* parent);

    CTapewellDlg* m_pMainDlg = nullptr;
};
