// The backup engine of the task list page: the task queue, the worker with its frame pump, the
// completion handling and scheduler, the open-disk table, the rows and counters. It knows no
// window system: it talks to the page through ITaskListView and to the UI thread through
// IUiDispatcher, so that the desktop page, the command line and the tests all drive the same code.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BackupInfo.h"
#include "BackupVerify.h"
#include "Mutex.h"
#include "ReportWriter.h"
#include "TaskListView.h"
#include "UiDispatcher.h"
#include "VOZaza.h"
#include "records/OpenDiskTable.h"

class BackupEngine;

// The tie between a worker and the page. The worker holds `lock` whenever it runs the page's
// code and lets go only around calls that may block for long (the disk's reads, the output
// file). So the page can always take the lock, and does, to give up on a worker that does not
// stop in time: from then on the worker owns its record and the disk and never touches the page,
// its dispatcher or its disk table again.
struct WorkerLink {
    Mutex lock;
    CondVar endedSignal;                              // `ended` was set
    bool ended GUARDED_BY(lock) = false;              // the worker has left the page's code for good
    bool abandoned GUARDED_BY(lock) = false;          // the page gave up on the worker
    ZRHANDLE diskToClose GUARDED_BY(lock) = nullptr;  // the disk the given-up worker closes after its file
};

// Process-wide flags, written by the UI thread and read by the worker.
extern std::atomic<bool> g_bStopAll;  // stop every task
extern std::atomic<bool> g_bExitApp;  // the application is closing
// The page whose engine receives the progress of BackupProgressCallback.
extern std::atomic<BackupEngine*> g_pFileBackup;

// Delivers WM_BACKUP_PROGRESS to g_pFileBackup: a result is sent and waited for, a percentage is
// posted (in order with the result).
void BackupProgressCallback(uint32_t row, const std::string& fileName, uint32_t size, uint32_t code);

// "%d_%02d_S_%04d%02d%02d_%02d%02d%02d_E_%04d%02d%02d_%02d%02d%02d" + extension.
std::string BackupFileName(int taskNumber, const RecordFileInfo& record, const std::string& extension);

// Seconds since 1970 of a DVRTIME taken as local time, cut to 32 bits.
void DvrtimeToTime(DVRTIME time, uint32_t& seconds);

// How the engine makes a task's converter and reads the target's free space; replaceable so that
// tests can watch the converter's calls and set the free space.
using ConverterFactory = std::function<CStreamConver*(const char* path, const StreamConverParam* param)>;
using FreeSpaceProbe = std::function<bool(const std::string& folder, uint64_t& freeBytes)>;
// How the engine starts a worker thread; a launcher that throws std::system_error is a thread
// the system would not give.
using WorkerLauncher = std::function<std::thread(std::function<void()> run)>;

// Threads: the UI thread (the page's, or the command line's dispatcher) runs every public member
// but the read-outs marked otherwise; each worker thread runs one task (ThreadOneBackupTask) and
// reaches the page only through the members below that say so. A member's comment names the lock
// that guards it (checked by the clang build's thread-safety analysis) or the one thread that
// uses it.
class BackupEngine {
public:
    BackupEngine(ITaskListView& view, IUiDispatcher& ui);
    ~BackupEngine();
    BackupEngine(const BackupEngine&) = delete;
    BackupEngine& operator=(const BackupEngine&) = delete;

    // Page life: counters shown, g_pFileBackup set; at the end, a running worker is stopped and
    // waited for (bounded) before every task, converter and disk is released.
    void OnInitDialog();
    void OnDestroy();

    // Seams, set before the first batch (workers read them without a lock).
    void SetConverterFactory(ConverterFactory factory) { m_createConverter = std::move(factory); }
    void SetFreeSpaceProbe(FreeSpaceProbe probe) { m_freeSpace = std::move(probe); }
    void SetWorkerLauncher(WorkerLauncher launcher) { m_launchWorker = std::move(launcher); }
    // How long the page's end waits for a running worker, and a call the worker makes just before
    // each read of the recording, outside the page (a test holds a worker there).
    void SetWorkerStopWait(int milliseconds) { m_workerStopWaitMs = milliseconds; }
    void SetReadHook(std::function<void()> hook) { m_readHook = std::move(hook); }
    // How long a slice of UI-thread work over many tasks runs (0: 32 tasks a slice).
    void SetSliceMs(int milliseconds) { m_sliceMs = milliseconds; }
    // Whether and how each finished file is read back and checked against its recording.
    void SetVerifyMode(VerifyMode mode) { m_verifyMode = mode; }
    VerifyMode GetVerifyMode() const { return m_verifyMode; }
    // The report of the latest batch (its HTML file), empty until one was written. Any thread.
    std::string GetLastReportPath() EXCLUDES(m_reportLock);

