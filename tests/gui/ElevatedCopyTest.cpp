// The window as the elevated copy runs it for a user (root, with pkexec's PKEXEC_UID naming him):
// the search page offers his ~/Tapewell, and a backup made there, folder and file, is his.
#include <gtest/gtest.h>

#include <filesystem>

#include "Command.h"
#include "GuiHarness.h"
#include "ScopedVariables.h"
#include "TestDisk.h"
#include "TestUser.h"
#include "app/TapewellDlg.h"

using namespace testdisk;

namespace {

TEST(ElevatedCopyTest, TheUsersTapewellFolderIsTheDefaultAndTheBackupsAreHis) {
    // The test is skipped, with the reason, whenever TestUser::WhyNot returns a non-empty text.
    std::string why = TestUser::WhyNot();
    if (!why.empty()) GTEST_SKIP() << why;
    TestUser user;
    ASSERT_TRUE(user.Made()) << "useradd failed";
    TempDir dir;
    std::filesystem::create_directories(dir.File("disks"));
    const std::string image = dir.File("disks/d.img");
    // The recording is synthesized to start at 01:00 today, for 3 seconds, on channel 2.
    const std::string today = wxDateTime::Today().Format("%Y-%m-%d").ToStdString();
    ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " create " + image + " --size 64M").exitCode, 0);
    ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " synth " + image + " --channel 2 --start '" + today +
                         " 01:00:00' --duration 3 --bitrate 500000").exitCode, 0);
    // The environment of a pkexec run: only PKEXEC_UID names the user, the sudo variables are
    // removed, and HOME is root's, so the user's folder must come from the uid and not from HOME.
    ScopedVariables env({{"PKEXEC_UID", std::to_string(user.Uid())},
                           {"SUDO_UID", std::nullopt},
                           {"SUDO_GID", std::nullopt},
                           {"HOME", "/root"},
                           {"ZARU_DISKS", dir.File("disks")}});
    // Both global flags are cleared before the window is made, so it starts with neither set.
    g_bStopAll = false;
    g_bExitApp = false;
    gui::ScriptedBoxes boxes;
    auto* dialog = new CTapewellDlg();
    dialog->Show();
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
    CFileSearch* page = dialog->m_dlgFileSearch;
    // The Search button turns enabled once the page has found the disk; this waits up to 10 s.
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
    const std::string folder = user.Home() + "/Tapewell";
    EXPECT_EQ(page->m_strBackupPath, folder);
    EXPECT_EQ(page->m_editPath->GetValue().ToStdString(), folder);

    gui::Press(page->m_btnSearch);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_listResult->GetItemCount() == 1; }, 10000));
    gui::Press(page->m_btnBackup);
    // ScriptedBoxes answers the completion box with OK; seeing it exactly once marks the backup
    // finished.
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.Count("Backup completed !") == 1; }, 30000));
    CFileBackup* tasks = dialog->m_dlgFileBackup;
    ASSERT_EQ(tasks->GetRowCount(), 1);
    EXPECT_EQ(tasks->GetCell(0, kColProgress), "Success!");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + tasks->GetCell(0, kColFileName)));
    // Deleting the window and pumping afterwards lets pending work end before every file under the
    // user's home is checked for his uid and gid.
    delete dialog;
    gui::PumpFor(20);
    EXPECT_EQ(NotOwnedBy(user.Home(), user.Uid(), user.Gid()), "");
}

}  // namespace
