#include "FileProof.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "SystemFile.h"

namespace {
// Compares in a time that does not depend on where the bytes differ.
bool SameTag(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b) {
    uint8_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<uint8_t>(a[i] ^ b[i]);
    return differ == 0;
}
}  // namespace

// ---- the MAC -----------------------------------------------------------------------------------

#if defined(_WIN32)
// On Windows, from the system's own cryptography (CNG): HMAC-SHA256 with the one-time key (which
// needs no nonce), its first 16 bytes as the tag.
namespace {
BCRYPT_ALG_HANDLE HmacProvider() {
    static BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
            return BCRYPT_ALG_HANDLE(nullptr);
        }
        return handle;
    }();
    return provider;
}
}  // namespace

struct OneTimeMac::Context {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Context() {
        if (hash != nullptr) BCryptDestroyHash(hash);
    }
};

OneTimeMac::OneTimeMac(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 12>&)
    : m_context(std::make_unique<Context>()) {
    BCRYPT_ALG_HANDLE provider = HmacProvider();
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(BCryptCreateHash(provider, &m_context->hash, nullptr, 0, const_cast<uint8_t*>(key.data()),
                                         static_cast<ULONG>(key.size()), 0))) {
        throw std::runtime_error("HMAC-SHA256 is not available from the system (CNG)");
    }
}

OneTimeMac::~OneTimeMac() = default;

