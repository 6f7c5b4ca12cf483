/*
 * Checks recorder frame headers through the shared frames::ReadHeader and copies its fields into
 * FrameInfo. It also writes headers, either in the long 20-byte family or in the short family of 8
 * or 16 bytes.
 */
#include "FrameHeader.h"

#include <cstring>

#include "common/ByteOrder.h"
#include "common/FrameCodes.h"

namespace zaru {

using namespace frames;

bool ParseFrameHeader(const uint8_t* frame, size_t frameSize, FrameInfo& info) {
    info = FrameInfo{};
    frames::Header h;
    if (!frames::ReadHeader(frame, frameSize, h)) return false;
    info.code = h.code;
    info.headerLength = h.headerLength;
    info.payloadLength = h.payloadLength;
    info.video = h.video;
    info.key = h.key;
    info.width = h.width;
    info.height = h.height;
    info.codec = h.codec;
    // The header and payload lengths, summed in 64 bits, must account for exactly frameSize bytes.
    return static_cast<uint64_t>(info.headerLength) + info.payloadLength == frameSize;
}

uint32_t BuildFrameHeader(HeaderFamily family, const FrameHeaderFields& f, uint8_t* out) {
    // All 20 bytes are zeroed whatever the family, so shorter headers leave the rest zero. Codes
    // are written big-endian and other fields little-endian.
    std::memset(out, 0, 20);
    if (family == HeaderFamily::Long) {
        coding::PutBE32(out, !f.video ? kCodeAudio20 : f.key ? kCodeKeyVideo20 : kCodeVideo20);
        coding::PutLE32(out + 4, f.payloadLength);
        coding::PutLE32(out + 8, f.time);
        coding::PutLE16(out + 12, f.ms);
        if (f.video) {
            out[14] = f.codec;
            // The frame rate's low 6 bits go into the top 6 bits of byte 15: 25 gives 100.
            out[15] = static_cast<uint8_t>((f.fps & 0x3F) << 2);
            coding::PutLE16(out + 16, f.width);
            coding::PutLE16(out + 18, f.height);
        } else {
            out[14] = 4;  // G.711 A-law
            out[15] = 8;  // kHz
        }
        return 20;
    }
    if (!f.video) {
        // Short audio headers hold only a 16-bit payload length.
        if (f.payloadLength > 0xFFFF) return 0;
        coding::PutBE32(out, kCodeAudio8);
        out[4] = 14;
        out[5] = 2;
        coding::PutLE16(out + 6, static_cast<uint16_t>(f.payloadLength));
        return 8;
    }
    if (!f.key) {
        // A predicted short video header carries only its code and its payload length.
        coding::PutBE32(out, kCodeVideo8);
        coding::PutLE32(out + 4, f.payloadLength);
        return 8;
    }
    // Width and height are stored divided by 8, so each must be a multiple of 8 up to 2040: 1920 ×
    // 1080 stores 240 and 135.
    if (f.width % 8 != 0 || f.height % 8 != 0 || f.width / 8 > 255 || f.height / 8 > 255) return 0;
    coding::PutBE32(out, kCodeKeyVideo16);
    out[4] = f.codec;
    out[5] = static_cast<uint8_t>(f.fps & 0x1F);
    out[6] = static_cast<uint8_t>(f.width / 8);
    out[7] = static_cast<uint8_t>(f.height / 8);
    coding::PutLE32(out + 8, f.time);
    coding::PutLE32(out + 12, f.payloadLength);
    return 16;
}

}  // namespace zaru
