/*
 * Builds and reads back the fixed 2048-byte header at the offsets named in avi::at, so writing and
 * parsing share one layout. BuildHeader zeroes the buffer and then lays out the RIFF and hdrl
 * lists, the main header, the video stream list with its super index, the sound stream list when
 * there is sound, the odml list, and a JUNK chunk that pads up to the first movi list. ParseHeader
 * checks the fixed codes and reads the same fields back. Whether avih names two streams decides
 * where the sound list and the odml list are read from.
 */
#include "AviHeader.h"

#include <algorithm>
#include <cstring>

#include "common/ByteOrder.h"

namespace avi {
namespace {

// Four-character codes are copied and compared without a terminator.
void Code(uint8_t* p, const char* code) { std::memcpy(p, code, 4); }
bool Is(const uint8_t* p, const char* code) { return std::memcmp(p, code, 4) == 0; }

// "indx" with its 24-byte header and every slot; unused slots stay zero.
void SuperIndex(uint8_t* p, const char* chunkId, const std::vector<SuperIndexEntry>& entries) {
    Code(p, "indx");
    coding::PutLE32(p + 4, kSuperIndexChunk);
    uint8_t* h = p + 8;
    // Entries past kSuperIndexSlots are dropped, so the chunk never outgrows the space reserved
    // for it.
    const uint32_t used = static_cast<uint32_t>(std::min<size_t>(entries.size(), kSuperIndexSlots));
    coding::PutLE16(h + 0, 4);  // longs per entry
    h[2] = 0;           // sub type
    h[3] = 0;           // AVI_INDEX_OF_INDEXES
    coding::PutLE32(h + 4, used);
    Code(h + 8, chunkId);
    for (uint32_t i = 0; i < used; ++i) {
        // Entries start after the 24-byte index header that begins at p + 8, so the first entry is
        // at p + 32, which is where ReadSuperIndex looks for it.
        uint8_t* e = h + 24 + 16 * i;
        coding::PutLE64(e, entries[i].offset);
        coding::PutLE32(e + 8, entries[i].size);
        coding::PutLE32(e + 12, entries[i].duration);
    }
}

std::vector<SuperIndexEntry> ReadSuperIndex(const uint8_t* p) {
    std::vector<SuperIndexEntry> entries;
    if (!Is(p, "indx")) return entries;
    // The count from the file is capped so that a damaged value cannot read past the reserved
    // slots.
    const uint32_t used = std::min(coding::GetLE32(p + 12), kSuperIndexSlots);
    for (uint32_t i = 0; i < used; ++i) {
        const uint8_t* e = p + 32 + 16 * i;
        entries.push_back({coding::GetLE64(e), coding::GetLE32(e + 8), coding::GetLE32(e + 12)});
    }
    return entries;
}

}  // namespace

void BuildHeader(const HeaderFields& f, uint8_t* h) {
    // Zeroing first leaves every field and slot that is not written below at zero.
    std::memset(h, 0, kHeaderSize);
    const char* handler = f.h265 ? "H265" : "H264";
    Code(h + 0, "RIFF");
    coding::PutLE32(h + at::kRiffSize, f.riffSize);
    Code(h + 8, "AVI ");
    Code(h + 12, "LIST");
    const uint32_t junk = at::Junk(f.audio);
    // The hdrl list body runs from its "hdrl" code at offset 20 up to the JUNK chunk, which sits
    // later when there is sound.
    coding::PutLE32(h + at::kHdrlSize, junk - 20);
    Code(h + 20, "hdrl");
    Code(h + 24, "avih");
    coding::PutLE32(h + 28, 56);
    // The stream count is 2 with sound and 1 without; ParseHeader relies on this value to find the
    // sound list.
    const uint32_t main[14] = {f.microsecondsPerFrame, 50000, 0, 0x910, f.firstRiffFrames, 0, f.audio ? 2u : 1u,
                               0x100000, f.width, f.height, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) coding::PutLE32(h + at::kMainHeader + 4 * i, main[i]);

    Code(h + at::kVideoList, "LIST");
    // The video list ends where the sound list would begin, whether or not one follows.
    coding::PutLE32(h + at::kVideoList + 4, at::kAudioList - (at::kVideoList + 8));
    Code(h + at::kVideoList + 8, "strl");
    Code(h + at::kVideoStreamHeader - 8, "strh");
    coding::PutLE32(h + at::kVideoStreamHeader - 4, 56);
    uint8_t* v = h + at::kVideoStreamHeader;
    Code(v + 0, "vids");
    Code(v + 4, handler);
    coding::PutLE32(v + 20, f.video.scale);
    coding::PutLE32(v + 24, f.video.rate);
    coding::PutLE32(v + 32, f.video.length);
    coding::PutLE32(v + 36, f.video.suggestedBuffer);
    coding::PutLE32(v + 40, 0xFFFFFFFF);
    coding::PutLE16(v + 52, static_cast<uint16_t>(f.width));
    coding::PutLE16(v + 54, static_cast<uint16_t>(f.height));
    Code(h + at::kVideoFormat - 8, "strf");
    coding::PutLE32(h + at::kVideoFormat - 4, 40);
    uint8_t* b = h + at::kVideoFormat;
    coding::PutLE32(b + 0, 40);
    coding::PutLE32(b + 4, f.width);
    coding::PutLE32(b + 8, f.height);
    coding::PutLE16(b + 12, 1);
    coding::PutLE16(b + 14, 24);
    Code(b + 16, handler);
    // The image size is for 24 bits a pixel: 1920 by 1080 gives 6220800.
    coding::PutLE32(b + 20, f.width * f.height * 3);
    SuperIndex(h + at::kVideoSuperIndex, "00dc", f.video.superIndex);

    if (f.audio) {
        Code(h + at::kAudioList, "LIST");
        coding::PutLE32(h + at::kAudioList + 4, at::kAudioListEnd - (at::kAudioList + 8));
        Code(h + at::kAudioList + 8, "strl");
        Code(h + at::kAudioStreamHeader - 8, "strh");
        coding::PutLE32(h + at::kAudioStreamHeader - 4, 56);
        uint8_t* a = h + at::kAudioStreamHeader;
        Code(a + 0, "auds");
        coding::PutLE32(a + 4, 1);
        // Sound is 16-bit mono at 8000 Hz: a block is 2 bytes and a second is 16000 bytes, so the
        // stream length counts 2-byte blocks.
        coding::PutLE32(a + 20, 2);      // scale: one block of 2 bytes
        coding::PutLE32(a + 24, 16000);  // rate: bytes a second
        coding::PutLE32(a + 32, f.sound.length);
        coding::PutLE32(a + 36, f.sound.suggestedBuffer);
        coding::PutLE32(a + 40, 0xFFFFFFFF);
        coding::PutLE32(a + 44, 2);
        Code(h + at::kAudioFormat - 8, "strf");
        coding::PutLE32(h + at::kAudioFormat - 4, 16);
        uint8_t* w = h + at::kAudioFormat;
        // The format fields are PCM, one channel, 8000 samples a second, 16000 bytes a second,
        // 2-byte blocks and 16 bits a sample.
        coding::PutLE16(w + 0, 1);
        coding::PutLE16(w + 2, 1);
        coding::PutLE32(w + 4, 8000);
        coding::PutLE32(w + 8, 16000);
        coding::PutLE16(w + 12, 2);
        coding::PutLE16(w + 14, 16);
        SuperIndex(h + at::kAudioSuperIndex, "01wb", f.sound.superIndex);
    }
    uint8_t* o = h + at::OdmlList(f.audio);
    Code(o, "LIST");
    coding::PutLE32(o + 4, at::kOdmlListSize);
    Code(o + 8, "odml");
    Code(o + 12, "dmlh");
    coding::PutLE32(o + 16, 248);
    coding::PutLE32(o + 20, f.totalFrames);
    Code(h + junk, "JUNK");
    // JUNK fills the space up to the movi list. With sound, JUNK is at 1668 with a size of 360;
    // without sound it is at 1024 with a size of 1004.
    coding::PutLE32(h + junk + 4, at::kMoviList - (junk + 8));
    Code(h + at::kMoviList, "LIST");
    coding::PutLE32(h + at::kMoviList + 4, f.moviSize);
    Code(h + at::kMoviCode, "movi");
}

bool ParseHeader(const uint8_t* h, uint32_t size, HeaderFields& f) {
    // Only the fixed codes are checked here; the odml list is checked below once its offset is
    // known.
    if (size < kHeaderSize || !Is(h, "RIFF") || !Is(h + 8, "AVI ") || !Is(h + 24, "avih") ||
        !Is(h + at::kVideoStreamHeader, "vids") || !Is(h + at::kMoviCode, "movi")) {
        return false;
    }
    // Resetting leaves the sound fields at their defaults when the file has no sound.
    f = HeaderFields{};
    f.riffSize = coding::GetLE32(h + at::kRiffSize);
    f.moviSize = coding::GetLE32(h + at::kMoviList + 4);
    f.microsecondsPerFrame = coding::GetLE32(h + at::kMainHeader);
    f.firstRiffFrames = coding::GetLE32(h + at::kMainHeader + 16);
    // Sound needs both the stream count of 2 and "auds" at its fixed offset.
    f.audio = coding::GetLE32(h + at::kMainHeader + 24) == 2 && Is(h + at::kAudioStreamHeader, "auds");
    f.width = coding::GetLE32(h + at::kMainHeader + 32);
    f.height = coding::GetLE32(h + at::kMainHeader + 36);
    f.h265 = Is(h + at::kVideoStreamHeader + 4, "H265");
    const uint8_t* v = h + at::kVideoStreamHeader;
    f.video = {coding::GetLE32(v + 20), coding::GetLE32(v + 24), coding::GetLE32(v + 32), coding::GetLE32(v + 36),
               ReadSuperIndex(h + at::kVideoSuperIndex)};
    if (f.audio) {
        const uint8_t* a = h + at::kAudioStreamHeader;
        f.sound = {coding::GetLE32(a + 20), coding::GetLE32(a + 24), coding::GetLE32(a + 32), coding::GetLE32(a + 36),
                   ReadSuperIndex(h + at::kAudioSuperIndex)};
    }
    const uint8_t* o = h + at::OdmlList(f.audio);
    // When this returns false, f has already been partly filled.
    if (!Is(o + 12, "dmlh")) return false;
    f.totalFrames = coding::GetLE32(o + 20);
    return true;
}

}  // namespace avi
