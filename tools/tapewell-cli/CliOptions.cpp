#include "CliOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "DvrTime.h"

CliOptions::CliOptions(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
                       const std::set<std::string>& flags) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0) throw CliUsageError("unexpected argument '" + argument + "'");
        std::string name = argument.substr(2);
        if (flags.count(name) != 0) {
            m_values[name] = "";
        } else if (valued.count(name) != 0) {
            if (i + 1 >= arguments.size()) throw CliUsageError("option " + argument + " needs a value");
            m_values[name] = arguments[++i];
        } else {
            throw CliUsageError("unknown option '" + argument + "'");
        }
    }
}

std::string CliOptions::Text(const std::string& name, const std::string& fallback) const {
    auto it = m_values.find(name);
    return it != m_values.end() ? it->second : fallback;
}

int CliOptions::Integer(const std::string& name, int fallback, int low, int high) const {
    if (!Has(name)) return fallback;
    const std::string text = Text(name);
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw CliUsageError("--" + name + " must be a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high));
    }
    return static_cast<int>(value);
}

DVRTIME ParseDvrTime(const std::string& option, const std::string& text) {
    int y, mo, d, h, mi, s;
    char extra;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &extra) != 6 || y < 2000 ||
        y > 2063 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59) {
        throw CliUsageError("--" + option + " must read \"YYYY-MM-DD HH:MM:SS\" (years 2000-2063)");
    }
    return MakeDvrTime(y, mo, d, h, mi, s);
}

SearchCriteria ParseCriteria(const CliOptions& o) {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    SearchCriteria c;
    c.start = o.Has("from") ? ParseDvrTime("from", o.Text("from"))
                            : MakeDvrTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 0, 0, 0);
    c.end = o.Has("to") ? ParseDvrTime("to", o.Text("to"))
                        : MakeDvrTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 23, 59, 59);
    c.channel = o.Integer("channel", 0, 0, 64);
    const std::string type = o.Text("type", "all");
    if (type == "all") {
        c.typeMask = kTypeAllRecords;
    } else if (type == "event") {
        c.typeMask = 2;
    } else if (type == "manual") {
        c.typeMask = 16;
    } else if (type == "time") {
        c.typeMask = 1;
    } else {
        throw CliUsageError("--type must be all, event, manual or time");
    }
    const std::string stream = o.Text("stream", "main");
    if (stream != "main" && stream != "sub") throw CliUsageError("--stream must be main or sub");
    c.stream = stream == "sub" ? kStreamSub : kStreamMain;
    return c;
}

std::vector<int> ParseRowList(const std::string& text) {
    std::vector<int> rows;
    size_t start = 0;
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
