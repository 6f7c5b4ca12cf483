// The operator's search criteria and the condition record the library searches with.
#pragma once

#include <cstdint>

#include "VOZaza.h"
#include "ZARU.h"
#include "common/RecordTypes.h"

// Values the search page's combo boxes carry.
enum StreamChoice : uint32_t { kStreamMain = 1, kStreamSub = 2 };
constexpr uint16_t kTypeAllRecords = recordtype::kAll;  // 23: motion detect has no row of its own
constexpr uint16_t kTypeSubStreamBit = 0x20;

struct SearchCriteria {
    DVRTIME start = 0;
    DVRTIME end = 0;
    int channel = 0;  // 0 every channel, else 1-64
    uint16_t typeMask = kTypeAllRecords;
    uint32_t stream = kStreamMain;
    uint32_t diskNumber = 0;
};

// All 64 bits for channel 0, else the channel's bit.
uint64_t ChannelMask(int channel);

// True only when start is strictly earlier than end.
bool IsSearchTimeValid(DVRTIME start, DVRTIME end);

// The 88-byte condition: zero except the masks, times, type mask (with 0x20 for the sub stream),
// 0xFFFF, the disk number, -1 and 1.
tag_ZRFILESEARCHCOND BuildSearchCondition(const SearchCriteria& criteria);

// The disk number a description carries in its last character (a digit; other characters give
// their distance from '0', as the recorder's descriptions were always read).
uint32_t DiskNumberFromDescription(const char* description);
