#include "AviRepair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AnnexB.h"
#include "AviFile.h"
#include "AviHeader.h"

namespace {

constexpr size_t kKeyProbe = 64 << 10;  // enough of a picture to see its NAL unit types

struct FoundChunk {
    uint64_t position;
    uint32_t length;
    bool video;
    bool segmentStartsBefore;  // a RIFF AVIX list begins before this chunk
};

bool Read(int fd, uint64_t at, void* data, size_t size) {
    return ::pread(fd, data, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
}

bool KnownCode(int fd, uint64_t at, uint64_t size) {
    uint8_t code[4];
    if (at + 8 > size || !Read(fd, at, code, 4)) return false;
    for (const char* known : {"00dc", "01wb", "ix00", "ix01", "idx1", "JUNK", "RIFF"}) {
        if (std::memcmp(code, known, 4) == 0) return true;
    }
    return false;
}

// Rewrites what the muxer writes but leaves the frame bytes where they are: they are in the file
// already. The file ends where the last write ended.
class InPlaceOutput : public AviOutput {
public:
    explicit InPlaceOutput(int fd) : m_fd(fd) {}
    ~InPlaceOutput() override { InPlaceOutput::Close(); }
    bool Write(const void* data, size_t size) override {
        if (m_error != 0) return false;
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            ssize_t n = ::pwrite(m_fd, p, size, static_cast<off_t>(m_position));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
            m_position += static_cast<uint64_t>(n);
            p += n;
            size -= static_cast<size_t>(n);
        }
        m_end = std::max(m_end, m_position);
        return true;
    }
    bool WritePayload(const void*, size_t size) override {
        if (m_error != 0) return false;
        m_position += size;
        m_end = std::max(m_end, m_position);
        return true;
    }
    bool Seek(uint64_t position) override {
        m_position = position;
        return m_error == 0;
    }
    uint64_t Tell() const override { return m_position; }
    uint64_t Durable() const override { return m_end; }
    bool Flush() override { return m_error == 0; }
    bool Truncate(uint64_t size) override {
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return Fail(errno);
        m_end = std::min(m_end, size);
        return true;
    }
    bool Close() override {
        if (m_fd < 0) return m_error == 0;
        if (m_error == 0 && ::ftruncate(m_fd, static_cast<off_t>(m_end)) != 0) Fail(errno);
        if (::close(m_fd) != 0) Fail(errno);
        m_fd = -1;
        return m_error == 0;
    }
    int Error() const override { return m_error; }
    void ClearError() override { m_error = 0; }

private:
    bool Fail(int error) {
        if (m_error == 0) m_error = error != 0 ? error : EIO;
        return false;
    }
    int m_fd;
    uint64_t m_position = 0, m_end = 0;
    int m_error = 0;
};

}  // namespace

