/*
 * Turns the search page's selection into a backup request: CollectAllPages or CollectCheckedRows
 * gives the recordings, SubmitBackupRequest checks the request and hands it to the engine, and
 * BackupRequestMessage gives the text for a refusal. Only a disk that opens leads to a pending
 * batch and a posted request.
 */
#include "BackupRequest.h"

#include "backup/BackupEngine.h"

// Submitted, and any value without a case, give the empty string.
const char* BackupRequestMessage(BackupRequestResult result) {
    switch (result) {
        case BackupRequestResult::NoFormat: return "Please choose the backup file format first !";
        case BackupRequestResult::NoFolder: return "Please choose the backup path first !";
        case BackupRequestResult::NothingSelected: return "Please select files first !";
        case BackupRequestResult::DiskOpenFailed:
            return "Failed to read the disk ! Please check that if the disk is properly connected.";
        default: return "";
    }
}

std::vector<RecordFileInfo> CollectAllPages(const IZRFileAVList& results) {
    std::vector<RecordFileInfo> chosen;
    for (ZRPOSITION p = results.GetHead(); p != nullptr; p = results.GetNext(p)) {
        if (const tag_ZRFILEAVINFO* info = results.GetInfoAt(p)) chosen.push_back(ToRecordFileInfo(*info));
    }
    return chosen;
}

std::vector<RecordFileInfo> CollectCheckedRows(const std::vector<RecordFileInfo>& pageRows,
                                               const std::vector<bool>& checked) {
    std::vector<RecordFileInfo> chosen;
    // Stops at the shorter of the two vectors: with 5 rows and 3 flags, only rows 0 to 2 can be
    // chosen.
    for (size_t i = 0; i < pageRows.size() && i < checked.size(); ++i) {
        if (checked[i]) chosen.push_back(pageRows[i]);
    }
    return chosen;
}

BackupRequestResult SubmitBackupRequest(BackupEngine& engine, const std::string& diskName,
                                        const std::vector<RecordFileInfo>& chosen, const std::string& folder,
                                        const std::string& extension, ZRHANDLE& diskHandle) {
    // The checks run in this order, so a request missing everything reports the format first.
    if (extension.empty()) return BackupRequestResult::NoFormat;
    if (folder.empty()) return BackupRequestResult::NoFolder;
    if (chosen.empty()) return BackupRequestResult::NothingSelected;
    // A failed open still hands the handle back to the table before the refusal is returned.
    if (engine.m_openDisks.OpenDisk(diskName, diskHandle) != 0) {
        engine.m_openDisks.DestoryDiskAfterSearch(diskHandle);
        return BackupRequestResult::DiskOpenFailed;
    }
    engine.SetPendingBatch(std::list<RecordFileInfo>(chosen.begin(), chosen.end()), folder, extension, diskHandle);
    engine.PostAddBackupTasks(diskName);
    return BackupRequestResult::Submitted;
}
