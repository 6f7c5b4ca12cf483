// The few operating-system services the tool needs, behind one small layer: a Win32
// implementation (PlatformWin32.cpp) and a POSIX one (PlatformPosix.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Free bytes available to the calling user on the volume holding `folder` (UTF-8). False when
// the folder text is empty or the volume cannot be asked.
bool GetTargetFreeSpace(const std::string& folder, uint64_t& freeBytes);

// True when `folder` names an existing directory.
bool IsFolderExist(const std::string& folder);

// Makes `folder` with every missing level above it. On failure `reason` says why, in the
// system's words ("Permission denied").
bool CreateFolder(const std::string& folder, std::string& reason);

// Milliseconds from an arbitrary start, wrapping at 32 bits.
uint32_t TickCount();

void SleepMs(uint32_t milliseconds);

// The platform's path separator: "\\" on Windows, "/" elsewhere.
const char* PathSeparator();

// The default target folder: "C:\\Tapewell" on Windows, "~/Tapewell" elsewhere.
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
RelaunchResult RelaunchElevatedThrough(const std::string& launcher);
#endif

}  // namespace platform
