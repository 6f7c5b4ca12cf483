// Run as root on a user's behalf (the elevated copy that pkexec starts, or sudo), the programs
// hand every folder and file they make to that user, and leave his home and runtime folder his.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Command.h"
#include "ScopedVariables.h"
#include "TestDisk.h"
#include "TestUser.h"
#include "backup/Platform.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

const std::string kCli = TAPEWELL_CLI;
const std::string kTool = ZARU_DISK_TOOL;
const std::string kDay = " --from '2023-03-15 00:00:00' --to '2023-03-15 23:59:59'";

// ---------------------------------------------------------------------------------------------
// Who the invoking user is, as the environment of pkexec or sudo names him.

TEST(InvokingUserTest, NamedByPkexecOrSudoOnlyWhenRunningAsRoot) {
    // An account that exists everywhere, for its group and home.
    const struct passwd* account = ::getpwnam("nobody");
    ASSERT_NE(account, nullptr);
    const std::string nobody = std::to_string(account->pw_uid), nobodyGroup = std::to_string(account->pw_gid);
    const std::string nobodyHome = account->pw_dir;
    const std::nullopt_t unset = std::nullopt;
    struct Case {
        const char* name;
        bool root;
        std::optional<std::string> pkexecUid, sudoUid, sudoGid;
        bool known;
        uint32_t uid, gid;
        bool hasGroup;
        std::string home;
    };
    const uint32_t n = account->pw_uid, g = account->pw_gid;
    const std::vector<Case> cases = {
        {"pkexec: the group and home from the account", true, nobody, unset, unset, true, n, g, true, nobodyHome},
        {"sudo: the group as sudo names it", true, unset, nobody, "4321", true, n, 4321, true, nobodyHome},
        {"sudo without a group: the account's", true, unset, nobody, unset, true, n, g, true, nobodyHome},
        {"pkexec comes first", true, nobody, "5555", "5555", true, n, g, true, nobodyHome},
        {"an id without an account: no group, no home", true, "3999999", unset, unset, true, 3999999, 0, false, ""},
        {"not root: nobody to hand to", false, nobody, nobody, nobodyGroup, false, 0, 0, false, ""},
        {"root for root", true, "0", unset, unset, false, 0, 0, false, ""},
        {"neither", true, unset, unset, unset, false, 0, 0, false, ""},
        {"not a number", true, "12ab", unset, unset, false, 0, 0, false, ""},
        {"empty", true, unset, "", unset, false, 0, 0, false, ""},
        {"negative", true, "-5", unset, unset, false, 0, 0, false, ""},
        {"beyond the ids", true, "99999999999", unset, unset, false, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariables env({{"PKEXEC_UID", c.pkexecUid}, {"SUDO_UID", c.sudoUid}, {"SUDO_GID", c.sudoGid}});
        platform::InvokingUser user;
        ASSERT_EQ(platform::InvokingUserFromEnvironment(c.root, user), c.known);
        if (!c.known) continue;
        EXPECT_EQ(user.uid, c.uid);
        EXPECT_EQ(user.hasGroup, c.hasGroup);
        if (c.hasGroup) {
            EXPECT_EQ(user.gid, c.gid);
        }
        EXPECT_EQ(user.home, c.home);
    }
}

// ---------------------------------------------------------------------------------------------
// The programs as root for a test user.

class OwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = TestUser::WhyNot();
        if (!why.empty()) GTEST_SKIP() << why;
        user = std::make_unique<TestUser>();
        ASSERT_TRUE(user->Made()) << "useradd failed";
        image = dir.File("d.img");
        ASSERT_EQ(RunCommand(kTool + " create " + image + " --size 256M").exitCode, 0);
        ASSERT_EQ(RunCommand(kTool + " synth " + image + " --channel 1 --start '2023-03-15 05:00:00' --duration 4 "
                             "--bitrate 1000000").exitCode, 0);
        // 600,000 tiny frames: the AVI writer spills its index into a side file at 300,000.
        ASSERT_EQ(RunCommand(kTool + " synth " + image + " --channel 2 --start '2023-03-15 06:00:00' --duration 10000 "
                             "--fps 60 --bitrate 40000").exitCode, 0);
    }

    std::string Owner(const std::string& path) const {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return "missing";
        return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    }
    std::string UserIds() const { return std::to_string(user->Uid()) + ":" + std::to_string(user->Gid()); }

    TempDir dir;
    std::unique_ptr<TestUser> user;
    std::string image;
};

const char kFirst[] = "1_01_S_20230315_050000_E_20230315_050003";
const char kSecond[] = "2_02_S_20230315_060000_E_20230315_084639";

