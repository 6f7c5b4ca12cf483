/*
 * Computes SHA-256 with the platform's library (CNG on Windows, libcrypto elsewhere) behind one
 * Digest type, used two ways. Sha256Hasher gathers bytes into fixed-size blocks and hashes them on
 * its own thread through a bounded queue, reusing drained buffers. Sha256Stream hashes on the
 * caller's thread. Digests come out as lowercase hex.
 */
#include "Sha256.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "SystemFile.h"

namespace {
std::string ToHex(const unsigned char* digest, unsigned int length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: the byte 0xA5 gives "a5".
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xF]);
    }
    return hex;
}

#if defined(_WIN32)
// SHA-256 from Windows' own cryptography (CNG). The algorithm provider is opened once and shared:
// hash objects made from it may be used on any thread, one at a time each.
BCRYPT_ALG_HANDLE Sha256Provider() {
    // Opened once, on first use. A failed open is kept as null, so every later Digest throws.
    static BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE(nullptr);
        return handle;
    }();
    return provider;
}

struct Digest {
    static constexpr unsigned kLength = 32;
    BCRYPT_HASH_HANDLE hash = nullptr;
    Digest() {
        BCRYPT_ALG_HANDLE provider = Sha256Provider();
        if (provider == nullptr || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
            throw std::runtime_error("SHA-256 is not available from the system (CNG)");
        }
    }
    ~Digest() { BCryptDestroyHash(hash); }
    void Update(const void* data, size_t size) {
        // BCryptHashData takes a non-const pointer and a ULONG length, so input goes in pieces of
        // at most 2^30 bytes: 3 GiB takes three calls.
        auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
        while (size > 0) {
            ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
            BCryptHashData(hash, bytes, piece, 0);
            bytes += piece;
            size -= piece;
        }
    }
    std::string Final() {
        unsigned char digest[kLength];
        if (!BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, kLength, 0))) throw std::runtime_error("SHA-256 failed");
        return ToHex(digest, kLength);
    }
};
#else
// SHA-256 from OpenSSL's libcrypto (which uses the processor's SHA instructions where it has them).
struct Digest {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Digest() {
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 is not available from libcrypto");
        }
    }
    ~Digest() { EVP_MD_CTX_free(ctx); }
    void Update(const void* data, size_t size) {
        if (size != 0) EVP_DigestUpdate(ctx, data, size);
    }
    std::string Final() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // For SHA-256 length comes back as 32, so only the digest's bytes are encoded.
        EVP_DigestFinal_ex(ctx, digest, &length);
        return ToHex(digest, length);
    }
};
#endif
}  // namespace

struct Sha256Hasher::Context : Digest {};
struct Sha256Stream::Context : Digest {};

Sha256Hasher::Sha256Hasher() : m_context(std::make_unique<Context>()) {
    m_current.reserve(kBlockSize);
    m_thread = std::thread([this] { Run(); });
}

Sha256Hasher::~Sha256Hasher() { Finish(); }

void Sha256Hasher::Run() {
    for (;;) {
        std::vector<uint8_t> block;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Returns only on an empty queue, so blocks still queued at closing are hashed first.
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty()) return;  // closing, and everything hashed
            block = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Queue waits on the same variable for room.
        m_changed.notify_all();  // room in the queue for a waiting writer
        m_context->Update(block.data(), block.size());
        // Cleared, not freed: its capacity goes back as a spare for the writer's next block.
        block.clear();
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_spare.size() < kMaxQueuedBlocks) m_spare.push_back(std::move(block));
    }
}

void Sha256Hasher::Queue(std::vector<uint8_t> block) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Holds the writer while kMaxQueuedBlocks blocks wait, which bounds the memory held.
    m_changed.wait(lock, [this] { return m_queue.size() < kMaxQueuedBlocks; });
    m_queue.push_back(std::move(block));
    // The caller moved m_current away. A spare or a newly reserved buffer takes its place, so
    // Update can keep filling.
    if (!m_spare.empty()) {
        m_current = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_current = std::vector<uint8_t>();
        m_current.reserve(kBlockSize);
    }
    lock.unlock();
    m_changed.notify_all();
}

void Sha256Hasher::Update(const void* data, size_t size) {
    if (m_finished || data == nullptr) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes += size;
    while (size > 0) {
        // Queues only full blocks. With 10 bytes already held, an update of kBlockSize bytes
        // queues one block and leaves 10.
        size_t take = std::min(size, kBlockSize - m_current.size());
        m_current.insert(m_current.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (m_current.size() == kBlockSize) Queue(std::move(m_current));
    }
}

std::string Sha256Hasher::Finish() {
    // Later calls, the destructor's included, give the same digest without hashing again.
    if (m_finished) return m_digest;
    m_finished = true;
    // The short last block is queued before closing, and the join ensures every block reached the
    // context before Final.
    if (!m_current.empty()) Queue(std::move(m_current));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_digest = m_context->Final();
    return m_digest;
}

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>()) {}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(const void* data, size_t size) {
    if (m_digest.empty() && data != nullptr) m_context->Update(data, size);
}

std::string Sha256Stream::Finish() {
    if (m_digest.empty()) m_digest = m_context->Final();
    return m_digest;
}

std::string Sha256Hex(const void* data, size_t size) {
    Sha256Stream stream;
    stream.Update(data, size);
    return stream.Finish();
}

bool Sha256OfFile(const std::string& path, std::string& hex, std::string& error) {
    SystemFile file = SystemFile::Open(path, SystemFile::Access::Read);
    if (!file.IsOpen()) {
        error = std::strerror(errno);
        return false;
    }
    Sha256Stream stream;
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t at = 0;
    for (;;) {
        // Reads on until a read returns 0, the end of the file. A negative result fails the whole
        // hash.
        int64_t got = file.ReadAt(at, buffer.data(), buffer.size());
        if (got < 0) {
            error = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        stream.Update(buffer.data(), static_cast<size_t>(got));
        at += static_cast<uint64_t>(got);
    }
    hex = stream.Finish();
    return true;
}
