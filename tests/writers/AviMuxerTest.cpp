// The AVI muxer's file layout: header sizes with and without sound, JUNK, the pad byte, index
// offsets, the frame-rate estimate, rejected frames, the side index file, large sound frames,
// and failures that must not pass for success.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "AviReader.h"
#include "Command.h"
#include "FrameHeader.h"
#include "TestDisk.h"
#include "writers/ALaw.h"
#include "writers/AviFile.h"
#include "writers/SCWQToStdAvi.h"
#include "writers/WQMediaFile.h"

using testdisk::TempDir;
using testdisk::CommandResult;
using testdisk::RunCommand;

namespace {

// One frame to build for a test. `kind` sets the header's video and key flags, and `payload` is
// the byte count that follows the header. `ms` both times the frame in `Mux` and seeds its payload
// bytes, so frames with different times carry different bytes.
struct FrameSpec {
    enum Kind { Key, Predicted, Audio } kind;
    uint32_t payload;
    uint32_t ms;  // capture time in milliseconds from an arbitrary origin
    uint8_t fps = 25;
    zaru::HeaderFamily family = zaru::HeaderFamily::Long;
};

// The header comes from `zaru::BuildFrameHeader` for the spec's family. The payload byte at i is
// (i * 13 + ms) cut to 8 bits: at ms 40, byte 0 is 40 and byte 1 is 53. The default 640 by 480
// size is what the layout tests later read back as width and height.
std::vector<uint8_t> MakeFrame(const FrameSpec& f, uint16_t width = 640, uint16_t height = 480) {
    zaru::FrameHeaderFields fields;
    fields.video = f.kind != FrameSpec::Audio;
    fields.key = f.kind == FrameSpec::Key;
    fields.payloadLength = f.payload;
    fields.fps = f.fps;
    fields.width = width;
    fields.height = height;
    // BuildFrameHeader fills this 20-byte buffer and returns how many bytes it used. Only those
    // bytes start the frame.
    uint8_t header[20];
    uint32_t length = zaru::BuildFrameHeader(f.family, fields, header);
    std::vector<uint8_t> frame(header, header + length);
    for (uint32_t i = 0; i < f.payload; ++i) frame.push_back(static_cast<uint8_t>(i * 13 + f.ms));
    return frame;
}

// Writes the frames through the muxer and reads the finished file back.
avireader::AviFile Mux(const std::string& path, const std::vector<FrameSpec>& frames, uint32_t codec = 1) {
    // Mux expects a created state and a close that returns 0. Each frame is written in spec order,
    // so a test's frame order is the order the muxer sees.
    AviFileState* state = AviFileCreate(path.c_str());
    EXPECT_NE(state, nullptr);
    AviFileSetCodec(state, codec);
    for (const FrameSpec& f : frames) {
        std::vector<uint8_t> bytes = MakeFrame(f);
        // The time is split into seconds counted from 1000 and a millisecond remainder. For
        // example, ms 2040 is written as second 1002, millisecond 40.
        AviFileWrite(state, bytes.data(), static_cast<int>(bytes.size()), 1000 + f.ms / 1000,
                     static_cast<uint16_t>(f.ms % 1000));
    }
    EXPECT_EQ(AviFileClose(state), 0);
    return avireader::Read(path);
}

// Frames at a fractional rate: picture n at round(n * 1000 * scale / rate) ms.
std::vector<FrameSpec> Video(int count, uint32_t rate, uint32_t scale, uint8_t fps, uint32_t payload = 50) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < count; ++i) {
        uint32_t ms = static_cast<uint32_t>((2000ull * i * scale + rate) / (2ull * rate));
        frames.push_back({i % 25 == 0 ? FrameSpec::Key : FrameSpec::Predicted, payload, ms, fps});
    }
    return frames;
}
// With rate 1000 and scale spacingMs, the rounding is exact and picture i falls at i * spacingMs.
// Video(10, 40, 25) gives frames at 0, 40, …, 360 ms.
std::vector<FrameSpec> Video(int count, uint32_t spacingMs, uint8_t fps) { return Video(count, 1000, spacingMs, fps); }

