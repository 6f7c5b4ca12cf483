// Positioned reads and writes on a disk, an image file or a device, by the operating system's own
// calls: a POSIX descriptor here, a Windows handle there. Paths are UTF-8 everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zaru {

class RawFile {
public:
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Read-only, for a disk or an image; null when it cannot be opened. Windows physical drives
    // (\\.\PhysicalDriveN) are read in whole sectors, whatever the caller asks for.
    static std::unique_ptr<RawFile> OpenForReading(const std::string& path);
    // Read and write, for an existing image.
    static std::unique_ptr<RawFile> OpenForWriting(const std::string& path, std::string& error);
    // A new file of `size` bytes, sparse where the file system allows it. Never replaces a file
    // that exists already: that fails, and leaves the file as it was.
    static std::unique_ptr<RawFile> CreateNew(const std::string& path, uint64_t size, std::string& error);
    // Removes a file (one CreateNew made and could not finish).
    static void Remove(const std::string& path);

    // Bytes the disk or file holds; 0 when that cannot be told.
    uint64_t Size() const;
    // Reads up to `size` bytes at `offset`: the count read, 0 at the end, -1 on an error.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size) const;
    // Writes every byte at `offset`; false with `error` set otherwise.
    bool WriteAt(uint64_t offset, const void* data, size_t size, std::string& error);
    bool Sync(std::string& error);
    // Closes now, reporting what the close itself found; the destructor closes silently.
    bool Close(std::string& error);
    // The system's text for its last failure, for messages ("Permission denied").
    static std::string LastErrorText();

private:
    RawFile() = default;
#if defined(_WIN32)
    void* m_handle = nullptr;
    uint32_t m_sectorSize = 0;  // devices only: reads go in whole sectors
    uint64_t m_deviceSize = 0;
#else
    int m_fd = -1;
#endif
};

}  // namespace zaru
