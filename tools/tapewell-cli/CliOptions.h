// The command line of tapewell-cli: a command, then options ("--name value" or a bare flag).
#pragma once

#include <string>
#include <vector>

#include "ToolOptions.h"
#include "search/SearchCriteria.h"

// The option reading both tools share.
using CliUsageError = UsageError;
using CliOptions = ToolOptions;

// "YYYY-MM-DD HH:MM:SS" (years 2000-2063, a day its month has) as a DVRTIME.
DVRTIME ParseDvrTime(const std::string& option, const std::string& text);

// The search criteria of the search and backup commands, with the search page's defaults:
// today 00:00:00 to 23:59:59, every channel, every record type, main stream.
SearchCriteria ParseCriteria(const CliOptions& options);

// "1,4,7" as row numbers.
std::vector<int> ParseRowList(const std::string& text);
