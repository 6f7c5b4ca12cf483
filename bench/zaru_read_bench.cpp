// Reads the largest recording of a recorder disk image through ZARUFileAVReadNext, as the backup
// pump does, and prints the bytes read and the seconds taken on one line: "BYTES SECONDS".
#include <chrono>
#include <cstdio>
#include <cstring>

#include "DvrTime.h"
#include "LargestRecording.h"
#include "ZARU.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zaru_read_bench IMAGE DISK_NUMBER\n");
        return 2;
    }
    ZRHANDLE disk = nullptr;
    if (ZARUDiskCreate(&disk, argv[1], 2) != ZARU_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    tag_ZRFILEAVINFO largest;
    if (!FindLargestRecording(disk, static_cast<uint32_t>(std::atoi(argv[2])), largest)) return 1;

    auto begin = std::chrono::steady_clock::now();
    ZRHANDLE file = nullptr;
    if (ZARUFileAVOpen(&file, disk, &largest.locator) != ZARU_OK) return 1;
    uint64_t bytes = 0;
    int status = ZARU_OK;
    while (status == ZARU_OK) {
        CZRPacketList packets(32, 0x200000);
        status = ZARUFileAVReadNext(file, &packets, 0, 0, 86);
        while (CPacket* packet = packets.GetPacket(0)) {
            bytes += packet->FrameGetSize();
            packet->Release();
        }
    }
    ZARUFileClose(file);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ZARUDiskDestroy(disk);
    if (status != ZARU_END) {
        std::fprintf(stderr, "read ended with status %d\n", status);
        return 1;
    }
    std::printf("%llu %.6f\n", static_cast<unsigned long long>(bytes), seconds);
    return 0;
}
