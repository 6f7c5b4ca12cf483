// Reading a recording: seek to a time, single reads while looking for the key frame, batches
// within the packet list's limits, the end of the recording, and the packets' fields.
#include <gtest/gtest.h>

#include "TestDisk.h"
#include "ZaruHelpers.h"

using namespace testdisk;

namespace {
// Exercises reading a recording from a disk image. The fixture creates the image in SetUp,
// OpenRecording appends a recording and opens its file handle by locator, and the tests then drive
// the seek, single-read and batch-read calls on that handle, which TearDown closes. A read
// delivers the frame at the current position without moving it; ZARUFileAVSeek2Time and
// ZARUFileAVSeek2Next set the position, and ZARUFileAVReadNext fills a CZRPacketList from it up to
// the list's packet or byte limit and reports ZARU_END with the last batch. Packets are released
// by whoever holds them, and tests that reopen in a loop close the previous handle first.
const DVRTIME kStart = MakeDvrTime(2026, 12, 12, 8, 0, 0);

class ReadTest : public ::testing::Test {
protected:
    // Each test gets a fresh image in its own scratch folder, so recordings never carry over
    // between tests.
    void SetUp() override { CreateDisk(dir.File("disk.img")); }

    // Adds the recording and opens it; the file handle is closed by TearDown.
    WrittenRecording OpenRecording(const Recording& r) {
        // The disk is opened again after the recording is added, replacing any earlier OpenedDisk,
        // and file is overwritten without being closed, so looping callers close it first.
        WrittenRecording written = AddRecording(dir.File("disk.img"), r);
        disk = std::make_unique<OpenedDisk>(dir.File("disk.img"));
        EXPECT_EQ(disk->status, ZARU_OK);
        // The locator is copied because the open call takes it by pointer.
        uint64_t locator = written.entry.locator;
        EXPECT_EQ(ZARUFileAVOpen(&file, disk->handle, &locator), ZARU_OK);
        return written;
    }
    void TearDown() override {
        // A test that closes the handle itself sets file to nullptr so it is not closed twice.
        if (file != nullptr) ZARUFileClose(file);
    }

    // The frame at the current position, by single read; checks the read status.
    std::vector<uint8_t> ReadOne(CPacket** keep = nullptr) {
        CPacket* packet = nullptr;
        EXPECT_EQ(ZARUFileAVRead(file, &packet, 0, 86), ZARU_OK);
        // With no packet the result is empty, which fails any comparison with a written frame.
        if (packet == nullptr) return {};
        std::vector<uint8_t> bytes(packet->FrameGetBuffer(), packet->FrameGetBuffer() + packet->FrameGetSize());
        // With keep the caller owns the packet and must Release it; otherwise it is released as
        // soon as its bytes are copied.
        if (keep != nullptr) {
            *keep = packet;
        } else {
            packet->Release();
        }
        return bytes;
    }

