// The task list of tapewell-cli: each task's result on standard output when it ends (text), or all
// of them at the end (tsv, json); a live progress line for the running task on standard error (a
// line each step when that is no terminal), and the message boxes as lines there.
#pragma once

#include <cstdio>

#include "Output.h"
#include "backup/MemoryTaskView.h"

class ConsoleTaskView : public MemoryTaskView {
public:
    ConsoleTaskView(FILE* results, FILE* diagnostics, OutputFormat format, const OutputSettings& settings);

    // Ends an open progress line, so that what comes next starts a line of its own.
    void EndProgressLine();
    // Every task's result and the counters, in the format asked for (text: the counters only, the
    // tasks' lines were printed as they ended).
    void PrintResults(uint32_t total, uint32_t success, uint32_t fail);

private:
    void OnCellChanged(const Row& row, int column) override;
    void OnMessage(const Message& message) override;

    FILE* m_results;
    FILE* m_diagnostics;
    OutputFormat m_format;
    OutputSettings m_settings;
    bool m_terminal;          // diagnostics go to a terminal
    bool m_lineOpen = false;  // a progress line waits to be overwritten
};
