#include "FrameHeader.h"

#include <cstring>

#include "ByteOrder.h"

namespace zaru {

bool ParseFrameHeader(const uint8_t* frame, size_t frameSize, FrameInfo& info) {
    info = FrameInfo{};
    if (frame == nullptr || frameSize < 8) return false;
    info.code = GetBE32(frame);
    switch (info.code) {
        case kCodeVideo20:
        case kCodeKeyVideo20:
        case kCodeAudio20:
            if (frameSize < 20) return false;
            info.headerLength = 20;
            info.payloadLength = GetLE32(frame + 4);
            info.video = info.code != kCodeAudio20;
            info.key = info.code == kCodeKeyVideo20;
            if (info.video) {
                info.codec = frame[14];
                info.width = GetLE16(frame + 16);
                info.height = GetLE16(frame + 18);
            } else if (frame[14] != 4) {
                return false;
            }
            break;
        case kCodeVideo8:
            info.headerLength = 8;
            info.payloadLength = GetLE32(frame + 4);
            info.video = true;
            break;
        case kCodeKeyVideo16:
            if (frameSize < 16) return false;
            info.headerLength = 16;
            info.payloadLength = GetLE32(frame + 12);
            info.video = info.key = true;
            info.codec = frame[4];
            info.width = static_cast<uint16_t>(frame[6] * 8);
            info.height = static_cast<uint16_t>(frame[7] * 8);
            break;
        case kCodeAudio8:
            if (frame[4] != 14 || frame[5] != 2) return false;
            info.headerLength = 8;
            info.payloadLength = GetLE16(frame + 6);
            break;
        default:
            return false;
    }
    return static_cast<uint64_t>(info.headerLength) + info.payloadLength == frameSize;
}

uint32_t BuildFrameHeader(HeaderFamily family, const FrameHeaderFields& f, uint8_t* out) {
    std::memset(out, 0, 20);
    if (family == HeaderFamily::Long) {
        PutBE32(out, !f.video ? kCodeAudio20 : f.key ? kCodeKeyVideo20 : kCodeVideo20);
        PutLE32(out + 4, f.payloadLength);
        PutLE32(out + 8, f.time);
        PutLE16(out + 12, f.ms);
        if (f.video) {
            out[14] = f.codec;
            out[15] = static_cast<uint8_t>((f.fps & 0x3F) << 2);
            PutLE16(out + 16, f.width);
            PutLE16(out + 18, f.height);
        } else {
            out[14] = 4;  // G.711 A-law
            out[15] = 8;  // kHz
        }
        return 20;
    }
    if (!f.video) {
        if (f.payloadLength > 0xFFFF) return 0;
        PutBE32(out, kCodeAudio8);
        out[4] = 14;
        out[5] = 2;
        PutLE16(out + 6, static_cast<uint16_t>(f.payloadLength));
        return 8;
    }
    if (!f.key) {
        PutBE32(out, kCodeVideo8);
        PutLE32(out + 4, f.payloadLength);
        return 8;
    }
    if (f.width % 8 != 0 || f.height % 8 != 0 || f.width / 8 > 255 || f.height / 8 > 255) return 0;
    PutBE32(out, kCodeKeyVideo16);
    out[4] = f.codec;
    out[5] = static_cast<uint8_t>(f.fps & 0x1F);
    out[6] = static_cast<uint8_t>(f.width / 8);
    out[7] = static_cast<uint8_t>(f.height / 8);
    PutLE32(out + 8, f.time);
    PutLE32(out + 12, f.payloadLength);
    return 16;
}

}  // namespace zaru
