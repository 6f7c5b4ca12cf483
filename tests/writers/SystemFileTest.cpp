// The file layer under the writers, the read-back, the reports and the tools: the same behaviour on
// Linux and on Windows (under Wine). Names in any script, offsets past 4 GiB, creation that never
// replaces a file, scratch files that leave nothing behind, reads that bypass the cache.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "TestDisk.h"
#include "writers/SystemFile.h"

using testdisk::TempDir;
namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(sysfile::ReadAll(path, bytes)) << path << ": " << std::strerror(errno);
    return bytes;
}

void Put(const std::string& path, const std::string& content) {
    SystemFile file = SystemFile::CreateNew(path);
    ASSERT_TRUE(file.IsOpen()) << path << ": " << std::strerror(errno);
    ASSERT_TRUE(file.WriteAt(0, content.data(), content.size()));
    ASSERT_TRUE(file.Close());
}

size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(sysfile::PathOf(folder))) count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// A taken name is refused with EEXIST, whatever holds it, and what is there stays as it was.
TEST(SystemFileTest, CreateNewNeverReplaces) {
    TempDir dir;
    const std::string path = dir.File("Запись 1.dav");
    Put(path, "an earlier backup");
    errno = 0;
    SystemFile again = SystemFile::CreateNew(path);
    EXPECT_FALSE(again.IsOpen());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadWhole(path), "an earlier backup");

    const std::string folder = dir.File("Папка");
    fs::create_directory(sysfile::PathOf(folder));
    EXPECT_FALSE(SystemFile::CreateNew(folder).IsOpen());
    EXPECT_TRUE(fs::is_directory(sysfile::PathOf(folder)));

    errno = 0;
    EXPECT_FALSE(SystemFile::CreateNew(dir.File("no such folder/x.dav")).IsOpen());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(SystemFile::CreateNew("").IsOpen());
}

// Positioned writes and reads keep 64-bit offsets whole; the size follows, and truncation cuts and
// extends. The file holds only what is written (sparse where the file system is).
TEST(SystemFileTest, OffsetsPastFourGibibytes) {
    TempDir dir;
    const std::string path = dir.File("Видео past 4 GiB.avi");
    SystemFile file = SystemFile::CreateNew(path);
    ASSERT_TRUE(file.IsOpen());
    const uint64_t beyond = (5ull << 30) + 12345;
    const std::string marker = "past four gibibytes";
    size_t written = 0;
    ASSERT_TRUE(file.WriteAt(beyond, marker.data(), marker.size(), &written));
    EXPECT_EQ(written, marker.size());
    uint64_t size = 0;
    ASSERT_TRUE(file.Size(size));
    EXPECT_EQ(size, beyond + marker.size());

    std::string back(marker.size(), '\0');
    EXPECT_EQ(file.ReadAt(beyond, back.data(), back.size()), static_cast<int64_t>(marker.size()));
    EXPECT_EQ(back, marker);
    // A read across the end gives what is there; at the end, nothing.
    EXPECT_EQ(file.ReadAt(beyond + 5, back.data(), back.size()), static_cast<int64_t>(marker.size() - 5));
    EXPECT_EQ(file.ReadAt(beyond + marker.size(), back.data(), back.size()), 0);
    // 4 GiB exactly, where a 32-bit offset would wrap to 0.
    ASSERT_TRUE(file.WriteAt(4ull << 30, "W", 1));
    char one = 0;
    EXPECT_EQ(file.ReadAt(0, &one, 1), 1);
    EXPECT_EQ(one, '\0');
    EXPECT_EQ(file.ReadAt(4ull << 30, &one, 1), 1);
    EXPECT_EQ(one, 'W');

    ASSERT_TRUE(file.Truncate((4ull << 30) + 1));
    ASSERT_TRUE(file.Size(size));
    EXPECT_EQ(size, (4ull << 30) + 1);
    ASSERT_TRUE(file.Truncate(100));
    ASSERT_TRUE(file.Size(size));
    EXPECT_EQ(size, 100u);
    ASSERT_TRUE(file.Sync());
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(fs::file_size(sysfile::PathOf(path)), 100u);
}

