// Converts the largest recording of a recorder disk image to an output file (AVI or raw, by the
// extension) the way a backup does: read through ZARU in batches, one Write per frame, a flush
// every 40 frames. Prints "FRAME_BYTES SECONDS" for the whole run, opening and closing included.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DvrTime.h"
#include "LargestRecording.h"
#include "ZARU.h"
#include "writers/StreamConver.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: avi_write_bench IMAGE DISK_NUMBER OUTPUT\n");
        return 2;
    }
    auto begin = std::chrono::steady_clock::now();
    ZRHANDLE disk = nullptr;
    if (ZARUDiskCreate(&disk, argv[1], 2) != ZARU_OK) return 1;
    tag_ZRFILEAVINFO largest;
    if (!FindLargestRecording(disk, static_cast<uint32_t>(std::atoi(argv[2])), largest)) return 1;

    const StreamConverParam param = {100, 25, 0, 0, 0, 0, 0, 0};
    CStreamConver* converter = CreateStreamConver(argv[3], &param);
    ZRHANDLE file = nullptr;
    if (converter == nullptr || ZARUFileAVOpen(&file, disk, &largest.locator) != ZARU_OK) return 1;
    uint64_t bytes = 0, frames = 0;
    bool first = true;
    int status = ZARU_OK;
    while (status == ZARU_OK) {
        CZRPacketList packets(32, 0x200000);
        status = ZARUFileAVReadNext(file, &packets, 0, 0, 86);
        while (CPacket* p = packets.GetPacket(0)) {
            // Seconds of the day are enough: only differences between frames count.
            DvrFields t = SplitDvrTime(*p->FrameGetTime());
            uint32_t seconds = static_cast<uint32_t>(t.hour * 3600 + t.minute * 60 + t.second);
            int written = converter->Write(p->FrameGetBuffer(), static_cast<int>(p->FrameGetSize()), seconds,
                                           p->FrameGetMS(), first ? p->FrameGetCodec() : 0,
                                           first ? p->FrameGetWidth() : 0, first ? p->FrameGetHeight() : 0, 0);
            first = false;
            if (written < 1) status = -5;
            bytes += p->FrameGetSize();
            if (++frames % 40 == 0) converter->Flush();
            p->Release();
        }
    }
    ZARUFileClose(file);
    converter->Flush();
    int closed = converter->Close();
    delete converter;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ZARUDiskDestroy(disk);
    if (status != ZARU_END || closed != 0) {
        std::fprintf(stderr, "conversion failed (%d, %d)\n", status, closed);
        return 1;
    }
    std::printf("%llu %.6f\n", static_cast<unsigned long long>(bytes), seconds);
    return 0;
}
