// Queueing: the recordings handed over by the search page become tasks with rows; each is
// started at once or waits behind the running one.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "BackupEngine.h"
#include "BatchReport.h"
#include "DvrTime.h"
#include "Platform.h"
#include "records/ZRLock.h"

namespace {
constexpr uint64_t kSpaceMargin = 209715200;  // 200 MiB beyond the recording itself
#if defined(_WIN32)
constexpr size_t kMaxOutputPath = 260;
#else
constexpr size_t kMaxOutputPath = 4096;
#endif
const StreamConverParam kConverterParam = kEngineConverterParam;

// Whether anything (a link included) is at `path`, a UTF-8 text; Windows would otherwise read a
// narrow path in its ANSI code page and miss a file in a folder named in another script.
bool SomethingAt(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(std::filesystem::path(std::u8string(path.begin(), path.end())), ec).type() !=
           std::filesystem::file_type::not_found;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    const std::string separator = platform::PathSeparator();
    bool endsWithSeparator = folder.size() >= separator.size() &&
                             folder.compare(folder.size() - separator.size(), separator.size(), separator) == 0;
    return endsWithSeparator ? folder + name : folder + separator + name;
}
}  // namespace

void BackupEngine::SetPendingBatch(std::list<RecordFileInfo> files, std::string folder, std::string extension,
                                   ZRHANDLE disk) {
    m_listPendingFile = std::move(files);
    m_strBackupPath = std::move(folder);
    m_strFileExt = std::move(extension);
    m_hDisk = disk;
}

void BackupEngine::PostAddBackupTasks(const std::string& diskName) {
    auto name = std::make_shared<std::string>(diskName);
    m_ui.Post(WM_ADD_BACKUP_TASKS, [this, name] { AddBackupTasks(name.get(), 0); });
}

int BackupEngine::AddBackupTasks(const std::string* diskName, uintptr_t) {
    ZRPrintf("<--------------------- AddBackupTasks ------------------>\n");
    if (diskName == nullptr || m_strBackupPath.empty() || m_strFileExt.empty() || m_listPendingFile.empty()) return -1;
    HandOverBatch batch;
    batch.pending = std::move(m_listPendingFile);
    m_listPendingFile.clear();
    batch.diskName = *diskName;
    batch.folder = m_strBackupPath;
    batch.extension = m_strFileExt;
    batch.disk = m_hDisk;
    batch.holdsDisk = m_openDisks.AdjustDiskUse(batch.disk, 1) == 0;
    m_handOvers.push_back(std::move(batch));
    if (!m_handOverPosted) ContinueHandOver();
    return 0;
}

void BackupEngine::ContinueHandOver() {
    m_handOverPosted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sliceMs);
    int made = 0;
    while (!m_handOvers.empty()) {
        HandOverBatch& batch = m_handOvers.front();
        if (!batch.begun) BeginHandOver(batch);
        while (!batch.pending.empty()) {
            if (++made % 32 == 0 && std::chrono::steady_clock::now() >= deadline) {
                ShowTotalCount();
                m_handOverPosted = true;
                m_ui.PostSlice(WM_BACKUP_HAND_OVER, [this] { ContinueHandOver(); });
                return;
            }
            AddOneBackupTask(batch, batch.pending.front());
            batch.pending.pop_front();
        }
        HandOverBatch ended = std::move(batch);
        m_handOvers.pop_front();
        EndHandOver(ended);
    }
    ReportIfAllDone();
}

void BackupEngine::BeginHandOver(HandOverBatch& batch) {
    batch.begun = true;
    m_bNoSpace = false;
    m_bNoSpaceWarn = true;
    m_bFolderWarn = true;
    batch.report = BeginBatchReport(batch.diskName, batch.folder);
}

