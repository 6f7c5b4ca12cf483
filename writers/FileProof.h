// The SHA-256 of a file that is not written in file order. An AVI's header (at its start) and its
// RIFF lists' sizes are known only at its end, so no hash can follow its bytes in file order as
// they are written: SHA-256 must begin with the header. What the writer keeps instead, from the
// bytes as it writes them:
// - a one-time MAC (GMAC; HMAC-SHA256 on Windows), with a random key that never leaves the
//   process, over every byte written once and never again, in file order;
// - the bytes it writes over (the reserved parts: the header, each RIFF list's head), as they
//   finally are.
// When the finished file is read back (once, in file order), its SHA-256 is taken from the
// reserved parts as written and every other byte as read, and the MAC of those bytes must be the
// one taken while writing: only then is the digest that of the file as written. A byte changed
// between the writing and the read-back fails the MAC (the key is unknown outside the process, so
// no change can be made to pass, except with a chance below 2^-90), and a changed reserved byte is
// seen by comparison.
// A raw file, written in file order, is proven the same way (it has no reserved parts); its hash
// is taken by a reader following the writer through the file (TrailingHash), with the same MAC
// over what it read, so that the read-back needs no hash of its own.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AviFile.h"
#include "Sha256.h"
#include "SystemFile.h"

class TrailingHash;

struct WrittenFileProof {
    struct Reserved {
        uint64_t position;
        std::vector<uint8_t> bytes;  // as finally written
    };
    bool complete = false;  // every write reached the file and was accounted for, and it closed well
    uint64_t length = 0;
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 12> nonce{};
    std::array<uint8_t, 16> tag{};
    std::vector<Reserved> reserved;  // in file order, never overlapping
    // A file written once, front to back (the raw writer): its SHA-256 taken by a reader that
    // followed the writer through the file and goes on to its end once it is finished, with the
    // MAC of what it read. The read-back then takes no hash of its own. Null for the others.
    std::shared_ptr<TrailingHash> trailing;
};

// A one-time MAC over a stream of bytes: GMAC (AES-256) from OpenSSL's libcrypto; on Windows
// HMAC-SHA256 from the system's CNG (cut to 16 bytes).
class OneTimeMac {
public:
    OneTimeMac(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 12>& nonce);
    ~OneTimeMac();
    OneTimeMac(const OneTimeMac&) = delete;
    OneTimeMac& operator=(const OneTimeMac&) = delete;
    void Update(const void* data, size_t size);
    std::array<uint8_t, 16> Finish();
    // A new random key and nonce; false when the system gives no randomness.
    static bool NewKey(std::array<uint8_t, 32>& key, std::array<uint8_t, 12>& nonce);
    // Whether the MAC costs much less than a SHA-256 of the same bytes (GMAC: several GB/s); the
    // HMAC runs at the speed of SHA-256 itself.
#if defined(_WIN32)
    static constexpr bool kFasterThanSha256 = false;
#else
    static constexpr bool kFasterThanSha256 = true;
#endif

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The AVI muxer's output as seen by the proof: passes every call on and keeps the proof. Reserved
// bytes may be written over later; any other write over bytes already written, a hole, a cut or a
// failed write leaves the proof incomplete (the file is then hashed by no one).
class AviProofOutput : public AviOutput {
public:
    AviProofOutput(std::unique_ptr<AviOutput> inner, std::shared_ptr<WrittenFileProof> proof);
    ~AviProofOutput() override;

    bool Write(const void* data, size_t size) override;
    bool WritePayload(const void* data, size_t size) override;
    bool WriteReserved(const void* data, size_t size) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() const override { return m_inner->Tell(); }
    uint64_t Durable() const override { return m_inner->Durable(); }
    bool Flush() override { return m_inner->Flush(); }
    bool Truncate(uint64_t size) override;
    bool Close() override;
    int Error() const override { return m_inner->Error(); }
    void ClearError() override;

private:
    // Notes bytes written at the current position; false when the proof cannot follow them.
    bool Note(const void* data, size_t size, bool reserved);

