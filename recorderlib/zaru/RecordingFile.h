// One open recording: its catalog entry, its frame index and a read position in frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Disk.h"
#include "DiskLayout.h"
#include "DiskPacket.h"

namespace zaru {

class RecordingFile {
public:
    // ZARU_OK with `file` set, or a ZARU error status.
    static int Open(const std::shared_ptr<Disk>& disk, uint64_t locator, std::unique_ptr<RecordingFile>& file);

    int SeekToTime(DVRTIME time, uint16_t ms, int mode);
    int SeekNext(int mode);
    int Read(CPacket** packet);
    int ReadNext(CZRPacketList& packets);

    uint32_t GetPosition() const { return m_position; }
    uint32_t GetFrameCount() const { return m_entry.frameCount; }

private:
    RecordingFile() = default;
    IndexEntry FrameAt(uint32_t index) const;
    // Checks a frame read from disk against its index entry and builds its packet fields.
    bool DescribeFrame(const uint8_t* data, const IndexEntry& frame, PacketFields& fields) const;
    SharedBytes TakeBatchBuffer(size_t size);

    std::shared_ptr<Disk> m_disk;
    CatalogEntry m_entry;
    std::vector<uint8_t> m_index;  // encoded entries, decoded on demand
    uint32_t m_position = 0;
    SharedBytes m_batch;  // reused while no packet of the previous batch is alive
};

}  // namespace zaru
