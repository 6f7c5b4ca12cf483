// tapewell-cli end to end on a disk image made by zaru-disk from FFmpeg's H.264 and A-law: the
// search listing, AVI and raw backups judged by ffprobe, a decode and the recording's own bytes,
// failures in the exit status, bad options, and Ctrl-C during a backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AviReader.h"
#include "Command.h"
#include "TestDisk.h"
#include "ZaruHelpers.h"


using namespace testdisk;
namespace fs = std::filesystem;

namespace {

// Set at build time to the paths of the program under test and of the disk-image tool.
const std::string kCli = TAPEWELL_CLI;
const std::string kTool = ZARU_DISK_TOOL;
// The whole of 15 March 2023, so every recording made in setup falls inside it. The leading space
// lets it be appended to any argument string, and the single quotes are there because RunCommand
// hands its string to a shell, as the pipes and redirections used elsewhere show.
const std::string kDay = " --from '2023-03-15 00:00:00' --to '2023-03-15 23:59:59'";

// The disk image is built once per suite and shared by every test through the static members. Each
// test writes into its own folder under dir so that runs don't collide.
class CliTest : public ::testing::Test {
protected:
    // The first clip is 1501 frames at 25 fps, which lasts a little over 60 s, so channel 3 runs
    // from 08:00:00 to 08:01:00. The tone is 60 s of 8 kHz A-law. An ASSERT here returns from this
    // function, so the steps after a failed command are not run.
    static void SetUpTestSuite() {
        dir = new TempDir();
        const std::string video = dir->File("v.h264"), sound = dir->File("s.alaw");
        // The image sits inside a folder of its own because Cli points ZARU_DISKS at that folder.
        image = dir->File("disks/demo.img");
        fs::create_directories(dir->File("disks"));
        // Setting -g 50 puts a key frame every 2 s, so a backup can begin at a key frame well
        // before its end.
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1501 "
                             "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 50 -f h264 " + video).exitCode, 0);
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=700:sample_rate=8000 -t 60 -ac 1 -f alaw " +
                             sound).exitCode, 0);
        // The disk number given here appears as the second column of the disks listing.
        ASSERT_EQ(RunCommand(kTool + " create " + image + " --disk-number 4 --size 2G").exitCode, 0);
        // Channel 3 from 08:00:00 to 08:01:00 (1501 frames at 25 fps), and a sub stream on channel 9.
        ASSERT_EQ(RunCommand(kTool + " add " + image + " --channel 3 --start '2023-03-15 08:00:00' --video " + video +
                             " --audio " + sound).exitCode, 0);
        // This reuses the 60 s clip, so the sub-stream recording ends at 10:01:00, as the TSV test
        // expects.
        ASSERT_EQ(RunCommand(kTool + " add " + image + " --channel 9 --stream sub --type manual --start "
                             "'2023-03-15 10:00:00' --video " + video).exitCode, 0);
        // 600 MB of filler frames for the interrupted backup.
        ASSERT_EQ(RunCommand(kTool + " synth " + image + " --channel 5 --start '2023-03-15 12:00:00' --duration 120 "
                             "--bitrate 40000000").exitCode, 0);
        // 128 MB of H.264 that FFmpeg decodes: one picture group, encoded once, forty times over.
        const std::string group = dir->File("group.h264"), playable = dir->File("playable.h264");
        // Using -qp 5 keeps quality high, so the 50 frames are large. Since -g 50 matches the 50
        // frames, each copy opens with its own key frame.
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 50 -pix_fmt "
                             "yuv420p -c:v libx264 -preset ultrafast -qp 5 -g 50 -f h264 " + group).exitCode, 0);
        // Forty copies give 2000 frames, or 80 s at 25 fps. This is channel 6 at 14:00, row 3, the
        // recording the signal and pipe tests back up and then decode.
        ASSERT_EQ(RunCommand("for i in $(seq 40); do cat " + group + "; done > " + playable).exitCode, 0);
        ASSERT_EQ(RunCommand(kTool + " add " + image + " --channel 6 --start '2023-03-15 14:00:00' --video " +
                             playable).exitCode, 0);
    }
    // The pointer is allocated in SetUpTestSuite and stays null until then.
    static void TearDownTestSuite() { delete dir; }

    // The assignment in front of the command sets ZARU_DISKS for that one run only, so the program
    // finds the image in the shared disks folder.
    static CommandResult Cli(const std::string& arguments) {
        return RunCommand("ZARU_DISKS=" + dir->File("disks") + " " + kCli + " " + arguments);
    }

    static TempDir* dir;
    static std::string image;
};
TempDir* CliTest::dir = nullptr;
std::string CliTest::image;

