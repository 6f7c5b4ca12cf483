// Queueing, scheduling and completion: batches, task numbers and names, free space, failed
// starts, stop all across disks, disk use counting and the completion message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "AviReader.h"
#include "EngineFixture.h"
#include "backup/Platform.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

class EngineQueueTest : public EngineFixture {};

TEST_F(EngineQueueTest, BatchOfThreeRunsOneAfterTheOtherInOrder) {
    std::vector<RecordFileInfo> records = {AddToDisk(imageA, 1), AddToDisk(imageA, 2), AddToDisk(imageA, 3)};
    Request(Description(imageA, 1), records);
    EXPECT_EQ(engine->GetRunningTaskCount(), 1u);
    EXPECT_EQ(engine->GetWaitingListSize(), 2u);
    EXPECT_EQ(Progress(1), "Waiting");
    EXPECT_EQ(Progress(2), "Waiting");
    EXPECT_EQ(view.CounterText(Counter::Total), "3");
    ASSERT_EQ(view.GetRowCount(), 3);
    EXPECT_EQ(view.GetCell(0, kColFileName), "1_01_S_20230315_080000_E_20230315_080002.dav");
    EXPECT_EQ(view.GetCell(1, kColFileName), "2_02_S_20230315_080000_E_20230315_080002.dav");
    EXPECT_EQ(view.GetCell(2, kColChannel), "3");
    EXPECT_EQ(view.GetCell(2, kColType), "Time Record");
    EXPECT_EQ(view.GetCell(2, kColStartTime), "2023/03/15  08:00:00");
    EXPECT_EQ(view.GetCell(2, kColSizeKB), std::to_string(records[2].size / 1024));
    EXPECT_EQ(view.GetCell(2, kColPath), out);

    ASSERT_TRUE(PumpUntilIdle());
    // Each task's result comes before the next task's first progress: one at a time, in order.
    std::vector<uint32_t> order;
    for (const std::string& write : view.CellWrites()) {
        uint32_t key = static_cast<uint32_t>(std::stoul(write));
        if (write.find(":7:") != std::string::npos && (order.empty() || order.back() != key)) order.push_back(key);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2}));
    for (uint32_t key = 0; key < 3; ++key) {
        EXPECT_EQ(Progress(key), "Success!");
        EXPECT_FALSE(view.GetCell(view.FindRow(key), kColUseTime).empty());
        EXPECT_TRUE(fs::exists(out + "/" + view.GetCell(view.FindRow(key), kColFileName)));
    }
    EXPECT_EQ(view.CounterText(Counter::Success), "3");
    EXPECT_EQ(view.CounterText(Counter::Fail), "0");
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
}

TEST_F(EngineQueueTest, SecondBatchWaitsBehindTheRunningOneAndNumbersGoOn) {
    RecordFileInfo a = AddToDisk(imageA, 1), b = AddToDisk(imageA, 2), c = AddToDisk(imageA, 3);
    Request(Description(imageA, 1), {a, b, c});
    Request(Description(imageA, 1), {b, c});
    EXPECT_EQ(engine->GetRunningTaskCount(), 1u);
    EXPECT_EQ(engine->GetWaitingListSize(), 4u);
    EXPECT_EQ(view.CounterText(Counter::Total), "5");
    ASSERT_EQ(view.GetRowCount(), 5);
    EXPECT_EQ(view.Rows()[3].key, 3u);
    EXPECT_EQ(view.Rows()[4].key, 4u);
    EXPECT_EQ(view.GetCell(3, kColFileName).substr(0, 5), "4_02_");
    EXPECT_EQ(view.GetCell(4, kColFileName).substr(0, 5), "5_03_");
    EXPECT_EQ(engine->m_openDisks.Snapshot().begin()->second.useCount, 5u);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(view.CounterText(Counter::Success), "5");
}

struct FreeSpaceCase {
    uint64_t freeBytes;
    bool starts;
};

class FreeSpaceTest : public EngineFixture, public ::testing::WithParamInterface<FreeSpaceCase> {};

