// The real windows under a display: tab switching and slots, Enter and Escape, both exit
// questions, the task list page during real backups (rows, progress, counters, colours, stop all,
// remove completed), the skinned button and the timed message box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/tooltip.h>

#include "Command.h"
#include "EngineFixture.h"
#include "GuiHarness.h"
#include "ScreenPixels.h"
#include "app/AppEvents.h"
#include "app/MessageDlgTime.h"
#include "app/SkinBitmaps.h"
#include "app/TapewellDlg.h"
#include "search/BackupRequest.h"

using namespace testdisk;

namespace {

// Fixture that builds a real main window for each test and tears it down afterwards. Tests reach
// the window's pages, buttons and backup engine directly through its members.
class MainWindowTest : public ::testing::Test {
protected:
    // Both globals are cleared before the window exists, because the exit tests and stop-all leave
    // them set. The ASSERT ends the test when the event loop never makes a page current.
    void SetUp() override {
        g_bStopAll = false;
        g_bExitApp = false;
        dialog = new CTapewellDlg();
        dialog->Show();
        ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
    }
    // `dialog` may already be null when a test deleted it itself; deleting null does nothing. The
    // short pump drains events queued by the destroyed window before the globals are cleared for
    // the next test.
    void TearDown() override {
        delete dialog;  // the task list page stops and waits for its worker first
        gui::PumpFor(20);
        g_bStopAll = false;
        g_bExitApp = false;
    }

    // A disk image with `count` recordings of `frames` frames, handed to the task list page the way
    // the search page's backup request does.
    void Backup(int count, int frames, const std::string& extension = ".dav") {
        // Each pass adds one recording to the shared image on channel 1 + i, all starting at the
        // same moment. Each recording's entry becomes the RecordFileInfo that the search page
        // would hand over.
        std::vector<RecordFileInfo> records;
        for (int i = 0; i < count; ++i) {
            Recording r;
            // The cast keeps only the low byte, so channels stay distinct only while `count` is at
            // most 255.
            r.channel = static_cast<uint8_t>(1 + i);
            r.start = MakeDvrTime(2023, 3, 15, 8, 0, 0);
            r.frames = Gop(frames, 25, true, 2000);
            records.push_back(RecordOf(AddRecording(Image(), r).entry));
        }
        Submit(records, extension);
    }
    // The image is created once per test and reused after that, so a second Backup call adds its
    // recordings to the same disk. Calling it also sets `image`, which Submit builds its path
    // from.
    std::string Image() {
        image = dir.File("d.img");
        if (!std::filesystem::exists(image)) CreateDisk(image, 3);
        return image;
    }
    // `image` must already be set, by Image() or directly, because the request path is built from
    // it. The handle is only an output of the request and is not used further. A failed ASSERT
    // returns before the page switch.
    void Submit(const std::vector<RecordFileInfo>& records, const std::string& extension) {
        ZRHANDLE disk = nullptr;
        ASSERT_EQ(SubmitBackupRequest(dialog->m_dlgFileBackup->Engine(), "Test path=[" + image + "]3", records,
                                      dir.File("out"), extension, disk),
                  BackupRequestResult::Submitted);
        // Index 1 is the task list tab; the tab test maps 0 to the search page.
        dialog->ShowPage(1);
    }
    // Reads the page's own cell text for a row, such as "Waiting", "Success!", "Abort!" or a
    // percentage, not the list control's text.
    std::string Progress(int row) { return dialog->m_dlgFileBackup->GetCell(row, kColProgress); }
    BackupEngine& Engine() { return dialog->m_dlgFileBackup->Engine(); }
    // The engine is idle only when it is not handing tasks over, not writing reports, and has no
    // running and no waiting tasks. Tests pair this check with the completion box count, so that
    // both the engine and the window have finished.
    bool Idle() { return !Engine().IsHandingOver() && !Engine().IsWritingReports() && Engine().GetRunningListSize() == 0 && Engine().GetWaitingListSize() == 0; }

