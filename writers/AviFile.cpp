#include "AviFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ALaw.h"

namespace {
constexpr size_t kOutputBuffer = 64 << 10;
constexpr size_t kSideCopyPiece = 51200;
constexpr uint64_t kRiffLimit = 0xFFFFFFFFull;

uint32_t GetBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutCode(uint8_t* p, const char* code) { std::memcpy(p, code, 4); }

void NoteFailure(AviFileState* s) {
    if (!s->failed) s->error = errno != 0 ? errno : EIO;
    s->failed = true;
}

bool WriteAll(AviFileState* s, const void* data, size_t size) {
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, s->file) != size) NoteFailure(s);
    if (std::ferror(s->file)) NoteFailure(s);
    return !s->failed;
}

// The side index never takes a name that may belong to someone else: an unnamed file in the
// output's folder where the system has them, else "<output>.idx" created new (and removed at the
// end, as this run made it), else an unnamed file in the temporary folder.
FILE* OpenSideIndex(AviFileState* s, const std::string& output) {
#ifdef O_TMPFILE
    std::string folder = output.find('/') == std::string::npos ? "." : output.substr(0, output.rfind('/') + 1);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0) {
        FILE* f = ::fdopen(fd, "w+b");
        if (f != nullptr) return f;
        ::close(fd);
    }
#endif
    std::string named = output + ".idx";
    FILE* f = std::fopen(named.c_str(), "w+bx");
    if (f != nullptr) {
        s->sideIndexPath = named;
        return f;
    }
    return std::tmpfile();
}

struct FrameHeader {
    bool video = false;
    bool key = false;
    uint32_t length = 0;
};

// The recorder frame header: which kind of frame, how long its header is, and for key frames the
// frame rate and picture size. False for codes the file cannot take.
bool ReadFrameHeader(AviFileState* s, const uint8_t* data, int size, FrameHeader& h) {
    switch (GetBE32(data)) {
        case 0x1E0:
            h = {true, false, 20};
            break;
        case 0x1E1: {
            h = {true, true, 20};
            if (size < 20) return false;
            uint8_t rate = data[15];
            s->frameRate = (rate >> 2) + ((rate & 3) == 3 ? 1 : 0);
            s->width = GetLE16(data + 16);
            s->height = GetLE16(data + 18);
            break;
        }
        case 0x1E3:
            h = {false, false, 20};
            if (data[14] != 4) return false;
            break;
        case 0x1F0:
            h = {false, false, 8};
            if (data[4] != 14 || data[5] != 2) return false;
            break;
        case 0x1FC:
            h = {true, false, 8};
            break;
        case 0x1FD:
            h = {true, true, 16};
            s->frameRate = data[5] & 0x1F;
            s->width = data[6] * 8u;
            s->height = data[7] * 8u;
            break;
        default:
            return false;
    }
    return static_cast<uint32_t>(size) >= h.length;
}

// Frames per second: from the capture times of the video frames when they span more than a second,
// else from the key-frame header; outside 1-30 it becomes 25.
int32_t EstimateFrameRate(const AviFileState* s) {
    int32_t rate = s->frameRate;
    bool ordered = s->firstSeconds < s->lastSeconds || (s->firstSeconds == s->lastSeconds && s->firstMs <= s->lastMs);
    if (ordered) {
        int64_t duration = (static_cast<int64_t>(s->lastSeconds) - s->firstSeconds) * 1000 + s->lastMs - s->firstMs;
        if (duration > 1000) rate = static_cast<int32_t>(s->videoFrameCount / (duration / 1000.0));
    }
    return rate < 1 || rate > 30 ? 25 : rate;
}

