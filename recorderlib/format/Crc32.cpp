/*
 * Computes CRC-32C with the processor's SSE4.2 instruction on x86-64 where it is present, and
 * otherwise with slicing-by-8 tables built at compile time. Both internal routines work on the raw
 * register. The public functions invert the value on the way in and on the way out, so a returned
 * value can be passed back to continue over further bytes. Crc32Portable always takes the table
 * path and gives the same result.
 */
#include "Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include "common/ByteOrder.h"

namespace zaru {
namespace {
// The reflected form shifts right, so each byte is taken least significant bit first.
constexpr uint32_t kPolynomial = 0x82F63B78u;  // Castagnoli, reflected

// Slicing by 8 where the processor has no CRC-32C instruction.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Eight one-bit steps give the register's value after one byte.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        // tables[t][i] is byte i's effect after t further zero bytes, so eight lookups fold eight
        // bytes in one step.
        for (int t = 1; t < 8; ++t) tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    }
    return tables;
}
constexpr auto kTables = MakeTables();

uint32_t Software(const uint8_t* p, size_t size, uint32_t crc) {
    while (size >= 8) {
        // Only the first four bytes meet the register, which is 32 bits wide; byte 0 is furthest
        // from the end of the block, so it goes through table 7.
        uint32_t low = crc ^ coding::GetLE32(p);
        uint32_t high = coding::GetLE32(p + 4);
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
              kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
// The processor's own CRC-32C instruction: eight bytes a step.
__attribute__((target("sse4.2"))) uint32_t Hardware(const uint8_t* p, size_t size, uint32_t crc) {
    // The 64-bit instruction takes and returns a 64-bit register; its upper half stays zero, so
    // the cast below loses nothing.
    uint64_t c = crc;
    while (size >= 8) {
        uint64_t word;
        // memcpy reads the eight bytes without assuming any alignment of p.
        std::memcpy(&word, p, 8);
        c = _mm_crc32_u64(c, word);
        p += 8;
        size -= 8;
    }
    crc = static_cast<uint32_t>(c);
    while (size-- > 0) crc = _mm_crc32_u8(crc, *p++);
    return crc;
}
#endif
}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    // A function-local static, so the processor is queried only on the first call.
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    // With crc 0 the register starts at 0xFFFFFFFF; passing in an earlier result undoes its final
    // inversion, so Crc32(b, nb, Crc32(a, na)) equals the CRC of a followed by b.
    if (hardware) return ~Hardware(p, size, ~crc);
#endif
    return ~Software(p, size, ~crc);
}

uint32_t Crc32Portable(const void* data, size_t size, uint32_t crc) {
    return ~Software(static_cast<const uint8_t*>(data), size, ~crc);
}

}  // namespace zaru
