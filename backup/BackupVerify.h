// Verification of a finished backup: the file is read back from the disk and checked against the
// recording, read again through the recorder library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "VOZaza.h"
#include "ZARU.h"
#include "records/RecordFileInfo.h"
#include "writers/FileProof.h"
#include "writers/StreamConver.h"

// Off: no read-back (raw speed). Warm: the file is read back through the operating system's
// cache. Cold: the file's pages are written out and dropped from the cache first, where the
// platform allows, so the read-back comes from the storage itself.
enum class VerifyMode { Off, Warm, Cold };

// The parameter record the engine opens every converter with (the raw file's header follows it).
inline constexpr StreamConverParam kEngineConverterParam = {100, 25, 0, 0, 0, 0, 0, 0};

struct VerifyOutcome {
    bool verified = false;
    std::string readBackSha256;  // the SHA-256 of the bytes read back (all of them, when verified)
    std::string writtenSha256;   // with a proof: of the file as written, proven by the read-back (else empty)
    std::string reason;          // why the file is not a true copy, in a few words
};

// A raw (".dav") backup, read back once in file order: the file must equal the 16-byte header
// followed by the recording's frames from its first key video frame on, byte for byte, exactly as
// the worker takes them (seek to the start time, skip to the first key video frame, then every
// frame to the end). What was kept while writing proves the bytes read back are those written:
// either `proof` (see FileProof.h; the outcome's writtenSha256 is then the file's SHA-256, taken
// from this read-back, also when the check fails but the bytes are those written), or, without a
// proof, `writtenSha256`, the hash taken while writing, which the read-back's SHA-256 must equal.
// `stop` is asked between frames; when it says so, the outcome is not verified and its reason
// says it was stopped (with a proof, the rest of the file is read for its SHA-256 only).
VerifyOutcome VerifyRawBackup(const std::string& path, ZRHANDLE disk, const RecordFileInfo& recording,
                              const std::string& writtenSha256, const std::shared_ptr<const WrittenFileProof>& proof,
                              VerifyMode mode, const std::function<bool()>& stop);

// An AVI backup, read back once in file order and checked against the recording, read again
// through the recorder library from its first key video frame on: its video chunks must be the
// recording's video frames in order (with an empty chunk only where the muxer's timeline puts one
// for a lost frame), its sound chunks the A-law decoding of the recording's sound (with the silence
// the timeline puts in gaps), its indexes (idx1, and ix00/ix01 of every RIFF list) and its
// header's totals must agree with its chunks, and its bytes must be those written (`proof`, see
// FileProof.h): the outcome's writtenSha256 is then the file's SHA-256, taken from this read-back.
// `stop` is asked between frames; when it says so, the rest of the file is read for its SHA-256
// only and the outcome says it was stopped.
VerifyOutcome VerifyAviBackup(const std::string& path, ZRHANDLE disk, const RecordFileInfo& recording,
                              const std::shared_ptr<const WrittenFileProof>& proof, VerifyMode mode,
                              const std::function<bool()>& stop);
// The SHA-256 of a file whose writer kept a proof (an AVI; a raw file meant to be read back),
// without the check against the recording (verification off, or a task that did not reach the
// recording's end): the file is read back once and proven by `proof`; verified when its bytes are
// those written.
VerifyOutcome HashProvenBackup(const std::string& path, const std::shared_ptr<const WrittenFileProof>& proof);

// The recording's frames as the worker takes them: from the first key video frame at or after the
// start time to the end. Each frame is handed to `take` (false stops the walk); `stop` is asked
// between frames. Returns the library's final status: ZARU_END when the recording was read to its
// end.
int WalkRecording(ZRHANDLE disk, const RecordFileInfo& recording, const std::function<bool()>& stop,
                  const std::function<bool(CPacket*)>& take);

// Writes the file's pages out and drops them from the operating system's cache (fdatasync, then
// posix_fadvise DONTNEED); false where the platform cannot (Windows: the cold read-back then reads
// past the cache instead).
bool DropFromCache(const std::string& path);
