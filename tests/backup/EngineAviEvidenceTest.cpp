// An AVI backup as evidence: the finished file is read back once and checked against its
// recording (video chunks, sound chunks, indexes, header), its SHA-256 is taken from that read and
// proven to be that of the bytes written; a file changed on the disk, and a muxer that writes
// something else than the recording, both end "Failed!" with what differs named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AviReader.h"
#include "EngineFixture.h"
#include "Sha256sum.h"
#include "writers/SCWQToStdAvi.h"
#include "writers/Sha256.h"
#include "writers/Sha256Sums.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

// What is changed, and where: in the file on the disk after the converter closed it, or in the
// muxer's output as it writes (a fault of the muxer, which the proof of the written bytes vouches
// for: only the check against the recording can see it).
enum class Where { Nowhere, OnDisk, InMuxer };
enum class What { VideoChunk, SoundChunk, Idx1Entry, Ix00Entry, Ix01Entry, HeaderFrames, AppendedByte };

// The muxer's output with one byte changed as it passes: the payload of the n-th video or sound
// chunk, or an entry of idx1.
class FaultyOutput : public AviOutput {
public:
    FaultyOutput(std::unique_ptr<AviOutput> inner, What what, int nth) : m_inner(std::move(inner)), m_what(what), m_nth(nth) {}
    bool Write(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (size == 8 && bytes != nullptr) {
            m_next = std::memcmp(bytes, "00dc", 4) == 0 ? What::VideoChunk
                     : std::memcmp(bytes, "01wb", 4) == 0 ? What::SoundChunk
                                                          : What::AppendedByte;
            if (m_next == What::VideoChunk) ++m_videoChunks;
            if (m_next == What::SoundChunk) ++m_soundChunks;
            m_inIdx1 = std::memcmp(bytes, "idx1", 4) == 0;
            return m_inner->Write(data, size);
        }
        if (m_inIdx1 && m_what == What::Idx1Entry && !m_done && size >= 16u * (m_nth + 1)) {
            m_done = true;
            std::vector<uint8_t> copy(bytes, bytes + size);
            copy[16 * m_nth + 8] ^= 0x04;  // the entry's offset
            return m_inner->Write(copy.data(), size);
        }
        return m_inner->Write(data, size);
    }
    bool WritePayload(const void* data, size_t size) override {
        const int count = m_what == What::VideoChunk ? m_videoChunks : m_soundChunks;
        if (!m_done && m_next == m_what && count == m_nth && size > 0) {
            m_done = true;
            std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            copy[size / 2] ^= 0x10;
            return m_inner->WritePayload(copy.data(), size);
        }
        return m_inner->WritePayload(data, size);
    }
    bool WriteReserved(const void* data, size_t size) override { return m_inner->WriteReserved(data, size); }
    bool Seek(uint64_t position) override { return m_inner->Seek(position); }
    uint64_t Tell() const override { return m_inner->Tell(); }
    uint64_t Durable() const override { return m_inner->Durable(); }
    bool Flush() override { return m_inner->Flush(); }
    bool Truncate(uint64_t size) override { return m_inner->Truncate(size); }
    bool Close() override { return m_inner->Close(); }
    int Error() const override { return m_inner->Error(); }
    void ClearError() override { m_inner->ClearError(); }

private:
    std::unique_ptr<AviOutput> m_inner;
    What m_what;
    int m_nth;
    What m_next = What::AppendedByte;
    int m_videoChunks = 0, m_soundChunks = 0;
    bool m_inIdx1 = false;
    bool m_done = false;
};

// The file changed on the disk once its converter closed it (between the writing and the check).
void ChangeOnDisk(const std::string& path, What what, int nth) {
    const avireader::AviFile avi = avireader::Read(path);
    ASSERT_TRUE(avi.headerOk);
    uint64_t at = 0;
    int seen = 0;
    switch (what) {
        case What::VideoChunk:
        case What::SoundChunk:
            for (const avireader::Chunk& c : avi.chunks) {
                if (c.code == (what == What::VideoChunk ? "00dc" : "01wb") && c.length > 0 && ++seen == nth) {
                    at = c.position + 8 + c.length / 2;
                    break;
                }
            }
            break;
        case What::Idx1Entry: {
            // idx1 follows the first movi list: its entries begin 8 bytes after it.
            const avireader::Segment& first = avi.segments.front();
            at = first.moviPosition + first.moviSize + 8 + 16 * static_cast<uint64_t>(nth) + 12;  // the length
            break;
        }
        case What::Ix00Entry:
        case What::Ix01Entry: {
            const auto& indexes = avi.segments.back().standardIndexes[what == What::Ix01Entry ? 1 : 0];
            ASSERT_FALSE(indexes.empty());
            at = indexes.front().first + 32 + 8 * static_cast<uint64_t>(nth);  // the entry's offset
            break;
        }
        case What::HeaderFrames:
            at = avi::at::kMainHeader + 16;  // avih: the first RIFF list's frames
            break;
        case What::AppendedByte: {
            uint8_t zero = 0;
            WriteBytes(path, fs::file_size(path), &zero, 1);
            return;
        }
    }
    ASSERT_NE(at, 0u);
    uint8_t byte = ReadBytes(path, at, 1)[0] ^ 0x01;
    WriteBytes(path, at, &byte, 1);
}

