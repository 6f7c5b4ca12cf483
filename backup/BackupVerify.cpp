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

namespace {

// The file read back in large pieces, every byte hashed (on the hasher's thread) as it is read.
// `uncached`: the reads bypass the system's cache where it allows (aligned pieces into aligned
// memory), for systems that cannot drop a file from it.
class ReadBack {
public:
    ReadBack(const std::string& path, bool uncached)
        : m_file(SystemFile::Open(path, SystemFile::Access::Read, uncached)),
          m_buffer(static_cast<uint8_t*>(::operator new(kPiece, std::align_val_t(kAlignment)))) {}
    bool IsOpen() const { return m_file.IsOpen(); }
    bool Failed() const { return m_failed; }
    uint64_t Offset() const { return m_offset; }

    // Compares the next `size` bytes of the file with `expected`. On a difference `at` is the
    // file offset of the first differing byte (the end of the file when it is shorter).
    bool Matches(const uint8_t* expected, size_t size, uint64_t& at) {
        while (size > 0) {
            if (m_at == m_filled && !Fill()) {
                at = m_offset;
                return false;
            }
            size_t take = std::min(size, m_filled - m_at);
            const uint8_t* have = m_buffer.get() + m_at;
            if (std::memcmp(have, expected, take) != 0) {
                size_t i = 0;
                while (have[i] == expected[i]) ++i;
                at = m_offset + i;
                return false;
            }
            m_at += take;
            m_offset += take;
            expected += take;
            size -= take;
        }
        return true;
    }

    // True when nothing follows; the bytes that do are counted in `extra` (and hashed).
    bool AtEnd(uint64_t& extra) {
        extra = m_filled - m_at;
        m_at = m_filled;
        while (Fill()) {
            extra += m_filled;
            m_at = m_filled;
        }
        return extra == 0;
    }

    std::string Sha256() { return m_hasher.Finish(); }

private:
    static constexpr size_t kPiece = 1 << 20;
    static constexpr size_t kAlignment = 4096;
    struct AlignedDelete {
        void operator()(uint8_t* p) const { ::operator delete(p, std::align_val_t(kAlignment)); }
    };

    bool Fill() {
        if (!m_file.IsOpen() || m_failed) return false;
        int64_t got = m_file.ReadAt(m_readAt, m_buffer.get(), kPiece);
        m_at = 0;
        m_filled = got > 0 ? static_cast<size_t>(got) : 0;
        if (m_filled == 0) {
            m_failed = got < 0;
            return false;
        }
        m_readAt += m_filled;
        m_hasher.Update(m_buffer.get(), m_filled);
        return true;
    }

    SystemFile m_file;
    std::unique_ptr<uint8_t[], AlignedDelete> m_buffer;
    uint64_t m_readAt = 0;  // where the next piece is read
    size_t m_filled = 0, m_at = 0;
    uint64_t m_offset = 0;
    bool m_failed = false;
    Sha256Hasher m_hasher;
};

}  // namespace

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
                              const std::string& writtenSha256, VerifyMode mode, const std::function<bool()>& stop) {
    VerifyOutcome outcome;
    // Cold: dropped from the cache where the system can, read past it where it cannot.
    const bool dropped = mode == VerifyMode::Cold && DropFromCache(path);
    ReadBack file(path, mode == VerifyMode::Cold && !dropped);
    if (!file.IsOpen()) {
        outcome.reason = "verification: the file cannot be read back (" + std::string(std::strerror(errno)) + ")";
        return outcome;
    }
    uint8_t header[CWQMediaFile::kHeaderSize];
    CWQMediaFile::BuildHeader(kEngineConverterParam, header);
    uint64_t at = 0;
    if (!file.Matches(header, sizeof header, at)) {
        outcome.reason = "verification: the file's header differs at byte " + std::to_string(at);
        return outcome;
    }
    uint32_t frame = 0;
    bool differs = false, stopped = false;
    int status = WalkRecording(disk, recording, [&] { return stopped = stopped || stop(); }, [&](CPacket* packet) {
        ++frame;
        if (file.Matches(packet->FrameGetBuffer(), packet->FrameGetSize(), at)) return true;
        differs = true;
        return false;
    });
    if (stopped) {
        outcome.reason = "verification was stopped";
    } else if (file.Failed()) {
        outcome.reason = "verification: reading the file back failed at byte " + std::to_string(file.Offset());
    } else if (differs) {
        outcome.reason = "verification: byte " + std::to_string(at) + " of the file differs from frame " +
                         std::to_string(frame) + " of the recording";
    } else if (status != ZARU_END) {
        outcome.reason = "verification: the recording could not be read again (status " + std::to_string(status) + ")";
    } else if (uint64_t extra = 0; !file.AtEnd(extra)) {
        outcome.reason = "verification: the file holds " + std::to_string(extra) + " bytes beyond the recording's end";
    } else {
        outcome.readBackSha256 = file.Sha256();
        if (writtenSha256.empty()) {
            outcome.reason = "verification: no SHA-256 was taken while the file was written";
        } else if (outcome.readBackSha256 != writtenSha256) {
            outcome.reason = "verification: the SHA-256 read back (" + outcome.readBackSha256 +
                             ") is not the one taken while writing (" + writtenSha256 + ")";
        } else {
            outcome.verified = true;
        }
    }
    return outcome;
}
