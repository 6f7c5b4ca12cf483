// Not a check: with TAPEWELL_SCREENSHOT set (scripts/screenshot.sh does it) this runs a backup of
// the demo disk in the real main window and photographs the screen while the task list shows it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BackupRequest.h"
#include "Command.h"
#include "DiskDiscovery.h"
#include "DvrTime.h"
#include "GuiHarness.h"
#include "ResultPages.h"
#include "SearchCriteria.h"
#include "SearchRunner.h"
#include "TapewellDlg.h"

namespace {

TEST(ScreenshotTest, TaskListDuringABackup) {
    const char* target = std::getenv("TAPEWELL_SCREENSHOT");
    if (target == nullptr) GTEST_SKIP() << "set TAPEWELL_SCREENSHOT=FILE.png to take the screenshot";
    gui::ScriptedBoxes boxes;
    auto* dialog = new CTapewellDlg();
    dialog->Show();
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
    CZRList disks(10);
    ASSERT_TRUE(SearchDisks(disks)) << "ZARU_DISKS must name the demo disk";
    std::string name = DescriptionsOf(disks)[0];
    disks.RemoveAll();
    SearchCriteria criteria;
    criteria.start = MakeDvrTime(2000, 1, 1, 0, 0, 0);
    criteria.end = MakeDvrTime(2063, 12, 31, 23, 59, 59);
    criteria.diskNumber = DiskNumberFromDescription(name.c_str());
    tag_ZRFILESEARCHCOND condition = BuildSearchCondition(criteria);
    IZRFileAVList* results = new IZRFileAVList();
    BackupEngine& engine = dialog->m_dlgFileBackup->Engine();
    ASSERT_NE(RunSearch(name.c_str(), &condition, *results, engine.m_openDisks).result, -1);
    ZRHANDLE disk = nullptr;
    ASSERT_EQ(SubmitBackupRequest(engine, name, CollectAllPages(*results), testing::TempDir() + "/tapewell-shot",
                                  ".avi", disk),
              BackupRequestResult::Submitted);
    delete results;
    dialog->ShowPage(1);
    // Two tasks done, the third on its way.
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_dlgFileBackup->GetCell(2, kColProgress) == "44%"; }));
    gui::PumpFor(300);
    EXPECT_EQ(testdisk::RunCommand(std::string("import -frame -window Tapewell_v1.0.4 ") + target).exitCode, 0);
    g_bExitApp = true;
    dialog->OnCancel();
    delete dialog;
}

}  // namespace
