// Command-line options of zaru-disk: "--name value" pairs after the command and the image, read as
// tapewell-cli reads its own (tools/options).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ToolOptions.h"

class Options : public ToolOptions {
public:
    // Takes the arguments after the image path; every option takes one value.
    Options(const std::vector<std::string>& arguments, const std::vector<std::string>& allowed)
        : ToolOptions(arguments, std::set<std::string>(allowed.begin(), allowed.end())) {}
};

struct LocalTime {
    int64_t epochMs;  // milliseconds since 1970 UTC
};

// "YYYY-MM-DD HH:MM:SS" in local time.
LocalTime ParseLocalTime(const std::string& text);
// DVRTIME and milliseconds of a moment, in local time.
void ToDvrTime(int64_t epochMs, uint32_t& dvrTime, uint16_t& ms);