    TempDir dir;
    std::unique_ptr<OpenedDisk> disk;
    ZRHANDLE file = nullptr;
};

// Each frame is its kind, payload size and offset in milliseconds; with startMs 100 the first key
// frame lands at 140 ms and the second at 1160 + 100 = 1260 ms, one second and 260 ms after
// kStart.
Recording Sample(zaru::HeaderFamily family = zaru::HeaderFamily::Long) {
    Recording r;
    r.channel = 7;
    r.start = kStart;
    r.startMs = 100;
    r.family = family;
    // Sound and a predicted frame before the first key frame, then two groups of pictures.
    r.frames = {{Kind::Audio, 320, 0},      {Kind::Predicted, 90, 0},   {Kind::Key, 400, 40},
                {Kind::Predicted, 91, 80},  {Kind::Audio, 320, 80},     {Kind::Predicted, 92, 120},
                {Kind::Key, 401, 1160},     {Kind::Predicted, 93, 1200}, {Kind::Audio, 320, 1200}};
    return r;
}

TEST_F(ReadTest, SeekToTimeThenFirstKeyFrame) {
    WrittenRecording w = OpenRecording(Sample());
    CZRTime time(nullptr, 0);
    time.SetTime(kStart, 100);
    // At 100 ms the audio and predicted frames come first, so key-frame mode skips to frame 2 at
    // 140 ms.
    ASSERT_EQ(ZARUFileAVSeek2Time(file, time, ZARU_SEEK_KEY_FRAME), ZARU_OK);
    EXPECT_EQ(ReadOne(), w.frames[2]);
    // A read does not move the position.
    EXPECT_EQ(ReadOne(), w.frames[2]);
    ASSERT_EQ(ZARUFileAVSeek2Next(file, ZARU_SEEK_KEY_FRAME), ZARU_OK);
    EXPECT_EQ(ReadOne(), w.frames[6]);
    // Frame 6 is the last key frame, so a further key seek has nowhere to go.
    EXPECT_EQ(ZARUFileAVSeek2Next(file, ZARU_SEEK_KEY_FRAME), ZARU_ERR_NO_FRAME);

    // Any-frame mode lands on the first frame at or after the time, whatever its kind.
    time.SetTime(kStart, 150);
    ASSERT_EQ(ZARUFileAVSeek2Time(file, time, ZARU_SEEK_ANY_FRAME), ZARU_OK);
    // The first frame at or after 150 ms is frame 3 at 180 ms; frame 4 shares that time and
    // follows it.
    EXPECT_EQ(ReadOne(), w.frames[3]);
    ASSERT_EQ(ZARUFileAVSeek2Next(file, ZARU_SEEK_ANY_FRAME), ZARU_OK);
    EXPECT_EQ(ReadOne(), w.frames[4]);

    // Past the last key frame there is nothing to start from.
    time.SetTime(AddSeconds(kStart, 1), 300);
    // One second and 300 ms is after the last key frame at one second and 260 ms.
    EXPECT_EQ(ZARUFileAVSeek2Time(file, time, ZARU_SEEK_KEY_FRAME), ZARU_ERR_NO_FRAME);
    // A non-null value is planted so the test sees a failed read clear it to nullptr.
    CPacket* packet = reinterpret_cast<CPacket*>(1);
    EXPECT_EQ(ZARUFileAVRead(file, &packet, 0, 86), ZARU_ERR_NO_FRAME);
    EXPECT_EQ(packet, nullptr);
    // Mode 7 is neither seek mode and is rejected as a parameter error.
    EXPECT_EQ(ZARUFileAVSeek2Time(file, time, 7), ZARU_ERR_PARAM);
}

TEST_F(ReadTest, PumpSequenceDeliversEveryFrameAfterTheKeyFrame) {
    // The order of calls a backup makes: seek, read, seek-next (any frame), then batches.
    WrittenRecording w = OpenRecording(Sample());
    CZRTime time(nullptr, 0);
    time.SetTime(kStart, 100);
    ASSERT_EQ(ZARUFileAVSeek2Time(file, time, ZARU_SEEK_KEY_FRAME), ZARU_OK);
    ASSERT_EQ(ReadOne(), w.frames[2]);
    // After the key frame is read, moving one frame on starts the batches at frame 3, so they hold
    // frames 3 to 8.
    ASSERT_EQ(ZARUFileAVSeek2Next(file, ZARU_SEEK_ANY_FRAME), ZARU_OK);
    Drained drained = DrainBatches(file);
    EXPECT_EQ(drained.finalStatus, ZARU_END);
    EXPECT_EQ(drained.batchSizes, (std::vector<int>{6, 0}));  // the batch comes with -3, then -3 alone
    EXPECT_EQ(drained.frames, std::vector<std::vector<uint8_t>>(w.frames.begin() + 3, w.frames.end()));
}

TEST_F(ReadTest, PacketFieldsComeFromTheFrame) {
    for (auto family : {zaru::HeaderFamily::Long, zaru::HeaderFamily::Short}) {
        SCOPED_TRACE(family == zaru::HeaderFamily::Long ? "20-byte headers" : "8/16-byte headers");
        // Closes the handle left by the previous family before OpenRecording replaces it.
        if (file != nullptr) ZARUFileClose(file);
        Recording r = Sample(family);
        r.codec = 2;
        WrittenRecording w = OpenRecording(r);
        CZRTime time(nullptr, 0);
        time.SetTime(kStart, 0);
        // Seeking to 0 ms in any-frame mode lands on frame 0, the audio frame at 100 ms, so the
        // expected array follows frames 0 to 2.
        ASSERT_EQ(ZARUFileAVSeek2Time(file, time, ZARU_SEEK_ANY_FRAME), ZARU_OK);
        struct Expected {
            uint8_t type;
            bool video;
            uint16_t width;
            DVRTIME time;
            uint16_t ms;
        };
        // Short headers give a predicted frame no width, so its width and height are both expected
        // as 0; the key frame reports 640 by 480 in both families.
        const uint16_t predictedWidth = family == zaru::HeaderFamily::Long ? 640 : 0;
        const Expected expected[] = {{2, false, 0, kStart, 100},
                                     {0, true, predictedWidth, kStart, 100},
                                     {1, true, 640, kStart, 140}};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            CPacket* packet = nullptr;
            ReadOne(&packet);
            ASSERT_NE(packet, nullptr);
            EXPECT_EQ(packet->FrameGetType(), expected[i].type);
            EXPECT_EQ(packet->FrameIsVideo(), expected[i].video);
            EXPECT_EQ(packet->FrameGetWidth(), expected[i].width);
            EXPECT_EQ(packet->FrameGetHeight(), expected[i].width == 0 ? 0 : 480);
            EXPECT_EQ(*packet->FrameGetTime(), expected[i].time);
            EXPECT_EQ(packet->FrameGetMS(), expected[i].ms);
            EXPECT_EQ(packet->FrameGetCodec(), 2);
            EXPECT_EQ(packet->FrameGetSize(), w.frames[i].size());
            packet->Release();
            ASSERT_EQ(ZARUFileAVSeek2Next(file, ZARU_SEEK_ANY_FRAME), ZARU_OK);
        }
    }
}