void OneTimeMac::Update(const void* data, size_t size) {
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0) {
        ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        BCryptHashData(m_context->hash, bytes, piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::array<uint8_t, 16> OneTimeMac::Finish() {
    uint8_t digest[32] = {};
    std::array<uint8_t, 16> tag{};
    if (BCRYPT_SUCCESS(BCryptFinishHash(m_context->hash, digest, sizeof digest, 0))) {
        std::memcpy(tag.data(), digest, tag.size());
    }
    return tag;
}

bool OneTimeMac::NewKey(std::array<uint8_t, 32>& key, std::array<uint8_t, 12>& nonce) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, key.data(), static_cast<ULONG>(key.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG)) &&
           BCRYPT_SUCCESS(BCryptGenRandom(nullptr, nonce.data(), static_cast<ULONG>(nonce.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
#else
// Elsewhere, GMAC (AES-256) from OpenSSL's libcrypto, which runs at several GB/s where the
// processor has the instructions for it.
struct OneTimeMac::Context {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;
    ~Context() {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

OneTimeMac::OneTimeMac(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 12>& nonce)
    : m_context(std::make_unique<Context>()) {
    m_context->mac = EVP_MAC_fetch(nullptr, "GMAC", nullptr);
    m_context->ctx = m_context->mac != nullptr ? EVP_MAC_CTX_new(m_context->mac) : nullptr;
    char cipher[] = "AES-256-GCM";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
        OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_IV, const_cast<uint8_t*>(nonce.data()), nonce.size()),
        OSSL_PARAM_construct_end()};
    if (m_context->ctx == nullptr || EVP_MAC_init(m_context->ctx, key.data(), key.size(), params) != 1) {
        throw std::runtime_error("GMAC is not available from libcrypto");
    }
}

OneTimeMac::~OneTimeMac() = default;

void OneTimeMac::Update(const void* data, size_t size) {
    if (size != 0) EVP_MAC_update(m_context->ctx, static_cast<const unsigned char*>(data), size);
}

std::array<uint8_t, 16> OneTimeMac::Finish() {
    std::array<uint8_t, 16> tag{};
    size_t length = 0;
    EVP_MAC_final(m_context->ctx, tag.data(), &length, tag.size());
    return tag;
}

bool OneTimeMac::NewKey(std::array<uint8_t, 32>& key, std::array<uint8_t, 12>& nonce) {
    return RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 &&
           RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) == 1;
}
#endif

// ---- the writer's side ---------------------------------------------------------------------------

AviProofOutput::AviProofOutput(std::unique_ptr<AviOutput> inner, std::shared_ptr<WrittenFileProof> proof)
    : m_inner(std::move(inner)), m_proof(std::move(proof)) {
    *m_proof = WrittenFileProof{};
    try {
        if (OneTimeMac::NewKey(m_proof->key, m_proof->nonce)) {
            m_mac = std::make_unique<OneTimeMac>(m_proof->key, m_proof->nonce);
        }
    } catch (const std::exception&) {
        m_mac.reset();
    }
    if (!m_mac) m_broken = true;  // the file is written all the same; no one can hash it
}

AviProofOutput::~AviProofOutput() { AviProofOutput::Close(); }

bool AviProofOutput::Note(const void* data, size_t size, bool reserved) {
    if (m_broken) return false;
    if (m_position == m_end) {  // new bytes at the end
        if (reserved) {
            auto& parts = m_proof->reserved;
            const auto* bytes = static_cast<const uint8_t*>(data);
            if (!parts.empty() && parts.back().position + parts.back().bytes.size() == m_position) {
                parts.back().bytes.insert(parts.back().bytes.end(), bytes, bytes + size);
            } else {
                parts.push_back({m_position, std::vector<uint8_t>(bytes, bytes + size)});
            }
        } else if (m_mac) {
            m_mac->Update(data, size);
        }
        return true;
    }
    // Over bytes already written: only inside one reserved part.
    for (auto& part : m_proof->reserved) {
        if (m_position >= part.position && m_position + size <= part.position + part.bytes.size()) {
            std::memcpy(part.bytes.data() + (m_position - part.position), data, size);
            return true;
        }
    }
    return false;
}

bool AviProofOutput::Write(const void* data, size_t size) {
    if ((data == nullptr && size > 0) || !Note(data, size, false)) m_broken = true;
    bool ok = m_inner->Write(data, size);
    if (!ok) m_broken = true;
    m_position += size;
    m_end = std::max(m_end, m_position);
    return ok;
}

bool AviProofOutput::WritePayload(const void* data, size_t size) {
    if ((data == nullptr && size > 0) || !Note(data, size, false)) m_broken = true;
    bool ok = m_inner->WritePayload(data, size);
    if (!ok) m_broken = true;
    m_position += size;
    m_end = std::max(m_end, m_position);
    return ok;
}

bool AviProofOutput::WriteReserved(const void* data, size_t size) {
    if ((data == nullptr && size > 0) || m_position != m_end || !Note(data, size, true)) m_broken = true;
    bool ok = m_inner->WriteReserved(data, size);
    if (!ok) m_broken = true;
    m_position += size;
    m_end = std::max(m_end, m_position);
    return ok;
}

bool AviProofOutput::Seek(uint64_t position) {
    bool ok = m_inner->Seek(position);
    if (ok) {
        m_position = position;
    } else {
        m_broken = true;
    }
    return ok;
}

bool AviProofOutput::Truncate(uint64_t size) {
    // Only a failed file is cut back: the bytes it loses cannot be taken out of the MAC.
    if (size != m_end) m_broken = true;
    return m_inner->Truncate(size);
}

void AviProofOutput::ClearError() {
    m_broken = true;  // a write failed: what reached the file is not known
    m_inner->ClearError();
}

bool AviProofOutput::Close() {
    if (m_closed) return m_inner->Close();
    m_closed = true;
    bool ok = m_inner->Close();
    if (m_mac) m_proof->tag = m_mac->Finish();
    m_proof->length = m_end;
    m_proof->complete = ok && !m_broken && m_inner->Error() == 0;
    return ok;
}

AppendedFileProof::AppendedFileProof() = default;
AppendedFileProof::~AppendedFileProof() = default;

bool AppendedFileProof::Start() {
    m_proof = std::make_shared<WrittenFileProof>();
    m_mac.reset();
    m_broken = false;
    try {
        if (OneTimeMac::NewKey(m_proof->key, m_proof->nonce)) {
            m_mac = std::make_unique<OneTimeMac>(m_proof->key, m_proof->nonce);
        }
    } catch (const std::exception&) {
        m_mac.reset();
    }
    if (!m_mac) m_proof.reset();
    return m_mac != nullptr;
}

void AppendedFileProof::Add(const void* data, size_t size) {
    if (!m_mac || m_broken) return;
    if (data == nullptr && size > 0) {
        m_broken = true;
        return;
    }
    m_mac->Update(data, size);
    m_proof->length += size;
}

std::shared_ptr<TrailingHash> AppendedFileProof::HashBehind(SystemFile file) {
    // Without a handle of its own it would hash nothing, and the read-back would then have to
    // read the file twice: it hashes the file itself instead.
    if (!m_mac || !m_proof || !file.IsOpen()) return nullptr;
    auto trailing = std::make_shared<TrailingHash>(std::move(file), m_proof->key, m_proof->nonce);
    m_trailing = trailing;
    return trailing;
}

void AppendedFileProof::Flushed() {
    if (m_trailing && m_proof && !m_broken) m_trailing->Reached(m_proof->length);
}

std::shared_ptr<const WrittenFileProof> AppendedFileProof::Finish(bool closedWell) {
    if (!m_mac || !m_proof) return nullptr;
    m_proof->tag = m_mac->Finish();
    m_mac.reset();
    m_proof->complete = closedWell && !m_broken;
    if (m_proof->complete && m_trailing) {
        m_trailing->Complete(m_proof->length);
        m_proof->trailing = std::move(m_trailing);
    }
    m_trailing.reset();  // an incomplete file is hashed by no one: its reader stops
    std::shared_ptr<const WrittenFileProof> proof = m_proof->complete ? m_proof : nullptr;
    m_proof.reset();
    return proof;
}

// ---- the reader trailing the writer ------------------------------------------------------------

TrailingHash::TrailingHash(SystemFile file, const std::array<uint8_t, 32>& key, const std::array<uint8_t, 12>& nonce)
    : m_file(std::move(file)) {
    if (m_file.IsOpen()) {
        try {
            m_mac = std::make_unique<OneTimeMac>(key, nonce);
        } catch (const std::exception&) {
            m_mac.reset();
        }
    }
    if (!m_mac) {
        m_done = true;  // hashes nothing: the read-back finds it so and has the file hashed again
        return;
    }
    // Made here, by the writer's thread, not by the reader's (which would leave them in an
    // allocator's arena of its own, one per short-lived thread, and the process's memory grows).
    m_sha256 = std::make_unique<Sha256Stream>();
    m_buffer.resize(1 << 20);
    m_thread = std::thread([this] { Run(); });
}

TrailingHash::~TrailingHash() {
    std::lock_guard<std::mutex> joining(m_joinLock);
    if (m_thread.joinable()) {
        m_stop = true;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

void TrailingHash::Reached(uint64_t length) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (length <= m_reached || m_complete) return;
        m_reached = length;
    }
    m_changed.notify_all();
}

void TrailingHash::Complete(uint64_t length) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_complete) return;
        m_reached = std::max(m_reached, length);
        m_complete = true;
    }
    m_changed.notify_all();
}

