// Evidence of a backup: each finished file read back and checked against its recording, listed in
// SHA256SUMS, and every batch reported in a CSV and an HTML file.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "Sha256sum.h"
#include "TapewellVersion.h"
#include "backup/BatchReport.h"
#include "writers/FileProof.h"
#include "writers/Sha256.h"
#include "writers/Sha256Sums.h"
#include "writers/SystemFile.h"

using namespace testdisk;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::vector<std::string> ReportFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tapewell-report-", 0) == 0 && entry.path().extension() == extension) found.push_back(sysfile::Utf8Of(entry.path()));
    }
    return found;
}

// What a task's file undergoes between its writer closing it and its verification.
enum class Tamper { None, FlipByte, AppendByte, CutLastByte };

void Apply(const std::string& path, Tamper tamper) {
    const uint64_t size = fs::file_size(path);
    if (tamper == Tamper::FlipByte) {
        uint8_t byte = ReadBytes(path, size / 2, 1)[0] ^ 0x01;
        testdisk::WriteBytes(path, size / 2, &byte, 1);
    } else if (tamper == Tamper::AppendByte) {
        uint8_t byte = 0;
        testdisk::WriteBytes(path, size, &byte, 1);
    } else if (tamper == Tamper::CutLastByte) {
        fs::resize_file(path, size - 1);
    }
}

class EngineEvidenceTest : public EngineFixture {
protected:
    RecordFileInfo AddRecordingOf(uint8_t channel, zaru::Stream stream, uint16_t type, int frames, int hour) {
        Recording r;
        r.channel = channel;
        r.stream = stream;
        r.type = type;
        r.start = MakeDvrTime(2023, 3, 15, hour, 0, 0);
        r.frames = {{Kind::Audio, 320, 0}, {Kind::Predicted, 90, 0}};  // dropped: before the key frame
        std::vector<Frame> gop = Gop(frames, 12, true, 700);
        r.frames.insert(r.frames.end(), gop.begin(), gop.end());
        written.push_back(AddRecording(imageA, r));
        return RecordOf(written.back().entry);
    }

    // Runs one batch whose files are tampered with as `tampers` says, task by task.
    void RunTampered(const std::vector<Tamper>& tampers, const std::vector<RecordFileInfo>& records) {
        size_t made = 0;
        engine->SetConverterFactory([&, tampers](const char* path, const StreamConverParam* param) -> CStreamConver* {
            CStreamConver* inner = CreateStreamConver(path, param);
            if (inner == nullptr) return nullptr;
            const Tamper tamper = tampers[made++];
            return new ChangedAfterClose(inner, [path = std::string(path), tamper] { Apply(path, tamper); });
        });
        Request(Description(imageA, 1), records);
        ASSERT_TRUE(PumpUntilIdle());
    }
};

