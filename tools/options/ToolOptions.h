// The command lines of both tools: a command's options as "--name value" or a bare flag, and the
// date and time they take. One reading of both, so that the tools agree on what they accept.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ToolOptions {
public:
    // `valued` options take the next argument; `flags` stand alone. Anything else is an error.
    ToolOptions(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
                const std::set<std::string>& flags = {});

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string Text(const std::string& name, const std::string& fallback = "") const;
    std::string Required(const std::string& name) const;
    // A whole number from `low` to `high`; `fallback` when the option is absent.
    int64_t Integer(const std::string& name, int64_t fallback, int64_t low, int64_t high) const;
    // Bytes with an optional K, M, G or T suffix (powers of 1024).
    uint64_t Size(const std::string& name, uint64_t fallback) const;

private:
    std::map<std::string, std::string> m_values;
};

struct DateTimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "YYYY-MM-DD HH:MM:SS" with years 2000-2063 (what a recorder's time holds) and a day that its
// month has (29 February in leap years only). False for anything else.
bool ParseDateTime(const std::string& text, DateTimeFields& fields);
