/*
 * Implements SystemFile on Windows handles: paths are converted from UTF-8 for the wide calls, and
 * Windows errors become errno through ErrnoOf. Positioned reads and writes pass their offset in an
 * OVERLAPPED on a handle opened without FILE_FLAG_OVERLAPPED, so each call completes at that
 * offset before it returns. A handle opened uncached or on a drive carries a sector unit. ReadAt
 * then reads through an aligned bounce buffer whenever the offset, size or buffer is not in whole
 * units.
 */
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "SystemFile.h"

namespace {

// Reads that bypass the cache go in whole sectors from aligned offsets into aligned memory; 4096
// is a whole number of sectors on the disks in use (512 and 4096 bytes).
constexpr uint32_t kUncachedUnit = 4096;
// Each ReadFile or WriteFile moves at most 1 GiB, so the count always fits its DWORD argument.
constexpr DWORD kLargestPiece = 1u << 30;

bool IsDevicePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

void SetErrnoFromLastError() { errno = sysfile::ErrnoOf(GetLastError()); }

HANDLE Handle(void* handle) { return static_cast<HANDLE>(handle); }

// Splits a 64-bit offset into the OVERLAPPED's two 32-bit halves: 0x100000010 gives Offset 0x10
// and OffsetHigh 1, and the other fields stay zero.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

}  // namespace

struct SystemFileAccess {
    // Null as well as INVALID_HANDLE_VALUE counts as a failure. The last error is read here, so
    // nothing may run between a failed CreateFileW and this call.
    static SystemFile Make(HANDLE handle, uint32_t sectorSize = 0, bool device = false) {
        SystemFile file;
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
            SetErrnoFromLastError();
            return file;
        }
        file.m_handle = handle;
        file.m_sectorSize = sectorSize;
        file.m_device = device;
        return file;
    }
};

SystemFile::~SystemFile() {
    if (m_handle != nullptr) CloseHandle(Handle(m_handle));
}

SystemFile::SystemFile(SystemFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_sectorSize(other.m_sectorSize), m_device(other.m_device) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
    if (this != &other) {
        if (m_handle != nullptr) CloseHandle(Handle(m_handle));
        m_handle = std::exchange(other.m_handle, nullptr);
        m_sectorSize = other.m_sectorSize;
        m_device = other.m_device;
    }
    return *this;
}

SystemFile SystemFile::Open(const std::string& path, Access access, bool uncached) {
    std::wstring wide = sysfile::Wide(path);
    // Wide gives an empty string both for an empty path and for bytes that are not valid UTF-8;
    // both are reported as ENOENT.
    if (wide.empty()) {
        errno = ENOENT;
        return SystemFile();
    }
    const bool device = IsDevicePath(path);
    DWORD rights = GENERIC_READ | (access == Access::ReadWrite ? GENERIC_WRITE : 0);
    // Uncached opens bypass the cache with FILE_FLAG_NO_BUFFERING; the others tell the cache to
    // expect sequential access.
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (uncached ? FILE_FLAG_NO_BUFFERING : FILE_FLAG_SEQUENTIAL_SCAN);
    HANDLE handle = CreateFileW(wide.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                flags, nullptr);
    uint32_t unit = uncached ? kUncachedUnit : 0;
    // A drive's unit is at least 4096 bytes, raised to the reported sector size when that is
    // larger: 8192-byte sectors give 8192, 512-byte sectors give 4096. The geometry call runs only
    // on a valid handle, so a failed open still reports CreateFileW's error.
    if (handle != INVALID_HANDLE_VALUE && device) {
        // A drive is read in its own sectors whatever the caller asks for.
        DISK_GEOMETRY_EX geometry{};
        DWORD returned = 0;
        unit = kUncachedUnit;
        if (DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry,
                            &returned, nullptr) &&
            geometry.Geometry.BytesPerSector > kUncachedUnit) {
            unit = geometry.Geometry.BytesPerSector;
        }
    }
    return SystemFileAccess::Make(handle, unit, device);
}