struct Shape {
    bool sound = true;
    bool lostFrames = false;  // a 240 ms step in the pictures (five lost) and a sound gap
    uint8_t codec = 1;
    int frames = 60;
};

class EngineAviEvidenceTest : public EngineFixture {
protected:
    // A recording that begins with sound and a predicted frame (dropped: before the key frame).
    RecordFileInfo AddAviRecording(const Shape& shape, int hour = 8) {
        Recording r;
        r.channel = 3;
        r.codec = shape.codec;
        r.start = MakeDvrTime(2023, 3, 15, hour, 0, 0);
        r.startMs = 500;
        r.frames = {{Kind::Audio, 320, 0}, {Kind::Predicted, 90, 0}};
        for (int i = 0; i < shape.frames; ++i) {
            uint32_t at = 40 + static_cast<uint32_t>(i) * 40;
            if (shape.lostFrames && i >= 20) at += 200;
            if (shape.lostFrames && i >= 30 && i < 36) continue;  // six more pictures lost
            r.frames.push_back({i % 12 == 0 ? Kind::Key : Kind::Predicted, 701 + static_cast<uint32_t>(i % 5), at});
            if (shape.sound && !(shape.lostFrames && i >= 40 && i < 50)) r.frames.push_back({Kind::Audio, 320, at});
        }
        written.push_back(AddRecording(imageA, r));
        return RecordOf(written.back().entry);
    }

    // Every task's AVI made through the real converter, its output in `segment`-byte RIFF lists,
    // changed as the case says.
    void UseAviConverters(uint64_t segment, Where where, What what, int nth) {
        engine->SetConverterFactory([=](const char* path, const StreamConverParam* param) -> CStreamConver* {
            AviOutputWrapper wrap;
            if (where == Where::InMuxer) {
                wrap = [=](std::unique_ptr<AviOutput> out) -> std::unique_ptr<AviOutput> {
                    return std::make_unique<FaultyOutput>(std::move(out), what, nth);
                };
            }
            auto* avi = new CSCWQToStdAvi(wrap, segment);
            if (avi->Open(path, param) != 0) {
                delete avi;
                return nullptr;
            }
            if (where != Where::OnDisk) return avi;
            return new ChangedAfterClose(avi, [path = std::string(path), what, nth] { ChangeOnDisk(path, what, nth); });
        });
    }

    std::string FileOf(uint32_t key) const { return out + "/" + view.GetCell(view.FindRow(key), kColFileName); }

    std::string Listed(const std::string& name) const { return ListedSha256(out, name); }
};

// Real AVI backups are verified and listed with the SHA-256 of the file: with and without sound,
// with lost frames and sound gaps, H.265, and past the first RIFF list (OpenDML), where every
// list's indexes and the header's super indexes are checked too.
TEST_F(EngineAviEvidenceTest, RealBackupsAreVerified) {
    const struct {
        const char* name;
        Shape shape;
        uint64_t segment;  // 0: one RIFF list
        size_t lists;
    } cases[] = {
        {"with sound", {}, 0, 1},
        {"without sound", {false}, 0, 1},
        {"lost frames and a sound gap", {true, true}, 0, 1},
        {"H.265 without sound", {false, false, 2}, 0, 1},
        {"OpenDML, four RIFF lists", {true, true, 1, 150}, 64 << 10, 4},
        {"OpenDML without sound", {false, false, 1, 150}, 64 << 10, 2},
    };
    uint32_t key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out = dir.File("out" + std::to_string(key));
        UseAviConverters(c.segment, Where::Nowhere, What::VideoChunk, 0);
        Request(Description(imageA, 1), {AddAviRecording(c.shape)}, ".avi");
        ASSERT_TRUE(PumpUntilIdle());
        EXPECT_EQ(Progress(key), "Success!") << view.GetRowReason(view.FindRow(key));
        const std::string path = FileOf(key++);
        const avireader::AviFile avi = avireader::Read(path);
        EXPECT_GE(avi.segments.size(), c.lists);
        EXPECT_EQ(avi.header.audio, c.shape.sound);
        if (c.shape.lostFrames) {
            size_t empty = 0;
            for (const auto& chunk : avi.chunks) empty += chunk.code == "00dc" && chunk.length == 0;
            EXPECT_EQ(empty, 11u);  // 5 for the 240 ms step, 6 for the pictures left out
        }
        std::string hex, error;
        ASSERT_TRUE(Sha256OfFile(path, hex, error)) << error;
        EXPECT_EQ(Listed(fs::path(path).filename().string()), hex);
        const ManifestCheck check = CheckManifest(out, "SHA256SUMS", true);
        EXPECT_TRUE(check.passed) << check.output;
    }
}