TEST_F(CliTest, DisksAndSearchListing) {
    CommandResult disks = Cli("disks");
    EXPECT_EQ(disks.exitCode, 0);
    // A 2G image is 2 × 2^30 = 2,147,483,648 bytes, which the program prints as 2.1 GB, that is in
    // powers of ten.
    EXPECT_EQ(disks.output, "1\t4\tRecorder disk (2.1 GB) path=[" + image + "]4\n");

    // The default search lists three rows: channels 3, 5 and 6, as the JSON test counts. Channel
    // 9's sub-stream manual recording only shows up with its own options.
    CommandResult search = Cli("search" + kDay);
    EXPECT_EQ(search.exitCode, 0) << search.output;
    EXPECT_NE(search.output.find("Num.   Start Time            End Time              Size (KB)  Channel  Type"),
              std::string::npos)
        << search.output;
    EXPECT_NE(search.output.find("1      2023/03/15  08:00:00  2023/03/15  08:01:00"), std::string::npos);
    EXPECT_NE(search.output.find("3        Time Record           H.264"), std::string::npos);
    EXPECT_NE(search.output.find("2      2023/03/15  12:00:00"), std::string::npos);
    // All three rows fit on one page.
    EXPECT_NE(search.output.find("All Pages (1)  1/1  File size "), std::string::npos);

    CommandResult sub = Cli("search --stream sub --channel 9 --type manual" + kDay);
    EXPECT_NE(sub.output.find("9        Manual Record"), std::string::npos) << sub.output;
    // With no match, the whole output is exactly these two lines.
    EXPECT_EQ(Cli("search --channel 2" + kDay).output, "No Files!\nAll Pages (0)  0/0  File size 0 KB\n");
}

TEST_F(CliTest, AviBackupPlaysAndRawBackupHoldsTheFrames) {
    const std::string out = dir->File("out-avi");
    CommandResult avi = Cli("backup --rows 1 --format avi --out " + out + kDay);
    EXPECT_EQ(avi.exitCode, 0) << avi.output;
    // The name is built from the row, the two-digit channel, then S with the start time and E with
    // the end time.
    const std::string aviFile = out + "/1_03_S_20230315_080000_E_20230315_080100.avi";
    ASSERT_TRUE(fs::exists(aviFile)) << avi.output;
    EXPECT_NE(avi.output.find("1_03_S_20230315_080000_E_20230315_080100.avi  Success!  "), std::string::npos);
    EXPECT_NE(avi.output.find("Total : 1\nSuccess : 1\nFail : 0\n"), std::string::npos);
    // The A-law sound comes out as 16-bit PCM. The video keeps all 1501 frames at 320×240.
    EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames "
                         "-of csv=p=0 " + aviFile).output,
              "h264,320,240,1501\npcm_s16le,1500\n");
    // The null muxer decodes every frame; any decode error would show up as output.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + aviFile + " -f null -").output, "");

    const std::string rawOut = dir->File("out-dav");
    // With no --format, the backup writes the raw .dav file.
    CommandResult dav = Cli("backup --rows 1 --out " + rawOut + kDay);
    EXPECT_EQ(dav.exitCode, 0) << dav.output;
    // The raw file: its header, then the recording's frames from the first key frame on.
    std::vector<uint8_t> expected = {0x52, 0x56, 0, 0, 0, 0x11, 0x04, 0x19, 0, 0, 0, 0, 0, 0, 0, 0};
    // Reads the same recording through the library directly, so the CLI's file can be compared
    // byte for byte with the frames the library yields.
    OpenedDisk disk(image);
    SearchOutcome found = Search(disk.handle, Condition(4, 0, MakeDvrTime(2023, 3, 15, 0, 0, 0),
                                                        MakeDvrTime(2023, 3, 15, 23, 59, 59), 23, 4));
    ASSERT_EQ(found.results.size(), 1u);
    ZRHANDLE file = nullptr;
    // The handle is closed once the batches are drained, before the comparison.
    ASSERT_EQ(ZARUFileAVOpen(&file, disk.handle, &found.results[0].locator), ZARU_OK);
    Drained all = DrainBatches(file);
    ZARUFileClose(file);
    // Each drained frame is appended in order, so any reordering, gap or extra byte in the .dav
    // file fails the equality.
    for (const auto& frame : all.frames) expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_TRUE(avireader::Slurp(rawOut + "/1_03_S_20230315_080000_E_20230315_080100.dav") == expected);
}

