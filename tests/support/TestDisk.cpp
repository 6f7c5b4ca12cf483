/*
 * Gives the tests their fixtures: private temporary folders, environment overrides undone at scope
 * end, and recorder disk images filled through zaru::DiskWriter. CreateDisk makes an empty image;
 * AddRecording then opens it, turns each Frame into a frame header plus a generated payload, hands
 * both to the writer and returns those same bytes with the catalog entry, so a test can compare
 * them with what it reads back. WriteBytes and ReadBytes patch and inspect an image at raw
 * offsets.
 */
#include "TestDisk.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "DvrTime.h"
#include "RawFile.h"

namespace testdisk {

namespace {
// Building the path from a u8string makes the bytes count as UTF-8 rather than the narrow code
// page, so names in any script survive.
std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }
}  // namespace

TempDir::TempDir() {
#if defined(_WIN32)
    std::random_device random;
    // create_directory returns false when the name exists, so a clash with an earlier folder just
    // costs another random name, up to 100 tries.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("tapewell-test-" + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            std::u8string text = candidate.u8string();
            m_path.assign(text.begin(), text.end());
        }
    }
    if (m_path.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "tapewell-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern holds the created folder's name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
#endif
}

std::string TempDir::File(const std::string& name) const {
#if defined(_WIN32)
    std::string native = name;
    for (char& c : native) {
        if (c == '/') c = '\\';
    }
    return m_path + "\\" + native;
#else
    return m_path + "/" + name;
#endif
}

namespace {
void SetVariable(const std::string& name, const std::string* value) {
#if defined(_WIN32)
    // A UTF-8 string never needs more UTF-16 units than it has bytes, so size plus one is room
    // enough; the result is then cut to the n units written, or to empty when the conversion
    // fails.
    auto wide = [](const std::string& text) {
        std::wstring result(text.size() + 1, L'\0');
        int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                                    static_cast<int>(result.size()));
        result.resize(static_cast<size_t>(n));
        return result;
    };
    // An empty value removes the variable on Windows; the wide call keeps any script intact.
    _wputenv_s(wide(name).c_str(), value != nullptr ? wide(*value).c_str() : L"");
#else
    if (value != nullptr) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}
}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    // m_had tells an unset variable apart from one set to the empty string, so the destructor can
    // restore either exactly.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    // text keeps the value alive for the pointer handed to SetVariable.
    std::string text = value != nullptr ? value : "";
    SetVariable(m_name, value != nullptr ? &text : nullptr);
}

ScopedEnvironment::~ScopedEnvironment() { SetVariable(m_name, m_had ? &m_old : nullptr); }

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(PathOf(m_path), ec);
}

void CreateDisk(const std::string& path, uint32_t diskNumber, uint64_t size, uint32_t catalog) {
    std::string error;
    if (!zaru::DiskWriter::Create(path, diskNumber, size, catalog, "Test disk", error)) throw std::runtime_error(error);
}

DVRTIME AddSeconds(DVRTIME base, int seconds) {
    DvrFields f = SplitDvrTime(base);
    // Whole seconds since midnight, then split again: 10:59:30 plus 45 gives 39615, which is
    // 11:00:15.
    int total = f.hour * 3600 + f.minute * 60 + f.second + seconds;
    return MakeDvrTime(f.year, f.month, f.day, total / 3600, total / 60 % 60, total % 60);
}

std::vector<Frame> Gop(int count, int gop, bool audio, uint32_t payload) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        // Frame i is at i*40 ms and is a key frame when i is a multiple of gop; with count 50 and
        // gop 25 the keys are frames 0 and 25, and the last frame is at 1960 ms. Payloads vary by
        // i%7 so the frames differ in size.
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
        // The frame's time is the recording's start plus startMs and offsetMs, split into whole
        // seconds and a remainder: startMs 900 with offsetMs 200 gives 1100, so one second later
        // at 100 ms.
        uint32_t totalMs = r.startMs + frame.offsetMs;
        fields.time = AddSeconds(r.start, static_cast<int>(totalMs / 1000));
        fields.ms = static_cast<uint16_t>(totalMs % 1000);
        fields.codec = r.codec;
        fields.width = r.width;
        fields.height = r.height;
        uint8_t header[20];
        uint32_t length = zaru::BuildFrameHeader(r.family, fields, header);
        // BuildFrameHeader returns the header length it wrote into the 20-byte buffer, or 0 when
        // these fields cannot be expressed in the chosen family.
        if (length == 0) throw std::runtime_error("frame header not expressible");
        std::vector<uint8_t> bytes(header, header + length);
        // Each payload byte depends on the frame's serial and its position, so swapped or shifted
        // frames show up when bytes are compared; audio frames advance the serial too.
        for (uint32_t i = 0; i < frame.payload; ++i) bytes.push_back(static_cast<uint8_t>(serial * 31 + i * 7));
        ++serial;
        if (!writer.AddFrame(header, length, bytes.data() + length, frame.payload, fields.time, fields.ms, error)) {
            throw std::runtime_error(error);
        }
        written.frames.push_back(std::move(bytes));
    }
    // FinishRecording fills in the catalog entry the test gets back.
    if (!writer.FinishRecording(&written.entry, error)) throw std::runtime_error(error);
    return written;
}

int OpenDescriptors() {
#if defined(_WIN32)
    DWORD handles = 0;
    // If the call fails, handles stays 0.
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return static_cast<int>(handles);
#else
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dir != nullptr && ::readdir(dir) != nullptr) ++count;
    if (dir != nullptr) ::closedir(dir);
    return count;
#endif
}

void WriteBytes(const std::string& path, uint64_t offset, const void* data, size_t size) {
    std::string error;
    std::unique_ptr<zaru::RawFile> file = zaru::RawFile::OpenForWriting(path, error);
    if (file == nullptr || !file->WriteAt(offset, data, size, error)) throw std::runtime_error("cannot patch " + path);
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    std::unique_ptr<zaru::RawFile> file = zaru::RawFile::OpenForReading(path);
    size_t done = 0;
    while (file != nullptr && done < size) {
        // ReadAt may return fewer bytes than asked, so reading continues from where it stopped; a
        // zero or negative result ends the loop, and any shortfall, including a file that would
        // not open, throws.
        int64_t n = file->ReadAt(offset + done, bytes.data() + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done != size) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace testdisk