void BuildHeader(AviFileState* s, int32_t rate, uint64_t length, uint32_t indexSize) {  // NOLINT
    uint8_t* h = s->headerArea;
    std::memset(h, 0, kAviHeaderSize);
    const char* handler = s->codec == 2 ? "H265" : "H264";
    const uint32_t w = s->width, ht = s->height;
    PutCode(h + 0, "RIFF");
    PutLE32(h + 4, static_cast<uint32_t>(length + indexSize));
    PutCode(h + 8, "AVI ");
    PutCode(h + 12, "LIST");
    PutLE32(h + 16, s->hasAudio ? 292 : 192);
    PutCode(h + 20, "hdrl");
    PutCode(h + 24, "avih");
    PutLE32(h + 28, 56);
    const uint32_t mainHeader[14] = {1000000u / static_cast<uint32_t>(rate), 50000, 0, 0x910, s->videoFrameCount, 0,
                                     s->hasAudio ? 2u : 1u, 0x100000, w, ht, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) PutLE32(h + 32 + 4 * i, mainHeader[i]);

    PutCode(h + 88, "LIST");
    PutLE32(h + 92, 116);
    PutCode(h + 96, "strl");
    PutCode(h + 100, "strh");
    PutLE32(h + 104, 56);
    uint8_t* v = h + 108;
    PutCode(v + 0, "vids");
    PutCode(v + 4, handler);
    // flags, priority and language, initial frames stay 0
    PutLE32(v + 20, 1000);
    PutLE32(v + 24, rate == 30 ? 29970 : static_cast<uint32_t>(rate) * 1000);
    PutLE32(v + 32, s->videoFrameCount);
    PutLE32(v + 36, 0x100000);
    PutLE32(v + 40, 0xFFFFFFFF);
    PutLE16(v + 52, static_cast<uint16_t>(w));
    PutLE16(v + 54, static_cast<uint16_t>(ht));
    PutCode(h + 164, "strf");
    PutLE32(h + 168, 40);
    uint8_t* f = h + 172;
    PutLE32(f + 0, 40);
    PutLE32(f + 4, w);
    PutLE32(f + 8, ht);
    PutLE16(f + 12, 1);
    PutLE16(f + 14, 24);
    PutCode(f + 16, handler);
    PutLE32(f + 20, w * ht * 3);

    uint32_t junkAt = 212;
    if (s->hasAudio) {
        PutCode(h + 212, "LIST");
        PutLE32(h + 216, 92);
        PutCode(h + 220, "strl");
        PutCode(h + 224, "strh");
        PutLE32(h + 228, 56);
        uint8_t* a = h + 232;
        PutCode(a + 0, "auds");
        PutLE32(a + 4, 1);
        PutLE32(a + 20, 2);
        PutLE32(a + 24, 16000);
        PutLE32(a + 32, 3791);
        PutLE32(a + 36, 960);
        PutLE32(a + 40, 0xFFFFFFFF);
        PutLE32(a + 44, 2);
        PutCode(h + 288, "strf");
        PutLE32(h + 292, 16);
        uint8_t* wf = h + 296;
        PutLE16(wf + 0, 1);
        PutLE16(wf + 2, 1);
        PutLE32(wf + 4, 8000);
        PutLE32(wf + 8, 16000);
        PutLE16(wf + 12, 2);
        PutLE16(wf + 14, 16);
        junkAt = 312;
    }
    PutCode(h + junkAt, "JUNK");
    PutLE32(h + junkAt + 4, kAviHeaderSize - (junkAt + 4) - 16);
    PutCode(h + 2036, "LIST");
    PutLE32(h + 2040, static_cast<uint32_t>(length - 2044));
    PutCode(h + 2044, "movi");
}

