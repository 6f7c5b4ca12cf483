// The backup worker: finds its task, opens the recording, skips to the first key video frame and
// pumps every later frame into the task's converter until the recording ends, an error occurs or
// the operator stops it; then reports the elapsed time and the result and posts the finish.
#include <cstring>

#include "BackupEngine.h"
#include "Platform.h"
#include "records/ZRLock.h"

uint32_t& BackupEngine::CurrentThreadId() {
    static thread_local uint32_t id = 0;
    return id;
}

namespace {
// The calling worker's tie to the page and its hold on it (none on other threads).
struct WorkerHold {
    WorkerLink* link = nullptr;
    MutexLock* inside = nullptr;
};
thread_local WorkerHold t_hold;

// Runs a call that may block for long (the disk, the output file) with the page let go. False
// when the page gave up on the worker meanwhile: from then on the worker must not touch it.
// (The hold is taken in RunWorker, further up the worker's stack, where the analysis cannot
// follow it.)
template <class Call>
bool OutsidePage(Call&& call) NO_THREAD_SAFETY_ANALYSIS {
    if (t_hold.inside == nullptr) {
        call();
        return true;
    }
    t_hold.inside->Unlock();
    call();
    t_hold.inside->Lock();
    return !t_hold.link->abandoned;
}

bool GivenUp() {
    if (t_hold.link == nullptr) return false;
    t_hold.link->lock.AssertHeld();  // by RunWorker
    return t_hold.link->abandoned;
}
}  // namespace

void BackupEngine::RunWorker(BackupEngine* page, uint32_t threadId, std::shared_ptr<WorkerLink> link) {
    MutexLock inside(link->lock);
    CurrentThreadId() = threadId;
    t_hold = WorkerHold{link.get(), &inside};
    ThreadOneBackupTask(page);
    t_hold = WorkerHold{};
    link->ended = true;
    inside.Unlock();
    link->endedSignal.NotifyAll();
}

bool BackupEngine::ReadOutsidePage(const std::function<void()>& read) {
    std::function<void()> hook = m_readHook;
    return OutsidePage([&] {
        if (hook) hook();
        read();
    });
}

// The page gave up on this worker: the record, its converter and the disk are the worker's. The
// file is finished and everything closed, without a word to the page.
void BackupEngine::EndGivenUp(BackupInfo& record) {
    if (record.pStreamConver) {
        record.pStreamConver->Flush();
        record.pStreamConver->Close();
    }
    t_hold.link->lock.AssertHeld();  // by RunWorker
    ZRHANDLE disk = t_hold.link->diskToClose;
    delete &record;
    if (disk != nullptr) ZARUDiskDestroy(disk);
    ZRPrintf("a worker given up by the page finished its file and closed its disk\n");
}

bool BackupEngine::StopRequested() { return g_bStopAll.load() || g_bExitApp.load(); }

void BackupProgressCallback(uint32_t row, const std::string&, uint32_t, uint32_t code) {
    if (BackupEngine* page = g_pFileBackup.load()) page->SendProgress(row, code);
}

// The result (success, failure, abort) is sent and waited for. A percentage is posted: the worker
// need not wait for the window to show 40% before it goes on, and the window's deliveries keep
// their order, so the row still shows its last percentage before its result. (Waiting for each
// one cost a desktop backup of short recordings most of its time.)
void BackupEngine::SendProgress(uint32_t row, uint32_t code) {
    if (code == kProgressSuccess || code == kProgressFailed || code == kProgressAborted) {
        m_ui.Send(WM_BACKUP_PROGRESS, [this, row, code] { OnBackupProgress(row, code); });
    } else {
        m_ui.Post(WM_BACKUP_PROGRESS, [this, row, code] { OnBackupProgress(row, code); });
    }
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
        if (!OutsidePage([] { platform::SleepMs(100); })) return;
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
    page->StartBackup(*record);  // given up on, the worker owns and has deleted the record
    ZRPrintf("---------------StartBackup End, filename:%s\n", name);
}

