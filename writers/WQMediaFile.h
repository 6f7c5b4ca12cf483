// The raw stream writer (".dav"): a 16-byte file header, then every frame exactly as delivered,
// recorder frame header included.
#pragma once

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

    static constexpr int kHeaderSize = 16;
    // "RV", the header selector, 0x04, the header value and the packed date of the parameter record.
    static void BuildHeader(const StreamConverParam& param, uint8_t header[kHeaderSize]);

private:
    FILE* m_output = nullptr;
};
