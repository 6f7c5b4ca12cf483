// tapewell-cli's evidence: backups leave a SHA256SUMS that sha256sum -c and `tapewell-cli verify`
// pass, a changed, missing or unlisted file is named, and the source disk image is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Command.h"
#include "TestDisk.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

const std::string kCli = TAPEWELL_CLI;
const std::string kTool = ZARU_DISK_TOOL;
const std::string kDay = " --from '2023-03-15 00:00:00' --to '2023-03-15 23:59:59'";

std::string Sha256sumOf(const std::string& path) {
    CommandResult result = RunCommand("sha256sum '" + path + "'", false);
    return result.exitCode == 0 ? result.output.substr(0, 64) : "(unreadable)";
}

class CliEvidenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string video = dir.File("v.h264"), sound = dir.File("s.alaw");
        image = dir.File("disks/evidence.img");
        fs::create_directories(dir.File("disks"));
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 250 "
                             "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 50 -f h264 " + video).exitCode, 0);
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=700:sample_rate=8000 -t 10 -ac 1 -f alaw " +
                             sound).exitCode, 0);
        ASSERT_EQ(RunCommand(kTool + " create " + image + " --disk-number 2 --size 256M").exitCode, 0);
        ASSERT_EQ(RunCommand(kTool + " add " + image + " --channel 3 --start '2023-03-15 08:00:00' --video " + video +
                             " --audio " + sound).exitCode, 0);
        ASSERT_EQ(RunCommand(kTool + " add " + image + " --channel 7 --start '2023-03-15 09:00:00' --video " + video)
                      .exitCode, 0);
        out = dir.File("evidence out");
    }

    CommandResult Cli(const std::string& arguments) {
        return RunCommand("ZARU_DISKS=" + dir.File("disks") + " " + kCli + " " + arguments);
    }

    TempDir dir;
    std::string image, out;
};

// Search and backups (both formats, warm and cold verification) leave the disk image's bytes as
// they were; the library opens it read-only, so not even its time of change moves.
TEST_F(CliEvidenceTest, SourceIsNeverWrittenAndEveryOutputChecksOut) {
    const std::string before = Sha256sumOf(image);
    const auto changedBefore = fs::last_write_time(image);

    EXPECT_EQ(Cli("search" + kDay).exitCode, 0);
    CommandResult dav = Cli("backup" + kDay + " --format dav --out '" + out + "'");
    EXPECT_EQ(dav.exitCode, 0) << dav.output;
    CommandResult avi = Cli("backup" + kDay + " --format avi --verify-cold --out '" + out + "'");
    EXPECT_EQ(avi.exitCode, 0) << avi.output;
    EXPECT_EQ(Sha256sumOf(image), before);
    EXPECT_EQ(fs::last_write_time(image), changedBefore);

    // The report's path closes the output, and the report is there.
    const size_t at = dav.output.find("Report : ");
    ASSERT_NE(at, std::string::npos) << dav.output;
    std::string report = dav.output.substr(at + 9);
    report = report.substr(0, report.find('\n'));
    EXPECT_TRUE(fs::exists(report)) << report;
    EXPECT_EQ(fs::path(report).parent_path(), fs::path(out));

    CommandResult sums = RunCommand("cd '" + out + "' && sha256sum --strict -c SHA256SUMS");
    EXPECT_EQ(sums.exitCode, 0) << sums.output;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tapewell-report-", 0) == 0 || name == "SHA256SUMS") continue;
        ++files;
        EXPECT_NE(sums.output.find(name + ": OK"), std::string::npos) << name << "\n" << sums.output;
    }
    EXPECT_EQ(files, 6);  // two .dav, two .avi and their two timestamps files

    CommandResult verify = Cli("verify '" + out + "'");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_NE(verify.output.find("6 OK, 0 changed, 0 missing, 0 not listed"), std::string::npos) << verify.output;
}

// One byte flipped in any file, a file gone, a file that is not listed, a line that is not a
// checksum line: verify names each and fails; put right, it passes again.
TEST_F(CliEvidenceTest, VerifyNamesWhatDoesNotMatch) {
    ASSERT_EQ(Cli("backup" + kDay + " --format dav --out '" + out + "'").exitCode, 0);
    ASSERT_EQ(Cli("backup" + kDay + " --format avi --out '" + out + "'").exitCode, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tapewell-report-", 0) != 0 && name != "SHA256SUMS") names.push_back(name);
    }
    ASSERT_EQ(names.size(), 6u);  // two .dav, two .avi and their timestamps files
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = out + "/" + name;
        const uint64_t middle = fs::file_size(path) / 2;
        uint8_t byte = ReadBytes(path, middle, 1)[0];
        uint8_t flipped = byte ^ 0x80;
        WriteBytes(path, middle, &flipped, 1);
        CommandResult changed = Cli("verify '" + out + "'");
        EXPECT_EQ(changed.exitCode, 1);
        EXPECT_NE(changed.output.find(name + ": FAILED (changed)"), std::string::npos) << changed.output;
        EXPECT_NE(changed.output.find("5 OK, 1 changed"), std::string::npos) << changed.output;
        WriteBytes(path, middle, &byte, 1);
    }
    EXPECT_EQ(Cli("verify '" + out + "'").exitCode, 0);

    fs::rename(out + "/" + names[0], dir.File("aside"));
    std::ofstream(out + "/stray.txt") << "not a backup";
    std::ofstream(out + "/SHA256SUMS", std::ios::app) << "this is not a checksum line\n";
    CommandResult broken = Cli("verify '" + out + "'");
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.output.find(names[0] + ": MISSING"), std::string::npos) << broken.output;
    EXPECT_NE(broken.output.find("stray.txt: NOT LISTED"), std::string::npos) << broken.output;
    EXPECT_NE(broken.output.find("not a checksum line: this is not a checksum line"), std::string::npos)
        << broken.output;
}

TEST_F(CliEvidenceTest, BadVerifyRequestsAreRefused) {
    const struct {
        std::string arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"verify", 2, "verify takes one folder"},
        {"verify '" + dir.File("nowhere") + "'", 2, "is not a folder"},
        {"verify '" + dir.Path() + "/disks'", 2, "no readable SHA256SUMS"},
        {"backup" + kDay + " --no-verify --verify-cold --out '" + out + "'", 2, "exclude each other"},
    };
    for (const auto& c : cases) {
        CommandResult result = Cli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
    }
    EXPECT_FALSE(fs::exists(out));  // the refused backup wrote nothing
}

}  // namespace
