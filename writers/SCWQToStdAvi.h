// The AVI converter (".avi"): hands every frame to the AVI muxer, which writes the finished file
// when the converter closes.
#pragma once

#include "AviFile.h"
#include "StreamConver.h"

class CSCWQToStdAvi : public CStreamConver {
public:
    CSCWQToStdAvi();
    ~CSCWQToStdAvi() override;

    int Open(const char* path, const StreamConverParam* param) override;
    int Reserved2() override;
    // Returns `size` whether or not the muxer took the frame (frames before the first key frame
    // and unknown codes are dropped by design), and 0 when the output can take no more: a failed
    // write, or a file that reached the 4 GiB that an AVI can address.
    int Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t width,
              uint32_t height, uint32_t reserved) override;
    int Flush() override;
    uint32_t GetPos() override;
    int Close() override;

    std::string LastError() const override;
    AviFileState* Muxer() { return m_muxer; }

private:
    AviFileState* m_muxer = nullptr;
    const StreamConverParam* m_param = nullptr;
    std::string m_lastError;  // kept after Close, for the log line of the task's end
};
