// zaru-disk: makes and inspects recorder disk images.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Disk.h"
#include "DiskWriter.h"
#include "DvrTime.h"
#include "FrameRate.h"
#include "FrameTimes.h"
#include "Options.h"
#include "RecordingBuilder.h"
#include "TapewellVersion.h"
#include "common/RecordTypes.h"
#include "writers/AnnexB.h"
#include "writers/SystemFile.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  zaru-disk create IMAGE [--disk-number N] [--size BYTES] [--catalog ENTRIES] [--label TEXT]\n"
    "  zaru-disk add IMAGE --channel N --start \"YYYY-MM-DD HH:MM:SS\" --video FILE [--codec h264|h265]\n"
    "                [--fps RATE] [--video-times FILE] [--audio FILE [--audio-times FILE]]\n"
    "                [--clock-changes no|yes] [--stream main|sub] [--type time|event|motion|manual]\n"
    "                [--header long|short] [--at BYTES]\n"
    "  zaru-disk synth IMAGE --channel N --start \"YYYY-MM-DD HH:MM:SS\" --duration SECONDS\n"
    "                --bitrate BITS_PER_S [--fps RATE] [--gop FRAMES] [--width W] [--height H]\n"
    "                [--codec h264|h265] [--audio yes|no] [--stream main|sub] [--type ...]\n"
    "                [--header long|short] [--at BYTES] [--count N [--every SECONDS]]\n"
    "  zaru-disk info IMAGE\n"
    "  zaru-disk --version\n"
    "\n"
    "RATE is frames a second: 25, 30000/1001, 25/2 or 12.5 (above 0, at most 60); picture n is\n"
    "captured at round(n * 1000 / RATE) ms after --start. --audio is 8 kHz G.711 A-law, stored in\n"
    "sound frames of 320 bytes (40 ms each), the last one possibly shorter.\n"
    "--video-times and --audio-times give each picture's and each sound frame's capture time\n"
    "instead: a \"# timestamp format v2\" file (FFmpeg's mkvtimestamp_v2 muxer writes one) with one\n"
    "time per frame, in milliseconds after --start, possibly fractional (rounded to the nearest\n"
    "millisecond). Lost frames and sound gaps are steps forward. A frame's recorder time is the\n"
    "local date and time (TZ) of --start plus its time, so a recording across a daylight-saving\n"
    "change shows the change as a recorder that follows it does. A recorder whose clock was set\n"
    "back (by hand, or one without daylight saving) is a time file that steps back there, even\n"
    "before --start (negative times): allowed only with --clock-changes yes, and then the video\n"
    "and sound times step back equally often (frames after the n-th step back were captured after\n"
    "every frame before it). Without --fps, the frame headers' rate comes from the video times.\n";

// Options accepted by both add and synth, all read by ParseSettings; With appends each command's
// own names to build the allowed set.
const std::vector<std::string> kRecordingOptions = {"channel", "stream", "type", "start", "codec", "fps", "header", "at"};

// base is taken by value, so the shared kRecordingOptions list stays as it is.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::string bytes;
    if (!sysfile::ReadAll(path, bytes)) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint16_t ParseType(const std::string& text) {
    if (uint16_t type = recordtype::FromWord(text)) return type;
    throw UsageError("--type must be time, event, motion or manual");
}

const char* TypeName(uint16_t type) {
    return recordtype::Word(type);
}

RecordingSettings ParseSettings(const Options& o) {
    RecordingSettings s;
    // The Has check on the next line is what makes --channel required; the uint8_t cast relies on
    // the 1-64 bounds given here.
    s.wanted.channel = static_cast<uint8_t>(o.Integer("channel", 0, 1, 64));
    if (!o.Has("channel")) throw UsageError("option --channel is required");
    std::string stream = o.Text("stream", "main");
    if (stream != "main" && stream != "sub") throw UsageError("--stream must be main or sub");
    s.wanted.stream = stream == "sub" ? zaru::Stream::Sub : zaru::Stream::Main;
    s.wanted.type = ParseType(o.Text("type", "time"));
    std::string codec = o.Text("codec", "h264");
    if (codec != "h264" && codec != "h265") throw UsageError("--codec must be h264 or h265");
    // Codec 1 is H.264 and 2 is H.265, the numbers Add and Info read back from the spec and the
    // catalog.
    s.wanted.codec = codec == "h265" ? 2 : 1;
    s.rate = ParseFrameRate(o.Text("fps", "25"), "fps");
    // The header rate is the rounded --fps, e.g. 30000/1001 gives 30; Add may replace it with a
    // rate derived from --video-times.
    s.fps = s.rate.HeaderRate();
    std::string header = o.Text("header", "long");
    if (header != "long" && header != "short") throw UsageError("--header must be long or short");
    s.family = header == "short" ? zaru::HeaderFamily::Short : zaru::HeaderFamily::Long;
    s.wanted.placeAt = o.Size("at", 0);
    return s;
}

