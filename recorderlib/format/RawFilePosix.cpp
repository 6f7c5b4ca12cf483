/*
 * POSIX implementation of RawFile over one descriptor, m_fd, which is -1 once closed. Each method
 * wraps the matching system call and reports failures as the strerror text of errno.
 */
#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "RawFile.h"

namespace zaru {

RawFile::~RawFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<RawFile> RawFile::OpenForReading(const std::string& path) {
    // O_NONBLOCK keeps removable drives without media from stalling the open; the data itself is
    // read with blocking reads.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    // Blocking is restored after the open; if the flags cannot be read, the descriptor stays
    // non-blocking. The read-ahead hint that follows is advisory and its result is ignored.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<RawFile> file(new RawFile());
    file->m_fd = fd;
    return file;
}

std::unique_ptr<RawFile> RawFile::OpenForWriting(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = LastErrorText();
        return nullptr;
    }
    std::unique_ptr<RawFile> file(new RawFile());
    file->m_fd = fd;
    return file;
}

std::unique_ptr<RawFile> RawFile::CreateNew(const std::string& path, uint64_t size, std::string& error) {
    // O_EXCL makes the open fail when the path exists, so an existing file is never touched.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = LastErrorText();
        return nullptr;
    }
    std::unique_ptr<RawFile> file(new RawFile());
    file->m_fd = fd;
    // ftruncate gives the new file its full length as zeros; on failure the file is closed, then
    // removed.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = LastErrorText();
        file.reset();
        Remove(path);
        return nullptr;
    }
    return file;
}

void RawFile::Remove(const std::string& path) { ::unlink(path.c_str()); }

uint64_t RawFile::Size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return 0;
    // Regular files report their length, block devices their size from BLKGETSIZE64, anything else
    // 0.
    if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
        uint64_t size = 0;
        if (::ioctl(m_fd, BLKGETSIZE64, &size) == 0) return size;
    }
    return 0;
}

int64_t RawFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    ssize_t n;
    // Only an interrupted call is retried; a short count is returned as it is, so callers read
    // again for the rest.
    do {
        n = ::pread(m_fd, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool RawFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string& error) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(m_fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, which keeps the loop from spinning.
        if (n <= 0) {
            error = n < 0 ? LastErrorText() : "nothing written";
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool RawFile::Sync(std::string& error) {
    if (::fsync(m_fd) == 0) return true;
    error = LastErrorText();
    return false;
}

bool RawFile::Close(std::string& error) {
    int fd = m_fd;
    // The descriptor is cleared before close, so the destructor never closes it again, even when
    // close fails, and a second Close returns true.
    m_fd = -1;
    if (fd < 0 || ::close(fd) == 0) return true;
    error = LastErrorText();
    return false;
}

// Reads errno, so it must run before another call can change it.
std::string RawFile::LastErrorText() { return std::strerror(errno); }

}  // namespace zaru
#endif
