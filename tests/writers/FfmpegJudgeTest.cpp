// AVI and raw files made from real media, judged by FFmpeg, which nobody here wrote: FFmpeg makes
// H.264 / H.265 streams and A-law sound, zaru-disk records them, the frames are read back through
// the recorder library and written by the converters, and ffprobe and a decode check the result.
#include <gtest/gtest.h>

#include <sstream>

#include <filesystem>
#include <fstream>

#include "AviFile.h"
#include "AviReader.h"
#include "Command.h"
#include "StreamConver.h"
#include "TestDisk.h"
#include "WQMediaFile.h"
#include "ZaruHelpers.h"

using namespace testdisk;

namespace {

// Converters get frame times as seconds since midnight, with the date dropped; for example
// 10:00:05 gives 10·3600 + 0·60 + 5 = 36005.
uint32_t SecondsOfDay(DVRTIME t) {
    DvrFields f = SplitDvrTime(t);
    return static_cast<uint32_t>(f.hour * 3600 + f.minute * 60 + f.second);
}

// Seeks to the recording's start, drops frames up to the first key video frame, then hands that
// frame (with codec and size) and every later frame to the converter. Returns the raw bytes given.
std::vector<uint8_t> Pump(const std::string& image, uint32_t diskNumber, CStreamConver* converter) {
    // given collects exactly the bytes handed to the converter, so callers can compare the output
    // file with it.
    std::vector<uint8_t> given;
    OpenedDisk disk(image);
    SearchOutcome found = Search(disk.handle, Condition(~0ull, ~0ull, MakeDvrTime(2026, 1, 1, 0, 0, 0),
                                                        MakeDvrTime(2026, 12, 31, 23, 59, 59), 0x37, diskNumber));
    // Only the one recording SetUp added should match; with none there is nothing to pump and an
    // empty vector comes back.
    EXPECT_EQ(found.results.size(), 1u);
    if (found.results.empty()) return given;
    ZRHANDLE file = nullptr;
    EXPECT_EQ(ZARUFileAVOpen(&file, disk.handle, &found.results[0].locator), ZARU_OK);
    CZRTime time(nullptr, 0);
    time.SetTime(found.results[0].startTime, found.results[0].startMs);
    EXPECT_EQ(ZARUFileAVSeek2Time(file, time, 2), ZARU_OK);
    // Only the first call passes codec, width and height; later frames pass 0 for them, as the raw
    // writer test does.
    auto write = [&](CPacket* p, bool first) {
        const uint8_t* data = p->FrameGetBuffer();
        int size = static_cast<int>(p->FrameGetSize());
        EXPECT_EQ(converter->Write(data, size, SecondsOfDay(*p->FrameGetTime()), p->FrameGetMS(),
                                   first ? p->FrameGetCodec() : 0, first ? p->FrameGetWidth() : 0,
                                   first ? p->FrameGetHeight() : 0, 0),
                  size);
        given.insert(given.end(), data, data + size);
    };
    // Reads one packet at a time, releasing and stepping over every packet that is not a video
    // frame of type 1. A null packet means the stream ended before any key frame.
    for (;;) {
        CPacket* packet = nullptr;
        EXPECT_EQ(ZARUFileAVRead(file, &packet, 0, 86), ZARU_OK);
        if (packet == nullptr) break;
        bool key = packet->FrameGetType() == 1 && packet->FrameIsVideo();
        if (key) write(packet, true);
        packet->Release();
        // Stops on the key frame without stepping. The Seek2Next that follows moves past it, so
        // the batch reads start at the next frame and the key frame is written once.
        if (key) break;
        EXPECT_EQ(ZARUFileAVSeek2Next(file, 2), ZARU_OK);
    }
    EXPECT_EQ(ZARUFileAVSeek2Next(file, 0), ZARU_OK);
    int status = ZARU_OK;
    // Each round reads a batch into a fresh packet list and writes all of it before checking the
    // status. Because of this, the packets that come with the final ZARU_END are written too.
    for (int frames = 0; status == ZARU_OK; ) {
        CZRPacketList list(32, 0x200000);
        status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
        while (CPacket* p = list.GetPacket(0)) {
            write(p, false);
            p->Release();
            // frames counts across batches, so a flush happens after every 40th frame of the whole
            // stream, not of each batch.
            if (++frames % 40 == 0) {
                EXPECT_EQ(converter->Flush(), 0);
            }
        }
    }
    EXPECT_EQ(status, ZARU_END);
    ZARUFileClose(file);
    return given;
}

// The MD5 column of FFmpeg's framemd5 output: one line per decoded frame.
std::vector<std::string> FrameHashes(const std::string& output) {
    std::vector<std::string> hashes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// sound decides both whether the disk tool gets an A-law track and whether the tests expect one.
// header is passed through as the tool's --header value.
struct MediaCase {
    const char* name;
    const char* encode;  // FFmpeg video encoder options and raw format
    const char* codec;   // zaru-disk --codec and ffprobe's codec name
    const char* probeName;
    bool sound;
    const char* header;
};

// Lets gtest show a case by its name in failure messages.
void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.name; }

class FfmpegJudgeTest : public ::testing::TestWithParam<MediaCase> {
protected:
    // Four seconds at 25 frames per second gives the 100 frames the tests expect, at 320x240. The
    // sound is four seconds of 8 kHz mono A-law. The recording goes on disk number 5, the number
    // Pump is given.
    void SetUp() override {
        const MediaCase& c = GetParam();
        video = dir.File("video.es");
        audio = dir.File("sound.alaw");
        image = dir.File("d.img");
        ASSERT_EQ(RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 "
                                         "-pix_fmt yuv420p ") + c.encode + " " + video).exitCode, 0)
            << "FFmpeg is needed for this test";
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=8000 -t 4 -ac 1 -f alaw " +
                             audio).exitCode, 0);
        ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " create " + image + " --size 256M --disk-number 5").exitCode, 0);
        std::string add = std::string(ZARU_DISK_TOOL) + " add " + image + " --channel 3 --start '2026-06-01 10:00:00'" +
                          " --video " + video + " --codec " + c.codec + " --header " + c.header;
        if (c.sound) add += " --audio " + audio;
        CommandResult added = RunCommand(add);
        ASSERT_EQ(added.exitCode, 0) << added.output;
    }

    TempDir dir;
    std::string video, audio, image;
};