// Turns the writer's false-plus-message results into exceptions, which main reports with exit
// status 1.
void Check(bool ok, const std::string& error) {
    if (!ok) throw std::runtime_error(error);
}

void PrintAdded(const zaru::CatalogEntry& e) {
    std::printf("added channel %d %s %s %s .. %s, %u frames, %u bytes\n", e.channel,
                e.stream == zaru::Stream::Sub ? "sub" : "main", TypeName(e.type), FormatDvrTime(e.startTime).c_str(),
                FormatDvrTime(e.endTime).c_str(), e.frameCount, e.size);
}

int Create(const std::string& image, const Options& o) {
    // The default size is 64 GiB (64 << 30 bytes).
    uint64_t size = o.Size("size", 64ull << 30);
    auto number = static_cast<uint32_t>(o.Integer("disk-number", 0, 0, 9));
    auto catalog = static_cast<uint32_t>(o.Integer("catalog", 0, 1, zaru::kMaxCatalogEntries));
    std::string error;
    Check(zaru::DiskWriter::Create(image, number, size, catalog, o.Text("label"), error), error);
    return 0;
}

// G.711 A-law stores one byte per sample, so 8000 bytes a second make 320 bytes per 40 ms.
constexpr uint32_t kSoundFrameBytes = 320;  // 40 ms of 8 kHz sound

bool ParseYesNo(const Options& o, const std::string& name) {
    // An absent option means no.
    std::string value = o.Text(name, "no");
    if (value != "yes" && value != "no") throw UsageError("--" + name + " must be yes or no");
    return value == "yes";
}

// The whole rate nearest to the pictures' average spacing, lost frames and clock changes left out
// (steps back, and steps forward of more than 1.5 times the median).
uint8_t HeaderRateOfTimes(const std::vector<int64_t>& times) {
    // Only forward steps count; equal times and steps back are dropped.
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] > times[i - 1]) steps.push_back(times[i] - times[i - 1]);
    }
    // With no forward step at all, as for a single picture, the rate falls back to 25.
    if (steps.empty()) return 25;
    std::vector<int64_t> sorted = steps;
    // nth_element finds the middle step without a full sort; for an even count it takes the upper
    // of the two middle steps.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    int64_t count = 0, span = 0;
    for (int64_t step : steps) {
        // Skips steps above 1.5 times the median, such as lost frames. The median step itself
        // always stays, so span is above zero.
        if (2 * step > 3 * median) continue;
        ++count;
        span += step;
    }
    // Rounds 1000 * count / span half up. Times 0, 40, 80, 200, 240 give steps 40, 40, 120, 40 and
    // a median of 40. The 120 is dropped, and (6000 + 120) / 240 = 25.
    int64_t rate = (2000 * count + span) / (2 * span);
    return static_cast<uint8_t>(std::clamp<int64_t>(rate, 1, 60));
}

// Every frame's date must be one that DVRTIME holds.
void CheckDvrYears(int64_t start, const std::vector<int64_t>& times, const std::string& name) {
    if (times.empty()) return;
    // Only the earliest and latest times are converted: local dates grow with epoch time, so every
    // other frame lies between those two.
    auto [low, high] = std::minmax_element(times.begin(), times.end());
    for (int64_t at : {start + *low, start + *high}) {
        std::time_t seconds = static_cast<std::time_t>(at / 1000);
        std::tm tm{};
        // A failed conversion counts as out of range too.
        if (localtime_r(&seconds, &tm) == nullptr || tm.tm_year + 1900 < 2000 || tm.tm_year + 1900 > 2063) {
            throw std::runtime_error(name + " fall outside the years 2000-2063, which a recorder date holds");
        }
    }
}