    // Each message box takes the next answer queued with Answer and is recorded with its text,
    // caption and style. It outlives `dialog`, because TearDown deletes the window before members
    // are destroyed.
    gui::ScriptedBoxes boxes;
    TempDir dir;
    std::string image;
    CTapewellDlg* dialog = nullptr;
};

TEST_F(MainWindowTest, TabsSwitchPagesAndKeepTheirSlots) {
    EXPECT_EQ(dialog->GetTitle(), "Tapewell_v1.0.4");
    EXPECT_EQ(dialog->m_pCurPage, dialog->m_dlgFileSearch);
    EXPECT_TRUE(dialog->m_dlgFileSearch->IsShown());
    EXPECT_FALSE(dialog->m_dlgFileBackup->IsShown());
    EXPECT_EQ(dialog->m_btnFileSearch->GetTabState(), 1);
    EXPECT_EQ(dialog->m_btnTaskList->GetTabState(), 0);
    EXPECT_EQ(dialog->m_dlgFileSearch->m_pMainDlg, dialog);
    EXPECT_EQ(dialog->m_dlgFileBackup->m_pMainDlg, nullptr) << "set when the page is first shown";
    // Slots: 40 pixels high from y 40 and 78; the active one widened 5 left and 2 right.
    const wxRect slot0 = dialog->m_rcTab[0], slot1 = dialog->m_rcTab[1];
    // The second slot starts 38 below the first, so the 40-pixel slots overlap by 2 rows.
    EXPECT_EQ(slot0.y, 40);
    EXPECT_EQ(slot1.y, 78);
    EXPECT_EQ(slot0.height, 40);
    EXPECT_EQ(slot0.x, 22);
    // The last pixel of slot 0 is divider.x + 1, so the slot reaches 2 pixels into the divider.
    // The active tab's extra 2 pixels on the right reach divider.x + 3.
    EXPECT_EQ(slot0.GetRight() + 1, dialog->m_divider->GetRect().x + 2);
    // Worked example: a slot at x 22 of width w becomes the rectangle (17, 40, w + 7, 40) while it
    // is active.
    EXPECT_EQ(dialog->m_btnFileSearch->GetRect(), wxRect(slot0.x - 5, slot0.y, slot0.width + 7, 40));
    EXPECT_EQ(dialog->m_btnTaskList->GetRect(), slot1);

    gui::Click(dialog->m_btnTaskList);
    EXPECT_EQ(dialog->m_pCurPage, dialog->m_dlgFileBackup);
    EXPECT_TRUE(dialog->m_dlgFileBackup->IsShown());
    EXPECT_FALSE(dialog->m_dlgFileSearch->IsShown());
    EXPECT_EQ(dialog->m_btnTaskList->GetTabState(), 1);
    EXPECT_EQ(dialog->m_btnFileSearch->GetTabState(), 0);
    EXPECT_EQ(dialog->m_btnTaskList->GetRect(), wxRect(slot1.x - 5, slot1.y, slot1.width + 7, 40));
    EXPECT_EQ(dialog->m_btnFileSearch->GetRect(), slot0);
    // Only after this first show does the task page get its main dialog pointer.
    EXPECT_EQ(dialog->m_dlgFileBackup->m_pMainDlg, dialog);
    // The page sits right of the divider.
    EXPECT_EQ(dialog->m_dlgFileBackup->GetRect().x, dialog->m_divider->GetRect().GetRight() + 1);

    // Choosing the tab of the page on show changes nothing; a page request comes as an event.
    gui::Click(dialog->m_btnTaskList);
    EXPECT_EQ(dialog->m_pCurPage, dialog->m_dlgFileBackup);
    // A queued event is handled only when the loop runs, hence the pump.
    wxCommandEvent request(EVT_SHOW_PAGE);
    request.SetInt(0);
    wxQueueEvent(dialog, request.Clone());
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage == dialog->m_dlgFileSearch; }));
    // An index with no page, handled at once, leaves the current page as it was.
    request.SetInt(7);
    dialog->GetEventHandler()->ProcessEvent(request);
    EXPECT_EQ(dialog->m_pCurPage, dialog->m_dlgFileSearch);
}

