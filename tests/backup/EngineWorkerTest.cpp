// The worker and its frame pump: the first key frame, what reaches the converter, the 40-frame
// flush, progress in 4 % steps, the end of the recording, failures, and the application's exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AviReader.h"
#include "EngineFixture.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

class EngineWorkerTest : public EngineFixture {
protected:
    // Sound and a predicted frame come before the first key frame, as when a recording is cut
    // mid-picture-group.
    RecordFileInfo AddCutRecording(int videoFrames) {
        Recording r;
        r.channel = 3;
        r.start = MakeDvrTime(2023, 3, 15, 8, 0, 0);
        r.frames = {{Kind::Audio, 320, 0}, {Kind::Predicted, 90, 0}};
        for (int i = 0; i < videoFrames; ++i) {
            uint32_t at = 40 + static_cast<uint32_t>(i) * 40;
            r.frames.push_back({i % 25 == 0 ? Kind::Key : Kind::Predicted, 200, at});
            r.frames.push_back({Kind::Audio, 320, at});
        }
        written.push_back(AddRecording(imageA, r));
        return RecordOf(written.back().entry);
    }

    std::vector<std::string> ProgressTexts(uint32_t key) const {
        std::vector<std::string> texts;
        const std::string prefix = std::to_string(key) + ":7:";
        for (const std::string& w : view.CellWrites()) {
            if (w.rfind(prefix, 0) == 0) texts.push_back(w.substr(prefix.size()));
        }
        return texts;
    }
};

TEST_F(EngineWorkerTest, PumpWritesFromTheFirstKeyFrameToTheEnd) {
    auto log = WatchConverters();
    RecordFileInfo record = AddCutRecording(99);  // 2 + 198 frames: the last batch comes with -3
    Request(Description(imageA, 1), {record});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Success!");

    const WrittenRecording& w = written.back();
    std::lock_guard<std::mutex> guard(log->lock);
    ASSERT_EQ(log->writeSizes.size(), w.frames.size() - 2);  // everything from the key frame on
    for (size_t i = 0; i < log->writeSizes.size(); ++i) {
        ASSERT_EQ(log->writeSizes[i], static_cast<int>(w.frames[i + 2].size())) << i;
    }
    // Codec, width and height travel with the first frame only.
    EXPECT_EQ(log->codecs[0], 1u);
    EXPECT_EQ(log->widths[0], 640u);
    EXPECT_EQ(log->heights[0], 480u);
    EXPECT_TRUE(std::all_of(log->codecs.begin() + 1, log->codecs.end(), [](uint32_t c) { return c == 0; }));
    // A flush after every 40th frame written (the first key frame counted); the others come
    // when the file is finished.
    std::vector<size_t> during;
    for (size_t at : log->flushedAfter) {
        if (at < log->writeSizes.size()) during.push_back(at);
    }
    EXPECT_EQ(during, (std::vector<size_t>{40, 80, 120, 160}));
    EXPECT_EQ(log->flushedAfter.back(), log->writeSizes.size());
    EXPECT_GE(log->closes, 1);

    // The file holds the raw header and exactly those frames.
    std::vector<uint8_t> expected = {0x52, 0x56, 0, 0, 0, 0x11, 0x04, 0x19, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 2; i < w.frames.size(); ++i) expected.insert(expected.end(), w.frames[i].begin(), w.frames[i].end());
    EXPECT_TRUE(avireader::Slurp(out + "/" + view.GetCell(0, kColFileName)) == expected);
}

TEST_F(EngineWorkerTest, ProgressComesInStepsOfFourPercent) {
    RecordFileInfo record = AddCutRecording(150);
    Request(Description(imageA, 1), {record});
    ASSERT_TRUE(PumpUntilIdle());
    std::vector<std::string> texts = ProgressTexts(0);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.back(), "Success!");
    int last = -1;
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        ASSERT_EQ(texts[i].back(), '%') << texts[i];
        int percent = std::stoi(texts[i]);
        EXPECT_EQ(percent % 4, 0) << texts[i];
        EXPECT_GT(percent, last) << "a cell is rewritten only when its text changes";
        last = percent;
    }
    // The key frame and the sound before it are not written, so the last percentage is below 100.
    EXPECT_GE(last, 96);
}

TEST_F(EngineWorkerTest, RecordingOfSizeZeroFailsWithoutOpening) {
    auto log = WatchConverters();
    RecordFileInfo record = AddCutRecording(10);
    record.size = 0;
    Request(Description(imageA, 1), {record});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Failed!");
    EXPECT_FALSE(view.GetCell(0, kColUseTime).empty());
    std::lock_guard<std::mutex> guard(log->lock);
    EXPECT_TRUE(log->writeSizes.empty());
}

TEST_F(EngineWorkerTest, RecordingWithoutKeyFrameFailsRatherThanSucceeds) {
    Recording r;
    r.channel = 1;
    r.start = MakeDvrTime(2023, 3, 15, 8, 0, 0);
    for (int i = 0; i < 30; ++i) r.frames.push_back({Kind::Predicted, 100, static_cast<uint32_t>(i) * 40});
    RecordFileInfo info = RecordOf(AddRecording(imageA, r).entry);
    Request(Description(imageA, 1), {info});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Failed!");
}

