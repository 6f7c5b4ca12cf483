// Files through the operating system's own calls, the same for every caller on every system:
// UTF-8 paths (the wide calls on Windows, so a name in any script arrives whole), 64-bit offsets,
// positioned reads and writes, and creation that never replaces a file. A failure leaves errno set
// (Windows errors are mapped onto it), so messages say why with strerror as everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

class SystemFile {
public:
    SystemFile() = default;
    ~SystemFile();  // closes; a failure there is not reported (Close reports it)
    SystemFile(SystemFile&& other) noexcept;
    SystemFile& operator=(SystemFile&& other) noexcept;
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    enum class Access { Read, ReadWrite };
    // An existing file (or device). With `uncached`, reads bypass the system's file cache where the
    // system allows it (Windows: whole sectors, handled here), so they come from the storage.
    static SystemFile Open(const std::string& path, Access access, bool uncached = false);
    // A new, empty file for reading and writing. Fails with EEXIST when the name is taken: what is
    // there (a file, a folder, a link) is left exactly as it was.
    static SystemFile CreateNew(const std::string& path);
    // A scratch file for reading and writing that no other program opens by name and that is gone
    // once closed: unnamed in `folder` where the system can (empty: the temporary folder), else a
    // new file in the temporary folder that the system deletes on close.
    static SystemFile CreateTemporary(const std::string& folder);
    // The file behind an open stream, through a handle of its own (the stream may be closed after).
    static SystemFile Duplicate(FILE* stream);

    bool IsOpen() const;
    // Up to `size` bytes at `offset`: the count read, 0 at the end, -1 on an error.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size);
    // Every byte at `offset`, or false. A write that stops short (a full disk) fails with ENOSPC;
    // `written`, when given, counts what did reach the file.
    bool WriteAt(uint64_t offset, const void* data, size_t size, size_t* written = nullptr);
    // The file's size in bytes (a device's capacity), or false.
    bool Size(uint64_t& size) const;
    // Cuts or extends the file to `size` bytes.
    bool Truncate(uint64_t size);
    // The file's data on the storage before this returns.
    bool Sync();
    // Writes the file's data out and drops its pages from the system's cache, so that the next read
    // comes from the storage; false where the system cannot (Windows: open with `uncached` instead).
    bool DropFromCache();
    // Closes now and says whether the close went well.
    bool Close();
    // Hands the file to a C stream opened with `mode` ("wb", "rb", ...); this object is then
    // closed. Null (the file closed) when no stream can be made.
    FILE* ToStream(const char* mode);

private:
    friend struct SystemFileAccess;
#if defined(_WIN32)
    void* m_handle = nullptr;
    uint32_t m_sectorSize = 0;  // uncached or device reads go in whole sectors
    bool m_device = false;
#else
    int m_fd = -1;
#endif
};

namespace sysfile {

// The stream's buffer and the file's data on the storage.
bool SyncStream(FILE* stream);
// A whole file's bytes; false with errno when it cannot be read.
bool ReadAll(const std::string& path, std::string& bytes);
// Removes a file (not a folder); false with errno when it cannot.
bool Remove(const std::string& path);
// Renames `from` to `to`, replacing a file that has that name, in one step.
bool Replace(const std::string& from, const std::string& to);
// A file system path from UTF-8 and back; std::filesystem reads narrow text in the system's code
// page on Windows, these never do.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);
#if defined(_WIN32)
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// errno's name for a Windows error (ENOSPC for a full disk, EEXIST for a taken name, ...).
int ErrnoOf(unsigned long windowsError);
#endif

}  // namespace sysfile
