// Faults met during backups: the recorder image cut short under a running task, and a long queue
// that must neither leak memory nor file descriptors.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "AviReader.h"
#include "EngineFixture.h"
#include "writers/Sha256Sums.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

// Under a sanitizer the resident size measures the sanitizer: AddressSanitizer holds freed memory
// back on purpose, ThreadSanitizer keeps shadow memory for every byte touched and reuses freed
// memory late. Those builds check leaks and races; the plain build checks the growth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

class EngineFaultTest : public EngineFixture {};

TEST_F(EngineFaultTest, ImageCutDuringABackupFailsThatTaskAndTheQueueGoesOn) {
    RecordFileInfo early = AddToDisk(imageA, 1, 3000);
    RecordFileInfo late = AddToDisk(imageA, 2, 3000);
    const zaru::CatalogEntry lateEntry = written.back().entry;
    HoldReadsAt(10);  // about a tenth of the way
    Request(Description(imageA, 1), {late, early});
    ASSERT_TRUE(ui.PumpUntil([&] { return ReadHeld(); }, std::chrono::seconds(20)));
    // The disk loses everything from the middle of the running recording on.
    fs::resize_file(imageA, lateEntry.dataOffset + lateEntry.size / 2);
    ReleaseReads();
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Failed!");
    EXPECT_EQ(Progress(1), "Success!") << "the next task still runs";
    EXPECT_EQ(view.CounterText(Counter::Fail), "1");
    EXPECT_EQ(view.CounterText(Counter::Success), "1");
    // What was read before the cut is in the failed task's file.
    EXPECT_GT(fs::file_size(out + "/" + view.GetCell(0, kColFileName)), lateEntry.size / 10);
}

// Holds the worker in one read of the recording until the test lets it go.
struct ReadGate {
    std::mutex lock;
    std::condition_variable changed;
    int reads = 0;
    int holdAt = 0;
    bool held = false, open = false;

    void OnRead() {
        std::unique_lock<std::mutex> guard(lock);
        if (++reads != holdAt) return;
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    bool Held() {
        std::lock_guard<std::mutex> guard(lock);
        return held;
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

// The page gives up on a worker stuck in a read (a dying disk) and releases its view, dispatcher
// and disk table; the read returns later. The worker must touch none of them (AddressSanitizer
// sees any use after free), and still finish its file and close its disk on its own.
TEST_F(EngineFaultTest, WorkerHeldInItsReadPastTheWaitTouchesNothingReleased) {
    RecordFileInfo record = AddToDisk(imageA, 1, 3000);
    const int descriptorsBefore = OpenDescriptors();
    auto gate = std::make_shared<ReadGate>();
    gate->holdAt = 40;
    auto pageUi = std::make_unique<QueueDispatcher>();
    auto pageView = std::make_unique<MemoryTaskView>();
    auto page = std::make_unique<BackupEngine>(*pageView, *pageUi);
    page->OnInitDialog();
    page->SetWorkerStopWait(200);
    page->SetReadHook([gate] { gate->OnRead(); });

    ZRHANDLE disk = nullptr;
    ASSERT_EQ(SubmitBackupRequest(*page, Description(imageA, 1), {record}, out, ".avi", disk),
              BackupRequestResult::Submitted);
    ASSERT_TRUE(pageUi->PumpUntil([&] { return gate->Held(); }, std::chrono::seconds(20)));
    const std::string file = out + "/" + pageView->GetCell(0, kColFileName);

    const auto destroyStart = std::chrono::steady_clock::now();
    page.reset();
    pageView.reset();
    pageUi.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroyStart, std::chrono::seconds(5)) << "the wait is bounded";
    gate->Open();

    // On its own, the worker finishes the AVI (header and index written) and closes the file and
    // the disk: the descriptors come back to what they were.
    bool finished = false;
    for (int i = 0; i < 200 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = OpenDescriptors() == descriptorsBefore;
    }
    EXPECT_TRUE(finished) << OpenDescriptors() << " descriptors open, " << descriptorsBefore << " before";
    avireader::AviFile avi = avireader::Read(file);
    EXPECT_EQ(avireader::Code(avi.bytes, 0), "RIFF");
    EXPECT_GT(avi.chunks.size(), 10u);
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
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
    // The batch report is written on a thread of its own and may hold its file open at either
    // moment; a descriptor left behind by each task would be 900 more.
    EXPECT_LE(std::abs(fdsAt1000 - fdsAt100), 2) << fdsAt100 << " descriptors at task 100, " << fdsAt1000 << " at 1000";
    // 900 more rows in the view and 900 finished tasks: far less than a megabyte of growth
    // is expected; 4 MB leaves room for the allocator's own bookkeeping.
    if (!kUnderSanitizer) {
        EXPECT_LT(rssAt1000 - rssAt100, 4096) << rssAt100 << " kB at task 100, " << rssAt1000 << " kB at task 1000";
    }
    // The thousand files, and beside them the manifest listing each and the batch's report.
    int outputs = 0;
    for (const auto& entry : fs::directory_iterator(out)) outputs += !sha256sums::IsBookkeepingName(entry.path().filename().string());
    EXPECT_EQ(outputs, 1000);
    sha256sums::Manifest manifest;
    std::string error;
    ASSERT_TRUE(sha256sums::Read(out + "/SHA256SUMS", manifest, error)) << error;
    EXPECT_EQ(manifest.entries.size(), 1000u);
}

}  // namespace
