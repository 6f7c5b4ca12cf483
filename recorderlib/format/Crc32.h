#pragma once

#include <cstddef>
#include <cstdint>

namespace zaru {

// CRC-32C (Castagnoli, as in iSCSI and ext4 metadata), with the processor's instruction where it
// has one. `crc` continues an earlier value.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);
// The table-driven computation, used where the processor has no CRC-32C instruction.
uint32_t Crc32Portable(const void* data, size_t size, uint32_t crc = 0);

}  // namespace zaru
