// What the operator sees of the search page, measured on the real window under the display: every
// text whole (captions, fields, list columns, the disk's description), the busy boxes drawn on the
// screen for the whole blocking wait, and the tabs pressed from the keyboard.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <wx/window.h>
#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include "Command.h"
#include "EngineFixture.h"
#include "GuiHarness.h"
#include "ScreenPixels.h"
#include "app/MessageDlgTime.h"
#include "app/TapewellDlg.h"

using namespace testdisk;
using Clock = std::chrono::steady_clock;

namespace {

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("disks"));
        ::setenv("ZARU_DISKS", dir.File("disks").c_str(), 1);
    }
    void TearDown() override {
        delete dialog;
        gui::PumpFor(20);
        ::unsetenv("ZARU_DISKS");
    }
    void MakeDisk(const std::string& label, int recordings) {
        const std::string image = dir.File("disks/d.img");
        ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " create " + image + " --disk-number 4 --label '" + label +
                             "'").exitCode, 0);
        wxDateTime today = wxDateTime::Today();
        for (int i = 0; i < recordings; ++i) {
            Recording r;
            r.channel = 1;
            r.type = i == 0 ? zaru::kRecordMotion : zaru::kRecordTime;
            r.start = MakeDvrTime(today.GetYear(), today.GetMonth() + 1, today.GetDay(), 8 + i, 8, 58);
            r.frames = Gop(2, 10, false, 3000);
            AddRecording(image, r);
        }
    }
    void Open() {
        dialog = new CTapewellDlg();
        dialog->Show();
        dialog->Raise();
        ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
        page = dialog->m_dlgFileSearch;
        ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
        gui::PumpFor(200);
    }

    gui::ScriptedBoxes boxes;
    TempDir dir;
    CTapewellDlg* dialog = nullptr;
    CFileSearch* page = nullptr;
};

// A text of `text` fits a report list's column: cells are drawn 4 pixels in and cut 8 pixels before
// the column's end.
void ExpectFitsColumn(wxListCtrl* list, int column, const wxString& text) {
    EXPECT_LE(list->GetTextExtent(text).x, list->GetColumnWidth(column) - 8)
        << "column " << column << " cuts \"" << text << "\"";
}

