// A frame rate as an exact fraction (30000/1001, 25/2, 25), and the capture time of frame n at
// that rate, computed from n each time so that a long recording does not drift.
#pragma once

#include <cstdint>
#include <string>

struct FrameRate {
    int64_t frames = 25;  // per `seconds`
    int64_t seconds = 1;

    // Milliseconds from the first frame to frame n, rounded to the nearest (halves up).
    int64_t FrameTimeMs(int64_t n) const { return (2 * n * 1000 * seconds + frames) / (2 * frames); }
    // Frames in `duration` seconds, whole frames only.
    int64_t FramesIn(int64_t duration) const { return duration * frames / seconds; }
    // The nearest whole rate (at least 1): what a recorder's frame header has room for.
    uint8_t HeaderRate() const;
};

// "25", "30000/1001", "25/2" or "12.5"; above 0 and at most 60 frames a second. Throws UsageError
// naming `option` otherwise.
FrameRate ParseFrameRate(const std::string& text, const std::string& option);
