/*
 * Collects one row per backup task, together with the batch's start, the disk's identity and the
 * operator's origin, and writes them as a CSV and an HTML document side by side. AddTask and
 * EndTask fill and update rows under m_lock; once AllAdded has been called and every row has
 * ended, the batch's end time is set. Write reserves two new names once, then rewrites each file
 * through a temporary that replaces it, and WriteDue paces these rewrites by the cost of the last
 * one. Csv and Html build their documents in pieces handed to a sink, taking the lock for a block
 * of rows at a time so that threads adding tasks are not held for a whole large batch.
 */
#include "BatchReport.h"

#include <chrono>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>
#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

#include "CreatedFiles.h"
#include "FileOpen.h"
#include "DvrTime.h"
#include "OpenDiskTable.h"
#include "Sha256.h"
#include "SystemFile.h"
#include "TapewellVersion.h"

namespace {

// The fixed text placed in every CSV row and in the HTML facts table.
constexpr char kSourceAccess[] =
    "The recorder disk was opened read-only: Tapewell reads recorder disks and images only for reading and never "
    "writes to them.";

// Zero means unset (m_ended before the batch ends, for one) and gives an empty text. The reentrant
// gmtime/localtime forms fill a local tm, so concurrent report writers do not share one.
std::string FormatTime(std::time_t when, bool utc) {
    if (when == 0) return "";
    std::tm parts{};
#if defined(_WIN32)
    utc ? gmtime_s(&parts, &when) : localtime_s(&parts, &when);
#else
    utc ? gmtime_r(&when, &parts) : localtime_r(&when, &parts);
#endif
    char text[64];
    std::strftime(text, sizeof text, utc ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M:%S %z", &parts);
    return text;
}

// Bits 32 to 39 of the locator select the stream: 1 gives "sub" and any other value gives "main".
// For example, locator 0x100000000 gives "sub".
std::string StreamText(const RecordFileInfo& r) { return ((r.locator >> 32) & 0xFF) == 1 ? "sub" : "main"; }

#if !defined(_WIN32)
// A uid with no password-database entry is shown as "uid " and its number.
std::string UserName(uid_t uid) {
    if (passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return "uid " + std::to_string(uid);
}
#endif

}  // namespace

std::string LocalTimeText(std::time_t when) { return FormatTime(when, false); }
std::string UtcTimeText(std::time_t when) { return FormatTime(when, true); }

BatchOrigin CurrentOrigin() {
    BatchOrigin origin;
    origin.version = TAPEWELL_VERSION;
#if defined(_WIN32)
    if (const char* host = std::getenv("COMPUTERNAME")) origin.host = host;
    if (const char* user = std::getenv("USERNAME")) origin.operatorName = user;
#else
    char host[256] = {};
    // The size less one keeps a terminating zero in the zero-filled buffer even if gethostname
    // truncates without writing one.
    if (::gethostname(host, sizeof host - 1) == 0) origin.host = host;
    origin.operatorName = UserName(::getuid());
    // Elevated through pkexec or sudo: the operator is the user who asked.
    std::string asker;
    // PKEXEC_UID is checked before SUDO_USER. A run as root asked for by user X shows as "root
    // (for X)". When the asker is the same user, nothing is added.
    if (const char* uid = std::getenv("PKEXEC_UID")) {
        asker = UserName(static_cast<uid_t>(std::strtoul(uid, nullptr, 10)));
    } else if (const char* user = std::getenv("SUDO_USER")) {
        asker = user;
    }
    if (!asker.empty() && asker != origin.operatorName) origin.operatorName += " (for " + asker + ")";
#endif
    return origin;
}

DiskIdentity IdentifyDisk(const std::string& description) {
    DiskIdentity disk;
    disk.description = description;
    // Only the description's last character counts: a description ending in '7' gives number 7,
    // and one ending in a letter leaves the default.
    if (!description.empty() && description.back() >= '0' && description.back() <= '9') {
        disk.number = static_cast<uint32_t>(description.back() - '0');
    }
    const std::string path = DiskPathFromDescription(description);
    // Read-only, as the library opens disks: the source is never written. A drive is read in
    // whole sectors; the signature block is the first 512 bytes.
    SystemFile file = SystemFile::Open(path, SystemFile::Access::Read);
    if (!file.IsOpen()) {
        disk.error = "cannot open " + path + ": " + std::strerror(errno);
        return disk;
    }
    // 4096 bytes are read so that a drive sees a whole-sector read. Only the first 512 bytes are
    // hashed, and a read shorter than that leaves the fingerprint empty and sets the error
    // instead.
    std::vector<uint8_t> block(4096);
    if (file.ReadAt(0, block.data(), block.size()) >= 512) {
        disk.fingerprint = Sha256Hex(block.data(), 512);
    } else {
        disk.error = "cannot read the signature block of " + path;
    }
    uint64_t size = 0;
    // The size stays at its default when it cannot be read or is zero, which the HTML shows as
    // "unknown".
    if (file.Size(size) && size > 0) disk.sizeBytes = size;
    return disk;
}

BatchReport::BatchReport(std::string folder, DiskIdentity disk, BatchOrigin origin, std::time_t started)
    : m_folder(std::move(folder)), m_disk(std::move(disk)), m_origin(std::move(origin)), m_started(started) {}

void BatchReport::AddTask(const BatchTask& task) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.push_back(task);
    // A task added already ended is counted here. The batch's end is noted only by EndTask or
    // AllAdded, so AllAdded must still be called.
    if (task.ended) m_endedCount += 1;
}

void BatchReport::EndTask(const BatchTask& task) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A key with no row is ignored. A row ended twice is counted once, and the whole row is
    // replaced, with ended forced true.
    const size_t at = RowOf(task.key);
    if (at == m_tasks.size()) return;
    BatchTask& row = m_tasks[at];
    if (!row.ended) m_endedCount += 1;
    row = task;
    row.ended = true;
    NoteEndIfDone();
}

