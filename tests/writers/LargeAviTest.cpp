// A recording of about 4.28 GB (below the recorder's 4 GiB) with sound gives an AVI past 4 GiB:
// an OpenDML file that ffprobe counts to the last frame, that GStreamer reads to its end through a
// pipe, and whose copy cut off in its second RIFF list `tapewell-cli repair` restores.
// Label "large": it writes about 15 GB and takes minutes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Command.h"
#include "TestDisk.h"
#include "common/ByteOrder.h"
#include "writers/AviHeader.h"

using namespace testdisk;

namespace {

struct Riff {
    uint64_t position;
    uint32_t size;
};

// The RIFF lists of a file, found by their headers alone (the file is too large to read whole).
std::vector<Riff> RiffLists(const std::string& path) {
    std::vector<Riff> lists;
    int fd = ::open(path.c_str(), O_RDONLY);
    uint64_t at = 0;
    uint8_t head[12];
    while (fd >= 0 && ::pread(fd, head, sizeof head, static_cast<off_t>(at)) == sizeof head &&
           std::memcmp(head, "RIFF", 4) == 0) {
        lists.push_back({at, coding::GetLE32(head + 4)});
        at += 8 + static_cast<uint64_t>(coding::GetLE32(head + 4));
    }
    if (fd >= 0) ::close(fd);
    return lists;
}

long Packets(const std::string& file, const char* stream) {
    return std::atol(RunCommand(std::string("ffprobe -v error -count_packets -select_streams ") + stream +
                                " -show_entries stream=nb_read_packets -of csv=p=0 " + file, false)
                         .output.c_str());
}

TEST(LargeAviTest, RecordingOf4_28GBBecomesAnOpenDmlFilePast4GiB) {
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    TempDir dir;
    const std::string clip = dir.File("clip.h264"), video = dir.File("video.h264"), sound = dir.File("sound.alaw");
    // 10 s of 720p pictures, repeated: each copy starts with its parameter sets and a key frame.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 -pix_fmt yuv420p "
                         "-c:v libx264 -preset ultrafast -qp 0 -g 25 -bf 0 -f h264 " + clip).exitCode, 0);
    const std::vector<char> piece = [&] {
        std::ifstream in(clip, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_GT(piece.size(), 10u << 20);
    const uint64_t target = 4'265'000'000ull;
    const uint64_t copies = target / piece.size();
    {
        std::ofstream out(video, std::ios::binary);
        for (uint64_t i = 0; i < copies; ++i) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    const long frames = static_cast<long>(copies) * 250;
    const double seconds = frames / 25.0;
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t " +
                         std::to_string(seconds) + " -ac 1 -f alaw " + sound).exitCode, 0);
    const uint64_t recording = std::filesystem::file_size(video) + std::filesystem::file_size(sound);
    EXPECT_GT(recording, 4'250'000'000ull);
    EXPECT_LT(recording, 1ull << 32);

    const std::string image = dir.File("d.img"), out = dir.File("out");
    ASSERT_EQ(RunCommand(std::string(ZARU_DISK_TOOL) + " create " + image + " --size 5G").exitCode, 0);
    CommandResult added = RunCommand(std::string(ZARU_DISK_TOOL) + " add " + image + " --channel 1 --start "
                                     "'2026-06-01 10:00:00' --fps 25 --video " + video + " --audio " + sound);
    ASSERT_EQ(added.exitCode, 0) << added.output;
    std::filesystem::remove(video);
    const auto made = Clock::now();
    CommandResult backup = RunCommand("ZARU_DISKS=" + image + " " + TAPEWELL_CLI + " backup --format avi --out " + out +
                                      " --from '2026-06-01 00:00:00' --to '2026-06-01 23:59:59'");
    const auto backedUp = Clock::now();
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    std::filesystem::remove(image);
    std::string avi;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        if (e.path().extension() == ".avi") avi = e.path().string();
    }
    ASSERT_FALSE(avi.empty());
    EXPECT_GT(std::filesystem::file_size(avi), 1ull << 32) << "past 4 GiB";

    // One RIFF AVI below 1 GiB, then RIFF AVIX lists, each below 1 GiB too.
    std::vector<Riff> lists = RiffLists(avi);
    ASSERT_GE(lists.size(), 5u);
    for (const Riff& r : lists) EXPECT_LT(r.size, 1u << 30);
    EXPECT_EQ(lists.back().position + 8 + lists.back().size + 16, std::filesystem::file_size(avi));

    EXPECT_EQ(Packets(avi, "v:0"), frames) << "ffprobe counts every frame";
    std::string soundBytes = RunCommand("ffmpeg -v error -i " + avi + " -map 0:a -f s16le - | wc -c", false).output;
    EXPECT_NEAR(std::atof(soundBytes.c_str()) / 16000.0, seconds, 0.05) << "the sound to its end";
    // GStreamer reads the whole file from a pipe, every picture of it.
    CommandResult streamed = RunCommand("cat " + avi + " | gst-launch-1.0 fdsrc fd=0 blocksize=1048576 ! avidemux "
                                        "name=d d.video_0 ! queue ! fakesink silent=false -v d.audio_0 ! queue ! "
                                        "fakesink 2>&1 | grep -c 'chain'", false);
    EXPECT_EQ(std::atol(streamed.output.c_str()), frames);

    // A copy cut off in its second RIFF list, its header still unwritten: repair restores it.
    const std::string cut = dir.File("cut.avi");
    const uint64_t cutAt = lists[1].position + lists[1].size / 2 + 12345;
    ASSERT_EQ(RunCommand("head -c " + std::to_string(cutAt) + " " + avi + " > " + cut).exitCode, 0);
    {
        std::fstream f(cut, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<char> zeros(avi::kHeaderSize, 0);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    const auto repairing = Clock::now();
    CommandResult repair = RunCommand(std::string(TAPEWELL_CLI) + " repair " + cut);
    const auto repaired = Clock::now();
    EXPECT_EQ(repair.exitCode, 0) << repair.output;
    const long kept = Packets(cut, "v:0");
    EXPECT_GT(kept, frames / 6);
    EXPECT_LT(kept, frames / 2);
    EXPECT_NE(repair.output.find("repaired: " + std::to_string(kept) + " video frames"), std::string::npos)
        << repair.output;
    EXPECT_EQ(RiffLists(cut).size(), 2u);
    auto ms = [](auto from, auto to) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
    };
    std::printf("recording %.2f GB made in %ld ms; AVI of %.2f GB written in %ld ms; repair %ld ms; whole test %ld ms\n",
                recording / 1e9, ms(begun, made), std::filesystem::file_size(avi) / 1e9, ms(made, backedUp),
                ms(repairing, repaired), ms(begun, Clock::now()));
}

}  // namespace
