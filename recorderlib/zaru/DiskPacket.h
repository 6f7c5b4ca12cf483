// A frame as handed out by the library. Frames of one batch share the batch's buffer.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "VOZaza.h"

namespace zaru {

using SharedBytes = std::shared_ptr<std::vector<uint8_t>>;

// Each frame handed out by the library is a DiskPacket. It pairs a pointer into a byte buffer with
// the PacketFields that RecordingFile::DescribeFrame builds from the frame's header and index
// entry. The buffer is held through a shared pointer, so the frame's bytes stay valid as long as
// any packet over that buffer lives. Each packet counts its own references, starting at one, and
// deletes itself on the last Release; its private destructor leaves Release as the only way to end
// it.
struct PacketFields {
    uint8_t type = 0;  // 1 key video frame, 0 other video, 2 sound
    bool video = false;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t codec = 1;
    DVRTIME time = 0;
    uint16_t ms = 0;
};

class DiskPacket final : public CPacket {
public:
    // `data` must point into `storage`, with `size` bytes readable there; the stored shared
    // pointer is what keeps those bytes alive.
    DiskPacket(SharedBytes storage, const uint8_t* data, uint32_t size, const PacketFields& fields)
        : m_storage(std::move(storage)), m_data(data), m_size(size), m_fields(fields) {}

    uint8_t FrameGetType() const override { return m_fields.type; }
    bool FrameIsVideo() const override { return m_fields.video; }
    uint16_t FrameGetWidth() const override { return m_fields.width; }
    uint16_t FrameGetHeight() const override { return m_fields.height; }
    uint32_t FrameGetSize() const override { return m_size; }
    const uint8_t* FrameGetBuffer() const override { return m_data; }
    const DVRTIME* FrameGetTime() const override { return &m_fields.time; }
    uint16_t FrameGetMS() const override { return m_fields.ms; }
    uint8_t FrameGetCodec() const override { return m_fields.codec; }
    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        // Only the thread that takes the count from 1 to 0 deletes; acq_rel makes every earlier
        // holder's use happen before the delete.
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    ~DiskPacket() override = default;

    // Also raises the buffer's use count, which TakeBatchBuffer reads to decide whether a batch
    // buffer may be reused.
    SharedBytes m_storage;
    const uint8_t* m_data;
    uint32_t m_size;
    PacketFields m_fields;
    std::atomic<int> m_refs{1};
};

}  // namespace zaru
