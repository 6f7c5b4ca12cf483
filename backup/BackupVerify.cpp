#include "BackupVerify.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "VOZaza.h"
#include "writers/Sha256.h"
#include "writers/SystemFile.h"
#include "writers/WQMediaFile.h"

bool DropFromCache(const std::string& path) {
    SystemFile file = SystemFile::Open(path, SystemFile::Access::Read);
    return file.IsOpen() && file.DropFromCache();
}

int WalkRecording(ZRHANDLE disk, const RecordFileInfo& recording, const std::function<bool()>& stop,
                  const std::function<bool(CPacket*)>& take) {
    ZRHANDLE file = nullptr;
    int status = ZARUFileAVOpen(&file, disk, &recording.locator);
    if (status != ZARU_OK) return status;
    std::unique_ptr<void, void (*)(void*)> closer(file, [](void* f) { ZARUFileClose(f); });
    CZRTime time(nullptr, 0);
    time.SetTime(recording.startTime, recording.startMs);
    status = ZARUFileAVSeek2Time(file, time, 2);
    bool found = false;
    while (status == ZARU_OK && !found) {
        if (stop()) return ZARU_OK;
        CPacket* packet = nullptr;
        status = ZARUFileAVRead(file, &packet, 0, 86);
        if (status != ZARU_OK || packet == nullptr) {
            if (packet != nullptr) packet->Release();
            break;  // a read without a packet: the frames that follow are taken all the same
        }
        if (packet->FrameGetType() == 1 && packet->FrameIsVideo() && packet->FrameGetWidth() > 0 &&
            packet->FrameGetHeight() != 0) {
            found = true;
            bool more = take(packet);
            packet->Release();
            if (!more) return ZARU_OK;
        } else {
            packet->Release();
        }
        status = ZARUFileAVSeek2Next(file, found ? 0 : 2);
    }
    while (status == ZARU_OK) {
        if (stop()) return ZARU_OK;
        CZRPacketList list(32, 0x200000);
        status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
        if (status != ZARU_OK && status != ZARU_END) {
            list.Clear();
            break;
        }
        for (CPacket* packet; (packet = list.GetPacket(0)) != nullptr;) {
            bool more = take(packet);
            packet->Release();
            if (!more) {
                list.Clear();
                return ZARU_OK;
            }
        }
        list.Clear();
    }
    return status;
}

VerifyOutcome VerifyRawBackup(const std::string& path, ZRHANDLE disk, const RecordFileInfo& recording,
                              const std::string& writtenSha256, const std::shared_ptr<const WrittenFileProof>& proof,
                              VerifyMode mode, const std::function<bool()>& stop) {
    VerifyOutcome outcome;
    // Cold: dropped from the cache where the system can, read past it where it cannot; the reader
    // hashing the file behind the writer finishes first, so that one reader at a time takes the
    // file from the disk, and none puts it back in the cache meanwhile.
    if (mode == VerifyMode::Cold && proof && proof->trailing) proof->trailing->Result();
    const bool dropped = mode == VerifyMode::Cold && DropFromCache(path);
    // Every byte read passes through the SHA-256 (on its own thread) and, with a proof, its MAC.
    ProvenReadBack file(path, proof, mode == VerifyMode::Cold && !dropped);
    if (!file.IsOpen()) {
        outcome.reason = "verification: the file cannot be read back (" + file.OpenError() + ")";
        return outcome;
    }
    uint8_t header[CWQMediaFile::kHeaderSize];
    CWQMediaFile::BuildHeader(kEngineConverterParam, header);
    uint64_t at = 0;
    uint32_t frame = 0;
    bool differs = false, stopped = false;
    int status = ZARU_OK;
    std::string reason;
    if (!file.Matches(header, sizeof header, at)) {
        reason = "the file's header differs at byte " + std::to_string(at);
    } else {
        status = WalkRecording(
            disk, recording, [&] { return stopped = stopped || stop(); },
            [&](CPacket* packet) {
                ++frame;
                if (file.Matches(packet->FrameGetBuffer(), packet->FrameGetSize(), at)) return true;
                differs = true;
                return false;
            });
    }
    if (!reason.empty()) {
        // the header differs
    } else if (stopped) {
        reason = "verification was stopped";
    } else if (file.Failed()) {
        reason = "reading the file back failed at byte " + std::to_string(file.Offset());
    } else if (differs) {
        reason = "byte " + std::to_string(at) + " of the file differs from frame " + std::to_string(frame) +
                 " of the recording";
    } else if (status != ZARU_END) {
        reason = "the recording could not be read again (status " + std::to_string(status) + ")";
    } else if (const uint64_t extra = file.Drain(); extra != 0) {
        reason = "the file holds " + std::to_string(extra) + " bytes beyond the recording's end";
    }
    if (!proof) {
        // Hashed while written: the read-back's hash must be that one. A file found different
        // already is not read on.
        if (reason.empty()) {
            const ProvenReadBack::Result read = file.Finish();
            outcome.readBackSha256 = read.readBackSha256;
            if (writtenSha256.empty()) {
                reason = "no SHA-256 was taken while the file was written";
            } else if (outcome.readBackSha256 != writtenSha256) {
                reason = "the SHA-256 read back (" + outcome.readBackSha256 + ") is not the one taken while writing (" +
                         writtenSha256 + ")";
            }
        }
    } else {
        // Proven: the SHA-256 is taken from this read-back, which reads the rest of the file for
        // it (also after a stop or a difference), and is the file's as written when its bytes
        // are proven to be those written.
        const ProvenReadBack::Result read = file.Finish();
        outcome.readBackSha256 = read.readBackSha256;
        outcome.writtenSha256 = read.writtenSha256;
        if (reason.empty() && !read.asWritten) reason = read.difference;
    }
    if (!reason.empty()) {
        outcome.reason = "verification: " + reason;
        return outcome;
    }
    outcome.verified = true;
    return outcome;
}
