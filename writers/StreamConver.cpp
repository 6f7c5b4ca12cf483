/*
 * The base stream converter creates its output new with a 64 KiB buffer, writes each frame's bytes
 * as given, and feeds the bytes written to a background hasher. It keeps the digest only when
 * Close succeeds. Its static helpers are shared with subclasses. The stream's error flag persists
 * across calls, so after one failed write every later write returns 0.
 */
#include "StreamConver.h"

#include <cstdlib>

#include "CreatedFiles.h"
#include "FileOpen.h"
#include "Sha256.h"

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
    // A stream that has already failed takes nothing more, which keeps the file a prefix of the
    // frames delivered so far.
    if (file == nullptr || data == nullptr || size < 1 || std::ferror(file)) return 0;
    size_t written = std::fwrite(data, 1, static_cast<size_t>(size), file);
    // A failure met while emptying the buffer belongs to earlier frames too: report it now.
    return std::ferror(file) ? 0 : static_cast<int>(written);
}

int CStreamConver::FlushOutput(FILE* file) {
    if (file == nullptr) return 0;
    int result = std::fflush(file);
    // Fails when either the flush itself or any earlier write left the error flag set.
    return result != 0 || std::ferror(file) ? -1 : 0;
}

int CStreamConver::CloseOutput(FILE*& file) {
    if (file == nullptr) return 0;
    // The error flag is read before fclose, because the stream cannot be queried once it is
    // closed.
    bool failed = std::ferror(file) != 0;
    failed = std::fclose(file) != 0 || failed;
    file = nullptr;
    return failed ? -1 : 0;
}

void CStreamConver::StartHash() {
    m_writtenSha256.clear();
    m_hasher = std::make_unique<Sha256Hasher>();
}

int CStreamConver::WriteHashed(FILE* file, const void* data, int size) {
    int written = WriteBytes(file, data, size);
    // Only bytes that fwrite accepted are hashed, so the digest follows the file's contents.
    if (m_hasher && written > 0) m_hasher->Update(data, static_cast<size_t>(written));
    return written;
}

void CStreamConver::FinishHash(bool complete) {
    if (!m_hasher) return;
    std::string digest = m_hasher->Finish();
    m_hasher.reset();
    // On a failed close the digest is discarded, leaving WrittenSha256 empty.
    m_writtenSha256 = complete ? digest : std::string();
}

void CStreamConver::DropHash() {
    m_hasher.reset();
    m_writtenSha256.clear();
}

int CStreamConver::Open(const char* path, const StreamConverParam*) {
    // Closing first means reopening finishes the previous file and its hash before the new one
    // starts.
    Close();
    m_file = CreateOutput(path);
    if (m_file != nullptr) StartHash();
    return m_file != nullptr ? 0 : -1;
}

int CStreamConver::Reserved2() { return -1; }

int CStreamConver::Write(const uint8_t* data, int size, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return WriteHashed(m_file, data, size);
}

int CStreamConver::Flush() { return FlushOutput(m_file); }

// ftello is cast to 32 bits, so positions past 4 GiB wrap around.
uint32_t CStreamConver::GetPos() { return m_file != nullptr ? static_cast<uint32_t>(ftello(m_file)) : 0; }

int CStreamConver::Close() {
    if (m_file == nullptr) return 0;
    int result = CloseOutput(m_file);
    // A hash is kept only when the close itself succeeded.
    FinishHash(result == 0);
    return result;
}

int CStreamConver::Reserved7() { return -1; }