// Every chunk is indexed where it lies: idx1 for the first RIFF list, ix00/ix01 for every list,
// each named by the super index; the header's totals are what the file holds; odd chunks padded.
void ExpectConsistent(const avireader::AviFile& avi) {
    // An ASSERT here returns from this helper only, and the calling test goes on to its own
    // checks.
    ASSERT_TRUE(avi.headerOk);
    ASSERT_FALSE(avi.segments.empty());
    EXPECT_EQ(avi.segments[0].form, "AVI ");
    // The first RIFF list must stay under 1 GiB.
    EXPECT_LT(avi.segments[0].riffSize, 1u << 30);
    EXPECT_FALSE(avi.unpaddedOddChunk);
    EXPECT_TRUE(avi.trailerZero);
    // idx1 covers only the first RIFF list, so only that segment's chunks are taken, in file
    // order, to set against it entry by entry.
    std::vector<const avireader::Chunk*> first;
    for (const auto& c : avi.chunks) {
        if (c.segment == 0) first.push_back(&c);
    }
    ASSERT_EQ(avi.index.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(avi.index[i].code, first[i]->code) << i;
        EXPECT_EQ(avi.index[i].offset, first[i]->offset) << i;
        EXPECT_EQ(avi.index[i].length, first[i]->length) << i;
    }
    // The super index has one entry per segment, for video always and for sound when the header
    // says there is sound.
    ASSERT_EQ(avi.header.video.superIndex.size(), avi.segments.size());
    if (avi.header.audio) {
        ASSERT_EQ(avi.header.sound.superIndex.size(), avi.segments.size());
    }
    uint32_t firstFrames = 0;
    for (size_t s = 0; s < avi.segments.size(); ++s) {
        if (s > 0) {
            EXPECT_EQ(avi.segments[s].form, "AVIX");
        }
        // Stream 0 holds the video chunks ("00dc"), and stream 1, when present, holds the sound
        // chunks ("01wb").
        for (int stream = 0; stream < (avi.header.audio ? 2 : 1); ++stream) {
            const std::string code = stream == 0 ? "00dc" : "01wb";
            // Each segment has exactly one standard index per stream. `at` is where that index
            // chunk lies, and the super index entry must point there.
            ASSERT_EQ(avi.segments[s].standardIndexes[stream].size(), 1u) << s << code;
            const auto& [at, entries] = avi.segments[s].standardIndexes[stream][0];
            const auto& super = stream == 0 ? avi.header.video.superIndex[s] : avi.header.sound.superIndex[s];
            EXPECT_EQ(super.offset, at);
            // 32 bytes of index header come before 8 bytes per entry, so an index of 10 entries is
            // 112 bytes long.
            EXPECT_EQ(super.size, 32 + 8 * entries.size());
            size_t k = 0;
            uint64_t units = 0;
            for (const auto& c : avi.chunks) {
                if (c.segment != s || c.code != code) continue;
                ASSERT_LT(k, entries.size());
                // A chunk's data starts after its 8-byte code and size, so the index points 8
                // bytes past the chunk's position.
                EXPECT_EQ(entries[k].dataPosition, c.position + 8);
                EXPECT_EQ(entries[k].length, c.length);
                // Duration is counted in stream units: one per video chunk, and for sound one per
                // 2 bytes of 16-bit samples. A 640-byte sound chunk counts 320.
                units += stream == 0 ? 1 : c.length / 2;
                ++k;
            }
            EXPECT_EQ(k, entries.size());
            EXPECT_EQ(super.duration, units);
            if (s == 0 && stream == 0) firstFrames = static_cast<uint32_t>(k);
        }
    }
    // firstRiffFrames counts the video chunks of the first list only. totalFrames and the stream
    // length count those of the whole file.
    EXPECT_EQ(avi.header.firstRiffFrames, firstFrames);
    EXPECT_EQ(avi.header.totalFrames, avi.VideoChunks());
    EXPECT_EQ(avi.header.video.length, avi.VideoChunks());
    if (avi.header.audio) {
        EXPECT_EQ(avi.header.sound.length, avi.SoundBytes() / 2);
    }
    // This follows from the video rate and scale. For 30000/1001, 1e6 * 1001 / 30000 = 33366.67,
    // which rounds to 33367.
    EXPECT_EQ(avi.header.microsecondsPerFrame,
              static_cast<uint32_t>(std::llround(1e6 * avi.header.video.scale / avi.header.video.rate)));
}

// What a layout case expects: the stream count, the video rate and scale, the header's total
// frames and the number of chunks in the file.
struct LayoutCase {
    const char* name;
    std::vector<FrameSpec> frames;
    uint32_t streams, rate, scale, totalFrames;
    size_t chunks;
};

