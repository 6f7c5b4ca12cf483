/*
 * Runs one search into the result list: the list is emptied, the disk opened through the table, a
 * search opened and listed in one step, the sizes summed, then the search and disk closed.
 */
#include "SearchRunner.h"

#include <set>

SearchRun RunSearch(const char* diskName, const tag_ZRFILESEARCHCOND* condition, IZRFileAVList& results,
                    OpenDiskTable& disks) {
    ZRPrintf("\n\n<------------------------Search Start------------------------>\n");
    SearchRun run;
    results.RemoveAll();
    // Emptied before the checks, so a refused call leaves no old results and result stays -1.
    if (diskName == nullptr || *diskName == '\0' || condition == nullptr) return run;
    // The library receives a string set it never reads; it lives for this call only.
    std::set<std::string> unused;
    ZRHANDLE disk = nullptr;
    if (disks.OpenDisk(diskName, disk) != 0) return run;
    ZRHANDLE search = nullptr;
    if (ZARUFileSearchAVOpen(&search, disk, condition, unused) == ZARU_OK) {
        int code = ZARUFileSearchAVNext(search, &results, 0);
        if (code == ZARU_OK || code == ZARU_END) {
            uint64_t bytes = 0;
            for (ZRPOSITION p = results.GetHead(); p != nullptr; p = results.GetNext(p)) {
                if (const tag_ZRFILEAVINFO* info = results.GetInfoAt(p)) bytes += info->size;
            }
            // The bytes are summed before dividing, so two 1536-byte files give 3 KB, not 2.
            run.totalSizeKB = bytes / 1024;
            ZRPrintf(" fileNum:%x\t\n\n\n", static_cast<unsigned>(results.GetCount()));
        }
        run.result = code;
        ZARUFileClose(search);
    }
    disks.DestoryDiskAfterSearch(disk);
    return run;
}
