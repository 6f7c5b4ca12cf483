// G.711 A-law to 16-bit linear PCM: the ITU-T standard's 256-entry expansion table.
#pragma once

#include <array>
#include <cstdint>

namespace alaw {

// Undoes the even-bit inversion with XOR 0x55, then takes the mantissa from the low four bits and
// the segment from bits 4 to 6; segment 0 adds half a step, higher segments add the implied
// leading bit plus half a step and shift. Bit 7 set gives a positive sample, e.g. 0xD5 gives +8.
constexpr int16_t Expand(uint8_t code) {
    uint8_t value = static_cast<uint8_t>(code ^ 0x55);
    int magnitude = (value & 0x0F) << 4;
    int segment = (value & 0x70) >> 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        magnitude = (magnitude + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

constexpr std::array<int16_t, 256> MakeTable() {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = Expand(static_cast<uint8_t>(i));
    return table;
}

// Built at compile time; index it directly with the A-law byte.
inline constexpr std::array<int16_t, 256> kTable = MakeTable();
// 0x00 traces to mantissa 5, segment 5: (80 + 0x108) << 4 = 5504, negative.
static_assert(kTable[0x00] == -5504 && kTable[0x80] == 5504 && kTable[0xD5] == 8 && kTable[0x55] == -8);

}  // namespace alaw