    // The disks open for searches and backups, with their uses (locks itself; any thread).
    OpenDiskTable m_openDisks;

    // The backup request's way in (SubmitBackupRequest is its one caller besides tests): the
    // recordings chosen, the target folder and extension, and the disk opened for them through
    // m_openDisks become the pending batch; WM_ADD_BACKUP_TASKS carrying the disk's name is
    // posted, and AddBackupTasks takes the batch.
    void SetPendingBatch(std::list<RecordFileInfo> files, std::string folder, std::string extension, ZRHANDLE disk);
    void PostAddBackupTasks(const std::string& diskName);
    // Read-outs of the pending batch (emptied when the batch is taken).
    const std::list<RecordFileInfo>& GetPendingFiles() const { return m_listPendingFile; }
    const std::string& GetPendingFolder() const { return m_strBackupPath; }
    const std::string& GetPendingExtension() const { return m_strFileExt; }
    ZRHANDLE GetPendingDisk() const { return m_hDisk; }

    // Message handlers.
    // Takes the pending batch (emptying m_listPendingFile) and turns it into tasks and rows: a
    // slice at a time, each a few milliseconds long, the rest posted behind what is queued, so
    // that the window keeps painting through a batch of 100,000 recordings. Batches handed over
    // meanwhile follow in their order. -1 when the pending batch is incomplete.
    int AddBackupTasks(const std::string* diskName, uintptr_t lParam);
    // Whether a batch is still being turned into tasks.
    bool IsHandingOver() const { return !m_handOvers.empty(); }
    // Whether a batch report is still to be written (on the report writer's thread).
    bool IsWritingReports() const { return m_reportWriter && m_reportWriter->Busy(); }
    int OnBackupProgress(uint32_t row, uint32_t code);
    int OnBackupFinished(BackupInfo* finished);
    int OnBackupNoSpace(std::unique_ptr<std::string> folder, uint32_t fromScheduler);

    // Operator commands.
    void OnBnClickedStopAll();
    void OnBnClickedRemoveCompleted();

    // Rows: a text into a task's row (by its row index), or into the first row bearing the file
    // name when the index is 0xFFFFFFFF.
    void UpdateTaskRow(const std::string& text, const std::string& fileName, uint32_t row, int column)
        EXCLUDES(m_mutexList);
    // Whether every task has ended (and, when so, what the end says to the operator).
    bool IsAllTaskDone();
    // Releases every task, converter and disk.
    void Clean();

    // Read-outs for the pages, the command line and tests (any thread).
    uint32_t GetRunningTaskCount() EXCLUDES(m_mutexRunningCount);
    size_t GetRunningListSize() EXCLUDES(m_mutexRunning);
    size_t GetWaitingListSize() EXCLUDES(m_mutexWaiting);
    uint32_t GetTotalCount() const { return m_nTotalCount; }  // UI thread
    uint32_t GetSuccessCount() EXCLUDES(m_mutexSuccess);
    uint32_t GetFailCount() EXCLUDES(m_mutexFail);
    uint32_t GetRemovedRows() EXCLUDES(m_mutexList);

    // The longest a slice of UI-thread work over many tasks runs before it lets the window paint.
    static constexpr int kSliceMs = 20;
    // How long the page waits for a running worker to stop before it gives up on it.
    static constexpr int kWorkerStopWaitMs = 10000;

    // Test hooks: a row added as the queue adds it, without a task behind it.
    void TEST_AddTaskRow(const std::string& fileName, const BackupInfo& record) { AddTaskRow(fileName, record); }

private:
    friend void BackupProgressCallback(uint32_t row, const std::string& fileName, uint32_t size, uint32_t code);

    // Queueing (UI thread).
    int StartOneBackupTask(std::unique_ptr<BackupInfo>& record, bool fromScheduler);
    void AddTaskRow(const std::string& fileName, const BackupInfo& record) EXCLUDES(m_mutexList);

