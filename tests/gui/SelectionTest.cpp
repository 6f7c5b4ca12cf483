// Ticking with the real mouse: whatever the operator clicks (rows, "All", "All pages", Next, Prev,
// a new search), "Backup" hands over exactly what is shown ticked (every page only while "All
// pages" is ticked) and the "File size" label is the size of exactly that set. The expected
// state comes from a model of what each click means to the operator, not from the page's code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "EngineFixture.h"
#include "GuiHarness.h"
#include "app/TapewellDlg.h"
#include "search/ResultPages.h"

using namespace testdisk;

namespace {

enum class Act { Row, All, AllPages, Next, Prev, SearchChannel1, SearchAll };
struct Step {
    Act act;
    long row = 0;
};

// What the operator expects to see after each click.
struct Expected {
    int page = 1, pages = 1, results = 0;
    std::set<long> ticked;  // rows of the page in view
    bool allPages = false;

    int RowsInView() const { return std::min(kRowsPerPage, results - (page - 1) * kRowsPerPage); }
    void FreshPage() {
        ticked.clear();
        for (long r = 0; r < RowsInView(); ++r) ticked.insert(r);
    }
    bool EveryRow() const { return RowsInView() > 0 && static_cast<int>(ticked.size()) == RowsInView(); }
    void Apply(const Step& step, int channel1Results, int allResults) {
        switch (step.act) {
            case Act::Row:
                if (!ticked.erase(step.row)) ticked.insert(step.row);
                if (!EveryRow()) allPages = false;
                break;
            case Act::All:
                if (EveryRow()) {  // "All" is ticked: the click clears it and every row
                    ticked.clear();
                    allPages = false;
                } else {
                    FreshPage();
                    if (pages == 1) allPages = true;
                }
                break;
            case Act::AllPages:
                allPages = !allPages;
                if (allPages) FreshPage(); else ticked.clear();
                break;
            case Act::Next: ++page; FreshPage(); break;
            case Act::Prev: --page; FreshPage(); break;
            case Act::SearchChannel1:
            case Act::SearchAll:
                results = step.act == Act::SearchAll ? allResults : channel1Results;
                pages = PageCountFor(results);
                page = 1;
                FreshPage();
                allPages = pages == 1;
                break;
        }
    }
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("disks"));
        ::setenv("ZARU_DISKS", dir.File("disks").c_str(), 1);
        // Channel 1: one page (30 recordings); every channel: two pages (30 + 120). Sizes differ
        // from row to row so that a wrong set shows in the label.
        const std::string image = dir.File("disks/d.img");
        CreateDisk(image, 4);
        wxDateTime today = wxDateTime::Today();
        for (int i = 0; i < 150; ++i) {
            Recording r;
            r.channel = i < 30 ? 1 : 2;
            r.start = MakeDvrTime(today.GetYear(), today.GetMonth() + 1, today.GetDay(), 1 + i / 60, i % 60, 0);
            r.startMs = static_cast<uint16_t>(i);
            r.frames = Gop(2, 2 + i % 7, false, 3000 + 700 * (i % 5));
            AddRecording(image, r);
        }
        dialog = new CTapewellDlg();
        dialog->Show();
        dialog->Raise();
        ASSERT_TRUE(gui::PumpUntil([&] { return dialog->m_pCurPage != nullptr; }));
        page = dialog->m_dlgFileSearch;
        ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
        page->m_strBackupPath = dir.File("out");
        page->m_editPath->SetValue(page->m_strBackupPath);
    }
    void TearDown() override {
        delete dialog;
        gui::PumpFor(20);
        ::unsetenv("ZARU_DISKS");
    }

    void Do(const Step& step) {
        switch (step.act) {
            case Act::Row: gui::MouseClickRowBox(page->m_listResult, step.row); break;
            case Act::All: gui::MouseClick(page->m_chkAll); break;
            case Act::AllPages: gui::MouseClick(page->m_chkAllPages); break;
            case Act::Next: gui::MouseClick(page->m_btnNext); break;
            case Act::Prev: gui::MouseClick(page->m_btnPrev); break;
            case Act::SearchChannel1:
            case Act::SearchAll:
                page->m_comboChannel->SetSelection(step.act == Act::SearchAll ? 0 : 1);
                gui::MouseClick(page->m_btnSearch);
                ASSERT_TRUE(gui::PumpUntil([&] { return page->m_btnSearch->IsEnabled(); }, 10000));
                break;
        }
    }

    // The page shows the expected boxes, and hands over and sizes exactly that set.
    void Check(const Expected& want, const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(page->m_listResult->GetItemCount(), want.RowsInView());
        std::set<long> shown;
        for (long r = 0; r < page->m_listResult->GetItemCount(); ++r) {
            if (page->m_listResult->IsItemChecked(r)) shown.insert(r);
        }
        EXPECT_EQ(shown, want.ticked);
        EXPECT_EQ(page->m_chkAll->GetValue(), want.EveryRow());
        EXPECT_EQ(page->m_chkAllPages->GetValue(), want.allPages);

        // The recordings the operator means, by their start milliseconds (= result position).
        std::vector<int> meant;
        uint64_t sizeKB = 0;
        if (want.allPages) {
            for (int i = 0; i < want.results; ++i) meant.push_back(ResultAt(i).startMs);
            sizeKB = page->m_totalSizeKB;
        } else {
            for (long r : want.ticked) {
                const tag_ZRFILEAVINFO& entry = ResultAt((want.page - 1) * kRowsPerPage + static_cast<int>(r));
                meant.push_back(entry.startMs);
                sizeKB += entry.size / 1024;
            }
        }
        std::vector<int> handed;
        for (const RecordFileInfo& record : page->ChosenRecords()) handed.push_back(record.startMs);
        EXPECT_EQ(handed, meant);
        EXPECT_EQ(page->m_staticSize->GetLabel().ToStdString(), FormatSizeText(sizeKB));
    }
    const tag_ZRFILEAVINFO& ResultAt(int index) {
        return *page->m_results->GetInfoAt(reinterpret_cast<ZRPOSITION>(static_cast<uintptr_t>(index + 1)));
    }

    void Run(const Sequence& sequence) {
        SCOPED_TRACE(sequence.name);
        Expected want;
        int step = 0;
        for (const Step& s : sequence.steps) {
            Do(s);
            if (HasFatalFailure()) return;
            want.Apply(s, 30, 150);
            Check(want, "after step " + std::to_string(step++));
            if (HasFatalFailure()) return;
        }
    }

    gui::ScriptedBoxes boxes;
    TempDir dir;
    CTapewellDlg* dialog = nullptr;
    CFileSearch* page = nullptr;
};

