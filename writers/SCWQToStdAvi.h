// The AVI converter (".avi"): hands every frame to the AVI muxer, which writes the finished file
// when the converter closes, and keeps the timestamps file (<name>.srt) beside it.
#pragma once

#include <memory>

#include "AviFile.h"
#include "FileProof.h"
#include "SrtFile.h"
#include "StreamConver.h"

class CSCWQToStdAvi : public CStreamConver {
public:
    CSCWQToStdAvi();
    // For tests: `wrap` takes the muxer's output before it reaches the proof and the file (a fault
    // there is a fault of the muxer), and files go on in a new RIFF list every `segmentSize` bytes.
    CSCWQToStdAvi(AviOutputWrapper wrap, uint64_t segmentSize);
    ~CSCWQToStdAvi() override;

    int Open(const char* path, const StreamConverParam* param) override;
    int Reserved2() override;
    // Returns `size` whether or not the muxer took the frame (frames before the first key frame
    // and unknown codes are dropped by design), and 0 when the output can take no more: a failed
    // write of the AVI or of its timestamps file, or a file at the most its header can index.
    int Write(const uint8_t* data, int size, uint32_t seconds, uint16_t ms, uint32_t codec, uint32_t width,
              uint32_t height, uint32_t reserved) override;
    int Flush() override;
    uint32_t GetPos() override;
    int Close() override;
    std::string LastError() const override;
    std::shared_ptr<const WrittenFileProof> WrittenProof() const override;
    bool ProveForReadBack() override { return true; }  // an AVI is always proven, never hashed as written
    std::string SideFileSha256() const override { return m_finished && m_srt ? m_srt->WrittenSha256() : std::string(); }

    // The timestamps file of an AVI path: the same name with ".srt" in place of ".avi".
    static std::string TimestampsPath(const std::string& aviPath);

private:
    AviFileState* m_muxer = nullptr;
    std::unique_ptr<SrtFile> m_srt;
    uint64_t m_framesSeen = 0;
    const StreamConverParam* m_param = nullptr;
    std::string m_lastError;  // kept after Close, for the log line of the task's end
    AviOutputWrapper m_wrap;
    uint64_t m_segmentSize = 0;
    std::shared_ptr<WrittenFileProof> m_proof;
    bool m_finished = false;  // the last Close finished the file without an error
};
