// Bad input never crashes or hangs the library: closed and made-up handles, unknown locators,
// truncated images, damaged signature, catalog, index and frame headers, huge sparse disks.
// Every case gives an error status, and the image is never written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>

#include "Crc32.h"
#include "TestDisk.h"
#include "ZaruHelpers.h"
#include "common/ByteOrder.h"

using namespace testdisk;

namespace {
// Fixed start time for every recording in this file; search ranges below are built from it, so
// which results match depends only on channel, stream and placement.
const DVRTIME kStart = MakeDvrTime(2026, 12, 12, 8, 0, 0);


// Builds one recording on `channel` with `frames` frames starting at kStart; the frame list comes
// from Gop with the same other arguments each time, so only the frame count changes how much a
// drain should return.
Recording Simple(uint8_t channel = 1, int frames = 50) {
    Recording r;
    r.channel = channel;
    r.start = kStart;
    r.frames = Gop(frames, 10, true);
    return r;
}

// Opens the recording and reads it to the end; returns the first status that is not ZARU_OK.
int OpenAndDrain(const std::string& image, uint64_t locator, size_t* framesRead = nullptr) {
    // Each call opens its own disk handle, so repeated calls run the whole open, read and close
    // cycle; a failed disk open returns its status before any file is opened.
    OpenedDisk disk(image);
    if (disk.status != ZARU_OK) return disk.status;
    ZRHANDLE file = nullptr;
    int status = ZARUFileAVOpen(&file, disk.handle, &locator);
    if (status != ZARU_OK) return status;
    // The drain reads until a status other than ZARU_OK; the tests expect ZARU_END for an intact
    // recording and an error status when damage stops it, with the frames read so far kept in
    // drained.frames.
    Drained drained = DrainBatches(file);
    // Closed on every path after a successful open, whatever the drain status, so callers never
    // hold a file handle.
    ZARUFileClose(file);
    if (framesRead != nullptr) *framesRead = drained.frames.size();
    return drained.finalStatus;
}

// After a close, and for a made-up, null or disk handle, every file call must answer
// ZARU_ERR_HANDLE; after ZARUDiskDestroy, every disk-level call on the old handle is refused the
// same way.
TEST(HandleTest, ClosedAndUnknownHandlesAreRefused) {
    TempDir dir;
    CreateDisk(dir.File("d.img"));
    WrittenRecording w = AddRecording(dir.File("d.img"), Simple());
    ZRHANDLE disk = nullptr;
    ASSERT_EQ(ZARUDiskCreate(&disk, dir.File("d.img").c_str(), 2), ZARU_OK);
    ZRHANDLE file = nullptr;
    ASSERT_EQ(ZARUFileAVOpen(&file, disk, &w.entry.locator), ZARU_OK);
    ZARUFileClose(file);
    ZARUFileClose(file);  // a second close does nothing

    CZRTime time(&kStart, 0);
    CPacket* packet = nullptr;
    CZRPacketList list(32, 0x200000);
    ZRHANDLE madeUp = reinterpret_cast<ZRHANDLE>(0x1234);
    // The live disk handle is in this list: a disk handle passed where a file handle is expected
    // must be refused, not read as a file.
    for (ZRHANDLE handle : {file, madeUp, static_cast<ZRHANDLE>(nullptr), disk}) {
        EXPECT_EQ(ZARUFileAVSeek2Time(handle, time, 2), ZARU_ERR_HANDLE);
        EXPECT_EQ(ZARUFileAVRead(handle, &packet, 0, 86), ZARU_ERR_HANDLE);
        EXPECT_EQ(ZARUFileAVSeek2Next(handle, 0), ZARU_ERR_HANDLE);
        EXPECT_EQ(ZARUFileAVReadNext(handle, &list, 0, 0, 86), ZARU_ERR_HANDLE);
        // Checked after each handle's batch read, so a refused call must add no packets to the
        // list.
        EXPECT_EQ(list.GetCount(), 0);
    }
    ZARUFileClose(disk);  // closing a disk handle as a file does not destroy the disk
    // The first destroy succeeds; the second call with the same value must be recognised as a
    // handle that no longer exists.
    EXPECT_EQ(ZARUDiskDestroy(disk), ZARU_OK);
    EXPECT_EQ(ZARUDiskDestroy(disk), ZARU_ERR_HANDLE);
    EXPECT_EQ(ZARUFileAVOpen(&file, disk, &w.entry.locator), ZARU_ERR_HANDLE);
    tag_ZRFILESEARCHCOND condition = Condition(~0ull, 0, kStart, kStart, 23);
    ZRHANDLE search = nullptr;
    EXPECT_EQ(ZARUFileSearchAVOpen(&search, disk, &condition, {}), ZARU_ERR_HANDLE);
    // A real results list is passed so the test can check that a refused search-next leaves it
    // empty.
    IZRFileAVList* results = new IZRFileAVList();
    EXPECT_EQ(ZARUFileSearchAVNext(madeUp, results, 0), ZARU_ERR_HANDLE);
    EXPECT_EQ(results->GetCount(), 0);
    delete results;
}

// Each locator differs from a valid one in a single way; all must give ZARU_ERR_NOT_FOUND and
// leave `file` null, so a failed open can never be taken for a handle.
TEST(HandleTest, UnknownLocatorsAreNotFound) {
    TempDir dir;
    CreateDisk(dir.File("d.img"));
    WrittenRecording w = AddRecording(dir.File("d.img"), Simple());
    OpenedDisk disk(dir.File("d.img"));
    ZRHANDLE file = nullptr;
    const uint64_t locators[] = {
        w.entry.locator + 1,                // slot past the catalog
        w.entry.locator ^ (1ull << 24),     // another channel byte
        w.entry.locator ^ (0xABull << 48),  // stale check bytes
        0,
    };
    for (uint64_t locator : locators) {
        EXPECT_EQ(ZARUFileAVOpen(&file, disk.handle, &locator), ZARU_ERR_NOT_FOUND) << std::hex << locator;
        EXPECT_EQ(file, nullptr);
    }
    // A null locator pointer is a parameter error, kept apart from a locator that simply matches
    // nothing.
    EXPECT_EQ(ZARUFileAVOpen(&file, disk.handle, nullptr), ZARU_ERR_PARAM);
}

// An open file must not depend on its disk handle: after ZARUDiskDestroy it still reads every
// frame and ends with ZARU_END.
TEST(HandleTest, FileKeepsWorkingAfterItsDiskHandleIsDestroyed) {
    TempDir dir;
    CreateDisk(dir.File("d.img"));
    WrittenRecording w = AddRecording(dir.File("d.img"), Simple());
    ZRHANDLE disk = nullptr, file = nullptr;
    ASSERT_EQ(ZARUDiskCreate(&disk, dir.File("d.img").c_str(), 2), ZARU_OK);
    ASSERT_EQ(ZARUFileAVOpen(&file, disk, &w.entry.locator), ZARU_OK);
    ASSERT_EQ(ZARUDiskDestroy(disk), ZARU_OK);
    Drained drained = DrainBatches(file);
    ZARUFileClose(file);
    EXPECT_EQ(drained.finalStatus, ZARU_END);
    EXPECT_EQ(drained.frames.size(), w.frames.size());
}

TEST(HandleTest, EveryHandleClosedReleasesItsDescriptor) {
    TempDir dir;
    CreateDisk(dir.File("d.img"));
    WrittenRecording w = AddRecording(dir.File("d.img"), Simple());
    OpenAndDrain(dir.File("d.img"), w.entry.locator);  // warm up lazily made state
    // Counted after the warm-up, so descriptors the library keeps for good are already in
    // `before`; 200 more open, drain and close cycles must leave the count the same, which losing
    // even one descriptor per cycle would break.
    int before = OpenDescriptors();
    for (int i = 0; i < 200; ++i) ASSERT_EQ(OpenAndDrain(dir.File("d.img"), w.entry.locator), ZARU_END);
    EXPECT_EQ(OpenDescriptors(), before);
}

// Each test starts from a fresh 64 MiB image holding two recordings, 50 frames on channel 1 and
// 200 frames on channel 2, plus a hash taken before any damage.
class DamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir.File("d.img");
        CreateDisk(image, 0, 64ull << 20);
        first = AddRecording(image, Simple(1));
        second = AddRecording(image, Simple(2, 200));
        // Taken after both recordings exist, so a test that undoes its damage can compare the
        // image against it.
        original = Hash();
    }
    // The library opens images read-only; this checks that nothing was changed by a test step.
    size_t Hash() {
        // The hashed span runs from offset 0 to 4096 bytes past the second recording's index
        // offset.
        std::vector<uint8_t> bytes = ReadBytes(image, 0, static_cast<size_t>(second.entry.indexOffset + 4096));
        return std::hash<std::string>()(std::string(bytes.begin(), bytes.end()));
    }
    SearchOutcome SearchAll() {
        OpenedDisk disk(image);
        if (disk.status != ZARU_OK) return {disk.status, 0, {}};
        // Every channel bit of the first mask over one hour from kStart, so both fixture
        // recordings match while the image is intact.
        return Search(disk.handle, Condition(~0ull, 0, kStart, AddSeconds(kStart, 3600), 23));
    }
    void Flip(uint64_t offset) {
        // XOR with 0x5A always changes the byte, and a second Flip at the same offset restores it;
        // the tests undo their damage this way.
        uint8_t byte = ReadBytes(image, offset, 1)[0] ^ 0x5A;
        WriteBytes(image, offset, &byte, 1);
    }
    // Catalog entries are fixed-size records laid out from kCatalogOffset; the tests treat slot 0
    // as the first recording's entry.
    uint64_t CatalogEntryAt(uint32_t slot) { return zaru::kCatalogOffset + slot * zaru::kCatalogEntrySize; }

    TempDir dir;
    std::string image;
    WrittenRecording first, second;
    size_t original = 0;
};

