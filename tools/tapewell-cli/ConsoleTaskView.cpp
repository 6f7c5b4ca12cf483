/*
 * Shows a backup's task rows on the console. Progress-column updates become a single rewritten
 * line on a terminal, or plain lines elsewhere. Finished rows and the final summary go to the
 * results stream as text, TSV or JSON, and messages go to diagnostics. Each write to diagnostics
 * first calls EndProgressLine, so an unfinished progress line is erased before anything is printed
 * over it.
 */
#include "ConsoleTaskView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ConsoleSystem.h"
#include "backup/BackupInfo.h"

ConsoleTaskView::ConsoleTaskView(FILE* results, FILE* diagnostics, OutputFormat format, const OutputSettings& settings)
    : m_results(results),
      m_diagnostics(diagnostics),
      m_format(format),
      m_settings(settings),
      m_terminal(IsEscapeTerminal(diagnostics)) {}

void ConsoleTaskView::EndProgressLine() {
    // Only a terminal that takes the escape gets the erase; elsewhere each progress update has
    // already ended with a newline.
    if (m_terminal && m_lineOpen) std::fputs("\r\033[K", m_diagnostics);
    m_lineOpen = false;
}

void ConsoleTaskView::OnCellChanged(const Row& row, int column) {
    if (column != kColProgress) return;
    const std::string name(row.Cell(kColFileName));
    const std::string text(row.Cell(kColProgress));
    // A progress text ending in '!' marks the task as done; any other text is interim progress.
    bool finished = !text.empty() && text.back() == '!';
    EndProgressLine();
    if (finished) {
        // In TSV and JSON a finished row prints nothing now, because PrintResults lists every row
        // at the end.
        if (m_format != OutputFormat::Text) return;
        // Diagnostics are flushed first so that earlier progress text does not appear after this
        // result when both streams share one console.
        std::fflush(m_diagnostics);
        const std::string useTime(row.Cell(kColUseTime));
        std::fprintf(m_results, "%s  %s  %s ms", name.c_str(), text.c_str(), useTime.empty() ? "-" : useTime.c_str());
        if (!row.reason.empty()) std::fprintf(m_results, "  (%s)", row.reason.c_str());
        std::fputc('\n', m_results);
        std::fflush(m_results);
        return;
    }
    if (!m_settings.progress) return;
    // On a terminal the line is left open without a newline, so the next call erases it and
    // successive updates rewrite one line.
    if (m_terminal) {
        std::fprintf(m_diagnostics, "%s  %s", name.c_str(), text.c_str());
        m_lineOpen = true;
    } else {
        std::fprintf(m_diagnostics, "%s  %s\n", name.c_str(), text.c_str());
    }
    std::fflush(m_diagnostics);
}

namespace {
// The console asks nothing: a question is taken as answered OK, and what follows is said.
const char* StatementFor(const std::string& question) {
    if (question == "Are you sure you want to stop all of the tasks?") {
        return "Stopping all of the tasks: the running one ends at its next frame with its file closed.";
    }
    return nullptr;
}

// The output file's size in bytes as it stands, or -1 when there is none.
long long FileSize(const MemoryTaskView::Row& row) {
    struct stat st {};
    std::string path = std::string(row.Cell(kColPath)) + "/" + std::string(row.Cell(kColFileName));
    // Anything other than a regular file, or a failed stat, counts as no file; that shows as empty
    // in TSV and as null in JSON.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}
// The task's time in ms as a JSON number; null when it has none.
std::string JsonMilliseconds(const std::string& text) {
    // Only an all-digit text passes through: "1520" stays 1520, while "" or "-" become null, which
    // keeps the JSON valid.
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    return digits ? text : "null";
}
}  // namespace

void ConsoleTaskView::OnMessage(const Message& message) {
    bool problem = message.icon == MessageIcon::Error || message.icon == MessageIcon::Warning;
    // Quiet mode still lets errors and warnings through.
    if (m_settings.quiet && !problem) return;
    EndProgressLine();
    // Only OK/Cancel questions get a replacement statement; a question StatementFor does not know
    // is printed as its own text.
    const char* statement = message.buttons == MessageButtons::OkCancel ? StatementFor(message.text) : nullptr;
    if (statement != nullptr) {
        std::fprintf(m_diagnostics, "%s\n", statement);
    } else if (message.caption.empty()) {
        std::fprintf(m_diagnostics, "%s\n", message.text.c_str());
    } else {
        std::fprintf(m_diagnostics, "%s: %s\n", message.caption.c_str(), message.text.c_str());
    }
    std::fflush(m_diagnostics);
}

void ConsoleTaskView::PrintResults(uint32_t total, uint32_t success, uint32_t fail) {
    EndProgressLine();
    std::fflush(m_diagnostics);
    if (m_format == OutputFormat::Text) {
        std::fprintf(m_results, "Total : %u\nSuccess : %u\nFail : %u\n", total, success, fail);
    } else if (m_format == OutputFormat::Tsv) {
        std::fputs("file\tfolder\tresult\ttime_ms\tsize\treason\n", m_results);
        for (const Row& row : Rows()) {
            long long size = FileSize(row);
            std::fprintf(m_results, "%s\t%s\t%s\t%s\t%s\t%s\n", TsvField(std::string(row.Cell(kColFileName))).c_str(),
                         TsvField(std::string(row.Cell(kColPath))).c_str(), TsvField(std::string(row.Cell(kColProgress))).c_str(),
                         TsvField(std::string(row.Cell(kColUseTime))).c_str(), size < 0 ? "" : std::to_string(size).c_str(),
                         TsvField(row.reason).c_str());
        }
    } else {
        std::fputs("{\"tasks\": [", m_results);
        // first puts a comma before every object except the first.
        bool first = true;
        for (const Row& row : Rows()) {
            long long size = FileSize(row);
            std::fprintf(m_results, "%s\n  {\"file\": %s, \"folder\": %s, \"result\": %s, \"time_ms\": %s, \"size\": %s, "
                                    "\"reason\": %s}",
                         first ? "" : ",", JsonString(std::string(row.Cell(kColFileName))).c_str(),
                         JsonString(std::string(row.Cell(kColPath))).c_str(), JsonString(std::string(row.Cell(kColProgress))).c_str(),
                         JsonMilliseconds(std::string(row.Cell(kColUseTime))).c_str(), size < 0 ? "null" : std::to_string(size).c_str(),
                         row.reason.empty() ? "null" : JsonString(row.reason).c_str());
            first = false;
        }
        // With no rows the array closes right after "[", giving "tasks": [] without a blank line.
        std::fprintf(m_results, "%s],\n \"total\": %u, \"success\": %u, \"fail\": %u}\n", first ? "" : "\n", total,
                     success, fail);
    }
    std::fflush(m_results);
}
