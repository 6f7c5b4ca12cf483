#include "TestDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "DvrTime.h"

namespace testdisk {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tapewell-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void CreateDisk(const std::string& path, uint32_t diskNumber, uint64_t size, uint32_t catalog) {
    std::string error;
    if (!zaru::DiskWriter::Create(path, diskNumber, size, catalog, "Test disk", error)) throw std::runtime_error(error);
}

DVRTIME AddSeconds(DVRTIME base, int seconds) {
    DvrFields f = SplitDvrTime(base);
    int total = f.hour * 3600 + f.minute * 60 + f.second + seconds;
    return MakeDvrTime(f.year, f.month, f.day, total / 3600, total / 60 % 60, total % 60);
}

std::vector<Frame> Gop(int count, int gop, bool audio, uint32_t payload) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        uint32_t at = static_cast<uint32_t>(i) * 40;
        frames.push_back({i % gop == 0 ? Kind::Key : Kind::Predicted, payload + static_cast<uint32_t>(i % 7), at});
        if (audio) frames.push_back({Kind::Audio, 320, at});
    }
    return frames;
}

WrittenRecording AddRecording(const std::string& path, const Recording& r) {
    zaru::DiskWriter writer;
    std::string error;
    zaru::RecordingSpec wanted;
    wanted.channel = r.channel;
    wanted.stream = r.stream;
    wanted.type = r.type;
    wanted.codec = r.codec;
    wanted.headerFamily = static_cast<uint8_t>(r.family);
    wanted.placeAt = r.placeAt;
    if (!writer.Open(path, error) || !writer.BeginRecording(wanted, error)) throw std::runtime_error(error);
    WrittenRecording written;
    uint32_t serial = 0;
    for (const Frame& frame : r.frames) {
        zaru::FrameHeaderFields fields;
        fields.video = frame.kind != Kind::Audio;
        fields.key = frame.kind == Kind::Key;
        fields.payloadLength = frame.payload;
        uint32_t totalMs = r.startMs + frame.offsetMs;
        fields.time = AddSeconds(r.start, static_cast<int>(totalMs / 1000));
        fields.ms = static_cast<uint16_t>(totalMs % 1000);
        fields.codec = r.codec;
        fields.width = r.width;
        fields.height = r.height;
        uint8_t header[20];
        uint32_t length = zaru::BuildFrameHeader(r.family, fields, header);
        if (length == 0) throw std::runtime_error("frame header not expressible");
        std::vector<uint8_t> bytes(header, header + length);
        for (uint32_t i = 0; i < frame.payload; ++i) bytes.push_back(static_cast<uint8_t>(serial * 31 + i * 7));
        ++serial;
        if (!writer.AddFrame(header, length, bytes.data() + length, frame.payload, fields.time, fields.ms, error)) {
            throw std::runtime_error(error);
        }
        written.frames.push_back(std::move(bytes));
    }
    if (!writer.FinishRecording(&written.entry, error)) throw std::runtime_error(error);
    return written;
}

int OpenDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dir != nullptr && ::readdir(dir) != nullptr) ++count;
    if (dir != nullptr) ::closedir(dir);
    return count;
}

void WriteBytes(const std::string& path, uint64_t offset, const void* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY);
    bool ok = fd >= 0 && ::pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("cannot patch " + path);
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    int fd = ::open(path.c_str(), O_RDONLY);
    bool ok = fd >= 0 && ::pread(fd, bytes.data(), size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace testdisk
