// The AVI muxer's file layout: header sizes with and without sound, JUNK, the pad byte, index
// offsets, the frame-rate estimate, rejected frames, the side index file, large sound frames,
// and failures that must not pass for success.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "ALaw.h"
#include "AviFile.h"
#include "AviReader.h"
#include "FrameHeader.h"
#include "SCWQToStdAvi.h"
#include "WQMediaFile.h"
#include "TestDisk.h"

using testdisk::TempDir;

namespace {

struct FrameSpec {
    enum Kind { Key, Predicted, Audio } kind;
    uint32_t payload;
    uint32_t ms;  // capture time in milliseconds from an arbitrary origin
    uint8_t fps = 25;
    zaru::HeaderFamily family = zaru::HeaderFamily::Long;
};

std::vector<uint8_t> MakeFrame(const FrameSpec& f, uint16_t width = 640, uint16_t height = 480) {
    zaru::FrameHeaderFields fields;
    fields.video = f.kind != FrameSpec::Audio;
    fields.key = f.kind == FrameSpec::Key;
    fields.payloadLength = f.payload;
    fields.fps = f.fps;
    fields.width = width;
    fields.height = height;
    uint8_t header[20];
    uint32_t length = zaru::BuildFrameHeader(f.family, fields, header);
    std::vector<uint8_t> frame(header, header + length);
    for (uint32_t i = 0; i < f.payload; ++i) frame.push_back(static_cast<uint8_t>(i * 13 + f.ms));
    return frame;
}

// Writes the frames through the muxer and reads the finished file back.
avireader::AviFile Mux(const std::string& path, const std::vector<FrameSpec>& frames, uint32_t codec = 1) {
    AviFileState* state = AviFileCreate(path.c_str());
    EXPECT_NE(state, nullptr);
    AviFileSetCodec(state, codec);
    for (const FrameSpec& f : frames) {
        std::vector<uint8_t> bytes = MakeFrame(f);
        AviFileWrite(state, bytes.data(), static_cast<int>(bytes.size()), 1000 + f.ms / 1000,
                     static_cast<uint16_t>(f.ms % 1000));
    }
    EXPECT_EQ(AviFileClose(state), 0);
    return avireader::Read(path);
}

std::vector<FrameSpec> Video(int count, uint32_t spacingMs, uint8_t fps, uint32_t payload = 50) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back({i % 25 == 0 ? FrameSpec::Key : FrameSpec::Predicted, payload, i * spacingMs, fps});
    }
    return frames;
}

// Every chunk is indexed, in order, at its own offset with its own length; the sizes add up.
void ExpectConsistent(const avireader::AviFile& avi) {
    ASSERT_EQ(avi.index.size(), avi.chunks.size());
    for (size_t i = 0; i < avi.chunks.size(); ++i) {
        EXPECT_EQ(avi.index[i].code, avi.chunks[i].code) << i;
        EXPECT_EQ(avi.index[i].offset, avi.chunks[i].offset) << i;
        EXPECT_EQ(avi.index[i].length, avi.chunks[i].length) << i;
    }
    EXPECT_EQ(avi.length % 2, 0u);
    EXPECT_EQ(avi.RiffSize(), avi.length + avi.index.size() * 16);
    EXPECT_EQ(avi.bytes.size(), avi.length + 8 + avi.index.size() * 16 + 16);
    EXPECT_TRUE(avi.trailerZero);
    EXPECT_EQ(avireader::Code(avi.bytes, 0), "RIFF");
    EXPECT_EQ(avireader::Code(avi.bytes, 2044), "movi");
}

struct LayoutCase {
    const char* name;
    std::vector<FrameSpec> frames;
    uint32_t hdrl, streams, junk, usPerFrame, videoRate, totalFrames;
    size_t chunks;
};

