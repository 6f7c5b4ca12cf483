// Small helpers over the public ZARU calls, shared by the library tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "DvrTime.h"
#include "ZARU.h"

namespace testdisk {

// Opens a disk through ZARUDiskCreate and destroys it at scope end.
class OpenedDisk {
public:
    // status keeps ZARUDiskCreate's return code; the destructor destroys the handle only when one
    // was set.
    explicit OpenedDisk(const std::string& path) { status = ZARUDiskCreate(&handle, path.c_str(), 2); }
    ~OpenedDisk() {
        if (handle != nullptr) ZARUDiskDestroy(handle);
    }
    OpenedDisk(const OpenedDisk&) = delete;
    OpenedDisk& operator=(const OpenedDisk&) = delete;
    ZRHANDLE handle = nullptr;
    int status = -1;
};

inline tag_ZRFILESEARCHCOND Condition(uint64_t mainMask, uint64_t subMask, DVRTIME start, DVRTIME end,
                                      uint16_t typeMask, uint32_t diskNumber = 0) {
    tag_ZRFILESEARCHCOND c;
    // Zeroing first leaves every field not set below at zero.
    std::memset(&c, 0, sizeof c);
    c.mainChannelMask = mainMask;
    c.subChannelMask = subMask;
    c.startTime = start;
    c.endTime = end;
    c.typeMask = typeMask;
    c.attributeMask = 0xFFFF;
    c.diskNumber = diskNumber;
    c.maxResults = -1;
    c.sortOrder = 1;
    return c;
}

struct SearchOutcome {
    int openStatus = 0;
    int nextStatus = 0;
    std::vector<tag_ZRFILEAVINFO> results;
};

inline SearchOutcome Search(ZRHANDLE disk, const tag_ZRFILESEARCHCOND& condition) {
    SearchOutcome outcome;
    ZRHANDLE search = nullptr;
    // When the open fails, results stays empty and nextStatus stays 0.
    outcome.openStatus = ZARUFileSearchAVOpen(&search, disk, &condition, {});
    if (outcome.openStatus != ZARU_OK) return outcome;
    IZRFileAVList* list = new IZRFileAVList();
    // One ZARUFileSearchAVNext call only; whatever it puts in the list is copied out before the
    // list is deleted.
    outcome.nextStatus = ZARUFileSearchAVNext(search, list, 0);
    for (ZRPOSITION p = list->GetHead(); p != nullptr; p = list->GetNext(p)) {
        outcome.results.push_back(*static_cast<tag_ZRFILEAVINFO*>(list->GetAt(p)));
    }
    delete list;
    ZARUFileClose(search);
    return outcome;
}

struct Drained {
    int finalStatus = 0;
    std::vector<int> batchSizes;
    std::vector<std::vector<uint8_t>> frames;
};

// Calls ZARUFileAVReadNext until it ends or fails, keeping every frame's bytes.
inline Drained DrainBatches(ZRHANDLE file, int maxCalls = 100000) {
    Drained drained;
    for (int call = 0; call < maxCalls; ++call) {
        CZRPacketList list(32, 0x200000);
        int status = ZARUFileAVReadNext(file, &list, 0, 0, 86);
        int count = 0;
        // GetPacket(0) is taken until it returns null, each packet's bytes are copied, and the
        // packet is released.
        while (CPacket* packet = list.GetPacket(0)) {
            drained.frames.emplace_back(packet->FrameGetBuffer(), packet->FrameGetBuffer() + packet->FrameGetSize());
            packet->Release();
            ++count;
        }
        drained.batchSizes.push_back(count);
        // A failing status still lets the loop call again while the last batch held packets; it
        // stops on a failing call that returned none, or after maxCalls calls. batchSizes records
        // every call, the final empty one included.
        if (status != ZARU_OK) {
            drained.finalStatus = status;
            if (count == 0) break;
        }
    }
    return drained;
}

}  // namespace testdisk
