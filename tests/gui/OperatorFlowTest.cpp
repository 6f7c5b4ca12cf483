// The operator's whole way, with the mouse: a recorder disk of real FFmpeg video dated today, the
// default search lists it, two recordings ticked, AVI chosen, "Backup" pressed; the files that come
// out are accepted by ffprobe and decode cleanly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "Command.h"
#include "EngineFixture.h"
#include "GuiHarness.h"
#include "app/TapewellDlg.h"

using namespace testdisk;

namespace {

void ClickWithMouse(wxWindow* control) { gui::MouseClick(control); }

TEST(OperatorFlowTest, SearchTickTwoAndBackUpAsAvi) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("disks"));
    const std::string image = dir.File("disks/demo.img"), video = dir.File("v.h264"), sound = dir.File("s.alaw");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -pix_fmt yuv420p "
                         "-c:v libx264 -preset ultrafast -g 25 -f h264 " + video).exitCode, 0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=500:sample_rate=8000 -t 4 -ac 1 -f alaw " +
                         sound).exitCode, 0);
    ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " create " + image + " --disk-number 1 --size 256M").exitCode, 0);
    const std::string today = wxDateTime::Today().Format("%Y-%m-%d").ToStdString();
    for (int channel : {1, 2, 5}) {
        ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " add " + image + " --channel " + std::to_string(channel) +
                             " --start '" + today + " 0" + std::to_string(channel) + ":00:00' --video " + video +
                             " --audio " + sound).exitCode, 0);
    }
    const std::string imageHash = RunCommand("sha256sum " + image, false).output.substr(0, 64);
    ::setenv("ZARU_DISKS", dir.File("disks").c_str(), 1);
    gui::ScriptedBoxes boxes;
    auto* dialog = new CTapewellDlg();
    dialog->Show();
    dialog->Raise();
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
    CFileSearch* page = dialog->m_dlgFileSearch;
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
    page->m_strBackupPath = dir.File("out");
    page->m_editPath->SetValue(page->m_strBackupPath);

    ClickWithMouse(page->m_btnSearch);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_listResult->GetItemCount() == 3; }, 10000));
    // Untick everything with "All", then tick the first and the third recording.
    ClickWithMouse(page->m_chkAll);
    ASSERT_TRUE(gui::PumpUntil([&] { return !page->m_listResult->IsItemChecked(0); }, 5000));
    EXPECT_EQ(page->m_staticSize->GetLabel(), "0 KB");
    for (long row : {0L, 2L}) gui::MouseClickRowBox(page->m_listResult, row);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_listResult->IsItemChecked(2); }, 5000));
    EXPECT_TRUE(page->m_listResult->IsItemChecked(0));
    EXPECT_FALSE(page->m_listResult->IsItemChecked(1));
    EXPECT_FALSE(page->m_chkAll->GetValue());
    EXPECT_FALSE(page->m_chkAllPages->GetValue());
    // "All pages" ticked and unticked with the mouse leaves nothing ticked; the two rows again.
    ClickWithMouse(page->m_chkAllPages);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_listResult->IsItemChecked(1); }, 5000));
    EXPECT_TRUE(page->m_chkAll->GetValue());
    ClickWithMouse(page->m_chkAllPages);
    ASSERT_TRUE(gui::PumpUntil([&] { return !page->m_listResult->IsItemChecked(0); }, 5000));
    EXPECT_FALSE(page->m_chkAll->GetValue());
    for (long row : {0L, 2L}) gui::MouseClickRowBox(page->m_listResult, row);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_listResult->IsItemChecked(2); }, 5000));
    ClickWithMouse(page->m_radioAvi);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->m_strFileExt == ".avi"; }, 5000));
    ClickWithMouse(page->m_btnBackup);

    CFileBackup* tasks = dialog->m_dlgFileBackup;
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.Count("Backup completed !") == 1; }, 30000));
    EXPECT_EQ(dialog->m_pCurPage, tasks);
    ASSERT_EQ(tasks->GetRowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(tasks->GetCell(row, kColProgress), "Success!");
        const std::string file = dir.File("out") + "/" + tasks->GetCell(row, kColFileName);
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + file).output,
                  "h264\npcm_s16le\n");
        EXPECT_EQ(RunCommand("ffmpeg -v error -i " + file + " -f null -").output, "") << file;
    }
    EXPECT_EQ(tasks->GetCell(1, kColChannel), "5");
    // The evidence: the files check out against the folder's SHA256SUMS, each row's tip names the
    // batch's report, and the search and backup left the disk image as it was.
    CommandResult sums = RunCommand("cd " + dir.File("out") + " && sha256sum --strict -c SHA256SUMS");
    EXPECT_EQ(sums.exitCode, 0) << sums.output;
    EXPECT_EQ(std::count(sums.output.begin(), sums.output.end(), '\n'), 4) << sums.output;  // two AVIs, their .srt files
    wxRect rect;
    ASSERT_TRUE(tasks->m_listTask->GetItemRect(0, rect));
    const std::string tip = tasks->ReasonTipAt(rect.GetPosition() + wxPoint(4, rect.height / 2)).ToStdString();
    ASSERT_EQ(tip.rfind("Report: " + dir.File("out") + "/tapewell-report-", 0), 0u) << tip;
    EXPECT_TRUE(std::filesystem::exists(tip.substr(8))) << tip;
    EXPECT_EQ(RunCommand("sha256sum " + image, false).output.substr(0, 64), imageHash);
    delete dialog;
    gui::PumpFor(20);
    ::unsetenv("ZARU_DISKS");
}

}  // namespace
