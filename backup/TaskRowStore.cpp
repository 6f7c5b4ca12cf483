#include "TaskRowStore.h"

TaskRowStore::Row::Row(uint32_t key, const TaskRowCells& cells) : key(key) {
    size_t length = 0;
    for (const std::string& cell : cells) length += cell.size() + 1;
    m_text.reserve(length);
    for (const std::string& cell : cells) {
        m_text += cell;
        m_text += '\0';
    }
}

std::string_view TaskRowStore::Row::Cell(int column) const {
    size_t begin = 0;
    for (int i = 0; i < column; ++i) begin = m_text.find('\0', begin) + 1;
    const size_t end = m_text.find('\0', begin);
    return std::string_view(m_text).substr(begin, end - begin);
}

void TaskRowStore::Row::SetCell(int column, std::string_view text) {
    size_t begin = 0;
    for (int i = 0; i < column; ++i) begin = m_text.find('\0', begin) + 1;
    const size_t end = m_text.find('\0', begin);
    m_text.replace(begin, end - begin, text);
}

void TaskRowStore::Add(uint32_t key, const TaskRowCells& cells) {
    m_position.emplace(key, static_cast<uint32_t>(m_rows.size()));
    m_rows.emplace_back(key, cells);
}

int TaskRowStore::Find(uint32_t key) const {
    auto it = m_position.find(key);
    return it == m_position.end() ? -1 : static_cast<int>(it->second);
}

std::string_view TaskRowStore::Cell(int row, int column) const {
    if (row < 0 || row >= Count() || column < 0 || column >= kTaskColumnCount) return {};
    return m_rows[static_cast<size_t>(row)].Cell(column);
}

void TaskRowStore::Remove(int row) {
    if (row < 0 || row >= Count()) return;
    const size_t at = static_cast<size_t>(row);
    auto it = m_position.find(m_rows[at].key);
    if (it != m_position.end() && it->second == at) m_position.erase(it);
    m_rows.erase(m_rows.begin() + row);
    Reindex(at);
}

int TaskRowStore::RemoveIf(const std::function<bool(const Row&)>& remove) {
    size_t kept = 0;
    size_t firstMoved = m_rows.size();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (remove(m_rows[i])) {
            auto it = m_position.find(m_rows[i].key);
            if (it != m_position.end() && it->second == i) m_position.erase(it);
            if (firstMoved == m_rows.size()) firstMoved = kept;
            continue;
        }
        if (kept != i) m_rows[kept] = std::move(m_rows[i]);
        ++kept;
    }
    const int removed = static_cast<int>(m_rows.size() - kept);
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(kept), m_rows.end());
    Reindex(firstMoved);
    return removed;
}

void TaskRowStore::Reindex(size_t from) {
    for (size_t i = from; i < m_rows.size(); ++i) {
        auto it = m_position.find(m_rows[i].key);
        // A second row with a key already present is not indexed: the key finds its first row.
        if (it == m_position.end()) {
            m_position.emplace(m_rows[i].key, static_cast<uint32_t>(i));
        } else if (it->second >= i) {
            // Rows only move up: an entry at or behind this position is this row's old one.
            it->second = static_cast<uint32_t>(i);
        }
    }
}
