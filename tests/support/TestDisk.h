// Builds small recorder disk images for tests, frame by frame, and keeps the bytes it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DiskLayout.h"
#include "DvrTime.h"
#include "DiskWriter.h"
#include "FrameHeader.h"

namespace testdisk {

// A folder of its own under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    // A path inside the folder, "a/b.img" written in the system's own form ("a\\b.img" on
    // Windows), as the libraries give paths back.
    std::string File(const std::string& name) const;

private:
    std::string m_path;
};

enum class Kind { Key, Predicted, Audio };

struct Frame {
    Kind kind = Kind::Predicted;
    uint32_t payload = 100;  // payload bytes after the header
    uint32_t offsetMs = 0;   // capture time after the recording's start
};

struct Recording {
    uint8_t channel = 1;
    zaru::Stream stream = zaru::Stream::Main;
    uint16_t type = zaru::kRecordTime;
    uint8_t codec = 1;
    zaru::HeaderFamily family = zaru::HeaderFamily::Long;
    DVRTIME start = 0;
    uint16_t startMs = 0;
    uint16_t width = 640;
    uint16_t height = 480;
    uint64_t placeAt = 0;
    std::vector<Frame> frames;
};

struct WrittenRecording {
    zaru::CatalogEntry entry;
    std::vector<std::vector<uint8_t>> frames;  // every frame's bytes, header included
};

// Creates an image; aborts the test through an exception on failure.
void CreateDisk(const std::string& path, uint32_t diskNumber = 0, uint64_t size = 256ull << 20,
                uint32_t catalog = 0);
WrittenRecording AddRecording(const std::string& path, const Recording& recording);

// A group of pictures: a key frame followed by predicted frames, optionally with sound,
// `count` video frames at 40 ms spacing.
std::vector<Frame> Gop(int count, int gop, bool audio = false, uint32_t payload = 100);

// The DVRTIME `seconds` after `base` (no day rollover; tests keep to one day).
DVRTIME AddSeconds(DVRTIME base, int seconds);

// Between the image locations of ZARU_DISKS: ':' here, ';' on Windows (where ':' follows a drive).
#if defined(_WIN32)
constexpr const char* kImageListSeparator = ";";
constexpr const char* kDataFolderVariable = "LOCALAPPDATA";  // holds zaru\disks, the default
#else
constexpr const char* kImageListSeparator = ":";
constexpr const char* kDataFolderVariable = "XDG_DATA_HOME";  // holds zaru/disks, the default
#endif

// Sets (or, with null, removes) an environment variable for one test, as UTF-8 text, and puts
// the old value back at scope end.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// The process's open file descriptors, counted in /proc/self/fd (its open handles on Windows).
int OpenDescriptors();

void WriteBytes(const std::string& path, uint64_t offset, const void* data, size_t size);
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size);

}  // namespace testdisk