struct BatchCase {
    const char* name;
    std::vector<uint32_t> payloads;
    std::vector<int> batches;  // packets per ReadNext call, the last call bringing none
};

TEST_F(ReadTest, BatchesKeepToThirtyTwoPacketsAndTwoMegabytes) {
    const uint32_t big = 700 * 1024;  // three of them pass 0x200000 bytes
    // With 0x200000 bytes as the limit, two 700 KiB frames make 1400 KiB and fit while three make
    // 2100 KiB and do not, so five frames come as 2, 2, 1. The final 0 in each list is the call
    // that ends the recording with no packet.
    const BatchCase cases[] = {
        {"100 small frames", std::vector<uint32_t>(100, 64), {32, 32, 32, 4, 0}},
        {"exactly 32 frames", std::vector<uint32_t>(32, 64), {32, 0}},
        {"large frames, two per batch", std::vector<uint32_t>(5, big), {2, 2, 1, 0}},
        {"a frame above the byte limit comes alone", {100, 3u << 20, 100}, {1, 1, 1, 0}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (file != nullptr) ZARUFileClose(file);
        Recording r;
        r.start = kStart;
        // No seek is made, so reading starts at the first frame, which is made the key frame; each
        // frame is 40 ms after the one before.
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            r.frames.push_back({i == 0 ? Kind::Key : Kind::Predicted, c.payloads[i], static_cast<uint32_t>(i) * 40});
        }
        WrittenRecording w = OpenRecording(r);
        Drained drained = DrainBatches(file);
        EXPECT_EQ(drained.finalStatus, ZARU_END);
        EXPECT_EQ(drained.batchSizes, c.batches);
        EXPECT_TRUE(drained.frames == w.frames);
    }
}

TEST_F(ReadTest, PacketsOutliveTheirListAndTheFileHandle) {
    WrittenRecording w = OpenRecording({.start = kStart, .frames = Gop(40, 10)});
    std::vector<CPacket*> kept;
    CZRPacketList list(32, 0x200000);
    // GetPacket(0) takes the packets out of the list one by one until it returns nullptr, handing
    // each to the test.
    ASSERT_EQ(ZARUFileAVReadNext(file, &list, 0, 0, 86), ZARU_OK);
    while (CPacket* packet = list.GetPacket(0)) kept.push_back(packet);
    // The next batch must not overwrite the bytes of packets still held.
    CZRPacketList second(32, 0x200000);
    ASSERT_EQ(ZARUFileAVReadNext(file, &second, 0, 0, 86), ZARU_END);
    // The second list is cleared and the handle closed before the kept bytes are compared, so
    // those bytes must not depend on either.
    second.Clear();
    ZARUFileClose(file);
    file = nullptr;
    ASSERT_EQ(kept.size(), 32u);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>(kept[i]->FrameGetBuffer(), kept[i]->FrameGetBuffer() + kept[i]->FrameGetSize()),
                  w.frames[i]);
        kept[i]->Release();
    }
}

}  // namespace