TEST_F(CliTest, MissingFoldersAreMadeAndOneThatCannotBeIsSaid) {
    // Two folder levels are missing here; both must be made for the task to succeed.
    CommandResult made = Cli("backup --rows 1 --out " + dir->File("missing/deeper") + kDay);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    EXPECT_NE(made.output.find("Success : 1"), std::string::npos) << made.output;
    EXPECT_TRUE(fs::is_directory(dir->File("missing/deeper")));

    // A file stands where a folder of the path would go: the task fails, saying so; exit status 1.
    std::ofstream(dir->File("a-file")) << "x";
    const std::string folder = dir->File("a-file/sub");
    CommandResult failed = Cli("backup --rows 1 --out " + folder + kDay);
    EXPECT_EQ(failed.exitCode, 1);
    // A task that never started prints "-" in place of its time. The reason quotes the folder and
    // is followed by the system's message.
    EXPECT_NE(failed.output.find("Failed!  - ms  (cannot create the folder \"" + folder + "\": "), std::string::npos)
        << failed.output;
    // The failure must not be reported as a lack of disk space.
    EXPECT_EQ(failed.output.find("space"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("Fail : 1"), std::string::npos);
}

TEST_F(CliTest, BadOptionsGetAOneLineErrorAndStatusTwo) {
    // Each pair is the arguments and a piece of the one-line message they must produce.
    const std::pair<std::string, std::string> cases[] = {
        {"backup --format mp4", "--format must be dav or avi"},
        {"search --channel 65", "--channel must be a whole number from 0 to 64"},
        {"search --from 2023-03-15", "--from must read"},
        {"search --type motion", "--type must be"},
        {"search --colour red", "unknown option '--colour'"},
        {"backup --rows 1,x", "--rows must list row numbers"},
        {"backup --rows 1 --all", "exclude each other"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"search --page", "needs a value"},
    };
    for (const auto& [arguments, message] : cases) {
        CommandResult result = Cli(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments;
        EXPECT_NE(result.output.find(message), std::string::npos) << arguments << ": " << result.output;
        // Exactly one newline: the error is a single line with nothing else printed.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
    // There is only one page of results, so asking for page 5 is an option error with status 2.
    EXPECT_EQ(Cli("search --page 5" + kDay).exitCode, 2);
    // When --from equals --to the range is empty, which is rejected with status 2 just like a bad
    // option.
    EXPECT_EQ(Cli("search --to '2023-03-15 00:00:00' --from '2023-03-15 00:00:00'").exitCode, 2);
    // Help for the program and for each command succeeds with status 0 and prints the usage line.
    for (const char* help : {"--help", "search --help", "backup --help", "disks --help"}) {
        CommandResult result = Cli(help);
        EXPECT_EQ(result.exitCode, 0) << help;
        EXPECT_NE(result.output.find("usage: tapewell-cli"), std::string::npos) << help;
    }
    EXPECT_NE(Cli("backup --help").output.find("--format"), std::string::npos);
}

TEST_F(CliTest, InterruptStopsTheBackupAndFinishesTheFile) {
    const std::string out = dir->File("out-interrupted");
    // Row 2 is the 600 MB channel 5 recording. The 8% progress text is where RunAndSignalOn is
    // asked to send SIGINT, long before the backup could finish.
    SignalledRun run = RunAndSignalOn({kCli, "--progress", "backup", "--rows", "2", "--format", "avi", "--out", out,
                                       "--from", "2023-03-15 00:00:00", "--to", "2023-03-15 23:59:59"},
                                      {"ZARU_DISKS=" + dir->File("disks")}, "  8%", SIGINT);
    const std::string& output = run.output;
    const int status = run.status;
    const bool interrupted = run.signalled;
    ASSERT_TRUE(interrupted) << output;
    // It ends by SIGINT itself (a shell's 130), after its file and its results.
    ASSERT_TRUE(WIFSIGNALED(status)) << output;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_NE(output.find("Abort!"), std::string::npos) << output;
    // The aborted task counts as a failure in the totals.
    EXPECT_NE(output.find("Fail : 1"), std::string::npos);
    // The partial AVI is finalized: header, every chunk indexed, the trailing zeros.
    avireader::AviFile avi = avireader::Read(out + "/1_05_S_20230315_120000_E_20230315_120159.avi");
    EXPECT_EQ(avireader::Code(avi.bytes, 0), "RIFF");
    EXPECT_GT(avi.chunks.size(), 100u);
    // One index entry for every chunk shows the index was written after the stop.
    EXPECT_EQ(avi.index.size(), avi.chunks.size());
    EXPECT_TRUE(avi.trailerZero);
}

// The AVI that a backup left in `folder` (beside its SHA256SUMS and the batch's report), judged by
// FFmpeg: ffprobe reads its video stream and every frame decodes without an error.
void ExpectPlayableAvi(const std::string& folder) {
    std::vector<std::string> files;
    // The folder holds other files as well, so only the .avi entries are collected, and there must
    // be exactly one.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".avi") files.push_back(entry.path().string());
    }
    ASSERT_EQ(files.size(), 1u);
    const std::string& file = files[0];
    // Strips the four characters of ".avi" to get the name of the .srt file beside it.
    EXPECT_TRUE(fs::exists(file.substr(0, file.size() - 4) + ".srt")) << "its timestamps file is finished beside it";
    CommandResult probe = RunCommand("ffprobe -v error -select_streams v -count_frames -show_entries "
                                     "stream=codec_name,nb_read_frames -of csv=p=0 " + file, false);
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_EQ(probe.output.substr(0, 5), "h264,") << probe.output;
    // The output reads "h264,<count>"; the number after the first five characters must be
    // positive.
    EXPECT_GT(std::atoi(probe.output.substr(5).c_str()), 0) << probe.output;
    CommandResult decode = RunCommand("ffmpeg -v error -i " + file + " -f null -");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "") << "the frames decode";
}

// A hang-up or a termination stops the backup as Ctrl-C does: the task ends "Abort!" and its AVI
// is finished, so it plays.
class CliSignalTest : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignalTest, StopsTheBackupAndFinishesTheFile) {
    const int signal = GetParam();
    // A folder per signal, so the three runs of the suite don't share output.
    const std::string out = dir->File("out-signal-" + std::to_string(signal));
    SignalledRun run = RunAndSignalOn({kCli, "--progress", "backup", "--rows", "3", "--format", "avi", "--out", out,
                                       "--from", "2023-03-15 00:00:00", "--to", "2023-03-15 23:59:59"},
                                      {"ZARU_DISKS=" + dir->File("disks")}, "  4%", signal);
    ASSERT_TRUE(run.signalled) << run.output;
    // Not killed at once: it stopped, finished its file, printed its results, and only then ended by
    // the same signal, so that its caller learns of it.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
    EXPECT_EQ(WTERMSIG(run.status), signal);
    EXPECT_NE(run.output.find("Stopping all of the tasks"), std::string::npos) << run.output;
    // The stop must not wait on a question to the user.
    EXPECT_EQ(run.output.find("Are you sure"), std::string::npos) << "nothing is asked";
    EXPECT_NE(run.output.find("Abort!"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Fail : 1"), std::string::npos);
    ExpectPlayableAvi(out);
}

// Runs the same test for SIGINT, SIGHUP and SIGTERM.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives each instance a readable name in place of a bare signal
                             // number.
                             return std::string(info.param == SIGINT ? "Interrupt" : info.param == SIGHUP ? "HangUp"
                                                                                                         : "Terminate");
                         });