SystemFile SystemFile::CreateNew(const std::string& path) {
    std::wstring wide = sysfile::Wide(path);
    if (wide.empty()) {
        errno = ENOENT;
        return SystemFile();
    }
    // CREATE_NEW fails with ERROR_FILE_EXISTS rather than touching what is there.
    return SystemFileAccess::Make(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

SystemFile SystemFile::CreateTemporary(const std::string& folder) {
    // Shared by all threads, so two calls in one process within the same tick still get different
    // names.
    static std::atomic<unsigned> serial{0};
    wchar_t temporary[MAX_PATH + 1] = {};
    // A result over MAX_PATH is the length the path would need, so a temporary path too long for
    // the buffer is skipped.
    DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    std::wstring places[2] = {length > 0 && length <= MAX_PATH ? std::wstring(temporary, length) : std::wstring(),
                              sysfile::Wide(folder)};
    // The temporary folder is tried first, then the given folder, each with a separator added when
    // it lacks one.
    for (std::wstring place : places) {
        if (place.empty()) continue;
        if (place.back() != L'\\' && place.back() != L'/') place += L'\\';
        // Up to 100 names for each folder: only a taken name leads to another try, and any other
        // error moves on to the next folder.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring name = place + L"tapewell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(serial++) + L"-" + std::to_wstring(GetTickCount64()) + L".tmp";
            // Nobody else may open it, and the system deletes it when it is closed (or the process ends).
            HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (handle != INVALID_HANDLE_VALUE) return SystemFileAccess::Make(handle);
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    SetErrnoFromLastError();
    return SystemFile();
}

SystemFile SystemFile::Duplicate(FILE* stream) {
    if (stream == nullptr) {
        errno = EBADF;
        return SystemFile();
    }
    // _get_osfhandle finds the handle behind the stream's descriptor; DuplicateHandle makes a
    // second, non-inheritable handle with the same rights.
    HANDLE original = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    HANDLE copy = nullptr;
    if (original == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        SetErrnoFromLastError();
        return SystemFile();
    }
    return SystemFileAccess::Make(copy);
}

bool SystemFile::IsOpen() const { return m_handle != nullptr; }

int64_t SystemFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
    if (size == 0) return 0;
    const uint64_t unit = m_sectorSize;
    // With no unit, every request counts as aligned; otherwise the offset, the size and the buffer
    // address must all be whole units.
    const bool aligned = unit == 0 || (offset % unit == 0 && size % unit == 0 &&
                                       reinterpret_cast<uintptr_t>(buffer) % unit == 0);
    if (aligned) {
        OVERLAPPED at = At(offset);
        DWORD got = 0;
        DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, kLargestPiece));
        if (!ReadFile(Handle(m_handle), buffer, wanted, &got, &at)) {
            // A read at or past the end reports ERROR_HANDLE_EOF, which becomes 0 here. A
            // successful read may still return fewer bytes than asked.
            if (GetLastError() == ERROR_HANDLE_EOF) return 0;
            SetErrnoFromLastError();
            return -1;
        }
        return got;
    }
    // Whole units from an aligned start into aligned memory, then the part asked for.
    const uint64_t first = offset / unit * unit;
    const uint64_t end = offset + std::min<size_t>(size, 1u << 20);
    const size_t span = static_cast<size_t>((end + unit - 1) / unit * unit - first);
    // VirtualAlloc returns page-aligned memory, as reads that bypass the cache require.
    void* bounce = VirtualAlloc(nullptr, span, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (bounce == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    OVERLAPPED at = At(first);
    DWORD got = 0;
    int64_t result = -1;
    if (ReadFile(Handle(m_handle), bounce, static_cast<DWORD>(span), &got, &at)) {
        const uint64_t skip = offset - first;
        // Only bytes past skip belong to the caller, and no more of them than were asked for; a
        // read that ends before offset gives 0.
        const uint64_t usable = got > skip ? std::min<uint64_t>(got - skip, end - offset) : 0;
        std::memcpy(buffer, static_cast<const uint8_t*>(bounce) + skip, static_cast<size_t>(usable));
        result = static_cast<int64_t>(usable);
    } else if (GetLastError() == ERROR_HANDLE_EOF) {
        result = 0;
    } else {
        SetErrnoFromLastError();
    }
    VirtualFree(bounce, 0, MEM_RELEASE);
    return result;
}

bool SystemFile::WriteAt(uint64_t offset, const void* data, size_t size, size_t* written) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        OVERLAPPED at = At(offset + done);
        DWORD put = 0;
        DWORD piece = static_cast<DWORD>(std::min<size_t>(size - done, kLargestPiece));
        if (!WriteFile(Handle(m_handle), p + done, piece, &put, &at)) {
            SetErrnoFromLastError();
            ok = false;
            break;
        }
        // A call that succeeds but writes nothing counts as a full disk, which also ends the loop.
        if (put == 0) {
            errno = ENOSPC;
            ok = false;
            break;
        }
        done += put;
    }
    if (written != nullptr) *written = done;
    return ok;
}

