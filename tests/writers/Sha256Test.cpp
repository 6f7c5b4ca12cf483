// The SHA-256 of outputs: the threaded hasher and the raw writer's write-time hash against
// sha256sum of the same bytes, and the SHA256SUMS manifest as sha256sum -c reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "Sha256sum.h"
#include "TestDisk.h"
#include "writers/FileProof.h"
#include "writers/Sha256.h"
#include "writers/Sha256Sums.h"
#include "writers/StreamConver.h"
#include "writers/SystemFile.h"
#include "writers/WQMediaFile.h"

using testdisk::CheckManifest;
using testdisk::Sha256sumOf;
using testdisk::TempDir;

namespace {

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(sysfile::PathOf(path), std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Bytes this process has read from files so far, all its threads together (-1 where the system
// does not say).
int64_t BytesReadByProcess() {
#if defined(__linux__)
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
#endif
    return -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(sysfile::PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// sha256sum's digests of the reference files (tests/support/make_sha256_reference.sh), by name.
std::map<std::string, std::string> ReferenceDigests() {
    std::map<std::string, std::string> digests;
    std::istringstream lines(ReadText(std::string(SHA256_REFERENCE_DIR) + "/SHA256SUMS"));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 66) digests[line.substr(66)] = line.substr(0, 64);
    }
    return digests;
}

// Sizes around the hasher's 1 MiB blocks and its queue of 8, fed in uneven pieces, against the
// digests sha256sum gave the same bytes on the build machine.
TEST(Sha256HasherTest, MatchesSha256sumOfTheSameBytes) {
    const size_t block = Sha256Hasher::kBlockSize;
    const struct {
        size_t size;
        size_t piece;
    } cases[] = {{0, 1}, {1, 1}, {55, 7}, {64, 64}, {block - 1, 4099}, {block, block}, {block + 1, 65536},
                 {block * 9 + 12345, 777777}, {block * 3, block * 3}};
    const std::map<std::string, std::string> reference = ReferenceDigests();
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " in pieces of " + std::to_string(c.piece));
        const std::string name = "bytes-" + std::to_string(c.size);
        const std::string path = std::string(SHA256_REFERENCE_DIR) + "/" + name;
        ASSERT_EQ(reference.count(name), 1u) << "no reference digest for " << name;
        const std::string bytes = ReadText(path);
        ASSERT_EQ(bytes.size(), c.size);
        Sha256Hasher hasher;
        for (size_t at = 0; at < bytes.size(); at += c.piece) {
            hasher.Update(bytes.data() + at, std::min(c.piece, bytes.size() - at));
        }
        const std::string digest = hasher.Finish();
        EXPECT_EQ(digest, reference.at(name));
        EXPECT_EQ(hasher.Finish(), digest);  // asked again: the same
        EXPECT_EQ(hasher.Bytes(), c.size);
        EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), reference.at(name));
        std::string fromFile, error;
        ASSERT_TRUE(Sha256OfFile(path, fromFile, error)) << error;
        EXPECT_EQ(fromFile, reference.at(name));
    }
}

TEST(Sha256HasherTest, FileThatCannotBeReadSaysSo) {
    std::string hex, error;
    TempDir dir;
    EXPECT_FALSE(Sha256OfFile(dir.File("nonexistent/file"), hex, error));
    EXPECT_FALSE(error.empty());
}

// The raw writer hashes its header and frames as it writes them; the base converter too.
TEST(Sha256WriterTest, WriteTimeHashIsTheFinishedFilesHash) {
    TempDir dir;
    const StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    for (const char* name : {"a.dav", "b.bin"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        std::unique_ptr<CStreamConver> converter(CreateStreamConver(path.c_str(), &param));
        ASSERT_TRUE(converter);
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> frame = RandomBytes(1000 + 977 * static_cast<size_t>(i), static_cast<uint32_t>(i));
            ASSERT_EQ(converter->Write(frame.data(), static_cast<int>(frame.size()), 0, 0, 0, 0, 0, 0),
                      static_cast<int>(frame.size()));
        }
        EXPECT_EQ(converter->WrittenSha256(), "");  // not known while the file is open
        ASSERT_EQ(converter->Close(), 0);
        EXPECT_EQ(converter->WrittenSha256(), Sha256sumOf(path));
    }
}

