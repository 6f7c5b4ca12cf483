// The converter factory's choice by extension, the raw writer's file header and frames, and the
// converters' open/close life cycle.
#include <gtest/gtest.h>

#include <filesystem>

#include "AviReader.h"
#include "TestDisk.h"
#include "writers/SCWQToStdAvi.h"
#include "writers/StreamConver.h"
#include "writers/WQMediaFile.h"

using testdisk::TempDir;

namespace {

// The parameter record these tests open converters with. The HeaderFields test pairs it with
// kEngineHeader, the sixteen bytes the raw writer puts before any frame.
const StreamConverParam kEngineParam = {100, 25, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kEngineHeader = {0x52, 0x56, 0, 0, 0, 0x11, 0x04, 0x19, 0, 0, 0, 0, 0, 0, 0, 0};

enum class Kind { Avi, Raw, Base };

struct FactoryCase {
    const char* name;
    Kind kind;
};

// Checks the two derived classes first; a converter that is neither counts as Base.
Kind KindOf(CStreamConver* c) {
    if (dynamic_cast<CSCWQToStdAvi*>(c) != nullptr) return Kind::Avi;
    if (dynamic_cast<CWQMediaFile*>(c) != nullptr) return Kind::Raw;
    return Kind::Base;
}

TEST(ConverterFactoryTest, ExtensionChoosesTheConverter) {
    // The extension test ignores case but looks only at the last extension, so "g.avi.bak" is
    // Base. A name that is nothing but the extension, like ".avi" or "avi", also gives Base. Base
    // still yields a usable converter, not null.
    const FactoryCase cases[] = {
        {"a.avi", Kind::Avi}, {"b.AVI", Kind::Avi}, {"c.Avi", Kind::Avi}, {"d.dav", Kind::Raw},
        {"e.DaV", Kind::Raw}, {".avi", Kind::Base}, {"f.mp4", Kind::Base}, {"avi", Kind::Base},
        {"g.avi.bak", Kind::Base},
    };
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Names of at most four characters (".avi", "avi") are passed bare, with no directory;
        // every other case gets the full temporary path.
        const std::string path = dir.File(c.name);
        // The factory sees the whole path; a bare 4-character name must be given as such.
        const std::string given = std::string(c.name).size() <= 4 ? c.name : path;
        // With the working directory set to the temporary one, the bare names create their files
        // there. The previous directory is restored after the loop.
        std::filesystem::current_path(dir.Path());
        CStreamConver* converter = CreateStreamConver(given.c_str(), &kEngineParam);
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(KindOf(converter), c.kind);
        // Close returns 0 for all three kinds, the base one included.
        EXPECT_EQ(converter->Close(), 0);
        delete converter;
    }
    std::filesystem::current_path(previous);
}

TEST(ConverterFactoryTest, UncreatableFileGivesNull) {
    TempDir dir;
    // These paths lie under a directory that does not exist, so the file cannot be created and the
    // factory gives null whatever the extension.
    for (const char* name : {"missing/x.avi", "missing/x.dav", "missing/x.bin"}) {
        EXPECT_EQ(CreateStreamConver(dir.File(name).c_str(), &kEngineParam), nullptr) << name;
    }
    EXPECT_EQ(CreateStreamConver(nullptr, &kEngineParam), nullptr);
    // Opened directly, the two classes report the same failure with different codes: -2 for the
    // AVI writer, -1 for the raw one.
    CSCWQToStdAvi avi;
    EXPECT_EQ(avi.Open(dir.File("missing/y.avi").c_str(), nullptr), -2);
    CWQMediaFile raw;
    EXPECT_EQ(raw.Open(dir.File("missing/y.dav").c_str(), nullptr), -1);
}

TEST(RawWriterTest, HeaderThenFramesExactlyAsDelivered) {
    TempDir dir;
    const std::string path = dir.File("task.dav");
    CStreamConver* converter = CreateStreamConver(path.c_str(), &kEngineParam);
    ASSERT_NE(converter, nullptr);
    // expected grows alongside the writes: the header first, then each frame's bytes in the order
    // written.
    std::vector<uint8_t> expected = kEngineHeader;
    for (int i = 0; i < 50; ++i) {
        // Frame i is 100+i bytes, all equal to i, so any dropped, reordered or truncated frame
        // shows in the final comparison.
        std::vector<uint8_t> frame(100 + i, static_cast<uint8_t>(i));
        EXPECT_EQ(converter->Write(frame.data(), static_cast<int>(frame.size()), 7, 8, i == 0 ? 1 : 0, 640, 480, 0),
                  100 + i);
        expected.insert(expected.end(), frame.begin(), frame.end());
        // Flushes after frames 39 and 79; only the first runs here, and it must not change the
        // output.
        if (i % 40 == 39) {
            EXPECT_EQ(converter->Flush(), 0);
        }
    }
    uint8_t byte = 1;
    // A zero size or a null buffer writes nothing and returns 0.
    EXPECT_EQ(converter->Write(&byte, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(converter->Write(nullptr, 10, 0, 0, 0, 0, 0, 0), 0);
    // The position counts every byte written: 16 header bytes plus 100+101+…+149 = 6225 frame
    // bytes, 6241 in all.
    EXPECT_EQ(converter->GetPos(), expected.size());
    EXPECT_EQ(converter->Reserved2(), 0);
    EXPECT_EQ(converter->Reserved7(), -1);
    EXPECT_EQ(converter->Close(), 0);
    // Close may be called twice. After it, Write takes nothing, GetPos is 0 and Flush still
    // returns 0.
    EXPECT_EQ(converter->Close(), 0);
    EXPECT_EQ(converter->Write(&byte, 1, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(converter->GetPos(), 0u);
    EXPECT_EQ(converter->Flush(), 0);
    delete converter;
    EXPECT_EQ(avireader::Slurp(path), expected);
}

TEST(RawWriterTest, HeaderFields) {
    struct Case {
        StreamConverParam param;
        std::vector<uint8_t> header;
    };
    const Case cases[] = {
        {kEngineParam, kEngineHeader},
        {{10, 0x1FF, 0, 0, 0, 0, 0, 0}, {0x52, 0x56, 0, 0, 0, 0x01, 0x04, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        // 2023-03-15 08:09:10 packs as 0x5CDE824A (year modulo 100), stored little-endian
        {{100, 25, 2023, 3, 15, 8, 9, 10}, {0x52, 0x56, 0, 0, 0, 0x11, 0x04, 0x19, 0x4A, 0x82, 0xDE, 0x5C, 0, 0, 0, 0}},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("h" + std::to_string(n++) + ".dav");
        CWQMediaFile raw;
        // Open alone writes the header, so closing with no frames leaves exactly the header bytes.
        ASSERT_EQ(raw.Open(path.c_str(), &c.param), 0);
        ASSERT_EQ(raw.Close(), 0);
        EXPECT_EQ(avireader::Slurp(path), c.header);
    }
    // Without a parameter record there is no header.
    CWQMediaFile raw;
    ASSERT_EQ(raw.Open(dir.File("n.dav").c_str(), nullptr), 0);
    raw.Close();
    EXPECT_TRUE(avireader::Slurp(dir.File("n.dav")).empty());
}

// Deleting a converter that was never closed must still leave a finished file.
TEST(ConverterLifecycleTest, DestroyingAnOpenConverterFinishesItsFile) {
    TempDir dir;
    {
        CStreamConver* avi = CreateStreamConver(dir.File("open.avi").c_str(), &kEngineParam);
        ASSERT_NE(avi, nullptr);
        delete avi;  // never closed by hand
    }
    avireader::AviFile file = avireader::Read(dir.File("open.avi"));
    EXPECT_EQ(avireader::Code(file.bytes, 0), "RIFF");
    EXPECT_EQ(file.bytes.size(), 2048u + 32 + 8 + 16);  // header, an empty ix00, an empty idx1, the trailer
    EXPECT_TRUE(file.trailerZero);
    {
        CStreamConver* raw = CreateStreamConver(dir.File("open.dav").c_str(), &kEngineParam);
        uint8_t frame[3] = {1, 2, 3};
        raw->Write(frame, 3, 0, 0, 0, 0, 0, 0);
        delete raw;
    }
    // 19 bytes: the 16-byte header plus the 3 frame bytes, so the destructor writes out what was
    // buffered.
    EXPECT_EQ(avireader::Slurp(dir.File("open.dav")).size(), 19u);
}

}  // namespace
