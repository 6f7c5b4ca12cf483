// The raw stream writer (".dav"): a 16-byte file header, then every frame exactly as delivered,
// recorder frame header included.
#pragma once

#include <memory>

#include "FileProof.h"
#include "StreamConver.h"

class CWQMediaFile : public CStreamConver {
public:
    CWQMediaFile();
    ~CWQMediaFile() override;

    int Open(const char* path, const StreamConverParam* param) override;
    int Reserved2() override;
    int Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t width,
              uint32_t height, uint32_t reserved) override;
    int Flush() override;
    uint32_t GetPos() override;
    int Close() override;
    // Where the GMAC is at hand (several times faster than SHA-256), the file's bytes are proven
    // as it is written, and hashed by a reader following the writer through the file (on to its
    // end while it is read back) instead of by the writer; on Windows (HMAC, no faster than the
    // hash) it is hashed as written all the same.
    bool ProveForReadBack() override;
    std::shared_ptr<const WrittenFileProof> WrittenProof() const override { return m_proof; }

    static constexpr int kHeaderSize = 16;
    // "RV", the header selector, 0x04, the header value and the packed date of the parameter record.
    static void BuildHeader(const StreamConverParam& param, uint8_t header[kHeaderSize]);

private:
    int WriteOut(const void* data, int size);

    FILE* m_output = nullptr;
    uint8_t m_header[kHeaderSize] = {};
    int m_headerWritten = -1;  // bytes of the header written at Open; -1: none was asked for
    bool m_framesWritten = false;
    std::unique_ptr<AppendedFileProof> m_prover;      // while the file is written with a proof
    std::shared_ptr<const WrittenFileProof> m_proof;  // of the closed file
};
