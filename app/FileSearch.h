// The "File Search" page: the recorder disks, the search criteria, the result list in pages of
// 100 rows with check boxes, and the backup request. A view over the search core: the condition
// record, the search run, the pages and the request are the core's; this page holds the controls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DateTimeField.h"
#include "VOZaza.h"
#include "ZARU.h"
#include "records/RecordFileInfo.h"
#include "search/ResultPages.h"

class CTapewellDlg;
class DialogLayout;

class CFileSearch : public wxPanel {
public:
    CFileSearch();
    ~CFileSearch() override;

    // Creates the page window (template 129) as a hidden child of the main window.
    bool Create(wxWindow* parent);

    CTapewellDlg* m_pMainDlg = nullptr;

    // Disk discovery.
    void RefreshDisks();
    void EnableCriteriaControls(bool enable);
    // Search and paging.
    void OnSearch();
    void OnNextPage();
    void OnPrevPage();
    void OnListItemChanged();
    void OnCheckAll();
    void OnCheckAllPages();
    // Backup request.
    void OnBnClickedDav();
    void OnBnClickedAvi();
    void OnBnClickedBrowse();
    void OnBackup();
    // What "Backup" hands over now: every recording of the result while "All pages" is ticked,
    // else the ticked rows of the page in view.
    std::vector<RecordFileInfo> ChosenRecords() const;
    // "All Pages (%d)" on the All-pages box.
    void SetAllPagesCaption(int pages);
    // The Disk combo's tooltip holds the selected disk's whole description when it is cut.
    void UpdateDiskTooltip();

    // State the page keeps (read by tests as the operator would see it).
    PageInfo m_pageInfo;
    uint64_t m_selectedSizeKB = 0;
    uint64_t m_totalSizeKB = 0;
    uint32_t m_selectedDiskNumber = 0;
    std::string m_selectedDiskName;
    std::string m_strFileExt = ".dav";
    wxString m_strBackupPath;
    ZRHANDLE m_hBackupDisk = nullptr;
    tag_ZRFILESEARCHCOND m_condition{};
    IZRFileAVList* m_results = nullptr;
    std::vector<RecordFileInfo> m_pageRows;

    wxListCtrl* m_listResult = nullptr;
    wxCheckBox* m_chkAll = nullptr;
    wxCheckBox* m_chkAllPages = nullptr;
    wxStaticText* m_staticStatus = nullptr;
    wxButton* m_btnPrev = nullptr;
    wxStaticText* m_staticPage = nullptr;
    wxButton* m_btnNext = nullptr;
    DateTimeField* m_dateStart = nullptr;
    DateTimeField* m_timeStart = nullptr;
    DateTimeField* m_dateEnd = nullptr;
    DateTimeField* m_timeEnd = nullptr;
    wxChoice* m_comboDisk = nullptr;
    wxButton* m_btnRefresh = nullptr;
    wxChoice* m_comboChannel = nullptr;
    wxChoice* m_comboType = nullptr;
    wxChoice* m_comboStream = nullptr;
    wxButton* m_btnSearch = nullptr;
    wxStaticText* m_staticSize = nullptr;
    wxRadioButton* m_radioDav = nullptr;
    wxRadioButton* m_radioAvi = nullptr;
    wxTextCtrl* m_editPath = nullptr;
    wxButton* m_btnBrowse = nullptr;
    wxButton* m_btnBackup = nullptr;

private:
    void BuildControls();
    void FillPage();
    void SyncSelection();
    void ShowPageRows(int page);
    void UpdatePageButtons();
    void SetPageLabel(int current, int count);
    void SetStatus(const wxString& text);
    void ClearResultView();
    // False when a field does not read as a date or time.
    bool ReadTime(DateTimeField* date, DateTimeField* time, DVRTIME& value) const;
    void Tip(const wxString& text);
    void Error(const wxString& text);
    class CMessageDlgTime* ShowBusyBox(const wxString& text);
    void CloseBusyBox(class CMessageDlgTime* box);

    CZRList m_diskList{10};
    std::unique_ptr<DialogLayout> m_layout;
    bool m_filling = false;  // rows being checked by the page itself
};
