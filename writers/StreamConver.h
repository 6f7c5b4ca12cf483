// A stream converter turns the frames of one recording into one output file. The backup engine
// makes one per task through CreateStreamConver and hands it every frame, one call per frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class Sha256Hasher;
struct WrittenFileProof;

// Parameter record of Open: only the raw writer reads it (its file header).
struct StreamConverParam {
    uint32_t headerSelector;
    uint32_t headerValue;
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

// The base converter writes every frame's bytes as delivered, with no header. Its virtual
// operations keep this order; subclasses override all but the two reserved ones.
class CStreamConver {
public:
    CStreamConver();
    virtual ~CStreamConver();
    CStreamConver(const CStreamConver&) = delete;
    CStreamConver& operator=(const CStreamConver&) = delete;

    // 0 success; -1 the file cannot be created (or already exists: nothing is overwritten);
    // -2 (AVI) the muxer cannot be created.
    virtual int Open(const char* path, const StreamConverParam* param);
    virtual int Reserved2();
    // Bytes accepted; below 1 means the frame was not written (the caller fails the task).
    virtual int Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t width,
                      uint32_t height, uint32_t reserved);
    // 0 when the data so far reached the file; non-zero when the stream has failed.
    virtual int Flush();
    virtual uint32_t GetPos();
    // 0 when the file was complete and closed; non-zero when the stream had failed. Closing
    // twice does nothing the second time.
    virtual int Close();
    virtual int Reserved7();
    // Why the converter stopped taking frames, in a few English words ("the disk is full");
    // empty while nothing has gone wrong.
    virtual std::string LastError() const { return {}; }
    // The SHA-256 of the file as this converter wrote it, 64 lower-case hex digits, computed from
    // the bytes as they were written (on a thread of its own). Known once Close has finished the
    // file without an error; empty before, after a failed write or close, and from a converter
    // that does not hash its output.
    virtual std::string WrittenSha256() const { return m_writtenSha256; }
    // A file that cannot be hashed in file order as it is written (the AVI: its header, at its
    // start, is written last) has its SHA-256 taken when it is read back; this is what the writer
    // kept to prove that the bytes read back are those it wrote (see FileProof.h). Known once
    // Close has finished the file without an error; null before, after a failure, and from the
    // converters whose WrittenSha256 is known at Close.
    virtual std::shared_ptr<const WrittenFileProof> WrittenProof() const { return nullptr; }
    // The finished file will be read back (checked against the recording): a converter that can
    // then keeps the proof of the bytes it writes (WrittenProof) instead of their SHA-256, which
    // is taken once, from the file (the raw writer's by a reader following it through the file,
    // see FileProof.h), and proven by the read-back. Asked right after Open, before the first
    // frame; true when the converter keeps a proof (its WrittenSha256 then stays empty). The
    // base converter hashes as it writes.
    virtual bool ProveForReadBack() { return false; }
    // The SHA-256 of the side file the converter writes beside its output (an AVI's timestamps,
    // <name>.srt), taken as it was written; empty when there is none, before it is finished, and
    // after a failure.
    virtual std::string SideFileSha256() const { return {}; }

protected:
    // Output streams of every converter: binary, with a large buffer so that a frame costs no
    // system call of its own.
    static FILE* CreateOutput(const char* path);
    // Writes the bytes; returns the count, or 0 when the stream has failed (now or earlier).
    static int WriteBytes(FILE* file, const void* data, int size);
    static int FlushOutput(FILE* file);
    static int CloseOutput(FILE*& file);
    // Hashing of a new output: every byte that WriteHashed gets into the stream is hashed, in
    // file order; FinishHash keeps the digest only when the file was completed (`complete`).
    void StartHash();
    int WriteHashed(FILE* file, const void* data, int size);
    void FinishHash(bool complete);
    // No hash of this output after all (its proof is kept instead).
    void DropHash();

private:
    std::unique_ptr<Sha256Hasher> m_hasher;
    std::string m_writtenSha256;
    FILE* m_file = nullptr;
};

// Chooses the converter by the path's extension (any letter case): ".avi" the AVI converter,
// ".dav" the raw writer, anything else the base. Returns it open, or null.
CStreamConver* CreateStreamConver(const char* path, const StreamConverParam* param);