// A 1,000,000,000-byte recording needs its size plus 200 MiB.
TEST_P(FreeSpaceTest, RecordingSizePlusTwoHundredMebibytes) {
    const FreeSpaceCase c = GetParam();
    engine->SetFreeSpaceProbe([c](const std::string&, uint64_t& bytes) {
        bytes = c.freeBytes;
        return true;
    });
    RecordFileInfo big = AddToDisk(imageA, 1);
    big.size = 1000000000;
    Request(Description(imageA, 1), {big});
    EXPECT_EQ(engine->GetRunningTaskCount(), c.starts ? 1u : 0u);
    ASSERT_TRUE(PumpUntilIdle());
    const int warnings = CountMessages("The space of the target disk is too small to write the file! Backup task "
                                       "stop, please re-choose the backup path and the file.");
    if (c.starts) {
        EXPECT_EQ(Progress(0), "Success!");
        EXPECT_EQ(warnings, 0);
    } else {
        EXPECT_EQ(Progress(0), "Not enough space!");
        EXPECT_EQ(view.CounterText(Counter::Fail), "1");
        EXPECT_EQ(warnings, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(OneByteShort, FreeSpaceTest,
                         ::testing::Values(FreeSpaceCase{1209715200, true}, FreeSpaceCase{1209715199, false}));

TEST_F(EngineQueueTest, UnreadableFreeSpaceCountsAsTooLittle) {
    engine->SetFreeSpaceProbe([](const std::string&, uint64_t&) { return false; });
    Request(Description(imageA, 1), {AddToDisk(imageA, 1)});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Not enough space!");
}

TEST_F(EngineQueueTest, TwoNoSpaceStartsInOneBatchWarnOnce) {
    engine->SetFreeSpaceProbe([](const std::string&, uint64_t& bytes) {
        bytes = 1000;
        return true;
    });
    Request(Description(imageA, 1), {AddToDisk(imageA, 1), AddToDisk(imageA, 2)});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Not enough space!");
    EXPECT_EQ(Progress(1), "Not enough space!");
    EXPECT_EQ(view.CounterText(Counter::Fail), "2");
    EXPECT_EQ(CountMessages("The space of the target disk is too small to write the file! Backup task stop, please "
                            "re-choose the backup path and the file."),
              1);
    // No task of the batch took a use of the request's disk: it is closed with the batch.
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
}

// A disk that no task holds any more is closed, whichever way its tasks ended; otherwise the
// engine never becomes idle: no completion message, and a stop all that is never cleared aborts
// every later task.
TEST_F(EngineQueueTest, BatchThatFailsAtOnceLeavesNoDiskOpenAndLaterBatchesComplete) {
    bool tight = true;
    engine->SetFreeSpaceProbe([&tight](const std::string&, uint64_t& bytes) {
        bytes = tight ? 1000 : (uint64_t{1} << 40);
        return true;
    });
    Request(Description(imageA, 1), {AddToDisk(imageA, 1), AddToDisk(imageA, 2)});
    EXPECT_EQ(Progress(0), "Not enough space!");
    EXPECT_EQ(Progress(1), "Not enough space!");
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());

    tight = false;
    HoldReadsAt(3);
    Request(Description(imageB, 2), {AddToDisk(imageB, 3, 400), AddToDisk(imageB, 4)});
    ASSERT_TRUE(ui.PumpUntil([&] { return ReadHeld(); }, std::chrono::seconds(20)));
    engine->OnBnClickedStopAll();
    ReleaseReads();
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(2), "Abort!");
    EXPECT_EQ(Progress(3), "Abort!");
    EXPECT_FALSE(g_bStopAll);
    EXPECT_EQ(CountMessages("Backup completed !"), 1);

    Request(Description(imageA, 1), {AddToDisk(imageA, 5)});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(4), "Success!");
    EXPECT_EQ(CountMessages("Backup completed !"), 2);
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
}

TEST_F(EngineQueueTest, WaitingTaskOnAnotherDiskThatCannotStartGivesItsDiskBack) {
    RecordFileInfo onA = AddToDisk(imageA, 1, 200), onB = AddToDisk(imageB, 2);
    const std::string refused = BackupFileName(2, onB, ".dav");
    engine->SetConverterFactory([refused](const char* path, const StreamConverParam* param) -> CStreamConver* {
        if (std::string(path).find(refused) != std::string::npos) return nullptr;
        return CreateStreamConver(path, param);
    });
    Request(Description(imageA, 1), {onA});
    Request(Description(imageB, 2), {onB});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Success!");
    EXPECT_EQ(Progress(1), "Failed!");
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
}

