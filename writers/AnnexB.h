// Splits an H.264 or H.265 Annex-B elementary stream into access units (one recorder video
// frame each) and reads the picture size from the sequence parameter set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class VideoCodec { H264 = 1, H265 = 2 };

struct AccessUnit {
    size_t offset = 0;  // into the stream, start code of the first NAL unit included
    size_t size = 0;
    bool key = false;   // holds an IDR (H.264) or IRAP (H.265) picture
};

struct PictureSize {
    uint16_t width = 0;
    uint16_t height = 0;
};

std::vector<AccessUnit> SplitAccessUnits(const uint8_t* stream, size_t size, VideoCodec codec);

// The size of the first SPS inside [data, data + size); false when none can be read.
bool FindPictureSize(const uint8_t* data, size_t size, VideoCodec codec, PictureSize& picture);

// True when the access unit holds an IDR (H.264) or IRAP (H.265) picture.
bool HoldsKeyPicture(const uint8_t* data, size_t size, VideoCodec codec);

// H.265 when the data carries an H.265 parameter set (VPS, SPS or PPS), else H.264.
VideoCodec GuessCodec(const uint8_t* data, size_t size);
