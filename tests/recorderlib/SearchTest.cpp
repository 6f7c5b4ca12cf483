// Recording search through the condition record: channel masks per stream, record-type mask,
// time-range overlap, disk number, result order and the fields of each result.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "TestDisk.h"
#include "ZaruHelpers.h"

using namespace testdisk;

namespace {
// Midnight of the test day; At builds times on that same day.
const DVRTIME kDay = MakeDvrTime(2026, 12, 12, 0, 0, 0);
DVRTIME At(int hour, int minute, int second = 0) { return MakeDvrTime(2026, 12, 12, hour, minute, second); }
constexpr uint64_t kAll = ~0ull;

// One row per stored recording; `seconds` is the span from its first frame to its last.
struct Stored {
    uint8_t channel;
    zaru::Stream stream;
    uint16_t type;
    DVRTIME start;
    int seconds;
};

// Added out of start order on purpose: results must still come oldest first.
const Stored kRecordings[] = {
    {2, zaru::Stream::Main, zaru::kRecordEvent, At(9, 0), 300},
    {1, zaru::Stream::Main, zaru::kRecordTime, At(8, 0), 600},
    {3, zaru::Stream::Sub, zaru::kRecordManual, At(10, 0), 60},
    {3, zaru::Stream::Main, zaru::kRecordMotion, At(11, 0), 1800},
    {64, zaru::Stream::Main, zaru::kRecordManual, At(12, 0), 10},
    {64, zaru::Stream::Sub, zaru::kRecordTime, At(12, 0), 10},
};

class SearchTest : public ::testing::Test {
protected:
    // Built once for the whole suite: disk number 4 and the six recordings added in table order,
    // with their catalog entries kept in `written` so results can be matched by locator.
    static void SetUpTestSuite() {
        dir = new TempDir();
        image = dir->File("disk.img");
        CreateDisk(image, 4);
        for (const Stored& s : kRecordings) {
            Recording r;
            r.channel = s.channel;
            r.stream = s.stream;
            r.type = s.type;
            r.start = s.start;
            // Every recording starts 250 ms into its second; the result-field test checks this
            // value for both start and end.
            r.startMs = 250;
            // Frames one second apart so that the recording spans `seconds`.
            for (int i = 0; i <= s.seconds; i += std::max(1, s.seconds / 10)) {
                // For 300 seconds the step is 30, so frames fall at 0, 30, up to 300 seconds,
                // eleven frames, with only the first a key frame; each span here divides evenly,
                // so the last frame lands at `seconds`.
                r.frames.push_back({i == 0 ? Kind::Key : Kind::Predicted, 50, static_cast<uint32_t>(i) * 1000});
            }
            written.push_back(AddRecording(image, r).entry);
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        // Clearing the static state lets the suite set up again from nothing if it is run a second
        // time.
        written.clear();
    }

    // "channel/stream" of every result, in result order.
    static std::vector<std::string> Names(const SearchOutcome& outcome) {
        std::vector<std::string> names;
        for (const auto& info : outcome.results) {
            auto it = std::find_if(written.begin(), written.end(),
                                   [&](const zaru::CatalogEntry& e) { return e.locator == info.locator; });
            // "?" marks a locator that is not among the written entries, so a stray result fails
            // the comparison instead of being dropped.
            if (it == written.end()) {
                names.push_back("?");
                continue;
            }
            // The stream is part of the name because channels 3 and 64 each have both a main and a
            // sub recording.
            names.push_back(std::to_string(it->channel) + (it->stream == zaru::Stream::Sub ? "/sub" : "/main"));
        }
        return names;
    }

    static TempDir* dir;
    static std::string image;
    static std::vector<zaru::CatalogEntry> written;
};
TempDir* SearchTest::dir = nullptr;
std::string SearchTest::image;
std::vector<zaru::CatalogEntry> SearchTest::written;

struct SearchCase {
    const char* name;
    tag_ZRFILESEARCHCOND condition;
    std::vector<std::string> expected;
};

TEST_F(SearchTest, ConditionSelectsRecordings) {
    const DVRTIME dayEnd = At(23, 59, 59);
    // Overlap traced: channel 1 runs from 8:00 to 8:10, so 8:09 to 8:30 finds it; 8:30 to 9:00
    // misses it but touches channel 2's 9:00 start, and ending at 8:59:59 finds nothing.
    const SearchCase cases[] = {
        {"every main-stream recording", Condition(kAll, 0, kDay, dayEnd, 23, 4),
         {"1/main", "2/main", "3/main", "64/main"}},
        {"sub stream, channel 3, manual", Condition(0, 4, kDay, dayEnd, 0x30, 4), {"3/sub"}},
        {"sub-stream mask without the 0x20 type bit finds nothing", Condition(0, kAll, kDay, dayEnd, 23, 4), {}},
        {"every sub-stream recording", Condition(0, kAll, kDay, dayEnd, 23 | 0x20, 4), {"3/sub", "64/sub"}},
        {"event only", Condition(kAll, 0, kDay, dayEnd, 2, 4), {"2/main"}},
        {"motion is in 'all' (23)", Condition(4, 0, kDay, dayEnd, 23, 4), {"3/main"}},
        {"time without motion (1|2|16) skips channel 3", Condition(4, 0, kDay, dayEnd, 19, 4), {}},
        {"channel 64 is bit 63", Condition(1ull << 63, 0, kDay, dayEnd, 23, 4), {"64/main"}},
        {"range overlapping the tail of a recording", Condition(kAll, 0, At(8, 9), At(8, 30), 23, 4), {"1/main"}},
        {"range ending exactly at a start (ends included)", Condition(kAll, 0, At(8, 30), At(9, 0), 23, 4),
         {"2/main"}},
        {"range ending one second before a start", Condition(kAll, 0, At(8, 30), At(8, 59, 59), 23, 4), {}},
        {"range inside a long recording", Condition(kAll, 0, At(11, 10), At(11, 20), 23, 4), {"3/main"}},
        {"start after end finds nothing", Condition(kAll, 0, At(13, 0), At(7, 0), 23, 4), {}},
    };
    OpenedDisk disk(image);
    ASSERT_EQ(disk.status, ZARU_OK);
    // Each case expects ZARU_END from the search-next, so all matches arrive in a single call when
    // maxResults is left unset.
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        SearchOutcome outcome = Search(disk.handle, c.condition);
        ASSERT_EQ(outcome.openStatus, ZARU_OK);
        EXPECT_EQ(outcome.nextStatus, ZARU_END);
        EXPECT_EQ(Names(outcome), c.expected);
    }
}

TEST_F(SearchTest, ResultFieldsAndLocatorChannelByte) {
    OpenedDisk disk(image);
    SearchOutcome outcome = Search(disk.handle, Condition(kAll, 0, kDay, At(23, 59, 59), 23, 4));
    ASSERT_EQ(outcome.results.size(), 4u);
    for (const tag_ZRFILEAVINFO& info : outcome.results) {
        auto it = std::find_if(written.begin(), written.end(),
                               [&](const zaru::CatalogEntry& e) { return e.locator == info.locator; });
        ASSERT_NE(it, written.end());
        // Byte 3 of the locator in memory holds the channel minus one, so channel 64 shows as 63.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&info.locator)[3], it->channel - 1);
        EXPECT_EQ(info.codec, 1);
        EXPECT_EQ(info.startTime, it->startTime);
        EXPECT_EQ(info.endTime, it->endTime);
        EXPECT_EQ(info.startMs, 250);
        EXPECT_EQ(info.endMs, 250);
        EXPECT_EQ(info.size, it->size);
        EXPECT_EQ(info.type, it->type);
    }
    // Oldest start first.
    EXPECT_TRUE(std::is_sorted(outcome.results.begin(), outcome.results.end(),
                               [](const auto& a, const auto& b) { return a.startTime < b.startTime; }));
}

// Disk number 5 differs from the 4 the image was created with, so the search open itself is
// refused.
TEST_F(SearchTest, WrongDiskNumberIsRefused) {
    OpenedDisk disk(image);
    SearchOutcome outcome = Search(disk.handle, Condition(kAll, 0, kDay, At(23, 59, 59), 23, 5));
    EXPECT_EQ(outcome.openStatus, ZARU_ERR_WRONG_DISK);
}

// Both channel masks and the sub-stream type bit select all six recordings; with maxResults 4 the
// first call adds four and returns ZARU_OK, the second adds the last two and returns ZARU_END, and
// a third adds nothing to the same list.
TEST_F(SearchTest, PositiveMaxResultsHandsOutBatches) {
    OpenedDisk disk(image);
    tag_ZRFILESEARCHCOND condition = Condition(kAll, kAll, kDay, At(23, 59, 59), 23 | 0x20, 4);
    condition.maxResults = 4;
    ZRHANDLE search = nullptr;
    ASSERT_EQ(ZARUFileSearchAVOpen(&search, disk.handle, &condition, {}), ZARU_OK);
    IZRFileAVList* list = new IZRFileAVList();
    EXPECT_EQ(ZARUFileSearchAVNext(search, list, 0), ZARU_OK);
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(ZARUFileSearchAVNext(search, list, 0), ZARU_END);
    EXPECT_EQ(list->GetCount(), 6);
    EXPECT_EQ(ZARUFileSearchAVNext(search, list, 0), ZARU_END);
    EXPECT_EQ(list->GetCount(), 6);
    delete list;
    ZARUFileClose(search);
}

// A disk with no recordings must end the search at once, with ZARU_OK from the open and no
// results.
TEST(SearchEmptyDisk, NoRecordingsEndsAtOnce) {
    TempDir dir;
    CreateDisk(dir.File("empty.img"), 0);
    OpenedDisk disk(dir.File("empty.img"));
    SearchOutcome outcome = Search(disk.handle, Condition(kAll, 0, kDay, MakeDvrTime(2026, 12, 12, 23, 59, 59), 23));
    EXPECT_EQ(outcome.openStatus, ZARU_OK);
    EXPECT_EQ(outcome.nextStatus, ZARU_END);
    EXPECT_TRUE(outcome.results.empty());
}

}  // namespace
