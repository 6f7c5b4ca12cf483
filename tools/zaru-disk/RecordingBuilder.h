// Wraps video access units and sound into recorder frames and appends them as one recording.
#pragma once

#include <cstdint>
#include <string>

#include "DiskWriter.h"
#include "FrameHeader.h"
#include "FrameRate.h"

struct RecordingSettings {
    zaru::RecordingSpec wanted;
    zaru::HeaderFamily family = zaru::HeaderFamily::Long;
    FrameRate rate;    // when the frames are captured, unless their times are given
    uint8_t fps = 25;  // what the frame headers say
    uint16_t width = 0;
    uint16_t height = 0;
};

class RecordingBuilder {
public:
    RecordingBuilder(zaru::DiskWriter& writer, const RecordingSettings& settings);

    // Each returns false with `error` set when the frame cannot be written.
    bool Begin(std::string& error);
    bool AddVideo(const uint8_t* payload, uint32_t size, bool key, int64_t epochMs, std::string& error);
    bool AddAudio(const uint8_t* payload, uint32_t size, int64_t epochMs, std::string& error);
    bool Finish(zaru::CatalogEntry& entry, std::string& error);

private:
    bool Add(const zaru::FrameHeaderFields& fields, const uint8_t* payload, int64_t epochMs, std::string& error);

    zaru::DiskWriter& m_writer;
    RecordingSettings m_settings;
};

// Sound frames are at most this long, as a recorder makes them.
constexpr uint32_t kMaxAudioFrame = 1024;