// Video frames and sound frames, merged in capture order: by clock period, then by time (video
// first on a tie). All input is read and checked before the disk is touched.
int Add(const std::string& image, const Options& o) {
    RecordingSettings settings = ParseSettings(o);
    int64_t start = ParseLocalTime(o.Required("start")).epochMs;
    // Codec 2 is H.265, as set in ParseSettings.
    VideoCodec codec = settings.wanted.codec == 2 ? VideoCodec::H265 : VideoCodec::H264;
    std::vector<uint8_t> video = ReadFile(o.Required("video"));
    std::vector<AccessUnit> units = SplitAccessUnits(video.data(), video.size(), codec);
    if (units.empty()) throw std::runtime_error("no pictures found in " + o.Text("video"));
    // A recording has to start at a picture that decodes on its own.
    if (!units.front().key) throw std::runtime_error("the video must begin with a key frame (IDR/IRAP)");
    PictureSize picture;
    if (!FindPictureSize(video.data(), video.size(), codec, picture)) {
        throw std::runtime_error("no readable sequence parameter set in " + o.Text("video"));
    }
    // The headers take the picture size from the stream's sequence parameter set, not from
    // options.
    settings.width = picture.width;
    settings.height = picture.height;
    std::vector<uint8_t> audio;
    if (o.Has("audio")) audio = ReadFile(o.Text("audio"));
    // Checked before either times file is read.
    if (o.Has("audio-times") && !o.Has("audio")) throw UsageError("--audio-times needs --audio");
    // The input bytes alone must stay under 4 GiB (4 << 30 bytes).
    if (video.size() + audio.size() >= (4ull << 30)) throw std::runtime_error("a recording must stay below 4 GiB");
    const bool clockChanges = ParseYesNo(o, "clock-changes");

    std::vector<int64_t> videoTimes;
    if (o.Has("video-times")) {
        const std::string name = "--video-times " + o.Text("video-times");
        videoTimes = ReadTimestampFile(o.Text("video-times"), name);
        CheckFrameTimes(videoTimes, units.size(), "pictures", clockChanges, name);
        // An explicit --fps keeps its header rate; otherwise the rate comes from the typical
        // spacing of the times.
        if (!o.Has("fps")) settings.fps = HeaderRateOfTimes(videoTimes);
    } else {
        // Without a times file, picture n gets the rate's rounded time: n = 1 at 30000/1001 is 33
        // ms.
        for (size_t n = 0; n < units.size(); ++n) videoTimes.push_back(settings.rate.FrameTimeMs(static_cast<int64_t>(n)));
    }
    // Rounded up so that a short tail is its own frame: 1000 bytes make 4 sound frames, the last
    // one 40 bytes.
    const size_t soundFrames = (audio.size() + kSoundFrameBytes - 1) / kSoundFrameBytes;
    std::vector<int64_t> audioTimes;
    if (o.Has("audio-times")) {
        const std::string name = "--audio-times " + o.Text("audio-times");
        audioTimes = ReadTimestampFile(o.Text("audio-times"), name);
        CheckFrameTimes(audioTimes, soundFrames, "sound frames (320 bytes each)", clockChanges, name);
    } else {
        // Without a times file, sound frames follow each other every 40 ms from --start.
        for (size_t n = 0; n < soundFrames; ++n) audioTimes.push_back(static_cast<int64_t>(n) * 40);
    }
    CheckDvrYears(start, videoTimes, "the pictures' times");
    CheckDvrYears(start, audioTimes, "the sound's times");
    const std::vector<uint32_t> videoPeriods = ClockPeriods(videoTimes), audioPeriods = ClockPeriods(audioTimes);
    // Both streams must set the clock back equally often. Without audio, the sound vectors are
    // empty and the check is skipped. units is known to be non-empty, so videoPeriods.back()
    // exists.
    if (!audio.empty() && videoPeriods.back() != audioPeriods.back()) {
        throw std::runtime_error("the video times set the clock back " + std::to_string(videoPeriods.back()) +
                                 " times and the sound times " + std::to_string(audioPeriods.back()) +
                                 ": give --audio-times with the same clock changes");
    }

    zaru::DiskWriter writer;
    std::string error;
    Check(writer.Open(image, error), error);
    RecordingBuilder builder(writer, settings);
    Check(builder.Begin(error), error);
    size_t nextVideo = 0, nextAudio = 0;
    while (nextVideo < units.size() || nextAudio < soundFrames) {
        // Compares (period, time) pairs, so a later clock period always goes after an earlier one
        // whatever its times, and <= lets video win a tie. A picture at period 1 and 0 ms goes
        // after sound at period 0 and 5000 ms.
        bool takeVideo = nextVideo < units.size() &&
                         (nextAudio >= soundFrames ||
                          std::pair(videoPeriods[nextVideo], videoTimes[nextVideo]) <=
                              std::pair(audioPeriods[nextAudio], audioTimes[nextAudio]));
        if (takeVideo) {
            const AccessUnit& unit = units[nextVideo];
            // Times are offsets from --start, so the absolute capture time is start plus the
            // offset.
            Check(builder.AddVideo(video.data() + unit.offset, static_cast<uint32_t>(unit.size), unit.key,
                                   start + videoTimes[nextVideo], error),
                  error);
            ++nextVideo;
        } else {
            size_t offset = nextAudio * kSoundFrameBytes;
            // The last sound frame takes whatever bytes remain, possibly fewer than 320.
            uint32_t size = static_cast<uint32_t>(std::min<size_t>(kSoundFrameBytes, audio.size() - offset));
            Check(builder.AddAudio(audio.data() + offset, size, start + audioTimes[nextAudio], error), error);
            ++nextAudio;
        }
    }
    zaru::CatalogEntry entry;
    Check(builder.Finish(entry, error), error);
    PrintAdded(entry);
    return 0;
}

