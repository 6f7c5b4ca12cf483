#if defined(_WIN32)
#include <windows.h>

#include "Platform.h"

namespace platform {
namespace {
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}
}  // namespace

bool GetTargetFreeSpace(const std::string& folder, uint64_t& freeBytes) {
    if (folder.empty()) return false;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, &total, &free)) return false;
    freeBytes = available.QuadPart;
    return true;
}

bool IsFolderExist(const std::string& folder) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(Wide(folder).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolder(const std::string& folder) { return CreateDirectoryW(Wide(folder).c_str(), nullptr) != 0; }

uint32_t TickCount() { return GetTickCount(); }

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

const char* PathSeparator() { return "\\"; }

std::string DefaultBackupFolder() { return "C:\\Tapewell"; }

}  // namespace platform
#endif