// Three variants of ten frames at 40 ms are built. withSound has a sound frame right after the
// first key frame. soundFirst puts it before any key frame, where it is dropped and yet still
// makes the header declare two streams. predictedFirst leads with a predicted frame, which is
// dropped.
TEST(AviLayoutTest, HeaderFieldsFollowTheFrames) {
    auto withSound = Video(10, 40, 25);
    withSound.insert(withSound.begin() + 1, {FrameSpec::Audio, 320, 0});
    auto soundFirst = Video(10, 40, 25);
    soundFirst.insert(soundFirst.begin(), {FrameSpec::Audio, 320, 0});
    auto predictedFirst = Video(10, 40, 25);
    predictedFirst.insert(predictedFirst.begin(), {FrameSpec::Predicted, 50, 0});
    // The last case writes no frame at all and still expects the header's rate 25 and scale 1,
    // with zero frames and zero chunks.
    const LayoutCase cases[] = {
        {"no sound", Video(10, 40, 25), 1, 25, 1, 10, 10},
        {"sound", withSound, 2, 25, 1, 10, 11},
        {"29.97 frames a second, header rate 30", Video(300, 30000, 1001, 30), 1, 30000, 1001, 300, 300},
        {"12.5 frames a second", Video(50, 25, 2, 12), 1, 25, 2, 50, 50},
        {"60 frames a second", Video(120, 60, 1, 60), 1, 60, 1, 120, 120},
        {"one frame keeps the header's rate 30", Video(1, 40, 30), 1, 30, 1, 1, 1},
        {"sound before the first key frame: rejected, yet two streams", soundFirst, 2, 25, 1, 10, 10},
        {"predicted frame before the first key frame: rejected, and not in the totals", predictedFirst, 1, 25, 1, 10,
         10},
        {"finalized before any frame", {}, 1, 25, 1, 0, 0},
    };
    // Each case gets its own file, out0.avi, out1.avi and so on, in the same folder.
    TempDir dir;
    int n = 0;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        avireader::AviFile avi = Mux(dir.File("out" + std::to_string(n++) + ".avi"), c.frames);
        EXPECT_EQ(avi.Streams(), c.streams);
        EXPECT_EQ(avi.header.audio, c.streams == 2);
        EXPECT_EQ(avi.JunkCode(), "JUNK");
        // The JUNK chunk fills the gap so that its 8-byte head plus its size ends exactly where
        // the movi list is expected.
        EXPECT_EQ(avi.JunkAt() + 8 + avi.JunkSize(), avi::at::kMoviList);
        EXPECT_EQ(avi.VideoRate(), c.rate);
        EXPECT_EQ(avi.VideoScale(), c.scale);
        EXPECT_EQ(avi.TotalFrames(), c.totalFrames);
        EXPECT_EQ(avi.chunks.size(), c.chunks);
        ExpectConsistent(avi);
    }
}

// Four chunks are written in order: a 51-byte key frame, a predicted frame, 7 A-law sound bytes
// and a key frame. The codec 2 handed to Mux shows up below as "H265".
TEST(AviLayoutTest, ChunksOffsetsPadAndKeyFlags) {
    TempDir dir;
    // Payload 51: a pad byte follows the chunk, its size field keeps 51.
    std::vector<FrameSpec> frames = {{FrameSpec::Key, 51, 0}, {FrameSpec::Predicted, 50, 40},
                                     {FrameSpec::Audio, 7, 0}, {FrameSpec::Key, 60, 80}};
    avireader::AviFile avi = Mux(dir.File("pad.avi"), frames, 2);
    ExpectConsistent(avi);
    ASSERT_EQ(avi.index.size(), 4u);
    // idx1 offsets count from the "movi" code, and the first chunk sits 4 bytes after it. Each
    // step adds an 8-byte head plus the data rounded up to even: 51 becomes 52, and the 7 A-law
    // bytes become 14 bytes of samples.
    const uint32_t offsets[] = {4, 4 + 8 + 52, 4 + 8 + 52 + 8 + 50, 4 + 8 + 52 + 8 + 50 + 8 + 14};
    const uint32_t lengths[] = {51, 50, 14, 60};
    // 0x10 marks the key frames. Predicted frames and sound get 0.
    const uint32_t flags[] = {0x10, 0, 0, 0x10};
    const char* codes[] = {"00dc", "00dc", "01wb", "00dc"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(avi.index[i].offset, offsets[i]);
        EXPECT_EQ(avi.index[i].length, lengths[i]);
        EXPECT_EQ(avi.index[i].flags, flags[i]);
        EXPECT_EQ(avi.index[i].code, codes[i]);
    }
    // The pad byte follows the 51 data bytes of the first chunk, after the movi code, 4 bytes and
    // its 8-byte head.
    EXPECT_EQ(avi.bytes[avi::at::kMoviCode + 4 + 8 + 51], 0) << "the pad byte";
    EXPECT_EQ(avi.VideoHandler(), "H265");
    EXPECT_EQ(avireader::Code(avi.bytes, avi::at::kVideoFormat + 16), "H265");  // the format's compression code
    EXPECT_EQ(avi.Width(), 640u);
    EXPECT_EQ(avi.Height(), 480u);
    // Video payloads are the frame bytes after the recorder header, unchanged.
    std::vector<uint8_t> first = MakeFrame(frames[0]);
    EXPECT_TRUE(std::equal(first.begin() + 20, first.end(), avi.bytes.begin() + avi::at::kMoviCode + 4 + 8));
}