void TrailingHash::Run() {
    std::vector<uint8_t>& buffer = m_buffer;
    Sha256Stream& sha256 = *m_sha256;
    uint64_t hashed = 0;
    bool failed = false;
    while (!failed) {
        uint64_t reached;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_stopping || m_complete || m_reached > hashed; });
            if (m_stopping || (m_complete && hashed == m_reached)) break;
            reached = m_reached;
        }
        while (hashed < reached && !m_stop.load(std::memory_order_relaxed)) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), reached - hashed));
            const int64_t got = m_file.ReadAt(hashed, buffer.data(), want);
            if (got != static_cast<int64_t>(want)) {  // the file is not as the writer said: hash no more
                failed = true;
                break;
            }
            sha256.Update(buffer.data(), want);
            m_mac->Update(buffer.data(), want);
            hashed += want;
            m_hashed = hashed;
        }
    }
    // Only what was hashed completely is handed on.
    Outcome outcome;
    outcome.length = hashed;
    outcome.sha256 = sha256.Finish();
    outcome.tag = m_mac->Finish();
    // Nothing is held longer than needed: the file, the piece, the contexts.
    m_file = SystemFile();
    std::vector<uint8_t>().swap(m_buffer);
    m_sha256.reset();
    m_mac.reset();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_outcome = std::move(outcome);
        m_done = true;
    }
    m_changed.notify_all();
}

TrailingHash::Outcome TrailingHash::Result() {
    // Its thread is done with once the outcome is final: joined here, so that a proof kept on (with
    // its task's row) holds no thread's stack.
    std::lock_guard<std::mutex> joining(m_joinLock);
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_done; });
    }
    if (m_thread.joinable()) m_thread.join();
    return m_outcome;
}

// ---- the read-back -----------------------------------------------------------------------------

ProvenReadBack::ProvenReadBack(const std::string& path, std::shared_ptr<const WrittenFileProof> proof, bool uncached)
    : m_path(path), m_uncached(uncached), m_proof(std::move(proof)) {
    for (Piece& piece : m_pieces) {
        piece.bytes.reset(static_cast<uint8_t*>(::operator new(kPiece, std::align_val_t(kAlignment))));
    }
    if (Trailing(m_proof) == nullptr) m_hasher = std::make_unique<Sha256Hasher>();
    try {
        if (m_proof && m_proof->complete) m_mac = std::make_unique<OneTimeMac>(m_proof->key, m_proof->nonce);
    } catch (const std::exception&) {
        m_mac.reset();  // the result then says no proof was kept
    }
    m_file = SystemFile::Open(path, SystemFile::Access::Read, uncached);
    if (!m_file.IsOpen()) {
        m_openError = std::strerror(errno);
        m_readDone = true;
        return;
    }
    m_reader = std::thread([this] { ReadAhead(); });
}

