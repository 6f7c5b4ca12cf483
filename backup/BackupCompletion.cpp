// Completion: a finished task is disposed of, the next waiting task is started, the task's disk
// use is given back (the disk closed with its last use), and the operator hears when all is done.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BackupEngine.h"
#include "records/ZRLock.h"

void BackupEngine::JoinWorker(uint32_t threadId) {
    auto it = m_workers.find(threadId);
    if (it == m_workers.end()) return;
    // The finish is the worker's last delivery: it is returning, if not gone already.
    if (it->second.thread.joinable()) it->second.thread.join();
    m_workers.erase(it);
}

int BackupEngine::OnBackupFinished(BackupInfo* finished) {
    const uint32_t threadId = finished->dwThreadId;
    const ZRHANDLE disk = finished->hDisk;
    {
        ZRLock lock(m_mutexRunningCount);
        if (m_nRunningTask > 0) m_nRunningTask -= 1;
    }
    ZRPrintf("<--------------------- Before deal m_listBackupFile ------------------>\n");
    {
        ZRLock lock(m_mutexRunning);
        auto it = std::find_if(m_listBackupFile.begin(), m_listBackupFile.end(),
                               [&](const auto& record) { return record && record->dwThreadId == threadId; });
        if (it != m_listBackupFile.end()) {
            ZRPrintf("<---------------------  Thread:%d, Deal \"m_listBackupFile\" After Backup   --------------->\n\n",
                     static_cast<int>(threadId));
            if (*it) NoteTaskEnd(**it);
            ReleaseRecord(*it, true);
            m_listBackupFile.erase(it);
        }
    }
    JoinWorker(threadId);
    ZRPrintf("<--------------------- After deal m_listBackupFile ------------------>\n");
    StartNextWaitingTask();
    if (g_bStopAll && m_abortPosted) {
        // The stop-all's aborting of the waiting tasks goes on in slices: the disk's uses are
        // reset once every waiting task is aborted, as they are after an aborting in one go.
        m_stopAllFinishedDisks.push_back(disk);
    } else {
        ResetDiskAfterStopAll(disk);
        DestoryDiskAfterBackup(disk);
    }
    m_finishUnreported = true;
    ReportIfAllDone();
    return 0;
}

void BackupEngine::ResetDiskAfterStopAll(ZRHANDLE disk) {
    if (!g_bStopAll) return;
    m_openDisks.AdjustDiskUse(disk, 0);
    // A hand-over's use of the disk went with the others.
    for (HandOverBatch& batch : m_handOvers) {
        if (batch.disk == disk) batch.holdsDisk = false;
    }
}

void BackupEngine::ReportIfAllDone() {
    if (!m_finishUnreported || !IsAllTaskDone()) return;
    m_finishUnreported = false;
    g_bStopAll = false;
    m_view.ShowMessage("Backup completed !", "Tips", MessageIcon::Information, MessageButtons::Ok,
                       MessageOwner::Page);
    ZRPrintf("<--------------------- Backup completed ! ------------------>\n");
}

// A stop-all aborts every waiting task, a slice at a time (false while some are left): 100,000 of
// them would otherwise keep the window from painting for seconds.
bool BackupEngine::AbortWaitingTasks(std::vector<ZRHANDLE>& abortedDisks) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sliceMs);
    int aborted = 0;
    ZRLock lock(m_mutexWaiting);
    for (auto it = m_listWaitBackupFile.begin(); it != m_listWaitBackupFile.end();) {
        if (++aborted % 32 == 0 && std::chrono::steady_clock::now() >= deadline) return false;
        if (*it) {
            UpdateTaskRow(tasktext::kAbort, "", (*it)->nItemIndex, kColProgress);
            IncreaseCounter(Counter::Fail);
            abortedDisks.push_back((*it)->hDisk);
            NoteTaskEnd(**it, tasktext::kAbort);
            it->reset();
        }
        it = m_listWaitBackupFile.erase(it);
    }
    return true;
}

void BackupEngine::PostWaitingTasksSlice() {
    if (m_abortPosted) return;
    m_abortPosted = true;
    m_ui.PostSlice(WM_BACKUP_ABORT_WAITING, [this] { ContinueWaitingTasks(); });
}

void BackupEngine::ContinueWaitingTasks() {
    m_abortPosted = false;
    StartNextWaitingTask();
    if (m_abortPosted) return;
    for (ZRHANDLE disk : m_stopAllFinishedDisks) {
        ResetDiskAfterStopAll(disk);
        DestoryDiskAfterBackup(disk);
    }
    m_stopAllFinishedDisks.clear();
    ReportIfAllDone();
}

