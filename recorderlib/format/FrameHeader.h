// Recorder frame headers as the disk library reads and writes them; the codes and their reading
// are common/FrameCodes.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zaru {

enum class HeaderFamily : uint8_t { Long = 0, Short = 1 };

struct FrameInfo {
    uint32_t code = 0;
    uint32_t headerLength = 0;
    uint32_t payloadLength = 0;
    bool video = false;
    bool key = false;
    uint16_t width = 0;  // 0 where the header does not carry it
    uint16_t height = 0;
    uint8_t codec = 0;  // 0 where the header does not carry it
};

// Checks the header of a frame of `frameSize` bytes: known code, the sound check bytes, and a
// payload length that accounts for every byte of the frame.
bool ParseFrameHeader(const uint8_t* frame, size_t frameSize, FrameInfo& info);

struct FrameHeaderFields {
    bool video = true;
    bool key = false;
    uint32_t payloadLength = 0;
    uint32_t time = 0;  // DVRTIME
    uint16_t ms = 0;
    uint8_t codec = 1;
    uint8_t fps = 25;
    uint16_t width = 0;
    uint16_t height = 0;
};

// Writes the header into `out` (room for 20 bytes) and returns its length, or 0 when the fields
// cannot be expressed in that family (short headers store width and height divided by 8).
uint32_t BuildFrameHeader(HeaderFamily family, const FrameHeaderFields& fields, uint8_t* out);

}  // namespace zaru
