// The backup worker: finds its task, opens the recording, skips to the first key video frame and
// pumps every later frame into the task's converter until the recording ends, an error occurs or
// the operator stops it; then reports the elapsed time and the result and posts the finish.
#include <cstring>

#include "BackupEngine.h"
#include "Platform.h"
#include "ZRLock.h"

uint32_t& BackupEngine::CurrentThreadId() {
    static thread_local uint32_t id = 0;
    return id;
}

bool BackupEngine::StopRequested() { return g_bStopAll.load() || g_bExitApp.load(); }

void BackupProgressCallback(uint32_t row, const std::string&, uint32_t, uint32_t code) {
    if (BackupEngine* page = g_pFileBackup.load()) page->SendProgress(row, code);
}

void BackupEngine::SendProgress(uint32_t row, uint32_t code) {
    m_ui.Send(WM_BACKUP_PROGRESS, [this, row, code] { OnBackupProgress(row, code); });
}

void BackupEngine::ThreadOneBackupTask(BackupEngine* page) {
    ZRPrintf("ThreadOneBackupTask \n");
    const uint32_t threadId = CurrentThreadId();
    BackupInfo* record = nullptr;
    int budget = 10, misses = 10;
    for (;;) {
        --budget;
        --misses;
        if (budget <= 0 || misses <= 0) break;
        bool empty;
        {
            ZRLock lock(page->m_mutexRunning);
            empty = page->m_listBackupFile.empty();
            for (auto& candidate : page->m_listBackupFile) {
                if (candidate && candidate->dwThreadId == threadId) {
                    record = candidate.get();
                    break;
                }
            }
        }
        if (record != nullptr) break;
        if (!empty) budget = 10;
        platform::SleepMs(100);
    }
    if (record == nullptr) {
        page->m_ui.Send(WM_BACKUP_MESSAGE_BOX, [page] {
            page->m_view.ShowMessage("Faile to find backup info !", "", MessageIcon::Information, MessageButtons::Ok,
                                     MessageOwner::Page);
        });
        ZRPrintf("pBackupInfo == NULL \r\n");
        return;
    }
    // The name is copied first: once the finish is posted the record belongs to the UI thread.
    char name[4096] = {};
    std::strncpy(name, record->strFileName.c_str(), sizeof name - 1);
    ZRPrintf("---------------StartBackup Start, filename:%s\n", name);
    page->StartBackup(*record);
    ZRPrintf("---------------StartBackup End, filename:%s\n", name);
}

int BackupEngine::StartBackup(BackupInfo& record) {
    const uint32_t startTick = platform::TickCount();
    int status = -1;
    ZRHANDLE file = nullptr;
    if (record.pStreamConver && record.fileInfo.size != 0) {
        ZRPrintf("<--------------------- ZARUFileAVOpen ------------------>\n");
        status = ZARUFileAVOpen(&file, record.hDisk, &record.fileInfo.locator);
        if (status == ZARU_OK) {
            status = FindFirstIFrame(record, file, 2);
            while (status == ZARU_OK && !StopRequested()) status = ReadNextPackets(record, file);
        }
    }
    if (file != nullptr) {
        ZARUFileClose(file);
        ZRPrintf("<--------------------- ZARUFileClose ------------------>\n");
    }
    if (g_bExitApp) return status;

    // The file is finished here, before the result is told: a recording that reached its end but
    // whose last bytes (or AVI header and index) could not be written has failed, not succeeded.
    if (record.pStreamConver) {
        bool flushed = record.pStreamConver->Flush() == 0;
        bool closed = record.pStreamConver->Close() == 0;
        if (status == ZARU_END && !(flushed && closed)) {
            NoteOutputFailure(record, "the output file could not be finished");
            status = kStatusWriteFailed;
        }
    }
    UpdateUseTime(record.nItemIndex, startTick, platform::TickCount());
    // The reason goes ahead of the result, so the row has it when it shows "Failed!".
    if (!g_bStopAll && status != ZARU_END && !record.strFailReason.empty()) {
        const uint32_t row = record.nItemIndex;
        const std::string reason = record.strFailReason;
        m_ui.Post(WM_BACKUP_FAIL_REASON, [this, row, reason] { SetTaskFailReason(row, reason); });
    }
    ReportBackupResult(&record, status);
    BackupInfo* finished = &record;
    m_ui.Post(WM_BACKUP_FINISHED, [this, finished] { OnBackupFinished(finished); });
    return status;
}

// The converter says why it stopped taking frames; the task keeps the first reason met.
void BackupEngine::NoteOutputFailure(BackupInfo& record, const char* fallback) {
    if (!record.strFailReason.empty()) return;
    std::string reason = record.pStreamConver ? record.pStreamConver->LastError() : std::string();
    record.strFailReason = reason.empty() ? fallback : reason;
    ZRPrintf("the output file %s stopped: %s\n", record.strFileName.c_str(), record.strFailReason.c_str());
}

