// The search page against real disk images: disk discovery, the search's checks and outcomes,
// pages of 100 rows, the check boxes and the size label, and the backup request with its hand-over.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "EngineFixture.h"
#include "GuiHarness.h"
#include "app/TapewellDlg.h"
#include "search/ResultPages.h"

using namespace testdisk;

namespace {

// Each test gets its own temporary folder, and ZARU_DISKS points at its "disks" subfolder before
// the dialog starts, so disk discovery sees only the image the test made.
class SearchPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These globals are shared by every test, so each test starts with both of them cleared.
        g_bStopAll = false;
        g_bExitApp = false;
        std::filesystem::create_directories(dir.File("disks"));
        ::setenv("ZARU_DISKS", dir.File("disks").c_str(), 1);
    }
    void TearDown() override {
        // The event loop runs for 20 ms after the dialog is deleted and before ZARU_DISKS is
        // removed.
        delete dialog;
        gui::PumpFor(20);
        ::unsetenv("ZARU_DISKS");
    }
    // Starts the main window and waits for the disk discovery to end.
    void Open() {
        dialog = new CTapewellDlg();
        dialog->Show();
        ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
        page = dialog->m_dlgFileSearch;
        ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
        // Backups of a test go to its own folder.
        page->m_strBackupPath = dir.File("out");
        page->m_editPath->SetValue(page->m_strBackupPath);
    }
    // `count` recordings today on channel 1 (main), each 1 s, start milliseconds = its number.
    void MakeDisk(int count, uint8_t channel = 1, zaru::Stream stream = zaru::Stream::Main,
                  uint16_t type = zaru::kRecordTime) {
        // The disk, number 6, is created only once, and later calls append to the same image. This
        // is how PagesOfOneHundred grows from 100 to 101 recordings.
        image = dir.File("disks/d.img");
        if (!std::filesystem::exists(image)) CreateDisk(image, 6);
        wxDateTime today = wxDateTime::Today();
        for (int i = 0; i < count; ++i) {
            Recording r;
            r.channel = channel;
            r.stream = stream;
            r.type = type;
            // Recording i starts i seconds after 01:00:00 today, so every recording has its own
            // second: i = 99 gives 01:01:39 and i = 3661 gives 02:01:01.
            r.start = MakeDvrTime(today.GetYear(), today.GetMonth() + 1, today.GetDay(), 1 + i / 3600,
                                  i / 60 % 60, i % 60);
            // For fewer than 1000 recordings, startMs equals the recording's number, and the
            // backup tests use it to tell which result was handed over.
            r.startMs = static_cast<uint16_t>(i % 1000);
            r.frames = Gop(2, 10, false, 3000);
            AddRecording(image, r);
        }
    }
    void Search() {
        gui::Press(page->m_btnSearch);
        // The checks after each Search read the page after only 10 ms of pumping.
        gui::PumpFor(10);
    }
    std::string Cell(int row, int column) { return page->m_listResult->GetItemText(row, column).ToStdString(); }

    gui::ScriptedBoxes boxes;
    TempDir dir;
    std::string image;
    CTapewellDlg* dialog = nullptr;
    CFileSearch* page = nullptr;
};

