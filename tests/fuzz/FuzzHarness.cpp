#include "FuzzHarness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <vector>

#include "Crc32.h"
#include "DiskLayout.h"
#include "DvrTime.h"
#include "ZARU.h"
#include "common/ByteOrder.h"
#include "writers/AviFile.h"

namespace fuzz {
namespace {
// An in-memory file with a path, so that the library opens it as it opens any image.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) {
        m_fd = ::memfd_create("fuzz", MFD_CLOEXEC);
        if (m_fd < 0) return;
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(m_fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    ~MemoryFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    bool Ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Mutated metadata mostly fails its checksum, which is the first defence. So that the checks
// behind it are reached too, half of the inputs get their checksums made right again: the
// signature's, each catalog entry's, and each recording's frame index's.
void Reseal(std::vector<uint8_t>& image) {
    using namespace zaru;
    if (image.size() < kSignatureUsed) return;
    uint32_t count = coding::GetLE32(image.data() + 36);
    for (uint64_t slot = 0; slot < count && slot < 4096; ++slot) {
        uint64_t at = kCatalogOffset + slot * kCatalogEntrySize;
        if (at + kCatalogEntrySize > image.size()) break;
        uint8_t* entry = image.data() + at;
        uint64_t indexOffset = coding::GetLE64(entry + 40);
        uint64_t frames = coding::GetLE32(entry + 48);
        uint64_t bytes = frames * kIndexEntrySize;
        if (indexOffset < image.size() && bytes <= image.size() - indexOffset) {
            coding::PutLE32(entry + 56, Crc32(image.data() + indexOffset, static_cast<size_t>(bytes)));
        }
        coding::PutLE32(entry + kCatalogEntrySize - 4, Crc32(entry, kCatalogEntrySize - 4));
    }
    coding::PutLE32(image.data() + kSignatureUsed - 4, Crc32(image.data(), kSignatureUsed - 4));
}

void ReadRecording(ZRHANDLE disk, uint64_t locator, const tag_ZRFILEAVINFO* info) {
    ZRHANDLE file = nullptr;
    if (ZARUFileAVOpen(&file, disk, &locator) != ZARU_OK) return;
    CZRTime time(nullptr, 0);
    if (info != nullptr) time.SetTime(info->startTime, info->startMs);
    for (int mode : {2, 0}) {
        if (ZARUFileAVSeek2Time(file, time, mode) != ZARU_OK) continue;
        for (int step = 0; step < 64; ++step) {
            CPacket* packet = nullptr;
            if (ZARUFileAVRead(file, &packet, 0, 86) != ZARU_OK || packet == nullptr) break;
            // Touch what a caller touches.
            volatile uint8_t sink = packet->FrameGetSize() > 0 ? packet->FrameGetBuffer()[packet->FrameGetSize() - 1] : 0;
            (void)sink;
            (void)*packet->FrameGetTime();
            packet->Release();
            if (ZARUFileAVSeek2Next(file, step % 3 == 0 ? 2 : 0) != ZARU_OK) break;
        }
    }
    for (int batch = 0; batch < 4096; ++batch) {
        CZRPacketList list(32, 0x200000);
        int status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
        while (CPacket* packet = list.GetPacket(0)) {
            volatile uint8_t sink = packet->FrameGetBuffer()[0];
            (void)sink;
            packet->Release();
        }
        if (status != ZARU_OK) break;
    }
    ZARUFileClose(file);
}
}  // namespace

void ExerciseDiskImage(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    // An input whose last byte is odd is resealed (its last byte is then part of the image all the
    // same; the seeds end in zeros, so they are read as made).
    if (size > 0 && (data[size - 1] & 1) != 0) Reseal(bytes);
    MemoryFile image(bytes.data(), bytes.size());
    if (!image.Ok()) return;
    ZRHANDLE disk = nullptr;
    if (ZARUDiskCreate(&disk, image.Path().c_str(), 2) != ZARU_OK) return;
    tag_ZRFILESEARCHCOND condition;
    std::memset(&condition, 0, sizeof condition);
    condition.mainChannelMask = condition.subChannelMask = ~0ull;
    condition.startTime = 0;
    condition.endTime = 0xFFFFFFFF;
    condition.typeMask = 0xFFFF;
    condition.maxResults = -1;
    condition.sortOrder = 1;
    for (uint32_t number = 0; number <= 9; ++number) {
        condition.diskNumber = number;
        ZRHANDLE search = nullptr;
        if (ZARUFileSearchAVOpen(&search, disk, &condition, {}) != ZARU_OK) continue;
        IZRFileAVList* results = new IZRFileAVList();
        ZARUFileSearchAVNext(search, results, 0);
        ZARUFileClose(search);
        int opened = 0;
        for (ZRPOSITION p = results->GetHead(); p != nullptr && opened < 16; p = results->GetNext(p), ++opened) {
            const tag_ZRFILEAVINFO* info = results->GetInfoAt(p);
            ReadRecording(disk, info->locator, info);
        }
        delete results;
        break;
    }
    // Locators nobody handed out.
    for (size_t at = 0; at + 8 <= size && at < 64; at += 8) {
        uint64_t locator;
        std::memcpy(&locator, data + at, 8);
        ReadRecording(disk, locator, nullptr);
    }
    ZARUDiskDestroy(disk);
}

void ExerciseAviMuxer(const uint8_t* data, size_t size) {
    // Memory-backed when the machine has /dev/shm: the fuzzer runs the muxer many thousand times.
    static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/tapewell-fuzz-" + std::to_string(::getpid()) + ".avi";
    ::unlink(path.c_str());
    AviFileState* state = AviFileCreate(path.c_str());
    if (state == nullptr) return;
    AviFileSetCodec(state, size > 0 ? data[0] : 1);
    size_t at = size > 0 ? 1 : 0;
    uint32_t frame = 0;
    while (at + 2 <= size) {
        size_t length = static_cast<size_t>(data[at] | data[at + 1] << 8);
        at += 2;
        if (length > size - at) length = size - at;
        AviFileWrite(state, data + at, static_cast<int>(length), 1000 + frame / 25, static_cast<uint16_t>(frame % 25 * 40));
        at += length;
        ++frame;
    }
    AviFileClose(state);
    ::unlink(path.c_str());
}

}  // namespace fuzz