TEST(AviLayoutTest, HeaderFieldsFollowTheFrames) {
    auto withSound = Video(10, 40, 25);
    withSound.insert(withSound.begin() + 1, {FrameSpec::Audio, 320, 0});
    auto soundFirst = Video(10, 40, 25);
    soundFirst.insert(soundFirst.begin(), {FrameSpec::Audio, 320, 0});
    auto predictedFirst = Video(10, 40, 25);
    predictedFirst.insert(predictedFirst.begin(), {FrameSpec::Predicted, 50, 0});
    auto longRecording = Video(1500, 40, 30);  // 0 .. 59,960 ms
    const LayoutCase cases[] = {
        {"no sound", Video(10, 40, 25), 192, 1, 1816, 40000, 25000, 10, 10},
        {"sound", withSound, 292, 2, 1716, 40000, 25000, 10, 11},
        {"1500 frames over 59,960 ms, header rate 30", longRecording, 192, 1, 1816, 40000, 25000, 1500, 1500},
        {"one second or less keeps the header's rate 30", Video(25, 40, 30), 192, 1, 1816, 33333, 29970, 25, 25},
        {"header rate 0 becomes 25", Video(10, 40, 0), 192, 1, 1816, 40000, 25000, 10, 10},
        {"header rate 31 becomes 25", Video(10, 40, 31), 192, 1, 1816, 40000, 25000, 10, 10},
        {"header rate 12", Video(10, 40, 12), 192, 1, 1816, 83333, 12000, 10, 10},
        {"sound before the first key frame: rejected, yet two streams", soundFirst, 292, 2, 1716, 40000, 25000, 10,
         10},
        {"predicted frame before the first key frame: rejected, and not in the totals", predictedFirst, 192, 1, 1816,
         40000, 25000, 10, 10},
        {"finalized before any frame", {}, 192, 1, 1816, 40000, 25000, 0, 0},
    };
    TempDir dir;
    int n = 0;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        avireader::AviFile avi = Mux(dir.File("out" + std::to_string(n++) + ".avi"), c.frames);
        EXPECT_EQ(avi.HdrlSize(), c.hdrl);
        EXPECT_EQ(avi.Streams(), c.streams);
        EXPECT_EQ(avi.JunkCode(), "JUNK");
        EXPECT_EQ(avi.JunkSize(), c.junk);
        EXPECT_EQ(avi.MicrosecondsPerFrame(), c.usPerFrame);
        EXPECT_EQ(avi.VideoScale(), 1000u);
        EXPECT_EQ(avi.VideoRate(), c.videoRate);
        EXPECT_EQ(avi.TotalFrames(), c.totalFrames);
        EXPECT_EQ(avi.VideoLength(), c.totalFrames);
        EXPECT_EQ(avi.chunks.size(), c.chunks);
        ExpectConsistent(avi);
    }
}

TEST(AviLayoutTest, ChunksOffsetsPadAndKeyFlags) {
    TempDir dir;
    // Payloads 51 and 50: the chunk data ends on an odd length, so one '0' byte precedes idx1.
    std::vector<FrameSpec> frames = {{FrameSpec::Key, 51, 0}, {FrameSpec::Predicted, 50, 40},
                                     {FrameSpec::Audio, 7, 40}, {FrameSpec::Key, 60, 80}};
    avireader::AviFile avi = Mux(dir.File("pad.avi"), frames, 2);
    ExpectConsistent(avi);
    ASSERT_EQ(avi.index.size(), 4u);
    const uint32_t offsets[] = {4, 4 + 51 + 8, 4 + 51 + 8 + 50 + 8, 4 + 51 + 8 + 50 + 8 + 14 + 8};
    const uint32_t flags[] = {0x10, 0, 0, 0x10};
    const char* codes[] = {"00dc", "00dc", "01wb", "00dc"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(avi.index[i].offset, offsets[i]);
        EXPECT_EQ(avi.index[i].flags, flags[i]);
        EXPECT_EQ(avi.index[i].code, codes[i]);
    }
    EXPECT_EQ(avi.index[2].length, 14u);  // 7 A-law bytes become 7 16-bit samples
    EXPECT_EQ(avi.bytes[avi.length - 1], '0');
    EXPECT_EQ(avi.VideoHandler(), "H265");
    EXPECT_EQ(avireader::Code(avi.bytes, 188), "H265");  // the format's compression code
    EXPECT_EQ(avi.Width(), 640u);
    EXPECT_EQ(avi.Height(), 480u);
    // Video payloads are the frame bytes after the recorder header, unchanged.
    std::vector<uint8_t> first = MakeFrame(frames[0]);
    EXPECT_TRUE(std::equal(first.begin() + 20, first.end(), avi.bytes.begin() + 2044 + 4 + 8));
}