// With an empty disks folder, discovery finds nothing. Search and Backup then each show exactly
// one message box, which ScriptedBoxes records.
TEST_F(SearchPageTest, NoDiskThenPleaseInsertDisk) {
    Open();
    EXPECT_EQ(page->m_staticStatus->GetLabel(), "NO DISK !");
    EXPECT_EQ(page->m_staticStatus->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_TRUE(page->m_btnRefresh->IsEnabled());
    EXPECT_EQ(page->m_comboDisk->GetCount(), 0u);
    Search();
    EXPECT_EQ(boxes.Count("Please insert disk first !"), 1);
    gui::Press(page->m_btnBackup);
    EXPECT_EQ(boxes.Count("Please select files first !"), 1);
}

TEST_F(SearchPageTest, DefaultsAndTheSearchChecks) {
    MakeDisk(3);
    Open();
    // Refresh is turned off once discovery has found a disk.
    EXPECT_FALSE(page->m_btnRefresh->IsEnabled()) << "disks were found";
    ASSERT_EQ(page->m_comboDisk->GetCount(), 1u);
    // Matches the number given to CreateDisk in MakeDisk.
    EXPECT_EQ(page->m_selectedDiskNumber, 6u);
    EXPECT_EQ(page->m_timeStart->GetValue(), "00:00:00");
    EXPECT_EQ(page->m_timeEnd->GetValue(), "23:59:59");
    EXPECT_EQ(page->m_dateStart->GetValue(), wxDateTime::Today().Format("%Y-%m-%d"));
    EXPECT_EQ(page->m_comboChannel->GetString(0), "All Channel");
    // Entry 0 is "All Channel", so entry n stands for channel n.
    EXPECT_EQ(page->m_comboChannel->GetString(64), "Channel - 64");
    EXPECT_EQ(page->m_comboType->GetStringSelection(), "All Record");
    EXPECT_EQ(page->m_comboStream->GetStringSelection(), "Main Stream");
    EXPECT_TRUE(page->m_radioDav->GetValue());
    EXPECT_FALSE(page->m_editPath->IsEnabled());
    EXPECT_EQ(page->m_staticPage->GetLabel(), "0/0");
    gui::Press(page->m_btnBackup);
    EXPECT_EQ(boxes.Count("Please select files first !"), 1);

    // An end time equal to the start time is refused.
    page->m_timeEnd->SetValue("00:00:00");
    Search();
    EXPECT_EQ(boxes.Count("Search time is unreasonable, please reset it !"), 1);
    // An hour past 23 is refused too; the count rising to 2 shows that a second box was shown.
    page->m_timeEnd->SetValue("25:00:00");
    Search();
    EXPECT_EQ(boxes.Count("Search time is unreasonable, please reset it !"), 2);
    page->m_timeEnd->SetValue("23:59:59");

    // Every recording from MakeDisk is on channel 1, so this search finds nothing.
    page->m_comboChannel->SetSelection(2);  // no recording on channel 2
    Search();
    EXPECT_EQ(page->m_staticStatus->GetLabel(), "No Files!");
    EXPECT_EQ(page->m_chkAllPages->GetLabel(), "All Pages (0)");
    EXPECT_EQ(page->m_staticPage->GetLabel(), "0/0");
    EXPECT_EQ(page->m_staticSize->GetLabel(), "0 KB");
    EXPECT_FALSE(page->m_btnNext->IsEnabled());
    EXPECT_FALSE(page->m_btnPrev->IsEnabled());
}

// Exactly 100 results fill one page; one more recording makes a second page.
TEST_F(SearchPageTest, PagesOfOneHundred) {
    MakeDisk(100);
    Open();
    Search();
    EXPECT_EQ(page->m_listResult->GetItemCount(), 100);
    EXPECT_EQ(page->m_staticPage->GetLabel(), "1/1");
    EXPECT_EQ(page->m_chkAllPages->GetLabel(), "All Pages (1)");
    EXPECT_TRUE(page->m_chkAllPages->GetValue());
    EXPECT_TRUE(page->m_chkAll->GetValue());
    EXPECT_FALSE(page->m_btnNext->IsEnabled());
    // The first column numbers results from 1 across all pages. Row 99 of page 1 is therefore
    // "100", and row 0 of page 2 is "101".
    EXPECT_EQ(Cell(99, 0), "100");
    EXPECT_EQ(page->m_staticSize->GetLabel(), FormatSizeText(page->m_totalSizeKB));

    MakeDisk(1);  // 101 recordings
    Search();
    EXPECT_EQ(page->m_staticPage->GetLabel(), "1/2");
    EXPECT_EQ(page->m_chkAllPages->GetLabel(), "All Pages (2)");
    // "All Pages" starts ticked only when the search has a single page.
    EXPECT_FALSE(page->m_chkAllPages->GetValue());
    EXPECT_TRUE(page->m_btnNext->IsEnabled());
    EXPECT_FALSE(page->m_btnPrev->IsEnabled());
    gui::Press(page->m_btnNext);
    EXPECT_EQ(page->m_staticPage->GetLabel(), "2/2");
    ASSERT_EQ(page->m_listResult->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "101");
    EXPECT_TRUE(page->m_btnPrev->IsEnabled());
    EXPECT_FALSE(page->m_btnNext->IsEnabled());
    gui::Press(page->m_btnPrev);
    EXPECT_EQ(page->m_listResult->GetItemCount(), 100);
    EXPECT_EQ(Cell(0, 0), "1");
}

// Two sub-stream and two main-stream manual recordings on channel 3. A sub-stream search must
// return just the two sub-stream ones.
TEST_F(SearchPageTest, SubStreamChannelThreeManual) {
    MakeDisk(2, 3, zaru::Stream::Sub, zaru::kRecordManual);
    MakeDisk(2, 3, zaru::Stream::Main, zaru::kRecordManual);
    Open();
    page->m_comboChannel->SetSelection(3);
    page->m_comboType->SetSelection(2);    // "Manual Record"
    page->m_comboStream->SetSelection(1);  // "Sub Stream"
    Search();
    EXPECT_EQ(page->m_condition.mainChannelMask, 0u);
    // Channel 3 is bit 2 of the sub-stream mask, which gives 4. The main mask stays 0 because only
    // the sub stream was chosen.
    EXPECT_EQ(page->m_condition.subChannelMask, 4u);
    EXPECT_EQ(page->m_condition.typeMask, 0x30);
    EXPECT_EQ(page->m_condition.diskNumber, 6u);
    ASSERT_EQ(page->m_listResult->GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 4), "3");
    EXPECT_EQ(Cell(0, 5), "Manual Record");
    EXPECT_EQ(Cell(0, 6), "H.264");
}

