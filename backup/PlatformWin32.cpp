/*
 * Windows side of the platform layer. UTF-8 text is turned into wide strings for the W calls.
 * Files never need handing over, because GetInvokingUser always says there is nobody. The
 * single-instance guard is a named mutex whose handle lives as long as the process.
 */
#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <system_error>

#include "Platform.h"

namespace platform {
namespace {
// Two passes. Passing -1 makes the first pass count the terminating null, so "ab" gives 3. The
// second pass converts, and the resize drops the null, leaving 2.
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
    // Only the bytes the calling user may use, which quotas can make fewer than the volume's free
    // bytes.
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

bool CreateFolder(const std::string& folder, std::string& reason) {
    if (folder.empty()) {
        reason = "no folder was given";
        return false;
    }
    std::error_code error;
    // Makes every missing level. A folder that already exists is not an error.
    std::filesystem::create_directories(std::filesystem::path(Wide(folder)), error);
    // A path that stands as a file can still report no error, so the result is checked again and
    // reported as not a directory.
    if (!error && !IsFolderExist(folder)) error = std::make_error_code(std::errc::not_a_directory);
    if (error) reason = error.message();
    return !error;
}

// Windows has no one to hand files to: the elevated copy runs as the operator himself.
bool GetInvokingUser(InvokingUser&) { return false; }

bool HandOverFile(FILE*) { return true; }

uint32_t TickCount() { return GetTickCount(); }

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

const char* PathSeparator() { return "\\"; }

std::string DefaultBackupFolder() { return "C:\\Tapewell"; }

InstanceGuard AcquireSingleInstance(const char* name) {
    // When the name already exists, the call still returns a handle and sets ERROR_ALREADY_EXISTS.
    // That is why it is checked after the null test.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(name).c_str());
    if (mutex == nullptr) return InstanceGuard::Unavailable;
    // The handle stays open for the life of the process.
    return GetLastError() == ERROR_ALREADY_EXISTS ? InstanceGuard::AlreadyRunning : InstanceGuard::Acquired;
}

// Nothing to do: the mutex handle is never closed before the process ends.
void ReleaseSingleInstance() {}

bool IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    // With no token given, the check uses the calling thread's effective token, so a filtered
    // token without administrator rights gives false.
    bool checked = CheckTokenMembership(nullptr, administrators, &member) != 0;
    FreeSid(administrators);
    return checked && member;
}

RelaunchResult RelaunchElevated() {
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return RelaunchResult::Failed;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpVerb = L"runas";
    info.lpFile = path;
    info.nShow = SW_SHOWNORMAL;
    // Started means only that the elevated copy was launched. This does not wait for it, and no
    // arguments are passed.
    if (ShellExecuteExW(&info)) return RelaunchResult::Started;
    // ERROR_CANCELLED is what the elevation prompt reports when the operator declines it.
    return GetLastError() == ERROR_CANCELLED ? RelaunchResult::Declined : RelaunchResult::Failed;
}

std::string RelaunchFailureMessage(RelaunchResult result) {
    return result == RelaunchResult::Declined ? "User refused to grant admin rights.\n" : "";
}

}  // namespace platform
#endif