TEST_F(LayoutTest, EveryTextIsShownWhole) {
    const std::string label = "Parking garage north";
    MakeDisk(label, 3);
    Open();
    gui::Press(page->m_btnSearch);
    ASSERT_EQ(page->m_listResult->GetItemCount(), 3);
    gui::PumpFor(100);

    // The date and time fields show their widest value inside their own padding, side by side,
    // within the "Search" frame.
    for (DateTimeField* field : {page->m_dateStart, page->m_timeStart, page->m_dateEnd, page->m_timeEnd}) {
        // What a field adds to its text, as the toolkit measures it on a left-aligned field.
        auto* probe = new wxTextCtrl(page, wxID_ANY);
        const int padding = probe->GetSizeFromTextSize(0).x;
        probe->Destroy();
        for (const wxString& text : {field->GetValue(), wxString("2026-12-12"), wxString("2088-08-28"),
                                     wxString("23:59:59"), wxString("08:08:08")}) {
            if (text.length() != field->GetValue().length()) continue;  // a date field shows dates
            EXPECT_LE(field->GetTextExtent(text).x + padding, field->GetSize().x) << "cuts " << text;
        }
    }
    EXPECT_LT(page->m_dateStart->GetRect().GetRight(), page->m_timeStart->GetRect().GetLeft());
    EXPECT_LT(page->m_dateEnd->GetRect().GetRight(), page->m_timeEnd->GetRect().GetLeft());
    const int frameRight = page->m_btnRefresh->GetRect().GetRight() + page->ConvertDialogToPixels(wxSize(5, 0)).x;
    EXPECT_LE(page->m_timeStart->GetRect().GetRight(), frameRight);

    // "All Pages (%d)" up to four digits: the box and its whole caption, clear of the status line.
    const wxSize indicator = wxRendererNative::Get().GetCheckBoxSize(page->m_chkAllPages);
    for (int pages : {1, 10, 100, 1000, 9999}) {
        page->SetAllPagesCaption(pages);
        const wxString caption = wxString::Format("All Pages (%d)", pages);
        EXPECT_EQ(page->m_chkAllPages->GetLabel(), caption);
        EXPECT_LE(page->m_chkAllPages->GetTextExtent(caption).x + indicator.x, page->m_chkAllPages->GetSize().x)
            << caption;
        EXPECT_GE(page->m_chkAllPages->GetSize().x, page->m_chkAllPages->GetBestSize().x) << caption;
        EXPECT_LT(page->m_chkAllPages->GetRect().GetRight(), page->m_staticStatus->GetRect().GetLeft());
    }

    // Both lists' time columns with their seconds; the result list's type column.
    wxListCtrl* results = page->m_listResult;
    for (long row = 0; row < results->GetItemCount(); ++row) {
        for (int column : {1, 2, 5}) ExpectFitsColumn(results, column, results->GetItemText(row, column));
    }
    EXPECT_EQ(results->GetItemText(0, 5), "Motion Detect Record");
    for (int column : {1, 2}) ExpectFitsColumn(results, column, "2088/08/28  08:08:58");
    wxListCtrl* tasks = dialog->m_dlgFileBackup->m_listTask;
    for (int column : {kColStartTime, kColEndTime}) ExpectFitsColumn(tasks, column, "2088/08/28  08:08:58");

    // The disk's description does not fit the combo: its tooltip holds the whole of it.
    const wxString description = page->m_comboDisk->GetStringSelection();
    ASSERT_TRUE(description.StartsWith(label)) << description;
    ASSERT_NE(page->m_comboDisk->GetToolTip(), nullptr);
    EXPECT_EQ(page->m_comboDisk->GetToolTip()->GetTip(), description);
    EXPECT_LT(page->m_comboDisk->GetRect().GetRight(), page->m_btnRefresh->GetRect().GetLeft());
    gui::ScreenPixels screen;
    if (const char* folder = std::getenv("TAPEWELL_LAYOUT_SHOT")) screen.SavePng(std::string(folder) + "/layout.png");
}

// Samples a screen area from a thread of its own while the UI thread is blocked.
class Sampler {
public:
    explicit Sampler(const wxRect& rect) : m_rect(rect), m_thread([this] { Run(); }) {}
    ~Sampler() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    struct Sample {
        Clock::time_point at;
        gui::ScreenArea area;
    };
    std::vector<Sample> Samples() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_samples;
    }

