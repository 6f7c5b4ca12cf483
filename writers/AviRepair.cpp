#include "AviRepair.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "AnnexB.h"
#include "AviFile.h"
#include "AviHeader.h"
#include "SystemFile.h"
#include "common/ByteOrder.h"

namespace {

constexpr size_t kKeyProbe = 64 << 10;  // enough of a picture to see its NAL unit types

struct FoundChunk {
    uint64_t position;
    uint32_t length;
    bool video;
    bool segmentStartsBefore;  // a RIFF AVIX list begins before this chunk
};

bool Read(SystemFile& file, uint64_t at, void* data, size_t size) {
    return file.ReadAt(at, data, size) == static_cast<int64_t>(size);
}

bool KnownCode(SystemFile& file, uint64_t at, uint64_t size) {
    uint8_t code[4];
    if (at + 8 > size || !Read(file, at, code, 4)) return false;
    for (const char* known : {"00dc", "01wb", "ix00", "ix01", "idx1", "JUNK", "RIFF"}) {
        if (std::memcmp(code, known, 4) == 0) return true;
    }
    return false;
}

// Rewrites what the muxer writes but leaves the frame bytes where they are: they are in the file
// already. The file ends where the last write ended.
class InPlaceOutput : public AviOutput {
public:
    explicit InPlaceOutput(SystemFile file) : m_file(std::move(file)) {}
    ~InPlaceOutput() override { InPlaceOutput::Close(); }
    bool Write(const void* data, size_t size) override {
        if (m_error != 0) return false;
        size_t written = 0;
        bool ok = m_file.WriteAt(m_position, data, size, &written);
        int error = errno;
        m_position += written;
        m_end = std::max(m_end, m_position);
        return ok || Fail(error);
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
        if (!m_file.Truncate(size)) return Fail(errno);
        m_end = std::min(m_end, size);
        return true;
    }
    bool Close() override {
        if (!m_file.IsOpen()) return m_error == 0;
        if (m_error == 0 && !m_file.Truncate(m_end)) Fail(errno);
        if (!m_file.Close()) Fail(errno);
        return m_error == 0;
    }
    int Error() const override { return m_error; }
    void ClearError() override { m_error = 0; }

private:
    bool Fail(int error) {
        if (m_error == 0) m_error = error != 0 ? error : EIO;
        return false;
    }
    SystemFile m_file;
    uint64_t m_position = 0, m_end = 0;
    int m_error = 0;
};

// The folder of a path, with its separator (either kind on Windows); empty for a bare name.
std::string FolderOf(const std::string& path) {
#if defined(_WIN32)
    size_t slash = path.find_last_of("/\\");
#else
    size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

AviRepairResult RepairAviFile(const std::string& path, AviRepairReport& report) {
    SystemFile file = SystemFile::Open(path, SystemFile::Access::Read);
    if (!file.IsOpen()) {
        report.message = "cannot open " + path + ": " + std::strerror(errno);
        return AviRepairResult::Failed;
    }
    uint64_t size = 0;
    if (!file.Size(size)) size = 0;
    uint8_t head[avi::kHeaderSize] = {};
    if (size < avi::kHeaderSize + 8 || !Read(file, 0, head, sizeof head)) {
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
        if (!Read(file, at, chunk, 8)) break;
        const uint32_t length = coding::GetLE32(chunk + 4);
        if (std::memcmp(chunk, "RIFF", 4) == 0) {
            if (at + 24 > size || !Read(file, at, chunk, 24) || std::memcmp(chunk + 8, "AVIX", 4) != 0 ||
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
            if (!KnownCode(file, next, size) && KnownCode(file, next + 1, size)) {
                ++next;
            } else if (KnownCode(file, next, size)) {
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
    // The muxer writes through a handle of its own; the frames are read through the first one.
    SystemFile writer = SystemFile::Open(path, SystemFile::Access::ReadWrite);
    if (!writer.IsOpen()) {
        report.message = "cannot open " + path + ": " + std::strerror(errno);
        return AviRepairResult::Failed;
    }
    AviFileState* state = AviFileCreateOn(std::make_unique<InPlaceOutput>(std::move(writer)), FolderOf(path));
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
    for (const FoundChunk& c : chunks) {
        if (status != kAviWritten) break;
        if (c.segmentStartsBefore) status = AviFileEndSegment(state);
        if (status != kAviWritten) break;
        bool key = false;
        if (c.video && c.length > 0) {
            size_t n = std::min<size_t>(c.length, probe.size());
            if (!Read(file, c.position + 8, probe.data(), n)) n = 0;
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