// The environment pkexec gives the program it starts: its own few variables, root's home, the
// invoking user's id, and nothing of the user's session.
TEST_F(OwnerTest, ElevatedCopyHandsTheFolderBackupsAndSideFilesToTheUser) {
    const std::string folder = user->Home() + "/Tapewell";
    std::string seenWhileRunning;
    // Stopped in the middle of the second backup: the files made so far, the timestamps files
    // beside the AVIs among them, are the user's already.
    SignalledRun run = RunAndSignalOn(
        {kCli, "--progress", "backup", "--all", "--format", "avi", "--from", "2023-03-15 00:00:00", "--to",
         "2023-03-15 23:59:59"},
        {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "USER=root", "LOGNAME=root", "SHELL=/bin/bash",
         "PKEXEC_UID=" + std::to_string(user->Uid()), "ZARU_DISKS=" + image},
        std::string(kSecond) + ".avi  60%", SIGSTOP, false, [&](pid_t pid) {
            for (const std::string& path : {folder, folder + "/" + kFirst + ".avi", folder + "/" + kSecond + ".avi",
                                            folder + "/" + kSecond + ".srt"}) {
                seenWhileRunning += path + " " + Owner(path) + "\n";
            }
            ::kill(pid, SIGCONT);
        });
    ASSERT_TRUE(run.signalled) << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    const std::string ids = UserIds();
    EXPECT_EQ(seenWhileRunning, folder + " " + ids + "\n" + folder + "/" + kFirst + ".avi " + ids + "\n" + folder + "/" +
                                    kSecond + ".avi " + ids + "\n" + folder + "/" + kSecond + ".srt " + ids + "\n");
    // Afterwards: the two backups with their timestamps files, the manifest and the
    // batch's report beside them, and nothing in the user's home or runtime folder that is not his.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        files.push_back(name.rfind("tapewell-report-", 0) == 0 ? "tapewell-report" + entry.path().extension().string() : name);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{std::string(kFirst) + ".avi", std::string(kFirst) + ".srt",
                                               std::string(kSecond) + ".avi", std::string(kSecond) + ".srt", "SHA256SUMS",
                                               "tapewell-report.csv", "tapewell-report.html"}));
    EXPECT_EQ(NotOwnedBy(user->Home(), user->Uid(), user->Gid()), "");
    EXPECT_EQ(NotOwnedBy(user->Runtime(), user->Uid(), user->Gid()), "");
}

// sudo tapewell-cli backup: the folder levels it makes are the user's, the levels that were there
// stay as they were, and the backups are his, in both formats.
TEST_F(OwnerTest, SudoBackupLeavesTheFilesToTheUser) {
    const std::string existing = dir.File("root-owned");
    ASSERT_TRUE(fs::create_directory(existing));
    for (const char* format : {"dav", "avi"}) {
        SCOPED_TRACE(format);
        const std::string made = existing + "/made-" + format, out = made + "/deeper";
        CommandResult result =
            RunCommand("env SUDO_UID=" + std::to_string(user->Uid()) + " SUDO_GID=" + std::to_string(user->Gid()) +
                       " SUDO_USER=" + user->Name() + " HOME=/root ZARU_DISKS=" + image + " " + kCli +
                       " backup --rows 1 --format " + format + " --out " + out + kDay);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(Owner(existing), "0:0");
        EXPECT_EQ(NotOwnedBy(made, user->Uid(), user->Gid()), "");
        EXPECT_EQ(Owner(out + "/" + kFirst + "." + format), UserIds());
        // Into a folder that is there already: the file is the user's, the folder stays root's.
        result = RunCommand("env SUDO_UID=" + std::to_string(user->Uid()) + " SUDO_GID=" + std::to_string(user->Gid()) +
                            " ZARU_DISKS=" + image + " " + kCli + " backup --rows 1 --format " + format + " --out " +
                            existing + kDay);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(Owner(existing), "0:0");
    }
    EXPECT_EQ(Owner(existing + "/" + kFirst + ".dav"), UserIds());
    EXPECT_EQ(Owner(existing + "/" + kFirst + ".avi"), UserIds());
    // Without sudo's variables, root's backup stays root's.
    CommandResult own = RunCommand("env -u SUDO_UID -u SUDO_GID -u PKEXEC_UID ZARU_DISKS=" + image + " " + kCli +
                                   " backup --rows 1 --out " + dir.File("own/level") + kDay);
    EXPECT_EQ(own.exitCode, 0) << own.output;
    EXPECT_EQ(NotOwnedBy(dir.File("own"), 0, 0), "");
}

// A user-owned target folder may hold a link where a side index file once went (<name>.avi.idx): the
// writer keeps its index in an unnamed file now, and neither follows the link nor hands its target
// over, whether the link was there before or put there while the backup runs.
TEST_F(OwnerTest, ASideFileLinkIsNotFollowed) {
    const std::string out = dir.File("linked");
    ASSERT_TRUE(fs::create_directory(out));
    const std::string name = "1_02_S_20230315_060000_E_20230315_084639", victim = dir.File("victim");
    std::ofstream(victim) << "root's own";
    fs::create_symlink(victim, out + "/" + name + ".avi.idx");
    // The link is put back while it runs, should anything have taken it away.
    SignalledRun run = RunAndSignalOn(
        {kCli, "--progress", "backup", "--rows", "2", "--format", "avi", "--out", out, "--from", "2023-03-15 00:00:00",
         "--to", "2023-03-15 23:59:59"},
        {"PATH=/usr/bin:/bin", "SUDO_UID=" + std::to_string(user->Uid()), "SUDO_GID=" + std::to_string(user->Gid()),
         "ZARU_DISKS=" + image},
        name + ".avi  4%", SIGSTOP, false, [&](pid_t pid) {
            if (!fs::is_symlink(out + "/" + name + ".avi.idx")) fs::create_symlink(victim, out + "/" + name + ".avi.idx");
            ::kill(pid, SIGCONT);
        });
    ASSERT_TRUE(run.signalled) << run.output;
    EXPECT_NE(run.output.find("Success!"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_symlink(out + "/" + name + ".avi.idx"));
    EXPECT_EQ(Owner(victim), "0:0");
    EXPECT_EQ(fs::file_size(victim), 10u);
}

}  // namespace
