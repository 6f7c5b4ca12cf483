// The base library's containers, text, lock and time record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Crc32.h"
#include "VOZaza.h"

namespace {

class CountingPacket : public CPacket {
public:
    CountingPacket(uint32_t size, int* released) : m_size(size), m_released(released) {}
    uint8_t FrameGetType() const override { return 0; }
    bool FrameIsVideo() const override { return true; }
    uint16_t FrameGetWidth() const override { return 0; }
    uint16_t FrameGetHeight() const override { return 0; }
    uint32_t FrameGetSize() const override { return m_size; }
    const uint8_t* FrameGetBuffer() const override { return nullptr; }
    const DVRTIME* FrameGetTime() const override { return &m_time; }
    uint16_t FrameGetMS() const override { return 0; }
    uint8_t FrameGetCodec() const override { return 1; }
    void AddRef() override {}
    void Release() override {
        ++*m_released;
        delete this;
    }

private:
    uint32_t m_size;
    int* m_released;
    DVRTIME m_time = 0;
};

TEST(PacketListTest, HandsOutInOrderAndReleasesTheRest) {
    int released = 0;
    CZRPacketList list(3, 1000);
    EXPECT_TRUE(list.CanAdd(5000));  // an empty list takes any frame
    list.AddPacket(new CountingPacket(400, &released));
    EXPECT_TRUE(list.CanAdd(600));
    EXPECT_FALSE(list.CanAdd(601));
    list.AddPacket(new CountingPacket(300, &released));
    list.AddPacket(new CountingPacket(300, &released));
    EXPECT_FALSE(list.CanAdd(0));  // three packets: full
    EXPECT_EQ(list.GetCount(), 3);
    CPacket* first = list.GetPacket(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FrameGetSize(), 400u);
    first->Release();
    list.Clear();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(list.GetPacket(0), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ZRListTest, WalkAndRemoveAll) {
    IZRFileAVList* list = new IZRFileAVList();
    EXPECT_EQ(list->GetHead(), nullptr);
    for (uint32_t start : {30u, 10u, 20u}) {
        tag_ZRFILEAVINFO info;
        std::memset(&info, 0, sizeof info);
        info.startTime = start;
        list->Add(info);
    }
    std::vector<uint32_t> seen;
    for (ZRPOSITION p = list->GetHead(); p != nullptr; p = list->GetNext(p)) seen.push_back(list->GetInfoAt(p)->startTime);
    EXPECT_EQ(seen, (std::vector<uint32_t>{30, 10, 20}));
    list->SetSortOrder(1);
    EXPECT_EQ(list->GetInfoAt(list->GetHead())->startTime, 10u);
    EXPECT_EQ(list->GetAt(nullptr), nullptr);
    EXPECT_EQ(list->GetNext(nullptr), nullptr);
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    delete list;
}

TEST(ZRStringTest, FindAppendAndAssign) {
    CZRString text(0, 5);
    EXPECT_STREQ(text.GetBuffer(), "");
    text = "Disk (2 GB) path=[/dev/sdb]";
    text.AppendSTR("3xyz", 1);
    EXPECT_STREQ(text.GetBuffer(), "Disk (2 GB) path=[/dev/sdb]3");
    const char* found = CZRString::Find("path=[", text.GetBuffer(), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "path=[/dev/sdb]3");
    EXPECT_EQ(CZRString::Find("nothing", text.GetBuffer(), 0), nullptr);
    CZRString copy = text;
    EXPECT_EQ(copy.GetLength(), text.GetLength());
}

TEST(ZRMutexTest, TimedEnterFailsWhileAnotherThreadHoldsIt) {
    CZRMutex mutex;
    ASSERT_EQ(mutex.Enter(0xFFFFFFFF), 0);
    EXPECT_EQ(mutex.Enter(0xFFFFFFFF), 0);  // re-entrant for its owner
    mutex.Leave();
    std::atomic<int> result{1};
    std::thread other([&] { result = mutex.Enter(20); });
    other.join();
    EXPECT_EQ(result, -1);
    mutex.Leave();
    std::thread again([&] {
        result = mutex.Enter(0xFFFFFFFF);
        if (result == 0) mutex.Leave();
    });
    again.join();
    EXPECT_EQ(result, 0);
}

TEST(ZRTimeTest, BuiltEmptyThenSet) {
    CZRTime time(nullptr, 0);
    EXPECT_EQ(time.GetTime(), 0u);
    time.SetTime(0x12345678, 999);
    EXPECT_EQ(time.GetTime(), 0x12345678u);
    EXPECT_EQ(time.GetMS(), 999);
}

// The disk format's checksum: CRC-32C, the same from the processor's instruction and the tables.
TEST(Crc32Test, KnownValueAndBothWays) {
    const char check[] = "123456789";
    EXPECT_EQ(zaru::Crc32(check, 9), 0xE3069283u);
    EXPECT_EQ(zaru::Crc32Portable(check, 9), 0xE3069283u);
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 127u, 128u, 1000u}) {
        EXPECT_EQ(zaru::Crc32(bytes.data(), length), zaru::Crc32Portable(bytes.data(), length)) << length;
    }
    // Continuing an earlier value equals one pass over the whole.
    EXPECT_EQ(zaru::Crc32(bytes.data() + 100, 900, zaru::Crc32(bytes.data(), 100)), zaru::Crc32(bytes.data(), 1000));
}

}  // namespace