// Every header says 15 frames a second, but the five frames lie 40 ms apart. The sound frame comes
// after the key frame, so it is kept.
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
    EXPECT_EQ(avi.VideoRate(), 25u);  // the frames' times say 25 a second, whatever the header says
    EXPECT_EQ(avi.Streams(), 2u);
    EXPECT_EQ(avi.chunks.size(), 6u);
    // 320 A-law bytes become 640 bytes of 16-bit samples in the sixth chunk.
    EXPECT_EQ(avi.index[5].length, 640u);
}

// Only the first key frame is accepted. Each rejected write after it must leave the file as it
// was, so the finished file has one chunk.
TEST(AviLayoutTest, RejectedFramesLeaveTheFileUnchanged) {
    TempDir dir;
    AviFileState* state = AviFileCreate(dir.File("r.avi").c_str());
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 50, 0});
    ASSERT_EQ(AviFileWrite(state, key.data(), static_cast<int>(key.size()), 1, 0), kAviWritten);
    std::vector<uint8_t> unknown = key;
    // Byte 3 is changed so that the frame no longer carries a code the muxer accepts.
    unknown[3] = 0xE5;
    std::vector<uint8_t> badSound = MakeFrame({FrameSpec::Audio, 50, 0});
    // Byte 14 of a sound frame is changed; the case name calls it the sound check byte.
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
    // A null data pointer and a null state are both rejected, not crashed on. A null state also
    // makes AviFileClose return -1.
    EXPECT_EQ(AviFileWrite(state, nullptr, 100, 1, 0), kAviRejected);
    EXPECT_EQ(AviFileWrite(nullptr, key.data(), 70, 1, 0), kAviRejected);
    ASSERT_EQ(AviFileClose(state), 0);
    EXPECT_EQ(AviFileClose(nullptr), -1);
    avireader::AviFile avi = avireader::Read(dir.File("r.avi"));
    EXPECT_EQ(avi.chunks.size(), 1u);
    ExpectConsistent(avi);
}

// A single sound frame longer than the conversion area must come out whole, as one chunk.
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
    // 3000 A-law bytes give one chunk of 3000 two-byte samples.
    ASSERT_EQ(avi.chunks.size(), 2u);
    ASSERT_EQ(avi.chunks[1].length, 6000u);
    size_t samples = avi.chunks[1].position + 8;
    for (size_t i = 0; i < 3000; ++i) {
        // Each sample, read back as signed, must be the A-law table's value for the matching
        // payload byte, at frame offset 20 + i.
        ASSERT_EQ(static_cast<int16_t>(avireader::U16(avi.bytes, samples + 2 * i)), alaw::kTable[sound[20 + i]]) << i;
    }
}

