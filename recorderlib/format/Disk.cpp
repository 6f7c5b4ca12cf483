#include "Disk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VOZaza.h"
#include "ZARU.h"

namespace zaru {
namespace {
uint64_t DeviceSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
        uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) == 0) return size;
    }
    return 0;
}

int OpenReadOnly(const std::string& path) {
    // O_NONBLOCK keeps removable drives without media from stalling the open.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

bool ReadSignature(int fd, Signature& signature) {
    uint8_t block[kSignatureUsed];
    ssize_t n;
    do {
        n = ::pread(fd, block, sizeof block, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof block) && DecodeSignature(block, signature);
}
}  // namespace

Disk::~Disk() {
    if (m_fd >= 0) ::close(m_fd);
}

bool Disk::Probe(const std::string& path, Signature& signature) {
    int fd = OpenReadOnly(path);
    if (fd < 0) return false;
    bool ok = DeviceSize(fd) >= kSignatureSize && ReadSignature(fd, signature);
    ::close(fd);
    return ok;
}

std::shared_ptr<Disk> Disk::Open(const std::string& path) {
    std::shared_ptr<Disk> disk(new Disk());
    disk->m_path = path;
    disk->m_fd = OpenReadOnly(path);
    if (disk->m_fd < 0) return nullptr;
    // Back to blocking reads for the data itself.
    int flags = ::fcntl(disk->m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(disk->m_fd, F_SETFL, flags & ~O_NONBLOCK);
    disk->m_readableSize = DeviceSize(disk->m_fd);
    if (disk->m_readableSize < kSignatureSize || !disk->RefreshSignature()) return nullptr;
    ::posix_fadvise(disk->m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return disk;
}

bool Disk::RefreshSignature() { return ReadSignature(m_fd, m_signature); }

bool Disk::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) const {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (got != nullptr) *got = done;
    return done == size;
}

int Disk::ReadCatalog(std::vector<CatalogEntry>& entries, uint32_t* damaged) const {
    // The count may have grown since the disk was opened (a recorder image being filled).
    Signature current;
    if (!ReadSignature(m_fd, current)) return ZARU_ERR_CORRUPT;
    // A damaged count must not make us reserve or read more than the disk holds.
    if (current.catalogOffset + static_cast<uint64_t>(current.catalogCount) * kCatalogEntrySize > m_readableSize) {
        return ZARU_ERR_IO;
    }
    uint32_t bad = 0;
    const uint32_t chunkEntries = 8192;
    std::vector<uint8_t> chunk(static_cast<size_t>(chunkEntries) * kCatalogEntrySize);
    entries.clear();
    entries.reserve(current.catalogCount);
    for (uint32_t first = 0; first < current.catalogCount; first += chunkEntries) {
        uint32_t count = current.catalogCount - first < chunkEntries ? current.catalogCount - first : chunkEntries;
        size_t bytes = static_cast<size_t>(count) * kCatalogEntrySize;
        if (!ReadAt(current.catalogOffset + static_cast<uint64_t>(first) * kCatalogEntrySize, chunk.data(), bytes)) {
            return ZARU_ERR_IO;
        }
        for (uint32_t i = 0; i < count; ++i) {
            CatalogEntry entry;
            if (DecodeCatalogEntry(chunk.data() + static_cast<size_t>(i) * kCatalogEntrySize, entry) &&
                LocatorSlot(entry.locator) == first + i) {
                entries.push_back(entry);
            } else {
                ++bad;
            }
        }
    }
    if (damaged != nullptr) *damaged = bad;
    if (bad > 0) ZRPrintf("ZARU: %u damaged catalog entries skipped on %s\n", bad, m_path.c_str());
    return ZARU_OK;
}

int Disk::ReadCatalogEntry(uint32_t slot, CatalogEntry& entry) const {
    Signature current;
    if (!ReadSignature(m_fd, current)) return ZARU_ERR_CORRUPT;
    if (slot >= current.catalogCount) return ZARU_ERR_NOT_FOUND;
    uint8_t record[kCatalogEntrySize];
    if (!ReadAt(current.catalogOffset + static_cast<uint64_t>(slot) * kCatalogEntrySize, record, sizeof record)) {
        return ZARU_ERR_IO;
    }
    if (!DecodeCatalogEntry(record, entry) || LocatorSlot(entry.locator) != slot) return ZARU_ERR_CORRUPT;
    return ZARU_OK;
}

}  // namespace zaru
