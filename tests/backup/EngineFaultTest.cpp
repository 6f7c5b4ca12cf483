// Faults met during backups: the recorder image cut short under a running task, and a long queue
// that must neither leak memory nor file descriptors.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineFixture.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

class EngineFaultTest : public EngineFixture {};

TEST_F(EngineFaultTest, ImageCutDuringABackupFailsThatTaskAndTheQueueGoesOn) {
    RecordFileInfo early = AddToDisk(imageA, 1, 3000);
    RecordFileInfo late = AddToDisk(imageA, 2, 3000);
    const zaru::CatalogEntry lateEntry = written.back().entry;
    Request(Description(imageA, 1), {late, early});
    ASSERT_TRUE(ui.PumpUntil([&] { return Progress(0) == "8%"; }, std::chrono::seconds(20)));
    // The disk loses everything from the middle of the running recording on.
    fs::resize_file(imageA, lateEntry.dataOffset + lateEntry.size / 2);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Failed!");
    EXPECT_EQ(Progress(1), "Success!") << "the next task still runs";
    EXPECT_EQ(view.CounterText(Counter::Fail), "1");
    EXPECT_EQ(view.CounterText(Counter::Success), "1");
    // What was read before the cut is in the failed task's file.
    EXPECT_GT(fs::file_size(out + "/" + view.GetCell(0, kColFileName)), lateEntry.size / 10);
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}


TEST_F(EngineFaultTest, ThousandTasksWithFlatMemoryAndDescriptors) {
    std::vector<RecordFileInfo> records;
    for (int i = 0; i < 1000; ++i) {
        Recording r;
        r.channel = static_cast<uint8_t>(1 + i % 64);
        r.start = MakeDvrTime(2023, 3, 15, 8 + i / 3600, i / 60 % 60, i % 60);
        r.frames = Gop(30, 10, true, 200);
        records.push_back(RecordOf(AddRecording(imageA, r).entry));
    }
    // Sampled as the 100th and the 1,000th task's converters are made.
    int made = 0;
    long rssAt100 = 0, rssAt1000 = 0;
    int fdsAt100 = 0, fdsAt1000 = 0;
    engine->SetConverterFactory([&](const char* path, const StreamConverParam* param) {
        ++made;
        if (made == 100) rssAt100 = ResidentKilobytes(), fdsAt100 = OpenDescriptors();
        if (made == 1000) rssAt1000 = ResidentKilobytes(), fdsAt1000 = OpenDescriptors();
        return CreateStreamConver(path, param);
    });
    Request(Description(imageA, 1), records);
    ASSERT_TRUE(PumpUntilIdle(120000));
    EXPECT_EQ(view.CounterText(Counter::Total), "1000");
    EXPECT_EQ(view.CounterText(Counter::Success), "1000");
    EXPECT_EQ(view.CounterText(Counter::Fail), "0");
    EXPECT_EQ(CountMessages("Backup completed !"), 1);
    EXPECT_EQ(made, 1000);
    EXPECT_EQ(fdsAt1000, fdsAt100);
    // 900 more rows in the view and 900 finished tasks: far less than a megabyte of growth
    // is expected; 4 MB leaves room for the allocator's own bookkeeping. AddressSanitizer holds
    // freed memory back on purpose; under it, LeakSanitizer checks for leaks instead.
    if (!kUnderAddressSanitizer) {
        EXPECT_LT(rssAt1000 - rssAt100, 4096) << rssAt100 << " kB at task 100, " << rssAt1000 << " kB at task 1000";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1000);
}

}  // namespace
