/*
 * Implements SystemFile on POSIX descriptors: each object owns one descriptor, -1 when closed, and
 * only one of the destructor, Close, move-assignment or ToStream gives it up. A failed open leaves
 * errno set and yields a closed object. Reads and writes are positioned, so they never move the
 * descriptor's own offset, and both retry calls interrupted by a signal.
 */
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "SystemFile.h"

namespace {
std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}
}  // namespace

struct SystemFileAccess {
    static SystemFile Make(int fd) {
        SystemFile file;
        file.m_fd = fd;
        return file;
    }
};

namespace {
// A negative descriptor from a failed call gives a closed object, with errno as that call left it.
SystemFile FromDescriptor(int fd) { return fd < 0 ? SystemFile() : SystemFileAccess::Make(fd); }
}  // namespace

SystemFile::~SystemFile() {
    if (m_fd >= 0) ::close(m_fd);
}

SystemFile::SystemFile(SystemFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

SystemFile SystemFile::Open(const std::string& path, Access access, bool /*uncached: see DropFromCache*/) {
    if (path.empty()) {
        errno = ENOENT;
        return SystemFile();
    }
    int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
    return FromDescriptor(::open(path.c_str(), flags));
}

SystemFile SystemFile::CreateNew(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return SystemFile();
    }
    // O_EXCL: a name that is taken, even by a dangling link, is refused and left alone.
    return FromDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
}

SystemFile SystemFile::CreateTemporary(const std::string& folder) {
#ifdef O_TMPFILE
    // The given folder first, then the temporary folder; an empty entry is skipped, and a folder
    // or file system that refuses O_TMPFILE falls through to the next.
    for (const std::string& where : {folder, TemporaryFolder()}) {
        if (where.empty()) continue;
        int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return FromDescriptor(fd);
    }
#endif
    // No unnamed files here: a new name of our own, removed at once.
    std::string name = TemporaryFolder() + "/tapewell-XXXXXX";
    // mkstemp fills in the X's with a name it creates exclusively, and unlinking it at once leaves
    // this descriptor as the file's only reference; this path always uses the temporary folder.
    int fd = ::mkstemp(name.data());
    if (fd < 0) return SystemFile();
    ::unlink(name.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return FromDescriptor(fd);
}

SystemFile SystemFile::Duplicate(FILE* stream) {
    if (stream == nullptr) {
        errno = EBADF;
        return SystemFile();
    }
    // F_DUPFD_CLOEXEC gives a new descriptor on the same open file, so it shares the stream's
    // offset but outlives the stream's close.
    return FromDescriptor(::fcntl(::fileno(stream), F_DUPFD_CLOEXEC, 0));
}

bool SystemFile::IsOpen() const { return m_fd >= 0; }

int64_t SystemFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::pread(m_fd, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool SystemFile::WriteAt(uint64_t offset, const void* data, size_t size, size_t* written) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        ssize_t n = ::pwrite(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 makes no progress and would loop forever, so it is reported as ENOSPC; a
        // negative return keeps pwrite's errno.
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (written != nullptr) *written = done;
    return ok;
}

bool SystemFile::Size(uint64_t& size) const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    // A device: its end is its size.
    off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0) return false;
    size = static_cast<uint64_t>(end);
    return true;
}

bool SystemFile::Truncate(uint64_t size) { return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0; }

bool SystemFile::Sync() { return ::fdatasync(m_fd) == 0; }

bool SystemFile::DropFromCache() {
    // Dirty pages are written out first, because POSIX_FADV_DONTNEED leaves pages not yet on the
    // storage in the cache.
    if (::fdatasync(m_fd) != 0) return false;
    // posix_fadvise returns its error number instead of setting errno; an offset of 0 with a
    // length of 0 covers the whole file.
    int error = ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
    if (error != 0) errno = error;
    return error == 0;
}

bool SystemFile::Close() {
    if (m_fd < 0) return true;
    // m_fd is cleared before close, so the destructor never closes it again, even when this close
    // fails.
    int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0;
}

FILE* SystemFile::ToStream(const char* mode) {
    if (m_fd < 0) return nullptr;
    FILE* stream = ::fdopen(m_fd, mode);
    if (stream == nullptr) return nullptr;  // the descriptor stays ours and closes with us
    m_fd = -1;
    return stream;
}

namespace sysfile {

// fflush empties the stream's buffer into the descriptor, then fsync pushes the data and metadata
// to the storage.
bool SyncStream(FILE* stream) { return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0; }

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool Replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

// POSIX paths are plain bytes, so UTF-8 goes into and comes out of std::filesystem::path
// unchanged.
std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string Utf8Of(const std::filesystem::path& path) { return path.string(); }

}  // namespace sysfile
#endif