TEST_F(MainWindowTest, EnterNeverClosesEscapeAsksFirst) {
    gui::Key(dialog, WXK_RETURN);
    EXPECT_FALSE(dialog->m_bClosed);
    EXPECT_TRUE(boxes.Shown().empty());

    // The queued Cancel answers the exit question, so Escape leaves the window open.
    boxes.Answer({wxCANCEL});
    gui::Key(dialog, WXK_ESCAPE);
    EXPECT_FALSE(dialog->m_bClosed);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Exit the application?");
    EXPECT_EQ(boxes.Shown()[0].caption, "Message");
    EXPECT_EQ(boxes.Shown()[0].style, wxOK | wxCANCEL | wxICON_QUESTION);

    // With no backup running, an accepted exit closes the window but leaves g_bExitApp false,
    // unlike the exit during a backup below.
    boxes.Answer({wxOK});
    gui::Key(dialog, WXK_ESCAPE);
    EXPECT_TRUE(dialog->m_bClosed);
    EXPECT_FALSE(g_bExitApp);
}

TEST_F(MainWindowTest, ClosingDuringABackupAsksStopsAndFinishesTheFile) {
    // Real H.264 from FFmpeg, so that the finished file can be judged.
    const std::string video = dir.File("v.h264");
    // Sixty seconds of 25 fps video with a keyframe every 25 frames give a backup long enough to
    // be caught mid-file.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 60 -pix_fmt yuv420p "
                         "-c:v libx264 -preset ultrafast -g 25 -f h264 " + video).exitCode, 0);
    ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " add " + Image() + " --channel 2 --start "
                         "'2023-03-15 08:00:00' --video " + video).exitCode, 0);
    OpenedDisk disk(image);
    SearchOutcome found = Search(disk.handle, Condition(2, 0, MakeDvrTime(2023, 3, 15, 0, 0, 0),
                                                        MakeDvrTime(2023, 3, 15, 23, 59, 59), 23, 3));
    ASSERT_EQ(found.results.size(), 1u);
    // The same recording is submitted twice, so the second task is still waiting while the first
    // is running.
    Submit({ToRecordFileInfo(found.results[0]), ToRecordFileInfo(found.results[0])}, ".avi");
    // Waiting for 8 % makes sure part of the output file exists before the exit is asked.
    ASSERT_TRUE(gui::PumpUntil([&] { return gui::ProgressAtLeast(Progress(0), 8); }));
    // The file name is read now, because the cells are gone once the window is deleted.
    const std::string file = dir.File("out") + "/" + dialog->m_dlgFileBackup->GetCell(0, kColFileName);

    boxes.Answer({wxCANCEL});
    // Declining returns false and sets no global; accepting returns true and sets both the exit
    // and stop-all flags.
    EXPECT_FALSE(dialog->OnCancel());
    EXPECT_EQ(boxes.Count("Backing up files, exit the application may cause damage to the backup files. Are you sure "
                          "you want to exit?"),
              1);
    EXPECT_FALSE(g_bExitApp);

    boxes.Answer({wxOK});
    EXPECT_TRUE(dialog->OnCancel());
    EXPECT_TRUE(g_bExitApp);
    EXPECT_TRUE(g_bStopAll);
    EXPECT_EQ(boxes.Count("Are you sure you want to stop all of the tasks?"), 0) << "stop all asks nothing at exit";
    delete dialog;  // the page waits for its worker, then finishes the file
    dialog = nullptr;
    // ffprobe naming the container "avi" shows that the stopped file was finished as a valid AVI.
    CommandResult probe = RunCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 " + file);
    EXPECT_EQ(probe.output, "avi\n");
    // With "-v error", any decode error would appear in the output, so empty output means the
    // whole file decodes.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + file + " -f null -").output, "");
    // Lets events left by the deleted window run out before TearDown, which then deletes null.
    gui::PumpFor(50);
}

