// AVI files that keep the recorder's time, judged by FFmpeg and GStreamer: FFmpeg makes the
// pictures and the sound, zaru-disk records them with the capture times of a real camera (odd
// rates, lost frames, sound gaps, a slow clock, daylight-saving changes), tapewell-cli backs the
// recording up as a user would, and ffprobe says where every picture and the sound's end play.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>

#include "AviReader.h"
#include "Command.h"
#include "TestDisk.h"

using namespace testdisk;

namespace {

const std::string kTool = ZARU_DISK_TOOL;
const std::string kCli = TAPEWELL_CLI;
const std::string kEnv = "TZ=Europe/Berlin ";

struct TimelineCase {
    const char* name;
    const char* start;                 // the recorder's local time of the first picture (Europe/Berlin)
    double fps;                        // the camera's real rate
    const char* fpsOption;             // as zaru-disk takes it
    int frames;                        // pictures captured (lost ones included)
    std::function<bool(int)> lost;     // picture n never reached the disk
    std::function<double(int)> timeOf; // capture time of picture n in ms after the start (null: n * 1000 / fps)
    double soundSeconds;               // 0: no sound
    double soundStartMs;               // the first sound frame's capture time
    double soundGapAtMs, soundGapMs;   // a hole in the sound
    const char* expectedRate;          // ffprobe's r_frame_rate; empty: near fps (a slow clock)
};

void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string LocalText(time_t seconds) {
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d  %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

double SrtTime(const std::string& t) {
    int h = 0, m = 0, s = 0, ms = 0;
    std::sscanf(t.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

class TimelineJudgeTest : public ::testing::TestWithParam<TimelineCase> {
protected:
    void SetUp() override { ::setenv("TZ", "Europe/Berlin", 1), ::tzset(); }
    void TearDown() override { ::unsetenv("TZ"), ::tzset(); }
    TempDir dir;
};

TEST_P(TimelineJudgeTest, PicturesAndSoundPlayAtTheirCaptureTimes) {
    const TimelineCase& c = GetParam();
    // What the camera captured: the capture times of the pictures that reached the disk, in whole
    // milliseconds as the recorder keeps them.
    std::vector<double> times;
    for (int n = 0; n < c.frames; ++n) {
        if (c.lost && c.lost(n)) continue;
        times.push_back(std::round(c.timeOf ? c.timeOf(n) : n * 1000.0 / c.fps));
    }
    const std::string video = dir.File("v.h264"), image = dir.File("d.img"), out = dir.File("out");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v " +
                         std::to_string(times.size()) + " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 25 "
                         "-bf 0 -f h264 " + video).exitCode, 0);
    std::ofstream videoTimes(dir.File("v.txt"));
    videoTimes << "# timestamp format v2\n" << std::fixed << std::setprecision(3);
    for (double t : times) videoTimes << t << "\n";
    videoTimes.close();
    std::string add = kEnv + kTool + " add " + image + " --channel 1 --start '" + c.start + "' --video " + video +
                      " --video-times " + dir.File("v.txt") + " --fps " + c.fpsOption;
    std::vector<double> soundTimes;
    if (c.soundSeconds > 0) {
        const int soundFrames = static_cast<int>(c.soundSeconds * 25);  // 40 ms each
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t " +
                             std::to_string(soundFrames * 0.04) + " -ac 1 -f alaw " + dir.File("a.alaw")).exitCode, 0);
        std::ofstream audioTimes(dir.File("a.txt"));
        audioTimes << "# timestamp format v2\n" << std::fixed << std::setprecision(3);
        for (int n = 0; n < soundFrames; ++n) {
            double t = c.soundStartMs + n * 40.0;
            if (c.soundGapMs > 0 && t >= c.soundGapAtMs) t += c.soundGapMs;
            soundTimes.push_back(t);
            audioTimes << t << "\n";
        }
        audioTimes.close();
        add += " --audio " + dir.File("a.alaw") + " --audio-times " + dir.File("a.txt");
    }
    ASSERT_EQ(RunCommand(kTool + " create " + image + " --size 512M").exitCode, 0);
    CommandResult added = RunCommand(add);
    ASSERT_EQ(added.exitCode, 0) << added.output;
    CommandResult backup = RunCommand(kEnv + "ZARU_DISKS=" + image + " " + kCli + " backup --format avi --out " + out +
                                      " --from '2026-01-01 00:00:00' --to '2026-12-31 23:59:59'");
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    std::string avi, srt;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        if (e.path().extension() == ".avi") avi = e.path().string();
        if (e.path().extension() == ".srt") srt = e.path().string();
    }
    ASSERT_FALSE(avi.empty());

    // The rate as a fraction.
    std::string rate = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " +
                                  avi, false).output;
    rate = rate.substr(0, rate.find('\n'));
    int num = 0, den = 1;
    std::sscanf(rate.c_str(), "%d/%d", &num, &den);
    const double fps = static_cast<double>(num) / den;
    if (*c.expectedRate != '\0') {
        EXPECT_EQ(rate, c.expectedRate);
    } else {
        EXPECT_NEAR(fps, c.fps, c.fps * 1e-4) << rate;
    }
    const double frame = 1.0 / fps;

    // Every picture plays at its capture time, within one frame.
    std::vector<double> pts;
    for (const std::string& line : Lines(RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                                    "packet=dts_time,size -of csv=p=0 " + avi, false).output)) {
        double t = 0;
        long size = 0;
        if (std::sscanf(line.c_str(), "%lf,%ld", &t, &size) == 2 && size > 0) pts.push_back(t);
    }
    ASSERT_EQ(pts.size(), times.size()) << "every picture is in the file once";
    int late = 0;
    for (size_t k = 0; k < times.size(); ++k) {
        const double expected = (times[k] - times[0]) / 1000.0;
        if (std::fabs(pts[k] - expected) >= frame && late++ < 5) {
            ADD_FAILURE() << "picture " << k << " plays at " << pts[k] << " s, captured at " << expected << " s";
        }
    }
    EXPECT_EQ(late, 0);
    // The picture ends when the recording does.
    const double pictureEnd = pts.back() + frame;
    const double realLength = (times.back() - times[0]) / 1000.0 + 1.0 / c.fps;
    EXPECT_NEAR(pictureEnd, realLength, frame);

    if (!soundTimes.empty()) {
        // The sound ends with the recorder's last sound frame, and starts (again) at its capture time.
        std::string pcm = RunCommand("ffmpeg -v error -i " + avi + " -map 0:a -f s16le -", false).output;
        EXPECT_NEAR(pcm.size() / 16000.0, (soundTimes.back() + 40 - times[0]) / 1000.0, 0.040);
        auto firstSoundAfter = [&](double seconds) {
            for (size_t i = static_cast<size_t>(std::max(0.0, seconds) * 8000) * 2; i + 1 < pcm.size(); i += 2) {
                if (pcm[i] != 0 || pcm[i + 1] != 0) return static_cast<double>(i / 2) / 8000.0;
            }
            return -1.0;
        };
        EXPECT_NEAR(firstSoundAfter(0), (soundTimes.front() - times[0]) / 1000.0, 0.040);
        if (c.soundGapMs > 0) {
            const double resume = (c.soundGapAtMs + c.soundGapMs - times[0]) / 1000.0;
            EXPECT_NEAR(firstSoundAfter(resume - 1.0), resume, 0.040);
        }
    }

    // The timestamps file: SubRip to FFmpeg, its cues in order on the AVI's timeline, each showing the
    // recorder's date and time of the picture it starts with.
    ASSERT_FALSE(srt.empty());
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + srt, false).output,
              "subrip\n");
    std::ifstream srtIn(srt);
    std::vector<std::string> lines = Lines(std::string(std::istreambuf_iterator<char>(srtIn), {}));
    std::tm startTm{};
    std::sscanf(c.start, "%d-%d-%d %d:%d:%d", &startTm.tm_year, &startTm.tm_mon, &startTm.tm_mday, &startTm.tm_hour,
                &startTm.tm_min, &startTm.tm_sec);
    startTm.tm_year -= 1900;
    startTm.tm_mon -= 1;
    startTm.tm_isdst = -1;
    const time_t startEpoch = std::mktime(&startTm);
    int cues = 0, wrong = 0, changes = 0;
    double previous = -1;
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].find(" --> ") == std::string::npos) continue;
        ++cues;
        const double at = SrtTime(lines[i].substr(0, 12));
        EXPECT_GT(at, previous);
        previous = at;
        // The picture the cue starts with: the one captured then; it plays there within a frame.
        size_t k = 0;
        for (size_t j = 1; j < times.size(); ++j) {
            if (std::fabs((times[j] - times[0]) / 1000.0 - at) < std::fabs((times[k] - times[0]) / 1000.0 - at)) k = j;
        }
        EXPECT_NEAR(pts[k], at, frame);
        const std::string expected = LocalText(startEpoch + static_cast<time_t>(std::floor(times[k] / 1000.0)));
        if (lines[i + 1] != expected && wrong++ < 5) {
            ADD_FAILURE() << "cue at " << at << " says " << lines[i + 1] << ", not " << expected;
        }
        if (lines[i + 2].rfind("clock changed", 0) == 0) ++changes;
    }
    EXPECT_EQ(wrong, 0);
    // One cue for each second of the recorder's clock that holds a picture.
    std::set<int64_t> seconds;
    for (double t : times) seconds.insert(static_cast<int64_t>(std::floor(t / 1000.0)));
    EXPECT_EQ(cues, static_cast<int>(seconds.size()));
    EXPECT_EQ(changes, std::string(c.name) == "autumn_clock_change" ? 1 : 0);
}

