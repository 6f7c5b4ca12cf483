// The zaru-disk tool on real media made by FFmpeg: access units become frames with their key
// flags, picture size and capture times, sound is interleaved in short frames, and the stored
// bytes give back the original streams exactly. Bad input ends with a message, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "Command.h"
#include "FrameHeader.h"
#include "TestDisk.h"
#include "ZaruHelpers.h"

using namespace testdisk;

namespace {

using Result = CommandResult;

// The command path comes from the ZARU_DISK_TOOL macro, and every command line built below starts
// with it.
std::string Tool() { return ZARU_DISK_TOOL; }

// Reads the whole file as raw bytes through a stream-buffer iterator, with no newline translation.
// A file that cannot be opened gives an empty vector. The tests compare this against payloads read
// back from the image, byte for byte.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One encoding setup per test instance. name labels the instance. codecOption goes to --codec and
// must come back from info and from the search result. header goes to --header. width and height
// are the size FFmpeg encodes and the size that key frames must report.
struct MediaCase {
    const char* name;
    const char* encoder;  // FFmpeg's video encoder and raw output format
    const char* format;
    const char* codecOption;
    const char* header;
    uint16_t width, height;  // 180 lines: coded as 192, so the size comes from the cropping
};

// googletest calls this to print a parameter, so failure messages show only the case name instead
// of a raw dump of the pointers.
void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.name; }

class ToolMediaTest : public ::testing::TestWithParam<MediaCase> {};