TEST_F(SearchPageTest, TicksAllBoxesAndSizeLabel) {
    MakeDisk(150);
    Open();
    Search();
    // All recordings are built alike, so every row has the same size, read in KB from column 3. A
    // fully ticked first page of 100 rows is then 100 times that size.
    const uint64_t rowKB = std::stoull(Cell(0, 3));
    EXPECT_EQ(page->m_staticSize->GetLabel(), FormatSizeText(100 * rowKB));
    page->m_chkAllPages->SetValue(true);
    // After each programmatic change, the test calls the page's handler itself.
    page->OnCheckAllPages();
    EXPECT_EQ(page->m_staticSize->GetLabel(), FormatSizeText(page->m_totalSizeKB));
    // Unticking a row clears both boxes; the label shows the ticked rows.
    page->m_listResult->CheckItem(5, false);
    page->OnListItemChanged();
    EXPECT_FALSE(page->m_chkAll->GetValue());
    EXPECT_FALSE(page->m_chkAllPages->GetValue());
    // Only the unticked row is gone from the label: 99 rows.
    EXPECT_EQ(page->m_staticSize->GetLabel(), FormatSizeText(99 * rowKB));
    page->m_chkAll->SetValue(false);
    page->OnCheckAll();
    EXPECT_EQ(page->m_staticSize->GetLabel(), "0 KB");
    EXPECT_FALSE(page->m_listResult->IsItemChecked(0));
}