void BackupEngine::AddOneBackupTask(HandOverBatch& batch, const RecordFileInfo& pending) {
    ZRPrintf("<--------------------- Before new BackupInfo ------------------>\n");
    auto record = std::make_unique<BackupInfo>();
    ZRPrintf("<--------------------- After new BackupInfo ------------------>\n");
    if (m_nTaskSerial == -1) m_nTaskSerial = 1;
    record->strFileName = BackupFileName(m_nTaskSerial, pending, batch.extension);
    record->nItemIndex = static_cast<uint32_t>(m_nTaskSerial - 1);
    record->dwThreadId = 0;
    record->strFilePath = batch.folder;
    record->hDisk = batch.disk;
    record->fileInfo = pending;
    record->pfnProgress = BackupProgressCallback;
    m_nTaskSerial += 1;
    const std::string fileName = record->strFileName;
    record->pBatch = batch.report;
    BatchTask task;
    task.key = record->nItemIndex;
    task.fileName = fileName;
    task.recording = pending;
    task.result = tasktext::kWaiting;
    batch.report->AddTask(task);
    AddTaskRow(fileName, *record);
    // Under a stop-all the rest of a batch still being handed over is aborted, not started: the
    // stop may already have closed its disk.
    int result = g_bStopAll ? kStatusAborted : StartOneBackupTask(record, false);
    if (result == 0 || result == kStatusQueued) return;
    if (!record->strFailReason.empty()) SetTaskFailReason(record->nItemIndex, record->strFailReason);
    const char* text = result == kStatusAborted ? tasktext::kAbort
                       : result == kStatusNoSpace ? tasktext::kNoSpace
                                                  : tasktext::kFailed;
    // The row is found by the task: its name may have changed when the first one was taken.
    UpdateTaskRow(text, record->strFileName, record->nItemIndex, kColProgress);
    IncreaseCounter(Counter::Fail);
    NoteTaskEnd(*record, text);
    ReleaseRecord(record, false);
}

void BackupEngine::EndHandOver(HandOverBatch& batch) {
    batch.report->AllAdded();
    WriteBatchReport(batch.report);
    // A batch whose every task failed at once holds no use of its disk: the disk is closed now,
    // or nothing would ever close it and the engine would never be idle again.
    if (batch.holdsDisk) m_openDisks.AdjustDiskUse(batch.disk, -1);
    CloseDiskIfUnused(batch.disk);
    ShowTotalCount();
}

void BackupEngine::ShowTotalCount() {
    m_nTotalCount = static_cast<uint32_t>(m_nTaskSerial - 1);
    m_view.ShowCounter(Counter::Total, m_nTotalCount);
}

void BackupEngine::AddTaskRow(const std::string& fileName, const BackupInfo& record) {
    const RecordFileInfo& r = record.fileInfo;
    TaskRowCells cells;
    cells[kColFileName] = fileName;
    cells[kColPath] = record.strFilePath;
    cells[kColStartTime] = FormatDvrTime(r.startTime);
    cells[kColEndTime] = FormatDvrTime(r.endTime);
    cells[kColSizeKB] = std::to_string(r.size / 1024);
    cells[kColChannel] = std::to_string(ChannelOf(r));
    cells[kColType] = RecordTypeText(r.type);
    cells[kColProgress] = tasktext::kWaiting;
    ZRLock lock(m_mutexList);
    m_view.AddRow(record.nItemIndex, cells);
}

int BackupEngine::StartOneBackupTask(std::unique_ptr<BackupInfo>& record, bool fromScheduler) {
    bool queue;
    {
        ZRLock lock(m_mutexRunningCount);
        queue = m_nRunningTask >= 1;
    }
    if (queue) {
        record->dwThreadId = 0;
        if (!fromScheduler) {
            ZRHANDLE disk = record->hDisk;
            {
                ZRLock lock(m_mutexWaiting);
                m_listWaitBackupFile.push_back(std::move(record));
            }
            m_openDisks.AdjustDiskUse(disk, 1);
        }
        return kStatusQueued;
    }

    // A folder that cannot be made is said as such: its free space cannot be read either, and
    // that would read as a full disk.
    std::string folderError;
    if (!MakeTargetFolder(record->strFilePath, folderError)) {
        record->strFailReason = folderError;
        if (fromScheduler) m_openDisks.AdjustDiskUse(record->hDisk, -1);
        return -1;
    }

    bool started = false;
    uint64_t freeBytes = 0;
    if (!m_freeSpace(record->strFilePath, freeBytes) ||
        freeBytes < static_cast<uint64_t>(record->fileInfo.size) + kSpaceMargin) {
        m_bNoSpace = true;
        if (m_bNoSpaceWarn) {
            m_bNoSpaceWarn = false;
            auto folder = std::make_shared<std::unique_ptr<std::string>>(std::make_unique<std::string>(record->strFilePath));
            m_ui.Post(WM_BACKUP_NO_SPACE,
                      [this, folder, fromScheduler] { OnBackupNoSpace(std::move(*folder), fromScheduler ? 1 : 0); });
        }
    } else {
        std::string path;
        if (CreateConverterUnderFreeName(*record, path)) {
            ZRPrintf("<--------------------- After CreateStreamConver ------------------>\n");
            ZRHANDLE disk = record->hDisk;
            if (StartWorker(record) == 0) {
                started = true;
                if (!fromScheduler) m_openDisks.AdjustDiskUse(disk, 1);
            }
        }
    }
    if (started) return 0;
    if (fromScheduler) m_openDisks.AdjustDiskUse(record->hDisk, -1);
    return m_bNoSpace ? kStatusNoSpace : -1;
}

