/*
 * Keeps the rows in a TaskRowStore, logs each cell write and each message box shown, and answers
 * every question with one stored answer. Subclasses get OnCellChanged and OnMessage after each
 * change.
 */
#include "MemoryTaskView.h"

void MemoryTaskView::AddRow(uint32_t key, const TaskRowCells& cells) { m_rows.Add(key, cells); }

int MemoryTaskView::FindRow(uint32_t key) const { return m_rows.Find(key); }

std::string MemoryTaskView::GetCell(int row, int column) const { return std::string(m_rows.Cell(row, column)); }

void MemoryTaskView::SetCell(int row, int column, const std::string& text) {
    // A row or column out of range is ignored: nothing is logged and OnCellChanged is not called.
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= kTaskColumnCount) return;
    Row& target = m_rows.At(row);
    target.SetCell(column, text);
    // Logged by the row's key, not its index, so entries keep naming the same task after rows are
    // removed: key 7, column 2 and "Done" give "7:2:Done".
    m_writes.push_back(std::to_string(target.key) + ":" + std::to_string(column) + ":" + text);
    OnCellChanged(target, column);
}

void MemoryTaskView::RemoveRow(int row) { m_rows.Remove(row); }

int MemoryTaskView::RemoveRowsWithProgress(const std::vector<std::string>& texts) {
    // A row matches only when its progress cell equals one of the texts exactly. An empty list
    // matches no row.
    return m_rows.RemoveIf([&](const Row& row) {
        for (const std::string& text : texts) {
            if (row.Cell(kColProgress) == text) return true;
        }
        return false;
    });
}

void MemoryTaskView::SetRowReason(int row, const std::string& reason) {
    if (row >= 0 && row < GetRowCount()) m_rows.At(row).reason = reason;
}

std::string MemoryTaskView::GetRowReason(int row) const {
    // Gives empty text for a row out of range, as SetRowReason ignores one.
    return row >= 0 && row < GetRowCount() ? m_rows.At(row).reason : std::string();
}
void MemoryTaskView::ShowCounter(Counter which, uint32_t value) {
    m_counters[static_cast<int>(which)] = std::to_string(value);
}

MessageAnswer MemoryTaskView::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                                          MessageButtons buttons, MessageOwner owner) {
    m_messages.push_back({text, caption, icon, buttons, owner});
    OnMessage(m_messages.back());
    // A box with only Ok always answers Ok. Any other buttons get the answer from SetAnswer, which
    // is Ok until set.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : m_answer;
}
