// Command-line options of zaru-disk: "--name value" pairs after the command and the image.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Options {
public:
    // Takes the arguments after the image path; every option takes one value.
    Options(const std::vector<std::string>& arguments, const std::vector<std::string>& allowed);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string Text(const std::string& name, const std::string& fallback = "") const;
    std::string Required(const std::string& name) const;
    int64_t Integer(const std::string& name, int64_t fallback, int64_t low, int64_t high) const;
    // Bytes with an optional K, M, G or T suffix (powers of 1024).
    uint64_t Size(const std::string& name, uint64_t fallback) const;

private:
    std::map<std::string, std::string> m_values;
};

struct LocalTime {
    int64_t epochMs;  // milliseconds since 1970 UTC
};

// "YYYY-MM-DD HH:MM:SS" in local time.
LocalTime ParseLocalTime(const std::string& text);
// DVRTIME and milliseconds of a moment, in local time.
void ToDvrTime(int64_t epochMs, uint32_t& dvrTime, uint16_t& ms);