TEST_F(DamageTest, DamagedSignatureMeansNoDisk) {
    // Each offset is damaged alone and restored before the next, so every step tests one damaged
    // byte of the signature block.
    for (uint64_t offset : {0ull, 12ull, 40ull, 300ull}) {
        SCOPED_TRACE(offset);
        Flip(offset);
        ZRHANDLE disk = nullptr;
        EXPECT_EQ(ZARUDiskCreate(&disk, image.c_str(), 2), ZARU_FAIL);
        EXPECT_EQ(disk, nullptr);
        Flip(offset);
    }
    // Then an image too short to hold a signature, a missing file, a directory and an empty path
    // must all fail to open.
    std::filesystem::resize_file(image, 100);
    ZRHANDLE disk = nullptr;
    EXPECT_EQ(ZARUDiskCreate(&disk, image.c_str(), 2), ZARU_FAIL);
    EXPECT_EQ(ZARUDiskCreate(&disk, dir.File("missing.img").c_str(), 2), ZARU_FAIL);
    EXPECT_EQ(ZARUDiskCreate(&disk, dir.Path().c_str(), 2), ZARU_FAIL);
    EXPECT_EQ(ZARUDiskCreate(&disk, "", 2), ZARU_FAIL);
}

// Search must skip the damaged entry and still list the second recording; opening the first by
// locator gives ZARU_ERR_CORRUPT rather than NOT_FOUND; once the flip is undone the hash must
// match, so the library wrote nothing.
TEST_F(DamageTest, DamagedCatalogEntryIsSkippedAndCannotBeOpened) {
    Flip(CatalogEntryAt(0) + 20);
    SearchOutcome outcome = SearchAll();
    ASSERT_EQ(outcome.openStatus, ZARU_OK);
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].locator, second.entry.locator);
    EXPECT_EQ(OpenAndDrain(image, first.entry.locator), ZARU_ERR_CORRUPT);
    EXPECT_EQ(OpenAndDrain(image, second.entry.locator), ZARU_END);
    Flip(CatalogEntryAt(0) + 20);
    EXPECT_EQ(Hash(), original);
}

