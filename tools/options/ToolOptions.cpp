/*
 * Reads a command's arguments into a name-to-value map once, in the constructor, and answers every
 * later query from that map. Text and Required return the raw string, while Integer and Size parse
 * and range-check it on each call, throwing UsageError with a message meant for the user.
 * ParseDateTime stands apart, checking a fixed date-and-time layout field by field.
 */
#include "ToolOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

ToolOptions::ToolOptions(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Every argument must be an option, and a value is only ever the argument right after a
        // valued option, so a stray positional argument is rejected here.
        if (argument.rfind("--", 0) != 0) throw UsageError("unexpected argument '" + argument + "'");
        std::string name = argument.substr(2);
        // Flags are checked first, so a name in both sets counts as a flag. A repeated option
        // keeps its last value, because the map entry is overwritten.
        if (flags.count(name) != 0) {
            m_values[name] = "";
        } else if (valued.count(name) != 0) {
            if (i + 1 >= arguments.size()) throw UsageError("option " + argument + " needs a value");
            m_values[name] = arguments[++i];
        } else {
            throw UsageError("unknown option '" + argument + "'");
        }
    }
}

std::string ToolOptions::Text(const std::string& name, const std::string& fallback) const {
    auto it = m_values.find(name);
    return it != m_values.end() ? it->second : fallback;
}

std::string ToolOptions::Required(const std::string& name) const {
    if (!Has(name)) throw UsageError("option --" + name + " is required");
    return Text(name);
}

int64_t ToolOptions::Integer(const std::string& name, int64_t fallback, int64_t low, int64_t high) const {
    if (!Has(name)) return fallback;
    const std::string text = Text(name);
    char* end = nullptr;
    // errno is cleared so that ERANGE from strtoll tells an out-of-range number apart from one
    // that merely equals the limit.
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // end must reach the terminator, so "12x" or "12 " fails. An empty text fails too, even though
    // strtoll would give 0 for it.
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw UsageError("--" + name + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    }
    return value;
}

uint64_t ToolOptions::Size(const std::string& name, uint64_t fallback) const {
    if (!Has(name)) return fallback;
    std::string text = Text(name);
    uint64_t scale = 1;
    if (!text.empty()) {
        // The last character picks a binary scale and is then removed: "512M" becomes 512 × 2^20 =
        // 536870912. A bare "M" leaves an empty text, which is rejected below.
        switch (text.back()) {
            case 'K':
            case 'k': scale = 1ull << 10; break;
            case 'M':
            case 'm': scale = 1ull << 20; break;
            case 'G':
            case 'g': scale = 1ull << 30; break;
            case 'T':
            case 't': scale = 1ull << 40; break;
            default: break;
        }
        if (scale != 1) text.pop_back();
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // A leading minus is refused because strtoull would accept it and wrap the value. The test
    // value > UINT64_MAX / scale rejects any number whose scaled product would not fit in 64 bits.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value > UINT64_MAX / scale) {
        throw UsageError("--" + name + " must be a size in bytes (K, M, G or T may follow)");
    }
    return value * scale;
}

bool ParseDateTime(const std::string& text, DateTimeFields& f) {
    char extra = 0;
    // The trailing %c is only filled when text follows the seconds, which makes the count 7, so
    // "2026-06-01 10:00:00x" fails.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                    &extra) != 6) {
        return false;
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.year < 2000 || f.year > 2063 || f.month < 1 || f.month > 12) return false;
    // 2024 gives February 29 days and 2026 gives 28; 2000 counts as leap because it divides by
    // 400.
    const bool leap = f.year % 4 == 0 && (f.year % 100 != 0 || f.year % 400 == 0);
    const int days = kDays[f.month - 1] + (f.month == 2 && leap ? 1 : 0);
    return f.day >= 1 && f.day <= days && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 &&
           f.second >= 0 && f.second <= 59;
}
