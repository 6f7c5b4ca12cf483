// Replays every stored fuzzing input (the seeds and the inputs that once failed) through the
// fuzzers' harness: none may crash, hang or trip a sanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzHarness.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The inputs of one target: its seeds, and the regressions named after it.
std::vector<fs::path> Inputs(const std::string& target) {
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(FUZZ_INPUTS) / target)) inputs.push_back(entry.path());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(FUZZ_INPUTS) / "regressions", ec)) {
        if (entry.path().filename().string().rfind(target + "-", 0) == 0) inputs.push_back(entry.path());
    }
    return inputs;
}

TEST(FuzzRegressionTest, DiskReaderInputs) {
    std::vector<fs::path> inputs = Inputs("disk_reader");
    ASSERT_GE(inputs.size(), 4u);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        std::vector<uint8_t> bytes = Bytes(input);
        fuzz::ExerciseDiskImage(bytes.data(), bytes.size());
        // Every prefix of a seed is a cut image too.
        for (size_t cut : {size_t{0}, size_t{100}, size_t{4096}, bytes.size() / 2, bytes.size() - 1}) {
            if (cut < bytes.size()) fuzz::ExerciseDiskImage(bytes.data(), cut);
        }
    }
}

TEST(FuzzRegressionTest, AviMuxerInputs) {
    std::vector<fs::path> inputs = Inputs("avi_muxer");
    ASSERT_GE(inputs.size(), 3u);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        std::vector<uint8_t> bytes = Bytes(input);
        fuzz::ExerciseAviMuxer(bytes.data(), bytes.size());
    }
}

}  // namespace
