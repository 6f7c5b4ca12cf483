// Explicit frame times for `zaru-disk add`: the "timestamp format v2" text that video tools
// write (a first line "# timestamp format v2", then one time in milliseconds per frame, which
// may be fractional), checked against the stream it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The times of a file, rounded to whole milliseconds (halves away from zero). Blank lines and further lines
// starting with '#' are skipped. Throws std::runtime_error naming `name` and the line of a fault.
std::vector<int64_t> ReadTimestampFile(const std::string& path, const std::string& name);
std::vector<int64_t> ParseTimestampText(const std::string& text, const std::string& name);

// One time per frame; none before the start and no step backwards unless the recorder's clock
// may have been set back.
// Throws std::runtime_error naming `name` (e.g. "--video-times FILE") otherwise.
void CheckFrameTimes(const std::vector<int64_t>& times, size_t frames, const std::string& frameWord,
                     bool clockChanges, const std::string& name);

// The clock period of each frame: 0 up to the first step backwards, one more after each.
// Frames of period k were captured after every frame of period k - 1, whatever their times.
std::vector<uint32_t> ClockPeriods(const std::vector<int64_t>& times);
