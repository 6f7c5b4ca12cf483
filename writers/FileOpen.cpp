#include "FileOpen.h"

#include <cerrno>

#include "SystemFile.h"

FILE* OpenNewFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    // The file is new and empty: "w" sets the stream's direction only, it truncates nothing.
    return SystemFile::CreateNew(path).ToStream("wb");
}

FILE* OpenFileUtf8(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return nullptr;
    }
#if defined(_WIN32)
    std::wstring wide = sysfile::Wide(path), wideMode = sysfile::Wide(mode);
    if (wide.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(wide.c_str(), wideMode.c_str());
#else
    return std::fopen(path, mode);
#endif
}
