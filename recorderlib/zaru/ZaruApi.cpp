// The exported ZARU operations. Handles are numbers from a table, never raw pointers, so a
// closed or made-up handle gives ZARU_ERR_HANDLE instead of touching freed memory.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include "Discovery.h"
#include "Disk.h"
#include "RecordingFile.h"
#include "SearchSession.h"
#include "ZARU.h"

namespace {
using zaru::Disk;
using zaru::RecordingFile;
using zaru::SearchSession;

// A file handle keeps its disk alive; each handle is used by one thread at a time.
struct OpenFile {
    // A second owner of the disk, so ZARUDiskDestroy on the disk handle does not end the disk
    // while this file is open.
    std::shared_ptr<Disk> disk;
    std::unique_ptr<RecordingFile> file;
    // Serialises the calls on one handle; Get returns a shared pointer, so the entry outlives a
    // Remove that happens during a call.
    std::mutex lock;
};
struct OpenSearch {
    SearchSession session;
    std::mutex lock;
};
using Entry = std::variant<std::shared_ptr<Disk>, std::shared_ptr<OpenSearch>, std::shared_ptr<OpenFile>>;

// Maps numbers to entries of three kinds; Get and Remove check the kind, so a search handle given
// where a disk is expected is refused like an unknown one.
class HandleTable {
public:
    ZRHANDLE Add(Entry entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Numbers start at 0x10000 and grow by one with each Add, so a closed handle's number is
        // not handed out again.
        uintptr_t id = m_next++;
        m_entries.emplace(id, std::move(entry));
        return reinterpret_cast<ZRHANDLE>(id);
    }
    template <typename T>
    std::shared_ptr<T> Get(ZRHANDLE handle) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_entries.end()) return nullptr;
        auto* held = std::get_if<std::shared_ptr<T>>(&it->second);
        return held != nullptr ? *held : nullptr;
    }
    template <typename T>
    bool Remove(ZRHANDLE handle) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_entries.end() || !std::holds_alternative<std::shared_ptr<T>>(it->second)) return false;
        m_entries.erase(it);
        return true;
    }

private:
    std::mutex m_lock;
    std::unordered_map<uintptr_t, Entry> m_entries;
    uintptr_t m_next = 0x10000;
};

HandleTable& Handles() {
    // A function-local static is constructed once, on first use, even with several threads
    // calling.
    static HandleTable table;
    return table;
}
}  // namespace

int ZARUInitialize(const char* application) {
    ZRPrintf("ZARU: initialized for %s\n", application != nullptr ? application : "(none)");
    return ZARU_OK;
}

int ZARUInvalidate() { return ZARU_OK; }

int ZARUDiskSearch(CZRList& descriptions, int limit) {
    // `limit` caps how many disks FindDisks returns.
    if (limit <= 0) return ZARU_ERR_PARAM;
    for (const zaru::FoundDisk& disk : zaru::FindDisks(static_cast<size_t>(limit))) {
        // Copies the terminating null as well; an allocation failure returns at once, leaving the
        // descriptions already added in the list.
        char* text = static_cast<char*>(TDKMalloc(disk.description.size() + 1));
        if (text == nullptr) return ZARU_ERR_NO_MEMORY;
        std::memcpy(text, disk.description.c_str(), disk.description.size() + 1);
        descriptions.AddTail(text);
        ZRPrintf("ZARU: found %s\n", text);
    }
    // Counts the whole list, so entries it held before the call also turn the result into ZARU_OK.
    return descriptions.GetCount() > 0 ? ZARU_OK : ZARU_ERR_NOT_FOUND;
}

int ZARUDiskCreate(ZRHANDLE* disk, const char* path, int /*mode: every disk opens read-only*/) {
    // Bad arguments give ZARU_FAIL here, where the other calls give ZARU_ERR_PARAM.
    if (disk == nullptr || path == nullptr || *path == '\0') return ZARU_FAIL;
    *disk = nullptr;
    // Exactly the path given: guessing at a near name could open another disk.
    std::shared_ptr<Disk> opened = Disk::Open(path);
    if (!opened) {
        ZRPrintf("ZARU: %s is not a readable recorder disk\n", path);
        return ZARU_FAIL;
    }
    *disk = Handles().Add(opened);
    return ZARU_OK;
}

int ZARUDiskDestroy(ZRHANDLE disk) { return Handles().Remove<Disk>(disk) ? ZARU_OK : ZARU_ERR_HANDLE; }