// A clean batch: every file is verified, listed and reported, with every field of the report; the
// disk's label (untrusted: it comes from the disk) is quoted in the CSV and escaped in the HTML.
TEST_F(EngineEvidenceTest, VerifiedFilesAreListedAndReported) {
    const std::vector<RecordFileInfo> records = {
        AddRecordingOf(1, zaru::Stream::Main, zaru::kRecordTime, 60, 8),
        AddRecordingOf(12, zaru::Stream::Sub, zaru::kRecordEvent, 37, 9)};
    const std::string description =
        "=HYPERLINK(\"http://x\",\"a\"), <b onmouseover=\"alert(1)\">&co (256 MB) path=[" + imageA + "]1";
    Request(description, records);
    ASSERT_TRUE(PumpUntilIdle());

    std::vector<std::string> names;
    for (uint32_t key = 0; key < records.size(); ++key) {
        EXPECT_EQ(Progress(key), "Success!");
        names.push_back(view.GetCell(view.FindRow(key), kColFileName));
    }
    auto check = CheckManifest(out, "SHA256SUMS", true);
    EXPECT_TRUE(check.passed) << check.output;
    for (const std::string& name : names) EXPECT_NE(check.output.find(name + ": OK"), std::string::npos) << check.output;

    const std::vector<std::string> csvs = ReportFiles(out, ".csv"), htmls = ReportFiles(out, ".html");
    ASSERT_EQ(csvs.size(), 1u);
    ASSERT_EQ(htmls.size(), 1u);
    EXPECT_EQ(fs::path(csvs[0]).stem(), fs::path(htmls[0]).stem());
    EXPECT_EQ(engine->GetLastReportPath(), htmls[0]);

    char host[256] = {};
#if defined(_WIN32)
    if (const char* name = std::getenv("COMPUTERNAME")) std::snprintf(host, sizeof host, "%s", name);
#else
    ::gethostname(host, sizeof host - 1);
#endif
    const std::vector<uint8_t> signature = ReadBytes(imageA, 0, 512);
    std::string json = "{\"columns\": [\"tool\", \"version\", \"host\", \"operator\", \"batch_start_local\", "
                       "\"batch_start_utc\", \"batch_end_local\", \"batch_end_utc\", \"disk_number\", "
                       "\"disk_description\", \"disk_size_bytes\", \"disk_fingerprint_sha256\", \"source_access\", "
                       "\"file_name\", \"channel\", \"stream\", \"record_type\", \"recorder_start\", \"recorder_end\", "
                       "\"source_size_bytes\", \"frames_written\", \"result\", \"reason\", \"elapsed_ms\", "
                       "\"sha256\"], \"rows\": [";
    const char* streams[] = {"main", "sub"};
    const char* types[] = {"Time Record", "Event Record"};
    for (size_t i = 0; i < records.size(); ++i) {
        std::string hex, error;
        ASSERT_TRUE(Sha256OfFile(out + "/" + names[i], hex, error)) << error;
        const RecordFileInfo& r = records[i];
        json += std::string(i ? "," : "") + "{\"tool\": \"Tapewell\", \"version\": " + JsonText(TAPEWELL_VERSION) +
                ", \"host\": " + JsonText(host) + ", \"operator\": \"<nonempty>\"" +
                ", \"batch_start_local\": \"<nonempty>\", \"batch_start_utc\": \"<nonempty>\"" +
                ", \"batch_end_local\": \"<nonempty>\", \"batch_end_utc\": \"<nonempty>\", \"disk_number\": \"1\"" +
                ", \"disk_description\": " + JsonText("'" + description) +
                ", \"disk_size_bytes\": " + JsonText(std::to_string(fs::file_size(imageA))) +
                ", \"disk_fingerprint_sha256\": " + JsonText(Sha256Hex(signature.data(), signature.size())) +
                ", \"source_access\": \"<nonempty>\", \"file_name\": " + JsonText(names[i]) +
                ", \"channel\": " + JsonText(std::to_string(ChannelOf(r))) + ", \"stream\": " + JsonText(streams[i]) +
                ", \"record_type\": " + JsonText(types[i]) + ", \"recorder_start\": " +
                JsonText(FormatDvrTime(r.startTime)) + ", \"recorder_end\": " + JsonText(FormatDvrTime(r.endTime)) +
                ", \"source_size_bytes\": " + JsonText(std::to_string(r.size)) + ", \"frames_written\": " +
                JsonText(std::to_string(written[i].frames.size() - 2)) +
                ", \"result\": \"Success!\", \"reason\": \"\", \"elapsed_ms\": \"<nonempty>\", \"sha256\": " +
                JsonText(hex) + "}";
    }
    json += "]}";
    const std::string expected = dir.File("expected.json");
    std::ofstream(expected) << json;
#if !defined(_WIN32)
    // Python's csv module reads the report back (Linux only: under Wine no Linux program can be
    // waited for; the report's text is the same on both systems).
    auto read = RunCommand(std::string("python3 '") + TAPEWELL_SOURCE_DIR + "/tests/support/check_report.py' '" +
                           csvs[0] + "' '" + expected + "'");
    EXPECT_EQ(read.exitCode, 0) << read.output;
#endif

    const std::string html = ReadText(htmls[0]);
    EXPECT_EQ(html.find("<b onmouseover"), std::string::npos);
    EXPECT_NE(html.find("&lt;b onmouseover=&quot;alert(1)&quot;&gt;&amp;co"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_NE(html.find("read-only"), std::string::npos);
    for (const std::string& name : names) EXPECT_NE(html.find(name), std::string::npos);
}

// A file changed on the disk between its writing and its verification is never a success; with
// verification switched off the same change goes unseen by the task (SHA256SUMS still tells).
TEST_F(EngineEvidenceTest, FileChangedAfterWritingFailsVerification) {
    const struct {
        Tamper tamper;
        VerifyMode mode;
        const char* result;
        const char* reason;
    } cases[] = {
        {Tamper::None, VerifyMode::Warm, "Success!", ""},
        {Tamper::FlipByte, VerifyMode::Warm, "Failed!", "of the file differs from frame"},
        {Tamper::AppendByte, VerifyMode::Warm, "Failed!", "1 bytes beyond the recording's end"},
        {Tamper::CutLastByte, VerifyMode::Warm, "Failed!", "of the file differs from frame"},
        {Tamper::None, VerifyMode::Cold, "Success!", ""},
        {Tamper::FlipByte, VerifyMode::Cold, "Failed!", "of the file differs from frame"},
        {Tamper::FlipByte, VerifyMode::Off, "Success!", ""},
    };
    uint32_t key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("expecting ") + c.result + " " + c.reason);
        out = dir.File("out" + std::to_string(key));  // a folder, a manifest and a report per case
        engine->SetVerifyMode(c.mode);
        RunTampered({c.tamper}, {AddRecordingOf(2, zaru::Stream::Main, zaru::kRecordTime, 50, 8)});
        EXPECT_EQ(Progress(key), c.result);
        const std::string reason = view.GetRowReason(view.FindRow(key++));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The manifest lists what was written: a changed file fails its check there too.
        auto check = CheckManifest(out);
        EXPECT_EQ(check.passed, c.tamper == Tamper::None) << check.output;
        const std::vector<std::string> csvs = ReportFiles(out, ".csv");
        ASSERT_EQ(csvs.size(), 1u);
        const std::string csv = ReadText(csvs[0]);
        EXPECT_NE(csv.find(std::string("\"") + c.result + "\""), std::string::npos) << csv;
    }
}

