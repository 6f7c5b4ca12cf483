/*
 * Keeps one process-wide hook in an atomic, so any thread can set or call it, and opens writers'
 * side files. Each file opened for appending goes to the hook, whether it existed or not.
 */
#include "CreatedFiles.h"

#include "FileOpen.h"

#include <atomic>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
std::atomic<CreatedFileHook> g_hook{nullptr};
}

void SetCreatedFileHook(CreatedFileHook hook) { g_hook = hook; }

void AnnounceCreatedFile(FILE* file) {
    // Loaded once, so a concurrent change cannot clear it between the check and the call.
    CreatedFileHook hook = g_hook;
    if (hook != nullptr && file != nullptr) hook(file);
}

FILE* OpenSideFile(const char* path, bool append) {
    if (path == nullptr || *path == '\0') return nullptr;
#if defined(_WIN32)
    FILE* file = OpenFileUtf8(path, append ? "ab" : "rb");
    if (file != nullptr && append) AnnounceCreatedFile(file);
    return file;
#else
    // O_NOFOLLOW refuses a symbolic link as the last component of the path.
    int flags = (append ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Refuses a file that is not regular or has more than one hard link; the descriptor is closed
    // on each failure.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, append ? "ab" : "rb");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    if (append) AnnounceCreatedFile(file);
    return file;
#endif
}