bool BackupEngine::MakeTargetFolder(const std::string& folder, std::string& error) {
    if (platform::IsFolderExist(folder)) return true;
    std::string why;
    if (platform::CreateFolder(folder, why)) return true;
    error = "cannot create the folder \"" + folder + "\": " + why;
    ZRPrintf("%s\n", error.c_str());
    if (m_bFolderWarn) {
        m_bFolderWarn = false;
        m_ui.Post(WM_BACKUP_MESSAGE_BOX, [this, error] {
            m_view.ShowMessage(error, "Error", MessageIcon::Error, MessageButtons::Ok, MessageOwner::Page);
        });
    }
    return false;
}

// Task numbers start again at 1 with every start of the tool, so a name can already be taken by an
// earlier backup: the task then writes to "<name>_2<ext>", "_3", ... and its row shows that name.
// The converters create their files exclusively, so even a file made meanwhile is not overwritten.
bool BackupEngine::CreateConverterUnderFreeName(BackupInfo& record, std::string& path) {
    const std::string original = record.strFileName;
    const size_t dot = original.rfind('.');
    const std::string stem = dot == std::string::npos ? original : original.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : original.substr(dot);
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const std::string name = attempt == 1 ? original : stem + "_" + std::to_string(attempt) + extension;
        path = JoinPath(record.strFilePath, name);
        if (path.size() >= kMaxOutputPath) return false;
        if (SomethingAt(path)) continue;
        ZRPrintf("<--------------------- Before CreateStreamConver ------------------>\n");
        record.pStreamConver.reset(m_createConverter(path.c_str(), &kConverterParam));
        if (!record.pStreamConver) {
            if (SomethingAt(path)) continue;
            return false;  // the folder will not take a file
        }
        // A file that will be read back is proven as it is written, and hashed at the read-back.
        if (m_verifyMode != VerifyMode::Off) record.pStreamConver->ProveForReadBack();
        if (name != original) {
            record.strFileName = name;
            UpdateTaskRow(name, "", record.nItemIndex, kColFileName);
        }
        return true;
    }
    return false;
}

// The record joins the running list, with its worker's id, before the worker exists, so the
// worker always finds it.
int BackupEngine::StartWorker(std::unique_ptr<BackupInfo>& record) {
    uint32_t id = m_nextThreadId++;
    if (m_nextThreadId == 0) m_nextThreadId = 1;
    record->dwThreadId = id;
    BackupInfo* raw = record.get();
    {
        ZRLock lock(m_mutexRunning);
        m_listBackupFile.push_back(std::move(record));
    }
    auto link = std::make_shared<WorkerLink>();
    try {
        std::thread thread = m_launchWorker([this, id, link] { RunWorker(this, id, link); });
        m_workers[id] = Worker{std::move(thread), link};
    } catch (const std::system_error&) {
        ZRLock lock(m_mutexRunning);
        for (auto it = m_listBackupFile.begin(); it != m_listBackupFile.end(); ++it) {
            if (it->get() == raw) {
                record = std::move(*it);
                m_listBackupFile.erase(it);
                break;
            }
        }
        record->dwThreadId = 0;
        return -1;
    }
    ZRLock lock(m_mutexRunningCount);
    m_nRunningTask += 1;
    return 0;
}