TEST(AviLayoutTest, ShortHeaderFamilyGivesRateAndSizeFromTheKeyFrame) {
    TempDir dir;
    std::vector<FrameSpec> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back({i == 0 ? FrameSpec::Key : FrameSpec::Predicted, 40, static_cast<uint32_t>(i * 40), 15,
                          zaru::HeaderFamily::Short});
    }
    frames.push_back({FrameSpec::Audio, 320, 0, 0, zaru::HeaderFamily::Short});
    avireader::AviFile avi = Mux(dir.File("short.avi"), frames);
    ExpectConsistent(avi);
    EXPECT_EQ(avi.VideoRate(), 15000u);
    EXPECT_EQ(avi.Streams(), 2u);
    EXPECT_EQ(avi.chunks.size(), 6u);
    EXPECT_EQ(avi.index[5].length, 640u);
}

TEST(AviLayoutTest, RejectedFramesLeaveTheFileUnchanged) {
    TempDir dir;
    AviFileState* state = AviFileCreate(dir.File("r.avi").c_str());
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 50, 0});
    ASSERT_EQ(AviFileWrite(state, key.data(), static_cast<int>(key.size()), 1, 0), kAviWritten);
    std::vector<uint8_t> unknown = key;
    unknown[3] = 0xE5;
    std::vector<uint8_t> badSound = MakeFrame({FrameSpec::Audio, 50, 0});
    badSound[14] = 3;
    const std::pair<const char*, std::vector<uint8_t>> rejected[] = {
        {"unknown code", unknown},
        {"16 bytes", std::vector<uint8_t>(key.begin(), key.begin() + 16)},
        {"20-byte code in 18 bytes", std::vector<uint8_t>(key.begin(), key.begin() + 18)},
        {"sound check byte", badSound},
    };
    for (const auto& [name, frame] : rejected) {
        EXPECT_EQ(AviFileWrite(state, frame.data(), static_cast<int>(frame.size()), 1, 0), kAviRejected) << name;
    }
    EXPECT_EQ(AviFileWrite(state, nullptr, 100, 1, 0), kAviRejected);
    EXPECT_EQ(AviFileWrite(nullptr, key.data(), 70, 1, 0), kAviRejected);
    EXPECT_EQ(state->videoFrameCount, 1u);
    ASSERT_EQ(AviFileClose(state), 0);
    EXPECT_EQ(AviFileClose(nullptr), -1);
    avireader::AviFile avi = avireader::Read(dir.File("r.avi"));
    EXPECT_EQ(avi.chunks.size(), 1u);
    ExpectConsistent(avi);
}

TEST(AviLayoutTest, SoundFramesOfAnyLengthAreExpandedWhole) {
    TempDir dir;
    AviFileState* state = AviFileCreate(dir.File("s.avi").c_str());
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 50, 0});
    AviFileWrite(state, key.data(), static_cast<int>(key.size()), 1, 0);
    // 3000 A-law bytes: more than the 1024 samples of the conversion area.
    std::vector<uint8_t> sound = MakeFrame({FrameSpec::Audio, 3000, 0});
    ASSERT_EQ(AviFileWrite(state, sound.data(), static_cast<int>(sound.size()), 1, 0), kAviWritten);
    ASSERT_EQ(AviFileClose(state), 0);
    avireader::AviFile avi = avireader::Read(dir.File("s.avi"));
    ASSERT_EQ(avi.chunks.size(), 2u);
    ASSERT_EQ(avi.chunks[1].length, 6000u);
    size_t samples = 2044 + avi.chunks[1].offset + 8;
    for (size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(static_cast<int16_t>(avireader::U16(avi.bytes, samples + 2 * i)), alaw::kTable[sound[20 + i]]) << i;
    }
}

