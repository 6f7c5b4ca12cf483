// The recorder's frame headers: the bytes in front of every frame's payload. One reading of them
// for the disk library (which also checks that the payload fills the frame) and the AVI writer.
// Codes (big-endian in bytes 0-3): 0x1E0 / 0x1E1 / 0x1E3 with 20-byte headers (video, key video,
// sound) and 0x1FC / 0x1FD / 0x1F0 with 8 / 16 / 8-byte headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ByteOrder.h"

namespace frames {

enum Code : uint32_t {
    kCodeVideo20 = 0x1E0,
    kCodeKeyVideo20 = 0x1E1,
    kCodeAudio20 = 0x1E3,
    kCodeAudio8 = 0x1F0,
    kCodeVideo8 = 0x1FC,
    kCodeKeyVideo16 = 0x1FD,
};

struct Header {
    uint32_t code = 0;
    uint32_t headerLength = 0;  // the payload follows it
    uint32_t payloadLength = 0;
    bool video = false;
    bool key = false;
    uint8_t codec = 0;   // 0 where the header does not carry it
    int rate = -1;       // frames per second, -1 where the header does not carry it
    uint16_t width = 0;  // 0 where the header does not carry it
    uint16_t height = 0;
};

// False for a frame of `size` bytes whose header this system does not take: fewer than 8 bytes, an
// unknown code, fewer bytes than its header, or a sound header whose check bytes are wrong.
inline bool ReadHeader(const uint8_t* frame, size_t size, Header& h) {
    h = Header{};
    if (frame == nullptr || size < 8) return false;
    h.code = coding::GetBE32(frame);
    switch (h.code) {
        case kCodeVideo20:
        case kCodeKeyVideo20:
        case kCodeAudio20:
            if (size < 20) return false;
            h.headerLength = 20;
            h.payloadLength = coding::GetLE32(frame + 4);
            h.video = h.code != kCodeAudio20;
            h.key = h.code == kCodeKeyVideo20;
            if (!h.video) return frame[14] == 4;  // G.711 A-law
            h.codec = frame[14];
            h.rate = (frame[15] >> 2) + ((frame[15] & 3) == 3 ? 1 : 0);
            h.width = coding::GetLE16(frame + 16);
            h.height = coding::GetLE16(frame + 18);
            return true;
        case kCodeVideo8:
            h.headerLength = 8;
            h.payloadLength = coding::GetLE32(frame + 4);
            h.video = true;
            return true;
        case kCodeKeyVideo16:
            if (size < 16) return false;
            h.headerLength = 16;
            h.payloadLength = coding::GetLE32(frame + 12);
            h.video = h.key = true;
            h.codec = frame[4];
            h.rate = frame[5] & 0x1F;
            h.width = static_cast<uint16_t>(frame[6] * 8);
            h.height = static_cast<uint16_t>(frame[7] * 8);
            return true;
        case kCodeAudio8:
            h.headerLength = 8;
            h.payloadLength = coding::GetLE16(frame + 6);
            return frame[4] == 14 && frame[5] == 2;  // G.711 A-law, 8 kHz
        default: return false;
    }
}

}  // namespace frames