// A batch's tasks come with consecutive keys: a task's row is its key's distance from the first
// one's. A key out of that order is looked for row by row.
size_t BatchReport::RowOf(uint32_t key) const {
    // With no rows, 0 equals size(), so callers see "not found".
    if (m_tasks.empty()) return 0;
    // Unsigned subtraction: with a first key of 40, key 43 gives distance 3 and row 3 is checked
    // directly. A key below 40 wraps to a huge distance, fails the bound check and falls through
    // to the scan.
    const uint32_t distance = key - m_tasks.front().key;
    if (distance < m_tasks.size() && m_tasks[distance].key == key) return distance;
    for (size_t row = 0; row < m_tasks.size(); ++row) {
        if (m_tasks[row].key == key) return row;
    }
    return m_tasks.size();
}

void BatchReport::AllAdded() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_allAdded = true;
    NoteEndIfDone();
}

void BatchReport::NoteEndIfDone() {
    // The caller holds m_lock. m_ended is set only once, when the last condition is first met, so
    // later calls keep the original end time.
    if (m_allAdded && m_endedCount == m_tasks.size() && m_ended == 0) m_ended = std::time(nullptr);
}

bool BatchReport::WriteDue() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // A write is always due before names are reserved and after the batch has ended, so the final
    // state is never skipped.
    if (m_base.empty() || m_ended != 0) return true;
    auto since = std::chrono::steady_clock::now() - m_lastWrite;
    // If the last write took 300 ms, the next is due after 3 s; if it took 20 ms, the one-second
    // floor applies.
    return since >= std::chrono::seconds(1) && since >= 10 * m_lastWriteCost;
}

uint32_t BatchReport::FirstKey() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tasks.empty() ? 0 : m_tasks.front().key;
}

uint32_t BatchReport::EndKey() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // One past the last row's key; both FirstKey and EndKey give 0 when there are no rows.
    return m_tasks.empty() ? 0 : m_tasks.back().key + 1;
}

std::string BatchReport::HtmlPath() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_base.empty() ? "" : m_base + ".html";
}

