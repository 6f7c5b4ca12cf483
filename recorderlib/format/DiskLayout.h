// The recorder-disk layout: signature block, catalog of recordings, per-recording frame index.
// DISK_FORMAT.md describes the bytes; this file is the one place that encodes and checks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/RecordTypes.h"

namespace zaru {

constexpr char kMagic[8] = {'Z', 'R', 'D', 'I', 'S', 'K', '0', '1'};
constexpr uint32_t kFormatVersion = 1;
constexpr uint64_t kSignatureSize = 4096;        // the whole first block is reserved
constexpr uint64_t kSignatureUsed = 512;         // bytes covered by the signature record
constexpr uint64_t kCatalogOffset = kSignatureSize;
constexpr uint32_t kCatalogEntrySize = 128;
constexpr uint32_t kIndexEntrySize = 24;
constexpr uint32_t kMaxCatalogEntries = 1u << 24;  // the locator holds the slot in 24 bits
constexpr uint32_t kMaxFrameSize = 16u << 20;      // larger frames are treated as damage
constexpr uint32_t kMinFrameSize = 8;              // the shortest recorder frame header
constexpr uint64_t kDataAlignment = 4096;

enum class Stream : uint8_t { Main = 0, Sub = 1 };

enum RecordType : uint16_t {
    kRecordTime = recordtype::kTime,
    kRecordEvent = recordtype::kEvent,
    kRecordMotion = recordtype::kMotion,
    kRecordManual = recordtype::kManual,
};

enum FrameKind : uint8_t {
    kFrameVideo = 0,     // predicted video frame
    kFrameVideoKey = 1,  // key video frame
    kFrameAudio = 2,
};

struct Signature {
    uint32_t version = kFormatVersion;
    uint32_t diskNumber = 0;  // 0-9, the last digit of the disk's description
    uint64_t diskSize = 0;
    uint64_t catalogOffset = kCatalogOffset;
    uint32_t catalogCapacity = 0;
    uint32_t catalogCount = 0;
    uint64_t dataStart = 0;
    uint64_t dataEnd = 0;  // next free byte of the data area
    std::string label;     // at most 31 bytes
};

struct CatalogEntry {
    uint64_t locator = 0;
    uint8_t channel = 1;  // 1-64
    Stream stream = Stream::Main;
    uint16_t type = kRecordTime;
    uint8_t codec = 1;  // 1 H.264, 2 H.265
    uint8_t headerFamily = 0;  // 0: 20-byte headers, 1: 8/16-byte headers (informational)
    uint16_t flags = 0;        // bit 0: the recording carries sound
    uint32_t startTime = 0;    // DVRTIME
    uint32_t endTime = 0;
    uint16_t startMs = 0;
    uint16_t endMs = 0;
    uint32_t size = 0;  // bytes of frame data
    uint64_t dataOffset = 0;
    uint64_t indexOffset = 0;
    uint32_t frameCount = 0;
    uint32_t keyFrameCount = 0;
    uint32_t indexCrc = 0;
};

struct IndexEntry {
    uint64_t offset = 0;  // from the recording's data offset
    uint32_t size = 0;    // bytes of the frame, recorder header included
    uint32_t time = 0;    // DVRTIME of capture
    uint16_t ms = 0;
    uint8_t kind = kFrameVideo;
};

// Encoding writes the record's checksum; decoding checks it and the fields' ranges.
void EncodeSignature(const Signature& signature, uint8_t out[kSignatureUsed]);
bool DecodeSignature(const uint8_t in[kSignatureUsed], Signature& signature);

void EncodeCatalogEntry(const CatalogEntry& entry, uint8_t out[kCatalogEntrySize]);
bool DecodeCatalogEntry(const uint8_t in[kCatalogEntrySize], CatalogEntry& entry);

void EncodeIndexEntry(const IndexEntry& entry, uint8_t out[kIndexEntrySize]);
IndexEntry DecodeIndexEntry(const uint8_t in[kIndexEntrySize]);

// Locator: bytes 0-2 catalog slot, byte 3 channel from 0, byte 4 stream, bytes 5-7 a check
// value derived from the recording, so that a stale locator never opens another recording.
uint64_t MakeLocator(uint32_t slot, const CatalogEntry& entry);
inline uint32_t LocatorSlot(uint64_t locator) { return static_cast<uint32_t>(locator & 0xFFFFFF); }
inline uint8_t LocatorChannelIndex(uint64_t locator) { return static_cast<uint8_t>(locator >> 24); }

// Where the data area starts for a catalog of the given capacity.
uint64_t DataStartFor(uint32_t catalogCapacity);

// Checks a complete frame index against its catalog entry: contiguous frames, sane sizes,
// the total equal to the recording's size, and the checksum.
bool IndexMatchesEntry(const uint8_t* index, size_t indexBytes, const CatalogEntry& entry);

}  // namespace zaru
