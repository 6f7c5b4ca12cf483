// The search logic without a window: criteria to condition record, time check, the search run
// with its open-disk sharing, pages of 100 rows and their cells, the size label, the request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "EngineFixture.h"
#include "ZaruHelpers.h"
#include "backup/Platform.h"
#include "records/OpenDiskTable.h"
#include "search/BackupRequest.h"
#include "search/DiskDiscovery.h"
#include "search/ResultPages.h"
#include "search/SearchCriteria.h"
#include "search/SearchRunner.h"

using namespace testdisk;

namespace {

// The argument is in KB. The cases fix where the unit changes and the three-decimal text: 1024 KB
// stays "1024 KB", 1536 KB reads "1.501 MB", and 5000 KB reads "4.884 MB".
TEST(SearchCoreTest, FormatSizeText) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 KB"},           {1023, "1023 KB"},          {1024, "1024 KB"},         {1536, "1.501 MB"},
        {1048576, "1048576 KB"}, {2097152, "2.001 GB"},      {1073741824, "1.001 T"},
        {2147483648ull, "2.001 T"}, {5000, "4.884 MB"},
    };
    for (const auto& [kb, text] : cases) EXPECT_EQ(FormatSizeText(kb), text) << kb;
}

// Valid only when the start is strictly earlier, so equal times are refused. The comparison is on
// full date and time, which is why an earlier day with a later clock time is valid.
TEST(SearchCoreTest, SearchTimeMustStartBeforeItEnds) {
    struct Case {
        DVRTIME start, end;
        bool valid;
    };
    const Case cases[] = {
        {MakeDvrTime(2026, 12, 12, 8, 0, 0), MakeDvrTime(2026, 12, 12, 8, 0, 1), true},
        {MakeDvrTime(2026, 12, 12, 8, 0, 0), MakeDvrTime(2026, 12, 12, 8, 0, 0), false},
        {MakeDvrTime(2026, 12, 12, 9, 0, 0), MakeDvrTime(2026, 12, 12, 8, 0, 0), false},
        {MakeDvrTime(2026, 12, 11, 23, 0, 0), MakeDvrTime(2026, 12, 12, 1, 0, 0), true},  // earlier day, later clock
        {MakeDvrTime(2026, 11, 30, 0, 0, 0), MakeDvrTime(2026, 12, 1, 0, 0, 0), true},
        {MakeDvrTime(2027, 1, 1, 0, 0, 0), MakeDvrTime(2026, 12, 31, 0, 0, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSearchTimeValid(c.start, c.end), c.valid);
}

// channel 3 on the sub stream sets only bit 2 of the sub mask (value 4) and leaves the main mask
// empty. Beyond the masks, the builder fixes maxResults -1, sortOrder 1 and attributeMask 0xFFFF.
TEST(SearchCoreTest, ConditionRecordBytes) {
    SearchCriteria criteria;
    criteria.start = MakeDvrTime(2026, 12, 12, 0, 0, 0);
    criteria.end = MakeDvrTime(2026, 12, 12, 23, 59, 59);
    criteria.channel = 3;
    criteria.typeMask = 16;
    criteria.stream = kStreamSub;
    criteria.diskNumber = 7;
    tag_ZRFILESEARCHCOND c = BuildSearchCondition(criteria);
    EXPECT_EQ(c.mainChannelMask, 0u);
    EXPECT_EQ(c.subChannelMask, 4u);
    EXPECT_EQ(c.typeMask, 0x30);
    EXPECT_EQ(c.attributeMask, 0xFFFF);
    EXPECT_EQ(c.diskNumber, 7u);
    EXPECT_EQ(c.maxResults, -1);
    EXPECT_EQ(c.sortOrder, 1u);
    EXPECT_EQ(c.startTime, criteria.start);
    EXPECT_EQ(c.endTime, criteria.end);
    // All 48 reserved bytes must be zero.
    uint8_t zero[48] = {};
    EXPECT_EQ(std::memcmp(c.reserved, zero, sizeof zero), 0);

    // Channel 0 stands for all channels, so the whole main mask is set.
    criteria.channel = 0;
    criteria.stream = kStreamMain;
    criteria.typeMask = kTypeAllRecords;
    c = BuildSearchCondition(criteria);
    EXPECT_EQ(c.mainChannelMask, ~0ull);
    EXPECT_EQ(c.subChannelMask, 0u);
    EXPECT_EQ(c.typeMask, 23);
    // Channel n maps to bit n - 1, so channel 64 is the top bit.
    EXPECT_EQ(ChannelMask(64), 1ull << 63);
}

TEST(SearchCoreTest, DescriptionsGiveDiskNumberAndPath) {
    // The number is the last character read as a digit; 17 equals 'A' - '0', the same sum that
    // turns '3' into 3.
    EXPECT_EQ(DiskNumberFromDescription("Disk (2 TB) path=[/dev/sdb]3"), 3u);
    EXPECT_EQ(DiskNumberFromDescription("something A"), 17u);
    // The path ends at the "]" in front of the disk number, whatever it holds itself; the label
    // (before the first "path=[") holds no bracket.
    const std::pair<const char*, const char*> cases[] = {
        {"Disk (2 TB) path=[/dev/sdb]3", "/dev/sdb"},
        {"Cam (16.8 MB) path=[/d/cam]]0", "/d/cam]"},
        {"Cam (16.8 MB) path=[/d/cam]1]2", "/d/cam]1"},
        {"Cam (16.8 MB) path=[/d/cam]", "/d/cam"},  // no disk number
        {"L path=?cam?1 (16.8 MB) path=[/d/evil]7", "/d/evil"},
        {"Cam (16.8 MB) path=[/d/my disks [2]/path=[x]]3]4", "/d/my disks [2]/path=[x]]3"},
        {"Disk path=[/dev/sdc]", "/dev/sdc"},
        {"/dev/sdd", "/dev/sdd"},
        {"Broken (1 GB) path=[/dev/sde", ""},  // no closing bracket: nothing to open
        {"path=[]3", ""},
        {"path=[", ""},
    };
    // The path runs from the first "path=[" to the last "]". With no "]" the path is empty. A
    // description without "path=[" is returned whole.
    for (const auto& [description, path] : cases) EXPECT_EQ(DiskPathFromDescription(description), path) << description;
}

// A null entry and an empty string are both left out of the descriptions.
TEST(SearchCoreTest, EmptyDiskEntriesAreNotListed) {
    CZRList list(10);
    char* named = static_cast<char*>(TDKMalloc(16));
    std::strcpy(named, "D path=[/x]1");
    char* empty = static_cast<char*>(TDKMalloc(1));
    *empty = '\0';
    list.AddTail(nullptr);
    list.AddTail(named);
    list.AddTail(empty);
    EXPECT_EQ(DescriptionsOf(list), std::vector<std::string>{"D path=[/x]1"});
    list.RemoveAll();
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedVariable : public testdisk::ScopedEnvironment {
public:
    ScopedVariable(const char* name, const std::string& value) : ScopedEnvironment(name, value.c_str()) {}
};

// Disks side by side whose names or labels could be mistaken for one another's descriptions:
// every discovered description opens its own disk, and only it.
TEST(DiskDescriptionTest, EachDescriptionOpensItsOwnDisk) {
    TempDir dir;
    const std::string folder = dir.File("my disks [1]");
    std::filesystem::create_directory(folder);
    struct DiskCase {
        std::string file;
        std::string label;  // as stored on the disk
        std::string shown;  // as the description carries it
    };
    const DiskCase cases[] = {
        {"cam", "Cam", "Cam"},
        {"cam]", "Cam", "Cam"},
        {"cam]1", "Cam", "Cam"},
        {"cam]]", "Cam", "Cam"},
        {"disk one [2].img", "Kamera B\xc3\xbcro", "Kamera B\xc3\xbcro"},
        {"path=[x]3", "Cam", "Cam"},
        {"evil1", "L path=[cam]1", "L path=?cam?1"},
        {"evil2", "]", "?"},
        {"evil3", "a\nb path=[cam\r", "a?b path=?cam?"},
        {"evil4", "path=[path=[path=[path=[path=[p", "path=?path=?path=?path=?path=?p"},
        {"evil5", "\xff\xfe caf\xc3", "?? caf?"},
        {"evil6", "\xe2\x80\xaegpj.exe", "?gpj.exe"},
        // Cut to the label field's 31 bytes in the middle of a character.
        {"evil7", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
                  "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
         "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
         "\xc3\xa4\xc3\xa4?"},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    // Paths in the system's own form, as discovery gives them back.
    const std::string separator = platform::PathSeparator();
    for (size_t i = 0; i < count; ++i) {
        std::string error;
        const std::string path = folder + separator + cases[i].file;
        // Disk numbers run i % 10, so each description ends in its own digit; each image is 16
        // MiB.
        ASSERT_TRUE(zaru::DiskWriter::Create(path, static_cast<uint32_t>(i % 10), 16ull << 20, 0, cases[i].label, error))
            << error;
        Recording r;
        r.channel = static_cast<uint8_t>(i + 1);  // tells the disks apart
        r.start = MakeDvrTime(2026, 12, 12, 8, 0, 0);
        r.frames = Gop(3, 10);
        AddRecording(path, r);
    }
    // ZARU_DISKS points discovery at the folder for this test only.
    ScopedVariable disks("ZARU_DISKS", folder);
    CZRList list(10);
    ASSERT_TRUE(SearchDisks(list));
    std::vector<std::string> found;
    // Only this folder's disks count; discovery may list other disks too.
    for (const std::string& d : DescriptionsOf(list)) {
        if (d.find(folder) != std::string::npos) found.push_back(d);
    }
    list.RemoveAll();
    ASSERT_EQ(found.size(), count);

    OpenDiskTable table;
    std::set<size_t> opened;
    for (const std::string& description : found) {
        SCOPED_TRACE(description);
        std::vector<size_t> matches;
        for (size_t i = 0; i < count; ++i) {
            // The full tail, "path=[" plus the path plus "]" plus the digit, is long enough that
            // no two cases share one, so exactly one must match.
            const std::string tail = "path=[" + folder + separator + cases[i].file + "]" + static_cast<char>('0' + i % 10);
            if (description.size() >= tail.size() && description.compare(description.size() - tail.size(), tail.size(), tail) == 0) {
                matches.push_back(i);
            }
        }
        ASSERT_EQ(matches.size(), 1u);
        const DiskCase& c = cases[matches[0]];
        EXPECT_EQ(description.substr(0, c.shown.size() + 2), c.shown + " (");
        // The first "path=[" must sit where the path begins: 9 characters are "path=[" (6), the
        // separator (1), "]" (1) and the digit (1).
        EXPECT_EQ(description.find("path=["), description.size() - folder.size() - c.file.size() - 9)
            << "the label must not hold a \"path=[\"";
        EXPECT_EQ(DiskPathFromDescription(description), folder + separator + c.file);

        ZRHANDLE disk = nullptr;
        ASSERT_EQ(table.OpenDisk(description, disk), 0);
        SearchOutcome outcome = Search(disk, Condition(~0ull, 0, MakeDvrTime(2026, 12, 12, 0, 0, 0),
                                                       MakeDvrTime(2026, 12, 12, 23, 59, 59), 0xFFFF,
                                                       DiskNumberFromDescription(description.c_str())));
        EXPECT_EQ(outcome.openStatus, ZARU_OK);
        ASSERT_EQ(outcome.results.size(), 1u);
        // Bits 24 to 31 of the found recording's locator must equal the index of the case whose
        // description was opened.
        EXPECT_EQ(outcome.results[0].locator >> 24 & 0xFF, matches[0]) << "opened another disk";
        EXPECT_EQ(table.DestoryDiskAfterSearch(disk), 0);
        opened.insert(matches[0]);
    }
    EXPECT_EQ(opened.size(), count);
    // Every disk opened for a search was destroyed afterwards, so the table ends empty.
    EXPECT_EQ(table.GetCount(), 0);
}
// The cells are the row number given, start and end in the listing's format, two numeric cells,
// the type name and the codec name. Type 8 reads "Time Record", type 4 "Motion Detect Record",
// codec 0 "Unknow" and codec 2 "H.265".
TEST(SearchCoreTest, RowCells) {
    RecordFileInfo r;
    r.type = 8;
    r.codec = 0;
    r.locator = 0x0000000005000000ull;
    r.startTime = MakeDvrTime(2023, 3, 15, 8, 0, 0);
    r.endTime = MakeDvrTime(2023, 3, 15, 9, 30, 5);
    r.size = 5 * 1024 + 1023;
    RowCells cells = MakeRowCells(r, 101);
    EXPECT_EQ(cells, (RowCells{"101", "2023/03/15  08:00:00", "2023/03/15  09:30:05", "5", "6", "Time Record",
                               "Unknow"}));
    r.codec = 2;
    r.type = 4;
    EXPECT_EQ(MakeRowCells(r, 1)[6], "H.265");
    EXPECT_EQ(MakeRowCells(r, 1)[5], "Motion Detect Record");
}

class SearchRunTest : public EngineFixture {
protected:
    // `count` recordings of a few frames each, all on channel 1 of disk A.
    void Fill(int count) {
        // startMs is set to i, so later checks can tell which recording a row came from; start
        // minutes advance with i.
        for (int i = 0; i < count; ++i) {
            Recording r;
            r.channel = static_cast<uint8_t>(1 + i % 4);
            r.start = MakeDvrTime(2023, 3, 15, 8 + i / 60 % 12, i % 60, 0);
            r.startMs = static_cast<uint16_t>(i);
            r.frames = Gop(3, 10, false, 1000);
            AddRecording(imageA, r);
        }
    }
    // Searches the whole day on disk 1 of image A through the engine's open-disk table, the same
    // table a backup uses.
    SearchRun Run(IZRFileAVList& results) {
        SearchCriteria criteria;
        criteria.start = MakeDvrTime(2023, 3, 15, 0, 0, 0);
        criteria.end = MakeDvrTime(2023, 3, 15, 23, 59, 59);
        criteria.diskNumber = 1;
        tag_ZRFILESEARCHCOND condition = BuildSearchCondition(criteria);
        return RunSearch(Description(imageA, 1).c_str(), &condition, results, engine->m_openDisks);
    }
};

// The counts grow from case to case: each case adds only the difference to what is already stored.
// Page count is the count divided by 100, rounded up.
TEST_F(SearchRunTest, PagesOfOneHundredRows) {
    struct Case {
        int results, pages, lastPageRows;
    };
    IZRFileAVList* results = new IZRFileAVList();
    int stored = 0;
    for (Case c : {Case{0, 0, 0}, Case{100, 1, 100}, Case{101, 2, 1}, Case{250, 3, 50}}) {
        SCOPED_TRACE(c.results);
        Fill(c.results - stored);
        stored = c.results;
        SearchRun run = Run(*results);
        EXPECT_EQ(run.result, ZARU_END);
        ASSERT_EQ(results->GetCount(), c.results);
        EXPECT_EQ(PageCountFor(results->GetCount()), c.pages);
        // Each recording: three 20-byte headers with 1000, 1001 and 1002 bytes of payload.
        EXPECT_EQ(run.totalSizeKB, static_cast<uint64_t>(c.results) * 3063 / 1024);
        if (c.pages == 0) continue;
        PageInfo info;
        std::vector<RecordFileInfo> last = BuildPageRows(*results, c.pages, info);
        EXPECT_EQ(static_cast<int>(last.size()), c.lastPageRows);
        // firstRow counts from 1, so page 3 starts at row 201.
        EXPECT_EQ(info.firstRow, (c.pages - 1) * 100 + 1);
        std::vector<RecordFileInfo> first = BuildPageRows(*results, 1, info);
        EXPECT_EQ(first.size(), std::min<size_t>(100, static_cast<size_t>(c.results)));
        EXPECT_EQ(first[0].locator, results->GetInfoAt(results->GetHead())->locator);
    }
    delete results;
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty()) << "a search gives its disk back";
}

// A backup already holds the disk with one use. The search must reuse that handle and leave it
// open, and the handle closes only once the use is dropped.
TEST_F(SearchRunTest, SearchSharesADiskThatABackupHolds) {
    Fill(3);
    ZRHANDLE held = nullptr;
    ASSERT_EQ(engine->m_openDisks.OpenDisk(Description(imageA, 1), held), 0);
    engine->m_openDisks.AdjustDiskUse(held, 1);
    IZRFileAVList* results = new IZRFileAVList();
    EXPECT_EQ(Run(*results).result, ZARU_END);
    EXPECT_EQ(results->GetCount(), 3);
    auto entries = engine->m_openDisks.Snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->second.handle, held);
    EXPECT_TRUE(entries.begin()->second.inUse);
    EXPECT_EQ(engine->m_openDisks.AdjustDiskUse(held, -1), 0);
    EXPECT_FALSE(engine->m_openDisks.Snapshot().begin()->second.inUse);
    EXPECT_EQ(engine->m_openDisks.DestoryDiskAfterSearch(held), 0);
    // Destroying a handle that has already been destroyed, or adjusting its use, returns -1.
    EXPECT_EQ(engine->m_openDisks.DestoryDiskAfterSearch(held), -1);
    EXPECT_EQ(engine->m_openDisks.AdjustDiskUse(held, 1), -1);
    delete results;
}

// A null description, a null condition, a path that does not open, and a disk number that does not
// match all return -1, and none of them leaves an open disk in the table.
TEST_F(SearchRunTest, FailedSearches) {
    IZRFileAVList* results = new IZRFileAVList();
    tag_ZRFILESEARCHCOND condition = BuildSearchCondition(SearchCriteria{});
    EXPECT_EQ(RunSearch(nullptr, &condition, *results, engine->m_openDisks).result, -1);
    EXPECT_EQ(RunSearch("x", nullptr, *results, engine->m_openDisks).result, -1);
    EXPECT_EQ(RunSearch("No disk path=[/nonexistent/disk.img]1", &condition, *results, engine->m_openDisks).result, -1);
    condition.diskNumber = 9;  // not this disk's number: the search cannot be opened
    EXPECT_EQ(RunSearch(Description(imageA, 1).c_str(), &condition, *results, engine->m_openDisks).result, -1);
    EXPECT_TRUE(engine->m_openDisks.Snapshot().empty());
    delete results;
}

TEST_F(SearchRunTest, BackupRequestHandsOverEveryFieldOrSaysWhy) {
    Fill(150);
    IZRFileAVList* results = new IZRFileAVList();
    Run(*results);
    ZRHANDLE disk = nullptr;
    const std::string name = Description(imageA, 1);
    std::vector<RecordFileInfo> all = CollectAllPages(*results);
    ASSERT_EQ(all.size(), 150u);
    // Each refusal names what is missing: an empty extension, an empty folder, an empty selection,
    // or a disk that cannot be opened. None of them queues anything.
    EXPECT_EQ(SubmitBackupRequest(*engine, name, all, out, "", disk), BackupRequestResult::NoFormat);
    EXPECT_EQ(SubmitBackupRequest(*engine, name, all, "", ".avi", disk), BackupRequestResult::NoFolder);
    EXPECT_EQ(SubmitBackupRequest(*engine, name, {}, out, ".avi", disk), BackupRequestResult::NothingSelected);
    EXPECT_EQ(SubmitBackupRequest(*engine, "Gone path=[/nonexistent.img]1", all, out, ".avi", disk),
              BackupRequestResult::DiskOpenFailed);
    EXPECT_TRUE(engine->GetPendingFiles().empty());
    EXPECT_STREQ(BackupRequestMessage(BackupRequestResult::NothingSelected), "Please select files first !");

    PageInfo info;
    std::vector<RecordFileInfo> page = BuildPageRows(*results, 2, info);
    // Ticks rows 1 and 3 of page 2; the last ticked row is the recording Fill made with i = 102,
    // which startMs == 102 confirms.
    std::vector<RecordFileInfo> ticked = CollectCheckedRows(page, {true, false, true});
    ASSERT_EQ(ticked.size(), 2u);
    EXPECT_EQ(SubmitBackupRequest(*engine, name, ticked, out, ".avi", disk), BackupRequestResult::Submitted);
    ASSERT_EQ(engine->GetPendingFiles().size(), 2u);
    const RecordFileInfo& handed = engine->GetPendingFiles().back();
    const tag_ZRFILEAVINFO* source = results->GetInfoAt(
        reinterpret_cast<ZRPOSITION>(static_cast<uintptr_t>(100 + 2 + 1)));  // entry 102: page 2, row 2
    EXPECT_EQ(handed.locator, source->locator);
    EXPECT_EQ(handed.startMs, source->startMs);
    EXPECT_EQ(handed.endMs, source->endMs);
    EXPECT_EQ(handed.startMs, 102);
    EXPECT_EQ(handed.size, source->size);
    EXPECT_EQ(handed.type, source->type);
    EXPECT_EQ(handed.codec, source->codec);
    EXPECT_EQ(engine->GetPendingDisk(), disk);
    EXPECT_EQ(engine->GetPendingExtension(), ".avi");
    // Submitting posts exactly one message. Pumping it and then running until idle lets both files
    // finish, and the success counter shows 2.
    EXPECT_EQ(ui.Pending(), 1u);  // WM_ADD_BACKUP_TASKS, posted
    ASSERT_TRUE(ui.PumpOne());
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(view.CounterText(Counter::Success), "2");
    delete results;
}

}  // namespace
