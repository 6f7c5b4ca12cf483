// What makes a backup evidence: each finished file is read back and checked against its recording,
// its SHA-256 goes into the folder's SHA256SUMS, and every batch has a report in the folder.
#include <cctype>
#include <filesystem>

#include "BackupEngine.h"
#include "BatchReport.h"
#include "Platform.h"
#include "writers/Sha256.h"
#include "writers/Sha256Sums.h"
#include "writers/SystemFile.h"

namespace {
std::string OutputPath(const BackupInfo& record) {
    const std::string separator = platform::PathSeparator();
    const std::string& folder = record.strFilePath;
    bool ends = folder.size() >= separator.size() &&
                folder.compare(folder.size() - separator.size(), separator.size(), separator) == 0;
    return ends ? folder + record.strFileName : folder + separator + record.strFileName;
}

bool HasExtension(const std::string& name, const char* upper) {
    if (name.size() <= 4) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == upper;
}
bool IsRawName(const std::string& name) { return HasExtension(name, ".DAV"); }
bool IsAviName(const std::string& name) { return HasExtension(name, ".AVI"); }

const char* ResultText(uint32_t code) {
    switch (code) {
        case kProgressSuccess: return tasktext::kSuccess;
        case kProgressAborted: return tasktext::kAbort;
        default: return tasktext::kFailed;
    }
}
}  // namespace

int BackupEngine::CheckFinishedFile(BackupInfo& record, int status) {
    const std::string path = OutputPath(record);
    if (std::shared_ptr<const WrittenFileProof> proof = record.pStreamConver->WrittenProof()) {
        return CheckProvenFile(record, status, path, proof);
    }
    const std::string written = record.pStreamConver->WrittenSha256();
    record.strSha256 = written;  // listed as written: a file changed since then fails its check
    if (status != ZARU_END || m_verifyMode == VerifyMode::Off) return status;
    VerifyOutcome outcome;
    if (IsRawName(record.strFileName)) {
        outcome = VerifyRawBackup(path, record.hDisk, record.fileInfo, written, nullptr, m_verifyMode,
                                  [] { return StopRequested(); });
    } else if (IsAviName(record.strFileName)) {
        outcome.reason = "verification: the writer kept no proof of what it wrote";
    } else {
        return status;  // a plain copy of the frames: hashed as written, nothing to check it against
    }
    if (outcome.verified) {
        ZRPrintf("the output file %s was read back and matches its recording (SHA-256 %s)\n",
                 record.strFileName.c_str(), outcome.readBackSha256.c_str());
        return status;
    }
    if (StopRequested()) return status;  // stopped: the task ends as the stop says
    record.strFailReason = outcome.reason;
    ZRPrintf("the output file %s stopped: %s\n", record.strFileName.c_str(), outcome.reason.c_str());
    return kStatusVerifyFailed;
}

// A file whose writer kept the proof of its bytes instead of their hash (an AVI, whose header,
// written last, comes first; a raw file that is read back): its SHA-256 is taken as it is read
// back, once, together with the check against the recording when that is asked for.
int BackupEngine::CheckProvenFile(BackupInfo& record, int status, const std::string& path,
                                  const std::shared_ptr<const WrittenFileProof>& proof) {
    const bool verify = status == ZARU_END && m_verifyMode != VerifyMode::Off;
    const auto stop = [] { return StopRequested(); };
    VerifyOutcome outcome;
    if (!verify) {
        outcome = HashProvenBackup(path, proof);
    } else if (IsRawName(record.strFileName)) {
        outcome = VerifyRawBackup(path, record.hDisk, record.fileInfo, {}, proof, m_verifyMode, stop);
    } else {
        outcome = VerifyAviBackup(path, record.hDisk, record.fileInfo, proof, m_verifyMode, stop);
    }
    record.strSha256 = outcome.writtenSha256;  // empty when the file read back is not provably the one written
    if (outcome.writtenSha256.empty()) {
        ZRPrintf("the SHA-256 of %s cannot be listed: %s\n", record.strFileName.c_str(), outcome.reason.c_str());
    }
    if (outcome.verified) {
        if (verify) {
            ZRPrintf("the output file %s was read back and matches its recording (SHA-256 %s)\n",
                     record.strFileName.c_str(), outcome.readBackSha256.c_str());
        }
        return status;
    }
    // A task that was stopped or had failed already ends as it did; a file found changed since it
    // was written is never a success, with or without the check against the recording.
    if (StopRequested() || status != ZARU_END) return status;
    record.strFailReason = outcome.reason;
    ZRPrintf("the output file %s stopped: %s\n", record.strFileName.c_str(), outcome.reason.c_str());
    return kStatusVerifyFailed;
}