// Runs the whole path from encode through add, info, search and open, then reads every frame. It
// checks the times, key flags and sizes, and that the stored payloads join back into the input
// files.
TEST_P(ToolMediaTest, FramesGiveBackTheOriginalStreams) {
    const MediaCase& c = GetParam();
    TempDir dir;
    const std::string video = dir.File("video.es"), audio = dir.File("audio.alaw"), image = dir.File("d.img");
    char size[32];
    // Builds the size text for the lavfi source, for example "320x180" for the first case.
    std::snprintf(size, sizeof size, "%dx%d", c.width, c.height);
    // Encodes 3 s at 25 fps, which is 75 pictures. A key frame every 25 pictures, no scene-cut key
    // frames and no B-frames make the key frames fall at 0, 25 and 50, with decode order equal to
    // capture order. libx265 takes these settings through -x265-params, and the other encoder
    // takes them through -g, -sc_threshold and -bf.
    std::string encode = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + size +
                         ":rate=25 -t 3 -pix_fmt yuv420p -c:v " + c.encoder +
                         (std::string(c.encoder) == "libx265" ? " -x265-params log-level=error:keyint=25:min-keyint=25:scenecut=0:bframes=0"
                                                               : " -g 25 -sc_threshold 0 -bf 0") +
                         " -f " + c.format + " " + video;
    // A fatal assertion: when FFmpeg is missing, the test stops here with that message instead of
    // failing later on absent files.
    ASSERT_EQ(RunCommand(encode).exitCode, 0) << "FFmpeg is needed for this test";
    // Makes 3 s of mono 8 kHz A-law sound, one byte per sample: 24000 bytes, which the read-back
    // sound payloads must equal.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 3 -ac 1 -f alaw " + audio).exitCode, 0);

    // The image carries disk number 2; the search below passes the same 2 as its last argument.
    ASSERT_EQ(RunCommand(Tool() + " create " + image + " --size 256M --disk-number 2").exitCode, 0);
    // The channel, stream, type and start given here are the values that info must print back in
    // fields 0 to 3.
    Result added = RunCommand(Tool() + " add " + image + " --channel 12 --stream sub --type event --start '2026-12-12 08:30:00'" +
                       " --video " + video + " --audio " + audio + " --codec " + c.codecOption + " --header " + c.header);
    ASSERT_EQ(added.exitCode, 0) << added.output;

    // info prints one line per recording; its fields are separated by tabs, and the line ends with
    // a newline.
    Result info = RunCommand(Tool() + " info " + image);
    EXPECT_EQ(info.exitCode, 0);
    std::vector<std::string> fields;
    // Each tab or newline closes one field, so a single recording yields exactly the 7 fields
    // checked below.
    for (size_t at = 0, tab; at < info.output.size(); at = tab + 1) {
        tab = info.output.find_first_of("\t\n", at);
        fields.push_back(info.output.substr(at, tab - at));
    }
    ASSERT_EQ(fields.size(), 7u) << info.output;
    EXPECT_EQ(fields[0], "12");
    EXPECT_EQ(fields[1], "sub");
    EXPECT_EQ(fields[2], "event");
    EXPECT_EQ(fields[3], "2026/12/12  08:30:00");
    // The end shows the last picture's second: picture 74 lies 74 * 40 = 2960 ms after the start,
    // so it falls in second 2.
    EXPECT_EQ(fields[4], "2026/12/12  08:30:02");
    EXPECT_EQ(fields[6], c.codecOption);

    OpenedDisk disk(image);
    // Channel n is bit n - 1 in a channel mask, as ChannelMask(64) == 1 << 63 shows in the search
    // tests, so bit 11 selects channel 12.
    SearchOutcome outcome = Search(disk.handle, Condition(0, 1ull << 11, MakeDvrTime(2026, 12, 12, 0, 0, 0),
                                                          MakeDvrTime(2026, 12, 12, 23, 59, 59), 0x22, 2));
    ASSERT_EQ(outcome.results.size(), 1u);
    // The size printed by info must be the same number that the library's search reports for the
    // recording.
    EXPECT_EQ(fields[5], std::to_string(outcome.results[0].size));
    // The library reports codec 2 for h265 and 1 for h264; the row cells elsewhere map 2 to
    // "H.265".
    EXPECT_EQ(outcome.results[0].codec, std::string(c.codecOption) == "h265" ? 2 : 1);
    ZRHANDLE file = nullptr;
    ASSERT_EQ(ZARUFileAVOpen(&file, disk.handle, &outcome.results[0].locator), ZARU_OK);

    std::vector<uint8_t> videoBytes, audioBytes;
    std::vector<int> keyFrames;
    int videoFrames = 0;
    uint64_t lastTime = 0;
    bool ordered = true;
    for (;;) {
        // A new list is made for each read call, so what it holds comes only from that call.
        CZRPacketList list(32, 0x200000);
        int status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
        // Takes packets from the head of the list until none are left. Each one is released once
        // its data has been copied out.
        while (CPacket* p = list.GetPacket(0)) {
            zaru::FrameInfo frame;
            // The parsed header gives headerLength, where the payload starts, and payloadLength,
            // how many payload bytes follow.
            EXPECT_TRUE(zaru::ParseFrameHeader(p->FrameGetBuffer(), p->FrameGetSize(), frame));
            const uint8_t* payload = p->FrameGetBuffer() + frame.headerLength;
            // ms stays below 1000, so time * 1000 + ms orders frames first by DVRTIME and then by
            // millisecond.
            uint64_t time = static_cast<uint64_t>(*p->FrameGetTime()) * 1000 + p->FrameGetMS();
            // Once any frame is earlier than the one before it, ordered stays false for the rest
            // of the read.
            ordered = ordered && time >= lastTime;
            lastTime = time;
            if (p->FrameIsVideo()) {
                // Type 1 marks a key frame. Its position among the pictures goes into keyFrames,
                // and picture size is checked only on these frames.
                if (p->FrameGetType() == 1) {
                    keyFrames.push_back(videoFrames);
                    EXPECT_EQ(p->FrameGetWidth(), c.width);
                    EXPECT_EQ(p->FrameGetHeight(), c.height);
                }
                // The start is on a whole second at 25 fps, so picture n sits (n % 25) * 40 ms
                // into its second; for example, picture 27 gives 80.
                EXPECT_EQ(p->FrameGetMS(), (videoFrames % 25) * 40);
                ++videoFrames;
                videoBytes.insert(videoBytes.end(), payload, payload + frame.payloadLength);
            } else {
                // Sound is stored in short frames: no sound frame may carry more than 1024 payload
                // bytes.
                EXPECT_LE(frame.payloadLength, 1024u);
                audioBytes.insert(audioBytes.end(), payload, payload + frame.payloadLength);
            }
            p->Release();
        }
        // Any status other than ZARU_OK must be ZARU_END. The loop stops at an END call that
        // leaves the list empty.
        if (status != ZARU_OK) {
            EXPECT_EQ(status, ZARU_END);
            if (list.GetCount() == 0) break;
        }
    }
    ZARUFileClose(file);
    // 3 s * 25 fps = 75 pictures, the whole encoded stream.
    EXPECT_EQ(videoFrames, 75);
    // The GOP of 25 puts key frames at pictures 0, 25 and 50.
    EXPECT_EQ(keyFrames, (std::vector<int>{0, 25, 50}));
    EXPECT_TRUE(ordered) << "frames must be stored in capture order";
    // The joined payloads must equal the input files exactly, so the tool neither adds bytes to
    // nor drops bytes from either stream.
    EXPECT_TRUE(videoBytes == FileBytes(video));
    EXPECT_TRUE(audioBytes == FileBytes(audio));
}