// A raw file that will be read back is proven as it is written instead of hashed (where the MAC
// is much cheaper than SHA-256): the read-back gives the SHA-256 of the file as written, and a
// file changed or cut since is not proven. Asked once frames were written, the writer keeps hashing.
TEST(Sha256WriterTest, RawFileToBeReadBackIsProvenInsteadOfHashed) {
    TempDir dir;
    const StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        bool askFirst;  // asked right after Open (else after the first frame)
        bool proven;
    } cases[] = {
        {"proven.dav", true, OneTimeMac::kFasterThanSha256},
        {"late.dav", false, false},
        {"plain.bin", true, false},  // the base converter is never read back: hashed as written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        std::unique_ptr<CStreamConver> converter(CreateStreamConver(path.c_str(), &param));
        ASSERT_TRUE(converter);
        if (c.askFirst) {
            EXPECT_EQ(converter->ProveForReadBack(), c.proven);
        }
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> frame = RandomBytes(70000 + 977 * static_cast<size_t>(i), static_cast<uint32_t>(i));
            ASSERT_EQ(converter->Write(frame.data(), static_cast<int>(frame.size()), 0, 0, 0, 0, 0, 0),
                      static_cast<int>(frame.size()));
            if (i == 0 && !c.askFirst) {
                EXPECT_FALSE(converter->ProveForReadBack());
            }
        }
        EXPECT_EQ(converter->WrittenProof(), nullptr);  // not while the file is open
        ASSERT_EQ(converter->Close(), 0);
        const std::string sha256 = Sha256sumOf(path);
        const std::shared_ptr<const WrittenFileProof> proof = converter->WrittenProof();
        if (!c.proven) {
            EXPECT_EQ(proof, nullptr);
            EXPECT_EQ(converter->WrittenSha256(), sha256);
            continue;
        }
        ASSERT_NE(proof, nullptr);
        EXPECT_EQ(converter->WrittenSha256(), "");
        EXPECT_TRUE(proof->reserved.empty());
        EXPECT_EQ(proof->length, std::filesystem::file_size(path));
        std::string hex, error;
        EXPECT_TRUE(ProvenSha256OfFile(path, proof, hex, error)) << error;
        EXPECT_EQ(hex, sha256);

        // One bit changed in the middle, then the last byte cut off: never proven.
        const uint64_t middle = proof->length / 2;
        std::vector<uint8_t> byte = testdisk::ReadBytes(path, middle, 1);
        byte[0] ^= 0x20;
        testdisk::WriteBytes(path, middle, byte.data(), 1);
        EXPECT_FALSE(ProvenSha256OfFile(path, proof, hex, error));
        EXPECT_EQ(hex, "");
        EXPECT_EQ(error, "the bytes read back are not those written");
        byte[0] ^= 0x20;
        testdisk::WriteBytes(path, middle, byte.data(), 1);
        std::filesystem::resize_file(path, proof->length - 1);
        EXPECT_FALSE(ProvenSha256OfFile(path, proof, hex, error));
        EXPECT_NE(error.find("bytes long"), std::string::npos) << error;
    }
}

