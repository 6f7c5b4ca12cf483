// The zaru-disk tool on real media made by FFmpeg: access units become frames with their key
// flags, picture size and capture times, sound is interleaved in short frames, and the stored
// bytes give back the original streams exactly. Bad input ends with a message, never a crash.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Command.h"
#include "FrameHeader.h"
#include "TestDisk.h"
#include "ZaruHelpers.h"

using namespace testdisk;

namespace {

using Result = CommandResult;

std::string Tool() { return ZARU_DISK_TOOL; }

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct MediaCase {
    const char* name;
    const char* encoder;  // FFmpeg's video encoder and raw output format
    const char* format;
    const char* codecOption;
    const char* header;
    uint16_t width, height;  // 180 lines: coded as 192, so the size comes from the cropping
};

void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.name; }

class ToolMediaTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(ToolMediaTest, FramesGiveBackTheOriginalStreams) {
    const MediaCase& c = GetParam();
    TempDir dir;
    const std::string video = dir.File("video.es"), audio = dir.File("audio.alaw"), image = dir.File("d.img");
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", c.width, c.height);
    std::string encode = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + size +
                         ":rate=25 -t 3 -pix_fmt yuv420p -c:v " + c.encoder +
                         (std::string(c.encoder) == "libx265" ? " -x265-params log-level=error:keyint=25:min-keyint=25:scenecut=0:bframes=0"
                                                               : " -g 25 -sc_threshold 0 -bf 0") +
                         " -f " + c.format + " " + video;
    ASSERT_EQ(RunCommand(encode).exitCode, 0) << "FFmpeg is needed for this test";
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 3 -ac 1 -f alaw " + audio).exitCode, 0);

    ASSERT_EQ(RunCommand(Tool() + " create " + image + " --size 256M --disk-number 2").exitCode, 0);
    Result added = RunCommand(Tool() + " add " + image + " --channel 12 --stream sub --type event --start '2026-12-12 08:30:00'" +
                       " --video " + video + " --audio " + audio + " --codec " + c.codecOption + " --header " + c.header);
    ASSERT_EQ(added.exitCode, 0) << added.output;

    Result info = RunCommand(Tool() + " info " + image);
    EXPECT_EQ(info.exitCode, 0);
    std::vector<std::string> fields;
    for (size_t at = 0, tab; at < info.output.size(); at = tab + 1) {
        tab = info.output.find_first_of("\t\n", at);
        fields.push_back(info.output.substr(at, tab - at));
    }
    ASSERT_EQ(fields.size(), 7u) << info.output;
    EXPECT_EQ(fields[0], "12");
    EXPECT_EQ(fields[1], "sub");
    EXPECT_EQ(fields[2], "event");
    EXPECT_EQ(fields[3], "2026/12/12  08:30:00");
    EXPECT_EQ(fields[4], "2026/12/12  08:30:02");
    EXPECT_EQ(fields[6], c.codecOption);

    OpenedDisk disk(image);
    SearchOutcome outcome = Search(disk.handle, Condition(0, 1ull << 11, MakeDvrTime(2026, 12, 12, 0, 0, 0),
                                                          MakeDvrTime(2026, 12, 12, 23, 59, 59), 0x22, 2));
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(fields[5], std::to_string(outcome.results[0].size));
    EXPECT_EQ(outcome.results[0].codec, std::string(c.codecOption) == "h265" ? 2 : 1);
    ZRHANDLE file = nullptr;
    ASSERT_EQ(ZARUFileAVOpen(&file, disk.handle, &outcome.results[0].locator), ZARU_OK);

    std::vector<uint8_t> videoBytes, audioBytes;
    std::vector<int> keyFrames;
    int videoFrames = 0;
    uint64_t lastTime = 0;
    bool ordered = true;
    for (;;) {
        CZRPacketList list(32, 0x200000);
        int status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
        while (CPacket* p = list.GetPacket(0)) {
            zaru::FrameInfo frame;
            EXPECT_TRUE(zaru::ParseFrameHeader(p->FrameGetBuffer(), p->FrameGetSize(), frame));
            const uint8_t* payload = p->FrameGetBuffer() + frame.headerLength;
            uint64_t time = static_cast<uint64_t>(*p->FrameGetTime()) * 1000 + p->FrameGetMS();
            ordered = ordered && time >= lastTime;
            lastTime = time;
            if (p->FrameIsVideo()) {
                if (p->FrameGetType() == 1) {
                    keyFrames.push_back(videoFrames);
                    EXPECT_EQ(p->FrameGetWidth(), c.width);
                    EXPECT_EQ(p->FrameGetHeight(), c.height);
                }
                EXPECT_EQ(p->FrameGetMS(), (videoFrames % 25) * 40);
                ++videoFrames;
                videoBytes.insert(videoBytes.end(), payload, payload + frame.payloadLength);
            } else {
                EXPECT_LE(frame.payloadLength, 1024u);
                audioBytes.insert(audioBytes.end(), payload, payload + frame.payloadLength);
            }
            p->Release();
        }
        if (status != ZARU_OK) {
            EXPECT_EQ(status, ZARU_END);
            if (list.GetCount() == 0) break;
        }
    }
    ZARUFileClose(file);
    EXPECT_EQ(videoFrames, 75);
    EXPECT_EQ(keyFrames, (std::vector<int>{0, 25, 50}));
    EXPECT_TRUE(ordered) << "frames must be stored in capture order";
    EXPECT_TRUE(videoBytes == FileBytes(video));
    EXPECT_TRUE(audioBytes == FileBytes(audio));
}