    // Completion and scheduling (UI thread).
    int StartNextWaitingTask();
    int DestoryDiskAfterBackup(ZRHANDLE disk);
    // Closes the disk unless a task still holds a use of it.
    void CloseDiskIfUnused(ZRHANDLE disk);

    // Counters: the one named goes up by one under its lock and is shown.
    void IncreaseCounter(Counter which) EXCLUDES(m_mutexSuccess, m_mutexFail);
    // Shows with the task's row (by its row index, nItemIndex) why it failed.
    void SetTaskFailReason(uint32_t row, const std::string& reason) EXCLUDES(m_mutexList);

    // Worker (runs on the worker thread).
    // The worker's delivery of a task's progress to the UI thread.
    void SendProgress(uint32_t row, uint32_t code);
    // A worker's whole run, on its thread.
    static void RunWorker(BackupEngine* page, uint32_t threadId, std::shared_ptr<WorkerLink> link);
    static void ThreadOneBackupTask(BackupEngine* page);
    int StartBackup(BackupInfo& record);
    int FindFirstIFrame(BackupInfo& record, ZRHANDLE file, uint16_t mode);
    int ReadNextPackets(BackupInfo& record, ZRHANDLE file);
    static bool IsKeyVideoFrame(CPacket* packet);
    int PushFirstFrame(CStreamConver* converter, CPacket* packet);
    int PushData(BackupInfo* record, CPacket* packet);
    int CountFrame(BackupInfo* record, uint32_t size);
    int ReportProgress(uint32_t row, uint32_t written, uint32_t total, BackupProgressFn callback,
                       const std::string& name, int32_t& lastSent);
    void ReportBackupResult(BackupInfo* record, int status);
    void UpdateUseTime(uint32_t row, uint32_t startTick, uint32_t endTick);
    static void NoteOutputFailure(BackupInfo& record, const char* fallback);
    // The finished file is checked and hashed (worker thread, outside the page): returns the
    // task's status, ZARU_END only for a true copy when verification is on.
    int CheckFinishedFile(BackupInfo& record, int status);
    int CheckProvenFile(BackupInfo& record, int status, const std::string& path,
                        const std::shared_ptr<const WrittenFileProof>& proof);
    // Evidence of a task's end (UI thread): its line in SHA256SUMS and its row in the batch report.
    void NoteTaskEnd(BackupInfo& record, const std::string& result);
    void NoteTaskEnd(BackupInfo& record);  // a task the worker ran: the result it reported
    // A new batch's report, from the disk's description.
    std::shared_ptr<BatchReport> BeginBatchReport(const std::string& diskName, const std::string& folder);
    // Asks the report writer for the report when a write is due.
    void WriteBatchReport(const std::shared_ptr<BatchReport>& report);
    // The report writer's thread, after each write.
    void BatchReportWritten(const std::shared_ptr<BatchReport>& report, bool ok, const std::string& error)
        EXCLUDES(m_reportLock);
    void ListTimestampsFile(const BackupInfo& record);
    static void EndGivenUp(BackupInfo& record);
    // Runs a read of the recording outside the page; false when the page gave up meanwhile.
    bool ReadOutsidePage(const std::function<void()>& read);
    static bool StopRequested();
    // The engine's id of the calling worker thread (0 on other threads).
    static uint32_t& CurrentThreadId();

    void ReleaseRecord(std::unique_ptr<BackupInfo>& record, bool ran);