ProvenReadBack::~ProvenReadBack() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopReading = true;
    }
    m_changed.notify_all();
    if (m_reader.joinable()) m_reader.join();
}

void ProvenReadBack::AlignedDelete::operator()(uint8_t* p) const { ::operator delete(p, std::align_val_t(kAlignment)); }

void ProvenReadBack::ReadAhead() {
    bool failed = false;
    for (;;) {
        Piece* piece = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_stopReading || m_piecesRead - m_piecesTaken < kPieces; });
            if (m_stopReading) break;
            piece = &m_pieces[m_piecesRead % kPieces];
        }
        const int64_t got = m_file.ReadAt(m_readEnd, piece->bytes.get(), kPiece);
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        piece->size = static_cast<size_t>(got);
        Take(piece->bytes.get(), piece->size, m_readEnd);
        m_readEnd += piece->size;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_piecesRead;
        }
        m_changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_readDone = true;
        m_readFailed = failed;
    }
    m_changed.notify_all();
}

TrailingHash* ProvenReadBack::Trailing(const std::shared_ptr<const WrittenFileProof>& proof) {
    return proof && proof->complete ? proof->trailing.get() : nullptr;
}

// Every byte read passes here once, in file order. Reserved parts are compared with what was
// written and hashed as written; every other byte is MACed as read, and hashed unless a trailing
// reader hashed the file.
void ProvenReadBack::Take(const uint8_t* data, size_t size, uint64_t at) {
    static const std::vector<WrittenFileProof::Reserved> kNone;
    const std::vector<WrittenFileProof::Reserved>& parts = m_proof ? m_proof->reserved : kNone;
    while (size > 0) {
        while (m_nextReserved < parts.size() &&
               parts[m_nextReserved].position + parts[m_nextReserved].bytes.size() <= at) {
            ++m_nextReserved;
        }
        if (m_nextReserved < parts.size() && parts[m_nextReserved].position <= at) {
            const auto& part = parts[m_nextReserved];
            const uint8_t* written = part.bytes.data() + (at - part.position);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, part.position + part.bytes.size() - at));
            if (!m_reservedDiffer && std::memcmp(written, data, n) != 0) {
                size_t i = 0;
                while (written[i] == data[i]) ++i;
                m_reservedDiffer = true;
                m_reservedDifference = at + i;
            }
            if (m_hasher) m_hasher->Update(written, n);
            data += n;
            at += n;
            size -= n;
            continue;
        }
        size_t n = size;
        if (m_nextReserved < parts.size()) n = static_cast<size_t>(std::min<uint64_t>(n, parts[m_nextReserved].position - at));
        if (m_mac) m_mac->Update(data, n);
        if (m_hasher) m_hasher->Update(data, n);
        data += n;
        at += n;
        size -= n;
    }
}

// The caller is done with its current piece (the reader may fill it again): the next one, once
// the reader has it; false at the end of the file or when reading failed.
bool ProvenReadBack::Fill() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_current != nullptr) {
        m_current = nullptr;
        ++m_piecesTaken;
        m_changed.notify_all();
    }
    m_at = m_filled = 0;
    m_changed.wait(lock, [this] { return m_piecesRead > m_piecesTaken || m_readDone; });
    if (m_piecesRead == m_piecesTaken) {
        m_failed = m_readFailed;
        return false;
    }
    m_current = &m_pieces[m_piecesTaken % kPieces];
    m_filled = m_current->size;
    return true;
}

bool ProvenReadBack::Read(void* out, size_t size) {
    auto* to = static_cast<uint8_t*>(out);
    while (size > 0) {
        if (m_at == m_filled && !Fill()) return false;
        size_t take = std::min(size, m_filled - m_at);
        std::memcpy(to, m_current->bytes.get() + m_at, take);
        m_at += take;
        m_offset += take;
        to += take;
        size -= take;
    }
    return true;
}

bool ProvenReadBack::Skip(uint64_t size) {
    while (size > 0) {
        if (m_at == m_filled && !Fill()) return false;
        size_t take = static_cast<size_t>(std::min<uint64_t>(size, m_filled - m_at));
        m_at += take;
        m_offset += take;
        size -= take;
    }
    return true;
}

