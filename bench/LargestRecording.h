// The largest recording of an open recorder disk: what the benchmarks read.
#pragma once

#include <cstring>

#include "DvrTime.h"
#include "ZARU.h"

// Searches every channel, stream and type over all of recorder time; false when the disk has no
// recording.
inline bool FindLargestRecording(ZRHANDLE disk, uint32_t diskNumber, tag_ZRFILEAVINFO& largest) {
    tag_ZRFILESEARCHCOND condition;
    std::memset(&condition, 0, sizeof condition);
    condition.mainChannelMask = condition.subChannelMask = ~0ull;
    condition.startTime = MakeDvrTime(2000, 1, 1, 0, 0, 0);
    condition.endTime = MakeDvrTime(2063, 12, 31, 23, 59, 59);
    condition.typeMask = 0x3F;
    condition.attributeMask = 0xFFFF;
    condition.diskNumber = diskNumber;
    condition.maxResults = -1;
    ZRHANDLE search = nullptr;
    if (ZARUFileSearchAVOpen(&search, disk, &condition, {}) != ZARU_OK) return false;
    IZRFileAVList* list = new IZRFileAVList();
    ZARUFileSearchAVNext(search, list, 0);
    ZARUFileClose(search);
    bool found = false;
    for (ZRPOSITION p = list->GetHead(); p != nullptr; p = list->GetNext(p)) {
        const tag_ZRFILEAVINFO* info = list->GetInfoAt(p);
        if (!found || info->size > largest.size) largest = *info;
        found = true;
    }
    delete list;
    return found;
}