// Anything changed between the writing and the check fails the task, with what differs named;
// a muxer that writes something else than the recording is caught the same way, although the
// file is the one written (its listed SHA-256 matches it).
TEST_F(EngineAviEvidenceTest, ChangedOrWrongFilesFailWithWhatDiffers) {
    const struct {
        Where where;
        What what;
        int nth;
        VerifyMode mode;
        const char* result;
        const char* reason;
    } cases[] = {
        {Where::Nowhere, What::VideoChunk, 0, VerifyMode::Cold, "Success!", ""},
        {Where::OnDisk, What::VideoChunk, 7, VerifyMode::Warm, "Failed!", "in video chunk 7 (frame "},
        {Where::OnDisk, What::SoundChunk, 5, VerifyMode::Warm, "Failed!", "in sound chunk 5 (frame "},
        {Where::OnDisk, What::Idx1Entry, 9, VerifyMode::Warm, "Failed!", "entry 10 of the index idx1 does not agree"},
        {Where::OnDisk, What::Ix00Entry, 2, VerifyMode::Warm, "Failed!", "entry 3 of the video index (ix00) of RIFF list "},
        {Where::OnDisk, What::Ix01Entry, 0, VerifyMode::Warm, "Failed!", "entry 1 of the sound index (ix01) of RIFF list "},
        {Where::OnDisk, What::HeaderFrames, 0, VerifyMode::Warm, "Failed!", "video frames of the first RIFF list (avih)"},
        {Where::OnDisk, What::AppendedByte, 0, VerifyMode::Warm, "Failed!", "1 bytes after its end"},
        {Where::OnDisk, What::VideoChunk, 3, VerifyMode::Cold, "Failed!", "in video chunk 3 (frame "},
        // Without the check against the recording the read-back for the SHA-256 still sees it.
        {Where::OnDisk, What::VideoChunk, 3, VerifyMode::Off, "Failed!", "the bytes read back are not those written"},
        {Where::InMuxer, What::VideoChunk, 6, VerifyMode::Warm, "Failed!", "in video chunk 6 (frame "},
        {Where::InMuxer, What::SoundChunk, 4, VerifyMode::Warm, "Failed!",
         "in sound chunk 4 (frame 8 of the recording), differs from the A-law decoding"},
        {Where::InMuxer, What::Idx1Entry, 2, VerifyMode::Warm, "Failed!", "entry 3 of the index idx1 does not agree with chunk 3"},
    };
    uint32_t key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("expecting ") + c.result + " " + c.reason);
        out = dir.File("out" + std::to_string(key));
        engine->SetVerifyMode(c.mode);
        UseAviConverters(64 << 10, c.where, c.what, c.nth);
        Request(Description(imageA, 1), {AddAviRecording({true, false, 1, 150})}, ".avi");
        ASSERT_TRUE(PumpUntilIdle());
        EXPECT_EQ(Progress(key), c.result);
        const std::string reason = view.GetRowReason(view.FindRow(key));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        const std::string path = FileOf(key++);
        std::string hex, error;
        ASSERT_TRUE(Sha256OfFile(path, hex, error)) << error;
        const std::string listed = Listed(fs::path(path).filename().string());
        if (c.where == Where::OnDisk) {
            // Never listed with the changed file's hash: the bytes written are not known any more
            // (not listed), or only the header changed and the written hash is listed.
            EXPECT_NE(listed, hex);
            EXPECT_EQ(listed.empty(), c.what != What::HeaderFrames) << listed;
        } else {
            EXPECT_EQ(listed, hex);  // the file is the one written
        }
    }
}

// A stop during the check ends the task "Abort!", never "Success!"; its file is still listed, with
// the SHA-256 read to its end.
TEST_F(EngineAviEvidenceTest, StopDuringTheCheckAbortsAndTheFileIsStillListed) {
    class StopAtClose : public CSCWQToStdAvi {
    public:
        int Close() override {
            int result = CSCWQToStdAvi::Close();
            g_bStopAll = true;
            return result;
        }
    };
    engine->SetConverterFactory([](const char* path, const StreamConverParam* param) -> CStreamConver* {
        auto* avi = new StopAtClose;
        if (avi->Open(path, param) != 0) {
            delete avi;
            return nullptr;
        }
        return avi;
    });
    Request(Description(imageA, 1), {AddAviRecording({})}, ".avi");
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Abort!");
    const ManifestCheck check = CheckManifest(out, "SHA256SUMS", true);
    EXPECT_TRUE(check.passed) << check.output;
    EXPECT_NE(check.output.find(".avi: OK"), std::string::npos) << check.output;
}

}  // namespace