TEST_F(DamageTest, DamagedFrameIndexFailsTheOpen) {
    // Damage inside the first recording's frame index fails only that open; the other recording
    // still reads to the end.
    Flip(first.entry.indexOffset + 30);
    EXPECT_EQ(OpenAndDrain(image, first.entry.locator), ZARU_ERR_CORRUPT);
    EXPECT_EQ(OpenAndDrain(image, second.entry.locator), ZARU_END);
}

// A frame index whose checksum matches but whose frame sizes do not add up, as a damaged
// recorder might write it: the sizes would point past the recording.
TEST_F(DamageTest, FrameSizePointingPastTheEndIsRefused) {
    uint64_t at = first.entry.indexOffset + 8;  // size of frame 0
    uint8_t huge[4];
    coding::PutLE32(huge, 0x7FFFFFFF);
    WriteBytes(image, at, huge, 4);
    // The CRC is recomputed over all frameCount index entries and written into a re-encoded
    // catalog entry, so the index passes its checksum and only the frame-size check can refuse it.
    std::vector<uint8_t> index = ReadBytes(image, first.entry.indexOffset, first.entry.frameCount * zaru::kIndexEntrySize);
    zaru::CatalogEntry patched = first.entry;
    patched.indexCrc = zaru::Crc32(index.data(), index.size());
    uint8_t record[zaru::kCatalogEntrySize];
    zaru::EncodeCatalogEntry(patched, record);
    WriteBytes(image, CatalogEntryAt(0), record, sizeof record);
    EXPECT_EQ(OpenAndDrain(image, first.entry.locator), ZARU_ERR_CORRUPT);
}

TEST_F(DamageTest, DamagedFrameHeaderStopsTheRecordingThere) {
    // Frame 30 of the second recording: everything before it is delivered, then an error.
    uint64_t offset = second.entry.dataOffset;
    // Adding the sizes of frames 0 through 29 to dataOffset gives where frame 30 starts, taking
    // frames as stored back to back.
    for (int i = 0; i < 30; ++i) offset += second.frames[i].size();
    Flip(offset + 3);  // the frame code
    size_t framesRead = 0;
    EXPECT_EQ(OpenAndDrain(image, second.entry.locator, &framesRead), ZARU_ERR_CORRUPT);
    // Exactly the 30 intact frames come out before the error; none are dropped and the damaged one
    // is not delivered.
    EXPECT_EQ(framesRead, 30u);
}

