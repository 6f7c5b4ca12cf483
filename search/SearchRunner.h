// One synchronous search of a recorder disk: opens the disk through the open-disk table, lists
// every matching recording into the result list, and gives the disk back.
#pragma once

#include <cstdint>
#include <string>

#include "ZARU.h"
#include "records/OpenDiskTable.h"

struct SearchRun {
    int result = -1;           // -1 failure, else the listing step's code (0 or -3 on success)
    uint64_t totalSizeKB = 0;  // all results' bytes / 1024, when the listing succeeded
};

// `results` is emptied first. A null or empty disk name or condition fails at once (the caller
// reports "Failed to get search parameters! Please search again!").
SearchRun RunSearch(const char* diskName, const tag_ZRFILESEARCHCOND* condition, IZRFileAVList& results,
                    OpenDiskTable& disks);