// Both names are made new (never over an existing file); two batches in one second take _2, ...
bool BatchReport::ReserveNames(std::string& error) {
    if (!m_base.empty()) return true;
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &m_started);
#else
    localtime_r(&m_started, &parts);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &parts);
    const std::string stem =
        sysfile::Utf8Of(sysfile::PathOf(m_folder) / (std::string("tapewell-report-") + stamp));
    // Tries the stem, then stem_2 up to stem_1000. An existing CSV skips to the next name; if the
    // CSV was made but the HTML name exists, the new CSV is removed first. Both files are created
    // empty and closed only to claim the names; Write fills them. The caller holds m_lock.
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string base = attempt == 1 ? stem : stem + "_" + std::to_string(attempt);
        FILE* csv = OpenNewFile((base + ".csv").c_str());
        if (csv == nullptr) {
            if (errno == EEXIST) continue;
            error = "cannot create " + base + ".csv: " + std::strerror(errno);
            return false;
        }
        AnnounceCreatedFile(csv);
        std::fclose(csv);
        FILE* html = OpenNewFile((base + ".html").c_str());
        if (html == nullptr) {
            int why = errno;
            sysfile::Remove(base + ".csv");
            if (why == EEXIST) continue;
            error = "cannot create " + base + ".html: " + std::strerror(why);
            return false;
        }
        AnnounceCreatedFile(html);
        std::fclose(html);
        m_base = base;
        return true;
    }
    error = "no free report name in " + m_folder;
    return false;
}

bool BatchReport::Replace(const std::string& path, bool (BatchReport::*document)(const Sink&) const, std::string& error) {
    // Made new (whatever stands at the name is removed first, a link as a link, never followed)
    // and handed to the user the folder is made for, like every file the backup makes.
    const std::string temporary = path + ".tmp";
    sysfile::Remove(temporary);
    // OpenNewFile fails on an existing name, which is why the temporary is removed first.
    FILE* file = OpenNewFile(temporary.c_str());
    if (file == nullptr) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    AnnounceCreatedFile(file);
    // The document member pushes text through the sink; a short fwrite makes the sink, and so the
    // document, fail. The data is synced before closing so that the rename never puts an unsynced
    // file in place.
    bool ok = (this->*document)([file](const std::string& piece) {
        return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    }) && sysfile::SyncStream(file);
    // fclose runs even when writing failed, so the handle is always closed. A failed close also
    // fails the write.
    ok = std::fclose(file) == 0 && ok;
    // Only a complete, synced temporary replaces the file. On any failure the temporary is removed
    // and the previous file at the path stays as it was.
    ok = ok && sysfile::Replace(temporary, path);
    if (!ok) {
        error = "cannot write " + path;
        sysfile::Remove(temporary);
        return false;
    }
    return true;
}

bool BatchReport::Write(std::string& error) {
    std::string base;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Names are reserved under the lock, but the documents are written without it, since Csv
        // and Html take it themselves for each block of rows.
        if (!ReserveNames(error)) return false;
        base = m_base;
    }
    auto begin = std::chrono::steady_clock::now();
    // The CSV is written first; if it fails, the HTML is not attempted.
    bool written = Replace(base + ".csv", &BatchReport::Csv, error) && Replace(base + ".html", &BatchReport::Html, error);
    auto end = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastWrite = end;
    // The time is recorded even for a failed write; WriteDue waits ten times this cost before the
    // next write.
    m_lastWriteCost = end - begin;
    return written;
}

