// The recorder disks opened for searching and backing up. A disk is opened through ZARU once and
// shared: a search holds it for its run, the backup engine for as long as tasks on it run or
// wait (useCount), and it is closed when nobody needs it any more.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VOZaza.h"
#include "ZARU.h"

struct OpenDiskEntry {
    ZRHANDLE handle = nullptr;
    bool inUse = false;  // exactly while useCount is not 0
    uint32_t useCount = 0;
};

// What a disk description names for ZARUDiskCreate. "<label> (<size>) path=[<path>]<disk number>"
// names exactly <path>: the label holds no bracket (the library replaces them), so the first
// "path=[" begins the path, and the path ends at the "]" in front of the disk number, whatever
// it holds itself. Without a disk number, the path ends before the last "]"; without
// "path=[", the whole description is the path; a "path=[" without a closing "]" names nothing
// (an empty path, which no disk has).
std::string DiskPathFromDescription(const std::string& description);

class OpenDiskTable {
public:
    OpenDiskTable() = default;
    OpenDiskTable(const OpenDiskTable&) = delete;
    OpenDiskTable& operator=(const OpenDiskTable&) = delete;

    // 0 with the handle of the existing or newly opened disk; -1 when it cannot be opened.
    int OpenDisk(const std::string& description, ZRHANDLE& handle);
    // Closes the entry unless tasks hold it. 0 when an entry had the handle, else -1.
    int DestoryDiskAfterSearch(ZRHANDLE handle);
    // Adds n uses (n = 0 resets to none). 0 found, -1 not found.
    int AdjustDiskUse(ZRHANDLE handle, int32_t n);
    int GetCount();

    struct Release {
        bool closed = false;  // the last use ended and the disk was closed
        int status = -1;      // ZARUDiskDestroy's status when closed
        std::string description;
    };
    // One use less after a task's end; at none, closes the disk and drops the entry whatever
    // ZARUDiskDestroy says.
    Release ReleaseAfterBackup(ZRHANDLE handle);
    // Closes every disk and empties the table.
    void CloseAll();

    // A copy of the entries for tests and diagnostics.
    std::map<std::string, OpenDiskEntry> Snapshot();

private:
    std::map<std::string, OpenDiskEntry>::iterator Find(ZRHANDLE handle);

    CZRMutex m_lock;
    std::map<std::string, OpenDiskEntry> m_entries;  // ordered by description
};