// Thousands of tasks in the real window: every row shows its own task through a stop-all, through
// "Remove all completed" with live tasks behind the removed rows, and the list control draws what
// the rows hold. The buttons are clicked with the pointer.
TEST_F(MainWindowTest, ThousandsOfRowsStayRightThroughStopAllAndRemoval) {
    const std::string tool = ZARU_DISK_TOOL;
    image = dir.File("many.img");
    CreateDisk(image, 3, 256ull << 20, 4000);
    // 3000 short recordings on channel 1 from 01:00, plus one 20-second recording on channel 2
    // from midnight, give 3001 results. The channel 2 recording starts earliest.
    ASSERT_EQ(RunCommand(tool + " synth " + image + " --channel 1 --start '2023-03-15 01:00:00' --duration 1 "
                         "--bitrate 16000 --fps 5 --gop 5 --count 3000 --every 1").exitCode, 0);
    ASSERT_EQ(RunCommand(tool + " synth " + image + " --channel 2 --start '2023-03-15 00:00:00' --duration 20 "
                         "--bitrate 400000 --fps 25 --gop 25").exitCode, 0);
    std::vector<RecordFileInfo> records;
    {
        OpenedDisk disk(image);
        SearchOutcome found = Search(disk.handle, Condition(3, 0, MakeDvrTime(2023, 3, 15, 0, 0, 0),
                                                            MakeDvrTime(2023, 3, 15, 23, 59, 59), 23, 3));
        for (const auto& result : found.results) records.push_back(ToRecordFileInfo(result));
    }
    ASSERT_EQ(records.size(), 3001u);
    ASSERT_EQ(ChannelOf(records[0]), 2) << "the long recording comes first";
    // The running task's reads wait while `hold` is set, so the others stay waiting.
    std::atomic<bool> hold{true};
    // The hook runs on the running task's reads and spins in 1 ms sleeps while `hold` is true.
    // This keeps one task running and the other 3000 waiting.
    Engine().SetReadHook([&] {
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    CFileBackup* page = dialog->m_dlgFileBackup;
    Submit(records, ".dav");
    // All 3001 rows must exist and the hand-over must be over before rows are checked.
    ASSERT_TRUE(gui::PumpUntil([&] { return page->GetRowCount() == 3001 && !Engine().IsHandingOver(); }))
        << page->GetRowCount() << " rows";
    // The extra pump lets the list control catch up with the page's cells.
    gui::PumpFor(50);
    EXPECT_EQ(page->m_listTask->GetItemCount(), 3001);
    for (long row : {0L, 1L, 1500L, 3000L}) {
        // Prefix check: file names are numbered from 1 by task, so row 1500 must start with
        // "1501_".
        EXPECT_EQ(page->GetCell(static_cast<int>(row), kColFileName).rfind(std::to_string(row + 1) + "_", 0), 0u) << row;
        // For each sampled row, the list control shows exactly the page's cell text in every
        // column.
        for (int column = 0; column < kTaskColumnCount; ++column) {
            EXPECT_EQ(page->m_listTask->GetItemText(row, column).ToStdString(wxConvUTF8),
                      page->GetCell(static_cast<int>(row), column)) << row << " " << column;
        }
    }
    EXPECT_EQ(page->GetCell(3000, kColProgress), "Waiting");

    // The question is counted but no answer is queued; the stop still reaches all 3001 rows, as
    // the counts below show.
    gui::MouseClick(page->m_btnStopAll);
    EXPECT_EQ(boxes.Count("Are you sure you want to stop all of the tasks?"), 1);
    // Releasing the hook lets the held task see the stop.
    hold = false;
    ASSERT_TRUE(gui::PumpUntil([&] { return Idle() && boxes.Count("Backup completed !") == 1; }));
    gui::PumpFor(50);
    int aborted = 0;
    // Each comparison adds 1 for an aborted row, so 3001 means the running task aborted too.
    for (int row = 0; row < page->GetRowCount(); ++row) aborted += page->GetCell(row, kColProgress) == "Abort!";
    EXPECT_EQ(aborted, 3001);
    EXPECT_EQ(page->m_staticFail->GetLabel(), "3001");
    EXPECT_EQ(page->m_staticSuccess->GetLabel(), "0");
    EXPECT_EQ(page->m_staticTotal->GetLabel(), "3001");
    EXPECT_EQ(page->m_listTask->GetItemText(3000, kColProgress), "Abort!");

    // A second batch: one task running (held), two waiting, behind 3,001 completed rows.
    hold = true;
    Submit({records[0], records[1], records[2]}, ".dav");
    // The three new tasks are numbered 3002 to 3004 and become rows 3001 to 3003 until the
    // removal.
    ASSERT_TRUE(gui::PumpUntil([&] { return page->GetRowCount() == 3004 && Engine().GetRunningListSize() == 1; }));
    // Removing the 3001 completed rows shifts the three live tasks to rows 0 to 2, while the
    // running task still updates its own row.
    gui::MouseClick(page->m_btnRemoveCompleted);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->GetRowCount() == 3; }));
    EXPECT_EQ(Engine().GetRemovedRows(), 3001u);
    EXPECT_EQ(page->m_listTask->GetItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // The names keep their task numbers across the shift: row 0 still starts with "3002_".
        EXPECT_EQ(page->GetCell(row, kColFileName).rfind(std::to_string(3002 + row) + "_", 0), 0u) << row;
        EXPECT_EQ(page->m_listTask->GetItemText(row, kColFileName).ToStdString(wxConvUTF8), page->GetCell(row, kColFileName));
    }
    hold = false;
    // The completion box now counts 2, one per batch.
    ASSERT_TRUE(gui::PumpUntil([&] { return Idle() && boxes.Count("Backup completed !") == 2; }));
    gui::PumpFor(50);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(page->GetCell(row, kColProgress), "Success!") << row;
        EXPECT_EQ(page->m_listTask->GetItemText(row, kColProgress), "Success!") << row;
        // The time used is filled in only when a task ends.
        EXPECT_FALSE(page->GetCell(row, kColUseTime).empty()) << row;
    }
    // A second removal with every task completed empties both the cells and the control.
    gui::MouseClick(page->m_btnRemoveCompleted);
    ASSERT_TRUE(gui::PumpUntil([&] { return page->GetRowCount() == 0; }));
    EXPECT_EQ(page->m_listTask->GetItemCount(), 0);
}

