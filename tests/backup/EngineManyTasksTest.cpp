// Many tasks at once: the rows found by their task's key whatever was removed, a batch made tasks
// a slice at a time while the engine goes on, and a stop-all that meets a batch still being made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "backup/TaskRowStore.h"

using namespace testdisk;

namespace {

TaskRowCells CellsNamed(const std::string& name, const char* progress = "Waiting") {
    TaskRowCells cells;
    cells[kColFileName] = name;
    cells[kColProgress] = progress;
    return cells;
}

// The store's positions after removals, against a plain walk of its rows.
TEST(TaskRowStoreTest, RowsAreFoundByKeyThroughRemovals) {
    struct Case {
        const char* what;
        std::vector<uint32_t> removeKeys;  // removed one by one
        bool removeCompleted;              // then every row reading "Success!" in one pass
    };
    const Case cases[] = {
        {"nothing removed", {}, false},
        {"the first row", {0}, false},
        {"a row in the middle, then the last", {500, 999}, false},
        {"every completed row in one pass", {}, true},
        {"one row, then the completed ones", {3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskRowStore store;
        for (uint32_t key = 0; key < 1000; ++key) {
            store.Add(key, CellsNamed(std::to_string(key), key % 3 == 0 ? "Success!" : "Waiting"));
        }
        for (uint32_t key : c.removeKeys) store.Remove(store.Find(key));
        int removed = 0;
        if (c.removeCompleted) {
            removed = store.RemoveIf([](const TaskRowStore::Row& row) { return row.Cell(kColProgress) == "Success!"; });
        }
        std::vector<uint32_t> expected;
        for (uint32_t key = 0; key < 1000; ++key) {
            const bool gone = std::count(c.removeKeys.begin(), c.removeKeys.end(), key) != 0 ||
                              (c.removeCompleted && key % 3 == 0);
            if (!gone) expected.push_back(key);
        }
        if (c.removeCompleted) {
            EXPECT_EQ(removed, 1000 - static_cast<int>(c.removeKeys.size()) - static_cast<int>(expected.size()));
        }
        ASSERT_EQ(store.Count(), static_cast<int>(expected.size()));
        for (int row = 0; row < store.Count(); ++row) {
            EXPECT_EQ(store.At(row).key, expected[static_cast<size_t>(row)]);
            EXPECT_EQ(store.Find(expected[static_cast<size_t>(row)]), row);
            EXPECT_EQ(store.Cell(row, kColFileName), std::to_string(expected[static_cast<size_t>(row)]));
        }
        for (uint32_t key : c.removeKeys) EXPECT_EQ(store.Find(key), -1);
        if (c.removeCompleted) {
            EXPECT_EQ(store.Find(999), -1);
        }
        EXPECT_EQ(store.Cell(store.Count(), kColFileName), "") << "outside the rows";
    }
}

// Keys out of order (the task numbers start again after their largest, a key far ahead) are
// found as well, through removals, and after every row went the store starts afresh.
TEST(TaskRowStoreTest, KeysOutOfOrderAreFoundToo) {
    TaskRowStore store;
    const std::vector<uint32_t> keys = {7, 8, 3, 2000000, 9, 0};
    for (uint32_t key : keys) store.Add(key, CellsNamed(std::to_string(key)));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(store.Find(keys[i]), static_cast<int>(i)) << keys[i];
    store.Remove(store.Find(3));
    EXPECT_EQ(store.Find(3), -1);
    EXPECT_EQ(store.Find(2000000), 2);
    EXPECT_EQ(store.Find(9), 3);
    EXPECT_EQ(store.Find(0), 4);
    EXPECT_EQ(store.RemoveIf([](const TaskRowStore::Row&) { return true; }), 5);
    EXPECT_EQ(store.Find(7), -1);
    store.Add(1, CellsNamed("1"));
    EXPECT_EQ(store.Find(1), 0);
    EXPECT_EQ(store.Find(2000000), -1);
}

class EngineManyTasksTest : public EngineFixture {
protected:
    // What the search page's request does, without waiting for the batch to be made tasks.
    void Post(const std::string& description, const std::vector<RecordFileInfo>& records) {
        ZRHANDLE disk = nullptr;
        ASSERT_EQ(SubmitBackupRequest(*engine, description, records, out, ".dav", disk),
                  BackupRequestResult::Submitted);
    }
    uint32_t UsesOf(const std::string& description) {
        for (const auto& [name, entry] : engine->m_openDisks.Snapshot()) {
            if (name == description) return entry.useCount;
        }
        return 0;
    }
    int CountRows(const std::string& progress) {
        int count = 0;
        for (int row = 0; row < view.GetRowCount(); ++row) count += view.GetCell(row, kColProgress) == progress;
        return count;
    }
};

// Tasks end while their batch is still being made: the disk stays open for the tasks to come,
// the batch's rows come in order, every task is backed up, and "Backup completed !" is said once,
// at the very end.
TEST_F(EngineManyTasksTest, TasksEndingWhileTheirBatchIsMadeLeaveNothingBehind) {
    engine->SetSliceMs(0);  // 32 tasks a slice
    std::vector<RecordFileInfo> records;
    for (int i = 0; i < 1000; ++i) records.push_back(AddToDisk(imageA, static_cast<uint8_t>(1 + i % 16), 2, i / 60));
    Post(Description(imageA, 1), records);
    // The test's UI thread lets the running worker's next delivery queue up before it takes the
    // next slice, as a busy window would: the tasks then end while the batch is still being made.
    auto finished = [&] {
        auto delivered = ui.Delivered();
        return std::count(delivered.begin(), delivered.end(), WM_BACKUP_FINISHED);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished() < 2 && std::chrono::steady_clock::now() < deadline) {
        if (engine->GetRunningListSize() > 0) {
            const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (ui.Pending() < 2 && std::chrono::steady_clock::now() < wait) std::this_thread::yield();
        }
        ui.PumpOne(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(finished(), 2);
    EXPECT_TRUE(engine->IsHandingOver()) << "the batch is still being made tasks";
    EXPECT_GT(UsesOf(Description(imageA, 1)), 0u) << "the disk is held for the tasks to come";
    EXPECT_EQ(CountMessages("Backup completed !"), 0);
    ASSERT_TRUE(PumpUntilIdle(60000));
    ASSERT_EQ(view.GetRowCount(), 1000);
    for (int row = 0; row < 1000; ++row) {
        EXPECT_EQ(view.Rows()[static_cast<size_t>(row)].key, static_cast<uint32_t>(row));
        EXPECT_EQ(view.GetCell(row, kColFileName).rfind(std::to_string(row + 1) + "_", 0), 0u) << row;
    }
    EXPECT_EQ(CountRows("Success!"), 1000);
    EXPECT_EQ(view.CounterText(Counter::Total), "1000");
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
}

// A stop-all while a batch is still being made: the tasks made so far and the rest of the batch
// are all aborted, the disk closes, the flag clears, and the engine takes new work.
TEST_F(EngineManyTasksTest, StopAllDuringTheMakingOfABatchAbortsItAll) {
    engine->SetSliceMs(0);
    std::vector<RecordFileInfo> records = {AddToDisk(imageA, 1, 400)};
    for (int i = 1; i < 300; ++i) records.push_back(AddToDisk(imageA, static_cast<uint8_t>(1 + i % 16), 2, 1 + i / 16));
    Post(Description(imageA, 1), records);
    ASSERT_TRUE(ui.PumpUntil([&] { return view.GetRowCount() >= 64; }, std::chrono::seconds(20)));
    ASSERT_TRUE(engine->IsHandingOver());
    engine->OnBnClickedStopAll();
    EXPECT_EQ(CountMessages("Are you sure you want to stop all of the tasks?"), 1);
    ASSERT_TRUE(PumpUntilIdle(60000));
    ASSERT_EQ(view.GetRowCount(), 300);
    EXPECT_EQ(CountRows("Abort!"), 300);
    EXPECT_EQ(view.CounterText(Counter::Fail), "300");
    EXPECT_EQ(view.CounterText(Counter::Total), "300");
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
    EXPECT_FALSE(g_bStopAll);
    EXPECT_EQ(CountMessages("Backup completed !"), 1);

    Request(Description(imageA, 1), {records[1]});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(300), "Success!");
}

// A task ends while the search page holds the next batch's disk open (so all is not done yet),
// then that batch fails at once: "Backup completed !" is said at the end of that batch, not lost.
TEST_F(EngineManyTasksTest, FinishBeforeABatchThatFailsAtOnceIsToldAtTheBatchsEnd) {
    Request(Description(imageA, 1), {AddToDisk(imageA, 1)});
    ZRHANDLE next = nullptr;
    ASSERT_EQ(engine->m_openDisks.OpenDisk(Description(imageB, 2), next), 0);
    ASSERT_TRUE(ui.PumpUntil([&] { return Progress(0) == "Success!" && ui.Pending() == 0 && !engine->IsWritingReports(); },
                             std::chrono::seconds(20)));
    EXPECT_EQ(CountMessages("Backup completed !"), 0) << "disk B is still open";

    std::ofstream(dir.File("blocker")) << "a file where the folder would go";
    out = dir.File("blocker/sub");
    Request(Description(imageB, 2), {AddToDisk(imageB, 2), AddToDisk(imageB, 3)});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(1), "Failed!");
    EXPECT_EQ(Progress(2), "Failed!");
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
}

// A waiting task that meets a full disk fails, and so does the next: thousands of them fail a
// slice at a time, each row says so, and the rest of the engine goes on between the slices.
TEST_F(EngineManyTasksTest, ThousandWaitingTasksMeetingAFullDiskFailInSlices) {
    engine->SetSliceMs(0);
    // The first task finds room; every start after it finds the disk full.
    int starts = 0;
    engine->SetFreeSpaceProbe([&starts](const std::string&, uint64_t& bytes) {
        bytes = starts++ == 0 ? (uint64_t{1} << 40) : 1000;
        return true;
    });
    std::vector<RecordFileInfo> records = {AddToDisk(imageA, 1, 400)};
    for (int i = 1; i < 1000; ++i) records.push_back(AddToDisk(imageA, static_cast<uint8_t>(1 + i % 16), 2, 1 + i / 16));
    Request(Description(imageA, 1), records);
    ASSERT_TRUE(PumpUntilIdle(60000));
    EXPECT_EQ(Progress(0), "Success!");
    EXPECT_EQ(CountRows("Not enough space!"), 999);
    EXPECT_EQ(view.CounterText(Counter::Fail), "999");
    auto delivered = ui.Delivered();
    EXPECT_GT(std::count(delivered.begin(), delivered.end(), WM_BACKUP_ABORT_WAITING), 1) << "more than one slice";
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
}

}  // namespace