// A raw file that is read back is hashed once, by the read-back, and listed only with a SHA-256
// proven to be that of the file as written: a writer that wrote something else than the
// recording fails the check and its file (the one written) is listed; a file changed on the disk
// is never listed with the changed bytes' hash (with the proof it is not listed at all: the bytes
// written are not known any more).
TEST_F(EngineEvidenceTest, RawFileIsListedOnlyAsWritten) {
    enum class Fault { None, InWriter, OnDisk };
    // The writer gets frame 9 with one bit changed: the file it writes is not the recording.
    class WrongFrameWriter : public ForwardingConverter {
    public:
        using ForwardingConverter::ForwardingConverter;
        int Write(const uint8_t* data, int size, uint32_t s, uint16_t ms, uint32_t c, uint32_t w, uint32_t h,
                  uint32_t r) override {
            if (++m_frames != 9 || size < 1) return m_inner->Write(data, size, s, ms, c, w, h, r);
            std::vector<uint8_t> copy(data, data + size);
            copy[static_cast<size_t>(size) / 2] ^= 0x08;
            return m_inner->Write(copy.data(), size, s, ms, c, w, h, r);
        }

    private:
        int m_frames = 0;
    };
    const bool proven = OneTimeMac::kFasterThanSha256;  // else hashed as written, as with --no-verify
    const struct {
        Fault fault;
        VerifyMode mode;
        const char* result;
        const char* reason;
    } cases[] = {
        {Fault::None, VerifyMode::Warm, "Success!", ""},
        {Fault::None, VerifyMode::Cold, "Success!", ""},
        {Fault::InWriter, VerifyMode::Warm, "Failed!", "of the file differs from frame 9 of the recording"},
        {Fault::InWriter, VerifyMode::Cold, "Failed!", "of the file differs from frame 9 of the recording"},
        {Fault::OnDisk, VerifyMode::Warm, "Failed!", "of the file differs from frame"},
        {Fault::OnDisk, VerifyMode::Cold, "Failed!", "of the file differs from frame"},
        {Fault::OnDisk, VerifyMode::Off, "Success!", ""},
    };
    uint32_t key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("expecting ") + c.result + " " + c.reason);
        out = dir.File("raw" + std::to_string(key));
        engine->SetVerifyMode(c.mode);
        engine->SetConverterFactory([&c](const char* path, const StreamConverParam* param) -> CStreamConver* {
            CStreamConver* inner = CreateStreamConver(path, param);
            if (inner == nullptr) return nullptr;
            if (c.fault == Fault::InWriter) return new WrongFrameWriter(inner);
            return new ChangedAfterClose(inner, [path = std::string(path), &c] {
                if (c.fault == Fault::OnDisk) Apply(path, Tamper::FlipByte);
            });
        });
        Request(Description(imageA, 1), {AddRecordingOf(5, zaru::Stream::Main, zaru::kRecordTime, 50, 8)});
        ASSERT_TRUE(PumpUntilIdle());
        EXPECT_EQ(Progress(key), c.result);
        const int row = view.FindRow(key++);
        const std::string reason = view.GetRowReason(row);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        const std::string name = view.GetCell(row, kColFileName);
        const std::string listed = ListedSha256(out, name), now = Sha256sumOf(out + "/" + name);
        if (c.fault != Fault::OnDisk) {
            EXPECT_EQ(listed, now);  // the file is the one written
        } else {
            EXPECT_NE(listed, now);
            EXPECT_EQ(listed.empty(), proven && c.mode != VerifyMode::Off) << listed;
        }
    }
}

