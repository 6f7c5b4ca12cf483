// The Windows programs end to end: the command line backs up into a folder named in Cyrillic,
// never over an earlier backup, and stops on the console's Ctrl-C (here Ctrl-Break, which a
// process group of its own can be sent) with its file finished.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "AviReader.h"
#include "TestDisk.h"
#include "WindowsProcess.h"

using namespace testdisk;
using namespace wintest;

namespace {

std::string Tool(const char* path) { return Quoted(std::filesystem::path(path).make_preferred().string()); }

class WindowsCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        std::filesystem::create_directory(std::filesystem::path(Wide(dir->File("disks"))));
        image = dir->File("disks\\recorder.img");
        ProgramRun created = RunProgram(Tool(ZARU_DISK_TOOL) + " create " + Quoted(image) + " --size 512M");
        ASSERT_EQ(created.exitCode, 0u) << created.output;
        // Two recordings: a short one, and a long one that a stop meets halfway.
        ProgramRun shortOne = RunProgram(Tool(ZARU_DISK_TOOL) + " synth " + Quoted(image) +
                                         " --channel 1 --start \"2026-12-12 08:00:00\" --duration 4 --bitrate 200000 --audio yes");
        ASSERT_EQ(shortOne.exitCode, 0u) << shortOne.output;
        ProgramRun longOne = RunProgram(Tool(ZARU_DISK_TOOL) + " synth " + Quoted(image) +
                                        " --channel 2 --start \"2026-12-12 09:00:00\" --duration 180 --bitrate 2000000");
        ASSERT_EQ(longOne.exitCode, 0u) << longOne.output;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    ProgramRun Backup(const std::string& channel, const std::string& out, DWORD flags = 0,
                      const std::function<void(const std::string&, DWORD)>& onOutput = nullptr) {
        ScopedEnvironment disks("ZARU_DISKS", dir->File("disks").c_str());
        return RunProgram(Tool(TAPEWELL_CLI) + " backup --channel " + channel +
                              " --format avi --from \"2026-12-12 00:00:00\" --to \"2026-12-12 23:59:59\" --out " +
                              Quoted(out),
                          flags, onOutput);
    }

    static TempDir* dir;
    static std::string image;
};
TempDir* WindowsCliTest::dir = nullptr;
std::string WindowsCliTest::image;

// The folder is made under its own name, the file lands in it, and a second backup of the same
// recording gets "_2" while the first file stays as it was.
TEST_F(WindowsCliTest, BackupIntoACyrillicFolderNeverOverwrites) {
    const std::string out = dir->File("Tapewell\\Видео");
    ProgramRun first = Backup("1", out);
    EXPECT_EQ(first.exitCode, 0u) << first.output;
    EXPECT_NE(first.output.find("Success!"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("space"), std::string::npos) << first.output;
    const std::string name = "1_01_S_20261212_080000_E_20261212_080003";
    const std::filesystem::path firstFile(Wide(out + "\\" + name + ".avi"));
    ASSERT_TRUE(std::filesystem::exists(firstFile)) << first.output;
    const auto firstSize = std::filesystem::file_size(firstFile);
    const auto firstTime = std::filesystem::last_write_time(firstFile);
    avireader::AviFile avi = avireader::Read(out + "\\" + name + ".avi");
    EXPECT_EQ(avireader::Code(avi.bytes, 0), "RIFF");
    EXPECT_EQ(avi.index.size(), avi.chunks.size());

    ProgramRun second = Backup("1", out);
    EXPECT_EQ(second.exitCode, 0u) << second.output;
    EXPECT_NE(second.output.find(name + "_2.avi"), std::string::npos) << second.output;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Wide(out + "\\" + name + "_2.avi"))));
    EXPECT_EQ(std::filesystem::file_size(firstFile), firstSize);
    EXPECT_EQ(std::filesystem::last_write_time(firstFile), firstTime);
}

// Ctrl-Break from the console stops the tasks as Ctrl-C does: "Abort!", the file finished.
TEST_F(WindowsCliTest, ConsoleBreakStopsTheBackupAndFinishesTheFile) {
    // The programs share this console; a test run without one gets its own.
    if (GetConsoleWindow() == nullptr) {
        FreeConsole();
        AllocConsole();
    }
    const std::string out = dir->File("stopped");
    bool sent = false;
    DWORD sendError = 0;
    ProgramRun run = Backup("2", out, CREATE_NEW_PROCESS_GROUP, [&](const std::string& output, DWORD pid) {
        if (!sent && output.find("  4%") != std::string::npos) {
            sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid) != 0;
            if (!sent) sendError = GetLastError();
        }
    });
    if (!sent) {
        // Wine's console takes no control events from a program (scripts/test-windows.sh sends
        // the Ctrl-C there as Wine receives it, a SIGINT); Windows' own does.
        GTEST_SKIP() << "this console cannot send Ctrl-Break (error " << sendError << ")";
    }
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_NE(run.output.find("Stopping all of the tasks"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Abort!"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Fail : 1"), std::string::npos) << run.output;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(Wide(out)))) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    std::u8string found = files[0].u8string();
    avireader::AviFile avi = avireader::Read(std::string(found.begin(), found.end()));
    EXPECT_EQ(avireader::Code(avi.bytes, 0), "RIFF");
    EXPECT_GT(avi.chunks.size(), 10u);
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
    EXPECT_TRUE(avi.trailerZero);
}

}  // namespace
