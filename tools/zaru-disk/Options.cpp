#include "Options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "DvrTime.h"

Options::Options(const std::vector<std::string>& arguments, const std::vector<std::string>& allowed) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0 || argument.size() < 3) throw UsageError("unexpected argument: " + argument);
        std::string name = argument.substr(2);
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            throw UsageError("unknown option: " + argument);
        }
        if (i + 1 >= arguments.size()) throw UsageError("option " + argument + " needs a value");
        m_values[name] = arguments[++i];
    }
}

std::string Options::Text(const std::string& name, const std::string& fallback) const {
    auto it = m_values.find(name);
    return it != m_values.end() ? it->second : fallback;
}

std::string Options::Required(const std::string& name) const {
    if (!Has(name)) throw UsageError("option --" + name + " is required");
    return Text(name);
}

int64_t Options::Integer(const std::string& name, int64_t fallback, int64_t low, int64_t high) const {
    if (!Has(name)) return fallback;
    const std::string text = Text(name);
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw UsageError("--" + name + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    }
    return value;
}

uint64_t Options::Size(const std::string& name, uint64_t fallback) const {
    if (!Has(name)) return fallback;
    std::string text = Text(name);
    uint64_t scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K': case 'k': scale = 1ull << 10; break;
            case 'M': case 'm': scale = 1ull << 20; break;
            case 'G': case 'g': scale = 1ull << 30; break;
            case 'T': case 't': scale = 1ull << 40; break;
            default: break;
        }
        if (scale != 1) text.pop_back();
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value > UINT64_MAX / scale) {
        throw UsageError("--" + name + " must be a size in bytes (K, M, G or T may follow)");
    }
    return value * scale;
}

LocalTime ParseLocalTime(const std::string& text) {
    std::tm tm{};
    char extra = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec, &extra) != 6 ||
        tm.tm_year < 2000 || tm.tm_year > 2063 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 ||
        tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59 || tm.tm_hour < 0 || tm.tm_min < 0 ||
        tm.tm_sec < 0) {
        throw UsageError("a time must read \"YYYY-MM-DD HH:MM:SS\" (years 2000-2063): " + text);
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1)) throw UsageError("not a valid local time: " + text);
    return {static_cast<int64_t>(seconds) * 1000};
}

void ToDvrTime(int64_t epochMs, uint32_t& dvrTime, uint16_t& ms) {
    std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    dvrTime = MakeDvrTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    ms = static_cast<uint16_t>(epochMs % 1000);
}
