// The packed recorder date and time (DVRTIME): bits 31-26 year - 2000, 25-22 month,
// 21-17 day, 16-12 hour, 11-6 minute, 5-0 second. Packed values sort in time order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

typedef uint32_t DVRTIME;

struct DvrFields {
    int year;  // full year, 2000-2063
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

inline DVRTIME MakeDvrTime(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<uint32_t>(year - 2000) & 0x3F) << 26 | (static_cast<uint32_t>(month) & 0xF) << 22 |
           (static_cast<uint32_t>(day) & 0x1F) << 17 | (static_cast<uint32_t>(hour) & 0x1F) << 12 |
           (static_cast<uint32_t>(minute) & 0x3F) << 6 | (static_cast<uint32_t>(second) & 0x3F);
}

inline DvrFields SplitDvrTime(DVRTIME t) {
    return DvrFields{static_cast<int>(t >> 26) + 2000, static_cast<int>((t >> 22) & 0xF),
                     static_cast<int>((t >> 17) & 0x1F), static_cast<int>((t >> 12) & 0x1F),
                     static_cast<int>((t >> 6) & 0x3F), static_cast<int>(t & 0x3F)};
}

// "%04d/%02d/%02d  %02d:%02d:%02d", two blanks between date and time.
inline std::string FormatDvrTime(DVRTIME t) {
    DvrFields f = SplitDvrTime(t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d  %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return text;
}
