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

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The X server's cookie: XAUTHORITY, else the file Xlib falls back to in the user's home.
std::string X11Authority() {
    std::string file = Environment("XAUTHORITY");
    if (!file.empty()) return file;
    std::string home = Environment("HOME");
    if (!home.empty() && IsFile(home + "/.Xauthority")) return home + "/.Xauthority";
    return "";
}

// The compositor's socket as an absolute path: WAYLAND_DISPLAY is a name in XDG_RUNTIME_DIR unless
// it is a path already. The elevated copy gets the socket, never the runtime folder itself.
std::string WaylandSocket() {
    std::string display = Environment("WAYLAND_DISPLAY");
    if (display.empty()) return "";
    if (display[0] == '/') return display;
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    return runtime.empty() ? "" : runtime + "/" + display;
}

// Where the user's copy looks for disk images (as the recorder library does): ZARU_DISKS, else the
// user's own image folder, which the elevated copy with root's home would not find.
std::string DiskList() {
    if (const char* list = std::getenv("ZARU_DISKS")) return list;
    std::string data = Environment("XDG_DATA_HOME");
    if (!data.empty()) return data + "/zaru/disks";
    std::string home = Environment("HOME");
    return home.empty() ? "" : home + "/.local/share/zaru/disks";
}

}  // namespace

std::vector<std::string> ElevatedCommandLine(const std::string& launcher, const std::string& self) {
    // Without the internal agent pkexec never asks for the password on the terminal the program
    // was started from: the desktop's agent asks, or the request is refused.
    std::vector<std::string> args = {launcher, "--disable-internal-agent", self};
    std::string display = Environment("DISPLAY");
    if (!display.empty()) {
        args.push_back(kX11DisplayArgument + display);
        std::string authority = X11Authority();
        if (!authority.empty()) args.push_back(kX11AuthorityArgument + authority);
    }
    std::string wayland = WaylandSocket();
    if (!wayland.empty()) args.push_back(kWaylandSocketArgument + wayland);
    std::string disks = DiskList();
    if (!disks.empty() || std::getenv("ZARU_DISKS") != nullptr) args.push_back(kDisksArgument + disks);
    return args;
}

// pkexec runs the program in its own place once the rights are granted, so its exit status is
// the program's own; before that it gives 126 when the operator dismisses the prompt and 127 when
// the request is refused or nobody can be asked. It returns only when the elevated copy ends, so
// the guard is released first for that copy to take.
RelaunchResult RelaunchElevatedThrough(const std::string& launcher) {
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return RelaunchResult::Failed;
    std::vector<std::string> args = ElevatedCommandLine(launcher, self);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ReleaseSingleInstance();
    pid_t pid = 0;
    int spawnError = ::posix_spawnp(&pid, launcher.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawnError == ENOENT) return RelaunchResult::LauncherMissing;
    if (spawnError != 0) return RelaunchResult::Failed;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return RelaunchResult::Failed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return RelaunchResult::Declined;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return RelaunchResult::NotAuthorized;
    return RelaunchResult::Started;
}

RelaunchResult RelaunchElevated() { return RelaunchElevatedThrough("pkexec"); }

std::string RelaunchFailureMessage(RelaunchResult result) {
    switch (result) {
        case RelaunchResult::Declined: return "User refused to grant admin rights.\n";
        case RelaunchResult::NotAuthorized:
            return "Tapewell did not get administrator rights: the request was not authorized, or no "
                   "authentication agent is running to ask for the password.\n"
                   "Start Tapewell from your desktop session, or as root.";
        case RelaunchResult::LauncherMissing:
            return "Tapewell needs administrator rights and asks for them with pkexec, which is not "
                   "installed.\nInstall it with \"sudo apt install pkexec\", or start Tapewell as root.";
        case RelaunchResult::Started:
        case RelaunchResult::Failed: break;
    }
    return "";
}

}  // namespace platform
#endif
