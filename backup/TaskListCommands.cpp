// The task list's side of the engine: progress and no-space reports, the operator's commands,
// row updates and counters.
#include <algorithm>

#include "BackupEngine.h"
#include "records/ZRLock.h"

int BackupEngine::OnBackupProgress(uint32_t row, uint32_t code) {
    switch (code) {
        case kProgressSuccess:
            UpdateTaskRow(tasktext::kSuccess, "", row, kColProgress);
            IncreaseCounter(Counter::Success);
            break;
        case kProgressFailed:
            UpdateTaskRow(tasktext::kFailed, "", row, kColProgress);
            IncreaseCounter(Counter::Fail);
            break;
        case kProgressAborted:
            UpdateTaskRow(tasktext::kAbort, "", row, kColProgress);
            IncreaseCounter(Counter::Fail);
            break;
        default:
            UpdateTaskRow(std::to_string(std::min(static_cast<int32_t>(code), 100)) + "%", "", row, kColProgress);
            break;
    }
    return 0;
}

int BackupEngine::OnBackupNoSpace(std::unique_ptr<std::string> folder, uint32_t) {
    if (!folder) return -1;
    m_view.ShowMessage(
        "The space of the target disk is too small to write the file! Backup task stop, please re-choose the backup "
        "path and the file.",
        "Error", MessageIcon::Error, MessageButtons::Ok, MessageOwner::Page);
    return 0;
}

void BackupEngine::OnBnClickedStopAll() {
    if (GetRunningListSize() == 0 && GetWaitingListSize() == 0 && !IsHandingOver()) return;
    if (g_bExitApp) {
        g_bStopAll = true;
        return;
    }
    if (m_view.ShowMessage("Are you sure you want to stop all of the tasks?", "Warning", MessageIcon::Question,
                           MessageButtons::OkCancel, MessageOwner::Page) != MessageAnswer::Ok) {
        return;
    }
    g_bStopAll = true;
    // Nobody will consume the flag when nothing runs, waits or holds a disk.
    if (GetRunningTaskCount() == 0 && GetWaitingListSize() == 0 && m_openDisks.GetCount() == 0 && !IsHandingOver()) {
        g_bStopAll = false;
    }
}

void BackupEngine::OnBnClickedRemoveCompleted() {
    {
        ZRLock lock(m_mutexList);
        if (m_view.GetRowCount() == 0) return;
    }
    m_view.ShowRemovingDialog(true);
    {
        ZRLock lock(m_mutexList);
        m_view.SetRedraw(false);
        // One pass over the rows for the four completed texts: the same rows go as in four
        // passes, one text after another, at a quarter of the walking.
        m_nRemovedRows += static_cast<uint32_t>(m_view.RemoveRowsWithProgress(
            {tasktext::kSuccess, tasktext::kFailed, tasktext::kNoSpace, tasktext::kAbort}));
        m_view.SetRedraw(true);
    }
    m_view.ShowRemovingDialog(false);
}

// Rows keep their task's index as a key, so a task reaches its own row whichever rows were
// removed; a row index of -1 addresses the first row bearing the file name.
void BackupEngine::UpdateTaskRow(const std::string& text, const std::string& fileName, uint32_t row, int column) {
    ZRLock lock(m_mutexList);
    int target = -1;
    if (row != 0xFFFFFFFF) {
        target = m_view.FindRow(row);
    } else if (!fileName.empty()) {
        for (int i = 0; i < m_view.GetRowCount(); ++i) {
            if (m_view.GetCell(i, kColFileName) == fileName) {
                target = i;
                break;
            }
        }
    }
    if (target < 0) return;
    if (m_view.GetCell(target, column) != text) m_view.SetCell(target, column, text);
}

void BackupEngine::SetTaskFailReason(uint32_t row, const std::string& reason) {
    ZRLock lock(m_mutexList);
    int target = m_view.FindRow(row);
    if (target >= 0) m_view.SetRowReason(target, reason);
}

void BackupEngine::IncreaseCounter(Counter which) {
    if (which == Counter::Success) {
        ZRLock guard(m_mutexSuccess);
        m_view.ShowCounter(which, ++m_nSuccessCount);
    } else {
        ZRLock guard(m_mutexFail);
        m_view.ShowCounter(which, ++m_nFailCount);
    }
}

uint32_t BackupEngine::GetRemovedRows() {
    ZRLock lock(m_mutexList);
    return m_nRemovedRows;
}
