// The engine's life: construction, initialisation, the end of the page, the shared helpers.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "BackupEngine.h"
#include "DvrTime.h"
#include "Platform.h"
#include "common/LocalTime.h"
#include "records/ZRLock.h"
#include "writers/CreatedFiles.h"

std::atomic<bool> g_bStopAll{false};
std::atomic<bool> g_bExitApp{false};
std::atomic<BackupEngine*> g_pFileBackup{nullptr};

std::string BackupFileName(int taskNumber, const RecordFileInfo& r, const std::string& extension) {
    DvrFields s = SplitDvrTime(r.startTime), e = SplitDvrTime(r.endTime);
    char name[128];
    std::snprintf(name, sizeof name, "%d_%02d_S_%04d%02d%02d_%02d%02d%02d_E_%04d%02d%02d_%02d%02d%02d", taskNumber,
                  ChannelOf(r), s.year, s.month, s.day, s.hour, s.minute, s.second, e.year, e.month, e.day, e.hour,
                  e.minute, e.second);
    return name + extension;
}

void DvrtimeToTime(DVRTIME time, uint32_t& seconds) {
    // Frames come many to a second: the local-time conversion (which may look at the time zone
    // file) runs once per second of recording, not once per frame.
    static thread_local DVRTIME lastTime = 0;
    static thread_local uint32_t lastSeconds = 0;
    if (time == lastTime && time != 0) {
        seconds = lastSeconds;
        return;
    }
    DvrFields f = SplitDvrTime(time);
    seconds = static_cast<uint32_t>(LocalSecondsOf(f.year, f.month, f.day, f.hour, f.minute, f.second));
    lastTime = time;
    lastSeconds = seconds;
}

BackupEngine::BackupEngine(ITaskListView& view, IUiDispatcher& ui)
    : m_view(view),
      m_ui(ui),
      m_createConverter(CreateStreamConver),
      m_freeSpace(platform::GetTargetFreeSpace),
      m_launchWorker([](std::function<void()> run) { return std::thread(std::move(run)); }) {
    m_reportWriter = std::make_unique<ReportWriter>(
        [this](const std::shared_ptr<BatchReport>& report, bool ok, const std::string& error) {
            BatchReportWritten(report, ok, error);
        });
    // The time zone is read once, here, before any worker exists: the worker's and the report's time
    // conversions then only read what libc has set up (its lock around a first reading is one the
    // race detector cannot see).
    tzset();
    // Run as root for a user, the engine hands him every file its writers make, the moment it exists.
    SetCreatedFileHook([](FILE* file) {
        if (!platform::HandOverFile(file)) ZRPrintf("could not hand a new file over to the invoking user\n");
    });
}

BackupEngine::~BackupEngine() {
    OnDestroy();
    BackupEngine* self = this;
    g_pFileBackup.compare_exchange_strong(self, nullptr);
}

void BackupEngine::OnInitDialog() {
    g_pFileBackup = this;
    m_view.ShowCounter(Counter::Total, m_nTotalCount);
    m_view.ShowCounter(Counter::Success, GetSuccessCount());
    m_view.ShowCounter(Counter::Fail, GetFailCount());
}

// The page is going away. A running worker is told to stop and its deliveries are dropped (a
// send it waits in returns), so it ends at its next frame boundary; only then are its record and
// converter released. A worker that does not end in time (a read hanging on a dying disk) is
// given up on: it gets its record and its disk, finishes its file and closes both itself when
// its call returns, and touches nothing of the page again.
void BackupEngine::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    if (!m_workers.empty()) {
        g_bStopAll = true;
        m_ui.Close();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_workerStopWaitMs);
        for (auto it = m_workers.begin(); it != m_workers.end(); it = m_workers.erase(it)) {
            WorkerLink& link = *it->second.link;
            MutexLock lock(link.lock);
            while (!link.ended && link.endedSignal.WaitUntil(link.lock, deadline)) {
            }
            if (link.ended) {
                lock.Unlock();
                it->second.thread.join();
                continue;
            }
            link.abandoned = true;
            {
                ZRLock running(m_mutexRunning);
                for (auto& record : m_listBackupFile) {
                    if (!record || record->dwThreadId != it->first) continue;
                    link.diskToClose = record->hDisk;
                    (void)record.release();  // the worker's now
                }
            }
            if (link.diskToClose != nullptr) m_disksLeftToWorkers.push_back(link.diskToClose);
            lock.Unlock();
            ZRPrintf("worker %u did not stop; it finishes its file and closes its disk on its own\n", it->first);
            it->second.thread.detach();
        }
    }
    Clean();
    // The reports asked for so far reach the disk before the engine is gone.
    m_reportWriter->Drain();
}

void BackupEngine::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                               MessageOwner owner) {
    m_view.ShowMessage(text, caption, icon, MessageButtons::Ok, owner);
}

void BackupEngine::ReleaseRecord(std::unique_ptr<BackupInfo>& record, bool ran) {
    if (!record) return;
    if (record->pStreamConver) {
        if (ran) record->pStreamConver->Flush();
        record->pStreamConver->Close();
        record->pStreamConver.reset();
    }
    record.reset();
}

uint32_t BackupEngine::GetRunningTaskCount() {
    ZRLock lock(m_mutexRunningCount);
    return m_nRunningTask;
}

size_t BackupEngine::GetRunningListSize() {
    ZRLock lock(m_mutexRunning);
    return m_listBackupFile.size();
}

size_t BackupEngine::GetWaitingListSize() {
    ZRLock lock(m_mutexWaiting);
    return m_listWaitBackupFile.size();
}

uint32_t BackupEngine::GetSuccessCount() {
    ZRLock lock(m_mutexSuccess);
    return m_nSuccessCount;
}

uint32_t BackupEngine::GetFailCount() {
    ZRLock lock(m_mutexFail);
    return m_nFailCount;
}
