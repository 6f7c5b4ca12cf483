/*
 * Turns tapewell-cli's parsed options into typed values. Dates become DVRTIME through the shared
 * ParseDateTime, and the search and backup options become a SearchCriteria, with today's local
 * date filling any missing bound. A comma-separated row list becomes numbers.
 */
#include "CliOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "DvrTime.h"

DVRTIME ParseDvrTime(const std::string& option, const std::string& text) {
    DateTimeFields f;
    if (!ParseDateTime(text, f)) {
        throw CliUsageError("--" + option + " must read \"YYYY-MM-DD HH:MM:SS\" (years 2000-2063)");
    }
    return MakeDvrTime(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

SearchCriteria ParseCriteria(const CliOptions& o) {
    // Missing bounds default to the whole of today in the process's local time zone, so TZ decides
    // which day that is.
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    SearchCriteria c;
    c.start = o.Has("from") ? ParseDvrTime("from", o.Text("from"))
                            : MakeDvrTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 0, 0, 0);
    c.end = o.Has("to") ? ParseDvrTime("to", o.Text("to"))
                        : MakeDvrTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 23, 59, 59);
    c.channel = o.Integer("channel", 0, 0, 64);
    // The search page's rows: motion detect has none of its own ("all" finds it).
    const std::string type = o.Text("type", "all");
    const uint16_t bit = recordtype::FromWord(type);
    if (type == "all") {
        c.typeMask = kTypeAllRecords;
    } else if (bit != 0 && bit != recordtype::kMotion) {
        c.typeMask = bit;
    } else {
        throw CliUsageError("--type must be all, event, manual or time");
    }
    const std::string stream = o.Text("stream", "main");
    // Only main and sub are accepted; any other value fails rather than falling back to main.
    if (stream != "main" && stream != "sub") throw CliUsageError("--stream must be main or sub");
    c.stream = stream == "sub" ? kStreamSub : kStreamMain;
    return c;
}

std::vector<int> ParseRowList(const std::string& text) {
    std::vector<int> rows;
    size_t start = 0;
    // The loop also runs for an empty text and after a trailing comma, and both produce an empty
    // item that fails. For "1,4,7" it ends once start passes the size after the 7.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        char* stop = nullptr;
        long value = std::strtol(item.c_str(), &stop, 10);
        if (item.empty() || *stop != '\0' || value < 1 || value > 100000000) {
            throw CliUsageError("--rows must list row numbers like 1,4,7");
        }
        rows.push_back(static_cast<int>(value));
        start = end + 1;
    }
    return rows;
}
