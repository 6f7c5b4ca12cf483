// The 2048 bytes at the start of every AVI file this tool writes: the RIFF header, the hdrl list
// (main header, one stream list per stream with its OpenDML super index, the odml list) and the
// start of the first movi list. One function builds it from a small fields struct and one reads it
// back, so that the muxer, the repair and the tests agree on every offset.
#pragma once

#include <cstdint>
#include <vector>

namespace avi {

constexpr uint32_t kHeaderSize = 2048;
constexpr uint32_t kSuperIndexSlots = 32;  // segments a file can have: 32 RIFF lists of up to 1 GiB
constexpr uint32_t kSuperIndexChunk = 24 + 16 * kSuperIndexSlots;

// Named offsets of the header. The video stream list is always there; the sound stream list only
// when the file has sound, and the odml list follows whichever stream list comes last.
namespace at {
constexpr uint32_t kRiffSize = 4;
constexpr uint32_t kHdrlSize = 16;
constexpr uint32_t kMainHeader = 32;  // avih body, 56 bytes
constexpr uint32_t kVideoList = 88;
constexpr uint32_t kVideoStreamHeader = 108;  // strh body, 56 bytes
constexpr uint32_t kVideoFormat = 172;        // strf body, 40 bytes
constexpr uint32_t kVideoSuperIndex = 212;    // "indx"
constexpr uint32_t kAudioList = kVideoSuperIndex + 8 + kSuperIndexChunk;
constexpr uint32_t kAudioStreamHeader = kAudioList + 20;
constexpr uint32_t kAudioFormat = kAudioStreamHeader + 64;  // strf body, 16 bytes
constexpr uint32_t kAudioSuperIndex = kAudioFormat + 16;
constexpr uint32_t kAudioListEnd = kAudioSuperIndex + 8 + kSuperIndexChunk;
constexpr uint32_t kOdmlListSize = 4 + 8 + 248;
constexpr uint32_t kMoviList = 2036;
constexpr uint32_t kMoviCode = 2044;  // chunk offsets in idx1 count from here
inline uint32_t OdmlList(bool audio) { return audio ? kAudioListEnd : kAudioList; }
inline uint32_t Junk(bool audio) { return OdmlList(audio) + 8 + kOdmlListSize; }
}  // namespace at

// One entry of a super index: where a standard index chunk lies and how much it covers.
struct SuperIndexEntry {
    uint64_t offset = 0;    // of the "ix00"/"ix01" chunk in the file
    uint32_t size = 0;      // its size, chunk header included
    uint32_t duration = 0;  // frames (video) or sample blocks (sound) it indexes
};

struct StreamFields {
    uint32_t scale = 1;
    uint32_t rate = 25;
    uint32_t length = 0;  // in the stream's own units: frames, or sample blocks for sound
    uint32_t suggestedBuffer = 0;
    std::vector<SuperIndexEntry> superIndex;
};

struct HeaderFields {
    uint32_t riffSize = 0;           // of the first RIFF list
    uint32_t moviSize = 0;           // of the first movi list
    uint32_t microsecondsPerFrame = 40000;
    uint32_t firstRiffFrames = 0;    // video frames in the first RIFF list (avih)
    uint32_t totalFrames = 0;        // video frames in the whole file (dmlh)
    uint32_t width = 0, height = 0;
    bool h265 = false;
    bool audio = false;
    StreamFields video, sound;
};

// Writes the 2048 bytes; superIndex vectors longer than kSuperIndexSlots are cut.
void BuildHeader(const HeaderFields& fields, uint8_t* out);
// Reads them back; false when the bytes are not a header of this layout.
bool ParseHeader(const uint8_t* in, uint32_t size, HeaderFields& fields);

}  // namespace avi
