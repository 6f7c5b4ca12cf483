// Files on Windows: nothing is ever created over an existing file, names in any script reach
// the file system intact, and offsets past 4 GiB are kept whole.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <windows.h>

#include <cstdio>
#include <functional>

#include "DiskWriter.h"
#include "TestDisk.h"
#include "WindowsProcess.h"
#include "ZaruHelpers.h"
#include "writers/FileOpen.h"
#include "writers/StreamConver.h"
#include "writers/SystemFile.h"

using namespace testdisk;
using wintest::Wide;

namespace {

const StreamConverParam kParam = {100, 25, 0, 0, 0, 0, 0, 0};
const char kKept[] = "an earlier backup";

void WriteFileWide(const std::string& path, const std::string& content) {
    HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(handle);
}

std::string ReadFileWide(const std::string& path) {
    HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(handle, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
    CloseHandle(handle);
    content.resize(got);
    return content;
}

uint64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Every way the tool creates a file: each makes a new file under its exact name, and each
// refuses a name that is taken, leaving that file as it was.
struct CreateCase {
    const char* what;
    const char* name;
    std::function<bool(const std::string&)> create;  // true when a file was made
};

TEST(WindowsNoOverwriteTest, EveryCreatorRefusesATakenName) {
    const CreateCase cases[] = {
        {"output file", "Запись.bin",
         [](const std::string& path) {
             FILE* file = OpenNewFile(path.c_str());
             if (file != nullptr) std::fclose(file);
             return file != nullptr;
         }},
        {"raw converter", "Запись.dav",
         [](const std::string& path) {
             CStreamConver* converter = CreateStreamConver(path.c_str(), &kParam);
             if (converter != nullptr) converter->Close();
             delete converter;
             return converter != nullptr;
         }},
        {"AVI converter", "Запись.avi",
         [](const std::string& path) {
             CStreamConver* converter = CreateStreamConver(path.c_str(), &kParam);
             if (converter != nullptr) converter->Close();
             delete converter;
             return converter != nullptr;
         }},
        {"file layer", "Запись.idx",
         [](const std::string& path) { return SystemFile::CreateNew(path).IsOpen(); }},
        {"disk image", "Диск.img",
         [](const std::string& path) {
             std::string error;
             return zaru::DiskWriter::Create(path, 0, 64ull << 20, 0, "Test", error);
         }},
    };
    TempDir dir;
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fresh = dir.File(std::string("new ") + c.name);
        EXPECT_TRUE(c.create(fresh));
        EXPECT_NE(GetFileAttributesW(Wide(fresh).c_str()), INVALID_FILE_ATTRIBUTES)
            << "the file is not there under its own name";

        const std::string taken = dir.File(c.name);
        WriteFileWide(taken, kKept);
        EXPECT_FALSE(c.create(taken));
        EXPECT_EQ(ReadFileWide(taken), kKept);
    }
}

// A stream opened for output keeps offsets past 4 GiB whole: seeking there, writing and telling
// the position agree, and the file grows to that size.
TEST(WindowsLargeFileTest, OffsetsPastFourGibibytes) {
    static_assert(sizeof(off_t) == 8, "64-bit file offsets");
    TempDir dir;
    const std::string path = dir.File("large.bin");
    FILE* file = OpenNewFile(path.c_str());
    ASSERT_NE(file, nullptr);
    const int64_t beyond = (5ll << 30) + 12345;
    ASSERT_EQ(fseeko(file, static_cast<off_t>(beyond), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("x", 1, 1, file), 1u);
    EXPECT_EQ(static_cast<int64_t>(ftello(file)), beyond + 1);
    ASSERT_EQ(fseeko(file, 0, SEEK_END), 0);
    EXPECT_EQ(static_cast<int64_t>(ftello(file)), beyond + 1);
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(SizeOf(path), static_cast<uint64_t>(beyond + 1));
}

// A recording placed past 4 GiB on a disk image is written and read back through the library
// byte for byte; the image is sparse, so the test costs only what it writes.
TEST(WindowsLargeFileTest, RecordingPastFourGibibytesReadsBackWhole) {
    TempDir dir;
    const std::string image = dir.File("Диск 6 GiB.img");
    CreateDisk(image, 0, 6ull << 30);
    EXPECT_EQ(SizeOf(image), 6ull << 30);
    Recording r;
    r.start = MakeDvrTime(2026, 12, 12, 8, 0, 0);
    r.placeAt = (5ull << 30) + 4096;
    r.frames = Gop(50, 25, true);
    WrittenRecording written = AddRecording(image, r);
    EXPECT_EQ(written.entry.dataOffset, r.placeAt);

    OpenedDisk disk(image);
    ASSERT_EQ(disk.status, ZARU_OK);
    SearchOutcome found = Search(disk.handle, Condition(~0ull, 0, MakeDvrTime(2026, 12, 12, 0, 0, 0),
                                                        MakeDvrTime(2026, 12, 12, 23, 59, 59), 0xFFFF));
    ASSERT_EQ(found.results.size(), 1u);
    ZRHANDLE file = nullptr;
    ASSERT_EQ(ZARUFileAVOpen(&file, disk.handle, &found.results[0].locator), ZARU_OK);
    Drained drained = DrainBatches(file);
    ZARUFileClose(file);
    EXPECT_EQ(drained.finalStatus, ZARU_END);
    EXPECT_EQ(drained.frames, written.frames);
}

}  // namespace