// Five more frames than the in-memory index holds push entries out to a side file. Every entry
// must still end up in idx1, in writing order.
TEST(AviIndexTest, SpillsToTheSideFileAndFinishesInOrder) {
    TempDir dir;
    const std::string path = dir.File("spill.avi");
    // A file of the side index's old name belongs to someone else: it is neither read into this
    // index, nor overwritten, nor deleted.
    const std::string unrelated = std::string(4800, 'X');
    // The pre-existing 4800-byte file stands in the side index's way and must survive untouched.
    std::ofstream(path + ".idx", std::ios::binary) << unrelated;
    AviFileState* state = AviFileCreate(path.c_str());
    ASSERT_NE(state, nullptr);
    const int total = kAviIndexCapacity + 5;
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 1, 0});
    std::vector<uint8_t> predicted = MakeFrame({FrameSpec::Predicted, 2, 0});
    for (int i = 0; i < total; ++i) {
        // Key frames fall every 1000 frames; all the others are predicted and carry a 2-byte
        // payload.
        const std::vector<uint8_t>& f = i % 1000 == 0 ? key : predicted;
        // The times run at 25 frames a second. Frame 26, for example, is written at second 2,
        // millisecond 40.
        ASSERT_EQ(AviFileWrite(state, f.data(), static_cast<int>(f.size()), 1 + i / 25, (i % 25) * 40), kAviWritten);
    }
    ASSERT_EQ(AviFileClose(state), 0);
    std::vector<uint8_t> left = avireader::Slurp(path + ".idx");
    EXPECT_TRUE(std::string(left.begin(), left.end()) == unrelated) << "the unrelated file was changed";
    // Only spill.avi and the unrelated .idx file may remain in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "a side file was left behind";

    avireader::AviFile avi = avireader::Read(path);
    ASSERT_EQ(avi.index.size(), static_cast<size_t>(total));
    ExpectConsistent(avi);  // side entries first, in writing order, then those in memory
    EXPECT_EQ(avi.index[kAviIndexCapacity].flags, 0x10u);
    EXPECT_EQ(avi.header.totalFrames, static_cast<uint32_t>(total));  // frame 300,000 is a key frame
    // The index's capacity is a multiple of 1000, so the entry just before it is a predicted
    // frame's.
    EXPECT_EQ(avi.index[kAviIndexCapacity - 1].flags, 0u);
}

// A file-size limit makes the target refuse more bytes, as a full disk does.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // test process. Only the soft limit is lowered, and the saved limits come back in the
    // destructor.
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

// Each of the three output names is filled with 4000-byte key frames under a 200000-byte file
// limit. The write that hits the limit, and the flush and close after it, must all report failure.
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
            // The loop stops at the first write that returns less than 1, or after 1000 writes.
            for (int i = 0; i < 1000 && written > 0; ++i) {
                written = converter->Write(key.data(), static_cast<int>(key.size()), 1, 0, 1, 640, 480, 0);
            }
            EXPECT_LT(written, 1) << "a failed write is reported";
            EXPECT_NE(converter->Flush(), 0);
            EXPECT_NE(converter->Close(), 0);
        }
        // This close runs after the limit is lifted, on a converter that is already closed, and
        // must return 0.
        EXPECT_EQ(converter->Close(), 0);  // a second close does nothing
        delete converter;
    }
}

// A file that is already there makes CreateStreamConver return null, and its 8 bytes stay as they
// were.
TEST(AviFailureTest, ExistingFilesAreNeverOverwritten) {
    TempDir dir;
    StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    for (const char* name : {"taken.bin", "taken.dav", "taken.avi"}) {
        std::ofstream(dir.File(name)) << "evidence";
        EXPECT_EQ(CreateStreamConver(dir.File(name).c_str(), &param), nullptr) << name;
        EXPECT_EQ(avireader::Slurp(dir.File(name)).size(), 8u) << name;
    }
}

// A disk of `capacity` bytes, in memory: writes past it fail as on a full disk, and cutting the
// file back frees its space again.
class SmallDisk : public AviOutput {
public:
    // `m_data` is a reference to the caller's vector, which must outlive this disk. The test reads
    // the disk's image from that vector after the muxer is done.
    SmallDisk(std::vector<uint8_t>& data, uint64_t capacity) : m_data(data), m_capacity(capacity) {}
    bool Write(const void* data, size_t size) override {
        // After the first ENOSPC, every write, seek, flush and close fails until ClearError is
        // called.
        if (m_error != 0) return false;
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i, ++m_at) {
            // Writing over bytes already held costs nothing. Only growth past the end counts
            // against the capacity, and bytes written before the limit stays written, so a write
            // can be partial.
            if (m_at >= m_data.size()) {
                if (m_data.size() >= m_capacity) {
                    m_error = ENOSPC;
                    return false;
                }
                m_data.push_back(0);
            }
            m_data[m_at] = p[i];
        }
        return true;
    }
    bool Seek(uint64_t position) override {
        m_at = position;
        return m_error == 0;
    }
    uint64_t Tell() const override { return m_at; }
    // Everything held counts as durable.
    uint64_t Durable() const override { return m_data.size(); }
    bool Flush() override { return m_error == 0; }
    // Truncate only shrinks, leaves the position alone and succeeds even while an error is set.
    // The freed bytes can then be written again, up to the capacity.
    bool Truncate(uint64_t size) override {
        if (size < m_data.size()) m_data.resize(size);
        return true;
    }
    bool Close() override { return m_error == 0; }
    int Error() const override { return m_error; }
    void ClearError() override { m_error = 0; }