// The read-back reads ahead of its caller on a thread of its own, a few 1 MiB pieces at a time:
// the caller still gets every byte in file order, whatever the sizes it takes them in, with
// differences found at the right offset, and the proof and hash still cover the whole file. A
// read-back left half-way (its reader waiting for room) ends without hanging.
TEST(Sha256WriterTest, ReadBackGivesTheFileInOrderAcrossItsPieces) {
    TempDir dir;
    const std::string path = dir.File("pieces.bin");
    std::vector<uint8_t> bytes = RandomBytes((6 << 20) + 12345, 7);
    const size_t zeros = (2 << 20) - 1000;  // a run of zeros across a piece's end
    std::fill(bytes.begin() + zeros, bytes.begin() + zeros + 5000, 0);
    WriteFile(path, bytes.data(), bytes.size());
    AppendedFileProof writer;
    ASSERT_TRUE(writer.Start());
    writer.Add(bytes.data(), bytes.size());
    const std::shared_ptr<const WrittenFileProof> proof = writer.Finish(true);
    ASSERT_NE(proof, nullptr);
    {
        ProvenReadBack file(path, proof);
        ASSERT_TRUE(file.IsOpen());
        std::vector<uint8_t> got(100);
        ASSERT_TRUE(file.Read(got.data(), got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader gets as far ahead as it may
        ASSERT_TRUE(file.Read(got.data(), got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 100));
        ASSERT_TRUE(file.Skip(zeros - 200));
        uint64_t at = 0;
        EXPECT_TRUE(file.Matches(nullptr, 5000, at)) << at;
        // 2.5 MiB at once, across three pieces
        const size_t span = (5 << 19);
        EXPECT_TRUE(file.Matches(bytes.data() + file.Offset(), span, at)) << at;
        got.resize(3);
        const uint64_t before = file.Offset();
        ASSERT_TRUE(file.Read(got.data(), got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(before)));
        // a difference 1 MiB + 17 bytes further on, in another piece
        std::vector<uint8_t> expected(bytes.begin() + static_cast<std::ptrdiff_t>(file.Offset()),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(file.Offset()) + (3 << 19));
        const uint64_t wrong = file.Offset() + (1 << 20) + 17;
        expected[(1 << 20) + 17] ^= 0x40;
        EXPECT_FALSE(file.Matches(expected.data(), expected.size(), at));
        EXPECT_EQ(at, wrong);
        EXPECT_EQ(file.Offset(), wrong);
        EXPECT_EQ(file.Drain(), bytes.size() - wrong);
        EXPECT_FALSE(file.Failed());
        const ProvenReadBack::Result result = file.Finish();
        EXPECT_TRUE(result.asWritten) << result.difference;
        EXPECT_EQ(result.writtenSha256, Sha256Hex(bytes.data(), bytes.size()));
        EXPECT_EQ(result.readBackSha256, result.writtenSha256);
        uint8_t past = 0;
        EXPECT_FALSE(file.Read(&past, 1));  // nothing past the end
    }
    {
        ProvenReadBack file(path, proof);
        uint8_t first = 0;
        ASSERT_TRUE(file.Read(&first, 1));
        EXPECT_EQ(first, bytes[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its reader fills every piece, then waits
    }
    ProvenReadBack missing(dir.File("none.bin"), proof);
    EXPECT_FALSE(missing.IsOpen());
    uint64_t at = 1;
    EXPECT_FALSE(missing.Matches(bytes.data(), 1, at));
    EXPECT_EQ(at, 0u);
    EXPECT_NE(missing.Finish().difference.find("cannot be read back"), std::string::npos);
}

// A raw file is hashed while it is written by a reader trailing the writer, which goes on to
// the file's end once it is finished; the read-back hashes nothing and proves, by the writer's
// MAC, that its bytes and the trailing reader's are those written. A byte changed on the disk
// before the trailing reader took it and changed back before the read-back must not give a wrong
// SHA-256 (the file is then hashed again); one changed after it is not proven. A trailing reader
// that has no handle of its own is not made: the read-back hashes the file itself. Each check
// reads the file no more often than it must (once; twice when the SHA-256 of the bytes read back
// has to be taken again).
TEST(Sha256WriterTest, HashTakenWhileWritingIsProvenByTheReadBack) {
    if (!OneTimeMac::kFasterThanSha256) GTEST_SKIP() << "raw files are hashed as written here";
    enum class Change { None, BeforeTrailingRead, AfterTrailingRead, CutBehindTheTrailingReader, NoTrailingReader };
    const struct {
        Change change;
        bool proven;
        const char* error;
        int64_t reads;  // of the whole file, by the check
    } cases[] = {
        {Change::None, true, "", 1},
        {Change::BeforeTrailingRead, true, "", 2},
        {Change::AfterTrailingRead, false, "the bytes read back are not those written", 2},
        {Change::CutBehindTheTrailingReader, false, "bytes long", 2},
        {Change::NoTrailingReader, true, "", 1},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = dir.File("trail" + std::to_string(n++) + ".dav");
        const std::vector<uint8_t> bytes = RandomBytes(5 << 20, 99);
        const size_t flushed = 3 << 20, at = (2 << 20) + 77;  // the trailing reader takes 3 MiB first
        FILE* file = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, flushed, file), flushed);
        ASSERT_EQ(std::fflush(file), 0);
        AppendedFileProof proof;
        ASSERT_TRUE(proof.Start());
        proof.Add(bytes.data(), flushed);
        std::vector<uint8_t> byte = testdisk::ReadBytes(path, at, 1);
        byte[0] ^= 0x01;
        if (c.change == Change::BeforeTrailingRead) testdisk::WriteBytes(path, at, byte.data(), 1);
        const bool trails = c.change != Change::NoTrailingReader;
        const std::shared_ptr<TrailingHash> trailing =
            proof.HashBehind(trails ? SystemFile::Duplicate(file) : SystemFile());
        ASSERT_EQ(trailing != nullptr, trails);
        proof.Flushed();
        for (int i = 0; trails && i < 5000 && trailing->Hashed() < flushed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (trails) {
            ASSERT_EQ(trailing->Hashed(), flushed);
        }
        byte[0] ^= 0x01;
        if (c.change == Change::BeforeTrailingRead) testdisk::WriteBytes(path, at, byte.data(), 1);  // as written again
        byte[0] ^= 0x01;
        if (c.change == Change::AfterTrailingRead) testdisk::WriteBytes(path, at, byte.data(), 1);
        ASSERT_EQ(std::fwrite(bytes.data() + flushed, 1, bytes.size() - flushed, file), bytes.size() - flushed);
        proof.Add(bytes.data() + flushed, bytes.size() - flushed);
        ASSERT_EQ(std::fclose(file), 0);
        if (c.change == Change::CutBehindTheTrailingReader) std::filesystem::resize_file(path, bytes.size() - 1);
        const std::shared_ptr<const WrittenFileProof> written = proof.Finish(true);
        ASSERT_NE(written, nullptr);
        ASSERT_EQ(written->trailing, trailing);
        std::string hex, error;
        const int64_t readBefore = BytesReadByProcess();
        EXPECT_EQ(ProvenSha256OfFile(path, written, hex, error), c.proven) << error;
        const int64_t read = BytesReadByProcess() - readBefore;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(hex, c.proven ? Sha256Hex(bytes.data(), bytes.size()) : "");
        if (readBefore >= 0) {  // the trailing reader may read its last 2 MiB meanwhile
            const int64_t size = static_cast<int64_t>(bytes.size());
            EXPECT_GE(read, c.reads * (size - 1));
            EXPECT_LT(read, c.reads * size + size / 2);
        }
        if (!trails) continue;
        // the trailing reader went on to the end of the file, as far as it could (whole pieces)
        EXPECT_EQ(trailing->Result().length,
                  c.change == Change::CutBehindTheTrailingReader ? size_t{4} << 20 : bytes.size());
    }
}

TEST(Sha256SumsTest, LinesRoundTripAndSha256sumChecksThem) {
    TempDir dir;
    // Windows allows no '\\', newline or '*' in a file name: those lines are only written and read there.
    const std::vector<std::string> names = {"1_01_S_20230315_080000_E_20230315_093000.dav", "with space.avi",
                                            "Видео 7.dav", "back\\slash.dav", "new\nline.dav", "star*name", "*leading"};
    std::string text = std::string(sha256sums::kMarker) + "\n";
    for (const std::string& name : names) {
        std::vector<uint8_t> bytes = RandomBytes(100 + name.size(), 7);
#if defined(_WIN32)
        if (name.find_first_of("\\\n*") != std::string::npos) {
            sha256sums::Entry entry{Sha256Hex(bytes.data(), bytes.size()), name}, back;
            ASSERT_TRUE(sha256sums::ParseLine(sha256sums::FormatLine(entry), back));
            EXPECT_EQ(back.name, name);
            continue;
        }
#endif
        WriteFile(dir.File(name), bytes.data(), bytes.size());
        sha256sums::Entry entry{Sha256Hex(bytes.data(), bytes.size()), name}, back;
        const std::string line = sha256sums::FormatLine(entry);
        ASSERT_TRUE(sha256sums::ParseLine(line, back)) << line;
        EXPECT_EQ(back.name, name);
        EXPECT_EQ(back.hex, entry.hex);
        text += line + "\n";
    }
    WriteFile(dir.File("SHA256SUMS"), text.data(), text.size());
    auto check = CheckManifest(dir.Path(), "SHA256SUMS", true);
    EXPECT_TRUE(check.passed) << check.output;

    const std::string rejected[] = {"", "abc  name", std::string(64, 'g') + "  x", std::string(64, 'a') + " x",
                                    std::string(64, 'a') + "  ", "\\" + std::string(64, 'a') + "  bad\\q"};
    for (const std::string& line : rejected) {
        sha256sums::Entry entry;
        EXPECT_FALSE(sha256sums::ParseLine(line, entry)) << line;
    }
}

// The manifest is made with our comment line, appended to, never written over another
// program's SHA256SUMS, and a name taken again replaces the line of the removed file.
TEST(Sha256SumsTest, AppendKeepsOneCheckableManifest) {
    TempDir dir;
    auto add = [&](const std::string& name, const std::string& content) {
        WriteFile(dir.File(name), content.data(), content.size());
        std::string path, error;
        EXPECT_TRUE(sha256sums::Append(dir.Path(), {Sha256Hex(content.data(), content.size()), name}, path, error))
            << error;
        return path;
    };
    EXPECT_EQ(add("a.dav", "first"), dir.File("SHA256SUMS"));
    add("b.dav", "second");
    std::string text = ReadText(dir.File("SHA256SUMS"));
    EXPECT_EQ(text.rfind(sha256sums::kMarker, 0), 0u) << text;
    EXPECT_NE(text.find("  a.dav\n"), std::string::npos);
    EXPECT_NE(text.find("  b.dav\n"), std::string::npos);

    std::filesystem::remove(dir.File("a.dav"));
    add("a.dav", "the name taken again");
    sha256sums::Manifest manifest;
    std::string error;
    ASSERT_TRUE(sha256sums::Read(dir.File("SHA256SUMS"), manifest, error));
    EXPECT_TRUE(manifest.ours);
    ASSERT_EQ(manifest.entries.size(), 2u);
    EXPECT_EQ(manifest.entries[0].name, "b.dav");
    EXPECT_EQ(manifest.entries[1].name, "a.dav");
    EXPECT_FALSE(std::filesystem::exists(dir.File("SHA256SUMS.new")));
    auto check = CheckManifest(dir.Path(), "SHA256SUMS", true);
    EXPECT_TRUE(check.passed) << check.output;

    // Another program's SHA256SUMS stays as it is; ours goes beside it.
    TempDir other;
    const std::string foreign = "0000000000000000000000000000000000000000000000000000000000000000  theirs.iso\n";
    WriteFile(other.File("SHA256SUMS"), foreign.data(), foreign.size());
    std::string path;
    ASSERT_TRUE(sha256sums::Append(other.Path(), {std::string(64, 'a'), "x.dav"}, path, error)) << error;
    EXPECT_EQ(path, other.File("SHA256SUMS.tapewell"));
    EXPECT_EQ(ReadText(other.File("SHA256SUMS")), foreign);
    ASSERT_TRUE(sha256sums::Read(path, manifest, error));
    EXPECT_TRUE(manifest.ours);
    ASSERT_EQ(manifest.entries.size(), 1u);

    // Both names taken by files we did not write: neither changes, and the call says why.
    WriteFile(other.File("SHA256SUMS.tapewell"), foreign.data(), foreign.size());
    EXPECT_FALSE(sha256sums::Append(other.Path(), {std::string(64, 'b'), "y.dav"}, path, error));
    EXPECT_NE(error.find("another program"), std::string::npos) << error;
    EXPECT_EQ(ReadText(other.File("SHA256SUMS.tapewell")), foreign);
}

// The names listed are remembered between appends; a line another program added meanwhile is
// still seen, so a name it listed is replaced, not listed twice.
TEST(Sha256SumsTest, ALineAddedByAnotherWriterIsSeenBeforeTheNextAppend) {
    TempDir dir;
    std::string path, error;
    ASSERT_TRUE(sha256sums::Append(dir.Path(), {std::string(64, 'a'), "a.dav"}, path, error)) << error;
    {
        std::ofstream manifest(path, std::ios::app);
        manifest << std::string(64, 'b') << "  b.dav\n";
    }
    ASSERT_TRUE(sha256sums::Append(dir.Path(), {std::string(64, 'c'), "b.dav"}, path, error)) << error;
    ASSERT_TRUE(sha256sums::Append(dir.Path(), {std::string(64, 'd'), "d.dav"}, path, error)) << error;
    sha256sums::Manifest manifest;
    ASSERT_TRUE(sha256sums::Read(path, manifest, error)) << error;
    ASSERT_EQ(manifest.entries.size(), 3u);
    EXPECT_EQ(manifest.entries[0].name, "a.dav");
    EXPECT_EQ(manifest.entries[1].name, "b.dav");
    EXPECT_EQ(manifest.entries[1].hex, std::string(64, 'c'));
    EXPECT_EQ(manifest.entries[2].name, "d.dav");
}

}  // namespace