// An AVI's timestamps file (<name>.srt, finished when the AVI was) is listed beside it, with the
// SHA-256 its writer took as it wrote it (read from the file only for a converter that took none).
void BackupEngine::ListTimestampsFile(const BackupInfo& record) {
    const std::string& name = record.strFileName;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".avi") != 0) return;
    const std::string srtName = name.substr(0, name.size() - 4) + ".srt";
    const std::filesystem::path srt = sysfile::PathOf(record.strFilePath) / sysfile::PathOf(srtName);
    const std::string srtPath = sysfile::Utf8Of(srt);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(srt, ec)) return;
    std::string hex = record.pStreamConver ? record.pStreamConver->SideFileSha256() : std::string();
    std::string manifest, error;
    if ((hex.empty() && !Sha256OfFile(srtPath, hex, error)) ||
        !sha256sums::Append(record.strFilePath, {hex, srtName}, manifest, error)) {
        ZRPrintf("the SHA-256 of %s cannot be listed: %s\n", srtName.c_str(), error.c_str());
        return;
    }
    ZRPrintf("%s listed in %s\n", srtName.c_str(), manifest.c_str());
}

void BackupEngine::NoteTaskEnd(BackupInfo& record, const std::string& result) {
    if (!record.strSha256.empty()) {
        std::string manifest, error;
        if (sha256sums::Append(record.strFilePath, {record.strSha256, record.strFileName}, manifest, error)) {
            ZRPrintf("%s listed in %s\n", record.strFileName.c_str(), manifest.c_str());
        } else {
            ZRPrintf("the SHA-256 of %s cannot be listed: %s\n", record.strFileName.c_str(), error.c_str());
        }
        ListTimestampsFile(record);
    }
    if (!record.pBatch) return;
    BatchTask task;
    task.key = record.nItemIndex;
    task.fileName = record.strFileName;
    task.recording = record.fileInfo;
    task.frames = record.nFrameCount;
    task.result = result;
    task.reason = record.strFailReason;
    task.elapsedMs = record.nUseTimeMs;
    task.sha256 = record.strSha256;
    record.pBatch->EndTask(task);
    WriteBatchReport(record.pBatch);
}

void BackupEngine::NoteTaskEnd(BackupInfo& record) {
    NoteTaskEnd(record, record.nResultCode == 0 ? tasktext::kFailed : ResultText(record.nResultCode));
}

std::shared_ptr<BatchReport> BackupEngine::BeginBatchReport(const std::string& diskName, const std::string& folder) {
    return std::make_shared<BatchReport>(folder, IdentifyDisk(diskName), CurrentOrigin(), std::time(nullptr));
}

void BackupEngine::WriteBatchReport(const std::shared_ptr<BatchReport>& report) {
    if (report && report->WriteDue()) m_reportWriter->Request(report);
}

void BackupEngine::BatchReportWritten(const std::shared_ptr<BatchReport>& report, bool ok, const std::string& error) {
    if (!ok) {
        ZRPrintf("the batch report cannot be written: %s\n", error.c_str());
        m_ui.Post(WM_BACKUP_REPORT_WRITTEN, [this] {
            m_reportWriter->Acknowledge();
            ReportIfAllDone();
        });
        return;
    }
    const std::string path = report->HtmlPath();
    bool first;
    {
        MutexLock guard(m_reportLock);
        first = m_lastReportPath != path;
        m_lastReportPath = path;
    }
    if (first) ZRPrintf("The batch's report: %s\n", path.c_str());
    // The page names the report with the batch's rows, as far as the batch has grown; and what
    // waited for the report to be written may now be said.
    const uint32_t firstKey = report->FirstKey(), endKey = report->EndKey();
    m_ui.Post(WM_BACKUP_REPORT_WRITTEN, [this, path, firstKey, endKey] {
        m_reportWriter->Acknowledge();
        m_view.ShowReportPath(path, firstKey, endKey);
        ReportIfAllDone();
    });
}

std::string BackupEngine::GetLastReportPath() {
    MutexLock guard(m_reportLock);
    return m_lastReportPath;
}
