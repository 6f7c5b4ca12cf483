/*
 * Writes a raw stream file. Open creates the output, starts the running hash and writes the
 * 16-byte header; each Write appends a frame unchanged; Close closes the output and finishes the
 * hash and any proof, passing along whether the close succeeded. ProveForReadBack must come after
 * Open and before the first Write, because it moves the header bytes already hashed into the proof
 * and hands the hashing to a second handle.
 */
#include "WQMediaFile.h"

#include <cstring>

#include "SystemFile.h"

CWQMediaFile::CWQMediaFile() = default;

CWQMediaFile::~CWQMediaFile() { CWQMediaFile::Close(); }

void CWQMediaFile::BuildHeader(const StreamConverParam& p, uint8_t header[kHeaderSize]) {
    std::memset(header, 0, kHeaderSize);
    header[0] = 0x52;
    header[1] = 0x56;
    header[5] = p.headerSelector == 10 ? 0x01 : 0x11;
    header[6] = 0x04;
    header[7] = static_cast<uint8_t>(p.headerValue);
    // From the top bits down: year mod 100 from bit 26, month from 22, day from 17, hour from 12,
    // minute from 6, and second in the low 6 bits; byte 8 takes the lowest byte.
    uint32_t packed = (p.year % 100) << 26 | (p.month & 0xF) << 22 | (p.day & 0x1F) << 17 | (p.hour & 0x1F) << 12 |
                      (p.minute & 0x3F) << 6 | (p.second & 0x3F);
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(packed >> (8 * i));
}

int CWQMediaFile::Open(const char* path, const StreamConverParam* param) {
    Close();
    m_proof.reset();
    m_prover.reset();
    m_framesWritten = false;
    // Stays -1 unless a header is asked for; otherwise it holds what WriteHashed returned for the
    // header.
    m_headerWritten = -1;
    m_output = CreateOutput(path);
    if (m_output == nullptr) return -1;
    StartHash();
    if (param != nullptr) {
        BuildHeader(*param, m_header);
        m_headerWritten = WriteHashed(m_output, m_header, kHeaderSize);
    }
    return 0;
}

bool CWQMediaFile::ProveForReadBack() {
    if (m_prover) return true;
    // Refused once a frame is written, because those bytes exist only in the hash and cannot move
    // into the proof.
    if (!OneTimeMac::kFasterThanSha256 || m_output == nullptr || m_framesWritten) return false;
    auto prover = std::make_unique<AppendedFileProof>();
    if (!prover->Start()) return false;  // hashed as written, then
    // The header went into the hash at Open: it goes into the proof instead.
    if (m_headerWritten > 0) prover->Add(m_header, static_cast<size_t>(m_headerWritten));
    // A header write that put no bytes into the file is marked with Break.
    if (m_headerWritten == 0) prover->Break();
    DropHash();
    // The SHA-256 is taken by a reader following the writer through the file (a handle of its
    // own), on to its end once it is finished, while the file is read back.
    prover->HashBehind(SystemFile::Duplicate(m_output));
    m_prover = std::move(prover);
    return true;
}

int CWQMediaFile::WriteOut(const void* data, int size) {
    if (!m_prover) return WriteHashed(m_output, data, size);
    int written = WriteBytes(m_output, data, size);
    // Only bytes that reached the file go into the proof.
    if (written > 0) m_prover->Add(data, static_cast<size_t>(written));
    return written;
}

int CWQMediaFile::Reserved2() { return 0; }

int CWQMediaFile::Write(const uint8_t* data, int size, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    m_framesWritten = true;
    return WriteOut(data, size);
}

int CWQMediaFile::Flush() {
    const int result = FlushOutput(m_output);
    // The prover learns of a flush only when the flush succeeded.
    if (result == 0 && m_prover) m_prover->Flushed();
    return result;
}

uint32_t CWQMediaFile::GetPos() { return m_output != nullptr ? static_cast<uint32_t>(ftello(m_output)) : 0; }

int CWQMediaFile::Close() {
    if (m_output == nullptr) return 0;
    int result = CloseOutput(m_output);
    if (m_prover) {
        m_proof = m_prover->Finish(result == 0);
        m_prover.reset();
    }
    FinishHash(result == 0);
    return result;
}
