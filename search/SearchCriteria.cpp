/*
 * Checks the operator's time range and packs the criteria into the library's search condition,
 * with the channel turned into a bit mask and the disk number read from the disk's description.
 */
#include "SearchCriteria.h"

#include <cstring>

#include "DvrTime.h"

uint64_t ChannelMask(int channel) {
    if (channel <= 0 || channel > 64) return ~0ull;
    // Channel 3 gives 1 << 2, so 0x4; 0 or anything past 64 gives every bit.
    return 1ull << (channel - 1);
}

bool IsSearchTimeValid(DVRTIME start, DVRTIME end) {
    DvrFields s = SplitDvrTime(start), e = SplitDvrTime(end);
    // On the same day the times compare as seconds of the day, so equal times are refused.
    if (s.year == e.year && s.month == e.month && s.day == e.day) {
        return s.hour * 3600 + s.minute * 60 + s.second < e.hour * 3600 + e.minute * 60 + e.second;
    }
    if (s.year != e.year) return s.year < e.year;
    if (s.month != e.month) return s.month < e.month;
    return s.day < e.day;
}

tag_ZRFILESEARCHCOND BuildSearchCondition(const SearchCriteria& c) {
    tag_ZRFILESEARCHCOND condition;
    std::memset(&condition, 0, sizeof condition);
    uint64_t mask = ChannelMask(c.channel);
    uint16_t typeMask = c.typeMask;
    // Only the chosen stream's mask is set; the other stays zero from the memset.
    if (c.stream == kStreamSub) {
        condition.subChannelMask = mask;
        typeMask |= kTypeSubStreamBit;
    } else {
        condition.mainChannelMask = mask;
    }
    condition.startTime = c.start;
    condition.endTime = c.end;
    condition.typeMask = typeMask;
    condition.attributeMask = 0xFFFF;
    condition.diskNumber = c.diskNumber;
    condition.maxResults = -1;
    condition.sortOrder = 1;
    return condition;
}

uint32_t DiskNumberFromDescription(const char* description) {
    if (description == nullptr || *description == '\0') return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(description[std::strlen(description) - 1]) - '0');
}