// Covers h264 with long headers at 320x180 (a cropped size), h265 with long headers at 352x288,
// and h264 with short headers at 320x240. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Codecs, ToolMediaTest,
                         ::testing::Values(MediaCase{"h264_long", "libx264", "h264", "h264", "long", 320, 180},
                                           MediaCase{"h265_long", "libx265", "hevc", "h265", "long", 352, 288},
                                           MediaCase{"h264_short", "libx264", "h264", "h264", "short", 320, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

// One bad command line: the exit code it must return and a piece of text its output must contain.
// In this table, option and argument errors expect 2, and failures found while running expect 1.
struct UsageCase {
    const char* name;
    std::string arguments;  // after "zaru-disk"; IMAGE stands for a valid image, NOTDISK for a text file
    int exitCode;
    const char* message;
};

TEST(ToolUsageTest, BadInputGivesAMessageAndAnExitCode) {
    TempDir dir;
    const std::string image = dir.File("d.img");
    // An empty 64M image. It is used as IMAGE by every case, and at the end info must still list
    // nothing on it.
    ASSERT_EQ(RunCommand(Tool() + " create " + image + " --size 64M").exitCode, 0);
    // A plain text file that serves as NOTDISK.
    std::ofstream(dir.File("not.img")) << "hello";
    // A video file with no start codes, for the "no pictures" case.
    std::ofstream(dir.File("garbage.h264")) << "no start codes here";
    const std::string start = " --channel 1 --start '2026-12-12 08:00:00'";
    // Worked numbers, even at one bit per unit of --bitrate: 3600 s * 10000000 / 8 = 4.5e9 bytes,
    // which is above 4 GiB (about 4.29e9), and 200 s * 4000000 / 8 = 1e8 bytes, which is more than
    // the 64M image holds.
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
        // Replaces every occurrence of each placeholder with its path, NOTDISK first and then
        // IMAGE.
        for (auto [key, value] : {std::pair<std::string, std::string>{"NOTDISK", dir.File("not.img")}, {"IMAGE", image}}) {
            for (size_t at; (at = arguments.find(key)) != std::string::npos;) arguments.replace(at, key.size(), value);
        }
        Result result = RunCommand(Tool() + " " + arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        // Exit code and message are checked separately, so a wrong code with the right text still
        // fails, and so does the reverse.
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    // None of the failures left a recording behind.
    Result info = RunCommand(Tool() + " info " + image);
    EXPECT_EQ(info.exitCode, 0);
    // An empty listing after all the cases shows that none of them left a recording on the image,
    // including the refused create of the existing image.
    EXPECT_EQ(info.output, "");
}

// Damages one catalog byte and checks that the skip is reported only when ZARU_LOG is set.
TEST(ToolLogTest, DiagnosticsOnlyWhenAskedFor) {
    TempDir dir;
    const std::string image = dir.File("d.img");
    ASSERT_EQ(RunCommand(Tool() + " create " + image + " --size 64M").exitCode, 0);
    // A short recording, so the catalog holds one entry to damage.
    ASSERT_EQ(RunCommand(Tool() + " synth " + image + " --channel 1 --start '2026-12-12 08:00:00' --duration 1 --bitrate 100000").exitCode, 0);
    // Flips the lowest bit of the byte 20 bytes into the catalog, which damages the entry written
    // by the synth above.
    uint8_t byte = ReadBytes(image, zaru::kCatalogOffset + 20, 1)[0] ^ 1;
    WriteBytes(image, zaru::kCatalogOffset + 20, &byte, 1);
    // env -u removes ZARU_LOG, so the quiet run cannot pick it up from the test's own environment.
    Result quiet = RunCommand("env -u ZARU_LOG " + Tool() + " info " + image);
    Result logged = RunCommand("ZARU_LOG=1 " + Tool() + " info " + image);
    // With its only entry skipped as damaged, info fails with exit code 1.
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.output.find("ZARU:"), std::string::npos);
    // With logging on, the diagnostic line names how many entries were skipped.
    EXPECT_NE(logged.output.find("ZARU: 1 damaged catalog entries skipped"), std::string::npos) << logged.output;
}

}  // namespace

// Frame times: fractional rates and explicit time files (lost frames, sound gaps, clock changes)
// become the capture times that the library hands out, to the millisecond.
namespace {

// One frame as read back through the library, kept in storage order. payload is the payload length
// in bytes.
struct StoredFrame {
    bool video = false;
    DVRTIME time = 0;
    uint16_t ms = 0;
    uint8_t headerRate = 0;  // long headers only
    uint32_t payload = 0;
};

// The search result for the recording (locator, start and end times) together with all of its
// frames.
struct StoredRecording {
    tag_ZRFILEAVINFO info{};
    std::vector<StoredFrame> frames;
};

// The single recording of an image, its frames in storage order, read through the library.
StoredRecording ReadBack(const std::string& image) {
    StoredRecording stored;
    OpenedDisk disk(image);
    EXPECT_EQ(disk.status, ZARU_OK);
    // A deliberately wide condition: all bits of the first channel mask and a time range far wider
    // than any test writes. The image must hold exactly one match.
    SearchOutcome outcome = Search(disk.handle, Condition(~0ull, 0, MakeDvrTime(2000, 1, 1, 0, 0, 0),
                                                          MakeDvrTime(2063, 12, 31, 23, 59, 59), 0xFFFF));
    EXPECT_EQ(outcome.results.size(), 1u);
    // Returning an empty recording keeps the calling test running, so its own count checks report
    // what went wrong.
    if (outcome.results.size() != 1) return stored;
    stored.info = outcome.results[0];
    ZRHANDLE file = nullptr;
    EXPECT_EQ(ZARUFileAVOpen(&file, disk.handle, &stored.info.locator), ZARU_OK);
    // The cap of 1000000 calls bounds the loop if END never comes. A failed open leaves file null,
    // which skips the loop.
    for (int calls = 0; file != nullptr && calls < 1000000; ++calls) {
        CZRPacketList list(32, 0x200000);
        int status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
        // count holds the packets delivered by this call; an END call that still delivered packets
        // is followed by one more call.
        int count = 0;
        while (CPacket* p = list.GetPacket(0)) {
            zaru::FrameInfo header;
            EXPECT_TRUE(zaru::ParseFrameHeader(p->FrameGetBuffer(), p->FrameGetSize(), header));
            stored.frames.push_back({p->FrameIsVideo(), *p->FrameGetTime(), p->FrameGetMS(),
                                     static_cast<uint8_t>(header.headerLength == 20 ? p->FrameGetBuffer()[15] >> 2 : 0),
                                     header.payloadLength});
            p->Release();
            ++count;
        }
        if (status != ZARU_OK) {
            EXPECT_EQ(status, ZARU_END);
            if (count == 0) break;
        }
    }
    if (file != nullptr) ZARUFileClose(file);
    return stored;
}

// Milliseconds from 2026-12-12 00:00:00 of a DVRTIME on that day (the tool runs in UTC here).
int64_t DayMs(DVRTIME time, uint16_t ms) {
    DvrFields f = SplitDvrTime(time);
    EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 20261212);
    return ((f.hour * 60 + f.minute) * 60 + f.second) * 1000ll + ms;
}

constexpr int64_t kStartMs = 8 * 3600 * 1000;  // --start 2026-12-12 08:00:00
constexpr int kPictures = 50;                 // the test video's pictures
// 2 s * 8000 bytes = 16000 bytes, and 16000 / 320 = 50 frames.
constexpr int kSoundFrames = 50;              // 2 s of 8 kHz A-law in 320-byte frames

// The tool refuses time files whose first line is not this header (see "no header line" below).
std::string TimesFile(const std::vector<std::string>& lines) {
    std::string text = "# timestamp format v2\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Line n is timeOf(n), for n from 0 to count - 1.
std::vector<std::string> TimesOf(int count, const std::function<std::string(int)>& timeOf) {
    std::vector<std::string> lines;
    for (int n = 0; n < count; ++n) lines.push_back(timeOf(n));
    return lines;
}

// Four decimals, so fractional times are written as a camera tool would write them: for example,
// 10 * 1001 / 30 gives "333.6667".
std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// One 2-second test video and sound, made once for the suite.
class FrameTimesTest : public ::testing::Test {
protected:
    // The sources are shared by all cases: 160x96 at 25 fps for 2 s, which is 50 pictures and 50
    // sound frames.
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x96:rate=25 -t 2 -pix_fmt yuv420p "
                             "-c:v libx264 -g 25 -bf 0 -f h264 " + Video()).exitCode, 0)
            << "FFmpeg is needed for this test";
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -ac 1 -f alaw " +
                             Audio()).exitCode, 0);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string Video() { return s_dir->File("video.h264"); }
    static std::string Audio() { return s_dir->File("sound.alaw"); }

    // A fresh image in a folder of the test's own.
    std::string NewImage(const std::string& size = "16M") {
        std::string image = m_dir.File("d" + std::to_string(m_images++) + ".img");
        EXPECT_EQ(RunCommand(Tool() + " create " + image + " --size " + size).exitCode, 0);
        return image;
    }
    // Overwrites any earlier file of that name in the test's folder and returns its path, so cases
    // that reuse VTIMES or ATIMES each get their own text.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir.File(name), std::ios::binary) << text;
        return m_dir.File(name);
    }

    // s_dir holds the sources shared by the whole suite, and m_dir holds the images and time files
    // of a single test.
    static TempDir* s_dir;
    TempDir m_dir;
    int m_images = 0;
};
TempDir* FrameTimesTest::s_dir = nullptr;