TEST(AviIndexTest, SpillsToTheSideFileAndFinishesInOrder) {
    TempDir dir;
    const std::string path = dir.File("spill.avi");
    // A file of the side index's old name belongs to someone else: it is neither read into this
    // index, nor overwritten, nor deleted.
    const std::string unrelated = std::string(4800, 'X');
    std::ofstream(path + ".idx", std::ios::binary) << unrelated;
    AviFileState* state = AviFileCreate(path.c_str());
    ASSERT_NE(state, nullptr);
    const int total = kAviIndexCapacity + 5;
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 1, 0});
    std::vector<uint8_t> predicted = MakeFrame({FrameSpec::Predicted, 2, 0});
    for (int i = 0; i < total; ++i) {
        const std::vector<uint8_t>& f = i % 1000 == 0 ? key : predicted;
        ASSERT_EQ(AviFileWrite(state, f.data(), static_cast<int>(f.size()), 1 + i / 25, (i % 25) * 40), kAviWritten);
    }
    EXPECT_EQ(state->indexCount, 5);
    ASSERT_EQ(AviFileClose(state), 0);
    std::vector<uint8_t> left = avireader::Slurp(path + ".idx");
    EXPECT_TRUE(std::string(left.begin(), left.end()) == unrelated) << "the unrelated file was changed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "a side file was left behind";

    avireader::AviFile avi = avireader::Read(path);
    ASSERT_EQ(avi.index.size(), static_cast<size_t>(total));
    ExpectConsistent(avi);  // side entries first, in writing order, then those in memory
    EXPECT_EQ(avi.index[kAviIndexCapacity].flags, 0x10u);  // frame 300,000 is a key frame
    EXPECT_EQ(avi.index[kAviIndexCapacity - 1].flags, 0u);
}

// A file-size limit makes the target refuse more bytes, as a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

TEST(AviFailureTest, FullTargetIsReportedNotSwallowed) {
    TempDir dir;
    StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    for (const char* name : {"full.bin", "full.dav", "full.avi"}) {
        SCOPED_TRACE(name);
        CStreamConver* converter = CreateStreamConver(dir.File(name).c_str(), &param);
        ASSERT_NE(converter, nullptr);
        std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 4000, 0});
        int written = 1;
        {
            FileSizeLimit limit(200000);
            for (int i = 0; i < 1000 && written > 0; ++i) {
                written = converter->Write(key.data(), static_cast<int>(key.size()), 1, 0, 1, 640, 480, 0);
            }
            EXPECT_LT(written, 1) << "a failed write is reported";
            EXPECT_NE(converter->Flush(), 0);
            EXPECT_NE(converter->Close(), 0);
        }
        EXPECT_EQ(converter->Close(), 0);  // a second close does nothing
        delete converter;
    }
}

TEST(AviFailureTest, ExistingFilesAreNeverOverwritten) {
    TempDir dir;
    StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    for (const char* name : {"taken.bin", "taken.dav", "taken.avi"}) {
        std::ofstream(dir.File(name)) << "evidence";
        EXPECT_EQ(CreateStreamConver(dir.File(name).c_str(), &param), nullptr) << name;
        EXPECT_EQ(avireader::Slurp(dir.File(name)).size(), 8u) << name;
    }
}