// Frames with valid headers and filler payload, at the given bit rate, for size and speed tests.
int Synth(const std::string& image, const Options& o) {
    RecordingSettings settings = ParseSettings(o);
    int64_t start = ParseLocalTime(o.Required("start")).epochMs;
    // Duration runs from 1 second to one day; like --bitrate below, it is required through the Has
    // check.
    int64_t duration = o.Integer("duration", 0, 1, 24 * 3600);
    if (!o.Has("duration")) throw UsageError("option --duration is required");
    int64_t bitrate = o.Integer("bitrate", 0, 8000, 1000000000);
    if (!o.Has("bitrate")) throw UsageError("option --bitrate is required");
    settings.width = static_cast<uint16_t>(o.Integer("width", 1920, 16, 4096));
    settings.height = static_cast<uint16_t>(o.Integer("height", 1080, 16, 4096));
    // The default group of pictures is two seconds at the header rate, e.g. 50 frames at 25.
    int64_t gop = o.Integer("gop", settings.fps * 2, 1, 1000);
    const FrameRate rate = settings.rate;
    std::string withAudio = o.Text("audio", "no");
    if (withAudio != "yes" && withAudio != "no") throw UsageError("--audio must be yes or no");

    // A key frame carries three times the bytes of a predicted one; the average meets the rate.
    int64_t frameBytes = bitrate * rate.seconds / (8 * rate.frames);
    // frameBytes is the average bytes per picture: 4000000 bit/s at 25 a second gives 20000. One
    // key plus gop - 1 predicted frames weigh as much as gop + 2 predicted ones. So gop 50 gives
    // predicted 19230 and key 57690, averaging just under 20000.
    int64_t predicted = frameBytes * gop / (gop + 2);
    if (predicted < 1) predicted = 1;
    int64_t key = predicted * 3;
    // Key frames are capped at 8 MiB.
    if (key > (8 << 20)) throw UsageError("--bitrate is too high for this frame rate");
    // An estimate from the bit rate alone, checked before anything is written.
    if (duration * bitrate / 8 >= (4ll << 30)) throw std::runtime_error("a recording must stay below 4 GiB");
    // One MiB more than a key frame, so any start offset below 1 MiB leaves room for the largest
    // payload.
    std::vector<uint8_t> filler(static_cast<size_t>(key) + (1 << 20));
    // A fixed seed makes the filler the same on every run.
    std::mt19937 random(12345);
    for (auto& byte : filler) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> silence(kMaxAudioFrame, 0xD5);  // A-law zero

    // --count makes that many recordings one after the other, --every seconds apart (their
    // duration by default), synced once at the end.
    int64_t count = o.Integer("count", 1, 1, 1 << 24);
    // Recording n starts n * every seconds after --start.
    int64_t every = o.Integer("every", duration, 1, 24 * 3600);
    zaru::DiskWriter writer;
    std::string error;
    Check(writer.Open(image, error), error);
    // A single recording is synced as it finishes; several rely on the one Sync after the loop.
    writer.SetSyncEachRecording(count == 1);
    // Whole frames only: 10 seconds at 30000/1001 gives 299.
    int64_t frames = rate.FramesIn(duration);
    for (int64_t n = 0; n < count; ++n) {
        RecordingBuilder builder(writer, settings);
        Check(builder.Begin(error), error);
        int64_t first = start + n * every * 1000;
        for (int64_t i = 0; i < frames; ++i) {
            int64_t at = first + rate.FrameTimeMs(i);
            // Key frames fall at 0, gop, 2 * gop and so on, so every recording starts with one.
            bool isKey = i % gop == 0;
            uint32_t size = static_cast<uint32_t>(isKey ? key : predicted);
            // Stepping by 7919 per picture moves the payload window through the filler, and the
            // modulus keeps the offset below 1 << 20.
            const uint8_t* payload = filler.data() + static_cast<size_t>(i * 7919 % (1 << 20));
            Check(builder.AddVideo(payload, size, isKey, at, error), error);
            if (withAudio == "yes") {
                // The sound up to the next picture; its share of 8000 bytes a second, without drift.
                auto soundBefore = [&](int64_t n) { return n * 8000 * rate.seconds / rate.frames; };
                // Differences of cumulative totals never drift: at 25 frames a second every step
                // is 320 bytes, and at 30000/1001 each is 266 or 267.
                auto bytes = static_cast<uint32_t>(soundBefore(i + 1) - soundBefore(i));
                Check(builder.AddAudio(silence.data(), bytes, at, error), error);
            }
        }
        zaru::CatalogEntry entry;
        Check(builder.Finish(entry, error), error);
        // With several recordings, only their count is reported, after the loop.
        if (count == 1) PrintAdded(entry);
    }
    Check(writer.Sync(error), error);
    if (count > 1) std::printf("added %lld recordings\n", static_cast<long long>(count));
    return 0;
}

