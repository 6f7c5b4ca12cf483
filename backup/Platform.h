// The few operating-system services the tool needs, behind one small layer: a Win32
// implementation (PlatformWin32.cpp) and a POSIX one (PlatformPosix.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Free bytes available to the calling user on the volume holding `folder` (UTF-8). False when
// the folder text is empty or the volume cannot be asked.
bool GetTargetFreeSpace(const std::string& folder, uint64_t& freeBytes);

// True when `folder` names an existing directory.
bool IsFolderExist(const std::string& folder);

// Makes `folder` with every missing level above it; each level it makes is handed to the invoking
// user (below). On failure `reason` says why, in the system's words ("Permission denied").
bool CreateFolder(const std::string& folder, std::string& reason);

// The user on whose behalf the program runs as root: the one who was granted the rights through
// pkexec (PKEXEC_UID), or who ran it through sudo (SUDO_UID, SUDO_GID). The folders and files the
// program makes are handed to him, and the default target folder is in his home.
struct InvokingUser {
    uint32_t uid = 0;
    uint32_t gid = 0;       // with hasGroup false the group of a file is left as it is
    bool hasGroup = false;
    std::string home;       // empty when his account names none
};
// False when there is no invoking user: the program does not run as root, runs as root for root
// himself, or runs on Windows.
bool GetInvokingUser(InvokingUser& user);

// Hands a file the program has just created, still open, to the invoking user. True when there is
// none, or the file now belongs to him; a file that has other names too is left alone.
bool HandOverFile(FILE* file);

// Milliseconds from an arbitrary start, wrapping at 32 bits.
uint32_t TickCount();

void SleepMs(uint32_t milliseconds);

// The platform's path separator: "\\" on Windows, "/" elsewhere.
const char* PathSeparator();

// The default target folder: "C:\\Tapewell" on Windows, "~/Tapewell" elsewhere, in the invoking
// user's home when there is one.
std::string DefaultBackupFolder();

// The single-instance guard, held until the process ends (or ReleaseSingleInstance).
enum class InstanceGuard { Acquired, AlreadyRunning, Unavailable };
InstanceGuard AcquireSingleInstance(const char* name);
void ReleaseSingleInstance();

// True when the process runs with administrator rights (root here).
bool IsAdministrator();

// Starts this program again with administrator rights (through pkexec here, returning when that
// copy has ended). Declined: the operator dismissed the prompt. NotAuthorized: the rights were refused, or there was
// nobody to ask (no authentication agent). LauncherMissing: the program that asks is not installed.
enum class RelaunchResult { Started, Declined, NotAuthorized, LauncherMissing, Failed };
RelaunchResult RelaunchElevated();

// What the operator is told when the relaunch did not start the program; empty when nothing is.
std::string RelaunchFailureMessage(RelaunchResult result);

#if !defined(_WIN32)
// The elevated copy gets a clean environment, so what it needs of the user's (the display, its
// authority file, the Wayland socket, the disk list) is passed as its own arguments, each with its
// value in the same argument ("--x11-display=:0"); the user's HOME and XDG_RUNTIME_DIR are never
// handed over. `launcher` is pkexec, or a stand-in in tests.
inline constexpr char kX11DisplayArgument[] = "--x11-display=";
inline constexpr char kX11AuthorityArgument[] = "--x11-authority=";
inline constexpr char kWaylandSocketArgument[] = "--wayland-socket=";
inline constexpr char kDisksArgument[] = "--disks=";
std::vector<std::string> ElevatedCommandLine(const std::string& launcher, const std::string& self);

// The invoking user as the environment names him, for a process that does (or not) run as root.
bool InvokingUserFromEnvironment(bool runsAsRoot, InvokingUser& user);
RelaunchResult RelaunchElevatedThrough(const std::string& launcher);
#endif

}  // namespace platform