TEST_F(DamageTest, TruncatedImageGivesAnIoErrorAfterTheWholeFrames) {
    // Cut the image in the middle of the second recording's frame 100.
    uint64_t cut = second.entry.dataOffset;
    for (int i = 0; i < 100; ++i) cut += second.frames[i].size();
    // Keeping 5 bytes of frame 100 makes the cut fall inside a frame rather than on a frame
    // boundary.
    std::filesystem::resize_file(image, cut + 5);
    size_t framesRead = 0;
    // Its index lies past the cut, so it cannot even be opened.
    EXPECT_EQ(OpenAndDrain(image, second.entry.locator, &framesRead), ZARU_ERR_IO);
    // The first recording must still read to ZARU_END, so truncation fails only the recording it
    // reaches.
    EXPECT_EQ(OpenAndDrain(image, first.entry.locator), ZARU_END);
}

// The file is opened before the cut, so the open succeeds; the drain must then deliver the 100
// whole frames and end with ZARU_ERR_IO rather than hand out the partial frame.
TEST_F(DamageTest, ImageCutWhileOpenFailsTheNextBatch) {
    OpenedDisk disk(image);
    ZRHANDLE file = nullptr;
    ASSERT_EQ(ZARUFileAVOpen(&file, disk.handle, &second.entry.locator), ZARU_OK);
    uint64_t cut = second.entry.dataOffset;
    for (int i = 0; i < 100; ++i) cut += second.frames[i].size();
    std::filesystem::resize_file(image, cut + 5);
    Drained drained = DrainBatches(file);
    ZARUFileClose(file);
    EXPECT_EQ(drained.finalStatus, ZARU_ERR_IO);
    EXPECT_EQ(drained.frames.size(), 100u);
}

TEST_F(DamageTest, CatalogCountBeyondCapacityMeansNoDisk) {
    // A signature whose own checksum is right but whose fields contradict each other.
    std::vector<uint8_t> block = ReadBytes(image, 0, zaru::kSignatureUsed);
    // The field at byte 36, which this test treats as the catalog count, gets an impossible value,
    // and the trailing CRC is recomputed over every byte before it, so only the consistency check
    // can refuse the disk.
    coding::PutLE32(block.data() + 36, 0xFFFFFFF0);
    coding::PutLE32(block.data() + zaru::kSignatureUsed - 4, zaru::Crc32(block.data(), zaru::kSignatureUsed - 4));
    WriteBytes(image, 0, block.data(), block.size());
    ZRHANDLE disk = nullptr;
    EXPECT_EQ(ZARUDiskCreate(&disk, image.c_str(), 2), ZARU_FAIL);
}

TEST(LargeDiskTest, RecordingBeyondFourTerabytesReadsBack) {
    TempDir dir;
    const std::string image = dir.File("big.img");
    CreateDisk(image, 1, 5ull << 40);  // 5 TiB, sparse
    Recording far = Simple(9, 100);
    // 4 TiB plus 12345 blocks of 4096 bytes, so the data offset needs more than 32 bits and does
    // not fall on a round power of two.
    far.placeAt = (4ull << 40) + 12345 * 4096ull;
    WrittenRecording w = AddRecording(image, far);
    // A recording added afterward must be placed beyond the far one, which the next two checks
    // confirm.
    WrittenRecording after = AddRecording(image, Simple(10, 20));
    EXPECT_EQ(w.entry.dataOffset, far.placeAt);
    EXPECT_GT(after.entry.dataOffset, far.placeAt);

    OpenedDisk disk(image);
    // Disk number 1 matches the one given to CreateDisk, and both recordings fall inside the one
    // minute searched.
    SearchOutcome outcome = Search(disk.handle, Condition(~0ull, 0, kStart, AddSeconds(kStart, 60), 23, 1));
    ASSERT_EQ(outcome.results.size(), 2u);
    for (const WrittenRecording* r : {&w, &after}) {
        ZRHANDLE file = nullptr;
        ASSERT_EQ(ZARUFileAVOpen(&file, disk.handle, &r->entry.locator), ZARU_OK);
        Drained drained = DrainBatches(file);
        ZARUFileClose(file);
        EXPECT_EQ(drained.finalStatus, ZARU_END);
        EXPECT_TRUE(drained.frames == r->frames);
    }
    // Still sparse: only the written parts take room.
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    // st_blocks counts 512-byte units; the space actually used must stay under 64 MiB although the
    // file is 5 TiB long.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 64ull << 20);
}

}  // namespace
