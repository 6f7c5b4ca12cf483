/*
 * Reads a whole file through SystemFile, one positioned 1 MiB piece at a time, until a read
 * returns 0.
 */
#include "SystemFile.h"

namespace sysfile {

bool ReadAll(const std::string& path, std::string& bytes) {
    SystemFile file = SystemFile::Open(path, SystemFile::Access::Read);
    if (!file.IsOpen()) return false;
    bytes.clear();
    std::string piece(1 << 20, '\0');
    for (uint64_t at = 0;;) {
        int64_t got = file.ReadAt(at, piece.data(), piece.size());
        // On an error, bytes keeps the pieces read before it, and errno is whatever ReadAt left.
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.append(piece.data(), static_cast<size_t>(got));
        at += static_cast<uint64_t>(got);
    }
}

}  // namespace sysfile
