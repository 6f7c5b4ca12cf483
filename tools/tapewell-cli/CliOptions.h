// The command line of tapewell-cli: a command, then options ("--name value" or a bare flag).
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "SearchCriteria.h"

struct CliUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CliOptions {
public:
    // `valued` options take the next argument; `flags` stand alone. Anything else is an error.
    CliOptions(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
               const std::set<std::string>& flags);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string Text(const std::string& name, const std::string& fallback = "") const;
    int Integer(const std::string& name, int fallback, int low, int high) const;

private:
    std::map<std::string, std::string> m_values;
};

// "YYYY-MM-DD HH:MM:SS" (years 2000-2063) as a DVRTIME.
DVRTIME ParseDvrTime(const std::string& option, const std::string& text);

// The search criteria of the search and backup commands, with the search page's defaults:
// today 00:00:00 to 23:59:59, every channel, every record type, main stream.
SearchCriteria ParseCriteria(const CliOptions& options);

// "1,4,7" as row numbers.
std::vector<int> ParseRowList(const std::string& text);
