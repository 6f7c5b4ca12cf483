// The task list on a terminal: a live progress line for the running task (plain lines when the
// output is not a terminal), each task's row when it ends, and the message boxes as lines.
#pragma once

#include <cstdio>

#include "MemoryTaskView.h"

class ConsoleTaskView : public MemoryTaskView {
public:
    explicit ConsoleTaskView(FILE* out);

private:
    void OnCellChanged(const Row& row, int column) override;
    void OnMessage(const Message& message) override;

    FILE* m_out;
    bool m_terminal;
    bool m_lineOpen = false;  // a progress line waits to be overwritten
};