int Info(const std::string& image) {
    auto disk = zaru::Disk::Open(image);
    // A null result means the image could not be opened as a recorder disk.
    if (!disk) throw std::runtime_error(image + " is not a readable recorder disk");
    std::vector<zaru::CatalogEntry> entries;
    uint32_t damaged = 0;
    // A non-zero result fails the whole listing; damaged entries are only counted and skipped.
    if (disk->ReadCatalog(entries, &damaged) != 0) throw std::runtime_error("cannot read the catalog of " + image);
    for (const zaru::CatalogEntry& e : entries) {
        // One tab-separated line per entry: channel, stream, type, start, end, size and codec.
        std::printf("%d\t%s\t%s\t%s\t%s\t%u\t%s\n", e.channel, e.stream == zaru::Stream::Sub ? "sub" : "main",
                    TypeName(e.type), FormatDvrTime(e.startTime).c_str(), FormatDvrTime(e.endTime).c_str(), e.size,
                    e.codec == 2 ? "h265" : "h264");
    }
    if (damaged > 0) std::fprintf(stderr, "zaru-disk: %u damaged catalog entries skipped\n", damaged);
    // Exit status 1 flags damaged entries even though the readable ones were listed.
    return damaged > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are recognised only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("zaru-disk %s\n", TAPEWELL_VERSION);
        return 0;
    }
    // Every command needs at least a command word and an image path.
    if (args.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = args[0], image = args[1];
    std::vector<std::string> rest(args.begin() + 2, args.end());
    try {
        if (command == "create") return Create(image, Options(rest, {"disk-number", "size", "catalog", "label"}));
        if (command == "add") {
            return Add(image, Options(rest, With(kRecordingOptions,
                                                 {"video", "audio", "video-times", "audio-times", "clock-changes"})));
        }
        if (command == "synth") {
            return Synth(image, Options(rest, With(kRecordingOptions, {"duration", "bitrate", "gop", "width", "height",
                                                                       "audio", "count", "every"})));
        }
        // info takes no options; extra arguments fall through to the usage text.
        if (command == "info" && rest.empty()) return Info(image);
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zaru-disk: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zaru-disk: %s\n", e.what());
        return 1;
    }
}
