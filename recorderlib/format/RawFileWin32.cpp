/*
 * Windows implementation of RawFile over one handle, which is null once closed. Opening a device
 * path for reading also stores the device's sector size and size. A nonzero m_sectorSize then
 * marks a device, and Size and ReadAt take their device paths. Reads and writes pass their offset
 * in an OVERLAPPED structure, and LastErrorText turns errors into UTF-8 text.
 */
#if defined(_WIN32)
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

#include "RawFile.h"

namespace zaru {
namespace {
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    // The first call measures the UTF-16 length and the second fills the string; empty text
    // returns early.
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Device paths (\\.\PhysicalDrive0) are read in whole, aligned sectors.
bool IsDevicePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

// Device reads are cut to 1 MiB per call, so callers may get fewer bytes than asked and read
// again.
constexpr size_t kLargestDeviceRead = 1u << 20;
}  // namespace

RawFile::~RawFile() {
    if (m_handle != nullptr) CloseHandle(m_handle);
}

std::unique_ptr<RawFile> RawFile::OpenForReading(const std::string& path) {
    // Sharing write access lets the disk or image stay open to others while it is read.
    HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    std::unique_ptr<RawFile> file(new RawFile());
    file->m_handle = handle;
    if (IsDevicePath(path)) {
        DISK_GEOMETRY_EX geometry{};
        DWORD returned = 0;
        // If the geometry cannot be read the open fails, and the handle is closed with the RawFile
        // that owns it.
        if (!DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry,
                             &returned, nullptr)) {
            return nullptr;
        }
        // A reported sector size of 0 falls back to 512 bytes.
        file->m_sectorSize = geometry.Geometry.BytesPerSector != 0 ? geometry.Geometry.BytesPerSector : 512;
        file->m_deviceSize = static_cast<uint64_t>(geometry.DiskSize.QuadPart);
    }
    return file;
}

std::unique_ptr<RawFile> RawFile::OpenForWriting(const std::string& path, std::string& error) {
    // Others may read the image while it is open here, but not write to it.
    HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return nullptr;
    }
    std::unique_ptr<RawFile> file(new RawFile());
    file->m_handle = handle;
    return file;
}

std::unique_ptr<RawFile> RawFile::CreateNew(const std::string& path, uint64_t size, std::string& error) {
    // CREATE_NEW fails with ERROR_FILE_EXISTS rather than touching a file that is there.
    HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return nullptr;
    }
    std::unique_ptr<RawFile> file(new RawFile());
    file->m_handle = handle;
    // Sparse where the file system can: a large image then costs only what is written into it.
    DWORD returned = 0;
    // Its result is ignored, so on a file system without sparse files the image simply takes its
    // full size.
    DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // Moving the pointer to size and setting the end there gives the file its length; on failure
    // the file is closed, then removed.
    if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        error = LastErrorText();
        file.reset();
        Remove(path);
        return nullptr;
    }
    return file;
}

void RawFile::Remove(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

uint64_t RawFile::Size() const {
    // Devices report the size from their geometry, files their current length.
    if (m_sectorSize != 0) return m_deviceSize;
    LARGE_INTEGER size{};
    return GetFileSizeEx(m_handle, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

int64_t RawFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (size == 0) return 0;
    if (m_sectorSize == 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // A single file read is capped at 1 GiB to fit the DWORD count; reading at the end of the
        // file gives 0 rather than -1.
        DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
        if (!ReadFile(m_handle, buffer, wanted, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        return got;
    }
    // A device: whole sectors from an aligned start into an aligned buffer, then the part asked for.
    if (offset >= m_deviceSize) return 0;
    const uint64_t sector = m_sectorSize;
    // With 512-byte sectors, offset 1000 and size 100 give first 512, end 1100, last 1536 and a
    // span of 1024 bytes; 488 bytes are skipped and 100 copied.
    uint64_t first = offset / sector * sector;
    // The end is clipped to the device size, so a read near the end returns only what remains.
    uint64_t end = std::min<uint64_t>(offset + std::min<size_t>(size, kLargestDeviceRead), m_deviceSize);
    uint64_t last = (end + sector - 1) / sector * sector;
    size_t span = static_cast<size_t>(last - first);
    // VirtualAlloc returns page-aligned memory, so the buffer is aligned for whole-sector reads.
    void* aligned = VirtualAlloc(nullptr, span, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (aligned == nullptr) return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(first);
    at.OffsetHigh = static_cast<DWORD>(first >> 32);
    DWORD got = 0;
    int64_t result = -1;
    if (ReadFile(m_handle, aligned, static_cast<DWORD>(span), &got, &at)) {
        uint64_t skip = offset - first;
        // The copy is limited by what ReadFile delivered and by the requested range; a read that
        // stopped before offset yields 0.
        uint64_t usable = got > skip ? std::min<uint64_t>(got - skip, end - offset) : 0;
        std::memcpy(buffer, static_cast<const uint8_t*>(aligned) + skip, static_cast<size_t>(usable));
        result = static_cast<int64_t>(usable);
    }
    // The buffer is released whether or not the read succeeded.
    VirtualFree(aligned, 0, MEM_RELEASE);
    return result;
}

bool RawFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string& error) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        // Writes go in chunks of at most 1 GiB, and the loop resumes after a partial write.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
        if (!WriteFile(m_handle, p, chunk, &written, &at) || written == 0) {
            // When WriteFile writes nothing yet leaves no system error, the fixed text stands in.
            error = written == 0 && GetLastError() == ERROR_SUCCESS ? "nothing written" : LastErrorText();
            return false;
        }
        p += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool RawFile::Sync(std::string& error) {
    if (FlushFileBuffers(m_handle)) return true;
    error = LastErrorText();
    return false;
}

bool RawFile::Close(std::string& error) {
    HANDLE handle = m_handle;
    // Cleared before closing so the destructor never closes the handle again, and a second Close
    // returns true.
    m_handle = nullptr;
    if (handle == nullptr || CloseHandle(handle)) return true;
    error = LastErrorText();
    return false;
}

std::string RawFile::LastErrorText() {
    // The code is taken before any other call can replace it.
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // The system allocates the message buffer, which LocalFree releases below.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length > 0 && text != nullptr) {
        // Converted to UTF-8 in two calls, one to measure and one to fill.
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        result.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes, nullptr, nullptr);
    }
    if (text != nullptr) LocalFree(text);
    // Trailing line breaks, spaces and periods are dropped, so a message ending in a period and a
    // line break loses both.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.')) {
        result.pop_back();
    }
    // With no text, the result falls back to the numeric code, as in "system error 5".
    return result.empty() ? "system error " + std::to_string(code) : result;
}

}  // namespace zaru
#endif