// The reader of the output goes away after two lines of progress: the backup goes on to its end
// regardless.
TEST_F(CliTest, ClosedOutputPipeIsNotAFailedBackup) {
    const std::string out = dir->File("out-pipe");
    // The 2>&1 sends progress through the pipe too. Once head has printed two lines it exits and
    // closes the pipe. With pipefail set, the pipeline's status is non-zero if the program itself
    // exits with non-zero status, so the 0 expected here is the program's as well as head's.
    CommandResult run = RunCommand("bash -c \"set -o pipefail; ZARU_DISKS=" + dir->File("disks") + " " + kCli +
                                   " --progress backup --rows 3 --format avi --out " + out + kDay + " 2>&1 | head -n 2\"");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Only the two lines head passed on reach the output; the backup's later writes go into the
    // closed pipe.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    ExpectPlayableAvi(out);
}

// Ctrl-C in a terminal reaches the shell and the program alike: the shell running a loop of backups
// stops after the interrupted one, whose file is finished.
TEST_F(CliTest, CtrlCStopsTheCallingShellLoop) {
    const std::string out = dir->File("out-loop");
    const std::string script = "for run in 1 2; do ZARU_DISKS=" + dir->File("disks") + " " + kCli +
                               " --progress backup --rows 3 --format avi --out " + out + "$run" + kDay +
                               "; done; echo the loop went on";
    // PATH is set so that bash can find the commands the script runs.
    SignalledRun run = RunAndSignalOn({"/bin/bash", "-c", script}, {"PATH=/usr/bin:/bin"}, "  4%", SIGINT, true);
    ASSERT_TRUE(run.signalled) << run.output;
    EXPECT_EQ(run.output.find("the loop went on"), std::string::npos) << run.output;
    // Bash either dies by SIGINT itself or exits with 130, which is 128 plus SIGINT's number 2.
    EXPECT_TRUE(WIFSIGNALED(run.status) || (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 130)) << run.status;
    // The folder name ends in the loop variable, so the second pass would have made out2.
    EXPECT_FALSE(fs::exists(out + "2")) << "the second backup never started";
    ExpectPlayableAvi(out + "1");
}