// The probe must find the case's codec, the source size and all 100 frames. Any sound track must
// appear as 16-bit PCM at 8 kHz mono.
TEST_P(FfmpegJudgeTest, AviPlaysAndDecodesLikeTheOriginal) {
    const MediaCase& c = GetParam();
    const std::string out = dir.File("out.avi");
    const StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    CStreamConver* converter = CreateStreamConver(out.c_str(), &param);
    ASSERT_NE(converter, nullptr);
    Pump(image, 5, converter);
    EXPECT_EQ(converter->Flush(), 0);
    EXPECT_EQ(converter->Close(), 0);
    delete converter;

    CommandResult videoProbe = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + out);
    EXPECT_EQ(videoProbe.output, std::string(c.probeName) + ",320,240,100\n");
    CommandResult soundProbe = RunCommand("ffprobe -v error -select_streams a -show_entries "
                                          "stream=codec_name,sample_rate,channels -of csv=p=0 " + out);
    EXPECT_EQ(soundProbe.output, c.sound ? "pcm_s16le,8000,1\n" : "");

    // At "-v error" FFmpeg prints only errors, so an empty output means the decode raised none.
    CommandResult decode = RunCommand("ffmpeg -v error -i " + out + " -f null -");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "") << "the decoder complained";

    // Hashes our video track and the original elementary stream frame by frame. Equal lists mean
    // the same pictures in the same order.
    CommandResult ours = RunCommand("ffmpeg -v error -i " + out + " -map 0:v -f framemd5 -", false);
    CommandResult original = RunCommand("ffmpeg -v error -i " + video + " -f framemd5 -", false);
    std::vector<std::string> ourHashes = FrameHashes(ours.output), originalHashes = FrameHashes(original.output);
    EXPECT_EQ(ourHashes.size(), 100u);
    EXPECT_TRUE(ourHashes == originalHashes) << "decoded pictures differ from the original stream's";

    if (c.sound) {
        CommandResult ourSound = RunCommand("ffmpeg -v error -i " + out + " -map 0:a -f s16le -", false);
        CommandResult reference = RunCommand("ffmpeg -v error -f alaw -ar 8000 -ac 1 -i " + audio + " -f s16le -", false);
        // 4 s × 8000 samples × 2 bytes = 64000.
        EXPECT_EQ(ourSound.output.size(), 64000u);  // 4 s of 8 kHz 16-bit mono
        EXPECT_TRUE(ourSound.output == reference.output) << "decoded sound differs from FFmpeg's A-law decoding";
    }
}