// video and sound give the expected ms after --start for item n. headerRate is the rate expected
// in every picture's header; all cases expect a non-zero rate, which needs the 20-byte header.
struct TimesCase {
    const char* name;
    std::string options;      // after the video and sound; VTIMES / ATIMES stand for the files below
    std::string videoTimes;   // file text, or empty for none
    std::string audioTimes;
    std::function<int64_t(int)> video;  // expected ms after the start of picture n
    std::function<int64_t(int)> sound;  // of sound frame n
    int headerRate;
};

TEST_F(FrameTimesTest, StoredTimesAreTheGivenOnes) {
    // At 25 fps, picture n is at n * 40 ms. Sound is 320 bytes at 8000 bytes/s, which is also 40
    // ms per frame.
    auto every40 = [](int n) { return n * 40ll; };
    // 29.97 fps pictures, three lost after the tenth, as a tool writes them (fractional).
    auto lostFrames = [](int n) { return static_cast<int64_t>(std::llround((n + (n >= 10 ? 3 : 0)) * 1001.0 / 30)); };
    std::vector<std::string> lostLines = TimesOf(kPictures, [&](int n) { return Ms((n + (n >= 10 ? 3 : 0)) * 1001.0 / 30); });
    // The comment line and the empty line must be skipped, so the file still counts 50 times for
    // 50 pictures.
    lostLines.insert(lostLines.begin() + 5, "# a comment");
    lostLines.insert(lostLines.begin() + 7, "");
    // A camera clock 50 ppm slow: 40 ms pictures stamped 39.998 ms apart.
    auto slow = [](int n) { return static_cast<int64_t>(std::llround(n * 40 * (1 - 50e-6))); };
    // Sound 5 s late, with a 10 s gap after its first second.
    auto lateWithGap = [](int n) { return 5000 + n * 40ll + (n >= 25 ? 10000 : 0); };

    // 30000/1001 gives header rate 30. 25/2 and 12.5 both give 80 ms pictures with header rate 13,
    // and 50 gives 20 ms pictures. In every case the sound keeps its 40 ms steps.
    const TimesCase cases[] = {
        {"rate 30000/1001", "--fps 30000/1001", "", "", [](int n) { return std::llround(n * 1001.0 / 30); }, every40, 30},
        {"rate 25/2", "--fps 25/2", "", "", [](int n) { return n * 80ll; }, every40, 13},
        {"rate 12.5", "--fps 12.5", "", "", [](int n) { return n * 80ll; }, every40, 13},
        {"rate 50", "--fps 50", "", "", [](int n) { return n * 20ll; }, every40, 50},
        {"lost frames, fractional times", "--video-times VTIMES", TimesFile(lostLines), "", lostFrames, every40, 30},
        {"times with CRLF and spaces", "--video-times VTIMES",
         TimesFile(TimesOf(kPictures, [](int n) { return " " + std::to_string(n * 40) + "\r"; })), "", every40, every40,
         25},
        {"slow camera clock", "--video-times VTIMES --fps 25",
         TimesFile(TimesOf(kPictures, [&](int n) { return Ms(n * 40 * (1 - 50e-6)); })), "", slow, every40, 25},
        {"late sound with a gap", "--audio-times ATIMES", "",
         TimesFile(TimesOf(kSoundFrames, [&](int n) { return std::to_string(lateWithGap(n)); })), every40, lateWithGap,
         25},
    };
    for (const TimesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string options = c.options;
        // Only the first occurrence is replaced; each placeholder appears at most once in these
        // options.
        for (auto [key, text] : {std::pair<std::string, std::string>{"VTIMES", c.videoTimes}, {"ATIMES", c.audioTimes}}) {
            size_t at = options.find(key);
            if (at != std::string::npos) options.replace(at, key.size(), Write(key, text));
        }
        std::string image = NewImage();
        // TZ=UTC keeps local time equal to UTC, which DayMs relies on.
        Result added = RunCommand("TZ=UTC " + Tool() + " add " + image + " --channel 1 --start '2026-12-12 08:00:00'" +
                                  " --video " + Video() + " --audio " + Audio() + " " + options);
        ASSERT_EQ(added.exitCode, 0) << added.output;

        StoredRecording stored = ReadBack(image);
        int pictures = 0, sounds = 0;
        int64_t previous = 0, earliest = INT64_MAX, latest = 0;
        for (const StoredFrame& f : stored.frames) {
            int64_t at = DayMs(f.time, f.ms) - kStartMs;
            EXPECT_GE(at, previous) << "frames are stored in capture order";
            previous = at;
            earliest = std::min(earliest, at);
            latest = std::max(latest, at);
            if (f.video) {
                EXPECT_EQ(at, c.video(pictures)) << "picture " << pictures;
                EXPECT_EQ(f.headerRate, c.headerRate);
                ++pictures;
            } else {
                EXPECT_EQ(at, c.sound(sounds)) << "sound frame " << sounds;
                ++sounds;
            }
        }
        EXPECT_EQ(pictures, kPictures);
        EXPECT_EQ(sounds, kSoundFrames);
        // The recording's start and end must be its earliest and latest frame of either kind. For
        // late sound, the end is the last sound frame: 5000 + 49 * 40 + 10000 = 16960 ms, well
        // after the last picture at 1960 ms.
        EXPECT_EQ(DayMs(stored.info.startTime, stored.info.startMs) - kStartMs, earliest);
        EXPECT_EQ(DayMs(stored.info.endTime, stored.info.endMs) - kStartMs, latest);
    }
}

