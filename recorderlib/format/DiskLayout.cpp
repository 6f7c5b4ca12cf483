/*
 * Turns the three on-disk records, the signature, a catalog entry and a frame index entry, into
 * little-endian fields at fixed offsets and back, zeroing each buffer first so unused bytes are
 * zero. The signature and the catalog entry end in a CRC-32 of every byte before it. Their
 * decoders check that checksum before reading the fields, and check the ranges after. Index
 * entries carry no checksum of their own: the catalog entry's index CRC covers them, and
 * IndexMatchesEntry ties a whole index to its entry. MakeLocator packs slot, channel, stream and a
 * check value, and DecodeCatalogEntry compares the locator's channel byte with the entry.
 */
#include "DiskLayout.h"

#include <cstring>

#include "Crc32.h"
#include "common/ByteOrder.h"

namespace zaru {

// Fields fill bytes 0-63 and the label bytes 64-94; everything from there up to the checksum stays
// zero.
void EncodeSignature(const Signature& s, uint8_t out[kSignatureUsed]) {
    std::memset(out, 0, kSignatureUsed);
    std::memcpy(out, kMagic, sizeof kMagic);
    coding::PutLE32(out + 8, s.version);
    coding::PutLE32(out + 12, s.diskNumber);
    coding::PutLE64(out + 16, s.diskSize);
    coding::PutLE64(out + 24, s.catalogOffset);
    coding::PutLE32(out + 32, s.catalogCapacity);
    coding::PutLE32(out + 36, s.catalogCount);
    coding::PutLE64(out + 40, s.dataStart);
    coding::PutLE64(out + 48, s.dataEnd);
    coding::PutLE32(out + 56, kCatalogEntrySize);
    coding::PutLE32(out + 60, kIndexEntrySize);
    // The label is stored without a terminator and cut to 31 bytes, so byte 95 stays zero.
    std::memcpy(out + 64, s.label.data(), s.label.size() < 31 ? s.label.size() : 31);
    // The CRC covers bytes 0-507 and sits in the last four of the 512, so a changed field or label
    // byte fails DecodeSignature.
    coding::PutLE32(out + kSignatureUsed - 4, Crc32(out, kSignatureUsed - 4));
}

// A magic or CRC failure returns before s is touched; a later range failure returns false with s
// already holding the decoded fields.
bool DecodeSignature(const uint8_t in[kSignatureUsed], Signature& s) {
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return false;
    if (coding::GetLE32(in + kSignatureUsed - 4) != Crc32(in, kSignatureUsed - 4)) return false;
    s.version = coding::GetLE32(in + 8);
    s.diskNumber = coding::GetLE32(in + 12);
    s.diskSize = coding::GetLE64(in + 16);
    s.catalogOffset = coding::GetLE64(in + 24);
    s.catalogCapacity = coding::GetLE32(in + 32);
    s.catalogCount = coding::GetLE32(in + 36);
    s.dataStart = coding::GetLE64(in + 40);
    s.dataEnd = coding::GetLE64(in + 48);
    char label[32] = {};
    // The zeroed 32-byte array gives the 31 stored bytes a terminator, so the label ends at its
    // first zero byte or after 31 bytes.
    std::memcpy(label, in + 64, 31);
    s.label = label;
    if (s.version != kFormatVersion || s.diskNumber > 9) return false;
    if (coding::GetLE32(in + 56) != kCatalogEntrySize || coding::GetLE32(in + 60) != kIndexEntrySize) return false;
    if (s.catalogOffset != kCatalogOffset || s.catalogCapacity > kMaxCatalogEntries) return false;
    if (s.catalogCount > s.catalogCapacity) return false;
    // The catalog's end in 64-bit arithmetic: a capacity of 1024 ends at 4096 + 1024 × 128 =
    // 135168, and data may not start before it.
    uint64_t catalogEnd = s.catalogOffset + static_cast<uint64_t>(s.catalogCapacity) * kCatalogEntrySize;
    // The areas must lie in order, catalogEnd ≤ dataStart ≤ dataEnd ≤ diskSize; an empty data
    // area, where dataStart equals dataEnd, passes.
    return s.dataStart >= catalogEnd && s.dataStart <= s.dataEnd && s.dataEnd <= s.diskSize;
}

// Fields occupy bytes 0-59, bytes 60-123 stay zero, and a CRC of bytes 0-123 fills the last four.
void EncodeCatalogEntry(const CatalogEntry& e, uint8_t out[kCatalogEntrySize]) {
    std::memset(out, 0, kCatalogEntrySize);
    coding::PutLE64(out + 0, e.locator);
    out[8] = e.channel;
    out[9] = static_cast<uint8_t>(e.stream);
    coding::PutLE16(out + 10, e.type);
    out[12] = e.codec;
    out[13] = e.headerFamily;
    coding::PutLE16(out + 14, e.flags);
    coding::PutLE32(out + 16, e.startTime);
    coding::PutLE32(out + 20, e.endTime);
    coding::PutLE16(out + 24, e.startMs);
    coding::PutLE16(out + 26, e.endMs);
    coding::PutLE32(out + 28, e.size);
    coding::PutLE64(out + 32, e.dataOffset);
    coding::PutLE64(out + 40, e.indexOffset);
    coding::PutLE32(out + 48, e.frameCount);
    coding::PutLE32(out + 52, e.keyFrameCount);
    coding::PutLE32(out + 56, e.indexCrc);
    coding::PutLE32(out + kCatalogEntrySize - 4, Crc32(out, kCatalogEntrySize - 4));
}

bool DecodeCatalogEntry(const uint8_t in[kCatalogEntrySize], CatalogEntry& e) {
    if (coding::GetLE32(in + kCatalogEntrySize - 4) != Crc32(in, kCatalogEntrySize - 4)) return false;
    e.locator = coding::GetLE64(in + 0);
    e.channel = in[8];
    e.stream = static_cast<Stream>(in[9]);
    e.type = coding::GetLE16(in + 10);
    e.codec = in[12];
    e.headerFamily = in[13];
    e.flags = coding::GetLE16(in + 14);
    e.startTime = coding::GetLE32(in + 16);
    e.endTime = coding::GetLE32(in + 20);
    e.startMs = coding::GetLE16(in + 24);
    e.endMs = coding::GetLE16(in + 26);
    e.size = coding::GetLE32(in + 28);
    e.dataOffset = coding::GetLE64(in + 32);
    e.indexOffset = coding::GetLE64(in + 40);
    e.frameCount = coding::GetLE32(in + 48);
    e.keyFrameCount = coding::GetLE32(in + 52);
    e.indexCrc = coding::GetLE32(in + 56);
    // Beyond the CRC, the channel must be 1-64, the stream byte 0 or 1, and the locator's channel
    // byte must equal channel - 1: channel 3 needs byte 3 of the locator to be 2. The entry is
    // filled even when this returns false.
    return e.channel >= 1 && e.channel <= 64 && in[9] <= 1 && LocatorChannelIndex(e.locator) == e.channel - 1;
}

// Only bytes 0-18 carry fields; bytes 19-23 stay zero and no per-entry checksum is written.
void EncodeIndexEntry(const IndexEntry& e, uint8_t out[kIndexEntrySize]) {
    std::memset(out, 0, kIndexEntrySize);
    coding::PutLE64(out + 0, e.offset);
    coding::PutLE32(out + 8, e.size);
    coding::PutLE32(out + 12, e.time);
    coding::PutLE16(out + 16, e.ms);
    out[18] = e.kind;
}

// Reads without any check; ranges and contiguity are judged by IndexMatchesEntry.
IndexEntry DecodeIndexEntry(const uint8_t in[kIndexEntrySize]) {
    IndexEntry e;
    e.offset = coding::GetLE64(in + 0);
    e.size = coding::GetLE32(in + 8);
    e.time = coding::GetLE32(in + 12);
    e.ms = coding::GetLE16(in + 16);
    e.kind = in[18];
    return e;
}

// The check value is the low 24 bits of a CRC over start time, start milliseconds, data offset and
// size. The entry's own locator field is not part of it, so the locator can be stored afterwards.
// Bits 0-23 hold the slot, 24-31 the channel from 0, 32-39 the stream, 40-63 the check: slot 5 on
// channel 2's sub stream gives 5 | 1 << 24 | 1 << 32 | check << 40.
uint64_t MakeLocator(uint32_t slot, const CatalogEntry& e) {
    uint8_t key[20];
    coding::PutLE32(key, e.startTime);
    // startMs is widened to 32 bits here, which keeps the key at a fixed 20 bytes.
    coding::PutLE32(key + 4, e.startMs);
    coding::PutLE64(key + 8, e.dataOffset);
    coding::PutLE32(key + 16, e.size);
    uint64_t check = Crc32(key, sizeof key) & 0xFFFFFF;
    return (slot & 0xFFFFFFull) | static_cast<uint64_t>(e.channel - 1) << 24 |
           static_cast<uint64_t>(static_cast<uint8_t>(e.stream)) << 32 | check << 40;
}

// Rounds the catalog's end up to a 4096-byte boundary: capacity 1000 ends at 4096 + 128000 =
// 132096, and data starts at 135168.
uint64_t DataStartFor(uint32_t catalogCapacity) {
    uint64_t catalogEnd = kCatalogOffset + static_cast<uint64_t>(catalogCapacity) * kCatalogEntrySize;
    return (catalogEnd + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
}

bool IndexMatchesEntry(const uint8_t* index, size_t indexBytes, const CatalogEntry& entry) {
    // The byte count must match frameCount exactly, so a recording of zero frames needs an empty
    // index and a size of 0.
    if (indexBytes != static_cast<size_t>(entry.frameCount) * kIndexEntrySize) return false;
    if (Crc32(index, indexBytes) != entry.indexCrc) return false;
    uint64_t expected = 0;
    // Frames must follow each other with no gap or overlap: sizes 100 and 200 need offsets 0 and
    // 100 and a recording size of 300. Each size must be 8 bytes to 16 MiB and each kind no higher
    // than audio; the 64-bit running total cannot wrap.
    for (uint32_t i = 0; i < entry.frameCount; ++i) {
        IndexEntry f = DecodeIndexEntry(index + static_cast<size_t>(i) * kIndexEntrySize);
        if (f.offset != expected || f.size < kMinFrameSize || f.size > kMaxFrameSize || f.kind > kFrameAudio) {
            return false;
        }
        expected += f.size;
    }
    return expected == entry.size;
}

}  // namespace zaru