int BackupEngine::StartBackup(BackupInfo& record) {
    const uint32_t startTick = platform::TickCount();
    int status = -1;
    ZRHANDLE file = nullptr;
    if (record.pStreamConver && record.fileInfo.size != 0) {
        ZRPrintf("<--------------------- ZARUFileAVOpen ------------------>\n");
        if (!OutsidePage([&] { status = ZARUFileAVOpen(&file, record.hDisk, &record.fileInfo.locator); })) {
            status = kStatusGivenUp;
        } else if (status == ZARU_OK) {
            status = FindFirstIFrame(record, file, 2);
            while (status == ZARU_OK && !StopRequested()) status = ReadNextPackets(record, file);
        }
    }
    if (file != nullptr) {
        OutsidePage([&] { ZARUFileClose(file); });
        ZRPrintf("<--------------------- ZARUFileClose ------------------>\n");
    }
    if (GivenUp()) {
        EndGivenUp(record);
        return kStatusGivenUp;
    }
    if (g_bExitApp) return status;

    // The file is finished here, before the result is told: a recording that reached its end but
    // whose last bytes (or AVI header and index) could not be written has failed, not succeeded.
    if (record.pStreamConver) {
        bool flushed = false, closed = false;
        OutsidePage([&] {
            flushed = record.pStreamConver->Flush() == 0;
            closed = record.pStreamConver->Close() == 0;
        });
        if (GivenUp()) {
            EndGivenUp(record);
            return kStatusGivenUp;
        }
        if (status == ZARU_END && !(flushed && closed)) {
            NoteOutputFailure(record, "the output file could not be finished");
            status = kStatusWriteFailed;
        }
        // Only a file read back and found true to the recording is a success.
        if (flushed && closed) {
            OutsidePage([&] { status = CheckFinishedFile(record, status); });
            if (GivenUp()) {
                EndGivenUp(record);
                return kStatusGivenUp;
            }
            if (g_bExitApp) return status;
        }
    }
    record.nUseTimeMs = platform::TickCount() - startTick;
    UpdateUseTime(record.nItemIndex, startTick, startTick + record.nUseTimeMs);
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
    int status = ZARU_OK;
    if (!ReadOutsidePage([&] { status = ZARUFileAVSeek2Time(file, time, mode); })) return kStatusGivenUp;
    if (status != ZARU_OK) {
        ZRPrintf("ZARUFileAVSeek2Time != ZARU_OK, ret = %d\n", status);
        return status;
    }
    bool bFinfIFrame = false;
    while (status == ZARU_OK && !bFinfIFrame && !StopRequested()) {
        CPacket* packet = nullptr;
        if (!ReadOutsidePage([&] { status = ZARUFileAVRead(file, &packet, 0, 86); })) {
            if (packet != nullptr) packet->Release();
            return kStatusGivenUp;
        }
        if (status != ZARU_OK || packet == nullptr || StopRequested()) {
            ZRPrintf("ZARUFileAVRead != ZARU_OK, ret = %d\n", status);
            if (packet != nullptr) packet->Release();
            return status;
        }
        if (IsKeyVideoFrame(packet)) {
            status = PushFirstFrame(record.pStreamConver.get(), packet);
            if (status == kStatusGivenUp) {
                packet->Release();
                return status;
            }
            if (status == kStatusWriteFailed) NoteOutputFailure(record, "a frame could not be written to the output file");
            if (status != ZARU_OK) {
                ZRPrintf("PushFirstFrame != ZARU_OK \n");
                packet->Release();
                return status;
            }
            bFinfIFrame = true;
            ZRPrintf("bFinfIFrame = true\n");
            if (CountFrame(&record, packet->FrameGetSize()) == kStatusGivenUp) {
                packet->Release();
                return kStatusGivenUp;
            }
        }
        packet->Release();
        if (!ReadOutsidePage([&] { status = ZARUFileAVSeek2Next(file, bFinfIFrame ? 0 : mode); })) {
            return kStatusGivenUp;
        }
        if (status != ZARU_OK) {
            ZRPrintf("ZARUFileAVSeek2Next != ZARU_OK (bFinfIFrame = FALSE), ret = %d\n", status);
            return status;
        }
    }
    return status;
}

int BackupEngine::ReadNextPackets(BackupInfo& record, ZRHANDLE file) {
    CZRPacketList list(32, 0x200000);
    int status = ZARU_OK;
    if (!ReadOutsidePage([&] { status = ZARUFileAVReadNext(file, &list, 0, 0, 86); })) {
        list.Clear();
        return kStatusGivenUp;
    }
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
    int written = 0;
    if (!OutsidePage([&] {
            written = converter->Write(packet->FrameGetBuffer(), static_cast<int>(size), seconds, packet->FrameGetMS(),
                                       packet->FrameGetCodec(), width, height, 0);
        })) {
        return kStatusGivenUp;
    }
    return written > 0 ? static_cast<int>(ZARU_OK) : static_cast<int>(kStatusWriteFailed);
}

int BackupEngine::PushData(BackupInfo* record, CPacket* packet) {
    if (record == nullptr || packet == nullptr) return -1;
    uint32_t size = packet->FrameGetSize();
    uint32_t seconds = 0;
    DvrtimeToTime(*packet->FrameGetTime(), seconds);
    int written = 0;
    if (!OutsidePage([&] {
            written = record->pStreamConver->Write(packet->FrameGetBuffer(), static_cast<int>(size), seconds,
                                                   packet->FrameGetMS(), 0, 0, 0, 0);
        })) {
        return kStatusGivenUp;
    }
    if (written < 1) {
        ZRPrintf("PushData (length <= 0)\n");
        NoteOutputFailure(*record, "a frame could not be written to the output file");
        return kStatusWriteFailed;
    }
    if (CountFrame(record, size) == kStatusGivenUp) return kStatusGivenUp;
    ReportProgress(record->nItemIndex, record->nWriteSize, record->fileInfo.size, record->pfnProgress, "",
                   record->nLastProgress);
    return ZARU_OK;
}

int BackupEngine::CountFrame(BackupInfo* record, uint32_t size) {
    if (record == nullptr || size == 0) return -1;
    record->nFrameCount += 1;
    record->nWriteSize += size;
    if (record->nFrameCount % 40 == 0) {
        int flushed = 0;
        if (!OutsidePage([&] { flushed = record->pStreamConver->Flush(); })) return kStatusGivenUp;
        if (flushed != 0) NoteOutputFailure(*record, "the output file could not be flushed");
    }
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
    record->nResultCode = code;
    if (record->pfnProgress != nullptr) record->pfnProgress(record->nItemIndex, record->strFileName, 0, code);
}

// The cell belongs to the UI thread: the worker hands it the text.
void BackupEngine::UpdateUseTime(uint32_t row, uint32_t startTick, uint32_t endTick) {
    std::string text = std::to_string(endTick - startTick);
    m_ui.Post(WM_BACKUP_USE_TIME, [this, row, text] { UpdateTaskRow(text, "", row, kColUseTime); });
}