TEST_F(EngineQueueTest, FailedNextStartIsFollowedByTheNextInTheSameFinish) {
    std::vector<RecordFileInfo> records = {AddToDisk(imageA, 1), AddToDisk(imageA, 2), AddToDisk(imageA, 3)};
    // The second task's converter cannot be made (a target that refuses the file).
    const std::string refused = BackupFileName(2, records[1], ".dav");
    engine->SetConverterFactory([refused](const char* path, const StreamConverParam* param) -> CStreamConver* {
        if (std::string(path).find(refused) != std::string::npos) return nullptr;
        return CreateStreamConver(path, param);
    });
    Request(Description(imageA, 1), records);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Success!");
    EXPECT_EQ(Progress(1), "Failed!");
    EXPECT_EQ(Progress(2), "Success!");
    EXPECT_EQ(view.CounterText(Counter::Success), "2");
    EXPECT_EQ(view.CounterText(Counter::Fail), "1");
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
}

// Task numbers start again at 1 with each start of the tool: a later backup can bear the name of
// an earlier one. The earlier file stays as it was; the task writes beside it and says where.
TEST_F(EngineQueueTest, TakenNamesAreNeverOverwritten) {
    std::vector<RecordFileInfo> records = {AddToDisk(imageA, 1), AddToDisk(imageA, 2)};
    const std::string first = BackupFileName(1, records[0], ".dav");
    const std::string stem = first.substr(0, first.size() - 4);
    fs::create_directories(out);
    for (const std::string& taken : {first, stem + "_2.dav"}) std::ofstream(out + "/" + taken) << "earlier backup";
    fs::create_directories(out + "/" + stem + "_3.dav");  // a folder of that name counts as taken too
    Request(Description(imageA, 1), records);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Success!");
    EXPECT_EQ(view.GetCell(0, kColFileName), stem + "_4.dav");
    EXPECT_EQ(view.GetCell(1, kColFileName), BackupFileName(2, records[1], ".dav"));
    for (const std::string& taken : {first, stem + "_2.dav"}) {
        EXPECT_EQ(avireader::Slurp(out + "/" + taken).size(), 14u) << taken << " must be untouched";
    }
    EXPECT_GT(fs::file_size(out + "/" + stem + "_4.dav"), 16u);
}

