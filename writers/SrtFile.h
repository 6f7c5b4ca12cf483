// The timestamps file beside an AVI (<name>.srt, SubRip): one cue a second of the recorder's
// clock, placed on the AVI's timeline, so that a player shows when each picture was taken. A clock
// change shows in the cue where it happens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "AviFile.h"
#include "Sha256.h"

class SrtFile {
public:
    SrtFile() = default;
    ~SrtFile();
    SrtFile(const SrtFile&) = delete;
    SrtFile& operator=(const SrtFile&) = delete;

    // Created new: an existing file is never overwritten. False with LastError when it cannot be.
    bool Create(const std::string& path);
    // The video frame just written to the AVI. False once a write failed.
    bool AddFrame(const AviFrameTime& frame);
    // Writes the last cue and closes the file; false when anything failed.
    bool Finish();
    // Removes the file (only when this run created it and nothing was written to the AVI).
    void Discard();
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& LastError() const { return m_error; }
    // The SHA-256 of the file as written (every cue hashed as it was written), once Finish has
    // finished it without a failure; empty before and after a failure.
    const std::string& WrittenSha256() const { return m_writtenSha256; }

private:
    bool WriteCue(int64_t endMs);
    void NoteFailure(const char* what);

    FILE* m_file = nullptr;
    std::unique_ptr<Sha256Stream> m_sha256;
    std::string m_writtenSha256;
    std::string m_path;
    std::string m_error;
    bool m_open = false;  // a cue has begun
    int m_number = 0;
    int64_t m_startMs = 0;
    uint32_t m_seconds = 0;
    std::string m_note;  // a clock change within the cue
    int64_t m_lastMs = 0;
    double m_frameMs = 40;
};

// "2026/10/25  02:59:59": the recorder's date and time as the tool shows it everywhere.
std::string FormatRecorderTime(uint32_t seconds);