// An hour at 30000/1001: picture n at round(n * 1001 / 30) ms to the last, the sound beside it.
TEST_F(FrameTimesTest, FractionalRateDoesNotDriftOverAnHour) {
    std::string image = NewImage("128M");
    // A synthetic hour with sound at 30000/1001, written into a 128M image.
    ASSERT_EQ(RunCommand("TZ=UTC " + Tool() + " synth " + image + " --channel 1 --start '2026-12-12 08:00:00'" +
                         " --duration 3600 --bitrate 8000 --fps 30000/1001 --audio yes").exitCode, 0);
    StoredRecording stored = ReadBack(image);
    int64_t pictures = 0, soundBytes = 0, worstVideo = 0, worstSound = 0;
    for (const StoredFrame& f : stored.frames) {
        int64_t at = DayMs(f.time, f.ms) - kStartMs;
        if (f.video) {
            // Each picture is compared with round(n * 1001 / 30), so an error that adds up frame
            // by frame would show here even near the end of the hour.
            worstVideo = std::max(worstVideo, std::abs(at - static_cast<int64_t>(std::llround(pictures * 1001.0 / 30))));
            // The sound stored ahead of this picture lasts up to it: 8 bytes a millisecond.
            worstSound = std::max(worstSound, std::abs(soundBytes - at * 8));
            ++pictures;
        } else {
            soundBytes += f.payload;
        }
    }
    EXPECT_EQ(pictures, 107892);  // 3600 s * 30000 / 1001, whole pictures
    EXPECT_EQ(worstVideo, 0);
    // 8 bytes is one millisecond of sound, so the stored sound never runs more than 1 ms from the
    // picture it sits beside.
    EXPECT_LE(worstSound, 8);
    // The last picture is number 107891: 107891 * 1001 / 30 = 3599963.03, so the end is 3599963 ms
    // after the start.
    EXPECT_EQ(DayMs(stored.info.endTime, stored.info.endMs) - kStartMs, std::llround(107891 * 1001.0 / 30));
}

