/*
 * Shares ZARU disk handles between searches and backups, keyed by the disk's description, with one
 * lock held through each operation. OpenDisk opens a description's disk only once and hands every
 * later caller the same handle. AdjustDiskUse and ReleaseAfterBackup count the backup uses of a
 * disk, and ReleaseAfterBackup closes it when the count reaches zero. DestoryDiskAfterSearch
 * closes a disk only while no use is counted. Lookups by handle scan every entry, because the map
 * is keyed by description.
 */
#include "OpenDiskTable.h"

#include "ZRLock.h"

std::string DiskPathFromDescription(const std::string& description) {
    const char* found = CZRString::Find("path=[", description.c_str(), 0);
    if (found == nullptr) return description;
    // 6 is the length of "path=[". Example: "Cam (2TB) path=[/dev/sdb]3" has ']' second from the
    // end and gives "/dev/sdb".
    const size_t from = static_cast<size_t>(found - description.c_str()) + 6, size = description.size();
    // "...path=[<path>]<disk number>": the path ends at the "]" in front of the last character.
    if (size >= from + 2 && description[size - 2] == ']') return description.substr(from, size - 2 - from);
    // "...path=[<path>]" without a disk number.
    if (size >= from + 1 && description[size - 1] == ']') return description.substr(from, size - 1 - from);
    return "";  // no closing bracket: no path to open, rather than a guess
}

std::map<std::string, OpenDiskEntry>::iterator OpenDiskTable::Find(ZRHANDLE handle) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second.handle == handle) return it;
    }
    return m_entries.end();
}

int OpenDiskTable::OpenDisk(const std::string& description, ZRHANDLE& handle) {
    ZRLock lock(m_lock);
    handle = nullptr;
    auto existing = m_entries.find(description);
    if (existing != m_entries.end()) {
        handle = existing->second.handle;
        return 0;
    }
    // ZARUDiskCreate ignores the mode, since every disk opens read-only.
    int status = ZARUDiskCreate(&handle, DiskPathFromDescription(description).c_str(), 2);
    // A failed open stores no entry, so a later call tries again.
    if (status == -1) return -1;
    m_entries[description] = OpenDiskEntry{handle, false, 0};
    return status;
}

int OpenDiskTable::DestoryDiskAfterSearch(ZRHANDLE handle) {
    ZRLock lock(m_lock);
    auto it = Find(handle);
    if (it == m_entries.end()) return -1;
    if (!it->second.inUse) {
        ZARUDiskDestroy(handle);
        m_entries.erase(it);
        ZRPrintf("<-------------------- DestoryDiskAfterSearch --------------------->\n");
    }
    return 0;
}

int OpenDiskTable::AdjustDiskUse(ZRHANDLE handle, int32_t n) {
    ZRLock lock(m_lock);
    auto it = Find(handle);
    if (it == m_entries.end()) return -1;
    OpenDiskEntry& entry = it->second;
    if (n == 0) {
        entry.useCount = 0;
    } else if (n < 0 && entry.useCount < static_cast<uint32_t>(-static_cast<int64_t>(n))) {
        entry.useCount = 0;  // never below none
    } else {
        entry.useCount = static_cast<uint32_t>(static_cast<int64_t>(entry.useCount) + n);
    }
    entry.inUse = entry.useCount != 0;
    return 0;
}

int OpenDiskTable::GetCount() {
    ZRLock lock(m_lock);
    return static_cast<int>(m_entries.size());
}

OpenDiskTable::Release OpenDiskTable::ReleaseAfterBackup(ZRHANDLE handle) {
    ZRLock lock(m_lock);
    Release release;
    auto it = Find(handle);
    if (it == m_entries.end()) return release;
    OpenDiskEntry& entry = it->second;
    // A handle with no uses counted is closed at once.
    if (entry.useCount > 0) --entry.useCount;
    if (entry.useCount > 0) return release;
    entry.inUse = false;
    release.closed = true;
    release.status = ZARUDiskDestroy(handle);
    // Copied before erase, which invalidates `it`.
    release.description = it->first;
    m_entries.erase(it);
    ZRPrintf("<-------------------- DestoryDiskAfterBackup --------------------->\n");
    return release;
}

void OpenDiskTable::CloseAll() {
    ZRLock lock(m_lock);
    // Each close status is ignored; the table is emptied in any case.
    for (auto& [description, entry] : m_entries) ZARUDiskDestroy(entry.handle);
    m_entries.clear();
}

std::map<std::string, OpenDiskEntry> OpenDiskTable::Snapshot() {
    ZRLock lock(m_lock);
    // Returned by value, so the caller's copy is taken under the lock.
    return m_entries;
}
