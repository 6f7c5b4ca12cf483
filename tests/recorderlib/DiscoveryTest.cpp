// Finding recorder disks among image files (ZARU_DISKS or the default folder): descriptions end
// with the disk number digit and carry the path inside "path=[" ... "]", which opens the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestDisk.h"
#include "ZaruHelpers.h"

using namespace testdisk;

namespace {

using ScopedEnv = ScopedEnvironment;

std::vector<std::string> Discover(int limit = 16) {
    CZRList list(10);
    ZARUDiskSearch(list, limit);
    std::vector<std::string> descriptions;
    for (ZRPOSITION p = list.GetHead(); p != nullptr; p = list.GetNext(p)) {
        descriptions.push_back(static_cast<const char*>(list.GetAt(p)));
    }
    list.RemoveAll();
    return descriptions;
}

// The path a description carries: from its first "path=[" to the "]" before the disk number.
std::string PathOf(const std::string& description) {
    const char* found = CZRString::Find("path=[", description.c_str(), 0);
    if (found == nullptr) return description;
    std::string after = found + 6;
    return after.substr(0, after.size() - 2);
}

bool IsImage(const std::string& description, const std::string& path) {
    return description.find("path=[" + path + "]") != std::string::npos;
}

TEST(DiscoveryTest, ImagesInListedFilesAndFolders) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder"));
    CreateDisk(dir.File("folder/a.img"), 3);
    CreateDisk(dir.File("folder/b.img"), 7);
    CreateDisk(dir.File("single.img"), 0);
    std::ofstream(dir.File("folder/notes.txt")) << "not a disk";
    std::filesystem::create_directory(dir.File("folder/sub"));
    CreateDisk(dir.File("folder/sub/deeper.img"), 1);  // folders are not searched recursively

    const std::string sep = kImageListSeparator;
    std::string list = dir.File("folder") + sep + dir.File("single.img") + sep + sep + dir.File("missing") + sep +
                       dir.File("folder/a.img");  // listed twice: reported once
    ScopedEnv disks("ZARU_DISKS", list.c_str());
    std::vector<std::string> found;
    for (const std::string& d : Discover()) {
        if (d.find(dir.Path()) != std::string::npos) found.push_back(d);
    }
    ASSERT_EQ(found.size(), 3u);
    const std::pair<std::string, char> expected[] = {
        {dir.File("folder/a.img"), '3'}, {dir.File("folder/b.img"), '7'}, {dir.File("single.img"), '0'}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(found[i]);
        EXPECT_TRUE(IsImage(found[i], expected[i].first));
        EXPECT_EQ(found[i].back(), expected[i].second);
        // The path as the search page extracts it opens the disk.
        OpenedDisk disk(PathOf(found[i]));
        EXPECT_EQ(disk.status, ZARU_OK);
    }
}

// ZARUDiskCreate opens exactly the path given, never a near name: beside `cam` and `cam]`, each
// opens itself, and a name that is gone opens nothing rather than its neighbour.
TEST(DiscoveryTest, DiskCreateOpensExactlyThePathGiven) {
    TempDir dir;
    const std::string names[] = {"cam", "cam]", "cam]]"};
    for (uint32_t i = 0; i < 3; ++i) {
        CreateDisk(dir.File(names[i]), i + 1);
        Recording r;
        r.channel = static_cast<uint8_t>(i + 1);
        r.start = MakeDvrTime(2026, 12, 12, 8, 0, 0);
        r.frames = Gop(2, 10);
        AddRecording(dir.File(names[i]), r);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        OpenedDisk disk(dir.File(names[i]));
        ASSERT_EQ(disk.status, ZARU_OK);
        SearchOutcome found = Search(disk.handle, Condition(~0ull, 0, MakeDvrTime(2026, 12, 12, 0, 0, 0),
                                                            MakeDvrTime(2026, 12, 12, 23, 59, 59), 0xFFFF, i + 1));
        ASSERT_EQ(found.results.size(), 1u);
        EXPECT_EQ(found.results[0].locator >> 24 & 0xFF, i);
    }
    std::filesystem::remove(dir.File("cam]]"));
    OpenedDisk gone(dir.File("cam]]"));
    EXPECT_EQ(gone.status, ZARU_FAIL);
    OpenedDisk near(dir.File("cam") + "]]");  // names the gone disk, not `cam]` or `cam`
    EXPECT_EQ(near.status, ZARU_FAIL);
    OpenedDisk bracketed(dir.File("cam") + "0]");
    EXPECT_EQ(bracketed.status, ZARU_FAIL);
}

TEST(DiscoveryTest, DefaultFolderAndLimit) {
    TempDir dir;
    std::string folder = dir.File("data/zaru/disks");
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 5; ++i) CreateDisk(dir.File("data/zaru/disks/disk" + std::to_string(i) + ".img"), static_cast<uint32_t>(i));
    ScopedEnv noList("ZARU_DISKS", nullptr);
    ScopedEnv data(kDataFolderVariable, dir.File("data").c_str());
    int ours = 0;
    for (const std::string& d : Discover()) ours += d.find(folder) != std::string::npos;
    EXPECT_EQ(ours, 5);
    EXPECT_LE(Discover(2).size(), 2u);
}

TEST(DiscoveryTest, NothingFoundIsAFailure) {
    TempDir dir;
    ScopedEnv disks("ZARU_DISKS", dir.Path().c_str());
    CZRList list(10);
    int status = ZARUDiskSearch(list, 16);
    // Only a recorder disk among the machine's block devices could make this succeed.
    EXPECT_EQ(status == ZARU_OK, list.GetCount() > 0);
    for (ZRPOSITION p = list.GetHead(); p != nullptr; p = list.GetNext(p)) {
        EXPECT_EQ(std::string(static_cast<const char*>(list.GetAt(p))).find(dir.Path()), std::string::npos);
    }
}

}  // namespace
