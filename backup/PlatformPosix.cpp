#if !defined(_WIN32)
#include <limits.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

extern char** environ;

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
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

bool CreateFolder(const std::string& folder, std::string& reason) {
    if (folder.empty()) {
        reason = "no folder was given";
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !IsFolderExist(folder)) error = std::make_error_code(std::errc::not_a_directory);
    if (error) reason = error.message();
    return !error;
}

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

namespace {
int g_instanceSocket = -1;
}

// An abstract local socket bound under the name: one per machine, whoever runs the program, and
// freed by the kernel when the process ends, however it ends.
InstanceGuard AcquireSingleInstance(const char* name) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return InstanceGuard::Unavailable;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string abstractName = std::string("tapewell-") + name;
    std::memcpy(address.sun_path + 1, abstractName.data(), std::min(abstractName.size(), sizeof address.sun_path - 2));
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        bool taken = errno == EADDRINUSE;
        ::close(fd);
        return taken ? InstanceGuard::AlreadyRunning : InstanceGuard::Unavailable;
    }
    g_instanceSocket = fd;
    return InstanceGuard::Acquired;
}

void ReleaseSingleInstance() {
    if (g_instanceSocket >= 0) ::close(g_instanceSocket);
    g_instanceSocket = -1;
}

bool IsAdministrator() { return ::geteuid() == 0; }

// pkexec asks for the password and runs the program as root; it gives 126 when the operator
// dismisses the prompt and 127 when the authorization is refused. It returns only when the
// elevated copy ends, so the guard is released first for that copy to take.
RelaunchResult RelaunchElevated() {
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return RelaunchResult::Failed;
    std::vector<std::string> args = {"pkexec", "env"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "ZARU_DISKS", "HOME"}) {
        if (const char* value = std::getenv(name)) args.push_back(std::string(name) + "=" + value);
    }
    args.push_back(self);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ReleaseSingleInstance();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv.data(), environ) != 0) return RelaunchResult::Failed;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) return RelaunchResult::Declined;
    return RelaunchResult::Started;
}

}  // namespace platform
#endif