TEST_F(MainWindowTest, TaskListShowsRealBackups) {
    Backup(3, 100);
    EXPECT_EQ(dialog->m_pCurPage, dialog->m_dlgFileBackup);
    CFileBackup* page = dialog->m_dlgFileBackup;
    EXPECT_EQ(page->m_listTask->GetColumnCount(), 9);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
    // Column 7 is the progress column, read with its text and width masks.
    page->m_listTask->GetColumn(7, column);
    EXPECT_EQ(column.GetText(), "Progress");
    EXPECT_EQ(column.GetWidth(), 100);
    ASSERT_TRUE(gui::PumpUntil([&] { return Idle() && boxes.Count("Backup completed !") == 1; }));
    ASSERT_EQ(page->GetRowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Progress(row), "Success!");
        EXPECT_FALSE(page->GetCell(row, kColUseTime).empty());
    }
    // The first task's number 1 leads the name, followed by start and end times marked S and E.
    EXPECT_EQ(page->GetCell(0, kColFileName), "1_01_S_20230315_080000_E_20230315_080003.dav");
    EXPECT_EQ(page->m_staticTotal->GetLabel(), "3");
    EXPECT_EQ(page->m_staticSuccess->GetLabel(), "3");
    EXPECT_EQ(page->m_staticFail->GetLabel(), "0");
    EXPECT_EQ(page->m_staticTotal->GetForegroundColour(), wxColour(100, 100, 100));
    EXPECT_EQ(page->m_staticSuccess->GetForegroundColour(), wxColour(0, 120, 0));
    EXPECT_EQ(page->m_staticFail->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_FALSE(page->m_btnPause->IsShown());
    EXPECT_FALSE(page->m_chkAll->IsShown());
    // Progress above 100 shows as 100%.
    page->Engine().OnBackupProgress(0, 150);
    EXPECT_EQ(Progress(0), "100%");
}

