// Reads the bits of a NAL unit's payload, skipping emulation-prevention bytes (00 00 03).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) {
        m_bytes.reserve(size);
        int zeros = 0;
        for (size_t i = 0; i < size; ++i) {
            // Two zeros followed by 03: the 03 is dropped and the count restarts, so 00 00 03 01
            // gives 00 00 01.
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            m_bytes.push_back(data[i]);
        }
    }

    // Reading past the end sets the overrun flag and yields zero bits.
    uint32_t Bits(int count) {
        uint32_t value = 0;
        // Most significant bit first; Bits(0) gives 0.
        for (int i = 0; i < count; ++i) value = value << 1 | Bit();
        return value;
    }
    uint32_t Bit() {
        if (m_pos >= m_bytes.size() * 8) {
            m_overrun = true;
            return 0;
        }
        uint32_t bit = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return bit;
    }
    void Skip(size_t count) {
        for (size_t i = 0; i < count; ++i) Bit();
    }
    uint32_t Ue() {
        int leadingZeros = 0;
        // Exp-Golomb: n leading zeros, a one, then n bits; 00101 gives 3 + 1 = 4. More than 31
        // zeros, or running out of bits, gives 0 and sets the overrun flag.
        while (Bit() == 0) {
            if (++leadingZeros > 31 || m_overrun) {
                m_overrun = true;
                return 0;
            }
        }
        return ((1u << leadingZeros) - 1) + Bits(leadingZeros);
    }
    int32_t Se() {
        uint32_t k = Ue();
        // Maps 1, 2, 3, 4 to 1, -1, 2, -2; 0 stays 0.
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    bool Overrun() const { return m_overrun; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_overrun = false;
};