int ZARUFileSearchAVOpen(ZRHANDLE* search, ZRHANDLE disk, const tag_ZRFILESEARCHCOND* condition,
                         const std::set<std::string>&) {
    if (search == nullptr || condition == nullptr) return ZARU_ERR_PARAM;
    *search = nullptr;
    auto opened = Handles().Get<Disk>(disk);
    if (!opened) return ZARU_ERR_HANDLE;
    auto session = std::make_shared<OpenSearch>();
    int status = zaru::BuildSearch(*opened, *condition, session->session);
    // On failure no handle is added and the session is freed with the local pointer.
    if (status != ZARU_OK) return status;
    *search = Handles().Add(session);
    return ZARU_OK;
}

int ZARUFileSearchAVNext(ZRHANDLE search, IZRFileAVList* results, int) {
    if (results == nullptr) return ZARU_ERR_PARAM;
    auto open = Handles().Get<OpenSearch>(search);
    if (!open) return ZARU_ERR_HANDLE;
    // Serialises the cursor against other calls on the same search handle.
    std::lock_guard<std::mutex> guard(open->lock);
    SearchSession& s = open->session;
    size_t end = s.matches.size();
    // next never exceeds the match count, so the subtraction cannot wrap. Example: 25 matches,
    // next 20, limit 10: 5 remain, fewer than 10, and end stays 25.
    if (s.batchLimit > 0 && end - s.next > s.batchLimit) end = s.next + s.batchLimit;
    for (; s.next < end; ++s.next) results->Add(s.matches[s.next]);
    // ZARU_END already comes with the call that hands out the last matches; later calls add
    // nothing and return ZARU_END again.
    return s.next < s.matches.size() ? ZARU_OK : ZARU_END;
}

int ZARUFileAVOpen(ZRHANDLE* file, ZRHANDLE disk, const void* locator) {
    if (file == nullptr || locator == nullptr) return ZARU_ERR_PARAM;
    *file = nullptr;
    auto opened = Handles().Get<Disk>(disk);
    if (!opened) return ZARU_ERR_HANDLE;
    uint64_t value;
    // Exactly eight bytes are read from `locator`; memcpy leaves alignment free.
    std::memcpy(&value, locator, sizeof value);
    auto open = std::make_shared<OpenFile>();
    int status = RecordingFile::Open(opened, value, open->file);
    if (status != ZARU_OK) return status;
    // Set only after Open succeeded; RecordingFile also holds the disk for itself.
    open->disk = opened;
    *file = Handles().Add(open);
    return ZARU_OK;
}

int ZARUFileAVSeek2Time(ZRHANDLE file, const CZRTime& time, int mode) {
    auto open = Handles().Get<OpenFile>(file);
    if (!open) return ZARU_ERR_HANDLE;
    std::lock_guard<std::mutex> guard(open->lock);
    // RecordingFile::SeekToTime checks the mode and sets the position even when no frame matches.
    return open->file->SeekToTime(time.GetTime(), time.GetMS(), mode);
}

int ZARUFileAVRead(ZRHANDLE file, CPacket** packet, int, int) {
    if (packet == nullptr) return ZARU_ERR_PARAM;
    *packet = nullptr;
    auto open = Handles().Get<OpenFile>(file);
    if (!open) return ZARU_ERR_HANDLE;
    std::lock_guard<std::mutex> guard(open->lock);
    return open->file->Read(packet);
}

int ZARUFileAVSeek2Next(ZRHANDLE file, int mode) {
    auto open = Handles().Get<OpenFile>(file);
    if (!open) return ZARU_ERR_HANDLE;
    std::lock_guard<std::mutex> guard(open->lock);
    return open->file->SeekNext(mode);
}

int ZARUFileAVReadNext(ZRHANDLE file, CZRPacketList* packets, int, int, int) {
    if (packets == nullptr) return ZARU_ERR_PARAM;
    auto open = Handles().Get<OpenFile>(file);
    if (!open) return ZARU_ERR_HANDLE;
    std::lock_guard<std::mutex> guard(open->lock);
    return open->file->ReadNext(*packets);
}

void ZARUFileClose(ZRHANDLE handle) {
    // A handle number names one entry, so at most one of the two Removes succeeds; disk handles
    // are never closed here.
    if (!Handles().Remove<OpenFile>(handle)) Handles().Remove<OpenSearch>(handle);
}
