/*
 * Reads "timestamp format v2" text into whole-millisecond times, checks them against the number of
 * frames they belong to, and numbers the clock periods the times fall into. ParseTimestampText
 * walks the text line by line. It requires the header first and parses every later line that is
 * neither blank nor a comment. ReadTimestampFile only loads the file before handing it on.
 * CheckFrameTimes and ClockPeriods then work on the parsed vector: the first rejects backward
 * steps unless clock changes are allowed, and the second counts them.
 */
#include "FrameTimes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "writers/SystemFile.h"

namespace {
// Twelve whole digits keep std::stoll far inside int64_t, so it cannot fail on a string that
// passed the digit checks.
constexpr size_t kMaxWholeDigits = 12;  // about 31 years of milliseconds

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The line as it can be shown in a message: printable, and short.
std::string Shown(const std::string& line) {
    std::string shown;
    // Non-printable bytes become '?' and only the first 40 characters are kept, with "..." marking
    // a cut.
    for (char c : line.substr(0, 40)) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return line.size() > 40 ? shown + "..." : shown;
}

bool IsHeader(const std::string& line) {
    std::string lower;
    // Compared in lower case, so "# Timecode Format v2" is accepted as well.
    for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "# timestamp format v2" || lower == "# timecode format v2";
}

// "33", "33.3667", "-3600000": milliseconds, rounded to the nearest whole one (halves away from
// zero); false for anything else.
bool ParseMilliseconds(const std::string& given, int64_t& ms) {
    bool negative = !given.empty() && given[0] == '-';
    std::string text = negative ? given.substr(1) : given;
    size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (whole.empty() || whole.size() > kMaxWholeDigits || !digits(whole) || !digits(fraction)) return false;
    // A point must be followed by digits, so "33." is refused; ".5" is already refused by the
    // empty whole part.
    if (point != std::string::npos && fraction.empty()) return false;
    ms = std::stoll(whole);
    // Only the first fraction digit decides: "33.4999" gives 33 and "33.5" gives 34. The sign is
    // applied afterwards, so "-0.5" gives -1.
    if (!fraction.empty() && fraction[0] >= '5') ++ms;
    if (negative) ms = -ms;
    return true;
}
}  // namespace

std::vector<int64_t> ParseTimestampText(const std::string& text, const std::string& name) {
    std::vector<int64_t> times;
    bool headerSeen = false;
    size_t lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Trimming drops a trailing '\r', so files with CRLF line ends parse the same.
        std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        if (!headerSeen) {
            // The very first line, even a blank one, must be the header.
            if (!IsHeader(line)) {
                throw std::runtime_error(name + ": the first line must read \"# timestamp format v2\"");
            }
            headerSeen = true;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        int64_t ms = 0;
        if (!ParseMilliseconds(line, ms)) {
            throw std::runtime_error(name + " line " + std::to_string(lineNumber) +
                                     ": not a time in milliseconds: \"" + Shown(line) + "\"");
        }
        times.push_back(ms);
    }
    // Reached only for empty text, since any first line either sets headerSeen or throws.
    if (!headerSeen) throw std::runtime_error(name + " is empty: it must begin with \"# timestamp format v2\"");
    return times;
}

std::vector<int64_t> ReadTimestampFile(const std::string& path, const std::string& name) {
    std::string text;
    if (!sysfile::ReadAll(path, text)) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return ParseTimestampText(text, name);
}

void CheckFrameTimes(const std::vector<int64_t>& times, size_t frames, const std::string& frameWord,
                     bool clockChanges, const std::string& name) {
    if (times.size() != frames) {
        throw std::runtime_error(name + " holds " + std::to_string(times.size()) + " times for " +
                                 std::to_string(frames) + " " + frameWord + ": give one time per frame");
    }
    // With clock changes allowed, negative times and backward steps both pass; only the count is
    // checked.
    if (clockChanges) return;
    if (!times.empty() && times[0] < 0) {
        throw std::runtime_error(name + ": time 1 (" + std::to_string(times[0]) +
                                 " ms) is before --start; only a clock set back (--clock-changes yes) goes there");
    }
    for (size_t i = 1; i < times.size(); ++i) {
        // Equal neighbouring times pass; only a strict step back fails, and it is reported with
        // 1-based positions.
        if (times[i] < times[i - 1]) {
            throw std::runtime_error(name + ": time " + std::to_string(i + 1) + " (" + std::to_string(times[i]) +
                                     " ms) is earlier than time " + std::to_string(i) + " (" +
                                     std::to_string(times[i - 1]) +
                                     " ms); give --clock-changes yes if the recorder's clock was set back there");
        }
    }
}

std::vector<uint32_t> ClockPeriods(const std::vector<int64_t>& times) {
    std::vector<uint32_t> periods(times.size(), 0);
    // Each strict step back starts a new period: times 0, 40, 80, 0, 40 give periods 0, 0, 0, 1,
    // 1.
    for (size_t i = 1; i < times.size(); ++i) periods[i] = periods[i - 1] + (times[i] < times[i - 1] ? 1 : 0);
    return periods;
}
