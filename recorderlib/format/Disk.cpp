/*
 * Opens a recorder disk or image read-only, decodes its signature block and reads its catalog,
 * either in full or one slot at a time. Both catalog readers decode a fresh signature before
 * reading, so the catalog offset and count they use are the current ones, while m_signature keeps
 * what Open or RefreshSignature last read. Every read goes through ReadAt, which loops over
 * partial reads and fails on a short one. A catalog entry is accepted only if it decodes and its
 * locator names the slot it was read from.
 */
#include "Disk.h"

#include "RawFile.h"
#include "VOZaza.h"
#include "ZARU.h"

namespace zaru {
namespace {
// Reads kSignatureUsed bytes from offset 0 in a loop, since the file may return fewer bytes than
// asked; a return of zero or less means end of file or an error and gives false.
bool ReadSignature(const RawFile& file, Signature& signature) {
    uint8_t block[kSignatureUsed];
    size_t done = 0;
    while (done < sizeof block) {
        int64_t n = file.ReadAt(done, block + done, sizeof block - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return DecodeSignature(block, signature);
}
}  // namespace

// Defaulted here rather than in the header, because destroying the unique_ptr<RawFile> needs
// RawFile to be a complete type and the header only declares it.
Disk::~Disk() = default;

bool Disk::Probe(const std::string& path, Signature& signature) {
    std::unique_ptr<RawFile> file = RawFile::OpenForReading(path);
    // The size check runs before any read; the file is closed when `file` goes out of scope, so
    // nothing stays open.
    return file != nullptr && file->Size() >= kSignatureSize && ReadSignature(*file, signature);
}

std::shared_ptr<Disk> Disk::Open(const std::string& path) {
    // Built with new because the constructor is private; a failure below drops this shared_ptr and
    // returns null.
    std::shared_ptr<Disk> disk(new Disk());
    disk->m_path = path;
    disk->m_file = RawFile::OpenForReading(path);
    if (disk->m_file == nullptr) return nullptr;
    disk->m_readableSize = disk->m_file->Size();
    if (disk->m_readableSize < kSignatureSize || !disk->RefreshSignature()) return nullptr;
    return disk;
}

bool Disk::RefreshSignature() { return ReadSignature(*m_file, m_signature); }

// `got` is set even on a short read, so a caller can see how far a cut image goes.
bool Disk::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) const {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        int64_t n = m_file->ReadAt(offset + done, p + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (got != nullptr) *got = done;
    return done == size;
}

int Disk::ReadCatalog(std::vector<CatalogEntry>& entries, uint32_t* damaged) const {
    // The count may have grown since the disk was opened (a recorder image being filled).
    Signature current;
    if (!ReadSignature(*m_file, current)) return ZARU_ERR_CORRUPT;
    // A damaged count must not make us reserve or read more than the disk holds.
    if (current.catalogOffset + static_cast<uint64_t>(current.catalogCount) * kCatalogEntrySize > m_readableSize) {
        return ZARU_ERR_IO;
    }
    uint32_t bad = 0;
    // Reads in chunks of 8192 entries, so the buffer size stays fixed however large the count is.
    const uint32_t chunkEntries = 8192;
    std::vector<uint8_t> chunk(static_cast<size_t>(chunkEntries) * kCatalogEntrySize);
    entries.clear();
    entries.reserve(current.catalogCount);
    for (uint32_t first = 0; first < current.catalogCount; first += chunkEntries) {
        // The last chunk takes the remainder: for 20000 entries the chunks are 8192, 8192 and
        // 3616.
        uint32_t count = current.catalogCount - first < chunkEntries ? current.catalogCount - first : chunkEntries;
        size_t bytes = static_cast<size_t>(count) * kCatalogEntrySize;
        if (!ReadAt(current.catalogOffset + static_cast<uint64_t>(first) * kCatalogEntrySize, chunk.data(), bytes)) {
            return ZARU_ERR_IO;
        }
        for (uint32_t i = 0; i < count; ++i) {
            CatalogEntry entry;
            // An entry that does not decode, or whose locator names another slot, is counted as
            // damaged rather than kept.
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
    if (!ReadSignature(*m_file, current)) return ZARU_ERR_CORRUPT;
    if (slot >= current.catalogCount) return ZARU_ERR_NOT_FOUND;
    uint8_t record[kCatalogEntrySize];
    if (!ReadAt(current.catalogOffset + static_cast<uint64_t>(slot) * kCatalogEntrySize, record, sizeof record)) {
        return ZARU_ERR_IO;
    }
    // The same two checks as ReadCatalog, but here a failing entry is reported as corrupt instead
    // of being skipped.
    if (!DecodeCatalogEntry(record, entry) || LocatorSlot(entry.locator) != slot) return ZARU_ERR_CORRUPT;
    return ZARU_OK;
}

}  // namespace zaru