// The first name is taken, so the task writes under "<name>_2"; then its worker cannot be started.
// The failure reaches the task's own row, now bearing the new name.
TEST_F(EngineQueueTest, RenamedTaskWhoseStartFailsShowsItInItsRow) {
    RecordFileInfo record = AddToDisk(imageA, 1);
    const std::string first = BackupFileName(1, record, ".dav");
    fs::create_directories(out);
    std::ofstream(out + "/" + first) << "earlier backup";
    engine->SetWorkerLauncher([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    Request(Description(imageA, 1), {record});
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_EQ(view.GetRowCount(), 1);
    EXPECT_EQ(view.GetCell(0, kColFileName), first.substr(0, first.size() - 4) + "_2.dav");
    EXPECT_EQ(Progress(0), "Failed!");
    EXPECT_EQ(view.CounterText(Counter::Fail), "1");
    EXPECT_EQ(engine->GetRunningTaskCount(), 0u);
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
}

// The target folder is made with every missing level; one that cannot be made is reported as
// such, never as a full disk.
TEST_F(EngineQueueTest, TargetFolderIsMadeWholeOrItsFailureIsSaid) {
    fs::create_directories(dir.File("existing"));
    std::ofstream(dir.File("existing/file")) << "a file where a folder would go";
    struct Case {
        std::string folder;
        const char* result;
        std::string reason;  // the start of the row's reason
    };
    const Case cases[] = {
        {dir.File("existing/missing/sub"), "Success!", ""},
        {dir.File("existing/file/sub"), "Failed!", "cannot create the folder \"" + dir.File("existing/file/sub") + "\": "},
    };
    uint32_t key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        out = c.folder;
        Request(Description(imageA, 1), {AddToDisk(imageA, 1), AddToDisk(imageA, 2)});
        ASSERT_TRUE(PumpUntilIdle());
        for (uint32_t task = 0; task < 2; ++task, ++key) {
            EXPECT_EQ(Progress(key), c.result);
            const std::string reason = view.GetRowReason(view.FindRow(key));
            EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
            EXPECT_EQ(reason.size() > c.reason.size(), !c.reason.empty()) << "the system's reason follows";
        }
        EXPECT_EQ(fs::is_directory(c.folder), std::string(c.result) == "Success!");
    }
    // One box for the failed batch, with the reason; no word of space.
    int errors = 0;
    for (const auto& m : view.Messages()) {
        EXPECT_EQ(m.text.find("space"), std::string::npos) << m.text;
        if (m.caption == "Error") errors += m.text.rfind(cases[1].reason, 0) == 0;
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(view.CounterText(Counter::Fail), "2");
}

TEST_F(EngineQueueTest, DiskUseCountsDownAndCompletionWaitsForEveryDisk) {
    std::vector<RecordFileInfo> records = {AddToDisk(imageA, 1), AddToDisk(imageA, 2), AddToDisk(imageA, 3)};
    Request(Description(imageA, 1), records);
    // The search page holds disk B open while the backup runs.
    AddToDisk(imageB, 4);
    ZRHANDLE searched = nullptr;
    ASSERT_EQ(engine->m_openDisks.OpenDisk(Description(imageB, 2), searched), 0);
    std::vector<uint32_t> uses;
    auto useOfA = [&] {
        for (const auto& [name, entry] : engine->m_openDisks.Snapshot()) {
            if (name == Description(imageA, 1)) return entry.useCount;
        }
        return 0u;
    };
    uses.push_back(useOfA());
    for (long finished = 1; finished <= 3; ++finished) {
        ASSERT_TRUE(ui.PumpUntil(
            [&] {
                auto delivered = ui.Delivered();
                return std::count(delivered.begin(), delivered.end(), WM_BACKUP_FINISHED) == finished;
            },
            std::chrono::seconds(20)));
        uses.push_back(useOfA());
    }
    EXPECT_EQ(uses, (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(engine->m_openDisks.Snapshot().size(), 1u);  // only disk B
    EXPECT_EQ(CountMessages("Backup completed !"), 0);
    engine->m_openDisks.DestoryDiskAfterSearch(searched);
    // The batch's report is written on a thread of its own; the engine is done once it is.
    ASSERT_TRUE(ui.PumpUntil([&] { return !engine->IsWritingReports(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(engine->IsAllTaskDone());
}

TEST_F(EngineQueueTest, StopAllAbortsEveryTaskOnEveryDiskAndReleasesTheDisks) {
    std::vector<RecordFileInfo> onA = {AddToDisk(imageA, 1, 400), AddToDisk(imageA, 2), AddToDisk(imageA, 3)};
    std::vector<RecordFileInfo> onB = {AddToDisk(imageB, 5), AddToDisk(imageB, 6)};
    // The first task gets going and is held there; then everything is stopped.
    HoldReadsAt(3);
    Request(Description(imageA, 1), onA);
    Request(Description(imageB, 2), onB);
    EXPECT_EQ(engine->GetWaitingListSize(), 4u);
    ASSERT_TRUE(ui.PumpUntil([&] { return ReadHeld(); }, std::chrono::seconds(20)));
    engine->OnBnClickedStopAll();
    ReleaseReads();
    EXPECT_EQ(CountMessages("Are you sure you want to stop all of the tasks?"), 1);
    EXPECT_TRUE(g_bStopAll);
    ASSERT_TRUE(PumpUntilIdle());
    for (uint32_t key = 0; key < 5; ++key) EXPECT_EQ(Progress(key), "Abort!") << key;
    EXPECT_EQ(view.CounterText(Counter::Fail), "5");
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty()) << "both disks are closed";
    EXPECT_FALSE(g_bStopAll);
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
    // The aborted task's file was closed with what it had.
    EXPECT_GT(fs::file_size(out + "/" + view.GetCell(0, kColFileName)), 16u);

    // The engine takes new work afterwards: nothing is left aborting.
    Request(Description(imageB, 2), {onB[0]});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(5), "Success!");
}

TEST_F(EngineQueueTest, StopAllCancelledOrWithNothingToStopChangesNothing) {
    engine->OnBnClickedStopAll();
    EXPECT_TRUE(view.Messages().empty()) << "nothing runs or waits: nothing is asked";
    EXPECT_FALSE(g_bStopAll);
    Request(Description(imageA, 1), {AddToDisk(imageA, 1), AddToDisk(imageA, 2)});
    view.SetAnswer(MessageAnswer::Cancel);
    engine->OnBnClickedStopAll();
    EXPECT_FALSE(g_bStopAll);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(view.CounterText(Counter::Success), "2");
}

TEST_F(EngineQueueTest, RowsStayAddressableWhenCompletedRowsBehindLiveTasksAreRemoved) {
    RecordFileInfo a = AddToDisk(imageA, 1);
    for (uint32_t key = 0; key < 4; ++key) {
        BackupInfo record;
        record.nItemIndex = key;
        record.fileInfo = a;
        engine->TEST_AddTaskRow("task" + std::to_string(key), record);
    }
    // Rows 1 and 3 completed; 0 and 2 still live. Removing them shifts row 2 up and leaves a
    // removed row behind row 0.
    engine->UpdateTaskRow("Success!", "", 1, kColProgress);
    engine->UpdateTaskRow("Abort!", "task3", 0xFFFFFFFF, kColProgress);
    engine->OnBnClickedRemoveCompleted();
    ASSERT_EQ(view.GetRowCount(), 2);
    EXPECT_EQ(engine->GetRemovedRows(), 2u);
    engine->UpdateTaskRow("52%", "", 0, kColProgress);
    engine->UpdateTaskRow("Success!", "", 2, kColProgress);
    engine->UpdateTaskRow("Failed!", "", 3, kColProgress);  // a removed row: nothing happens
    EXPECT_EQ(view.GetCell(0, kColFileName), "task0");
    EXPECT_EQ(view.GetCell(0, kColProgress), "52%");
    EXPECT_EQ(view.GetCell(1, kColFileName), "task2");
    EXPECT_EQ(view.GetCell(1, kColProgress), "Success!");
    // Addressed by name: the first row bearing it; an empty name addresses nothing.
    engine->UpdateTaskRow("Failed!", "task2", 0xFFFFFFFF, kColProgress);
    EXPECT_EQ(view.GetCell(1, kColProgress), "Failed!");
    size_t writes = view.CellWrites().size();
    engine->UpdateTaskRow("x", "", 0xFFFFFFFF, kColProgress);
    engine->UpdateTaskRow("Failed!", "task2", 0xFFFFFFFF, kColProgress);  // same text: not rewritten
    EXPECT_EQ(view.CellWrites().size(), writes);
}

TEST_F(EngineQueueTest, ProgressCodesShowAsTextAndCount) {
    RecordFileInfo a = AddToDisk(imageA, 1);
    BackupInfo record;
    record.fileInfo = a;
    engine->TEST_AddTaskRow("task", record);
    struct Case {
        uint32_t code;
        const char* text;
        const char* success;
        const char* fail;
    };
    const Case cases[] = {{0, "0%", "0", "0"},         {52, "52%", "0", "0"},       {150, "100%", "0", "0"},
                          {0xFFFFFFFF, "Success!", "1", "0"}, {0xFFFFFFFE, "Failed!", "1", "1"},
                          {0xFFFFFFFD, "Abort!", "1", "2"}};
    for (const Case& c : cases) {
        engine->OnBackupProgress(0, c.code);
        EXPECT_EQ(Progress(0), c.text) << c.code;
        EXPECT_EQ(view.CounterText(Counter::Success), c.success);
        EXPECT_EQ(view.CounterText(Counter::Fail), c.fail);
    }
    engine->OnBackupProgress(7, 40);  // a row that does not exist: nothing changes
    EXPECT_EQ(Progress(0), "Abort!");
    EXPECT_EQ(engine->OnBackupNoSpace(nullptr, 0), -1);
    EXPECT_TRUE(view.Messages().empty());
}

TEST_F(EngineQueueTest, IncompleteRequestsDoNothing) {
    RecordFileInfo a = AddToDisk(imageA, 1);
    const std::string name = Description(imageA, 1);
    EXPECT_EQ(engine->AddBackupTasks(nullptr, 0), -1);
    engine->SetPendingBatch({a}, "", ".dav", nullptr);
    EXPECT_EQ(engine->AddBackupTasks(&name, 0), -1);  // no folder
    engine->SetPendingBatch({a}, out, "", nullptr);
    EXPECT_EQ(engine->AddBackupTasks(&name, 0), -1);  // no extension
    EXPECT_EQ(engine->GetPendingFiles().size(), 1u);
    engine->SetPendingBatch({}, out, ".dav", nullptr);
    EXPECT_EQ(engine->AddBackupTasks(&name, 0), -1);  // nothing chosen
    EXPECT_EQ(view.GetRowCount(), 0);
    EXPECT_EQ(view.CounterText(Counter::Total), "0");
}

}  // namespace
