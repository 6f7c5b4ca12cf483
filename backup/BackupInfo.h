// One backup task, the engine's messages, and the texts of a task's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/RecordFileInfo.h"

class BatchReport;
#include "ZARU.h"
#include "writers/StreamConver.h"

// Progress callback: (row index, file name, size, code). The engine's is BackupProgressCallback.
using BackupProgressFn = void (*)(uint32_t row, const std::string& fileName, uint32_t size, uint32_t code);

struct BackupInfo {
    uint32_t dwThreadId = 0;  // the task's worker; 0 while it waits
    std::unique_ptr<CStreamConver> pStreamConver;  // null until the task is started
    uint32_t nFrameCount = 0;
    ZRHANDLE hDisk = nullptr;
    std::string strFileName;  // output file name with extension, no folder
    std::string strFilePath;  // output folder
    RecordFileInfo fileInfo;
    uint32_t nWriteSize = 0;
    uint32_t nItemIndex = 0;  // the task's row: task number - 1
    BackupProgressFn pfnProgress = nullptr;
    int32_t nLastProgress = -1;  // the last percentage sent, so that a step is sent once
    std::string strFailReason;   // why the task failed, in a few words; empty when not known
    std::shared_ptr<BatchReport> pBatch;  // the report of the batch the task came with
    std::string strSha256;       // the finished file's SHA-256, listed in SHA256SUMS; empty when none
    uint32_t nResultCode = 0;    // the result the worker reported (kProgressSuccess, ...); 0 before
    uint32_t nUseTimeMs = 0;     // the worker's elapsed time
};

// Messages to the task list page (WM_USER is 0x400), and the main window's page request.
// WM_USER is the system's own macro on Windows; it is defined here exactly as <windows.h> spells
// it, so either may come first.
#ifndef WM_USER
#define WM_USER 0x0400
#endif
enum EngineMessage : uint32_t {
    WM_ADD_BACKUP_TASKS = WM_USER + 3,
    WM_BACKUP_PROGRESS = WM_USER + 4,
    WM_BACKUP_FINISHED = WM_USER + 5,
    WM_BACKUP_NO_SPACE = WM_USER + 6,
    WM_BACKUP_USE_TIME = WM_USER + 7,  // the worker's elapsed time, written by the UI thread
    WM_BACKUP_MESSAGE_BOX = WM_USER + 8,
    WM_BACKUP_FAIL_REASON = WM_USER + 9,  // why a task failed, for its row
    WM_BACKUP_HAND_OVER = WM_USER + 10,    // the next slice of a batch being made tasks
    WM_BACKUP_ABORT_WAITING = WM_USER + 11,  // the next slice of the scheduler's walk
    WM_BACKUP_REPORT_WRITTEN = WM_USER + 12,  // a batch report reached the disk
};

// Progress codes of WM_BACKUP_PROGRESS besides percentages.
constexpr uint32_t kProgressSuccess = 0xFFFFFFFF;  // -1
constexpr uint32_t kProgressFailed = 0xFFFFFFFE;   // -2
constexpr uint32_t kProgressAborted = 0xFFFFFFFD;  // -3

namespace tasktext {
constexpr const char* kWaiting = "Waiting";
constexpr const char* kSuccess = "Success!";
constexpr const char* kFailed = "Failed!";
constexpr const char* kNoSpace = "Not enough space!";
constexpr const char* kAbort = "Abort!";
}  // namespace tasktext

// Statuses the engine adds to the library's.
enum EngineStatus : int {
    kStatusQueued = -24,
    kStatusNoSpace = -6,
    kStatusWriteFailed = -5,
    kStatusBadKeyFrame = -21,
    kStatusGivenUp = -30,  // the page gave up on the worker: it must not touch the page any more
    kStatusVerifyFailed = -31,  // the file read back is not a true copy of the recording
    kStatusAborted = -32,       // not started: a stop-all was under way
};