    std::unique_ptr<AviOutput> m_inner;
    std::shared_ptr<WrittenFileProof> m_proof;
    std::unique_ptr<OneTimeMac> m_mac;
    uint64_t m_position = 0;
    uint64_t m_end = 0;
    bool m_broken = false;
    bool m_closed = false;
};

// The proof of a file written once, in file order, with no byte written over (the raw writer):
// every byte that reached the file goes through Add, in order.
class AppendedFileProof {
public:
    AppendedFileProof();
    ~AppendedFileProof();
    AppendedFileProof(const AppendedFileProof&) = delete;
    AppendedFileProof& operator=(const AppendedFileProof&) = delete;

    // A new key; false when no MAC can be had (no randomness, no MAC from the system).
    bool Start();
    void Add(const void* data, size_t size);
    // A write failed: what reached the file is not known, so the file is proven by nothing.
    void Break() { m_broken = true; }
    // The file's SHA-256 is taken by a reader following the writer through `file` (a readable
    // handle of its own on it), as far as Flushed says, and to the end once Finish does: the
    // read-back then needs no hash of its own. Given back to be watched; null when it cannot run.
    std::shared_ptr<TrailingHash> HashBehind(SystemFile file);
    // Every byte added so far has reached the file (the writer flushed it).
    void Flushed();
    // The proof of the file, once it is closed (`closedWell`: closed without an error, every
    // write done); null when the proof is not complete.
    std::shared_ptr<const WrittenFileProof> Finish(bool closedWell);

private:
    std::shared_ptr<WrittenFileProof> m_proof;
    std::unique_ptr<OneTimeMac> m_mac;
    std::shared_ptr<TrailingHash> m_trailing;
    bool m_broken = false;
};

// A reader that follows a file as it is written, on a thread of its own, and hashes (SHA-256) the
// bytes the writer says have reached the file, on to its end once it is finished; with the
// writer's own MAC over them, so that its hash counts only when the bytes it read are those
// written. The hash then overlaps the writing and the read-back instead of following them.
class TrailingHash {
public:
    // Reads through `file`, a handle of its own on the file (readable), and MACs with the
    // writer's key and nonce; does nothing when the handle is not open or no MAC can be had.
    TrailingHash(SystemFile file, const std::array<uint8_t, 32>& key, const std::array<uint8_t, 12>& nonce);
    ~TrailingHash();
    TrailingHash(const TrailingHash&) = delete;
    TrailingHash& operator=(const TrailingHash&) = delete;

    // The file's first `length` bytes are written and will not change (the writer flushed them).
    void Reached(uint64_t length);
    // The file is finished, `length` bytes long: hashes on to its end.
    void Complete(uint64_t length);

    struct Outcome {
        uint64_t length = 0;  // bytes hashed: short of the file's when reading them failed
        std::string sha256;   // of those bytes
        std::array<uint8_t, 16> tag{};
    };
    // Waits for the end of the file (or for a read that failed) and gives what was hashed.
    Outcome Result();
    uint64_t Hashed() const { return m_hashed.load(); }  // bytes hashed so far

private:
    void Run();

    SystemFile m_file;
    std::unique_ptr<OneTimeMac> m_mac;
    std::unique_ptr<Sha256Stream> m_sha256;
    std::vector<uint8_t> m_buffer;  // the piece read
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_reached = 0;   // under m_lock
    bool m_complete = false;  // under m_lock
    bool m_stopping = false;  // under m_lock
    bool m_done = false;      // under m_lock: m_outcome is final
    Outcome m_outcome;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_hashed{0};
    std::mutex m_joinLock;  // whoever joins m_thread holds it
    std::thread m_thread;
};

// A finished file read back once, in file order, in large pieces, by a reader of its own that
// keeps a few pieces ahead of the caller: the callers take its bytes one after the other
// (comparing or copying them), while every byte read passes through the MAC of the proof on the
// reader's thread and, unless a trailing reader hashed the file, the SHA-256 (on a thread of its
// own).
class ProvenReadBack {
public:
    // `uncached`: the reads bypass the system's cache where it allows, for systems that cannot
    // drop a file from it.
    ProvenReadBack(const std::string& path, std::shared_ptr<const WrittenFileProof> proof, bool uncached = false);
    ~ProvenReadBack();
    ProvenReadBack(const ProvenReadBack&) = delete;
    ProvenReadBack& operator=(const ProvenReadBack&) = delete;

    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& OpenError() const { return m_openError; }
    bool Failed() const { return m_failed; }  // reading failed (not the end of the file)
    uint64_t Offset() const { return m_offset; }

