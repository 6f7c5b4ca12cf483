#include "WQMediaFile.h"

#include <cstring>

CWQMediaFile::CWQMediaFile() = default;

CWQMediaFile::~CWQMediaFile() { CWQMediaFile::Close(); }

void CWQMediaFile::BuildHeader(const StreamConverParam& p, uint8_t header[kHeaderSize]) {
    std::memset(header, 0, kHeaderSize);
    header[0] = 0x52;
    header[1] = 0x56;
    header[5] = p.headerSelector == 10 ? 0x01 : 0x11;
    header[6] = 0x04;
    header[7] = static_cast<uint8_t>(p.headerValue);
    uint32_t packed = (p.year % 100) << 26 | (p.month & 0xF) << 22 | (p.day & 0x1F) << 17 | (p.hour & 0x1F) << 12 |
                      (p.minute & 0x3F) << 6 | (p.second & 0x3F);
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(packed >> (8 * i));
}

int CWQMediaFile::Open(const char* path, const StreamConverParam* param) {
    Close();
    m_output = CreateOutput(path);
    if (m_output == nullptr) return -1;
    StartHash();
    if (param != nullptr) {
        uint8_t header[kHeaderSize];
        BuildHeader(*param, header);
        WriteHashed(m_output, header, kHeaderSize);
    }
    return 0;
}

int CWQMediaFile::Reserved2() { return 0; }

int CWQMediaFile::Write(const uint8_t* data, int size, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return WriteHashed(m_output, data, size);
}

int CWQMediaFile::Flush() { return FlushOutput(m_output); }

uint32_t CWQMediaFile::GetPos() { return m_output != nullptr ? static_cast<uint32_t>(ftello(m_output)) : 0; }

int CWQMediaFile::Close() {
    if (m_output == nullptr) return 0;
    int result = CloseOutput(m_output);
    FinishHash(result == 0);
    return result;
}
