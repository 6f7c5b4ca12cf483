// The "Task List" page: one row per backup task with its recording, progress or result and its
// time, three counters, "Stop all" and "Remove all completed". It is the window side of the
// backup engine, which it carries, and the engine reaches it only through ITaskListView.
#pragma once

#include <map>
#include <vector>
#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "BackupEngine.h"
#include "TaskListView.h"
#include "WxDispatcher.h"

class CMessageDlgTime;
class DialogLayout;
class CTapewellDlg;

class CFileBackup : public wxPanel, public ITaskListView {
public:
    CFileBackup();
    ~CFileBackup() override;

    // Creates the page window (template 130) as a hidden child of the main window.
    bool Create(wxWindow* parent);

    CTapewellDlg* m_pMainDlg = nullptr;
    BackupEngine& Engine() { return m_engine; }

    // The page's commands, as its buttons run them.
    void OnBnClickedStopAll();
    void OnBnClickedRemoveCompleted();

    // ITaskListView
    void AddRow(uint32_t key, const TaskRowCells& cells) override;
    int GetRowCount() const override;
    int FindRow(uint32_t key) const override;
    std::string GetCell(int row, int column) const override;
    void SetCell(int row, int column, const std::string& text) override;
    void RemoveRow(int row) override;
    void SetRowReason(int row, const std::string& reason) override;
    // The tooltip the row under `at` (list coordinates) shows: its task's failure reason.
    wxString ReasonTipAt(const wxPoint& at) const;
    void ShowCounter(Counter which, uint32_t value) override;
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons, MessageOwner owner) override;
    void SetRedraw(bool on) override;
    void ShowRemovingDialog(bool show) override;
    // The batch's report: the tooltip of the batch's rows names it, after any failure reason.
    void ShowReportPath(const std::string& path) override;

    wxListCtrl* m_listTask = nullptr;
    wxButton* m_btnStopAll = nullptr;
    wxButton* m_btnRemoveCompleted = nullptr;
    wxButton* m_btnPause = nullptr;
    wxCheckBox* m_chkAll = nullptr;
    wxStaticText* m_staticTotal = nullptr;
    wxStaticText* m_staticSuccess = nullptr;
    wxStaticText* m_staticFail = nullptr;
    CMessageDlgTime* m_pRemovingDlg = nullptr;

private:
    void OnListMouseMove(wxMouseEvent& event);

    std::map<long, wxString> m_rowReasons;  // by the row's task key
    std::map<long, wxString> m_rowReports;  // the report of the row's batch, by the row's task key
    std::vector<long> m_rowsAwaitingReport;  // rows added since the last batch's report was named
    std::unique_ptr<DialogLayout> m_layout;
    WxDispatcher m_ui;
    BackupEngine m_engine;
};
