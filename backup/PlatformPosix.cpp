#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform.h"

namespace platform {

bool GetTargetFreeSpace(const std::string& folder, uint64_t& freeBytes) {
    if (folder.empty()) return false;
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return false;
    freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool IsFolderExist(const std::string& folder) {
    struct stat st {};
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::string& folder) { return !folder.empty() && ::mkdir(folder.c_str(), 0777) == 0; }

uint32_t TickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

const char* PathSeparator() { return "/"; }

std::string DefaultBackupFolder() {
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/Tapewell";
}

}  // namespace platform
#endif
