// The recorder's record types: one bit each in a recording's type and in a search's type mask,
// with the words the tools take and the texts the windows show.
#pragma once

#include <cstdint>
#include <string>

namespace recordtype {

constexpr uint16_t kTime = 1;
constexpr uint16_t kEvent = 2;
constexpr uint16_t kMotion = 4;
constexpr uint16_t kManual = 16;
// Every type the search offers: motion detect has no row of its own, but "All Record" finds it.
constexpr uint16_t kAll = kTime | kEvent | kMotion | kManual;

struct Entry {
    uint16_t bit;
    const char* word;  // on the tools' command lines
    const char* text;  // in the windows and reports
};

inline constexpr Entry kTable[] = {
    {kTime, "time", "Time Record"},
    {kEvent, "event", "Event Record"},
    {kMotion, "motion", "Motion Detect Record"},
    {kManual, "manual", "Manual Record"},
};

// A recording's type as shown; a type outside the table reads as a time record.
inline const char* Text(uint16_t type) {
    for (const Entry& e : kTable) {
        if (e.bit == type) return e.text;
    }
    return kTable[0].text;
}
inline const char* Word(uint16_t type) {
    for (const Entry& e : kTable) {
        if (e.bit == type) return e.word;
    }
    return kTable[0].word;
}
// The type named by `word`, or 0.
inline uint16_t FromWord(const std::string& word) {
    for (const Entry& e : kTable) {
        if (word == e.word) return e.bit;
    }
    return 0;
}

}  // namespace recordtype
