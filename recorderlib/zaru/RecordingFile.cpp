/*
 * Opens one recording by its locator and then hands out its frames. Open checks the catalog
 * entry's offsets against the disk layout, loads the whole frame index into memory and keeps a
 * read position counted in frames, where frameCount means past the end. SeekToTime and SeekNext
 * move that position. Read returns the frame at the position in a buffer of its own without
 * advancing. ReadNext reads a run of back-to-back frames with one disk read into a shared batch
 * buffer. Every frame's header is checked against its index entry before a packet is built from
 * it.
 */
#include "RecordingFile.h"

#include "FrameHeader.h"
#include "ZARU.h"

namespace zaru {
namespace {
// Compares time first and then milliseconds: a frame at (T, 500) is not before a request for (T,
// 400), but a frame at (T, 300) is.
bool NotBefore(const IndexEntry& frame, DVRTIME time, uint16_t ms) {
    return frame.time > time || (frame.time == time && frame.ms >= ms);
}
}  // namespace

int RecordingFile::Open(const std::shared_ptr<Disk>& disk, uint64_t locator, std::unique_ptr<RecordingFile>& file) {
    CatalogEntry entry;
    int status = disk->ReadCatalogEntry(LocatorSlot(locator), entry);
    // A slot can hold another recording's entry, so a locator mismatch counts as not found rather
    // than as corruption.
    if (status == ZARU_ERR_NOT_FOUND || (status == ZARU_OK && entry.locator != locator)) return ZARU_ERR_NOT_FOUND;
    if (status != ZARU_OK) return status;

    uint64_t indexBytes = static_cast<uint64_t>(entry.frameCount) * kIndexEntrySize;
    uint64_t diskSize = disk->GetSignature().diskSize;
    // The data must start at or after dataStart and fit on the disk, the index must follow the
    // data directly and fit as well, and no frame may be smaller than kMinFrameSize.
    if (entry.dataOffset < disk->GetSignature().dataStart || entry.dataOffset + entry.size > diskSize ||
        entry.indexOffset != entry.dataOffset + entry.size || entry.indexOffset + indexBytes > diskSize ||
        static_cast<uint64_t>(entry.frameCount) * kMinFrameSize > entry.size) {
        return ZARU_ERR_CORRUPT;
    }
    // The index is read into memory: only as much as the disk really holds, whatever the catalog
    // claims, so that a damaged count cannot ask for gigabytes.
    if (entry.indexOffset + indexBytes > disk->GetReadableSize()) return ZARU_ERR_IO;
    // Built apart and moved into `file` only on success, so every failure leaves `file` as it was.
    std::unique_ptr<RecordingFile> opened(new RecordingFile());
    opened->m_index.resize(static_cast<size_t>(indexBytes));
    if (!disk->ReadAt(entry.indexOffset, opened->m_index.data(), opened->m_index.size())) return ZARU_ERR_IO;
    if (!IndexMatchesEntry(opened->m_index.data(), opened->m_index.size(), entry)) return ZARU_ERR_CORRUPT;
    opened->m_disk = disk;
    opened->m_entry = entry;
    file = std::move(opened);
    return ZARU_OK;
}

IndexEntry RecordingFile::FrameAt(uint32_t index) const {
    // No bounds check; every caller passes an index below frameCount.
    return DecodeIndexEntry(m_index.data() + static_cast<size_t>(index) * kIndexEntrySize);
}

int RecordingFile::SeekToTime(DVRTIME time, uint16_t ms, int mode) {
    if (mode != ZARU_SEEK_ANY_FRAME && mode != ZARU_SEEK_KEY_FRAME) return ZARU_ERR_PARAM;
    // A linear scan from the first frame that stops at the first frame not before the requested
    // time; in key mode, frames that are not key video frames are skipped.
    for (uint32_t i = 0; i < m_entry.frameCount; ++i) {
        IndexEntry frame = FrameAt(i);
        if (mode == ZARU_SEEK_KEY_FRAME && frame.kind != kFrameVideoKey) continue;
        if (NotBefore(frame, time, ms)) {
            m_position = i;
            return ZARU_OK;
        }
    }
    m_position = m_entry.frameCount;
    return ZARU_ERR_NO_FRAME;
}

int RecordingFile::SeekNext(int mode) {
    if (mode != ZARU_SEEK_ANY_FRAME && mode != ZARU_SEEK_KEY_FRAME) return ZARU_ERR_PARAM;
    if (m_position >= m_entry.frameCount) return ZARU_ERR_NO_FRAME;
    if (mode == ZARU_SEEK_ANY_FRAME) {
        // May step onto frameCount and still return ZARU_OK; the next Read then reports
        // ZARU_ERR_NO_FRAME.
        ++m_position;
        return ZARU_OK;
    }
    for (uint32_t i = m_position + 1; i < m_entry.frameCount; ++i) {
        if (FrameAt(i).kind == kFrameVideoKey) {
            m_position = i;
            return ZARU_OK;
        }
    }
    m_position = m_entry.frameCount;
    return ZARU_ERR_NO_FRAME;
}

bool RecordingFile::DescribeFrame(const uint8_t* data, const IndexEntry& frame, PacketFields& fields) const {
    FrameInfo info;
    if (!ParseFrameHeader(data, frame.size, info)) return false;
    // The kind given by the header must equal the kind in the index, which catches an index that
    // disagrees with the data.
    uint8_t kind = !info.video ? kFrameAudio : info.key ? kFrameVideoKey : kFrameVideo;
    if (kind != frame.kind) return false;
    fields.type = info.key ? 1 : info.video ? 0 : 2;
    fields.video = info.video;
    fields.width = info.width;
    fields.height = info.height;
    // A header codec of 0 falls back to the recording's codec from the catalog.
    fields.codec = info.codec != 0 ? info.codec : m_entry.codec;
    fields.time = frame.time;
    fields.ms = frame.ms;
    return true;
}

int RecordingFile::Read(CPacket** packet) {
    if (packet == nullptr) return ZARU_ERR_PARAM;
    *packet = nullptr;
    if (m_position >= m_entry.frameCount) return ZARU_ERR_NO_FRAME;
    IndexEntry frame = FrameAt(m_position);
    // A fresh buffer for each Read, so the single packet owns its bytes alone; Read leaves the
    // position unchanged.
    auto storage = std::make_shared<std::vector<uint8_t>>(frame.size);
    if (!m_disk->ReadAt(m_entry.dataOffset + frame.offset, storage->data(), frame.size)) return ZARU_ERR_IO;
    PacketFields fields;
    if (!DescribeFrame(storage->data(), frame, fields)) return ZARU_ERR_CORRUPT;
    const uint8_t* data = storage->data();
    *packet = new DiskPacket(std::move(storage), data, frame.size, fields);
    return ZARU_OK;
}

SharedBytes RecordingFile::TakeBatchBuffer(size_t size) {
    // Packets of the last batch keep its buffer alive; only an unshared buffer is reused.
    if (!m_batch || m_batch.use_count() != 1) m_batch = std::make_shared<std::vector<uint8_t>>();
    // Buffers only grow, so a reused buffer can be longer than the batch needs.
    if (m_batch->size() < size) m_batch->resize(size);
    return m_batch;
}

int RecordingFile::ReadNext(CZRPacketList& packets) {
    if (m_position >= m_entry.frameCount) return ZARU_END;

    // Which frames fit the list's limits: they lie back to back, so one read brings them all.
    // The packets the caller still holds in the list count against its limits.
    uint32_t last = m_position;
    uint64_t bytes = 0;
    {
        int count = packets.GetCount();
        uint64_t held = packets.GetBytes();
        while (last < m_entry.frameCount) {
            uint32_t size = FrameAt(last).size;
            // The count and bytes already held plus this frame are offered to the list. Example:
            // with 3 packets and 900 bytes held, a 200-byte frame is tested as 4 packets and 1100
            // bytes.
            if (!packets.Fits(count, held, size)) break;
            ++count;
            held += size;
            bytes += size;
            ++last;
        }
    }
    // A list already full takes nothing: a failure, never a success that delivers no packet.
    if (last == m_position) return ZARU_ERR_PARAM;
    IndexEntry first = FrameAt(m_position);
    SharedBytes storage = TakeBatchBuffer(static_cast<size_t>(bytes));
    size_t got = 0;
    // The result is ignored; `got` tells how many bytes arrived, and a short read still yields the
    // frames lying wholly inside them.
    m_disk->ReadAt(m_entry.dataOffset + first.offset, storage->data(), static_cast<size_t>(bytes), &got);

    // Hand out every whole, sound frame; a damaged or missing frame stops the batch there and
    // is reported by the next call, which starts at it.
    int status = ZARU_OK;
    uint32_t delivered = 0;
    for (uint32_t i = m_position; i < last; ++i) {
        IndexEntry frame = FrameAt(i);
        // Offsets are taken relative to the first frame, which relies on the frames lying back to
        // back in index order.
        uint64_t at = frame.offset - first.offset;
        // Example: with got = 5000, a frame at 4000 of size 1500 reaches 5500 and stops the batch.
        if (at + frame.size > got) {
            status = ZARU_ERR_IO;
            break;
        }
        PacketFields fields;
        const uint8_t* data = storage->data() + at;
        if (!DescribeFrame(data, frame, fields)) {
            status = ZARU_ERR_CORRUPT;
            break;
        }
        // Each packet holds a copy of `storage`, so the buffer stays shared until the last packet
        // of the batch is released.
        packets.AddPacket(new DiskPacket(storage, data, frame.size, fields));
        ++delivered;
    }
    m_position += delivered;
    // An error reaches the caller only when nothing was delivered; otherwise the good frames count
    // as success and the next call starts at the bad frame.
    if (delivered == 0) return status;
    return m_position >= m_entry.frameCount ? ZARU_END : ZARU_OK;
}

}  // namespace zaru
