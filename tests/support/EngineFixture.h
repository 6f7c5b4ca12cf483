// A backup engine over recorder disk images made for the test, with an in-memory task list and a
// UI-thread dispatcher that the test pumps itself.
#pragma once

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestDisk.h"
#include "ZaruHelpers.h"
#include "backup/BackupEngine.h"
#include "backup/MemoryTaskView.h"
#include "backup/QueueDispatcher.h"
#include "search/BackupRequest.h"
#include "writers/Sha256Sums.h"

namespace testdisk {

// What the engine did with a task's converter.
struct ConverterLog {
    std::mutex lock;
    std::vector<std::string> paths;
    std::vector<int> writeSizes;
    std::vector<uint32_t> codecs, widths, heights;
    std::vector<size_t> flushedAfter;  // writes done at each flush
    int closes = 0;
};

// Passes every call to a real converter (which it owns); the test's converters change some.
class ForwardingConverter : public CStreamConver {
public:
    explicit ForwardingConverter(CStreamConver* inner) : m_inner(inner) {}
    int Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t width,
              uint32_t height, uint32_t reserved) override {
        return m_inner->Write(data, size, seconds, ms, codec, width, height, reserved);
    }
    int Flush() override { return m_inner->Flush(); }
    uint32_t GetPos() override { return m_inner->GetPos(); }
    int Close() override { return m_inner->Close(); }
    std::string LastError() const override { return m_inner->LastError(); }
    std::string WrittenSha256() const override { return m_inner->WrittenSha256(); }
    std::shared_ptr<const WrittenFileProof> WrittenProof() const override { return m_inner->WrittenProof(); }
    bool ProveForReadBack() override { return m_inner->ProveForReadBack(); }
    std::string SideFileSha256() const override { return m_inner->SideFileSha256(); }

protected:
    std::unique_ptr<CStreamConver> m_inner;
};

// Passes every call to a real converter and notes it.
class WatchedConverter : public ForwardingConverter {
public:
    WatchedConverter(CStreamConver* inner, std::shared_ptr<ConverterLog> log)
        : ForwardingConverter(inner), m_log(std::move(log)) {}
    int Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t width,
              uint32_t height, uint32_t reserved) override {
        {
            std::lock_guard<std::mutex> guard(m_log->lock);
            m_log->writeSizes.push_back(size);
            m_log->codecs.push_back(codec);
            m_log->widths.push_back(width);
            m_log->heights.push_back(height);
        }
        return m_inner->Write(data, size, seconds, ms, codec, width, height, reserved);
    }
    int Flush() override {
        {
            std::lock_guard<std::mutex> guard(m_log->lock);
            m_log->flushedAfter.push_back(m_log->writeSizes.size());
        }
        return m_inner->Flush();
    }
    int Close() override {
        std::lock_guard<std::mutex> guard(m_log->lock);
        ++m_log->closes;
        return m_inner->Close();
    }

private:
    std::shared_ptr<ConverterLog> m_log;
};

// A real converter whose file is changed on the disk by `change` once the converter has closed it
// (between its writing and its check).
class ChangedAfterClose : public ForwardingConverter {
public:
    ChangedAfterClose(CStreamConver* inner, std::function<void()> change)
        : ForwardingConverter(inner), m_change(std::move(change)) {}
    int Close() override {
        const bool wasOpen = !m_closed;
        m_closed = true;
        const int result = m_inner->Close();
        if (wasOpen && m_change) m_change();
        return result;
    }

private:
    std::function<void()> m_change;
    bool m_closed = false;
};

// The SHA-256 that `folder`'s SHA256SUMS lists for `name`; empty when it lists none.
inline std::string ListedSha256(const std::string& folder, const std::string& name) {
    std::ifstream in(folder + "/SHA256SUMS");
    std::string line;
    while (std::getline(in, line)) {
        sha256sums::Entry entry;
        if (sha256sums::ParseLine(line, entry) && entry.name == name) return entry.hex;
    }
    return {};
}

