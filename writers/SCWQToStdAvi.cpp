/*
 * Drives the AVI muxer for the converter. Open makes the timestamps file first, then the AVI,
 * whose output passes through the test wrapper (when given), then the proof, then the file. Write
 * hands each frame to the muxer and adds a timestamp when the muxer's video frame number moves.
 * Close finishes both files, and only a well-finished Close lets WrittenProof give the proof.
 */
#include "SCWQToStdAvi.h"

#include <string>

CSCWQToStdAvi::CSCWQToStdAvi() = default;

CSCWQToStdAvi::CSCWQToStdAvi(AviOutputWrapper wrap, uint64_t segmentSize)
    : m_wrap(std::move(wrap)), m_segmentSize(segmentSize) {}

CSCWQToStdAvi::~CSCWQToStdAvi() { CSCWQToStdAvi::Close(); }

std::string CSCWQToStdAvi::TimestampsPath(const std::string& aviPath) {
    // Drops the last four characters: "clip.avi" gives "clip.srt", while a path of four characters
    // or fewer is kept whole and gains ".srt".
    std::string base = aviPath.size() > 4 ? aviPath.substr(0, aviPath.size() - 4) : aviPath;
    return base + ".srt";
}

int CSCWQToStdAvi::Open(const char* path, const StreamConverParam* param) {
    // Finishes any file left by an earlier Open before its state is reset.
    Close();
    m_param = param;
    m_lastError.clear();
    m_framesSeen = 0;
    std::string copy = path != nullptr ? path : "";
    if (copy.empty()) return -2;
    // The timestamps file first: when it cannot be made new, no AVI is made either.
    m_srt = std::make_unique<SrtFile>();
    if (!m_srt->Create(TimestampsPath(copy))) {
        m_lastError = m_srt->LastError();
        return -2;
    }
    // What the muxer writes is followed by the proof of the file as written (FileProof.h): the
    // file's SHA-256 is taken when it is read back.
    m_proof = std::make_shared<WrittenFileProof>();
    m_finished = false;
    m_muxer = AviFileCreate(copy.c_str(), [this](std::unique_ptr<AviOutput> file) {
        std::unique_ptr<AviOutput> out = std::make_unique<AviProofOutput>(std::move(file), m_proof);
        // The wrapper sits outside the proof, so whatever it changes is taken by the proof as what
        // the muxer wrote.
        return m_wrap ? m_wrap(std::move(out)) : std::move(out);
    });
    if (m_muxer != nullptr && m_segmentSize != 0) AviFileSetSegmentSize(m_muxer, m_segmentSize);
    if (m_muxer == nullptr) {
        m_srt->Discard();
        m_lastError = "cannot create the AVI file " + copy;
        return -2;
    }
    return 0;
}

int CSCWQToStdAvi::Reserved2() { return -1; }

int CSCWQToStdAvi::Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t,
                         uint32_t, uint32_t) {
    if (m_muxer == nullptr) return 0;
    // A code of 0 leaves the muxer's codec as it was.
    if (codec != 0) AviFileSetCodec(m_muxer, codec);
    switch (AviFileWrite(m_muxer, data, size, seconds, ms)) {
        case kAviLimitReached:
        case kAviFailed:
            m_lastError = AviFileLastError(m_muxer);
            return 0;
        default:
            break;
    }
    AviFrameTime frame = AviFileLastVideoTime(m_muxer);
    // A frame the muxer did not add as video leaves the number unchanged, so it gets no timestamp.
    if (frame.number != m_framesSeen) {
        m_framesSeen = frame.number;
        if (!m_srt->AddFrame(frame)) {
            m_lastError = m_srt->LastError();
            return 0;
        }
    }
    return size;
}

int CSCWQToStdAvi::Flush() {
    if (m_muxer == nullptr) return 0;
    // Succeeds only when the muxer flushed and the timestamps file has reported no error.
    return AviFileFlush(m_muxer) == 0 && m_srt->LastError().empty() ? 0 : -1;
}

uint32_t CSCWQToStdAvi::GetPos() { return m_muxer != nullptr ? static_cast<uint32_t>(AviFileTell(m_muxer)) : 0; }

std::string CSCWQToStdAvi::LastError() const {
    if (m_muxer != nullptr) {
        std::string now = AviFileLastError(m_muxer);
        if (!now.empty()) return now;
    }
    return m_lastError;
}

int CSCWQToStdAvi::Close() {
    if (m_muxer == nullptr) return 0;
    // Taken now because m_muxer is cleared below, and LastError can then no longer ask the muxer.
    std::string reason = AviFileLastError(m_muxer);
    if (!reason.empty() && m_lastError.empty()) m_lastError = reason;
    int result = AviFileClose(m_muxer);
    m_muxer = nullptr;
    if (result != 0 && m_lastError.empty()) m_lastError = "finishing the AVI file failed";
    if (!m_srt->Finish()) {
        if (m_lastError.empty()) m_lastError = m_srt->LastError();
        result = -1;
    }
    m_finished = result == 0;
    return result == 0 ? 0 : -1;
}

std::shared_ptr<const WrittenFileProof> CSCWQToStdAvi::WrittenProof() const {
    // Null while a muxer is open, after a Close that failed, or when the proof output left the
    // proof incomplete.
    return m_muxer == nullptr && m_finished && m_proof && m_proof->complete ? m_proof : nullptr;
}
