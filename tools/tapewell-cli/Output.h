// What tapewell-cli prints and where: results and listings on standard output in the format
// asked for, progress and diagnostics on standard error.
#pragma once

#include <string>

enum class OutputFormat { Text, Tsv, Json };

// "text", "tsv" or "json"; anything else is a usage error (CliUsageError).
OutputFormat ParseOutputFormat(const std::string& option, const std::string& text);

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// `text` as one TSV field: backslash, tab, line feed and carriage return written as \\, \t, \n, \r.
std::string TsvField(const std::string& text);

struct OutputSettings {
    bool quiet = false;     // standard error carries errors only
    bool progress = false;  // progress lines on standard error
};