TEST_F(MainWindowTest, StopAllAndRemoveCompletedWhileATaskRuns) {
    // The first batch finishes fully before the hook is installed, leaving one completed row
    // behind the new ones.
    Backup(1, 100);
    ASSERT_TRUE(gui::PumpUntil([&] { return Idle(); }));
    // The worker does not wait for the window to show a percentage: its reads are slowed so that
    // the test sees the task running.
    Engine().SetReadHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    Backup(2, 3000);  // a new batch: rows 1 and 2, the first running
    ASSERT_TRUE(gui::PumpUntil([&] { return gui::ProgressAtLeast(Progress(1), 8); }));
    CFileBackup* page = dialog->m_dlgFileBackup;
    // The completed first row goes; the running task still reaches its row, now one higher.
    gui::Press(page->m_btnRemoveCompleted);
    ASSERT_EQ(page->GetRowCount(), 2);
    // Task numbers carry on across batches: the first task of the second batch is task 2.
    EXPECT_EQ(page->GetCell(0, kColFileName).substr(0, 2), "2_");
    // stoi reads the leading number of a text such as "12%".
    const int before = std::stoi(Progress(0));
    // Progress still rising at row 0 shows the running task's updates follow the shifted row.
    ASSERT_TRUE(gui::PumpUntil([&] { return gui::ProgressAtLeast(Progress(0), before + 4); }));

    boxes.Answer({wxOK});
    gui::Press(page->m_btnStopAll);
    EXPECT_EQ(boxes.Count("Are you sure you want to stop all of the tasks?"), 1);
    // Completion count 2: the first batch already produced one box.
    ASSERT_TRUE(gui::PumpUntil([&] { return Idle() && boxes.Count("Backup completed !") == 2; }));
    EXPECT_EQ(Progress(0), "Abort!");
    EXPECT_EQ(Progress(1), "Abort!");
    EXPECT_EQ(page->m_staticFail->GetLabel(), "2");
    // Once a user stop-all has finished, the flag is cleared again, unlike the exit path, which
    // leaves it set.
    EXPECT_FALSE(g_bStopAll);
}