INSTANTIATE_TEST_SUITE_P(Codecs, ToolMediaTest,
                         ::testing::Values(MediaCase{"h264_long", "libx264", "h264", "h264", "long", 320, 180},
                                           MediaCase{"h265_long", "libx265", "hevc", "h265", "long", 352, 288},
                                           MediaCase{"h264_short", "libx264", "h264", "h264", "short", 320, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::string arguments;  // after "zaru-disk"; IMAGE stands for a valid image, NOTDISK for a text file
    int exitCode;
    const char* message;
};

TEST(ToolUsageTest, BadInputGivesAMessageAndAnExitCode) {
    TempDir dir;
    const std::string image = dir.File("d.img");
    ASSERT_EQ(RunCommand(Tool() + " create " + image + " --size 64M").exitCode, 0);
    std::ofstream(dir.File("not.img")) << "hello";
    std::ofstream(dir.File("garbage.h264")) << "no start codes here";
    const std::string start = " --channel 1 --start '2026-12-12 08:00:00'";
    const UsageCase cases[] = {
        {"no arguments", "", 2, "usage:"},
        {"unknown command", "frobnicate IMAGE", 2, "usage:"},
        {"existing image is not overwritten", "create IMAGE", 1, "cannot create"},
        {"disk number above 9", "create " + dir.File("x.img") + " --disk-number 10", 2, "--disk-number"},
        {"tiny disk", "create " + dir.File("y.img") + " --size 4096", 1, "too small"},
        {"bad size", "create " + dir.File("z.img") + " --size lots", 2, "--size"},
        {"channel 65", "synth IMAGE --channel 65 --start '2026-12-12 08:00:00' --duration 1 --bitrate 100000", 2,
         "--channel"},
        {"missing channel", "synth IMAGE --start '2026-12-12 08:00:00' --duration 1 --bitrate 100000", 2, "--channel"},
        {"bad time", "synth IMAGE --channel 1 --start '2026-13-12 08:00:00' --duration 1 --bitrate 100000", 2,
         "YYYY-MM-DD"},
        {"unknown option", "synth IMAGE" + start + " --duration 1 --bitrate 100000 --colour red", 2, "unknown option"},
        {"option without value", "synth IMAGE" + start + " --duration", 2, "needs a value"},
        {"not a recorder disk", "synth NOTDISK" + start + " --duration 1 --bitrate 100000", 1, "not a recorder disk"},
        {"info of a non-disk", "info NOTDISK", 1, "not a readable recorder disk"},
        {"missing video file", "add IMAGE" + start + " --video " + dir.File("none.h264"), 1, "cannot read"},
        {"video without pictures", "add IMAGE" + start + " --video " + dir.File("garbage.h264"), 1, "no pictures"},
        {"recording of 4 GiB or more", "synth IMAGE" + start + " --duration 3600 --bitrate 10000000", 1,
         "below 4 GiB"},
        {"disk full", "synth IMAGE" + start + " --duration 200 --bitrate 4000000", 1, "disk is full"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = c.arguments;
        for (auto [key, value] : {std::pair<std::string, std::string>{"NOTDISK", dir.File("not.img")}, {"IMAGE", image}}) {
            for (size_t at; (at = arguments.find(key)) != std::string::npos;) arguments.replace(at, key.size(), value);
        }
        Result result = RunCommand(Tool() + " " + arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    // None of the failures left a recording behind.
    Result info = RunCommand(Tool() + " info " + image);
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.output, "");
}

TEST(ToolLogTest, DiagnosticsOnlyWhenAskedFor) {
    TempDir dir;
    const std::string image = dir.File("d.img");
    ASSERT_EQ(RunCommand(Tool() + " create " + image + " --size 64M").exitCode, 0);
    ASSERT_EQ(RunCommand(Tool() + " synth " + image + " --channel 1 --start '2026-12-12 08:00:00' --duration 1 --bitrate 100000").exitCode, 0);
    uint8_t byte = ReadBytes(image, zaru::kCatalogOffset + 20, 1)[0] ^ 1;
    WriteBytes(image, zaru::kCatalogOffset + 20, &byte, 1);
    Result quiet = RunCommand("env -u ZARU_LOG " + Tool() + " info " + image);
    Result logged = RunCommand("ZARU_LOG=1 " + Tool() + " info " + image);
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.output.find("ZARU:"), std::string::npos);
    EXPECT_NE(logged.output.find("ZARU: 1 damaged catalog entries skipped"), std::string::npos) << logged.output;
}

}  // namespace