// A stop during the check of a raw file ends the task "Abort!", never "Success!"; its file is
// still listed, with its SHA-256 as written.
TEST_F(EngineEvidenceTest, StopDuringTheRawCheckAbortsAndTheFileIsStillListed) {
    for (VerifyMode mode : {VerifyMode::Warm, VerifyMode::Cold}) {
        out = dir.File(mode == VerifyMode::Warm ? "warm" : "cold");
        g_bStopAll = false;
        engine->SetVerifyMode(mode);
        engine->SetConverterFactory([](const char* path, const StreamConverParam* param) -> CStreamConver* {
            CStreamConver* inner = CreateStreamConver(path, param);
            if (inner == nullptr) return nullptr;
            return new ChangedAfterClose(inner, [] { g_bStopAll = true; });
        });
        Request(Description(imageA, 1), {AddRecordingOf(6, zaru::Stream::Main, zaru::kRecordTime, 40, 8)});
        ASSERT_TRUE(PumpUntilIdle());
        const uint32_t key = mode == VerifyMode::Warm ? 0 : 1;
        EXPECT_EQ(Progress(key), "Abort!");
        const ManifestCheck check = CheckManifest(out, "SHA256SUMS", true);
        EXPECT_TRUE(check.passed) << check.output;
        EXPECT_NE(check.output.find(view.GetCell(view.FindRow(key), kColFileName) + ": OK"), std::string::npos)
            << check.output;
    }
}

// Tasks that never ran are reported with their result, and the batch ends with its last task.
TEST_F(EngineEvidenceTest, TasksThatFailAtOnceAreReported) {
    engine->SetFreeSpaceProbe([](const std::string&, uint64_t& freeBytes) {
        freeBytes = 0;
        return true;
    });
    Request(Description(imageA, 1), {AddRecordingOf(4, zaru::Stream::Main, zaru::kRecordTime, 20, 8)});
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(Progress(0), "Not enough space!");
    const std::vector<std::string> csvs = ReportFiles(out, ".csv");
    ASSERT_EQ(csvs.size(), 1u);
    const std::string csv = ReadText(csvs[0]);
    EXPECT_NE(csv.find("\"Not enough space!\""), std::string::npos) << csv;
    EXPECT_FALSE(fs::exists(out + "/SHA256SUMS"));  // no file, nothing listed
    const std::string html = ReadText(ReportFiles(out, ".html")[0]);
    EXPECT_EQ(html.find("in progress"), std::string::npos);
}

TEST(BatchReportTest, FieldsAreQuotedAndEscaped) {
    const struct {
        const char* text;
        const char* csv;
        const char* html;
    } cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"a \"quoted\", b", "\"a \"\"quoted\"\", b\"", "a &quot;quoted&quot;, b"},
        {"=1+2", "\"'=1+2\"", "=1+2"},
        {"+x", "\"'+x\"", "+x"},
        {"-x", "\"'-x\"", "-x"},
        {"@x", "\"'@x\"", "@x"},
        {"<i>&'", "\"<i>&'\"", "&lt;i&gt;&amp;&#39;"},
        {"line\nbreak", "\"line\nbreak\"", "line\nbreak"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BatchReport::CsvField(c.text), c.csv);
        EXPECT_EQ(BatchReport::HtmlEscape(c.text), c.html);
    }
}

}  // namespace