TEST(SkinButtonTest, ImagesFollowStateAndTabState) {
    wxFrame frame(nullptr, wxID_ANY, "skin");
    wxPanel* panel = new wxPanel(&frame);  // a frame would stretch a lone child over itself
    // The panel owns the button and destroys it with the frame, so the test keeps only a
    // reference.
    CxSkinButton* held = new CxSkinButton(panel, wxID_ANY, "File Search", wxPoint(0, 0), wxSize(200, 40));
    CxSkinButton& button = *held;
    button.SetSkin(kBitmapNormal, kBitmapPressed, kBitmapHover, kBitmapDisabled, 0, 1, 0, 0, 0);
    frame.Show();
    int clicks = 0;
    button.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Normal);
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    button.GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Over);

    // Press, drag off: released look, no click; drag back: pressed again; release: one click.
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(100, 20));
    // A left-button press inside the button shows the pressed image.
    button.GetEventHandler()->ProcessEvent(down);
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Down);
    wxMouseEvent away(wxEVT_MOTION);
    away.SetPosition(wxPoint(300, 20));
    // Moving off while held releases the look without a click.
    button.GetEventHandler()->ProcessEvent(away);
    EXPECT_FALSE(button.IsPushed());
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Normal);
    wxMouseEvent back(wxEVT_MOTION);
    back.SetPosition(wxPoint(50, 20));
    button.GetEventHandler()->ProcessEvent(back);
    EXPECT_TRUE(button.IsPushed());
    // Moving away and then releasing outside the button produces no click, even though the press
    // began inside.
    button.GetEventHandler()->ProcessEvent(away);
    wxMouseEvent upOutside(wxEVT_LEFT_UP);
    upOutside.SetPosition(wxPoint(300, 20));
    button.GetEventHandler()->ProcessEvent(upOutside);
    EXPECT_EQ(clicks, 0);

    // A double click: down, up, double click, up gives two clicks.
    gui::Click(&button);
    EXPECT_EQ(clicks, 1);
    // The double-click event counts as a second press, so its release clicks again.
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    dclick.SetPosition(wxPoint(100, 20));
    button.GetEventHandler()->ProcessEvent(dclick);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(100, 20));
    button.GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 2);

    // Tab state 1 shows the pressed image whatever the mouse does; 2 the hover image; 3 disabled.
    button.SetTabState(1);
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Down);
    // While the tab state is 1, mouse presses do not change the chosen image.
    button.GetEventHandler()->ProcessEvent(down);
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Down);
    button.GetEventHandler()->ProcessEvent(up);
    button.SetTabState(2);
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Over);
    button.SetTabState(3);
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Disabled);
    button.SetTabState(0);
    // With tab state 0, a disabled button still selects the disabled image.
    button.Disable();
    EXPECT_EQ(button.ChosenImage(), CxSkinButton::Image::Disabled);
}

// Renders the button and reads its pixels: the frame keeps 2 pixels at both ends when stretched.
TEST(SkinButtonTest, StretchKeepsTheFrameWidth) {
    wxFrame frame(nullptr, wxID_ANY, "skin");
    CxSkinButton button(&frame, wxID_ANY, "", wxPoint(0, 0), wxSize(300, 40));
    button.SetSkin(kBitmapNormal, kBitmapPressed, kBitmapHover, kBitmapDisabled, 0, 1, 0, 0, 0);
    // A 24-bit canvas the size of the button; each DC is scoped so the bitmap is released before
    // it is converted to an image.
    wxBitmap canvas(300, 40, 24);
    {
        wxMemoryDC dc(canvas);
        button.Render(dc);
    }
    wxImage pixels = canvas.ConvertToImage();
    auto grey = [&](int x, int y) { return static_cast<int>(pixels.GetRed(x, y)); };
    // Worked example for 300 pixels: columns 0, 1, 298 and 299 hold the frame value; columns 2 to
    // 297 hold the fill.
    for (int x : {0, 1, 298, 299}) EXPECT_EQ(grey(x, 20), 0x68) << x;
    for (int x : {2, 150, 297}) EXPECT_EQ(grey(x, 20), 0xDC) << x;
    EXPECT_EQ(grey(150, 0), 0x68);
    EXPECT_EQ(grey(150, 39), 0x68);
    // The pressed image leaves its right side open.
    button.SetTabState(1);
    {
        wxMemoryDC dc(canvas);
        button.Render(dc);
    }
    pixels = canvas.ConvertToImage();
    EXPECT_EQ(grey(0, 20), 0x68);
    // With the pressed image, the left edge keeps the frame value but the right edge shows a
    // lighter value.
    EXPECT_EQ(grey(299, 20), 0xF0);
}