// Every field quoted, quotes doubled. A text that a spreadsheet would take for a formula (it
// begins with =, +, -, @, a tab or a carriage return) gets a leading apostrophe: the disk's label
// is the disk's, not ours, and must not run as a formula on the reader's machine.
std::string BatchReport::CsvField(const std::string& text) {
    std::string out = "\"";
    // "=SUM(A1)" becomes "'=SUM(A1)" in quotes, and say "hi" becomes "say ""hi""".
    if (!text.empty() && std::strchr("=+-@\t\r", text[0]) != nullptr) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// All five characters are escaped, so the result fits both element text and the quoted class
// attribute where it is used.
std::string BatchReport::HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {
const char* const kCsvColumns[] = {
    "tool", "version", "host", "operator", "batch_start_local", "batch_start_utc", "batch_end_local",
    "batch_end_utc", "disk_number", "disk_description", "disk_size_bytes", "disk_fingerprint_sha256",
    "source_access", "file_name", "channel", "stream", "record_type", "recorder_start", "recorder_end",
    "source_size_bytes", "frames_written", "result", "reason", "elapsed_ms", "sha256"};
}

namespace {
// Up to this many rows are built per hold of the lock; pieces go to the sink once they reach 256
// KiB.
constexpr size_t kRowsPerLock = 1000;
constexpr size_t kPieceBytes = 256 * 1024;
}  // namespace

bool BatchReport::Csv(const Sink& sink) const {
    std::string piece;
    // The header row, quoted like every other field.
    for (const char* column : kCsvColumns) piece += (piece.empty() ? "" : ",") + CsvField(column);
    piece += "\r\n";
    std::string batch;  // the fields every row repeats, the batch's and the disk's, made once
    for (size_t next = 0;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The batch and disk fields are built once, under the lock on the first pass, so the
            // end time shown is the one set at that moment.
            if (next == 0) {
                const std::string shared[] = {
                    m_origin.tool, m_origin.version, m_origin.host, m_origin.operatorName, LocalTimeText(m_started),
                    UtcTimeText(m_started), LocalTimeText(m_ended), UtcTimeText(m_ended), std::to_string(m_disk.number),
                    m_disk.description, std::to_string(m_disk.sizeBytes), m_disk.fingerprint, kSourceAccess};
                for (const std::string& field : shared) batch += (batch.empty() ? "" : ",") + CsvField(field);
            }
            // The row count is read again on each pass, so rows added while writing are included.
            // The break leaves the guard's scope and releases the lock.
            if (next >= m_tasks.size()) break;
            const size_t end = std::min(m_tasks.size(), next + kRowsPerLock);
            for (; next < end; ++next) {
                const BatchTask& t = m_tasks[next];
                const std::string fields[] = {
                    t.fileName, std::to_string(ChannelOf(t.recording)), StreamText(t.recording),
                    RecordTypeText(t.recording.type), FormatDvrTime(t.recording.startTime),
                    FormatDvrTime(t.recording.endTime), std::to_string(t.recording.size), std::to_string(t.frames),
                    t.result, t.reason, t.ended ? std::to_string(t.elapsedMs) : "", t.sha256};
                piece += batch;
                for (const std::string& field : fields) {
                    piece += ',';
                    piece += CsvField(field);
                }
                piece += "\r\n";
            }
        }
        if (piece.size() >= kPieceBytes) {
            if (!sink(piece)) return false;
            piece.clear();
        }
    }
    // Whatever is left under 256 KiB is sent last; an empty remainder needs no call.
    return piece.empty() || sink(piece);
}