bool SystemFile::Size(uint64_t& size) const {
    if (m_device) {
        GET_LENGTH_INFORMATION length{};
        DWORD returned = 0;
        if (!DeviceIoControl(Handle(m_handle), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                             &returned, nullptr)) {
            SetErrnoFromLastError();
            return false;
        }
        size = static_cast<uint64_t>(length.Length.QuadPart);
        return true;
    }
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(Handle(m_handle), &bytes)) {
        SetErrnoFromLastError();
        return false;
    }
    size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

bool SystemFile::Truncate(uint64_t size) {
    // Sets the end without moving the handle's position.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(Handle(m_handle), FileEndOfFileInfo, &end, sizeof end)) return true;
    SetErrnoFromLastError();
    return false;
}

bool SystemFile::Sync() {
    if (FlushFileBuffers(Handle(m_handle))) return true;
    SetErrnoFromLastError();
    return false;
}

bool SystemFile::DropFromCache() {
    // Windows drops no single file's pages: a read that must come from the storage opens the file
    // uncached instead.
    errno = ENOTSUP;
    return false;
}

bool SystemFile::Close() {
    if (m_handle == nullptr) return true;
    // The handle is cleared before closing, so the destructor never closes it a second time.
    HANDLE handle = Handle(std::exchange(m_handle, nullptr));
    if (CloseHandle(handle)) return true;
    SetErrnoFromLastError();
    return false;
}

FILE* SystemFile::ToStream(const char* mode) {
    if (m_handle == nullptr) return nullptr;
    // The descriptor's flags follow the mode: b makes it binary, and only an r without + makes it
    // read-only. So "rb" gives _O_BINARY | _O_RDONLY, and "r+b" gives only _O_BINARY.
    const bool binary = std::strchr(mode, 'b') != nullptr;
    const bool reading = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(m_handle), (binary ? _O_BINARY : 0) | (reading ? _O_RDONLY : 0));
    if (fd < 0) return nullptr;  // the handle stays ours and closes with us
    m_handle = nullptr;  // the descriptor owns it now
    FILE* stream = _fdopen(fd, mode);
    // Closing the descriptor also closes the handle it owns, so a failed stream leaves this object
    // closed with nothing left open.
    if (stream == nullptr) _close(fd);
    return stream;
}

namespace sysfile {

std::wstring Wide(const std::string& utf8) {
    // The first call measures and the second converts; MB_ERR_INVALID_CHARS makes invalid UTF-8
    // fail, and any failure gives an empty string.
    if (utf8.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                     nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    // Measures, then converts; an empty input, or one that cannot be converted, gives an empty
    // string.
    if (wide.empty()) return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                     nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

int ErrnoOf(unsigned long windowsError) {
    switch (windowsError) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_SUPPORTED: return ENOTSUP;
        default: return EIO;
    }
}

bool SyncStream(FILE* stream) {
    // The CRT buffer reaches the handle first; when fflush fails, errno is the value it set.
    if (std::fflush(stream) != 0) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle)) return true;
    SetErrnoFromLastError();
    return false;
}

bool Remove(const std::string& path) {
    if (DeleteFileW(Wide(path).c_str())) return true;
    SetErrnoFromLastError();
    return false;
}

bool Replace(const std::string& from, const std::string& to) {
    // MOVEFILE_REPLACE_EXISTING lets the move take the place of a file at to, and
    // MOVEFILE_WRITE_THROUGH returns only once the move is on the storage.
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    SetErrnoFromLastError();
    return false;
}

// Goes through the wide form, so the system's code page never reinterprets the bytes.
std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(Wide(utf8)); }

std::string Utf8Of(const std::filesystem::path& path) { return Utf8(path.wstring()); }

}  // namespace sysfile
#endif