const double kSlow = 1000.0 / 25 * (1 + 50e-6);  // a camera clock 50 ppm slow: frames 40.002 ms apart

INSTANTIATE_TEST_SUITE_P(
    Cameras, TimelineJudgeTest,
    ::testing::Values(
        TimelineCase{"fps_29_97", "2026-06-01 10:00:00", 30000.0 / 1001, "30000/1001", 600, nullptr, nullptr, 20, 0, 0, 0,
                     "30000/1001"},
        TimelineCase{"fps_30", "2026-06-01 10:00:00", 30, "30", 600, nullptr, nullptr, 0, 0, 0, 0, "30/1"},
        TimelineCase{"fps_25", "2026-06-01 10:00:00", 25, "25", 500, nullptr, nullptr, 20, 0, 0, 0, "25/1"},
        TimelineCase{"fps_12_5", "2026-06-01 10:00:00", 12.5, "25/2", 250, nullptr, nullptr, 0, 0, 0, 0, "25/2"},
        TimelineCase{"fps_50", "2026-06-01 10:00:00", 50, "50", 500, nullptr, nullptr, 0, 0, 0, 0, "50/1"},
        TimelineCase{"fps_60", "2026-06-01 10:00:00", 60, "60", 600, nullptr, nullptr, 10, 0, 0, 0, "60/1"},
        TimelineCase{"lost_1_percent", "2026-06-01 10:00:00", 25, "25", 1500, [](int n) { return n % 100 == 37; },
                     nullptr, 60, 0, 0, 0, "25/1"},
        TimelineCase{"lost_5_percent", "2026-06-01 10:00:00", 30000.0 / 1001, "30000/1001", 1500,
                     [](int n) { return n % 20 == 7; }, nullptr, 0, 0, 0, 0, "30000/1001"},
        TimelineCase{"gap_3_seconds", "2026-06-01 10:00:00", 25, "25", 500,
                     [](int n) { return n >= 200 && n < 275; }, nullptr, 20, 0, 0, 0, "25/1"},
        TimelineCase{"clock_50_ppm_slow_10_minutes", "2026-06-01 10:00:00", 1000.0 / kSlow, "25", 15000, nullptr,
                     [](int n) { return n * kSlow; }, 0, 0, 0, 0, ""},
        TimelineCase{"sound_gap_10_seconds", "2026-06-01 10:00:00", 25, "25", 750, nullptr, nullptr, 20, 0, 8000, 10000,
                     "25/1"},
        TimelineCase{"sound_starts_5_seconds_late", "2026-06-01 10:00:00", 25, "25", 500, nullptr, nullptr, 15, 5000, 0,
                     0, "25/1"},
        // Local time repeats 02:00-03:00: 64 minutes, from 01:58 CEST to 02:02 CET.
        TimelineCase{"autumn_clock_change", "2026-10-25 01:58:00", 2, "2", 7680, nullptr, nullptr, 0, 0, 0, 0, "2/1"},
        // Local time leaps from 02:00 to 03:00.
        TimelineCase{"spring_clock_change", "2026-03-29 01:58:00", 5, "5", 1200, nullptr, nullptr, 240, 0, 0, 0,
                     "5/1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
