#pragma once

#include <cstddef>
#include <cstdint>

namespace zaru {

// CRC-32 (IEEE 802.3, reflected, as in zip and PNG). `crc` continues an earlier value.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace zaru