std::string ReadText(const std::string& path) {
    // Reads the whole file as bytes and copies them into a string unchanged.
    std::vector<uint8_t> bytes = avireader::Slurp(path);
    return std::string(bytes.begin(), bytes.end());
}

// Standard output carries only what a script reads; standard error the rest.
struct Streams {
    int exitCode;
    // out is what the program wrote to standard output. err is what it wrote to standard error,
    // read back from a file.
    std::string out, err;
};

class CliOutputTest : public CliTest {
protected:
    // Standard error goes to a file in a TempDir, so result.output holds standard output alone.
    // environment comes after the default ZARU_DISKS, and because the shell applies assignments
    // left to right, a ZARU_DISKS passed here replaces the default.
    static Streams Run(const std::string& arguments, const std::string& environment = "") {
        TempDir errors;
        CommandResult result = RunCommand("ZARU_DISKS=" + dir->File("disks") + " " + environment + " " + kCli + " " +
                                              arguments + " 2>" + errors.File("err"),
                                          false);
        return {result.exitCode, result.output, ReadText(errors.File("err"))};
    }
    // Python's json module reads the text; its answer to `expression` (on the parsed value `v`).
    static std::string Python(const std::string& json, const std::string& expression) {
        TempDir scratch;
        std::ofstream(scratch.File("in.json")) << json;
        std::ofstream(scratch.File("ask.py")) << "import json, sys\nv = json.load(open(sys.argv[1]))\nprint((" << expression
                                              << "))\n";
        return RunCommand("python3 " + scratch.File("ask.py") + " " + scratch.File("in.json")).output;
    }
};

