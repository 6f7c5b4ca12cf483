#include "ConsoleTaskView.h"

#include "BackupInfo.h"
#include "ConsoleSystem.h"

ConsoleTaskView::ConsoleTaskView(FILE* out) : m_out(out), m_terminal(IsEscapeTerminal(out)) {}

void ConsoleTaskView::OnCellChanged(const Row& row, int column) {
    if (column != kColProgress) return;
    const std::string& name = row.cells[kColFileName];
    const std::string& text = row.cells[kColProgress];
    bool finished = !text.empty() && text.back() == '!';
    if (m_terminal && m_lineOpen) std::fputs("\r\033[K", m_out);
    m_lineOpen = false;
    if (finished) {
        const std::string& useTime = row.cells[kColUseTime];
        std::fprintf(m_out, "%s  %s  %s ms", name.c_str(), text.c_str(), useTime.empty() ? "-" : useTime.c_str());
        if (!row.reason.empty()) std::fprintf(m_out, "  (%s)", row.reason.c_str());
        std::fputc('\n', m_out);
    } else if (m_terminal) {
        std::fprintf(m_out, "%s  %s", name.c_str(), text.c_str());
        m_lineOpen = true;
    } else {
        std::fprintf(m_out, "%s  %s\n", name.c_str(), text.c_str());
    }
    std::fflush(m_out);
}

namespace {
// The console asks nothing: a question is taken as answered OK, and what follows is said.
const char* StatementFor(const std::string& question) {
    if (question == "Are you sure you want to stop all of the tasks?") {
        return "Stopping all of the tasks: the running one ends at its next frame with its file closed.";
    }
    return nullptr;
}
}  // namespace

void ConsoleTaskView::OnMessage(const Message& message) {
    if (m_terminal && m_lineOpen) std::fputs("\r\033[K", m_out);
    m_lineOpen = false;
    const char* statement = message.buttons == MessageButtons::OkCancel ? StatementFor(message.text) : nullptr;
    if (statement != nullptr) {
        std::fprintf(m_out, "%s\n", statement);
    } else if (message.caption.empty()) {
        std::fprintf(m_out, "%s\n", message.text.c_str());
    } else {
        std::fprintf(m_out, "%s: %s\n", message.caption.c_str(), message.text.c_str());
    }
    std::fflush(m_out);
}
