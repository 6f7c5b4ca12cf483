// The program's own copy of one recording found by a search, passed by value from the search page
// to the backup engine.
#pragma once

#include <cstdint>

#include "VOZaza.h"
#include "common/RecordTypes.h"

struct RecordFileInfo {
    uint16_t type = 0;     // 1 time, 2 event, 4 motion detect, 16 manual
    uint8_t codec = 0;     // 1 H.264, 2 H.265
    uint64_t locator = 0;  // byte 3 is the channel counted from 0
    DVRTIME startTime = 0;
    DVRTIME endTime = 0;
    uint16_t startMs = 0;
    uint16_t endMs = 0;
    uint32_t size = 0;  // bytes
};

// Field by field from the library's record.
inline RecordFileInfo ToRecordFileInfo(const tag_ZRFILEAVINFO& info) {
    RecordFileInfo r;
    r.type = info.type;
    r.codec = info.codec;
    r.locator = info.locator;
    r.startTime = info.startTime;
    r.endTime = info.endTime;
    r.startMs = info.startMs;
    r.endMs = info.endMs;
    r.size = info.size;
    return r;
}

// The channel as the operator sees it, counted from 1.
inline int ChannelOf(const RecordFileInfo& r) {
    return static_cast<int>((r.locator >> 24) & 0xFF) + 1;
}

inline const char* RecordTypeText(uint16_t type) {
    return recordtype::Text(type);
}