const Sequence kSequences[] = {
    {"all pages, then untick All", {{Act::SearchAll}, {Act::AllPages}, {Act::All}}},
    {"one-page search, then a two-page one", {{Act::SearchChannel1}, {Act::SearchAll}, {Act::Next}, {Act::Prev}}},
    {"one-page search ticked all, two-page search", {{Act::SearchChannel1}, {Act::All}, {Act::All}, {Act::SearchAll}}},
    {"rows off and on, All, All pages, pages",
     {{Act::SearchAll}, {Act::Row, 3}, {Act::Row, 7}, {Act::Row, 3}, {Act::AllPages}, {Act::Next}, {Act::Row, 0},
      {Act::Prev}, {Act::AllPages}, {Act::AllPages}, {Act::Row, 99}}},
    {"one page: All off and on again, a row", {{Act::SearchChannel1}, {Act::All}, {Act::Row, 2}, {Act::All},
                                               {Act::AllPages}, {Act::Row, 29}, {Act::AllPages}}},
    {"all pages kept across pages, then a new search",
     {{Act::SearchAll}, {Act::AllPages}, {Act::Next}, {Act::Prev}, {Act::SearchChannel1}, {Act::Row, 0},
      {Act::SearchAll}, {Act::All}, {Act::AllPages}}},
};

TEST_F(SelectionTest, WhatIsHandedOverIsWhatIsTicked) {
    for (const Sequence& sequence : kSequences) {
        Run(sequence);
        if (HasFatalFailure()) return;
    }
}

// The hand-over itself, for the fault as reported: "All pages" ticked, then "All" unticked, then
// two rows ticked; "Backup" queues those two recordings and nothing else.
TEST_F(SelectionTest, BackupAfterUntickingAllTakesOnlyTheTickedRows) {
    Run({"setup", {{Act::SearchAll}, {Act::AllPages}, {Act::All}, {Act::Row, 4}, {Act::Row, 9}}});
    gui::MouseClick(page->m_btnBackup);
    BackupEngine& engine = dialog->m_dlgFileBackup->Engine();
    CFileBackup* tasks = dialog->m_dlgFileBackup;
    ASSERT_TRUE(gui::PumpUntil([&] { return !engine.IsHandingOver() && !engine.IsWritingReports() && engine.GetRunningListSize() == 0 && engine.GetWaitingListSize() == 0; }));
    EXPECT_EQ(engine.GetTotalCount(), 2);
    ASSERT_EQ(tasks->GetRowCount(), 2);
    // Recordings 4 and 9 start at 01:04:00 and 01:09:00.
    EXPECT_EQ(tasks->GetCell(0, kColStartTime).substr(12), "01:04:00");
    EXPECT_EQ(tasks->GetCell(1, kColStartTime).substr(12), "01:09:00");
    EXPECT_EQ(tasks->GetCell(1, kColProgress), "Success!");
}

}  // namespace