// Copies the spilled entries back from the side file; a short side file leaves zero entries and
// marks the file failed rather than leaving the index shorter than its declared size.
void CopySideIndex(AviFileState* s) {
    uint64_t remaining = s->spilledEntries * sizeof(AviIndexEntry);
    if (remaining == 0) return;
    FILE* side = s->side;
    if (side != nullptr && fseeko(side, 0, SEEK_SET) != 0) side = nullptr;
    std::vector<uint8_t> buffer(kSideCopyPiece);
    uint8_t* piece = buffer.data();
    while (remaining > 0 && side != nullptr) {
        size_t want = remaining < kSideCopyPiece ? static_cast<size_t>(remaining) : kSideCopyPiece;
        size_t got = std::fread(piece, 1, want, side);
        if (got == 0) break;
        WriteAll(s, piece, got);
        remaining -= got;
    }
    if (remaining > 0) {
        NoteFailure(s);
        std::memset(piece, 0, kSideCopyPiece);
        while (remaining > 0) {
            size_t fill = remaining < kSideCopyPiece ? static_cast<size_t>(remaining) : kSideCopyPiece;
            WriteAll(s, piece, fill);
            remaining -= fill;
        }
    }
}

void SpillIndex(AviFileState* s, const std::string& output) {
    if (s->side == nullptr) s->side = OpenSideIndex(s, output);
    errno = 0;
    FILE* side = s->side;
    bool ok = side != nullptr && std::fwrite(s->index, sizeof(AviIndexEntry), kAviIndexCapacity, side) ==
                                     static_cast<size_t>(kAviIndexCapacity);
    if (!ok) {
        // The entries stay in memory; the file takes no further chunk.
        NoteFailure(s);
        return;
    }
    s->spilledEntries += kAviIndexCapacity;
    s->indexCount = 0;
}
}  // namespace

AviFileState* AviFileCreate(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    auto* s = new (std::nothrow) AviFileState{};
    if (s == nullptr) return nullptr;
    // Never over an existing file: a backup must not destroy another.
    s->file = std::fopen(path, "wbx");
    if (s->file == nullptr) {
        delete s;
        return nullptr;
    }
    std::setvbuf(s->file, nullptr, _IOFBF, kOutputBuffer);
    WriteAll(s, s->headerArea, kAviHeaderSize);
    s->fileLength = kAviHeaderSize;
    s->moviOffset = 4;
    s->sizeLimit = kRiffLimit;
    s->outputPath = path;
    return s;
}

void AviFileSetCodec(AviFileState* state, uint32_t codec) {
    if (state != nullptr) state->codec = codec;
}

void AviFileSetSizeLimit(AviFileState* state, uint64_t bytes) {
    if (state != nullptr) state->sizeLimit = bytes < kRiffLimit ? bytes : kRiffLimit;
}

int AviFileWrite(AviFileState* s, const uint8_t* data, int size, uint32_t seconds, uint16_t ms) {
    if (s == nullptr || data == nullptr || size <= 16) return kAviRejected;
    FrameHeader header;
    if (!ReadFrameHeader(s, data, size, header)) return kAviRejected;
    if (header.video) {
        if (header.key) s->videoFormatSet = true;
    } else {
        s->hasAudio = true;
    }
    // The flags above are set by frames rejected here too; the frame totals and times count only
    // what reaches the file, so that the header agrees with it.
    if (!s->videoFormatSet) return kAviRejected;
    if (s->failed) return kAviFailed;
    if (s->limitReached) return kAviLimitReached;

    const uint8_t* payload = data + header.length;
    uint32_t inputLength = static_cast<uint32_t>(size) - header.length;
    uint32_t length = header.video ? inputLength : inputLength * 2;
    uint64_t entries = s->spilledEntries + static_cast<uint64_t>(s->indexCount) + 1;
    // The finished file (chunks, a pad byte, the index) must stay within 32-bit RIFF sizes.
    if (s->fileLength + 8 + length + 1 + entries * sizeof(AviIndexEntry) > s->sizeLimit) {
        s->limitReached = true;
        return kAviLimitReached;
    }

    uint8_t chunkHeader[8];
    PutCode(chunkHeader, header.video ? "00dc" : "01wb");
    PutLE32(chunkHeader + 4, length);
    WriteAll(s, chunkHeader, sizeof chunkHeader);
    if (header.video) {
        WriteAll(s, payload, length);
    } else {
        // Sound of any length is expanded through the conversion area, a piece at a time.
        for (uint32_t done = 0; done < inputLength;) {
            uint32_t samples = inputLength - done < kAviAudioArea / 2 ? inputLength - done : kAviAudioArea / 2;
            for (uint32_t i = 0; i < samples; ++i) {
                PutLE16(s->audioArea + 2 * i, static_cast<uint16_t>(alaw::kTable[payload[done + i]]));
            }
            WriteAll(s, s->audioArea, samples * 2);
            done += samples;
        }
    }
    if (s->failed) return kAviFailed;
    if (header.video) {
        ++s->videoFrameCount;
        if (s->firstSeconds == 0 && s->firstMs == 0) {
            s->firstSeconds = seconds;
            s->firstMs = ms;
        }
        s->lastSeconds = seconds;
        s->lastMs = ms;
    }

    AviIndexEntry& entry = s->index[s->indexCount];
    std::memcpy(entry.chunkCode, header.video ? "00dc" : "01wb", 4);
    entry.flags = header.key ? 0x10 : 0;
    entry.offset = s->moviOffset;
    entry.length = length;
    s->moviOffset += length + 8;
    s->fileLength += length + 8;
    ++s->indexCount;
    if (s->indexCount == kAviIndexCapacity) SpillIndex(s, s->outputPath);
    return kAviWritten;
}

