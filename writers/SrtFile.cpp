/*
 * Writes a SubRip file whose cues each span the timeline frames that share one recorder second,
 * and hashes every cue as it is written. AddFrame either extends the open cue or ends it and
 * starts another. Finish writes the last cue, ending one frame after the last frame, closes the
 * file, and keeps the digest only when nothing failed. The first error is kept and stops every
 * later write.
 */
#include "SrtFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "CreatedFiles.h"
#include "FileOpen.h"
#include "SystemFile.h"

namespace {
// Negative times become zero and hours are not wrapped: 3723004 ms gives "01:02:03,004".
std::string Timestamp(int64_t ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}
}  // namespace

std::string FormatRecorderTime(uint32_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The seconds are shown in the local time zone of the machine running the tool.
    localtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d  %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

SrtFile::~SrtFile() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool SrtFile::Create(const std::string& path) {
    m_path = path;
    m_writtenSha256.clear();
    m_sha256 = std::make_unique<Sha256Stream>();
    // errno is cleared so the EEXIST test reads this open's failure.
    errno = 0;
    m_file = OpenNewFile(path.c_str());
    if (m_file != nullptr) AnnounceCreatedFile(m_file);
    if (m_file == nullptr) {
        m_error = errno == EEXIST ? "the timestamps file " + path + " already exists"
                                  : "cannot create the timestamps file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void SrtFile::NoteFailure(const char* what) {
    // Only the first failure's message is kept; an errno of zero is reported as EIO.
    if (m_error.empty()) m_error = std::string(what) + " the timestamps file failed: " + std::strerror(errno != 0 ? errno : EIO);
}

bool SrtFile::WriteCue(int64_t endMs) {
    // The end is kept at least 1 ms after the start, so no cue has zero length. The pre-increment
    // numbers cues from 1.
    if (endMs <= m_startMs) endMs = m_startMs + 1;
    std::string cue = std::to_string(++m_number) + "\n" + Timestamp(m_startMs) + " --> " + Timestamp(endMs) + "\n" +
                      FormatRecorderTime(m_seconds) + "\n" + (m_note.empty() ? "" : m_note + "\n") + "\n";
    errno = 0;
    if (std::fwrite(cue.data(), 1, cue.size(), m_file) != cue.size() || std::ferror(m_file)) {
        NoteFailure("writing");
        return false;
    }
    m_sha256->Update(cue.data(), cue.size());
    return true;
}

bool SrtFile::AddFrame(const AviFrameTime& frame) {
    if (m_file == nullptr || !m_error.empty()) return false;
    if (!frame.valid) return true;
    // Same second and no clock change: the open cue only grows, remembering the latest frame and
    // its duration.
    if (m_open && frame.seconds == m_seconds && !frame.clockChanged) {
        m_lastMs = frame.timelineMs;
        m_frameMs = frame.frameMs;
        return true;
    }
    std::string note;
    // The note belongs to the cue that opens here and names the time that was shown before the
    // change.
    if (frame.clockChanged && m_open) note = "clock changed (was " + FormatRecorderTime(m_seconds) + ")";
    if (m_open && !WriteCue(frame.timelineMs)) return false;
    m_open = true;
    m_startMs = frame.timelineMs;
    m_seconds = frame.seconds;
    m_note = note;
    m_lastMs = frame.timelineMs;
    m_frameMs = frame.frameMs;
    return true;
}

bool SrtFile::Finish() {
    if (m_file == nullptr) return m_error.empty();
    bool ok = m_error.empty();
    // The last cue ends one frame after the last frame: a frame at 5000 ms lasting 40 ms ends it
    // at 5040.
    if (ok && m_open) ok = WriteCue(m_lastMs + std::llround(m_frameMs));
    errno = 0;
    if (std::fclose(m_file) != 0 && ok) {
        NoteFailure("closing");
        ok = false;
    }
    m_file = nullptr;
    ok = ok && m_error.empty();
    if (ok) m_writtenSha256 = m_sha256->Finish();
    return ok;
}

// A file already closed by Finish has m_file null, so it is left on the disk.
void SrtFile::Discard() {
    // Only a file this object made is removed.
    if (m_file == nullptr) return;
    std::fclose(m_file);
    m_file = nullptr;
    if (!m_path.empty()) sysfile::Remove(m_path);
}
