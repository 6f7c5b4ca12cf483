// Faults around tapewell-cli: a target that fills up, and a process killed in the middle of an
// AVI backup whose file `tapewell-cli repair` makes playable again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "AviReader.h"
#include "Command.h"
#include "TestDisk.h"


using namespace testdisk;
namespace fs = std::filesystem;

namespace {

// Set at build time to the paths of the program under test and of the disk-image tool.
const std::string kCli = TAPEWELL_CLI;
const std::string kTool = ZARU_DISK_TOOL;
// The whole of 15 March 2023, quoted for the shell that runs each command.
const std::string kDay = " --from '2023-03-15 00:00:00' --to '2023-03-15 23:59:59'";

TEST(FaultTest, FullTargetFailsTheTaskAndTheNextStillRuns) {
    TempDir dir;
    const std::string image = dir.File("d.img");
    // No disk number is given; here ZARU_DISKS names this image file directly.
    ASSERT_EQ(RunCommand(kTool + " create " + image + " --size 256M").exitCode, 0);
    // 4 MB then 250 KB; the target takes at most 1 MiB a file (as a nearly full disk would).
    ASSERT_EQ(RunCommand(kTool + " synth " + image + " --channel 1 --start '2023-03-15 08:00:00' --duration 8 "
                         "--bitrate 4000000").exitCode, 0);
    ASSERT_EQ(RunCommand(kTool + " synth " + image + " --channel 2 --start '2023-03-15 09:00:00' --duration 2 "
                         "--bitrate 1000000").exitCode, 0);
    for (const char* format : {"dav", "avi"}) {
        SCOPED_TRACE(format);
        const std::string out = dir.File(std::string("out-") + format);
        // In bash, ulimit -f counts 1024-byte blocks, so 1024 blocks cap each file the program
        // writes at 1,048,576 bytes.
        CommandResult result = RunCommand("bash -c \"ulimit -f 1024; ZARU_DISKS=" + image + " " + kCli +
                                          " backup --all --format " + format + " --out " + out + kDay + "\"");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        const size_t failed =
            result.output.find("1_01_S_20230315_080000_E_20230315_080007." + std::string(format) + "  Failed!");
        ASSERT_NE(failed, std::string::npos) << result.output;
        // The line says why: "<name>  Failed!  <n> ms  (<reason>)".
        const std::string line = result.output.substr(failed, result.output.find('\n', failed) - failed);
        EXPECT_NE(line.find(" ms  ("), std::string::npos) << line;
        EXPECT_EQ(line.back(), ')') << line;
        EXPECT_NE(result.output.find("2_02_S_20230315_090000_E_20230315_090001." + std::string(format) + "  Success!"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("Total : 2\nSuccess : 1\nFail : 1"), std::string::npos);
        // The partial file stays within the size limit.
        EXPECT_LE(fs::file_size(out + "/1_01_S_20230315_080000_E_20230315_080007." + format), 1024u * 1024u);
    }
    // The second task's AVI is complete: header, every chunk indexed.
    avireader::AviFile avi = avireader::Read(dir.File("out-avi/2_02_S_20230315_090000_E_20230315_090001.avi"));
    EXPECT_EQ(avireader::Code(avi.bytes, 0), "RIFF");
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
    // The complete second AVI holds exactly 50 chunks, each one indexed.
    EXPECT_EQ(avi.chunks.size(), 50u);
}

TEST(FaultTest, KilledDuringAnAviBackupTheFileIsRepaired) {
    TempDir dir;
    const std::string image = dir.File("d.img"), video = dir.File("v.h264"), out = dir.File("out");
    // 40 s at 25 fps is 1000 frames of 1280×720 video at 8 Mbit/s.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 40 -pix_fmt yuv420p "
                         "-c:v libx264 -preset ultrafast -b:v 8M -g 50 -f h264 " + video).exitCode, 0);
    ASSERT_EQ(RunCommand(kTool + " create " + image + " --size 256M").exitCode, 0);
    ASSERT_EQ(RunCommand(kTool + " add " + image + " --channel 7 --start '2023-03-15 08:00:00' --video " + video)
                  .exitCode, 0);

    SignalledRun run = RunAndSignalOn({kCli, "--progress", "backup", "--format", "avi", "--out", out, "--from", "2023-03-15 00:00:00",
                                       "--to", "2023-03-15 23:59:59"},
                                      {"ZARU_DISKS=" + image}, "  20%", SIGKILL);
    const std::string& output = run.output;
    const int status = run.status;
    const bool killed = run.signalled;
    ASSERT_TRUE(killed) << output;
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string file = out + "/1_07_S_20230315_080000_E_20230315_080039.avi";
    ASSERT_TRUE(fs::exists(file));
    // Byte 0 of the file is still zero, so the header is not yet in place.
    EXPECT_EQ(avireader::Slurp(file)[0], 0) << "a killed backup leaves its header unwritten";
    CommandResult repair = RunCommand(kCli + " repair " + file);
    EXPECT_EQ(repair.exitCode, 0) << repair.output;
    EXPECT_NE(repair.output.find("repaired: "), std::string::npos);
    CommandResult probe = RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                                     "nb_read_frames -of csv=p=0 " + file);
    // "h264,1280,720," is 14 characters, and the frame count follows it.
    EXPECT_EQ(probe.output.substr(0, 14), "h264,1280,720,") << probe.output;
    int frames = std::atoi(probe.output.substr(14).c_str());
    // Between 100 and 1000 frames: more than a few, but fewer than the whole 1000-frame recording,
    // since it was killed partway.
    EXPECT_GT(frames, 100);
    EXPECT_LT(frames, 1000);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + file + " -f null -").output, "") << "the frames play";
    // A second repair finds the file complete.
    CommandResult again = RunCommand(kCli + " repair " + file);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find("nothing to repair"), std::string::npos);
    // Repairing a file that doesn't exist ends with status 1.
    EXPECT_EQ(RunCommand(kCli + " repair " + dir.File("missing.avi")).exitCode, 1);
}

}  // namespace