private:
    std::vector<uint8_t>& m_data;
    uint64_t m_capacity;
    uint64_t m_at = 0;
    int m_error = 0;
};

// The in-memory disk image is written to a real file so that avireader can parse it.
avireader::AviFile ReadBytes(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& name) {
    std::ofstream(dir.File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    return avireader::Read(dir.File(name));
}

// A full disk ends the file at its last whole chunk with its indexes and header: in the first
// segment, and in a later one (small segments stand for the 1 GiB ones).
TEST(AviFailureTest, FullDiskLeavesAValidFileCutAtTheLastWholeChunk) {
    TempDir dir;
    struct Case {
        const char* name;
        uint64_t capacity, segment;
    } cases[] = {{"first segment", 150000, 1 << 30}, {"third segment", 300000, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> disk;
        AviFileState* state = AviFileCreateOn(std::make_unique<SmallDisk>(disk, c.capacity), dir.Path());
        ASSERT_NE(state, nullptr);
        AviFileSetSegmentSize(state, c.segment);
        // The 3001-byte payload is odd, so every video chunk also carries a pad byte.
        std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 3001, 0});
        std::vector<uint8_t> sound = MakeFrame({FrameSpec::Audio, 320, 0});
        int result = kAviWritten, frames = 0;
        // Key frames and sound frames alternate, each pair sharing one 25-frames-a-second time,
        // until a write fails; the 10000-pair cap is never expected to be hit.
        for (int i = 0; result == kAviWritten && i < 10000; ++i) {
            result = AviFileWrite(state, key.data(), static_cast<int>(key.size()), 1 + i / 25, i % 25 * 40);
            if (result == kAviWritten) {
                ++frames;
                result = AviFileWrite(state, sound.data(), static_cast<int>(sound.size()), 1 + i / 25, i % 25 * 40);
            }
        }
        EXPECT_EQ(result, kAviFailed);
        EXPECT_EQ(AviFileLastError(state), "the disk is full");
        // Close returns -2 here, unlike the 0 of a finished file.
        EXPECT_EQ(AviFileClose(state), -2) << "a cut file is not a success";
        avireader::AviFile avi = ReadBytes(dir, disk, std::string(c.segment < (1u << 30) ? "late" : "first") + ".avi");
        ExpectConsistent(avi);
        // At least 90% of the accepted key frames must remain in the cut file, and none beyond
        // them.
        EXPECT_GT(avi.VideoChunks(), static_cast<size_t>(frames) * 9 / 10);
        EXPECT_LE(avi.VideoChunks(), static_cast<size_t>(frames));
        if (c.segment < (1u << 30)) {
            EXPECT_GE(avi.segments.size(), 3u);
        }
        // No video chunk may be cut short: every one still holds all 3001 bytes.
        for (const auto& chunk : avi.chunks) {
            if (chunk.code == "00dc") {
                ASSERT_EQ(chunk.length, 3001u);
            }
        }
    }
}

// Past the first RIFF list the file goes on in RIFF AVIX lists; when the header can name no more
// of them the file stops, valid, and says why.
TEST(AviFailureTest, SegmentsUntilTheHeaderCanNameNoMore) {
    TempDir dir;
    AviFileState* state = AviFileCreate(dir.File("bound.avi").c_str());
    ASSERT_NE(state, nullptr);
    // Small 64 KiB segments make the super index slots run out quickly.
    AviFileSetSegmentSize(state, 64 << 10);
    std::vector<uint8_t> key = MakeFrame({FrameSpec::Key, 1001, 0});
    std::vector<uint8_t> sound = MakeFrame({FrameSpec::Audio, 320, 0});
    int frames = 0, result = kAviWritten;
    // The loop has no count bound. It ends only when a write returns something other than
    // kAviWritten, which the test expects to be kAviLimitReached.
    for (int i = 0; result == kAviWritten; ++i) {
        result = AviFileWrite(state, key.data(), static_cast<int>(key.size()), 1 + i / 25, i % 25 * 40);
        if (result != kAviWritten) break;
        ++frames;
        result = AviFileWrite(state, sound.data(), static_cast<int>(sound.size()), 1 + i / 25, i % 25 * 40);
    }
    EXPECT_EQ(result, kAviLimitReached);
    EXPECT_EQ(AviFileLastError(state), "the file would pass 32 GiB, the most its header can index");
    // Reaching the limit is not a failure: close returns 0, unlike the -2 of a full disk.
    EXPECT_EQ(AviFileClose(state), 0);
    avireader::AviFile file = avireader::Read(dir.File("bound.avi"));
    ExpectConsistent(file);
    // Every super index slot is used, and every accepted key frame is in the file.
    EXPECT_EQ(file.segments.size(), avi::kSuperIndexSlots);
    EXPECT_EQ(file.VideoChunks(), static_cast<size_t>(frames));
}