// Scratch files work in the folder given, in the temporary folder when none is, and leave no file
// behind once closed.
TEST(SystemFileTest, TemporaryFilesLeaveNothing) {
    TempDir dir;
    for (const std::string& folder : {dir.Path(), std::string()}) {
        SCOPED_TRACE("folder \"" + folder + "\"");
        SystemFile scratch = SystemFile::CreateTemporary(folder);
        ASSERT_TRUE(scratch.IsOpen()) << std::strerror(errno);
        std::vector<uint8_t> entries(3 << 20);
        std::iota(entries.begin(), entries.end(), uint8_t(7));
        ASSERT_TRUE(scratch.WriteAt(0, entries.data(), entries.size()));
        std::vector<uint8_t> back(entries.size());
        EXPECT_EQ(scratch.ReadAt(0, back.data(), back.size()), static_cast<int64_t>(back.size()));
        EXPECT_EQ(back, entries);
        EXPECT_TRUE(scratch.Close());
    }
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
}

// A stream's file through a handle of its own: it outlives the stream and writes where it is told.
TEST(SystemFileTest, DuplicateOutlivesTheStream) {
    TempDir dir;
    const std::string path = dir.File("Запись.bin");
    FILE* stream = SystemFile::CreateNew(path).ToStream("wb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite("head", 1, 4, stream), 4u);
    ASSERT_EQ(std::fflush(stream), 0);
    SystemFile own = SystemFile::Duplicate(stream);
    ASSERT_EQ(std::fclose(stream), 0);
    ASSERT_TRUE(own.IsOpen());
    ASSERT_TRUE(own.WriteAt(2, "ADER", 4));
    ASSERT_TRUE(own.Close());
    EXPECT_EQ(ReadWhole(path), "heADER");
}

// Replace renames over a file that has the name, in one step; Remove removes files only.
TEST(SystemFileTest, ReplaceAndRemove) {
    TempDir dir;
    const std::string manifest = dir.File("SHA256SUMS"), next = dir.File("SHA256SUMS.new");
    Put(manifest, "old");
    Put(next, "new");
    ASSERT_TRUE(sysfile::Replace(next, manifest)) << std::strerror(errno);
    EXPECT_EQ(ReadWhole(manifest), "new");
    EXPECT_FALSE(fs::exists(sysfile::PathOf(next)));
    EXPECT_TRUE(sysfile::Remove(manifest));
    EXPECT_FALSE(fs::exists(sysfile::PathOf(manifest)));
    errno = 0;
    EXPECT_FALSE(sysfile::Remove(manifest));
    EXPECT_EQ(errno, ENOENT);
}

// Reads that bypass the cache (whole sectors on Windows) give the same bytes as cached reads, from
// any offset and of any length, up to the end and no further.
TEST(SystemFileTest, UncachedReadsGiveTheSameBytes) {
    TempDir dir;
    const std::string path = dir.File("Проверка.dav");
    std::string content((1 << 20) + 4097, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
    Put(path, content);
    SystemFile file = SystemFile::Open(path, SystemFile::Access::Read, true);
    ASSERT_TRUE(file.IsOpen()) << std::strerror(errno);
    const struct {
        uint64_t at;
        size_t size;
    } reads[] = {{0, 1 << 20}, {1 << 20, 1 << 20}, {3, 5000}, {4095, 2}, {(1 << 20) + 4000, 200}, {0, 16}};
    for (const auto& r : reads) {
        SCOPED_TRACE("at " + std::to_string(r.at) + ", " + std::to_string(r.size) + " bytes");
        std::string got(r.size, '\0');
        const int64_t n = file.ReadAt(r.at, got.data(), got.size());
        const size_t expected = std::min<size_t>(r.size, content.size() - r.at);
        ASSERT_EQ(n, static_cast<int64_t>(expected));
        EXPECT_EQ(got.substr(0, expected), content.substr(r.at, expected));
    }
    // Whole pieces into aligned memory, as the read-back reads: straight from the file.
    struct AlignedDelete {
        void operator()(char* p) const { ::operator delete(p, std::align_val_t(4096)); }
    };
    std::unique_ptr<char, AlignedDelete> aligned(static_cast<char*>(::operator new(1 << 20, std::align_val_t(4096))));
    std::string whole;
    for (int64_t n; (n = file.ReadAt(whole.size(), aligned.get(), 1 << 20)) > 0;) whole.append(aligned.get(), n);
    EXPECT_EQ(whole, content);
    char past[8];
    EXPECT_EQ(file.ReadAt(content.size(), past, sizeof past), 0);
}

}  // namespace
