// The platform layer on Windows: the single-instance mutex, the administrator test, free space
// and folders, all with UTF-8 paths that name folders in any script.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <filesystem>

#include "Platform.h"
#include "TestDisk.h"
#include "WindowsProcess.h"

using namespace wintest;

namespace {

std::string SelfPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u8string text = std::filesystem::path(path).u8string();
    return std::string(text.begin(), text.end());
}

const char kGuardVariable[] = "TAPEWELL_TEST_GUARD_NAME";

// Run in a second process by the test below, with the guard's name in the environment.
TEST(WindowsGuardTest, SecondProcessSide) {
    const char* name = std::getenv(kGuardVariable);
    if (name == nullptr) GTEST_SKIP() << "run by WindowsGuardTest.ASecondProcessIsRefused";
    EXPECT_EQ(platform::AcquireSingleInstance(name), platform::InstanceGuard::AlreadyRunning);
}

// The guard is a named mutex that another process meets: the second start is refused, and once
// the holder has let it go, the name is free again.
TEST(WindowsGuardTest, ASecondProcessIsRefused) {
    const std::string name = "tapewell-test-guard-" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str()), nullptr);
    ASSERT_EQ(platform::AcquireSingleInstance(name.c_str()), platform::InstanceGuard::Acquired);
    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
    ASSERT_NE(seen, nullptr) << "the guard is a named mutex";
    CloseHandle(seen);

    testdisk::ScopedEnvironment forChild(kGuardVariable, name.c_str());
    ProgramRun child = RunProgram(Quoted(SelfPath()) + " --gtest_filter=WindowsGuardTest.SecondProcessSide");
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0u) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// The administrator test reads the calling thread's token: the process's own under Wine is an
// administrator's; a token with the Administrators group made deny-only is not.
TEST(WindowsAdministratorTest, FollowsTheTokenInUse) {
    EXPECT_EQ(platform::IsAdministrator(), IsUserAnAdmin() != FALSE);
    if (UnderWine()) {
        EXPECT_TRUE(platform::IsAdministrator());
    }
    if (!platform::IsAdministrator()) GTEST_SKIP() << "the process is no administrator: nothing to take away";

    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &administrators));
    HANDLE own = nullptr, restricted = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
    SID_AND_ATTRIBUTES deny{administrators, 0};
    bool made = CreateRestrictedToken(own, 0, 1, &deny, 0, nullptr, 0, nullptr, &restricted) != 0;
    HANDLE impersonation = nullptr;
    made = made && DuplicateToken(restricted, SecurityImpersonation, &impersonation) != 0;
    if (made && SetThreadToken(nullptr, impersonation)) {
        EXPECT_FALSE(platform::IsAdministrator());
        RevertToSelf();
        EXPECT_TRUE(platform::IsAdministrator());
    } else {
        ADD_FAILURE() << "no restricted token could be made: " << GetLastError();
    }
    if (impersonation != nullptr) CloseHandle(impersonation);
    if (restricted != nullptr) CloseHandle(restricted);
    CloseHandle(own);
    FreeSid(administrators);
}

// Free space is asked of the folder's volume with the wide call: a folder named in Cyrillic is
// found (a narrow call would read its name in the ANSI code page and fail).
TEST(WindowsFreeSpaceTest, FoldersNamedInAnyScript) {
    testdisk::TempDir dir;
    const std::string cyrillic = dir.File("Видео");
    std::string reason;
    ASSERT_TRUE(platform::CreateFolder(cyrillic, reason)) << reason;

    struct Case {
        std::string folder;
        bool ok;
    };
    const Case cases[] = {
        {cyrillic, true},
        {dir.Path(), true},
        {"", false},
        {dir.File("missing\\deeper"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        uint64_t free = 0;
        EXPECT_EQ(platform::GetTargetFreeSpace(c.folder, free), c.ok);
        if (!c.ok) continue;
        EXPECT_GT(free, 0u);
        // The same volume seen by the standard library, a moment apart.
        std::error_code ec;
        auto space = std::filesystem::space(std::filesystem::path(Wide(c.folder)), ec);
        ASSERT_FALSE(ec);
        double difference = static_cast<double>(free) - static_cast<double>(space.available);
        EXPECT_LT(std::abs(difference), 256.0 * 1024 * 1024);
    }
}

TEST(WindowsFolderTest, EveryMissingLevelIsMadeUnderItsOwnName) {
    testdisk::TempDir dir;
    const std::string folder = dir.File("Tapewell/Видео/Камера 1");
    EXPECT_FALSE(platform::IsFolderExist(folder));
    std::string reason;
    ASSERT_TRUE(platform::CreateFolder(folder, reason)) << reason;
    EXPECT_TRUE(platform::IsFolderExist(folder));
    DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the folder is not there under its own name";
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // A file where a level should be: not a folder, and nothing is made over it.
    const std::string file = dir.File("Файл");
    HANDLE handle = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_FALSE(platform::IsFolderExist(file));
    EXPECT_FALSE(platform::CreateFolder(file + "\\below", reason));
    EXPECT_FALSE(reason.empty());
}

TEST(WindowsPlatformTest, DefaultFolderAndSeparator) {
    EXPECT_EQ(platform::DefaultBackupFolder(), "C:\\Tapewell");
    EXPECT_STREQ(platform::PathSeparator(), "\\");
}

}  // namespace
