// The backup request of the search page: the chosen recordings, checked and handed to the backup
// engine with the target folder, the format and the searched disk.
#pragma once

#include <string>
#include <vector>

#include "VOZaza.h"
#include "ZARU.h"
#include "records/RecordFileInfo.h"

class BackupEngine;

enum class BackupRequestResult { Submitted, NoFormat, NoFolder, NothingSelected, DiskOpenFailed };

// The operator's message for a result other than Submitted ("Tips", exclamation icon).
const char* BackupRequestMessage(BackupRequestResult result);

// Every recording of the last search, in result order (the All-pages box).
std::vector<RecordFileInfo> CollectAllPages(const IZRFileAVList& results);
// The page rows whose boxes are checked.
std::vector<RecordFileInfo> CollectCheckedRows(const std::vector<RecordFileInfo>& pageRows,
                                               const std::vector<bool>& checked);

// Checks format, folder and selection, opens the disk through the engine's open-disk table,
// makes the chosen recordings, folder, extension and disk the engine's pending batch, and posts
// WM_ADD_BACKUP_TASKS. `diskHandle` receives the opened disk. A request refused leaves the engine
// as it was (a batch already posted keeps its recordings); when the disk cannot be opened,
// whatever was opened is given back.
BackupRequestResult SubmitBackupRequest(BackupEngine& engine, const std::string& diskName,
                                        const std::vector<RecordFileInfo>& chosen, const std::string& folder,
                                        const std::string& extension, ZRHANDLE& diskHandle);