TEST_P(FfmpegJudgeTest, RawFileIsTheHeaderThenTheFramesFromTheFirstKeyFrame) {
    const std::string out = dir.File("out.dav");
    const StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    CStreamConver* converter = CreateStreamConver(out.c_str(), &param);
    ASSERT_NE(converter, nullptr);
    // The same parameters as the converter test's, so the same header is expected. The rest of the
    // file must be the pumped bytes unchanged.
    std::vector<uint8_t> expected = {0x52, 0x56, 0, 0, 0, 0x11, 0x04, 0x19, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> given = Pump(image, 5, converter);
    expected.insert(expected.end(), given.begin(), given.end());
    EXPECT_EQ(converter->Close(), 0);
    delete converter;
    EXPECT_TRUE(avireader::Slurp(out) == expected);
    // Guards against a pump that delivered almost nothing, which would make the equality above say
    // little.
    EXPECT_GT(given.size(), 10000u);
}

// The AVI muxer with segments of `segment` bytes instead of 1 GiB, so that a few seconds of media
// make an OpenDML file of several RIFF lists.
class SmallSegmentAvi : public CStreamConver {
public:
    SmallSegmentAvi(const std::string& path, uint64_t segment) : m_state(AviFileCreate(path.c_str())) {
        AviFileSetSegmentSize(m_state, segment);
    }
    // Calls its own Close explicitly rather than through the virtual table, since it runs in the
    // destructor. Close nulls m_state, so after a manual Close this call returns 0 and does
    // nothing.
    ~SmallSegmentAvi() override { SmallSegmentAvi::Close(); }
    int Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t, uint32_t,
              uint32_t) override {
        // Sets the codec only when one is passed, which Pump does on the first frame alone.
        if (codec != 0) AviFileSetCodec(m_state, codec);
        int r = AviFileWrite(m_state, data, size, seconds, ms);
        // A rejected frame still reports its full size, so Pump's size check passes for frames the
        // muxer refuses; any other result reports 0.
        return r == kAviWritten || r == kAviRejected ? size : 0;
    }
    int Flush() override { return AviFileFlush(m_state); }
    int Close() override {
        int r = m_state != nullptr ? AviFileClose(m_state) : 0;
        m_state = nullptr;
        return r;
    }

private:
    // Owned by this object from construction until Close, and null afterwards.
    AviFileState* m_state;
};

std::vector<uint8_t> Bytes(const std::string& path) { return avireader::Slurp(path); }
void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}
std::string FrameCount(const std::string& file) {
    return RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                      "-of csv=p=0 " + file).output;
}
// The pictures a streaming reader gets: the file through a pipe into GStreamer's AVI demuxer,
// without its index, video bytes out.
std::vector<uint8_t> StreamedVideo(const std::string& file, const std::string& into) {
    RunCommand("cat " + file + " | gst-launch-1.0 -q fdsrc fd=0 ! avidemux name=d d.video_0 ! queue ! filesink location=" +
               into);
    return Bytes(into);
}