// The engine takes output paths up to 4096 bytes; every format takes what the engine takes.
TEST(AviFailureTest, DeepFoldersTakeEveryFormat) {
    TempDir dir;
    std::string folder = dir.Path();
    // Levels of 200 'd' characters, each made on disk, are added until the path is at least 3000
    // bytes long. A 20-byte start, for example, takes 15 levels to reach 3035 bytes.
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
        // A successful write returns the size of the whole frame, header included.
        EXPECT_EQ(converter->Write(key.data(), static_cast<int>(key.size()), 1, 0, 1, 640, 480, 0),
                  static_cast<int>(key.size()));
        EXPECT_EQ(converter->Close(), 0);
        delete converter;
    }
    EXPECT_EQ(avireader::Read(folder + "/deep.avi").chunks.size(), 1u);
}

}  // namespace

namespace {

// The AVI's SHA-256 is taken when it is read back, from the header as written and every other
// byte as read and proven by the MAC taken while writing: it is the file's own hash when nothing
// changed, unknown when a byte the MAC covers changed, and the written file's (not the changed
// one's) when a byte written over at the end (header, a RIFF list's size) changed.
TEST(AviProofTest, HashReadBackIsThatOfTheFileAsWritten) {
    TempDir dir;
    const std::string path = dir.File("proven.avi");
    StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    CSCWQToStdAvi converter(nullptr, 64 << 10);
    ASSERT_EQ(converter.Open(path.c_str(), &param), 0);
    for (int i = 0; i < 150; ++i) {
        // From frame 70 on, the times jump 400 ms ahead, so frame 70 falls at 3200 ms. Payloads of
        // 700, 701 and 702 bytes make some chunks odd-sized.
        const uint32_t ms = static_cast<uint32_t>(i) * 40 + (i >= 70 ? 400 : 0);
        std::vector<uint8_t> video = MakeFrame({i % 25 == 0 ? FrameSpec::Key : FrameSpec::Predicted, 700u + i % 3, ms});
        std::vector<uint8_t> sound = MakeFrame({FrameSpec::Audio, 320, ms});
        ASSERT_GT(converter.Write(video.data(), static_cast<int>(video.size()), 1000 + ms / 1000,
                                  static_cast<uint16_t>(ms % 1000), i == 0 ? 1 : 0, 0, 0, 0), 0);
        ASSERT_GT(converter.Write(sound.data(), static_cast<int>(sound.size()), 1000 + ms / 1000,
                                  static_cast<uint16_t>(ms % 1000), 0, 0, 0, 0), 0);
    }
    // No proof exists until the file is finished.
    EXPECT_EQ(converter.WrittenProof(), nullptr);  // not before the file is finished
    ASSERT_EQ(converter.Close(), 0);
    const std::shared_ptr<const WrittenFileProof> proof = converter.WrittenProof();
    ASSERT_NE(proof, nullptr);
    EXPECT_EQ(converter.WrittenSha256(), "");  // not known at close: the read-back takes it
    // The timestamps file is hashed as it is written.
    std::string srtHash, srtError;
    ASSERT_TRUE(Sha256OfFile(CSCWQToStdAvi::TimestampsPath(path), srtHash, srtError)) << srtError;
    EXPECT_EQ(converter.SideFileSha256(), srtHash);
    // The file is parsed here only to find where each change below goes.
    const avireader::AviFile avi = avireader::Read(path);
    ASSERT_GE(avi.segments.size(), 3u);
    std::string written, error;
    // `written` is the hash of the unchanged file, the reference every case is compared with.
    ASSERT_TRUE(Sha256OfFile(path, written, error)) << error;

    enum class Change { None, ChunkByte, HeaderByte, ListSizeByte, IndexByte, CutLastByte };
    const struct {
        Change change;
        bool asWritten;
        bool hashKnown;
        const char* error;
    } cases[] = {
        {Change::None, true, true, ""},
        {Change::ChunkByte, false, false, "the bytes read back are not those written"},
        {Change::IndexByte, false, false, "the bytes read back are not those written"},
        {Change::HeaderByte, false, true, "read back is not the one written"},
        {Change::ListSizeByte, false, true, "read back is not the one written"},
        {Change::CutLastByte, false, false, "bytes long"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string copy = dir.File("copy" + std::to_string(n++) + ".avi");
        std::filesystem::copy_file(path, copy);
        uint64_t at = 0;
        switch (c.change) {
            case Change::None: break;
            // Chunk 40's data starts 8 bytes past its position, so +9 is its second data byte.
            case Change::ChunkByte: at = avi.chunks[40].position + 9; break;
            // 32 bytes of index header come before the 8-byte entries, so +40 is the first byte of
            // the second entry in segment 1's video index.
            case Change::IndexByte: at = avi.segments[1].standardIndexes[0][0].first + 40; break;
            case Change::HeaderByte: at = avi::at::kMainHeader + 16; break;
            // Four bytes past a RIFF list's start is its size field; this changes the third list's
            // size.
            case Change::ListSizeByte: at = avi.segments[2].riffPosition + 4; break;
            case Change::CutLastByte: std::filesystem::resize_file(copy, std::filesystem::file_size(copy) - 1); break;
        }
        // `at` stays 0 for the unchanged and cut cases, so nothing is flipped for them.
        if (at != 0) {
            std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(static_cast<std::streamoff>(at));
            char byte = 0;
            file.read(&byte, 1);
            // Only the lowest bit of the chosen byte is flipped.
            byte ^= 0x01;
            file.seekp(static_cast<std::streamoff>(at));
            file.write(&byte, 1);
        }
        std::string hex, why;
        // Each copy is checked against the proof from the original writing, not against a proof of
        // its own.
        EXPECT_EQ(ProvenSha256OfFile(copy, proof, hex, why), c.asWritten) << why;
        EXPECT_EQ(hex, c.hashKnown ? written : "");
        EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
}

// Only the bytes announced as reserved may be written over; anything else (a write over other
// bytes, a hole, a cut) leaves no proof, and no one hashes the file.
TEST(AviProofTest, WritesTheProofCannotFollowLeaveNoProof) {
    // In each case raw writes go through a proof-taking output over a real file. After close, only
    // the first case may leave a complete proof, and then the proven hash must equal a direct hash
    // of the file.
    TempDir dir;
    const struct {
        const char* name;
        bool complete;
        std::function<void(AviOutput&)> writes;
    } cases[] = {
        {"reserved bytes written over", true, [](AviOutput& o) {
             uint8_t head[8] = {}, body[100] = {1, 2, 3}, size[4] = {9, 9, 9, 9};
             o.WriteReserved(head, sizeof head);
             o.Write(body, sizeof body);
             // Offset 4 to 8 lies inside the 8 reserved bytes. Seeking back to 108, the end,
             // leaves nothing unwritten.
             o.Seek(4);
             o.Write(size, sizeof size);
             o.Seek(108);
         }},
        {"other bytes written over", false, [](AviOutput& o) {
             uint8_t body[100] = {}, size[4] = {9, 9, 9, 9};
             o.Write(body, sizeof body);
             // Offset 10 falls in ordinary body bytes, which may not be written over.
             o.Seek(10);
             o.Write(size, sizeof size);
         }},
        {"across the reserved bytes' end", false, [](AviOutput& o) {
             uint8_t head[8] = {}, body[100] = {}, size[4] = {9, 9, 9, 9};
             o.WriteReserved(head, sizeof head);
             o.Write(body, sizeof body);
             // Offsets 6 to 10 start inside the reserved bytes but run past their end at 8.
             o.Seek(6);
             o.Write(size, sizeof size);
         }},
        {"a hole", false, [](AviOutput& o) {
             uint8_t body[100] = {};
             o.Write(body, sizeof body);
             // Seeking to 200 past an end of 100 leaves 100 bytes that were never written.
             o.Seek(200);
             o.Write(body, sizeof body);
         }},
        {"a cut", false, [](AviOutput& o) {
             uint8_t body[100] = {};
             o.Write(body, sizeof body);
             o.Truncate(50);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("out" + std::to_string(n++));
        auto proof = std::make_shared<WrittenFileProof>();
        AviProofOutput output(AviCreateFileOutput(path.c_str()), proof);
        c.writes(output);
        // Close succeeds in every case; only whether the proof is complete tells the cases apart.
        EXPECT_TRUE(output.Close());
        EXPECT_EQ(proof->complete, c.complete);
        std::string hex, error;
        EXPECT_EQ(ProvenSha256OfFile(path, proof, hex, error), c.complete) << error;
        if (c.complete) {
            std::string direct;
            ASSERT_TRUE(Sha256OfFile(path, direct, error));
            EXPECT_EQ(hex, direct);
        }
    }
}

}  // namespace
