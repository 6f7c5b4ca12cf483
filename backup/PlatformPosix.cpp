#if !defined(_WIN32)
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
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

namespace {

// A whole number from 1 up in an environment variable (root's own 0 names nobody to hand to).
bool IdFromEnvironment(const char* name, uint32_t& id) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value >= static_cast<uid_t>(-1)) return false;
    id = static_cast<uint32_t>(value);
    return true;
}

// The account's group and home, from the user database (thread-safe).
bool LookUpAccount(uint32_t uid, uint32_t& gid, std::string& home) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return false;
    gid = entry.pw_gid;
    home = entry.pw_dir != nullptr && entry.pw_dir[0] == '/' ? entry.pw_dir : "";
    return true;
}

// Gives a file or folder the program has just made, open as `fd`, to the invoking user.
bool HandOverDescriptor(int fd) {
    InvokingUser user;
    if (!GetInvokingUser(user)) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // A file with further names is not simply the one just made: someone linked it there.
    if (!S_ISDIR(st.st_mode) && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) return false;
    if (st.st_uid == user.uid && (!user.hasGroup || st.st_gid == user.gid)) return true;
    return ::fchown(fd, static_cast<uid_t>(user.uid), user.hasGroup ? static_cast<gid_t>(user.gid) : static_cast<gid_t>(-1)) == 0;
}

// A folder level just made: opened without following a link put in its place, and handed over.
void HandOverFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    HandOverDescriptor(fd);
    ::close(fd);
}

}  // namespace

bool InvokingUserFromEnvironment(bool runsAsRoot, InvokingUser& user) {
    if (!runsAsRoot) return false;
    InvokingUser found;
    uint32_t accountGroup = 0;
    std::string home;
    if (std::getenv("PKEXEC_UID") != nullptr) {
        // pkexec names only the user; his group comes from his account.
        if (!IdFromEnvironment("PKEXEC_UID", found.uid)) return false;
        found.hasGroup = LookUpAccount(found.uid, accountGroup, home);
        found.gid = accountGroup;
    } else if (std::getenv("SUDO_UID") != nullptr) {
        if (!IdFromEnvironment("SUDO_UID", found.uid)) return false;
        bool account = LookUpAccount(found.uid, accountGroup, home);
        found.hasGroup = IdFromEnvironment("SUDO_GID", found.gid);
        if (!found.hasGroup && account) {
            found.gid = accountGroup;
            found.hasGroup = true;
        }
    } else {
        return false;
    }
    found.home = home;
    user = found;
    return true;
}

bool GetInvokingUser(InvokingUser& user) { return InvokingUserFromEnvironment(::geteuid() == 0, user); }

bool HandOverFile(FILE* file) { return file == nullptr || HandOverDescriptor(::fileno(file)); }

// Level by level, so that each level this makes, and only those, goes to the invoking user.
bool CreateFolder(const std::string& folder, std::string& reason) {
    if (folder.empty()) {
        reason = "no folder was given";
        return false;
    }
    size_t end = 0;
    while (end != std::string::npos) {
        end = folder.find('/', end + 1);
        std::string level = folder.substr(0, end);
        if (level.empty() || level.back() == '/') continue;
        if (::mkdir(level.c_str(), 0777) == 0) {
            HandOverFolder(level);
            continue;
        }
        int error = errno;
        if (error == EEXIST && IsFolderExist(level)) continue;
        reason = std::strerror(error == EEXIST ? ENOTDIR : error);
        return false;
    }
    return true;
}

uint32_t TickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

const char* PathSeparator() { return "/"; }

std::string DefaultBackupFolder() {
    InvokingUser user;
    if (GetInvokingUser(user) && !user.home.empty()) return user.home + "/Tapewell";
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