bool ProvenReadBack::Matches(const uint8_t* expected, size_t size, uint64_t& at) {
    static const uint8_t kZeros[4096] = {};
    while (size > 0) {
        if (m_at == m_filled && !Fill()) {
            at = m_offset;
            return false;
        }
        size_t take = std::min(size, m_filled - m_at);
        if (expected == nullptr) take = std::min(take, sizeof kZeros);
        const uint8_t* want = expected != nullptr ? expected : kZeros;
        const uint8_t* have = m_current->bytes.get() + m_at;
        if (std::memcmp(have, want, take) != 0) {
            size_t i = 0;
            while (have[i] == want[i]) ++i;
            m_at += i;
            m_offset += i;
            at = m_offset;
            return false;
        }
        m_at += take;
        m_offset += take;
        if (expected != nullptr) expected += take;
        size -= take;
    }
    return true;
}

uint64_t ProvenReadBack::Drain() {
    uint64_t left = m_filled - m_at;
    m_offset += left;
    m_at = m_filled;
    while (Fill()) {
        left += m_filled;
        m_offset += m_filled;
        m_at = m_filled;
    }
    return left;
}

ProvenReadBack::Result ProvenReadBack::Finish() {
    if (!m_finished) {
        m_finished = true;
        m_result = Conclude();
    }
    return m_result;
}

ProvenReadBack::Result ProvenReadBack::Conclude() {
    Result result;
    Drain();
    if (m_reader.joinable()) m_reader.join();  // it met the end: what it kept is the caller's now
    // The digest: the read-back's own, or that of a trailing reader whose bytes were those written.
    std::string digest;
    bool trailingProven = false;
    if (m_hasher) {
        digest = m_hasher->Finish();
    } else if (TrailingHash* trailing = Trailing(m_proof)) {
        const TrailingHash::Outcome hashed = trailing->Result();
        trailingProven = hashed.length == m_proof->length && SameTag(hashed.tag, m_proof->tag);
        if (trailingProven) digest = hashed.sha256;
    }
    if (!m_file.IsOpen()) {
        result.difference = "the file cannot be read back (" + m_openError + ")";
        return result;
    }
    if (m_failed) {
        result.difference = "reading the file back failed at byte " + std::to_string(m_readEnd);
        return result;
    }
    const bool proven = m_proof && m_proof->complete && m_mac;
    const bool sameBytes = proven && m_readEnd == m_proof->length && SameTag(m_mac->Finish(), m_proof->tag);
    if (sameBytes && !m_hasher && !trailingProven) {
        // The file read back is the one written, but the trailing reader did not read those bytes
        // (they were changed and changed back since, or its reading failed): hashed once more, by
        // a read-back of its own, proven in turn (and giving the digest of the bytes it reads).
        auto again = std::make_shared<WrittenFileProof>(*m_proof);
        again->trailing.reset();
        ProvenReadBack second(m_path, std::move(again), m_uncached);
        return second.Finish();
    }
    // The read-back's digest took the reserved parts as written, the trailing reader's all bytes as
    // written: it is that of the bytes read back only when those were read back unchanged;
    // otherwise the file is hashed once more, as it now is.
    if (m_hasher ? !m_reservedDiffer : sameBytes && trailingProven) {
        result.readBackSha256 = digest;
    } else {
        std::string error;
        Sha256OfFile(m_path, result.readBackSha256, error);
    }
    if (!proven) {
        result.difference = "no SHA-256 was taken while the file was written";
        return result;
    }
    if (m_readEnd != m_proof->length) {
        result.difference = "the file read back is " + std::to_string(m_readEnd) + " bytes long, " +
                            std::to_string(m_proof->length) + " were written";
        return result;
    }
    if (!sameBytes) {
        result.difference = "the bytes read back are not those written";
        return result;
    }
    result.writtenSha256 = digest;
    if (m_reservedDiffer) {
        result.difference = "byte " + std::to_string(m_reservedDifference) + " read back is not the one written";
        return result;
    }
    result.asWritten = true;
    return result;
}

bool ProvenSha256OfFile(const std::string& path, const std::shared_ptr<const WrittenFileProof>& proof,
                        std::string& hex, std::string& error) {
    ProvenReadBack file(path, proof);
    ProvenReadBack::Result result = file.Finish();
    hex = result.writtenSha256;
    error = result.difference;
    return result.asWritten;
}
