// The base library's containers, text, lock and time record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "Crc32.h"
#include "VOZaza.h"

namespace {

// Release increments a counter owned by the test and deletes the packet, so the tests can count
// each release; AddRef does nothing, so one Release ends the packet.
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
    // The tests treat the arguments as a limit of three packets and 1000 bytes.
    CZRPacketList list(3, 1000);
    EXPECT_TRUE(list.CanAdd(5000));  // an empty list takes any frame
    list.AddPacket(new CountingPacket(400, &released));
    // 400 bytes are held, so 600 more exactly fills the 1000-byte limit and is accepted, while 601
    // goes over it.
    EXPECT_TRUE(list.CanAdd(600));
    EXPECT_FALSE(list.CanAdd(601));
    list.AddPacket(new CountingPacket(300, &released));
    list.AddPacket(new CountingPacket(300, &released));
    EXPECT_FALSE(list.CanAdd(0));  // three packets: full
    EXPECT_EQ(list.GetCount(), 3);
    CPacket* first = list.GetPacket(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FrameGetSize(), 400u);
    // The test releases the packet it took; Clear then releases the other two, so the count
    // reaches three.
    first->Release();
    list.Clear();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(list.GetPacket(0), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

// GetCount counts the packets still held, and the byte room grows back as packets are taken.
TEST(PacketListTest, TakenPacketsLeaveTheList) {
    int released = 0;
    CZRPacketList list(3, 1000);
    for (uint32_t size : {400u, 300u, 300u}) list.AddPacket(new CountingPacket(size, &released));
    struct Step {
        int countAfter;
        uint32_t bytesAfter;
        bool roomFor300;
    };
    // Sizes 400, 300 and 300 fill all 1000 bytes; taking the 400 leaves 2 packets and 600 bytes,
    // then 1 and 300, then 0 and 0, with room for 300 more each time because fewer than three
    // packets remain.
    const Step steps[] = {{2, 600, true}, {1, 300, true}, {0, 0, true}};
    for (const Step& step : steps) {
        CPacket* packet = list.GetPacket(0);
        ASSERT_NE(packet, nullptr);
        packet->Release();
        EXPECT_EQ(list.GetCount(), step.countAfter);
        EXPECT_EQ(list.GetBytes(), step.bytesAfter);
        EXPECT_EQ(list.CanAdd(300), step.roomFor300);
    }
    EXPECT_EQ(list.GetPacket(0), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    // Refilled without a Clear: a full list again, handed out in order.
    for (uint32_t size : {100u, 200u, 300u}) list.AddPacket(new CountingPacket(size, &released));
    EXPECT_EQ(list.GetCount(), 3);
    // Full by count, holding three packets, although only 600 of the 1000 bytes are used.
    EXPECT_FALSE(list.CanAdd(1));
    CPacket* next = list.GetPacket(0);
    EXPECT_EQ(next->FrameGetSize(), 100u);
    next->Release();
    list.Clear();
    EXPECT_EQ(released, 6);  // each once: the taken ones by the test, the rest by Clear
}

TEST(ZRListTest, WalkAndRemoveAll) {
    IZRFileAVList* list = new IZRFileAVList();
    EXPECT_EQ(list->GetHead(), nullptr);
    // Added out of start order, so walking the list shows insertion order and sorting has
    // something to change.
    for (uint32_t start : {30u, 10u, 20u}) {
        tag_ZRFILEAVINFO info;
        std::memset(&info, 0, sizeof info);
        info.startTime = start;
        list->Add(info);
    }
    std::vector<uint32_t> seen;
    for (ZRPOSITION p = list->GetHead(); p != nullptr; p = list->GetNext(p)) seen.push_back(list->GetInfoAt(p)->startTime);
    EXPECT_EQ(seen, (std::vector<uint32_t>{30, 10, 20}));
    // After SetSortOrder(1) the head holds the smallest start, 10.
    list->SetSortOrder(1);
    EXPECT_EQ(list->GetInfoAt(list->GetHead())->startTime, 10u);
    // A null position gives null from both calls, the same as running off the end of the list.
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
    // The count of 1 takes only the first character of "3xyz".
    text.AppendSTR("3xyz", 1);
    EXPECT_STREQ(text.GetBuffer(), "Disk (2 GB) path=[/dev/sdb]3");
    // Find returns a pointer into the searched buffer at the match, so the text printed runs from
    // there to the end.
    const char* found = CZRString::Find("path=[", text.GetBuffer(), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "path=[/dev/sdb]3");
    EXPECT_EQ(CZRString::Find("nothing", text.GetBuffer(), 0), nullptr);
    CZRString copy = text;
    EXPECT_EQ(copy.GetLength(), text.GetLength());
}

// Text taken from the string itself: its buffer, a Find into it, or a later part of it.
TEST(ZRStringTest, AssignAndAppendFromItsOwnBuffer) {
    const std::string disk = "Disk (2 GB) path=[/dev/sdb]3";
    struct Case {
        const char* name;
        int growBy;  // small: every append has to grow the buffer
        void (*apply)(CZRString&);
        std::string expected;
    };
    // Every case takes its source text from inside the string's own buffer; with growBy 1 each
    // append must grow the buffer while the source still points into the old one.
    const Case cases[] = {
        {"assigned its own buffer", 5, [](CZRString& s) { s = s.GetBuffer(); }, disk},
        {"assigned a Find into itself", 5, [](CZRString& s) { s = CZRString::Find("path=[", s.GetBuffer(), 0); },
         "path=[/dev/sdb]3"},
        {"assigned its last character", 5, [](CZRString& s) { s = s.GetBuffer() + s.GetLength() - 1; }, "3"},
        {"assigned its own end", 5, [](CZRString& s) { s = s.GetBuffer() + s.GetLength(); }, ""},
        {"appended to itself", 1, [](CZRString& s) { s.AppendSTR(s.GetBuffer(), s.GetLength()); }, disk + disk},
        {"appended a Find into itself", 1,
         [](CZRString& s) { s.AppendSTR(CZRString::Find("/dev", s.GetBuffer(), 0), 8); }, disk + "/dev/sdb"},
        {"appended three times over", 1,
         [](CZRString& s) {
             // Each self-append doubles the text, so three of them take it from one copy to two,
             // four and then eight.
             for (int i = 0; i < 3; ++i) s.AppendSTR(s.GetBuffer(), s.GetLength());
         },
         disk + disk + disk + disk + disk + disk + disk + disk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZRString text(0, c.growBy);
        text = disk.c_str();
        c.apply(text);
        EXPECT_EQ(std::string(text.GetBuffer()), c.expected);
        EXPECT_EQ(text.GetLength(), static_cast<int>(c.expected.size()));
    }
}

TEST(ZRMutexTest, TimedEnterFailsWhileAnotherThreadHoldsIt) {
    CZRMutex mutex;
    // Enter returns 0 when the mutex is taken and -1 when a timed wait runs out.
    ASSERT_EQ(mutex.Enter(0xFFFFFFFF), 0);
    EXPECT_EQ(mutex.Enter(0xFFFFFFFF), 0);  // re-entrant for its owner
    // One Leave after two Enters still leaves the mutex held by this thread, so the other thread's
    // timed Enter(20) must fail with -1.
    mutex.Leave();
    std::atomic<int> result{1};
    std::thread other([&] { result = mutex.Enter(20); });
    other.join();
    EXPECT_EQ(result, -1);
    // The second Leave releases it completely, so a new thread can take it and leave it again.
    mutex.Leave();
    std::thread again([&] {
        result = mutex.Enter(0xFFFFFFFF);
        if (result == 0) mutex.Leave();
    });
    again.join();
    EXPECT_EQ(result, 0);
}

TEST(ZRTimeTest, BuiltEmptyThenSet) {
    // Built from a null time pointer, the record holds zero until SetTime gives it a value.
    CZRTime time(nullptr, 0);
    EXPECT_EQ(time.GetTime(), 0u);
    time.SetTime(0x12345678, 999);
    EXPECT_EQ(time.GetTime(), 0x12345678u);
    EXPECT_EQ(time.GetMS(), 999);
}

// The disk format's checksum: CRC-32C, the same from the processor's instruction and the tables.
TEST(Crc32Test, KnownValueAndBothWays) {
    const char check[] = "123456789";
    // 0xE3069283 is the standard CRC-32C check value for "123456789", and both ways must give it.
    EXPECT_EQ(zaru::Crc32(check, 9), 0xE3069283u);
    EXPECT_EQ(zaru::Crc32Portable(check, 9), 0xE3069283u);
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    // Lengths include empty input and sizes on each side of multiples of 8 and 128, so leftover
    // bytes at the end are compared between both ways.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 127u, 128u, 1000u}) {
        EXPECT_EQ(zaru::Crc32(bytes.data(), length), zaru::Crc32Portable(bytes.data(), length)) << length;
    }
    // Continuing an earlier value equals one pass over the whole.
    EXPECT_EQ(zaru::Crc32(bytes.data() + 100, 900, zaru::Crc32(bytes.data(), 100)), zaru::Crc32(bytes.data(), 1000));
}

}  // namespace