// Clock changes: the local time written into frames follows the time zone across the autumn
// change, and follows a time file that steps back where the recorder's clock was set back.
TEST_F(FrameTimesTest, ClockChangesAreWrittenAsTheRecorderKeptThem) {
    // A local clock time with its millisecond on the test day.
    struct Expected {
        int hour, minute, second, ms;
    };
    // One clock scenario: the zone given to the tool as TZ, the --start text, extra options, the
    // first time-file entries, and the local times expected for the first pictures and for the
    // recording's start and end.
    struct ClockCase {
        const char* name;
        std::string zone, start, options;
        std::vector<std::string> videoTimes, audioTimes;  // the first pictures'; the rest follow 40 ms apart
        std::vector<Expected> expected;                   // of those pictures, on 2026-10-25
        Expected earliest, latest;
    };
    const ClockCase cases[] = {
        // 01:59:59 CEST; an hour later 02:59:59 CEST, then 02:00:00 CET: the hour repeats.
        {"autumn change in Europe/Berlin", "Europe/Berlin", "2026-10-25 01:59:59", "",
         {"0", "1000", "3600000", "3600999", "3601000"}, {},
         {{1, 59, 59, 0}, {2, 0, 0, 0}, {2, 59, 59, 0}, {2, 59, 59, 999}, {2, 0, 0, 0}},
         {1, 59, 59, 0}, {2, 59, 59, 999}},
        // A recorder without daylight saving, set back an hour by its operator after 2 pictures.
        {"clock set back", "UTC", "2026-10-25 02:59:59", "--clock-changes yes",
         {"0", "960", "-"}, {"0", "960", "-"},
         {{2, 59, 59, 0}, {2, 59, 59, 960}, {2, 0, 0, 0}},
         {2, 0, 0, 0}, {2, 59, 59, 960}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // "-" marks the step back: an hour before the last time, then 40 ms steps from there.
        auto expand = [](const std::vector<std::string>& given, int count) {
            std::vector<std::string> lines;
            int64_t last = 0;
            for (int n = 0; n < count; ++n) {
                int64_t at = n < static_cast<int>(given.size()) && given[n] != "-" ? std::stoll(given[n])
                             : n < static_cast<int>(given.size())                  ? 40 - 3600000 + last
                                                                                  : last + 40;
                lines.push_back(std::to_string(at));
                last = at;
            }
            return lines;
        };
        std::string options = c.options + " --video-times " + Write("v.txt", TimesFile(expand(c.videoTimes, kPictures)));
        // The Berlin case has no sound times, so it records pictures only.
        if (!c.audioTimes.empty()) {
            options += " --audio " + Audio() + " --audio-times " + Write("a.txt", TimesFile(expand(c.audioTimes, kSoundFrames)));
        }
        std::string image = NewImage();
        // TZ sets the zone the tool uses to turn capture times into the local times written into
        // frames.
        Result added = RunCommand("TZ=" + c.zone + " " + Tool() + " add " + image + " --channel 1 --start '" + c.start +
                                  "' --video " + Video() + " " + options);
        ASSERT_EQ(added.exitCode, 0) << added.output;
        StoredRecording stored = ReadBack(image);
        // The millisecond is appended without padding, for example ".960" or ".0", in the same way
        // on both sides of each comparison.
        auto shown = [](DVRTIME t, uint16_t ms) { return FormatDvrTime(t) + "." + std::to_string(ms); };
        auto wanted = [](const Expected& e) {
            return FormatDvrTime(MakeDvrTime(2026, 10, 25, e.hour, e.minute, e.second)) + "." + std::to_string(e.ms);
        };
        std::vector<std::string> pictures, sounds;
        for (const StoredFrame& f : stored.frames) (f.video ? pictures : sounds).push_back(shown(f.time, f.ms));
        ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
        for (size_t n = 0; n < c.expected.size(); ++n) EXPECT_EQ(pictures[n], wanted(c.expected[n])) << "picture " << n;
        // Sound frames of a period are stored among that period's pictures, not after all of them.
        if (!c.audioTimes.empty()) {
            // With sound present, storage starts with a picture, not with the sound.
            EXPECT_TRUE(stored.frames[0].video);
        }
        // Scans neighbouring frames for any step back in local time. Each step back must be a
        // picture that follows a sound frame, so the sound of the period before the set-back is
        // stored ahead of the set-back picture.
        for (size_t n = 1; !c.audioTimes.empty() && n < stored.frames.size(); ++n) {
            const StoredFrame &a = stored.frames[n - 1], &b = stored.frames[n];
            bool stepBack = b.time < a.time || (b.time == a.time && b.ms < a.ms);
            if (stepBack) {
                EXPECT_TRUE(b.video && !a.video) << "the clock is set back once, after the sound of period 0";
            }
        }
        EXPECT_EQ(shown(stored.info.startTime, stored.info.startMs), wanted(c.earliest));
        EXPECT_EQ(shown(stored.info.endTime, stored.info.endMs), wanted(c.latest));
    }
}

TEST_F(FrameTimesTest, BadRatesAndTimeFilesChangeNothing) {
    std::string image = NewImage();
    // The bytes of the fresh image are kept, so the end can show that no refused add changed
    // anything.
    const std::vector<uint8_t> before = FileBytes(image);
    auto ok = TimesOf(kPictures, [](int n) { return std::to_string(n * 40); });
    auto with = [&](int n, const std::string& line) {
        auto lines = ok;
        lines[n] = line;
        return TimesFile(lines);
    };
    // fewer has 49 times and more has 51. The extra "2000" is 50 * 40, so only the count is wrong.
    // backwards swaps times 20 and 21, so 840 ms comes before 800 ms.
    auto fewer = ok, more = ok, backwards = ok;
    fewer.pop_back();
    more.push_back("2000");
    std::swap(backwards[20], backwards[21]);
    // The pictures step back an hour after picture 9, while no sound times are given. The sound
    // therefore sets its clock back 0 times, against 1 time for the video.
    auto setBack = TimesFile(TimesOf(kPictures, [](int n) { return std::to_string(n < 10 ? 3600000 + n * 40 : n * 40); }));
    // exitCode 2 is for option syntax and values; 1 is for time files and times that the tool
    // rejects after reading them.
    struct BadCase {
        const char* name;
        std::string options;  // VTIMES / ATIMES stand for the files below
        std::string videoTimes, audioTimes;
        int exitCode;
        const char* message;
        // Only the last case overrides start: one hour before its year ends. Its final time,
        // 7200000 ms = 2 h later, lands past the year named in the message.
        const char* start = "2026-12-12 08:00:00";
    };
    const BadCase cases[] = {
        {"rate 0", "--fps 0", "", "", 2, "--fps must be a rate above 0"},
        {"rate 0/1", "--fps 0/1", "", "", 2, "--fps must be"},
        {"negative rate", "--fps -25", "", "", 2, "--fps must be"},
        {"zero denominator", "--fps 30000/0", "", "", 2, "--fps must be"},
        {"rate above 60", "--fps 61", "", "", 2, "--fps must be"},
        {"rate 60.5", "--fps 121/2", "", "", 2, "--fps must be"},
        {"rate not a number", "--fps fast", "", "", 2, "--fps must be"},
        {"rate with trailing text", "--fps 25fps", "", "", 2, "--fps must be"},
        {"no header line", "--video-times VTIMES", "0\n40\n", "", 1, "the first line must read \"# timestamp format v2\""},
        {"empty file", "--video-times VTIMES", "", "", 1, "is empty"},
        {"missing file", "--video-times " + m_dir.File("none.txt"), "", "", 1, "cannot read"},
        {"garbage line", "--video-times VTIMES", with(7, "12abc"), "", 1, "line 9: not a time in milliseconds"},
        {"negative time", "--video-times VTIMES", with(0, "-40"), "", 1, "time 1 (-40 ms) is before --start"},
        {"time with a sign", "--video-times VTIMES", with(3, "+40"), "", 1, "line 5: not a time"},
        {"time with a bare point", "--video-times VTIMES", with(3, "120."), "", 1, "line 5: not a time"},
        {"binary line", "--video-times VTIMES", with(3, std::string("\x01\xff", 2)), "", 1, "\"??\""},
        {"fewer times than pictures", "--video-times VTIMES", TimesFile(fewer), "", 1, "holds 49 times for 50 pictures"},
        {"more times than pictures", "--video-times VTIMES", TimesFile(more), "", 1, "holds 51 times for 50 pictures"},
        {"time going backwards", "--video-times VTIMES", TimesFile(backwards), "", 1,
         "time 22 (800 ms) is earlier than time 21 (840 ms)"},
        {"sound times going backwards", "--audio " + Audio() + " --audio-times ATIMES", "", TimesFile(backwards), 1,
         "earlier than"},
        {"fewer sound times", "--audio " + Audio() + " --audio-times ATIMES", "", TimesFile(fewer), 1,
         "holds 49 times for 50 sound frames"},
        {"sound times without sound", "--audio-times ATIMES", "", TimesFile(ok), 2, "--audio-times needs --audio"},
        {"clock set back in the video only", "--clock-changes yes --video-times VTIMES --audio " + Audio(), setBack, "",
         1, "set the clock back 1 times and the sound times 0"},
        {"bad clock-changes value", "--clock-changes maybe", "", "", 2, "--clock-changes must be yes or no"},
        {"time past 2063", "--video-times VTIMES", with(49, "7200000"), "", 1, "2063", "2063-12-31 23:00:00"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string options = c.options;
        // Cases without a time file leave their placeholder text empty, and the matching key is
        // absent from their options.
        for (auto [key, text] : {std::pair<std::string, std::string>{"VTIMES", c.videoTimes}, {"ATIMES", c.audioTimes}}) {
            size_t at = options.find(key);
            if (at != std::string::npos) options.replace(at, key.size(), Write(key, text));
        }
        Result result = RunCommand("TZ=UTC " + Tool() + " add " + image + " --channel 1 --start '" + c.start + "'" +
                                   " --video " + Video() + " " + options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    // Compared after all cases on the same image, so any partial write by any refused add would
    // show.
    EXPECT_TRUE(FileBytes(image) == before) << "a refused recording must leave the disk as it was";
}

}  // namespace