TEST_F(CliOutputTest, ResultsOnStandardOutputProgressAndMessagesOnStandardError) {
    const std::string out = dir->File("out-streams");
    Streams backup = Run("--progress backup --rows 1 --out " + out + kDay);
    EXPECT_EQ(backup.exitCode, 0) << backup.err;
    // rfind with position 0 only matches at the very start, so this checks that standard output
    // begins with the result line.
    EXPECT_EQ(backup.out.rfind("1_03_S_20230315_080000_E_20230315_080100.dav  Success!  ", 0), 0u) << backup.out;
    EXPECT_NE(backup.out.find(" ms\nTotal : 1\nSuccess : 1\nFail : 0\n"), std::string::npos) << backup.out;
    // No percent sign at all on standard output: progress lines belong on standard error only.
    EXPECT_EQ(backup.out.find('%'), std::string::npos) << backup.out;
    EXPECT_NE(backup.err.find("1_03_S_20230315_080000_E_20230315_080100.dav  4%\n"), std::string::npos) << backup.err;
    EXPECT_NE(backup.err.find("Tips: Backup completed !"), std::string::npos) << backup.err;

    // Standard error is no terminal here: no progress unless asked; --quiet keeps only problems.
    const std::vector<std::pair<std::string, std::string>> quieter = {{"", "Tips: Backup completed !\n"},
                                                                      {"--no-progress", "Tips: Backup completed !\n"},
                                                                      {"--quiet", ""}};
    for (const auto& [flag, err] : quieter) {
        SCOPED_TRACE(flag);
        Streams run = Run("backup " + flag + " --rows 1 --out " + out + kDay);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, err);
        EXPECT_NE(run.out.find("Success!"), std::string::npos) << run.out;
    }
    // The two progress flags contradict each other, so the command is refused with status 2.
    EXPECT_EQ(Run("--progress --no-progress disks").exitCode, 2);

    // "NO DISK !" on standard error for every command, and stdout keeps its form.
    for (const std::string command : {"disks", "search", "backup", "disks --format json"}) {
        SCOPED_TRACE(command);
        TempDir empty;
        // Commands starting with "disks" take no time range. For them, substr(kDay.size()) yields
        // an empty string; for the rest, substr(0) yields all of kDay.
        Streams none = Run(command + kDay.substr(command.rfind("disks", 0) == 0 ? kDay.size() : 0),
                           "ZARU_DISKS=" + empty.Path());
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.err.rfind("NO DISK !\n", 0), 0u) << none.err;
        // The JSON form still prints an empty array, so a script can parse it. The text forms
        // print nothing.
        EXPECT_EQ(none.out, command == "disks --format json" ? "[]\n" : "") << none.out;
    }
}