TEST(SkinButtonTest, LongTextGetsAnEllipsisAndATooltip) {
    wxFrame frame(nullptr, wxID_ANY, "skin");
    CxSkinButton button(&frame, wxID_ANY, "", wxPoint(0, 0), wxSize(60, 40));
    button.SetSkin(kBitmapNormal, kBitmapPressed, kBitmapHover, kBitmapDisabled, 0, 1, 0, 0, 0);
    button.SetText("Short");
    wxBitmap canvas(60, 40, 24);
    {
        wxMemoryDC dc(canvas);
        button.Render(dc);
    }
    // Text that fits the 60-pixel width sets no tooltip when rendered.
    EXPECT_EQ(button.GetToolTip(), nullptr);
    button.SetText("A very long tab caption indeed");
    {
        wxMemoryDC dc(canvas);
        button.Render(dc);
    }
    // Rendering text that does not fit sets a tooltip holding the full text.
    ASSERT_NE(button.GetToolTip(), nullptr);
    EXPECT_EQ(button.GetToolTip()->GetTip(), "A very long tab caption indeed");
}

// The box is on the screen, with its text, while its owner blocks the UI thread: read from the X
// server by another thread during the block, it equals the box fully drawn afterwards.
TEST(MessageDlgTimeTest, TextOnlyByDefaultAndEndedByItsMessage) {
    wxFrame frame(nullptr, wxID_ANY, "owner", wxPoint(100, 100), wxSize(500, 300));
    frame.Show();
    // The pump lets the owner frame appear before the screen is read.
    gui::PumpFor(200);
    auto* box = new CMessageDlgTime();
    box->m_strMsg = "Searching for files ...";
    ASSERT_TRUE(box->Create(&frame));
    box->Move(200, 200);
    const wxRect rect = box->GetScreenRect();
    gui::ScreenPixels screen;
    // A snapshot of the screen area before the box is shown, for the difference check below.
    const gui::ScreenArea before = screen.Read(rect);
    // The box must be painted here without the event loop, because the main thread only sleeps
    // afterwards.
    box->ShowPainted();
    gui::ScreenArea during;
    // The reader uses its own ScreenPixels and reads 300 ms into the 700 ms block, while no events
    // are handled.
    std::thread reader([&] {
        gui::ScreenPixels own;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        during = own.Read(rect);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the owner at work, drawing nothing
    reader.join();
    gui::PumpFor(300);
    const gui::ScreenArea drawn = screen.Read(rect);
    ASSERT_FALSE(drawn.Empty());
    // Equality with the later drawing shows the box was already fully drawn on screen during the
    // block.
    EXPECT_EQ(during.Differences(drawn), 0) << "the box was not on the screen during the block";
    EXPECT_GT(drawn.DarkPixels(), 30) << "its text is drawn";
    EXPECT_GT(drawn.Differences(before), 150) << "the box (its frame and text) differs from what was there";
    EXPECT_EQ(box->m_staticMsg->GetLabel(), "Searching for files ...");
    EXPECT_FALSE(box->m_btnOK->IsShown());
    EXPECT_TRUE(box->GetTitle().empty());
    gui::PumpFor(100);
    EXPECT_TRUE(box->IsShown()) << "no timer unless asked for";
    // The close message hides the box once it is handled in the loop.
    wxQueueEvent(box, new wxCommandEvent(EVT_CLOSE_MESSAGE_DLG));
    ASSERT_TRUE(gui::PumpUntil([&] { return !box->IsShown(); }));
    // Top-level windows are destroyed through Destroy rather than delete.
    box->Destroy();

    auto* timed = new CMessageDlgTime();
    timed->m_bAutoClose = true;
    // The timed box has auto-close on with m_nElapse 200, and must hide by itself within the 3000
    // wait.
    timed->m_nElapse = 200;
    timed->m_bShowOK = true;
    ASSERT_TRUE(timed->Create(&frame));
    timed->Show();
    EXPECT_TRUE(timed->m_btnOK->IsShown());
    ASSERT_TRUE(gui::PumpUntil([&] { return !timed->IsShown(); }, 3000));
    timed->Destroy();
    // Pumping lets the pending destroy take place before the frame goes out of scope.
    gui::PumpFor(20);
}

}  // namespace