TEST_P(FfmpegJudgeTest, OpenDmlFilesPlayStreamAndRepairAcrossSegments) {
    const std::string out = dir.File("odml.avi");
    {
        // Segments of 48 KiB (49152 bytes) instead of 1 GiB, so four seconds of media spread over
        // at least three RIFF lists.
        SmallSegmentAvi avi(out, 48 << 10);
        Pump(image, 5, &avi);
        EXPECT_EQ(avi.Close(), 0);
    }
    avireader::AviFile file = avireader::Read(out);
    ASSERT_TRUE(file.headerOk);
    ASSERT_GE(file.segments.size(), 3u) << "a file of several RIFF lists";
    EXPECT_EQ(file.header.totalFrames, 100u);
    // Fewer frames in the first list than in the header total shows that frames in later lists are
    // counted.
    EXPECT_LT(file.header.firstRiffFrames, 100u);
    EXPECT_EQ(FrameCount(out), "100\n");
    CommandResult decode = RunCommand("ffmpeg -v error -i " + out + " -f null -");
    EXPECT_EQ(decode.output, "") << "the decoder complained";
    // A streaming reader walks every RIFF list and gets every picture, byte for byte.
    EXPECT_TRUE(StreamedVideo(out, dir.File("streamed.es")) == Bytes(video)) << "GStreamer from a pipe";

    // Cut off in its second RIFF list, its header never written: repair finds every whole frame.
    std::vector<uint8_t> bytes = Bytes(out);
    const avireader::Chunk* cutIn = nullptr;
    for (const auto& chunk : file.chunks) {
        // The loop keeps the last video chunk over 100 bytes in the second RIFF list (segment 1),
        // so the cut lands inside a sizable frame.
        if (chunk.segment == 1 && chunk.code == "00dc" && chunk.length > 100) cutIn = &chunk;
    }
    ASSERT_NE(cutIn, nullptr);
    size_t whole = 0;
    // Adds 1 for each video chunk that starts before the cut chunk; these are the frames that stay
    // whole.
    for (const auto& chunk : file.chunks) whole += chunk.code == "00dc" && chunk.position < cutIn->position;
    // Keeps the chunk's 8-byte header and half its data, so that frame is partial. Zeroing the
    // first 2048 bytes wipes the header region, as if it had never been written.
    bytes.resize(cutIn->position + 8 + cutIn->length / 2);
    std::fill(bytes.begin(), bytes.begin() + 2048, 0);
    const std::string cut = dir.File("cut.avi");
    Put(cut, bytes);
    CommandResult repair = RunCommand(std::string(TAPEWELL_CLI) + " repair " + cut);
    EXPECT_EQ(repair.exitCode, 0) << repair.output;
    EXPECT_EQ(FrameCount(cut), std::to_string(whole) + "\n");
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + cut + " -f null -").output, "");
    avireader::AviFile repaired = avireader::Read(cut);
    // The cut lies in list 1, so the repaired file should keep lists 0 and 1 and count only the
    // whole frames.
    EXPECT_EQ(repaired.segments.size(), 2u);
    EXPECT_EQ(repaired.header.totalFrames, whole);
    EXPECT_FALSE(repaired.unpaddedOddChunk);

    // A file of an earlier version: one RIFF list, no pad bytes after odd chunks, cut off.
    std::vector<uint8_t> legacy(2048, 0);
    size_t legacyFrames = 0;
    // Copies chunks as 8 + length bytes, which leaves out any pad byte after an odd length.
    // Copying ends right after the 60th video chunk, because the check runs before each copy;
    // audio chunks in between are copied too.
    for (const auto& chunk : file.chunks) {
        if (legacyFrames >= 60) break;
        const auto& source = file.bytes;
        legacy.insert(legacy.end(), source.begin() + chunk.position, source.begin() + chunk.position + 8 + chunk.length);
        legacyFrames += chunk.code == "00dc";
    }
    const std::string old = dir.File("old.avi");
    Put(old, legacy);
    repair = RunCommand(std::string(TAPEWELL_CLI) + " repair " + old);
    EXPECT_EQ(repair.exitCode, 0) << repair.output;
    EXPECT_EQ(FrameCount(old), std::to_string(legacyFrames) + "\n");
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + old + " -f null -").output, "");
}

// Each case's name becomes its test-name suffix. The cases vary the key-frame interval, B-frames,
// header style and whether sound is present.
INSTANTIATE_TEST_SUITE_P(
    Media, FfmpegJudgeTest,
    ::testing::Values(
        MediaCase{"h264_sound", "-c:v libx264 -g 25 -f h264", "h264", "h264", true, "long"},
        MediaCase{"h264_bframes_short_headers", "-c:v libx264 -g 50 -bf 2 -f h264", "h264", "h264", true, "short"},
        MediaCase{"h265", "-c:v libx265 -x265-params log-level=error:keyint=25:bframes=0 -f hevc", "h265", "hevc",
                  false, "long"},
        MediaCase{"h265_sound", "-c:v libx265 -x265-params log-level=error:keyint=50 -f hevc", "h265", "hevc", true,
                  "long"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