TEST_F(CliOutputTest, ListingsAsTsvAndJson) {
    Streams disks = Run("disks --format json");
    ASSERT_EQ(disks.exitCode, 0) << disks.err;
    // The JSON carries row, disk number and path for each disk; there is just one here.
    EXPECT_EQ(Python(disks.out, "[(d['row'], d['disk'], d['path']) for d in v]"), "[(1, 4, '" + image + "')]\n");
    EXPECT_EQ(Run("disks --format tsv").out, "row\tdisk\tdescription\tpath\n1\t4\tRecorder disk (2.1 GB) path=[" +
                                                 image + "]4\t" + image + "\n");

    Streams search = Run("search --format json" + kDay);
    ASSERT_EQ(search.exitCode, 0) << search.err;
    // The JSON reports page 1 of 1 holding the three rows of the day.
    EXPECT_EQ(Python(search.out, "v['page'], v['pages'], len(v['results'])"), "(1, 1, 3)\n");
    EXPECT_EQ(Python(search.out, "[v['results'][0][k] for k in ('num', 'start', 'end', 'channel', 'type', 'encoding')]"),
              "[1, '2023-03-15 08:00:00', '2023-03-15 08:01:00', 3, 'Time Record', 'H.264']\n");
    EXPECT_EQ(Python(search.out, "v['results'][0]['size_kb'] > 0"), "True\n");
    // The total may be no smaller than the sum of the listed sizes.
    EXPECT_EQ(Python(search.out, "sum(r['size_kb'] for r in v['results']) <= v['total_size_kb']"), "True\n");
    Streams empty = Run("search --channel 2 --format json" + kDay);
    // An empty search reports 0 pages and an empty results list, not page 1.
    EXPECT_EQ(Python(empty.out, "v['pages'], v['results']"), "(0, [])\n");

    Streams tsv = Run("search --format tsv --stream sub --channel 9 --type manual" + kDay);
    ASSERT_EQ(tsv.exitCode, 0);
    // The first line of the TSV is the column header.
    EXPECT_EQ(tsv.out.substr(0, tsv.out.find('\n') + 1), "num\tstart\tend\tsize_kb\tchannel\ttype\tencoding\n");
    EXPECT_NE(tsv.out.find("\n1\t2023-03-15 10:00:00\t2023-03-15 10:01:00\t"), std::string::npos) << tsv.out;
    EXPECT_NE(tsv.out.find("\t9\tManual Record\tH.264\n"), std::string::npos) << tsv.out;
    EXPECT_EQ(Run("search --format xml" + kDay).exitCode, 2);
}

TEST_F(CliOutputTest, BackupResultsAsJsonAndTsv) {
    const std::string out = dir->File("out-json");
    // Row 1 succeeds; the folder of the second run cannot be made, which the results say.
    Streams ok = Run("backup --results json --rows 1,3 --format avi --out " + out + kDay);
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(Python(ok.out, "v['total'], v['success'], v['fail'], [t['result'] for t in v['tasks']]"),
              "(2, 2, 0, ['Success!', 'Success!'])\n");
    const std::string first = out + "/1_03_S_20230315_080000_E_20230315_080100.avi";
    // size must equal the AVI's length on disk, and reason is JSON null for a success.
    EXPECT_EQ(Python(ok.out, "v['tasks'][0]['file'], v['tasks'][0]['folder'], v['tasks'][0]['size'], v['tasks'][0]['reason']"),
              "('1_03_S_20230315_080000_E_20230315_080100.avi', '" + out + "', " + std::to_string(fs::file_size(first)) +
                  ", None)\n");
    EXPECT_EQ(Python(ok.out, "all(isinstance(t['time_ms'], int) for t in v['tasks'])"), "True\n");

    std::ofstream(dir->File("not-a-folder")) << "x";
    Streams failed = Run("backup --results tsv --rows 1 --out " + dir->File("not-a-folder/sub") + kDay);
    EXPECT_EQ(failed.exitCode, 1);
    // A task that never ran leaves its time and size fields empty. The reason ends in the system's
    // message for the path that is not a folder.
    EXPECT_EQ(failed.out, "file\tfolder\tresult\ttime_ms\tsize\treason\n1_03_S_20230315_080000_E_20230315_080100.dav\t" +
                              dir->File("not-a-folder/sub") + "\tFailed!\t\t\tcannot create the folder \"" +
                              dir->File("not-a-folder/sub") + "\": Not a directory\n");
    // The same failure is also reported as an error on standard error.
    EXPECT_NE(failed.err.find("Error: cannot create the folder"), std::string::npos) << failed.err;
}

}  // namespace
