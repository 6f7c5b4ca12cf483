// The matches of one ZARUFileSearchAVOpen, handed out by ZARUFileSearchAVNext.
#pragma once

#include <cstddef>
#include <vector>

#include "DiskLayout.h"
#include "ZARU.h"

namespace zaru {

class Disk;

struct SearchSession {
    std::vector<tag_ZRFILEAVINFO> matches;
    size_t next = 0;
    size_t batchLimit = 0;  // 0: hand out everything at once
};

// True when the recording answers the condition: its stream's channel mask holds its channel,
// its type is in the type mask (sub-stream recordings also need the 0x20 bit), and its time span
// overlaps the condition's range, ends included.
bool MatchesCondition(const CatalogEntry& entry, const tag_ZRFILESEARCHCOND& condition);

tag_ZRFILEAVINFO ToAVInfo(const CatalogEntry& entry);

int BuildSearch(const Disk& disk, const tag_ZRFILESEARCHCOND& condition, SearchSession& session);

}  // namespace zaru