AviRepairResult RepairAviFile(const std::string& path, AviRepairReport& report) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report.message = "cannot open " + path + ": " + std::strerror(errno);
        return AviRepairResult::Failed;
    }
    struct FdCloser {
        int& fd;
        ~FdCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
    uint8_t head[avi::kHeaderSize] = {};
    if (size < avi::kHeaderSize + 8 || !Read(fd, 0, head, sizeof head)) {
        report.message = "too short to hold any frame";
        return AviRepairResult::Failed;
    }
    if (std::memcmp(head, "RIFF", 4) == 0) {
        report.message = "the file is complete; nothing to repair";
        return AviRepairResult::AlreadyComplete;
    }

    // Walk the chunks written so far: frames, the indexes and list headers of finished segments,
    // with or without a pad byte after odd-sized chunks.
    std::vector<FoundChunk> chunks;
    uint64_t at = avi::kHeaderSize;
    bool segmentBefore = false;
    bool unpadded = false;
    while (at + 8 <= size) {
        uint8_t chunk[24];
        if (!Read(fd, at, chunk, 8)) break;
        const uint32_t length = avi::LE32(chunk + 4);
        if (std::memcmp(chunk, "RIFF", 4) == 0) {
            if (at + 24 > size || !Read(fd, at, chunk, 24) || std::memcmp(chunk + 8, "AVIX", 4) != 0 ||
                std::memcmp(chunk + 12, "LIST", 4) != 0 || std::memcmp(chunk + 20, "movi", 4) != 0) {
                break;
            }
            segmentBefore = true;
            at += 24;
            continue;
        }
        const bool video = std::memcmp(chunk, "00dc", 4) == 0, sound = std::memcmp(chunk, "01wb", 4) == 0;
        const bool skip = std::memcmp(chunk, "ix00", 4) == 0 || std::memcmp(chunk, "ix01", 4) == 0 ||
                          std::memcmp(chunk, "idx1", 4) == 0 || std::memcmp(chunk, "JUNK", 4) == 0;
        if ((!video && !sound && !skip) || at + 8 + length > size) break;
        if (video || sound) {
            chunks.push_back({at, length, video, segmentBefore});
            segmentBefore = false;
        }
        uint64_t next = at + 8 + length;
        // A pad byte follows an odd-sized chunk in files of this tool; earlier ones had none.
        if ((length & 1) != 0) {
            if (!KnownCode(fd, next, size) && KnownCode(fd, next + 1, size)) {
                ++next;
            } else if (KnownCode(fd, next, size)) {
                unpadded = true;
            }
        }
        at = next;
    }
    if (std::none_of(chunks.begin(), chunks.end(), [](const FoundChunk& c) { return c.video; })) {
        report.message = "no whole video frame was found";
        return AviRepairResult::Failed;
    }
    const FoundChunk& lastChunk = chunks.back();
    report.bytesDropped = size - (lastChunk.position + 8 + lastChunk.length);

    // Replay them into the muxer over the same file: it writes the headers, pads and indexes where
    // they belong and leaves the frame bytes alone.
    AviFileState* state = AviFileCreateOn(std::make_unique<InPlaceOutput>(fd), path.substr(0, path.rfind('/') + 1));
    fd = -1;  // the output owns it now
    if (state == nullptr) {
        report.message = "out of memory";
        return AviRepairResult::Failed;
    }
    // The capture times are not in the file: the header keeps the usual 25 frames a second.
    AviFileSetRate(state, 25, 1);
    AviFileSetPadding(state, !unpadded);
    std::vector<uint8_t> probe(kKeyProbe);
    bool firstVideo = true;
    VideoCodec codec = VideoCodec::H264;
    int status = kAviWritten;
    int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (const FoundChunk& c : chunks) {
        if (status != kAviWritten) break;
        if (c.segmentStartsBefore) status = AviFileEndSegment(state);
        if (status != kAviWritten) break;
        bool key = false;
        if (c.video && c.length > 0) {
            size_t n = std::min<size_t>(c.length, probe.size());
            if (reader < 0 || !Read(reader, c.position + 8, probe.data(), n)) n = 0;
            if (firstVideo) {
                codec = GuessCodec(probe.data(), n);
                AviFileSetCodec(state, codec == VideoCodec::H265 ? 2 : 1);
                PictureSize picture;
                if (FindPictureSize(probe.data(), n, codec, picture)) AviFileSetPictureSize(state, picture.width, picture.height);
                firstVideo = false;
            }
            key = HoldsKeyPicture(probe.data(), n, codec);
        }
        status = AviFileAddChunk(state, c.video, key, nullptr, c.length);
        if (c.video) {
            ++report.videoFrames;
            report.keyFrames += key ? 1 : 0;
        } else {
            ++report.soundChunks;
        }
    }
    if (reader >= 0) ::close(reader);
    const bool written = status == kAviWritten;
    if (AviFileClose(state) != 0 || !written) {
        report.message = "the repaired file could not be written";
        return AviRepairResult::Failed;
    }
    char text[200];
    std::snprintf(text, sizeof text, "repaired: %u video frames (%u key), %u sound chunks, %llu bytes of a cut chunk dropped",
                  report.videoFrames, report.keyFrames, report.soundChunks,
                  static_cast<unsigned long long>(report.bytesDropped));
    report.message = text;
    return AviRepairResult::Repaired;
}
