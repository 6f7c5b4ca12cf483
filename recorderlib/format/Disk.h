// An open recorder disk: a block device or an image file carrying the recorder signature.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiskLayout.h"

namespace zaru {

class RawFile;

class Disk {
public:
    ~Disk();
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    // Opens read-only and checks the signature; null when that fails.
    static std::shared_ptr<Disk> Open(const std::string& path);
    // Reads only the signature block; used by discovery without keeping anything open.
    static bool Probe(const std::string& path, Signature& signature);

    const Signature& GetSignature() const { return m_signature; }
    const std::string& GetPath() const { return m_path; }
    // Bytes that can really be read: a damaged or cut image may be shorter than it claims.
    uint64_t GetReadableSize() const { return m_readableSize; }

    // Whole reads only: false on a short read or an I/O error. `got` receives the bytes read.
    bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got = nullptr) const;

    // Every catalog entry that passes its checks; damaged entries are skipped and counted.
    int ReadCatalog(std::vector<CatalogEntry>& entries, uint32_t* damaged) const;
    int ReadCatalogEntry(uint32_t slot, CatalogEntry& entry) const;

private:
    Disk() = default;
    bool RefreshSignature();

    std::unique_ptr<RawFile> m_file;
    std::string m_path;
    Signature m_signature;
    uint64_t m_readableSize = 0;
};

}  // namespace zaru