    // A batch being turned into tasks (UI thread only).
    struct HandOverBatch {
        std::list<RecordFileInfo> pending;  // recordings not yet made tasks, in their order
        std::string diskName, folder, extension;
        ZRHANDLE disk = nullptr;
        // The hand-over holds one use of its disk, so that tasks ending meanwhile do not close
        // it under the tasks still to come; a stop-all that resets the disk's uses takes it.
        bool holdsDisk = false;
        bool begun = false;
        std::shared_ptr<BatchReport> report;
    };
    // Turns the pending batches into tasks for one slice; posts itself again while some remain.
    void ContinueHandOver();
    void BeginHandOver(HandOverBatch& batch);
    void AddOneBackupTask(HandOverBatch& batch, const RecordFileInfo& pending);
    void EndHandOver(HandOverBatch& batch);
    void ShowTotalCount();
    // Aborts waiting tasks under a stop-all for one slice; true when none is left waiting.
    bool AbortWaitingTasks(std::vector<ZRHANDLE>& abortedDisks);
    // The scheduler's walk of the waiting tasks goes on in the next slice, behind what is queued.
    void PostWaitingTasksSlice();
    void ContinueWaitingTasks();
    // Under a stop-all, a finished task's disk has its uses reset, so that it closes.
    void ResetDiskAfterStopAll(ZRHANDLE disk);
    // "Backup completed !" once everything is done after a task's end that could not say it.
    void ReportIfAllDone();
    int StartWorker(std::unique_ptr<BackupInfo>& record);
    bool CreateConverterUnderFreeName(BackupInfo& record, std::string& path);
    // Makes the target folder with every missing level; `error` says why it cannot be made. The
    // first failure of a batch is also shown to the operator.
    bool MakeTargetFolder(const std::string& folder, std::string& error);
    void JoinWorker(uint32_t threadId);
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon, MessageOwner owner);

    // Set at construction; the page and its dispatcher outlive the engine. The view's rows are
    // changed only under m_mutexList.
    ITaskListView& m_view;
    IUiDispatcher& m_ui;
    // Seams and settings: set on the UI thread before the first batch, then only read.
    ConverterFactory m_createConverter;
    FreeSpaceProbe m_freeSpace;
    WorkerLauncher m_launchWorker;
    int m_workerStopWaitMs = kWorkerStopWaitMs;
    std::function<void()> m_readHook;            // called by the workers
    VerifyMode m_verifyMode = VerifyMode::Warm;  // read by the workers
    int m_sliceMs = kSliceMs;

    // The pending batch: written by SetPendingBatch, taken by AddBackupTasks (UI thread).
    std::list<RecordFileInfo> m_listPendingFile;
    std::string m_strBackupPath;
    std::string m_strFileExt;
    ZRHANDLE m_hDisk = nullptr;

    // Queue state (UI thread).
    int32_t m_nTaskSerial = 1;
    bool m_bNoSpace = false;
    bool m_bNoSpaceWarn = true;
    bool m_bFolderWarn = true;  // the folder's error may still be shown in this batch
    uint32_t m_nTotalCount = 0;

    // Running tasks: their records are read by their workers (which find theirs by thread id).
    CZRMutex m_mutexRunning;
    std::list<std::unique_ptr<BackupInfo>> m_listBackupFile GUARDED_BY(m_mutexRunning);
    // Tasks waiting for the running one to end.
    CZRMutex m_mutexWaiting;
    std::list<std::unique_ptr<BackupInfo>> m_listWaitBackupFile GUARDED_BY(m_mutexWaiting);
    CZRMutex m_mutexRunningCount;
    uint32_t m_nRunningTask GUARDED_BY(m_mutexRunningCount) = 0;

    // The rows (in m_view) and the count of rows removed.
    CZRMutex m_mutexList;
    uint32_t m_nRemovedRows GUARDED_BY(m_mutexList) = 0;
    CZRMutex m_mutexSuccess;
    uint32_t m_nSuccessCount GUARDED_BY(m_mutexSuccess) = 0;
    CZRMutex m_mutexFail;
    uint32_t m_nFailCount GUARDED_BY(m_mutexFail) = 0;

    // Worker threads by their id; joined when their task is finished (UI thread).
    struct Worker {
        std::thread thread;
        std::shared_ptr<WorkerLink> link;
    };
    std::map<uint32_t, Worker> m_workers;
    std::vector<ZRHANDLE> m_disksLeftToWorkers;  // closed by the workers given up on
    uint32_t m_nextThreadId = 1;
    bool m_destroyed = false;

    // The latest report's path: written by the report writer's thread.
    Mutex m_reportLock;
    std::string m_lastReportPath GUARDED_BY(m_reportLock);

    // Slices of UI-thread work (UI thread).
    std::deque<HandOverBatch> m_handOvers;  // oldest first; the front one is being handed over
    bool m_handOverPosted = false;          // a slice of the hand-over is queued
    bool m_abortPosted = false;             // a slice of the scheduler's walk is queued
    std::vector<ZRHANDLE> m_stopAllFinishedDisks;  // disks of tasks that ended while it was
    // A task ended while something (a hand-over, a disk) kept the engine busy: "Backup completed !"
    // is still to be said when everything is done.
    bool m_finishUnreported = false;

    // Last, so that it is the first to go: its thread ends before anything it uses.
    std::unique_ptr<ReportWriter> m_reportWriter;
};