    // The next `size` bytes: false when the file ends first (or reading fails).
    bool Read(void* out, size_t size);
    bool Skip(uint64_t size);
    // Compares the next `size` bytes with `expected` (null: zeros). On a difference `at` is the
    // file offset of the first differing byte (the end of the file when it is shorter), and the
    // bytes up to it are taken.
    bool Matches(const uint8_t* expected, size_t size, uint64_t& at);
    // Reads what is left of the file; returns how many bytes that was.
    uint64_t Drain();

    struct Result {
        bool asWritten = false;      // every byte read back is the byte written
        std::string writtenSha256;   // of the file as written; empty when the read-back cannot prove it
        std::string readBackSha256;  // of the bytes read back; empty when not known
        std::string difference;      // why the bytes read back are not those written, in a few words
    };
    // Drains the file and gives the result (once).
    Result Finish();

private:
    bool Fill();
    Result Conclude();
    // The reader's thread: reads the file ahead of the caller, piece after piece, and passes every
    // byte through the MACs and the hash, in file order, while the caller compares.
    void ReadAhead();
    void Take(const uint8_t* data, size_t size, uint64_t at);
    // The reader that hashed the file as written, when there is one (the read-back hashes nothing).
    static TrailingHash* Trailing(const std::shared_ptr<const WrittenFileProof>& proof);

    static constexpr size_t kPiece = 1 << 20;
    static constexpr size_t kPieces = 4;        // read ahead of the caller, at most
    static constexpr size_t kAlignment = 4096;  // uncached reads go into aligned memory
    struct AlignedDelete {
        void operator()(uint8_t* p) const;
    };
    struct Piece {
        std::unique_ptr<uint8_t[], AlignedDelete> bytes;
        size_t size = 0;
    };

    std::string m_path;
    bool m_uncached = false;
    std::string m_openError;
    std::shared_ptr<const WrittenFileProof> m_proof;
    Piece m_pieces[kPieces];

    // The reader's own while it runs (the caller's once it has ended, at Conclude).
    SystemFile m_file;
    std::unique_ptr<OneTimeMac> m_mac;
    std::unique_ptr<Sha256Hasher> m_hasher;  // null when a trailing reader hashed the file
    uint64_t m_readEnd = 0;  // of the next byte to read from the file
    size_t m_nextReserved = 0;
    bool m_reservedDiffer = false;
    uint64_t m_reservedDifference = 0;

    // Between the two, under m_lock: pieces m_piecesTaken .. m_piecesRead-1 are read and taken
    // by the reader and wait for the caller (the first of them is the caller's current one).
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_piecesRead = 0;
    uint64_t m_piecesTaken = 0;  // pieces the caller is done with
    bool m_readDone = false;     // the reader met the end of the file, or a failure
    bool m_readFailed = false;
    bool m_stopReading = false;
    std::thread m_reader;

    // The caller's.
    const Piece* m_current = nullptr;
    size_t m_filled = 0, m_at = 0;  // of the current piece
    uint64_t m_offset = 0;          // of the next byte the caller takes
    bool m_failed = false;
    bool m_finished = false;
    Result m_result;
};

// A finished file read back once and proven by `proof`: true when its bytes are those written;
// else `error` says why in a few words. `hex` is the SHA-256 of the file as written whenever the
// read-back proves it (also when only a reserved byte was changed since), else empty.
bool ProvenSha256OfFile(const std::string& path, const std::shared_ptr<const WrittenFileProof>& proof,
                        std::string& hex, std::string& error);
