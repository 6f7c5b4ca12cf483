/*
 * Converts a local date and time to epoch milliseconds, and epoch milliseconds to the recorder's
 * DVRTIME plus milliseconds, both through the process's local time zone.
 */
#include "Options.h"

#include <ctime>

#include "DvrTime.h"
#include "common/LocalTime.h"

LocalTime ParseLocalTime(const std::string& text) {
    DateTimeFields f;
    if (!ParseDateTime(text, f)) {
        throw UsageError("a time must read \"YYYY-MM-DD HH:MM:SS\" (years 2000-2063): " + text);
    }
    std::time_t seconds = LocalSecondsOf(f.year, f.month, f.day, f.hour, f.minute, f.second);
    if (seconds == static_cast<std::time_t>(-1)) throw UsageError("not a valid local time: " + text);
    // Parsed times are whole seconds, so the result is always a multiple of 1000.
    return {static_cast<int64_t>(seconds) * 1000};
}

void ToDvrTime(int64_t epochMs, uint32_t& dvrTime, uint16_t& ms) {
    std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // std::tm counts years from 1900 and months from 0, hence the offsets.
    dvrTime = MakeDvrTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    ms = static_cast<uint16_t>(epochMs % 1000);
}
