#include "AviRepair.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "AnnexB.h"
#include "AviFile.h"

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

AviRepairResult RepairAviFile(const std::string& path, AviRepairReport& report) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r+b"));
    if (!file) {
        report.message = "cannot open " + path;
        return AviRepairResult::Failed;
    }
    fseeko(file.get(), 0, SEEK_END);
    const uint64_t size = static_cast<uint64_t>(ftello(file.get()));
    uint8_t head[kAviHeaderSize] = {};
    fseeko(file.get(), 0, SEEK_SET);
    if (size < kAviHeaderSize + 8 || std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
        report.message = "too short to hold any frame";
        return AviRepairResult::Failed;
    }
    if (std::memcmp(head, "RIFF", 4) == 0) {
        report.message = "the file is complete; nothing to repair";
        return AviRepairResult::AlreadyComplete;
    }
    std::unique_ptr<AviFileState> state(new (std::nothrow) AviFileState{});
    if (!state) {
        report.message = "out of memory";
        return AviRepairResult::Failed;
    }
    std::vector<AviIndexEntry> index;
    std::vector<uint8_t> payload;
    uint64_t at = kAviHeaderSize;
    bool firstVideo = true;
    VideoCodec codec = VideoCodec::H264;
    while (at + 8 <= size) {
        uint8_t chunk[8];
        fseeko(file.get(), static_cast<off_t>(at), SEEK_SET);
        if (std::fread(chunk, 1, 8, file.get()) != 8) break;
        bool video = std::memcmp(chunk, "00dc", 4) == 0, sound = std::memcmp(chunk, "01wb", 4) == 0;
        uint32_t length = Le32(chunk + 4);
        if ((!video && !sound) || at + 8 + length > size || at + 8 + length - 2044 > 0xFFFFFFF0ull) break;
        AviIndexEntry entry{};
        std::memcpy(entry.chunkCode, chunk, 4);
        entry.offset = static_cast<uint32_t>(at - 2044);
        entry.length = length;
        if (video) {
            payload.resize(length);
            if (std::fread(payload.data(), 1, length, file.get()) != length) break;
            if (firstVideo) {
                codec = GuessCodec(payload.data(), length);
                PictureSize picture;
                if (FindPictureSize(payload.data(), length, codec, picture)) {
                    state->width = picture.width;
                    state->height = picture.height;
                }
                firstVideo = false;
            }
            if (HoldsKeyPicture(payload.data(), length, codec)) {
                entry.flags = 0x10;
                ++report.keyFrames;
            }
            ++report.videoFrames;
        } else {
            ++report.soundChunks;
            state->hasAudio = true;
        }
        index.push_back(entry);
        at += 8 + length;
    }
    if (report.videoFrames == 0) {
        report.message = "no whole video frame was found";
        return AviRepairResult::Failed;
    }
    report.bytesDropped = size - at;
    uint64_t length = at;
    fseeko(file.get(), static_cast<off_t>(length), SEEK_SET);
    if (length % 2 != 0) {
        std::fputc('0', file.get());
        ++length;
    }
    // The capture times are not in the file: the header keeps the usual 25 frames a second.
    state->codec = codec == VideoCodec::H265 ? 2 : 1;
    state->videoFrameCount = report.videoFrames;
    const uint32_t indexSize = static_cast<uint32_t>(index.size() * sizeof(AviIndexEntry));
    AviFileBuildHeader(state.get(), 25, length, indexSize);
    bool ok = std::fwrite("idx1", 1, 4, file.get()) == 4;
    uint8_t sizeBytes[4] = {static_cast<uint8_t>(indexSize), static_cast<uint8_t>(indexSize >> 8),
                            static_cast<uint8_t>(indexSize >> 16), static_cast<uint8_t>(indexSize >> 24)};
    ok = ok && std::fwrite(sizeBytes, 1, 4, file.get()) == 4;
    ok = ok && std::fwrite(index.data(), 1, indexSize, file.get()) == indexSize;
    const uint8_t trailer[16] = {};
    ok = ok && std::fwrite(trailer, 1, sizeof trailer, file.get()) == sizeof trailer;
    // The header last: until it is in place the file still reads as unfinished.
    ok = ok && fseeko(file.get(), 0, SEEK_SET) == 0;
    ok = ok && std::fwrite(state->headerArea, 1, kAviHeaderSize, file.get()) == kAviHeaderSize;
    ok = ok && std::fflush(file.get()) == 0;
    ok = ok && ::ftruncate(::fileno(file.get()), static_cast<off_t>(length + 8 + indexSize + 16)) == 0;
    if (!ok) {
        report.message = "the repaired file could not be written";
        return AviRepairResult::Failed;
    }
    char text[160];
    std::snprintf(text, sizeof text, "repaired: %u video frames (%u key), %u sound chunks, %llu bytes of a cut chunk dropped",
                  report.videoFrames, report.keyFrames, report.soundChunks,
                  static_cast<unsigned long long>(report.bytesDropped));
    report.message = text;
    return AviRepairResult::Repaired;
}