// What a search would hand over for the recording.
inline RecordFileInfo RecordOf(const zaru::CatalogEntry& e) {
    RecordFileInfo info;
    info.type = e.type;
    info.codec = e.codec;
    info.locator = e.locator;
    info.startTime = e.startTime;
    info.endTime = e.endTime;
    info.startMs = e.startMs;
    info.endMs = e.endMs;
    info.size = e.size;
    return info;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_bStopAll = false;
        g_bExitApp = false;
        imageA = dir.File("a.img");
        imageB = dir.File("b.img");
        CreateDisk(imageA, 1);
        CreateDisk(imageB, 2);
        out = dir.File("out");
        engine = std::make_unique<BackupEngine>(view, ui);
        engine->OnInitDialog();
    }
    void TearDown() override {
        ReleaseReads();
        engine.reset();
        g_bStopAll = false;
        g_bExitApp = false;
    }

    // A recording of `frames` video frames (key every 10) with sound, on channel `channel`.
    RecordFileInfo AddToDisk(const std::string& image, uint8_t channel, int frames = 60, int startHour = 8) {
        Recording r;
        r.channel = channel;
        r.start = MakeDvrTime(2023, 3, 15, startHour, 0, 0);
        r.startMs = 120;
        r.frames = Gop(frames, 10, true);
        written.push_back(AddRecording(image, r));
        return RecordOf(written.back().entry);
    }

    static std::string Description(const std::string& image, int number) {
        return "Test disk (256 MB) path=[" + image + "]" + std::to_string(number);
    }

    // The search page's backup request (open the disk, hand over the batch, post it), then the
    // batch made tasks.
    void Request(const std::string& description, const std::vector<RecordFileInfo>& records,
                 const std::string& extension = ".dav") {
        ZRHANDLE disk = nullptr;
        ASSERT_EQ(SubmitBackupRequest(*engine, description, records, out, extension, disk),
                  BackupRequestResult::Submitted);
        // A worker's progress may be queued ahead of the batch: pump until the batch is taken.
        ASSERT_TRUE(ui.PumpUntil([&] { return engine->GetPendingFiles().empty() && !engine->IsHandingOver(); },
                                 std::chrono::seconds(10)));
    }

    // Pumps until no task runs or waits and nothing is queued.
    bool PumpUntilIdle(int timeoutMs = 30000) {
        return ui.PumpUntil(
            [&] {
                return !engine->IsHandingOver() && !engine->IsWritingReports() && engine->GetRunningListSize() == 0 &&
                       engine->GetWaitingListSize() == 0 && ui.Pending() == 0;
            },
            std::chrono::milliseconds(timeoutMs));
    }

    std::string Progress(uint32_t key) const {
        int row = view.FindRow(key);
        return row < 0 ? "(no row)" : view.GetCell(row, kColProgress);
    }

    // A progress text of a running task: a percentage (the worker's percentages are posted, so a
    // test that pumps may see any of them first).
    static bool Running(const std::string& progress) { return !progress.empty() && progress.back() == '%'; }

    // Holds the running worker before its `n`-th read of the recording (reads take 32 frames)
    // until ReleaseReads(): a test then knows the task is still running when it acts.
    void HoldReadsAt(int n) {
        m_readsSeen = 0;
        m_holding = true;
        m_held = false;
        engine->SetReadHook([this, n] {
            if (++m_readsSeen < n || !m_holding) return;
            m_held = true;
            while (m_holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    bool ReadHeld() const { return m_held; }
    void ReleaseReads() { m_holding = false; }

    int CountMessages(const std::string& text) const {
        int count = 0;
        for (const auto& m : view.Messages()) count += m.text == text;
        return count;
    }

    std::shared_ptr<ConverterLog> WatchConverters() {
        auto log = std::make_shared<ConverterLog>();
        engine->SetConverterFactory([log](const char* path, const StreamConverParam* param) -> CStreamConver* {
            CStreamConver* inner = CreateStreamConver(path, param);
            if (inner == nullptr) return nullptr;
            std::lock_guard<std::mutex> guard(log->lock);
            log->paths.push_back(path);
            return new WatchedConverter(inner, log);
        });
        return log;
    }

    TempDir dir;
    std::string imageA, imageB, out;
    std::vector<WrittenRecording> written;
    QueueDispatcher ui;
    MemoryTaskView view;
    std::unique_ptr<BackupEngine> engine;
    std::atomic<int> m_readsSeen{0};
    std::atomic<bool> m_holding{false}, m_held{false};
};

}  // namespace testdisk
