// The report of one batch of backups, in the backup folder: tapewell-report-<YYYYMMDD_HHMMSS>.csv
// and .html, written when the batch begins, again as its tasks end and once more when its last task
// has ended (through a temporary file renamed over the old one, so a complete report is always on
// the disk). Between the first and the last, a report is written at most once a second, and never
// so often that writing it takes more than a tenth of the time: a batch of many thousand tasks
// would otherwise spend its time rewriting its report. Every finished file's hash is in
// SHA256SUMS the moment its task ends, whatever the report's last writing holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "RecordFileInfo.h"

// What identifies the recorder disk the batch copies from.
struct DiskIdentity {
    uint32_t number = 0;
    std::string description;   // as the library names it (its label comes from the disk: untrusted)
    uint64_t sizeBytes = 0;     // the device's or image's size, 0 when it cannot be read
    std::string fingerprint;    // SHA-256 of the disk's signature block (its first 512 bytes)
    std::string error;          // why the size or fingerprint could not be read
};
// Reads the disk named by `description` (read-only) for its size and fingerprint.
DiskIdentity IdentifyDisk(const std::string& description);

struct BatchTask {
    uint32_t key = 0;  // the task's row index
    std::string fileName;
    RecordFileInfo recording;
    uint32_t frames = 0;
    std::string result;  // "Waiting" until the task ends, then its result text
    std::string reason;  // why it failed, when known
    uint32_t elapsedMs = 0;
    std::string sha256;  // the file's SHA-256 as listed in SHA256SUMS; empty when not listed
    bool ended = false;
};

// Who made the batch, where and with what.
struct BatchOrigin {
    std::string tool = "Tapewell";
    std::string version;
    std::string host;
    std::string operatorName;  // the user who asked; "root (for alice)" when elevated for alice
};
BatchOrigin CurrentOrigin();

class BatchReport {
public:
    BatchReport(std::string folder, DiskIdentity disk, BatchOrigin origin, std::time_t started);

    void AddTask(const BatchTask& task);
    // Every task of the batch has been added: the batch ends with the last of them.
    void AllAdded();
    // The task's end: its row is completed (write the report again afterwards).
    void EndTask(const BatchTask& task);
    // Writes both files (making their names on the first success). False, with `error`, when the
    // folder does not take them; a later call tries again.
    bool Write(std::string& error);
    // Whether a write now is due: the first, the one after the batch's end, and otherwise one
    // whose last predecessor is at least a second and ten times its own cost ago.
    bool WriteDue() const;

    std::string HtmlPath() const;
    // The keys of the batch's tasks run from FirstKey() up to, not including, EndKey() (both 0
    // before any task).
    uint32_t FirstKey() const;
    uint32_t EndKey() const;

    // The two documents, as written. Each is made piece by piece into `sink` (pieces of up to a
    // few hundred kilobytes), the rows a thousand at a time under the lock, so that neither a
    // whole document nor a copy of the rows is ever held in memory; false when the sink fails.
    using Sink = std::function<bool(const std::string& piece)>;
    bool Csv(const Sink& sink) const;
    bool Html(const Sink& sink) const;

    static std::string CsvField(const std::string& text);
    static std::string HtmlEscape(const std::string& text);

private:
    void NoteEndIfDone();
    bool ReserveNames(std::string& error);
    bool Replace(const std::string& path, bool (BatchReport::*document)(const Sink&) const, std::string& error);

    mutable std::mutex m_lock;
    std::string m_folder;
    DiskIdentity m_disk;
    BatchOrigin m_origin;
    std::time_t m_started;
    std::time_t m_ended = 0;
    std::deque<BatchTask> m_tasks;  // grows without being copied to a larger block
    // The row of the task with `key` in m_tasks, or m_tasks.size() when none has it.
    size_t RowOf(uint32_t key) const;
    size_t m_endedCount = 0;
    std::chrono::steady_clock::time_point m_lastWrite{};
    std::chrono::steady_clock::duration m_lastWriteCost{};
    bool m_allAdded = false;
    std::string m_base;  // the report's path without extension, once reserved
};

// "2026-05-01 12:00:00 +0200" and "2026-05-01 10:00:00 UTC".
std::string LocalTimeText(std::time_t when);
std::string UtcTimeText(std::time_t when);
