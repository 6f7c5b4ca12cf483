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

#include "WxDispatcher.h"
#include "backup/BackupEngine.h"
#include "backup/TaskListView.h"
#include "backup/TaskRowStore.h"

class CMessageDlgTime;
class DialogLayout;
class CTapewellDlg;

// The task list control in virtual mode: it holds no rows of its own and asks the page's row
// store for the cells it draws, so a row costs no widget and the list draws only what is in view.
class CTaskListCtrl : public wxListCtrl {
public:
    CTaskListCtrl(wxWindow* parent, wxWindowID id, const TaskRowStore& rows);
    wxString OnGetItemText(long item, long column) const override;

private:
    const TaskRowStore& m_rows;
};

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
    int RemoveRowsWithProgress(const std::vector<std::string>& texts) override;
    void SetRowReason(int row, const std::string& reason) override;
    // The tooltip the row under `at` (list coordinates) shows: its task's failure reason.
    wxString ReasonTipAt(const wxPoint& at) const;
    void ShowCounter(Counter which, uint32_t value) override;
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons, MessageOwner owner) override;
    void SetRedraw(bool on) override;
    void ShowRemovingDialog(bool show) override;
    // The batch's report: the tooltip of the batch's rows names it, after any failure reason.
    void ShowReportPath(const std::string& path, uint32_t firstKey, uint32_t endKey) override;
    // The report line of the row with the task key `key` (empty when its batch has none yet).
    wxString ReportTipOf(uint32_t key) const;

    CTaskListCtrl* m_listTask = nullptr;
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
    // The rows changed in number: the list learns the new count and keeps the selected task's
    // row selected.
    void RowsRemoved(uint32_t selectedKey, bool hadSelection);
    // The counters' labels show the latest values once per turn of the event loop, not once per
    // task: a stop-all of 100,000 tasks raises the fail counter 100,000 times.
    void ShowCountersNow();

    TaskRowStore m_rows;
    struct ReportTip {
        uint32_t endKey;
        wxString text;
    };
    std::map<uint32_t, ReportTip> m_reportTips;  // by the first task key of each batch
    uint32_t m_counterValues[3] = {0, 0, 0};
    bool m_counterShown[3] = {false, false, false};
    bool m_countersPosted = false;
    std::unique_ptr<DialogLayout> m_layout;
    WxDispatcher m_ui;
    BackupEngine m_engine;
};