int BackupEngine::StartNextWaitingTask() {
    int result = -1;
    std::vector<ZRHANDLE> abortedDisks, failedDisks;
    if (g_bStopAll) {
        const bool done = AbortWaitingTasks(abortedDisks);
        // An aborted waiting task gives back its use of its disk, which closes with its last use,
        // whichever disk it lies on.
        for (ZRHANDLE disk : abortedDisks) DestoryDiskAfterBackup(disk);
        if (!done) PostWaitingTasksSlice();
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sliceMs);
    int tried = 0;
    {
        ZRLock lock(m_mutexWaiting);
        for (auto it = m_listWaitBackupFile.begin(); it != m_listWaitBackupFile.end();) {
            if (!*it) {
                it = m_listWaitBackupFile.erase(it);
                continue;
            }
            // Waiting tasks that cannot start fail one after the other: a slice at a time, when
            // thousands of them meet a full disk.
            if (++tried % 32 == 0 && std::chrono::steady_clock::now() >= deadline) {
                PostWaitingTasksSlice();
                break;
            }
            result = StartOneBackupTask(*it, true);
            if (result == 0) {
                m_listWaitBackupFile.erase(it);
                break;
            }
            if (result == kStatusQueued) break;  // a task still runs: this one keeps waiting
            if (!(*it)->strFailReason.empty()) SetTaskFailReason((*it)->nItemIndex, (*it)->strFailReason);
            if (result == kStatusNoSpace) {
                UpdateTaskRow(tasktext::kNoSpace, "", (*it)->nItemIndex, kColProgress);
            } else if (result == -1) {
                UpdateTaskRow(tasktext::kFailed, "", (*it)->nItemIndex, kColProgress);
            }
            IncreaseCounter(Counter::Fail);
            NoteTaskEnd(**it, result == kStatusNoSpace ? tasktext::kNoSpace : tasktext::kFailed);
            failedDisks.push_back((*it)->hDisk);
            ReleaseRecord(*it, false);
            it = m_listWaitBackupFile.erase(it);
        }
    }
    // A task whose start failed gave its use back; its disk closes if that was the last one.
    for (ZRHANDLE disk : failedDisks) CloseDiskIfUnused(disk);
    return result;
}

void BackupEngine::CloseDiskIfUnused(ZRHANDLE disk) {
    if (disk != nullptr) m_openDisks.DestoryDiskAfterSearch(disk);
}

// Besides the tasks and disks, the batch reports count: the operator hears that all is done
// once the reports are on the disk too.
bool BackupEngine::IsAllTaskDone() {
    if (!m_handOvers.empty() || IsWritingReports()) return false;
    size_t count = GetRunningListSize();
    count += GetWaitingListSize();
    count += static_cast<size_t>(m_openDisks.GetCount());
    return count == 0;
}

int BackupEngine::DestoryDiskAfterBackup(ZRHANDLE disk) {
    OpenDiskTable::Release release = m_openDisks.ReleaseAfterBackup(disk);
    if (!release.closed) return -1;
    if (release.status != 0) {
        char text[1024];
        std::snprintf(text, sizeof text, "Failed to close disk \"%s\" !", release.description.c_str());
        m_view.ShowMessage(text, "Tips", MessageIcon::Warning, MessageButtons::Ok, MessageOwner::MainWindow);
    }
    return release.status;
}

void BackupEngine::Clean() {
    ZRPrintf("<---------------------  clean   --------------->\n");
    m_listPendingFile.clear();
    m_handOvers.clear();
    m_stopAllFinishedDisks.clear();
    {
        ZRLock lock(m_mutexRunning);
        for (auto& record : m_listBackupFile) ReleaseRecord(record, true);
        m_listBackupFile.clear();
    }
    {
        ZRLock lock(m_mutexWaiting);
        for (auto& record : m_listWaitBackupFile) ReleaseRecord(record, false);
        m_listWaitBackupFile.clear();
    }
    if (m_disksLeftToWorkers.empty()) {
        m_openDisks.CloseAll();
    } else {
        // A given-up worker may still be in a read of its disk: that disk is the worker's to close.
        for (const auto& [description, entry] : m_openDisks.Snapshot()) {
            if (std::find(m_disksLeftToWorkers.begin(), m_disksLeftToWorkers.end(), entry.handle) !=
                m_disksLeftToWorkers.end()) {
                continue;
            }
            m_openDisks.AdjustDiskUse(entry.handle, 0);
            m_openDisks.DestoryDiskAfterSearch(entry.handle);
        }
    }
    m_view.ShowRemovingDialog(false);
}
