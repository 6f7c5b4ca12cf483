#include "SCWQToStdAvi.h"

#include <string>

CSCWQToStdAvi::CSCWQToStdAvi() = default;

CSCWQToStdAvi::~CSCWQToStdAvi() { CSCWQToStdAvi::Close(); }

int CSCWQToStdAvi::Open(const char* path, const StreamConverParam* param) {
    Close();
    m_param = param;
    std::string copy = path != nullptr ? path : "";
    m_muxer = AviFileCreate(copy.c_str());
    m_failureReason = "";
    return m_muxer != nullptr ? 0 : -2;
}

int CSCWQToStdAvi::Reserved2() { return -1; }

int CSCWQToStdAvi::Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t,
                         uint32_t, uint32_t) {
    if (m_muxer == nullptr) return 0;
    if (codec != 0) AviFileSetCodec(m_muxer, codec);
    switch (AviFileWrite(m_muxer, data, size, seconds, ms)) {
        case kAviLimitReached:
            m_failureReason = "the AVI file reached 4 GiB, the most its 32-bit sizes can address";
            return 0;
        case kAviFailed:
            m_failureReason = "writing the AVI file failed";
            return 0;
        default:
            return size;
    }
}

int CSCWQToStdAvi::Flush() {
    if (m_muxer == nullptr) return 0;
    return m_muxer->failed ? -1 : FlushOutput(m_muxer->file);
}

uint32_t CSCWQToStdAvi::GetPos() { return m_muxer != nullptr ? static_cast<uint32_t>(ftello(m_muxer->file)) : 0; }

int CSCWQToStdAvi::Close() {
    if (m_muxer == nullptr) return 0;
    int result = AviFileClose(m_muxer);
    m_muxer = nullptr;
    return result == 0 ? 0 : -1;
}