namespace {

// However a caller treats its packet list between calls, a `while (status == 0)` loop reads
// every frame once, in order, and ends: 0 always comes with packets, a full list is refused.
TEST_F(ReadTest, EveryWayOfEmptyingTheListReadsToTheEnd) {
    Recording r;
    r.start = kStart;
    r.frames = Gop(100, 25, true);
    WrittenRecording written = OpenRecording(r);
    enum class Between { Clear, TakeAll, TakeHalf, NewList };
    struct Case {
        const char* name;
        Between between;
        int maxPackets;
    };
    const Case cases[] = {
        {"cleared", Between::Clear, 32},
        {"emptied by GetPacket, not cleared", Between::TakeAll, 32},
        {"emptied by GetPacket, one-packet list", Between::TakeAll, 1},
        {"half taken, the rest left in the list", Between::TakeHalf, 32},
        {"a new list each call", Between::NewList, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZRTime start(nullptr, 0);
        start.SetTime(kStart, 0);
        ASSERT_EQ(ZARUFileAVSeek2Time(file, start, ZARU_SEEK_ANY_FRAME), ZARU_OK);
        // The list is made again for every case, and the seek above resets the position the
        // previous case read to the end.
        auto list = std::make_unique<CZRPacketList>(c.maxPackets, 0x200000);
        std::vector<std::vector<uint8_t>> frames;
        auto take = [&](int count) {
            for (int i = 0; i < count; ++i) {
                CPacket* p = list->GetPacket(0);
                if (p == nullptr) break;
                frames.emplace_back(p->FrameGetBuffer(), p->FrameGetBuffer() + p->FrameGetSize());
                p->Release();
            }
        };
        int status = ZARU_OK, calls = 0, emptySuccesses = 0;
        // The limit of 10000 calls stops a loop that would never end, and the check below reports
        // it.
        while (status == ZARU_OK && calls++ < 10000) {
            int before = list->GetCount();
            status = ZARUFileAVReadNext(file, list.get(), 0, 0, 86);
            // A success that added no packet would make such a loop spin without progress, so it
            // is counted.
            if (status == ZARU_OK && list->GetCount() == before) ++emptySuccesses;
            switch (c.between) {
                case Between::Clear: take(list->GetCount()); list->Clear(); break;
                case Between::TakeAll: take(list->GetCount()); break;
                // Half rounded up, for example 16 of 32, leaves the rest in the list, so the next
                // call may add only as many as there is room for.
                case Between::TakeHalf: take((list->GetCount() + 1) / 2); break;
                case Between::NewList: take(list->GetCount()); list = std::make_unique<CZRPacketList>(c.maxPackets, 0x200000); break;
            }
            // Every way except half-taking must leave the list empty once its packets are taken.
            if (c.between != Between::TakeHalf) {
                EXPECT_EQ(list->GetCount(), 0) << "taken packets must leave the list";
            }
        }
        take(list->GetCount());  // what a half-taking caller still holds at the end
        EXPECT_EQ(status, ZARU_END);
        EXPECT_LT(calls, 10000) << "the loop never ended";
        EXPECT_EQ(emptySuccesses, 0) << "a success that delivered no packet";
        EXPECT_TRUE(frames == written.frames);
    }
}

TEST_F(ReadTest, AFullListIsRefusedNotAnsweredWithNothing) {
    Recording r;
    r.start = kStart;
    r.frames = Gop(10, 5);
    OpenRecording(r);
    CZRPacketList list(4, 0x200000);
    ASSERT_EQ(ZARUFileAVReadNext(file, &list, 0, 0, 86), ZARU_OK);
    EXPECT_EQ(list.GetCount(), 4);
    // The list of 4 filled by the first call is full, so the second call returns ZARU_ERR_PARAM
    // and leaves its packets as they were.
    EXPECT_EQ(ZARUFileAVReadNext(file, &list, 0, 0, 86), ZARU_ERR_PARAM);
    EXPECT_EQ(list.GetCount(), 4);
    CPacket* taken = list.GetPacket(0);  // room for one more: exactly one comes
    ASSERT_NE(taken, nullptr);
    taken->Release();
    EXPECT_EQ(list.GetCount(), 3);
    // With one slot freed the next call adds exactly one packet, bringing the count back to 4.
    EXPECT_EQ(ZARUFileAVReadNext(file, &list, 0, 0, 86), ZARU_OK);
    EXPECT_EQ(list.GetCount(), 4);
}

}  // namespace
