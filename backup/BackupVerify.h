// Verification of a finished backup: the file is read back from the disk and checked against the
// recording, read again through the recorder library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "RecordFileInfo.h"
#include "StreamConver.h"
#include "ZARU.h"

// Off: no read-back (raw speed). Warm: the file is read back through the operating system's
// cache. Cold: the file's pages are written out and dropped from the cache first, where the
// platform allows, so the read-back comes from the storage itself.
enum class VerifyMode { Off, Warm, Cold };

// The parameter record the engine opens every converter with (the raw file's header follows it).
inline constexpr StreamConverParam kEngineConverterParam = {100, 25, 0, 0, 0, 0, 0, 0};

struct VerifyOutcome {
    bool verified = false;
    std::string readBackSha256;  // the SHA-256 of the bytes read back (all of them, when verified)
    std::string reason;          // why the file is not a true copy, in a few words
};

// A raw (".dav") backup: the file must equal the 16-byte header followed by the recording's frames
// from its first key video frame on, byte for byte, exactly as the worker takes them (seek to the
// start time, skip to the first key video frame, then every frame to the end), and the SHA-256 of
// what was read back must equal `writtenSha256`, the hash taken while writing. `stop` is asked
// between frames; when it says so, the outcome is not verified and its reason says it was stopped.
VerifyOutcome VerifyRawBackup(const std::string& path, ZRHANDLE disk, const RecordFileInfo& recording,
                              const std::string& writtenSha256, VerifyMode mode, const std::function<bool()>& stop);

// Writes the file's pages out and drops them from the operating system's cache (fdatasync, then
// posix_fadvise DONTNEED); false where the platform cannot (Windows: the cold read-back then reads
// past the cache instead).
bool DropFromCache(const std::string& path);
