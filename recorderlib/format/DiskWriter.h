// Writes recorder-disk images: creates an empty disk and appends recordings to it.
// Used by the disk image tool and by tests; the recorder library itself only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiskLayout.h"

namespace zaru {

class RawFile;

struct RecordingSpec {
    uint8_t channel = 1;  // 1-64
    Stream stream = Stream::Main;
    uint16_t type = kRecordTime;
    uint8_t codec = 1;
    uint8_t headerFamily = 0;
    uint64_t placeAt = 0;  // data offset to use, 0 for the next free byte (large-disk tests)
};

class DiskWriter {
public:
    DiskWriter();
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    // Makes a sparse image of `diskSize` bytes holding an empty catalog.
    static bool Create(const std::string& path, uint32_t diskNumber, uint64_t diskSize, uint32_t catalogCapacity,
                       const std::string& label, std::string& error);
    // Catalog capacity chosen for a disk size when the caller gives none.
    static uint32_t DefaultCatalogCapacity(uint64_t diskSize);

    bool Open(const std::string& path, std::string& error);
    const Signature& GetSignature() const { return m_signature; }

    bool BeginRecording(const RecordingSpec& wanted, std::string& error);
    // One frame: its recorder header and its payload, captured at (time, ms).
    bool AddFrame(const uint8_t* header, uint32_t headerLength, const uint8_t* payload, uint32_t payloadLength,
                  uint32_t time, uint16_t ms, std::string& error);
    // Writes the frame index and the catalog entry; the recording exists from here on.
    bool FinishRecording(CatalogEntry* written, std::string& error);

    // Each finished recording is synced by default; a bulk writer may sync once at its end.
    void SetSyncEachRecording(bool sync) { m_syncEach = sync; }
    bool Sync(std::string& error);

private:
    bool FlushBuffer(std::string& error);
    bool WriteAt(uint64_t offset, const void* data, size_t size, std::string& error);

    std::unique_ptr<RawFile> m_file;
    Signature m_signature;
    bool m_recording = false;
    CatalogEntry m_entry;
    std::vector<uint8_t> m_index;
    std::vector<uint8_t> m_buffer;
    uint64_t m_bufferOffset = 0;  // disk offset of m_buffer[0]
    uint64_t m_written = 0;       // frame bytes of the current recording
    bool m_syncEach = true;
};

}  // namespace zaru
