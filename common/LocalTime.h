// A wall-clock time of this machine's time zone as seconds since 1970: the recorder's times and
// the operator's are both local.
#pragma once

#include <ctime>

// Daylight saving as the local rules have it on that date; -1 when the system cannot place the
// time.
inline std::time_t LocalSecondsOf(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