// The lock is held throughout except every kRowsPerLock rows, when it is let go to hand a piece to
// the sink.
bool BatchReport::Html(const Sink& sink) const {
    std::unique_lock<std::mutex> guard(m_lock);
    auto e = [](const std::string& text) { return HtmlEscape(text); };
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // This policy forbids every script and external load, allowing only the inline style below.
    h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
    h += "<title>Tapewell backup report " + e(LocalTimeText(m_started)) + "</title>\n<style>\n"
         "body{font-family:sans-serif;font-size:10pt;margin:1.5em;color:#000;background:#fff}\n"
         "h1{font-size:15pt;margin:0 0 .6em}h2{font-size:12pt;margin:1.2em 0 .4em}\n"
         "table{border-collapse:collapse;width:100%}th,td{border:1px solid #777;padding:3px 5px;"
         "text-align:left;vertical-align:top}\n"
         "th{background:#e8e8e8}.facts th{width:14em}.hash{font-family:monospace;font-size:8pt;word-break:break-all}\n"
         ".Success{color:#060}.Failed,.Abort,.Notenough{color:#a00;font-weight:bold}\n"
         "@page{size:A4 landscape;margin:12mm}@media print{body{margin:0}tr{page-break-inside:avoid}}\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>Backup report</h1>\n<table class=\"facts\">\n";
    auto fact = [&](const std::string& name, const std::string& value, const char* cls = nullptr) {
        h += "<tr><th>" + e(name) + "</th><td" + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + e(value) +
             "</td></tr>\n";
    };
    fact("Tool", m_origin.tool + " " + m_origin.version);
    fact("Host", m_origin.host);
    fact("Operator", m_origin.operatorName);
    fact("Batch started", LocalTimeText(m_started) + "  (" + UtcTimeText(m_started) + ")");
    // A batch without an end time reads "in progress".
    fact("Batch ended", m_ended ? LocalTimeText(m_ended) + "  (" + UtcTimeText(m_ended) + ")" : "in progress");
    fact("Disk number", std::to_string(m_disk.number));
    fact("Disk", m_disk.description);
    fact("Disk size", m_disk.sizeBytes ? std::to_string(m_disk.sizeBytes) + " bytes" : "unknown");
    // Without a fingerprint, the error from IdentifyDisk is shown in its place.
    fact("Disk fingerprint (SHA-256 of its signature block)",
         m_disk.fingerprint.empty() ? "unknown: " + m_disk.error : m_disk.fingerprint, "hash");
    fact("Source access", kSourceAccess);
    h += "</table>\n<h2>Tasks</h2>\n<table>\n<tr><th>File</th><th>Channel</th><th>Stream</th><th>Type</th>"
         "<th>Recorder start</th><th>Recorder end</th><th>Source bytes</th><th>Frames</th><th>Result</th>"
         "<th>Elapsed (ms)</th><th>SHA-256</th></tr>\n";
    for (size_t next = 0;;) {
        if (next >= m_tasks.size()) break;
        const BatchTask& t = m_tasks[next++];
        // The class keeps only letters from the result: "Success" stays as it is, and any result
        // whose letters begin with "Notenough" is cut to "Notenough" so it matches the red style.
        std::string cls = t.result;
        cls.erase(std::remove_if(cls.begin(), cls.end(), [](char c) { return !std::isalpha(static_cast<unsigned char>(c)); }),
                  cls.end());
        if (cls.rfind("Notenough", 0) == 0) cls = "Notenough";
        h += "<tr><td>" + e(t.fileName) + "</td><td>" + std::to_string(ChannelOf(t.recording)) + "</td><td>" +
             StreamText(t.recording) + "</td><td>" + e(RecordTypeText(t.recording.type)) + "</td><td>" +
             e(FormatDvrTime(t.recording.startTime)) + "</td><td>" + e(FormatDvrTime(t.recording.endTime)) +
             "</td><td>" + std::to_string(t.recording.size) + "</td><td>" + std::to_string(t.frames) +
             "</td><td class=\"" + e(cls) + "\">" + e(t.result) + (t.reason.empty() ? "" : "<br>" + e(t.reason)) +
             "</td><td>" + (t.ended ? std::to_string(t.elapsedMs) : "") + "</td><td class=\"hash\">" + e(t.sha256) +
             "</td></tr>\n";
        // The size is read again after relocking, so rows added during the unlocked stretch are
        // written too.
        if (next % kRowsPerLock == 0) {
            guard.unlock();
            if (h.size() >= kPieceBytes) {
                if (!sink(h)) return false;
                h.clear();
            }
            guard.lock();
        }
    }
    // The footer needs no shared state, so it is added after the lock is released and sent with
    // the remainder in one last sink call.
    guard.unlock();
    h += "</table>\n<p>Each SHA-256 is listed in the folder's SHA256SUMS; <code>sha256sum -c SHA256SUMS</code> or "
         "<code>tapewell-cli verify FOLDER</code> checks the files against it.</p>\n</body>\n</html>\n";
    return sink(h);
}
