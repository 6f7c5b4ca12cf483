#include "FileOpen.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

namespace {
std::wstring Wide(const char* text) {
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}
}  // namespace

FILE* OpenNewFile(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    std::wstring wide = Wide(path);
    if (wide.empty()) return nullptr;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    // The file is new and empty: "w" here sets the stream's direction only, it truncates nothing.
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

FILE* OpenFileUtf8(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0') return nullptr;
    std::wstring wide = Wide(path), wideMode = Wide(mode);
    if (wide.empty()) return nullptr;
    return _wfopen(wide.c_str(), wideMode.c_str());
}

bool TruncateFile(FILE* file, uint64_t length) {
    return std::fflush(file) == 0 && _chsize_s(_fileno(file), static_cast<__int64>(length)) == 0;
}

#else
#include <sys/types.h>
#include <unistd.h>

FILE* OpenNewFile(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    return std::fopen(path, "wbx");
}

FILE* OpenFileUtf8(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0') return nullptr;
    return std::fopen(path, mode);
}

bool TruncateFile(FILE* file, uint64_t length) {
    return std::fflush(file) == 0 && ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0;
}
#endif
