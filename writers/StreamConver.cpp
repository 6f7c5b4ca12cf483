#include "StreamConver.h"

#include <cstdlib>

#include "CreatedFiles.h"
#include "FileOpen.h"

namespace {
constexpr size_t kOutputBuffer = 64 << 10;
}

CStreamConver::CStreamConver() = default;

CStreamConver::~CStreamConver() { CStreamConver::Close(); }

FILE* CStreamConver::CreateOutput(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    // Created new, never truncating an existing file: a backup must not destroy another.
    FILE* file = OpenNewFile(path);
    if (file == nullptr) return nullptr;
    AnnounceCreatedFile(file);
    std::setvbuf(file, nullptr, _IOFBF, kOutputBuffer);
    return file;
}

int CStreamConver::WriteBytes(FILE* file, const void* data, int size) {
    if (file == nullptr || data == nullptr || size < 1 || std::ferror(file)) return 0;
    size_t written = std::fwrite(data, 1, static_cast<size_t>(size), file);
    // A failure met while emptying the buffer belongs to earlier frames too: report it now.
    return std::ferror(file) ? 0 : static_cast<int>(written);
}

int CStreamConver::FlushOutput(FILE* file) {
    if (file == nullptr) return 0;
    int result = std::fflush(file);
    return result != 0 || std::ferror(file) ? -1 : 0;
}

int CStreamConver::CloseOutput(FILE*& file) {
    if (file == nullptr) return 0;
    bool failed = std::ferror(file) != 0;
    failed = std::fclose(file) != 0 || failed;
    file = nullptr;
    return failed ? -1 : 0;
}

int CStreamConver::Open(const char* path, const StreamConverParam*) {
    Close();
    m_file = CreateOutput(path);
    return m_file != nullptr ? 0 : -1;
}

int CStreamConver::Reserved2() { return -1; }

int CStreamConver::Write(const uint8_t* data, int size, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return WriteBytes(m_file, data, size);
}

int CStreamConver::Flush() { return FlushOutput(m_file); }

uint32_t CStreamConver::GetPos() { return m_file != nullptr ? static_cast<uint32_t>(ftello(m_file)) : 0; }

int CStreamConver::Close() { return CloseOutput(m_file); }

int CStreamConver::Reserved7() { return -1; }