TEST(AviFailureTest, AviConverterOnAFullTargetFailsItsWritesAndClose) {
    TempDir dir;
    // Point the muxer's stream at /dev/full after creation, as if the disk filled up.
    CSCWQToStdAvi avi;
    ASSERT_EQ(avi.Open(dir.File("full.avi").c_str(), nullptr), 0);
    std::fclose(avi.Muxer()->file);
    avi.Muxer()->file = std::fopen("/dev/full", "wb");
    ASSERT_NE(avi.Muxer()->file, nullptr);
    std::setvbuf(avi.Muxer()->file, nullptr, _IOFBF, 1 << 16);
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 4000, 0});
    int written = 1;
    for (int i = 0; i < 1000 && written > 0; ++i) {
        written = avi.Write(key.data(), static_cast<int>(key.size()), 1, 0, 1, 640, 480, 0);
    }
    EXPECT_EQ(written, 0);
    EXPECT_EQ(avi.LastError(), "the disk is full");
    EXPECT_NE(avi.Flush(), 0);
    EXPECT_NE(avi.Close(), 0);
}

TEST(AviFailureTest, FileStopsAtTheSizeBoundAndStaysValid) {
    TempDir dir;
    CSCWQToStdAvi avi;
    ASSERT_EQ(avi.Open(dir.File("bound.avi").c_str(), nullptr), 0);
    AviFileSetSizeLimit(avi.Muxer(), 100000);
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 1000, 0});
    std::vector<uint8_t> sound = MakeFrame({FrameSpec::Audio, 320, 0});
    int frames = 0;
    for (int i = 0; avi.Write(key.data(), static_cast<int>(key.size()), 1 + i / 25, i % 25 * 40, 1, 640, 480, 0) > 0;
         ++i) {
        ++frames;
        if (avi.Write(sound.data(), static_cast<int>(sound.size()), 1 + i / 25, i % 25 * 40, 0, 0, 0, 0) < 1) break;
    }
    EXPECT_GT(frames, 40);
    EXPECT_EQ(avi.LastError(), "the file would pass 4 GiB");
    EXPECT_EQ(avi.Write(key.data(), static_cast<int>(key.size()), 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(avi.Close(), 0);
    EXPECT_EQ(avi.LastError(), "the file would pass 4 GiB") << "the reason outlives the close";
    avireader::AviFile file = avireader::Read(dir.File("bound.avi"));
    ExpectConsistent(file);
    // The totals are what the index holds, not one more.
    size_t indexedVideo = 0;
    for (const auto& e : file.index) indexedVideo += e.code == "00dc";
    EXPECT_EQ(indexedVideo, static_cast<size_t>(frames));
    EXPECT_EQ(file.TotalFrames(), indexedVideo);
    EXPECT_EQ(file.VideoLength(), indexedVideo);
    // Within the bound, and one more chunk with its index entry would not have been.
    EXPECT_LE(file.RiffSize(), 100000u);
    EXPECT_GT(file.RiffSize() + 8 + 1000 + 16, 100000u);
}

// The engine takes output paths up to 4096 bytes; every format takes what the engine takes.
TEST(AviFailureTest, DeepFoldersTakeEveryFormat) {
    TempDir dir;
    std::string folder = dir.Path();
    while (folder.size() < 3000) {
        folder += "/" + std::string(200, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(folder));
    }
    StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    for (const char* name : {"/deep.avi", "/deep.dav"}) {
        SCOPED_TRACE(name);
        CStreamConver* converter = CreateStreamConver((folder + name).c_str(), &param);
        ASSERT_NE(converter, nullptr);
        std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 100, 0});
        EXPECT_EQ(converter->Write(key.data(), static_cast<int>(key.size()), 1, 0, 1, 640, 480, 0),
                  static_cast<int>(key.size()));
        EXPECT_EQ(converter->Close(), 0);
        delete converter;
    }
    EXPECT_EQ(avireader::Read(folder + "/deep.avi").chunks.size(), 1u);
}

}  // namespace