int AviFileClose(AviFileState* s) {
    if (s == nullptr) return -1;
    int32_t rate = EstimateFrameRate(s);
    uint64_t entries = s->spilledEntries + static_cast<uint64_t>(s->indexCount);
    uint32_t indexSize = static_cast<uint32_t>(entries * sizeof(AviIndexEntry));

    fseeko(s->file, 0, SEEK_END);
    int64_t end = ftello(s->file);
    uint64_t length = end > 0 ? static_cast<uint64_t>(end) : 0;
    if (length % 2 != 0) {
        WriteAll(s, "0", 1);
        ++length;
    }
    BuildHeader(s, rate, length, indexSize);
    if (fseeko(s->file, 0, SEEK_SET) != 0) s->failed = true;
    WriteAll(s, s->headerArea, kAviHeaderSize);
    if (fseeko(s->file, 0, SEEK_END) != 0) s->failed = true;
    uint8_t idx1[8];
    PutCode(idx1, "idx1");
    PutLE32(idx1 + 4, indexSize);
    WriteAll(s, idx1, sizeof idx1);
    CopySideIndex(s);
    WriteAll(s, s->index, static_cast<size_t>(s->indexCount) * sizeof(AviIndexEntry));
    const uint8_t trailer[16] = {};
    WriteAll(s, trailer, sizeof trailer);

    bool failed = s->failed || std::fflush(s->file) != 0 || std::ferror(s->file);
    failed = std::fclose(s->file) != 0 || failed;
    // Its entries are in the finished file now; only a side file this run created is removed.
    if (s->side != nullptr) std::fclose(s->side);
    if (!s->sideIndexPath.empty()) std::remove(s->sideIndexPath.c_str());
    delete s;
    return failed ? -2 : 0;
}

void AviFileBuildHeader(AviFileState* state, int32_t frameRate, uint64_t length, uint32_t indexSize) {
    BuildHeader(state, frameRate < 1 || frameRate > 30 ? 25 : frameRate, length, indexSize);
}

std::string AviFileLastError(const AviFileState* s) {
    if (s == nullptr) return {};
    if (s->failed) {
        if (s->error == ENOSPC) return "the disk is full";
        if (s->error == EFBIG) return "the file is larger than the target allows";
        return std::string("writing the AVI file failed: ") + std::strerror(s->error);
    }
    if (s->limitReached) return "the file would pass 4 GiB";
    return {};
}
