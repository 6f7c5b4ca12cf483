/*
 * Turns a search condition into a SearchSession. The disk's catalog is read, each entry is
 * filtered against the condition's channel masks, type mask and time range, and the matches are
 * converted to the library's record form. When asked, they are put in start-time order. The
 * session's cursor and batch limit are then reset for ZARUFileSearchAVNext to hand the matches
 * out.
 */
#include "SearchSession.h"

#include <algorithm>
#include <cstring>

#include "Disk.h"

namespace zaru {

bool MatchesCondition(const CatalogEntry& e, const tag_ZRFILESEARCHCOND& c) {
    // Channels count from 1: channel 3 selects bit 2 (value 4).
    uint64_t channelBit = 1ull << (e.channel - 1);
    if (e.stream == Stream::Main) {
        if ((c.mainChannelMask & channelBit) == 0) return false;
    } else {
        if ((c.subChannelMask & channelBit) == 0 || (c.typeMask & 0x20) == 0) return false;
    }
    // Only the low five bits of typeMask are compared with the type; bit 0x20 only gates
    // sub-stream recordings above.
    if ((e.type & c.typeMask & 0x1F) == 0) return false;
    // DVRTIME values sort in time order, so the overlap test compares them directly.
    return e.startTime <= c.endTime && e.endTime >= c.startTime;
}

tag_ZRFILEAVINFO ToAVInfo(const CatalogEntry& e) {
    tag_ZRFILEAVINFO info;
    // Zeroed first, so every field not copied below reads as 0.
    std::memset(&info, 0, sizeof info);
    info.locator = e.locator;
    info.codec = e.codec;
    info.startTime = e.startTime;
    info.endTime = e.endTime;
    info.startMs = e.startMs;
    info.endMs = e.endMs;
    info.size = e.size;
    info.type = e.type;
    return info;
}

int BuildSearch(const Disk& disk, const tag_ZRFILESEARCHCOND& condition, SearchSession& session) {
    if (condition.diskNumber != disk.GetSignature().diskNumber) return ZARU_ERR_WRONG_DISK;
    std::vector<CatalogEntry> catalog;
    int status = disk.ReadCatalog(catalog, nullptr);
    if (status != ZARU_OK) return status;
    // Emptied only after the catalog was read, so a failed read leaves the session's earlier
    // matches alone.
    session.matches.clear();
    for (const CatalogEntry& entry : catalog) {
        if (MatchesCondition(entry, condition)) session.matches.push_back(ToAVInfo(entry));
    }
    auto earlier = [](const tag_ZRFILEAVINFO& a, const tag_ZRFILEAVINFO& b) {
        if (a.startTime != b.startTime) return a.startTime < b.startTime;
        return a.startMs < b.startMs;
    };
    // A recorder writes its recordings in time order: most catalogs need no sorting at all.
    if (condition.sortOrder == 1 && !std::is_sorted(session.matches.begin(), session.matches.end(), earlier)) {
        // A stable sort keeps catalog order among recordings with the same start.
        std::stable_sort(session.matches.begin(), session.matches.end(), earlier);
    }
    session.next = 0;
    // Zero or a negative maxResults means no limit.
    session.batchLimit = condition.maxResults > 0 ? static_cast<size_t>(condition.maxResults) : 0;
    return ZARU_OK;
}

}  // namespace zaru