TEST_F(SearchPageTest, BackupHandsOverTheTickedRowsOrEveryPage) {
    MakeDisk(150);
    Open();
    Search();
    BackupEngine& engine = dialog->m_dlgFileBackup->Engine();
    // Ticked rows of the page in view: rows 3 and 7 only.
    page->m_chkAll->SetValue(false);
    page->OnCheckAll();
    page->m_listResult->CheckItem(3, true);
    page->m_listResult->CheckItem(7, true);
    // Chooses the .avi extension checked below.
    page->OnBnClickedAvi();
    gui::Press(page->m_btnBackup);
    ASSERT_EQ(engine.GetPendingFiles().size(), 2u);
    const RecordFileInfo& seventh = engine.GetPendingFiles().back();
    // Result positions start at 1, so row 7 of page 1 is position 8.
    const tag_ZRFILEAVINFO* entry = page->m_results->GetInfoAt(reinterpret_cast<ZRPOSITION>(static_cast<uintptr_t>(8)));
    EXPECT_EQ(seventh.locator, entry->locator);
    EXPECT_EQ(seventh.startMs, entry->startMs);
    // Ties the handed-over record back to recording 7 made by MakeDisk.
    EXPECT_EQ(seventh.startMs, 7);
    EXPECT_EQ(seventh.endMs, entry->endMs);
    EXPECT_EQ(seventh.startTime, entry->startTime);
    EXPECT_EQ(seventh.endTime, entry->endTime);
    EXPECT_EQ(seventh.size, entry->size);
    EXPECT_EQ(seventh.type, entry->type);
    EXPECT_EQ(seventh.codec, entry->codec);
    EXPECT_EQ(engine.GetPendingExtension(), ".avi");
    EXPECT_EQ(engine.GetPendingFolder(), page->m_strBackupPath.ToStdString());
    // The task list page comes to the front and takes the batch.
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage == dialog->m_dlgFileBackup; }));
    ASSERT_TRUE(gui::PumpUntil([&] { return engine.GetTotalCount() == 2; }));
    EXPECT_EQ(dialog->m_btnTaskList->GetTabState(), 1);
    // Waits until the engine is fully idle before the second batch is handed over.
    ASSERT_TRUE(gui::PumpUntil([&] { return !engine.IsHandingOver() && !engine.IsWritingReports() && engine.GetRunningListSize() == 0 && engine.GetWaitingListSize() == 0; }));

    // Every page: all 150, in result order.
    dialog->ShowPage(0);
    page->m_chkAllPages->SetValue(true);
    page->OnCheckAllPages();
    gui::Press(page->m_btnBackup);
    ASSERT_EQ(engine.GetPendingFiles().size(), 150u);
    EXPECT_EQ(engine.GetPendingFiles().back().startMs, 149);
    // 152 is the two earlier tasks plus all 150 results.
    ASSERT_TRUE(gui::PumpUntil([&] { return engine.GetTotalCount() == 152; }));
}

TEST_F(SearchPageTest, ChoosingTheFolder) {
    MakeDisk(1);
    Open();
    const wxString before = page->m_editPath->GetValue();
    EXPECT_EQ(before, dir.File("out"));
    // An empty string stands for cancel. The chooser answers "x" to any other title, so a wrong
    // title would change the folder and fail the check below.
    SetFolderChooser([](wxWindow*, const wxString& title) { return title == "Choose backup path" ? wxString() : "x"; });
    gui::Press(page->m_btnBrowse);
    EXPECT_EQ(page->m_editPath->GetValue(), before) << "cancel keeps the folder";
    SetFolderChooser([&](wxWindow*, const wxString&) { return wxString(dir.File("chosen")); });
    gui::Press(page->m_btnBrowse);
    EXPECT_EQ(page->m_editPath->GetValue(), dir.File("chosen"));
    EXPECT_EQ(page->m_strBackupPath, dir.File("chosen"));
    // Puts back the default chooser for later tests.
    SetFolderChooser(nullptr);
}

TEST_F(SearchPageTest, FailedDiskOpenEmptiesTheDisksAndTheList) {
    MakeDisk(5);
    Open();
    Search();
    ASSERT_EQ(page->m_listResult->GetItemCount(), 5);
    // Renaming the image away makes the disk vanish between the search and the backup.
    std::filesystem::rename(image, dir.File("gone.img"));  // the disk was taken away
    // The failed read empties the disk list and the result list and queues nothing.
    gui::Press(page->m_btnBackup);
    EXPECT_EQ(boxes.Count("Failed to read the disk ! Please check that if the disk is properly connected."), 1);
    EXPECT_EQ(page->m_comboDisk->GetCount(), 0u);
    EXPECT_TRUE(page->m_btnRefresh->IsEnabled());
    EXPECT_EQ(page->m_listResult->GetItemCount(), 0);
    EXPECT_TRUE(dialog->m_dlgFileBackup->Engine().GetPendingFiles().empty());
    Search();
    EXPECT_EQ(boxes.Count("Please insert disk first !"), 1);
    // A search on a vanished disk fails the same way.
    std::filesystem::rename(dir.File("gone.img"), image);
    // The image is put back and Refresh finds it again; it is then removed again, so this time the
    // failure happens during the search itself.
    gui::Press(page->m_btnRefresh);
    std::filesystem::rename(image, dir.File("gone.img"));
    Search();
    EXPECT_EQ(page->m_staticStatus->GetLabel(), "Failed to get files! Please check your disk and refresh disk again.");
    EXPECT_EQ(page->m_comboDisk->GetCount(), 0u);
}

}  // namespace
