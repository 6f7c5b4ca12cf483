#include "SCWQToStdAvi.h"

#include <string>

CSCWQToStdAvi::CSCWQToStdAvi() = default;

CSCWQToStdAvi::~CSCWQToStdAvi() { CSCWQToStdAvi::Close(); }

int CSCWQToStdAvi::Open(const char* path, const StreamConverParam* param) {
    Close();
    m_param = param;
    std::string copy = path != nullptr ? path : "";
    m_muxer = AviFileCreate(copy.c_str());
    m_lastError.clear();
    return m_muxer != nullptr ? 0 : -2;
}

int CSCWQToStdAvi::Reserved2() { return -1; }

int CSCWQToStdAvi::Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t,
                         uint32_t, uint32_t) {
    if (m_muxer == nullptr) return 0;
    if (codec != 0) AviFileSetCodec(m_muxer, codec);
    switch (AviFileWrite(m_muxer, data, size, seconds, ms)) {
        case kAviLimitReached:
        case kAviFailed:
            m_lastError = AviFileLastError(m_muxer);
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

std::string CSCWQToStdAvi::LastError() const {
    if (m_muxer == nullptr) return m_lastError;
    std::string now = AviFileLastError(m_muxer);
    return now.empty() ? m_lastError : now;
}

int CSCWQToStdAvi::Close() {
    if (m_muxer == nullptr) return 0;
    int result = AviFileClose(m_muxer);
    if (result != 0 && m_lastError.empty()) m_lastError = "finishing the AVI file failed";
    m_muxer = nullptr;
    return result == 0 ? 0 : -1;
}