TEST_F(EngineWorkerTest, UnknownRecordingFails) {
    RecordFileInfo record = AddCutRecording(10);
    record.locator ^= 0xFF0000000000ull;
    Request(Description(imageA, 1), {record});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Failed!");
    EXPECT_EQ(view.CounterText(Counter::Fail), "1");
}

// A converter that takes every frame but cannot finish its file (a full disk at the very end).
class UnfinishableConverter : public CStreamConver {
public:
    int Write(const uint8_t*, int size, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return size;
    }
    int Flush() override { return 0; }
    int Close() override { return m_closed++ == 0 ? -1 : 0; }

private:
    int m_closed = 0;
};

TEST_F(EngineWorkerTest, FileThatCannotBeFinishedIsAFailure) {
    engine->SetConverterFactory([](const char*, const StreamConverParam*) { return new UnfinishableConverter(); });
    Request(Description(imageA, 1), {AddCutRecording(20)});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Failed!");
}

// A converter that stops at a bound: it takes `frames` frames, then refuses the next (or, with -1,
// takes every frame but cannot finish the file), saying why as the AVI converter does.
class BoundedConverter : public CStreamConver {
public:
    BoundedConverter(int frames, std::string reason) : m_frames(frames), m_reason(std::move(reason)) {}
    int Write(const uint8_t*, int size, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        if (m_frames >= 0 && m_written >= m_frames) {
            m_failed = true;
            return 0;
        }
        ++m_written;
        return size;
    }
    int Flush() override { return m_failed ? -1 : 0; }
    int Close() override {
        if (m_frames < 0) m_failed = true;
        return m_failed ? -1 : 0;
    }
    std::string LastError() const override { return m_failed ? m_reason : std::string(); }

private:
    int m_frames;
    std::string m_reason;
    int m_written = 0;
    bool m_failed = false;
};

// Why a converter stopped reaches the task's row; a converter that gives no reason still leaves
// the operator a plain one.
TEST_F(EngineWorkerTest, WhyTheOutputStoppedReachesTheRow) {
    struct Case {
        int frames;
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        {5, "the file would pass 4 GiB", "the file would pass 4 GiB"},
        {0, "the disk is full", "the disk is full"},
        {-1, "cannot write the timestamps file", "cannot write the timestamps file"},
        {5, "", "a frame could not be written to the output file"},
        {-1, "", "the output file could not be finished"},
    };
    std::vector<RecordFileInfo> records;
    for (size_t i = 0; i < std::size(cases); ++i) records.push_back(AddCutRecording(60));
    size_t made = 0;
    engine->SetConverterFactory([&](const char*, const StreamConverParam*) {
        const Case& c = cases[made++];
        return new BoundedConverter(c.frames, c.given);
    });
    Request(Description(imageA, 1), records);
    ASSERT_TRUE(PumpUntilIdle());
    for (uint32_t key = 0; key < std::size(cases); ++key) {
        EXPECT_EQ(Progress(key), "Failed!") << key;
        EXPECT_EQ(view.GetRowReason(view.FindRow(key)), cases[key].shown) << key;
    }
    EXPECT_EQ(view.CounterText(Counter::Fail), std::to_string(std::size(cases)));
}

TEST_F(EngineWorkerTest, SucceededTaskCarriesNoReason) {
    Request(Description(imageA, 1), {AddCutRecording(60)});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Success!");
    EXPECT_EQ(view.GetRowReason(0), "");
}

TEST_F(EngineWorkerTest, ExitDuringABackupClosesTheFileAndReportsNothing) {
    RecordFileInfo record = AddCutRecording(2000);
    HoldReadsAt(10);
    Request(Description(imageA, 1), {record}, ".avi");
    ASSERT_TRUE(ui.PumpUntil([&] { return ReadHeld() && Running(Progress(0)); }, std::chrono::seconds(20)));
    const std::string file = out + "/" + view.GetCell(0, kColFileName);
    // The main window's exit: the flag, then stop all (asks nothing), then the page goes away.
    g_bExitApp = true;
    engine->OnBnClickedStopAll();
    ReleaseReads();
    EXPECT_TRUE(view.Messages().empty());
    EXPECT_TRUE(g_bStopAll);
    engine->OnDestroy();
    EXPECT_TRUE(Running(Progress(0))) << Progress(0) << ": no result text at exit";
    EXPECT_EQ(view.GetCell(0, kColUseTime), "");
    EXPECT_EQ(view.CounterText(Counter::Fail), "0");
    // The partial AVI was finalized: a complete header, every chunk indexed.
    avireader::AviFile avi = avireader::Read(file);
    EXPECT_EQ(avireader::Code(avi.bytes, 0), "RIFF");
    EXPECT_GT(avi.chunks.size(), 100u);
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
    EXPECT_TRUE(avi.trailerZero);
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
