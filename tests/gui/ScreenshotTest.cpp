// Not a check: with TAPEWELL_SCREENSHOTS set (scripts/screenshot.sh does it) this searches the demo
// disk in the real main window and photographs both pages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Command.h"
#include "GuiHarness.h"
#include "app/TapewellDlg.h"

namespace {

// Both pages with the demo disk's results: the search page after the default search, the task
// list while the backup of every result runs.
TEST(ScreenshotTest, BothPagesWithRealResults) {
    const char* folder = std::getenv("TAPEWELL_SCREENSHOTS");
    if (folder == nullptr) GTEST_SKIP() << "set TAPEWELL_SCREENSHOTS=FOLDER to take the screenshots";
    gui::ScriptedBoxes boxes;
    auto* dialog = new CTapewellDlg();
    dialog->Show();
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
    CFileSearch* page = dialog->m_dlgFileSearch;
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
    ASSERT_GT(page->m_comboDisk->GetCount(), 0u) << "ZARU_DISKS must name the demo disk";
    page->m_strBackupPath = testing::TempDir() + "tapewell-shots";
    page->m_editPath->SetValue(page->m_strBackupPath);
    gui::Press(page->m_btnSearch);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_listResult->GetItemCount() > 0; }));
    page->OnBnClickedAvi();
    gui::PumpFor(400);
    const std::string shoot = "import -frame -window Tapewell_v1.0.4 ";
    EXPECT_EQ(testdisk::RunCommand(shoot + folder + "/search-page.png").exitCode, 0);

    gui::Press(page->m_btnBackup);
    CFileBackup* tasks = dialog->m_dlgFileBackup;
    // Two tasks done, the third on its way.
    ASSERT_TRUE(gui::PumpUntil([&] { return tasks->GetRowCount() > 2 && gui::ProgressAtLeast(tasks->GetCell(2, kColProgress), 40); }));
    gui::PumpFor(400);
    EXPECT_EQ(testdisk::RunCommand(shoot + folder + "/task-list.png").exitCode, 0);
    g_bExitApp = true;
    dialog->OnCancel();
    delete dialog;
    g_bExitApp = false;
}

}  // namespace
