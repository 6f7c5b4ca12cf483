// Repairs an AVI file whose writing was cut off (the process was killed): its header is still
// zero and it has no index. The chunks written so far are walked, a partial last chunk is cut
// off, and the header and the index are built from what is there, so that the frames play.
#pragma once

#include <cstdint>
#include <string>

struct AviRepairReport {
    uint32_t videoFrames = 0;
    uint32_t keyFrames = 0;
    uint32_t soundChunks = 0;
    uint64_t bytesDropped = 0;  // a partial chunk at the end
    std::string message;        // what was done, or why nothing was
};

enum class AviRepairResult { Repaired, AlreadyComplete, Failed };

AviRepairResult RepairAviFile(const std::string& path, AviRepairReport& report);
