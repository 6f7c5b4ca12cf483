/*
 * Writes recorder-disk images. Create makes a sparse file holding only an encoded signature, and
 * Open reads and checks that signature into m_signature. Each recording then goes through
 * BeginRecording, then AddFrame as often as needed, then FinishRecording, one at a time as
 * m_recording enforces. Frame bytes are staged in m_buffer and written at m_bufferOffset, while
 * encoded index entries collect in m_index. FinishRecording writes the index right after the frame
 * data, then the catalog entry into the next free slot, and last the signature with its raised
 * count and data end, which makes the recording visible.
 */
#include "DiskWriter.h"

#include <cstring>

#include "Crc32.h"
#include "FrameHeader.h"
#include "RawFile.h"

namespace zaru {
namespace {
// AddFrame flushes once the buffer reaches this size, so the buffer can exceed it by up to one
// frame.
constexpr size_t kBufferSize = 8u << 20;

}  // namespace

DiskWriter::DiskWriter() = default;
DiskWriter::~DiskWriter() = default;

// One catalog slot per 256 KiB of disk, kept within 1024 and 2^20: 100 MiB gives 400 and so 1024,
// 1 TiB gives 2^22 and so 2^20.
uint32_t DiskWriter::DefaultCatalogCapacity(uint64_t diskSize) {
    uint64_t capacity = diskSize / (256 * 1024);
    if (capacity < 1024) capacity = 1024;
    if (capacity > (1u << 20)) capacity = 1u << 20;
    return static_cast<uint32_t>(capacity);
}

bool DiskWriter::Create(const std::string& path, uint32_t diskNumber, uint64_t diskSize, uint32_t catalogCapacity,
                        const std::string& label, std::string& error) {
    if (diskNumber > 9) {
        error = "the disk number must be 0-9";
        return false;
    }
    // A capacity of 0 asks for the default for this disk size.
    if (catalogCapacity == 0) catalogCapacity = DefaultCatalogCapacity(diskSize);
    if (catalogCapacity > kMaxCatalogEntries) {
        error = "too many catalog entries";
        return false;
    }
    Signature s;
    s.diskNumber = diskNumber;
    s.diskSize = diskSize;
    s.catalogCapacity = catalogCapacity;
    s.dataStart = s.dataEnd = DataStartFor(catalogCapacity);
    s.label = label;
    // Demands at least one byte of data area after the rounded catalog end.
    if (s.dataStart >= diskSize) {
        error = "the disk is too small for its catalog";
        return false;
    }
    std::string reason;
    // CreateNew fails rather than replace an existing file, so Create leaves any existing image as
    // it was.
    std::unique_ptr<RawFile> file = RawFile::CreateNew(path, diskSize, reason);
    if (file == nullptr) {
        error = "cannot create " + path + ": " + reason;
        return false;
    }
    uint8_t block[kSignatureUsed];
    EncodeSignature(s, block);
    // Only the 512 signature bytes are written; the catalog and data area are the new file's
    // zeros. A failed close counts as a failed write.
    bool ok = file->WriteAt(0, block, sizeof block, reason) && file->Close(reason);
    if (!ok) {
        error = "cannot write " + path + ": " + reason;
        // The handle is closed before the half-made file is removed.
        file.reset();
        RawFile::Remove(path);
    }
    return ok;
}

bool DiskWriter::Open(const std::string& path, std::string& error) {
    std::string reason;
    m_file = RawFile::OpenForWriting(path, reason);
    if (m_file == nullptr) {
        error = "cannot open " + path + ": " + reason;
        return false;
    }
    uint8_t block[kSignatureUsed];
    // A short read or any failed signature check makes Open fail.
    if (m_file->ReadAt(0, block, sizeof block) != static_cast<int64_t>(sizeof block) ||
        !DecodeSignature(block, m_signature)) {
        error = path + " is not a recorder disk image (signature missing or damaged)";
        return false;
    }
    return true;
}

bool DiskWriter::BeginRecording(const RecordingSpec& wanted, std::string& error) {
    if (m_file == nullptr || m_recording) {
        error = "no disk open, or a recording is already being written";
        return false;
    }
    if (wanted.channel < 1 || wanted.channel > 64) {
        error = "the channel must be 1-64";
        return false;
    }
    // A new recording needs a free slot, since FinishRecording takes slot catalogCount.
    if (m_signature.catalogCount >= m_signature.catalogCapacity) {
        error = "the disk's catalog is full";
        return false;
    }
    uint64_t start = m_signature.dataEnd;
    // A placeAt of 0 appends at dataEnd; any other start must lie in [dataEnd, diskSize), the part
    // no finished recording uses.
    if (wanted.placeAt != 0) {
        if (wanted.placeAt < m_signature.dataEnd || wanted.placeAt >= m_signature.diskSize) {
            error = "the placement must lie in the free part of the disk";
            return false;
        }
        start = wanted.placeAt;
    }
    // Times, size, counts and flags restart from zero; AddFrame and FinishRecording fill them in.
    m_entry = CatalogEntry{};
    m_entry.channel = wanted.channel;
    m_entry.stream = wanted.stream;
    m_entry.type = wanted.type;
    m_entry.codec = wanted.codec;
    m_entry.headerFamily = wanted.headerFamily;
    m_entry.dataOffset = start;
    m_index.clear();
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    m_bufferOffset = start;
    m_written = 0;
    m_recording = true;
    return true;
}

bool DiskWriter::AddFrame(const uint8_t* header, uint32_t headerLength, const uint8_t* payload,
                          uint32_t payloadLength, uint32_t time, uint16_t ms, std::string& error) {
    if (!m_recording) {
        error = "no recording begun";
        return false;
    }
    // Summed in 64 bits so two large lengths cannot wrap before the 16 MiB check.
    uint64_t frameSize = static_cast<uint64_t>(headerLength) + payloadLength;
    if (frameSize > kMaxFrameSize) {
        error = "frame larger than 16 MiB";
        return false;
    }
    FrameInfo info;
    // The header alone validates the frame; a zeroed copy keeps the check within its bytes.
    uint8_t probe[20] = {};
    std::memcpy(probe, header, headerLength < sizeof probe ? headerLength : sizeof probe);
    // A header over 20 bytes is refused. The parsed header length must equal headerLength, so the
    // caller's split between header and payload matches the header. Passing frameSize lets
    // ParseFrameHeader check the payload length against the whole frame.
    if (headerLength > sizeof probe || !ParseFrameHeader(probe, static_cast<size_t>(frameSize), info) ||
        info.headerLength != headerLength) {
        error = "invalid recorder frame header";
        return false;
    }
    // The catalog stores the recording's size in 32 bits.
    if (m_written + frameSize > 0xFFFFFFFFull) {
        error = "a recording must stay below 4 GiB";
        return false;
    }
    // Only the frame data is checked against the disk size here; room for the index is checked in
    // FinishRecording.
    if (m_entry.dataOffset + m_written + frameSize > m_signature.diskSize) {
        error = "the disk is full";
        return false;
    }
    IndexEntry entry;
    entry.offset = m_written;
    entry.size = static_cast<uint32_t>(frameSize);
    entry.time = time;
    entry.ms = ms;
    // Audio when the header is not video, otherwise key or predicted video by the header's key
    // flag.
    entry.kind = !info.video ? kFrameAudio : info.key ? kFrameVideoKey : kFrameVideo;
    uint8_t encoded[kIndexEntrySize];
    EncodeIndexEntry(entry, encoded);
    m_index.insert(m_index.end(), encoded, encoded + kIndexEntrySize);

    // The recording spans its frames' capture times, whatever their order: a recorder whose
    // clock was set back stores frames dated before its first one.
    bool first = m_index.size() == kIndexEntrySize;
    // first is true only right after the first frame's index entry went in. Frames at 100.500,
    // 99.900 and 101.000 give a start of 99.900 and an end of 101.000.
    if (first || time < m_entry.startTime || (time == m_entry.startTime && ms < m_entry.startMs)) {
        m_entry.startTime = time;
        m_entry.startMs = ms;
    }
    if (first || time > m_entry.endTime || (time == m_entry.endTime && ms > m_entry.endMs)) {
        m_entry.endTime = time;
        m_entry.endMs = ms;
    }
    // Any audio frame sets bit 0 of the flags.
    if (entry.kind == kFrameAudio) m_entry.flags |= 1;
    if (entry.kind == kFrameVideoKey) ++m_entry.keyFrameCount;
    ++m_entry.frameCount;

    m_buffer.insert(m_buffer.end(), header, header + headerLength);
    m_buffer.insert(m_buffer.end(), payload, payload + payloadLength);
    m_written += frameSize;
    // The buffer is written out once it holds at least 8 MiB, and the flush's error becomes this
    // call's result.
    if (m_buffer.size() >= kBufferSize) return FlushBuffer(error);
    return true;
}

bool DiskWriter::FlushBuffer(std::string& error) {
    // On a failed write the buffer and its disk offset stay as they were.
    if (m_buffer.empty()) return true;
    if (!WriteAt(m_bufferOffset, m_buffer.data(), m_buffer.size(), error)) return false;
    m_bufferOffset += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool DiskWriter::WriteAt(uint64_t offset, const void* data, size_t size, std::string& error) {
    std::string reason;
    if (m_file->WriteAt(offset, data, size, reason)) return true;
    error = "write failed: " + reason;
    return false;
}

bool DiskWriter::FinishRecording(CatalogEntry* written, std::string& error) {
    if (!m_recording) {
        error = "no recording begun";
        return false;
    }
    m_recording = false;
    // The recording ends here even if a step below fails. No catalog entry is then written, and
    // the signature's count and data end are unchanged, so the space is free for the next
    // recording.
    if (!FlushBuffer(error)) return false;
    // AddFrame kept m_written below 4 GiB, so the cast loses nothing.
    m_entry.size = static_cast<uint32_t>(m_written);
    // The index follows the last frame byte directly, with no alignment.
    m_entry.indexOffset = m_entry.dataOffset + m_written;
    if (m_entry.indexOffset + m_index.size() > m_signature.diskSize) {
        error = "the disk is full";
        return false;
    }
    // This CRC of the whole encoded index is the one IndexMatchesEntry recomputes.
    m_entry.indexCrc = Crc32(m_index.data(), m_index.size());
    if (!WriteAt(m_entry.indexOffset, m_index.data(), m_index.size(), error)) return false;

    // Slots are filled in order, so the next one is the current count.
    uint32_t slot = m_signature.catalogCount;
    m_entry.locator = MakeLocator(slot, m_entry);
    uint8_t record[kCatalogEntrySize];
    EncodeCatalogEntry(m_entry, record);
    // Slot 3, for example, lands at 4096 + 3 × 128 = 4480.
    if (!WriteAt(m_signature.catalogOffset + static_cast<uint64_t>(slot) * kCatalogEntrySize, record, sizeof record,
                 error)) {
        return false;
    }
    // The entry is in place before the count that makes it visible.
    uint64_t end = m_entry.indexOffset + m_index.size();
    m_signature.catalogCount = slot + 1;
    // The next recording starts on a 4096-byte boundary: an index ending at byte 10000 moves
    // dataEnd to 12288, clamped to the disk size below.
    m_signature.dataEnd = (end + 4095) / 4096 * 4096;
    if (m_signature.dataEnd > m_signature.diskSize) m_signature.dataEnd = m_signature.diskSize;
    uint8_t block[kSignatureUsed];
    EncodeSignature(m_signature, block);
    // Rewriting the signature is the step that commits the recording.
    if (!WriteAt(0, block, sizeof block, error)) return false;
    // With syncing turned off, calling Sync is left to the caller.
    if (m_syncEach && !Sync(error)) return false;
    // The caller's copy includes the locator and the index CRC.
    if (written != nullptr) *written = m_entry;
    return true;
}

bool DiskWriter::Sync(std::string& error) {
    std::string reason;
    // With no file open there is nothing to sync, and the call succeeds.
    if (m_file == nullptr || m_file->Sync(reason)) return true;
    error = "sync failed: " + reason;
    return false;
}

}  // namespace zaru
