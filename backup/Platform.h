// The few operating-system services the tool needs, behind one small layer: a Win32
// implementation (PlatformWin32.cpp) and a POSIX one (PlatformPosix.cpp).
#pragma once

#include <cstdint>
#include <string>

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

// Starts this program again with administrator rights. Declined: the operator refused.
enum class RelaunchResult { Started, Declined, Failed };
RelaunchResult RelaunchElevated();

}  // namespace platform