private:
    void Run() {
        gui::ScreenPixels screen;
        while (!m_stop) {
            gui::ScreenArea area = screen.Read(m_rect);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_samples.push_back({Clock::now(), std::move(area)});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    wxRect m_rect;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Sample> m_samples;
    std::thread m_thread;
};

// Where the page puts its busy box: centred over the page, 100 pixels to the left.
wxRect BusyBoxRect(CFileSearch* page, wxWindow* owner) {
    CMessageDlgTime probe;
    probe.Create(owner);
    const wxSize size = probe.GetSize();
    probe.Destroy();
    const wxRect area = page->GetScreenRect();
    return wxRect(area.x + (area.width - size.x) / 2 - 100, area.y + (area.height - size.y) / 2, size.x, size.y);
}

// The box as it looks when fully drawn with `text`, read from the screen at `rect`.
gui::ScreenArea DrawnBox(wxWindow* owner, const wxString& text, const wxRect& rect) {
    auto* box = new CMessageDlgTime();
    box->m_strMsg = text;
    box->Create(owner);
    box->Move(rect.GetPosition());
    box->Show();
    gui::PumpFor(400);
    gui::ScreenPixels screen;
    gui::ScreenArea area = screen.Read(rect);
    box->Destroy();
    gui::PumpFor(200);
    return area;
}

// Each sample taken while the UI thread was blocked (from `from` to `to`) shows the drawn box.
void ExpectBoxThroughout(Sampler& sampler, const gui::ScreenArea& drawn, Clock::time_point from,
                         Clock::time_point to) {
    int during = 0;
    for (const Sampler::Sample& sample : sampler.Samples()) {
        if (sample.at < from || sample.at > to) continue;
        ++during;
        EXPECT_EQ(sample.area.Differences(drawn), 0)
            << "at " << std::chrono::duration_cast<std::chrono::milliseconds>(sample.at - from).count()
            << " ms into the wait the box is not drawn";
    }
    EXPECT_GE(during, 5);
}

TEST_F(LayoutTest, BusyBoxesAreOnTheScreenForTheWholeWait) {
    Open();  // no disk: "Refresh" stays enabled
    ASSERT_EQ(page->m_staticStatus->GetLabel(), "NO DISK !");
    const wxRect rect = BusyBoxRect(page, dialog);
    gui::ScreenPixels screen;
    const gui::ScreenArea before = screen.Read(rect);
    ASSERT_FALSE(before.Empty());

    for (const char* text : {"Searching for disk ...", "Searching for files ..."}) {
        SCOPED_TRACE(text);
        const gui::ScreenArea drawn = DrawnBox(dialog, text, rect);
        ASSERT_FALSE(drawn.Empty());
        EXPECT_GT(drawn.DarkPixels(), 30) << "the text is drawn";
        EXPECT_GT(drawn.Differences(before), rect.width * rect.height / 4) << "the box covers the page";

        Sampler sampler(rect);
        const Clock::time_point start = Clock::now();
        if (std::string(text) == "Searching for disk ...") {
            gui::Press(page->m_btnRefresh);  // four tries 500 ms apart, the UI thread blocked
        } else {
            // A disk that vanished before the search: the search fails, then a 1000 ms wait.
            MakeDisk("Gone", 1);
            gui::Press(page->m_btnRefresh);
            ASSERT_EQ(page->m_comboDisk->GetCount(), 1u);
            std::filesystem::remove(dir.File("disks/d.img"));
            gui::PumpFor(300);
            const Clock::time_point searchStart = Clock::now();
            gui::Press(page->m_btnSearch);
            const Clock::time_point end = Clock::now();
            sampler.Stop();
            ASSERT_GE(end - searchStart, std::chrono::milliseconds(900));
            ExpectBoxThroughout(sampler, drawn, searchStart + std::chrono::milliseconds(200),
                                end - std::chrono::milliseconds(200));
            continue;
        }
        const Clock::time_point end = Clock::now();
        sampler.Stop();
        ASSERT_GE(end - start, std::chrono::milliseconds(1900));
        ExpectBoxThroughout(sampler, drawn, start + std::chrono::milliseconds(200),
                            end - std::chrono::milliseconds(200));
        gui::PumpFor(200);
    }
}

TEST_F(LayoutTest, TabsAreReachedWithTabAndPressedWithSpaceOrEnter) {
    Open();
    wxUIActionSimulator input;
    // Keys go to the window under the pointer when no window manager gives the focus.
    const wxRect column = dialog->m_btnTaskList->GetScreenRect();
    input.MouseMove(column.x + column.width / 2, column.GetBottom() + 60);
    gui::PumpFor(50);
    dialog->m_btnFileSearch->SetFocus();
    ASSERT_TRUE(gui::PumpUntil([&] { return wxWindow::FindFocus() == dialog->m_btnFileSearch; }, 2000));

    gui::KeyPress(WXK_TAB);
    ASSERT_TRUE(gui::PumpUntil([&] { return wxWindow::FindFocus() == dialog->m_btnTaskList; }, 2000))
        << "Tab goes from one tab to the other";
    gui::KeyPress(WXK_SPACE);
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage == dialog->m_dlgFileBackup; }, 2000));
    EXPECT_EQ(dialog->m_btnTaskList->GetTabState(), 1);

    input.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(gui::PumpUntil([&] { return wxWindow::FindFocus() == dialog->m_btnFileSearch; }, 2000));
    gui::KeyPress(WXK_RETURN);
    ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage == dialog->m_dlgFileSearch; }, 2000));
    EXPECT_EQ(dialog->m_btnFileSearch->GetTabState(), 1);
    EXPECT_FALSE(dialog->m_bClosed) << "Enter never closes the window";
}

}  // namespace
