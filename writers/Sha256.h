// SHA-256 of output files: through the system's own cryptography on Windows (CNG), through
// OpenSSL's libcrypto elsewhere (which uses the processor's SHA instructions where it has them).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Hashes a stream of bytes on a thread of its own, so that the writer that feeds it only copies
// the bytes and goes on. Update copies into 1 MiB blocks and hands full blocks to the thread; at
// most a few blocks wait at a time (the writer waits when the hasher falls that far behind, so
// memory stays bounded). Used by one writing thread at a time.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void Update(const void* data, size_t size);
    // Waits for every byte given so far and returns the digest as 64 lower-case hex digits. Later
    // calls return the same text; Update after Finish is ignored.
    std::string Finish();
    uint64_t Bytes() const { return m_bytes; }

    static constexpr size_t kBlockSize = 1 << 20;
    static constexpr size_t kMaxQueuedBlocks = 8;

private:
    void Run();
    void Queue(std::vector<uint8_t> block);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_queue;
    std::vector<std::vector<uint8_t>> m_spare;  // blocks the thread is done with, for reuse
    bool m_closing = false;
    bool m_finished = false;
    std::vector<uint8_t> m_current;
    uint64_t m_bytes = 0;
    std::string m_digest;
    struct Context;
    std::unique_ptr<Context> m_context;
    std::thread m_thread;
};

// One-shot SHA-256 of bytes in memory, as 64 lower-case hex digits.
std::string Sha256Hex(const void* data, size_t size);

// An incremental SHA-256 on the calling thread (for read-backs, which hash what they read anyway).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Update(const void* data, size_t size);
    std::string Finish();  // 64 lower-case hex digits; later calls return the same

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    std::string m_digest;
};

// SHA-256 of a whole file, read in large pieces. False (and `error` in a few words) when the file
// cannot be opened or read.
bool Sha256OfFile(const std::string& path, std::string& hex, std::string& error);