int BackupEngine::FindFirstIFrame(BackupInfo& record, ZRHANDLE file, uint16_t mode) {
    CZRTime time(nullptr, 0);
    time.SetTime(record.fileInfo.startTime, record.fileInfo.startMs);
    int status = ZARUFileAVSeek2Time(file, time, mode);
    if (status != ZARU_OK) {
        ZRPrintf("ZARUFileAVSeek2Time != ZARU_OK, ret = %d\n", status);
        return status;
    }
    bool bFinfIFrame = false;
    while (status == ZARU_OK && !bFinfIFrame && !StopRequested()) {
        CPacket* packet = nullptr;
        status = ZARUFileAVRead(file, &packet, 0, 86);
        if (status != ZARU_OK || packet == nullptr || StopRequested()) {
            ZRPrintf("ZARUFileAVRead != ZARU_OK, ret = %d\n", status);
            if (packet != nullptr) packet->Release();
            return status;
        }
        if (IsKeyVideoFrame(packet)) {
            status = PushFirstFrame(record.pStreamConver.get(), packet);
            if (status == kStatusWriteFailed) NoteOutputFailure(record, "a frame could not be written to the output file");
            if (status != ZARU_OK) {
                ZRPrintf("PushFirstFrame != ZARU_OK \n");
                packet->Release();
                return status;
            }
            bFinfIFrame = true;
            ZRPrintf("bFinfIFrame = true\n");
            CountFrame(&record, packet->FrameGetSize());
        }
        packet->Release();
        status = ZARUFileAVSeek2Next(file, bFinfIFrame ? 0 : mode);
        if (status != ZARU_OK) {
            ZRPrintf("ZARUFileAVSeek2Next != ZARU_OK (bFinfIFrame = FALSE), ret = %d\n", status);
            return status;
        }
    }
    return status;
}

int BackupEngine::ReadNextPackets(BackupInfo& record, ZRHANDLE file) {
    CZRPacketList list(32, 0x200000);
    int status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
    if (list.GetCount() == 0 || (status != ZARU_OK && status != ZARU_END)) {
        list.Clear();
        return status;
    }
    int result = status;
    while (!StopRequested()) {
        CPacket* packet = list.GetPacket(0);
        if (packet == nullptr) break;
        result = PushData(&record, packet);
        packet->Release();
        if (result != ZARU_OK) break;
    }
    list.Clear();
    return result;
}

bool BackupEngine::IsKeyVideoFrame(CPacket* packet) {
    return packet != nullptr && packet->FrameGetType() == 1 && packet->FrameIsVideo() && packet->FrameGetWidth() > 0 &&
           packet->FrameGetHeight() != 0;
}

int BackupEngine::PushFirstFrame(CStreamConver* converter, CPacket* packet) {
    uint32_t size = packet->FrameGetSize();
    uint32_t width = packet->FrameGetWidth(), height = packet->FrameGetHeight();
    if (size == 0 || width == 0 || height == 0) return kStatusBadKeyFrame;
    uint32_t seconds = 0;
    DvrtimeToTime(*packet->FrameGetTime(), seconds);
    int written = converter->Write(packet->FrameGetBuffer(), static_cast<int>(size), seconds, packet->FrameGetMS(),
                                   packet->FrameGetCodec(), width, height, 0);
    return written > 0 ? static_cast<int>(ZARU_OK) : static_cast<int>(kStatusWriteFailed);
}

int BackupEngine::PushData(BackupInfo* record, CPacket* packet) {
    if (record == nullptr || packet == nullptr) return -1;
    uint32_t size = packet->FrameGetSize();
    uint32_t seconds = 0;
    DvrtimeToTime(*packet->FrameGetTime(), seconds);
    if (record->pStreamConver->Write(packet->FrameGetBuffer(), static_cast<int>(size), seconds, packet->FrameGetMS(),
                                     0, 0, 0, 0) < 1) {
        ZRPrintf("PushData (length <= 0)\n");
        NoteOutputFailure(*record, "a frame could not be written to the output file");
        return kStatusWriteFailed;
    }
    CountFrame(record, size);
    ReportProgress(record->nItemIndex, record->nWriteSize, record->fileInfo.size, record->pfnProgress, "",
                   record->nLastProgress);
    return ZARU_OK;
}

int BackupEngine::CountFrame(BackupInfo* record, uint32_t size) {
    if (record == nullptr || size == 0) return -1;
    record->nFrameCount += 1;
    if (record->nFrameCount % 40 == 0 && record->pStreamConver->Flush() != 0) {
        NoteOutputFailure(*record, "the output file could not be flushed");
    }
    record->nWriteSize += size;
    return 0;
}

// A step is sent once: the UI thread would find the same text in the cell and change nothing, so
// a repeat costs the worker a round trip for nothing.
int BackupEngine::ReportProgress(uint32_t row, uint32_t written, uint32_t total, BackupProgressFn callback,
                                 const std::string& name, int32_t& lastSent) {
    if (written == 0 || total == 0 || callback == nullptr) return -1;
    int percent = static_cast<int>(static_cast<float>(written) / static_cast<float>(total) * 100.0);
    if (percent % 4 != 0 || percent == lastSent) return -1;
    lastSent = percent;
    callback(row, name, total, static_cast<uint32_t>(percent));
    return 0;
}

void BackupEngine::ReportBackupResult(BackupInfo* record, int status) {
    if (record == nullptr) return;
    uint32_t code;
    if (g_bStopAll) {
        ZRPrintf("Backup Abort! ret = %d\n", status);
        code = kProgressAborted;
    } else if (status == ZARU_END) {
        ZRPrintf("Backup Success! ret = %d\n", status);
        code = kProgressSuccess;
    } else {
        ZRPrintf("Backup Fail! ret = %d\n", status);
        code = kProgressFailed;
    }
    if (record->pfnProgress != nullptr) record->pfnProgress(record->nItemIndex, record->strFileName, 0, code);
}

// The cell belongs to the UI thread: the worker hands it the text.
void BackupEngine::UpdateUseTime(uint32_t row, uint32_t startTick, uint32_t endTick) {
    std::string text = std::to_string(endTick - startTick);
    m_ui.Post(WM_BACKUP_USE_TIME, [this, row, text] { UpdateTaskRow(text, "", row, kColUseTime); });
}
