// The AVI muxer: recorder frames in, a standard RIFF AVI file out (H.264 or H.265 video, and
// 16-bit PCM sound expanded from G.711 A-law). The chunk index stays in memory, spilling to a
// side file (the output path + ".idx") in batches of 300,000 entries; the 2048-byte header is
// reserved at creation and written at the end, so no chunk ever moves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kAviHeaderSize = 2048;
constexpr int kAviIndexCapacity = 300000;
constexpr int kAviAudioArea = 2048;

struct AviIndexEntry {
    char chunkCode[4];
    uint32_t flags;   // 0x10 for a video key frame
    uint32_t offset;  // from the "movi" code
    uint32_t length;
};
static_assert(sizeof(AviIndexEntry) == 16);

// One per output file, zero-filled at creation.
struct AviFileState {
    FILE* file;
    int32_t frameRate;
    uint32_t width;
    uint32_t height;
    bool videoFormatSet;  // a key frame has been seen
    bool hasAudio;
    uint32_t videoFrameCount;
    std::string outputPath;
    std::string sideIndexPath;  // only when the index went to a named side file this run made
    uint8_t audioArea[kAviAudioArea];
    uint8_t headerArea[kAviHeaderSize];
    AviIndexEntry index[kAviIndexCapacity];
    int32_t indexCount;
    uint32_t moviOffset;
    uint32_t codec;  // 2 H.265, else H.264
    uint32_t firstSeconds;
    uint16_t firstMs;
    uint32_t lastSeconds;
    uint16_t lastMs;
    // Kept beside the layout above: 64-bit positions and the reasons a file stopped growing.
    uint64_t fileLength;       // bytes written so far, header space included
    uint64_t spilledEntries;   // entries already in the side file
    uint64_t sizeLimit;        // RIFF bound: the whole file must stay addressable by 32-bit sizes
    bool limitReached;
    bool failed;               // a write to the output or the side file failed
    int error;                 // errno of the first failed write, 0 when none
    FILE* side;                // the side index: an unnamed temporary file, or one created new
};

enum AviWriteResult : int {
    kAviWritten = 0,
    kAviRejected = -1,      // not a frame the file can take (before the first key frame, unknown code)
    kAviLimitReached = -2,  // one more chunk would carry the file past what 32-bit sizes address
    kAviFailed = -3,        // the output could not be written
};

AviFileState* AviFileCreate(const char* path);
void AviFileSetCodec(AviFileState* state, uint32_t codec);
int AviFileWrite(AviFileState* state, const uint8_t* data, int size, uint32_t seconds, uint16_t ms);
// Why the file stopped taking frames ("the disk is full", ...), empty while all is well.
std::string AviFileLastError(const AviFileState* state);
// 0 finalized and released; -1 no state; -2 finalized as far as the output allowed, but a write
// failed (the state is released all the same).
int AviFileClose(AviFileState* state);

// For tests of the size bound: a smaller bound than the 4 GiB that 32-bit RIFF sizes allow.
void AviFileSetSizeLimit(AviFileState* state, uint64_t bytes);

// Writes the 2048-byte header for a file whose movi list ends at `length` (the repair uses it).
void AviFileBuildHeader(AviFileState* state, int32_t frameRate, uint64_t length, uint32_t indexSize);
