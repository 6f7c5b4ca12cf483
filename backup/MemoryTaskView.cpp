#include "MemoryTaskView.h"

void MemoryTaskView::AddRow(uint32_t key, const TaskRowCells& cells) { m_rows.push_back({key, cells, {}}); }

int MemoryTaskView::FindRow(uint32_t key) const {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

std::string MemoryTaskView::GetCell(int row, int column) const {
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= kTaskColumnCount) return "";
    return m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

void MemoryTaskView::SetCell(int row, int column, const std::string& text) {
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= kTaskColumnCount) return;
    Row& target = m_rows[static_cast<size_t>(row)];
    target.cells[static_cast<size_t>(column)] = text;
    m_writes.push_back(std::to_string(target.key) + ":" + std::to_string(column) + ":" + text);
    OnCellChanged(target, column);
}

void MemoryTaskView::RemoveRow(int row) {
    if (row >= 0 && row < GetRowCount()) m_rows.erase(m_rows.begin() + row);
}

void MemoryTaskView::SetRowReason(int row, const std::string& reason) {
    if (row >= 0 && row < GetRowCount()) m_rows[static_cast<size_t>(row)].reason = reason;
}

std::string MemoryTaskView::GetRowReason(int row) const {
    return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)].reason : std::string();
}

void MemoryTaskView::ShowCounter(Counter which, uint32_t value) {
    m_counters[static_cast<int>(which)] = std::to_string(value);
}

MessageAnswer MemoryTaskView::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                                          MessageButtons buttons, MessageOwner owner) {
    m_messages.push_back({text, caption, icon, buttons, owner});
    OnMessage(m_messages.back());
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : m_answer;
}
