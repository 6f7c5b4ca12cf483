/*
 * Keeps rows in a deque and maps each task key to its row position. The map is dense by offset
 * from m_firstKey when keys run close together, and m_sparse otherwise. Add, Remove and RemoveIf
 * keep the map in step: removals forget the removed key, and Reindex repoints the keys of rows
 * that shifted up. Each Row packs its cells into one NUL-separated string.
 */
#include "TaskRowStore.h"

TaskRowStore::Row::Row(uint32_t key, const TaskRowCells& cells) : key(key) {
    size_t length = 0;
    // Each cell takes its bytes plus one NUL, so nine cells of 3 bytes reserve 36.
    for (const std::string& cell : cells) length += cell.size() + 1;
    m_text.reserve(length);
    for (const std::string& cell : cells) {
        m_text += cell;
        m_text += '\0';
    }
}

std::string_view TaskRowStore::Row::Cell(int column) const {
    size_t begin = 0;
    // Skips one NUL per earlier column: for "ab\0c\0", column 1 starts at 3 and ends at 4, giving
    // "c". The view points into m_text and goes stale when the row's text changes.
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

void TaskRowStore::Row::Release() {
    std::string().swap(m_text);
    std::string().swap(reason);
}

namespace {
constexpr uint32_t kLargestGap = 1u << 20;  // keys further ahead than this go to the map
}

int32_t TaskRowStore::PositionOf(uint32_t key) const {
    const uint32_t offset = key - m_firstKey;
    // A key below m_firstKey wraps to a large offset, hence the separate comparison.
    if (key >= m_firstKey && offset < m_dense.size()) return m_dense[offset];
    auto it = m_sparse.find(key);
    return it == m_sparse.end() ? -1 : static_cast<int32_t>(it->second);
}

void TaskRowStore::SetPosition(uint32_t key, uint32_t position) {
    // The first key stored after the store empties becomes the dense base.
    if (m_dense.empty() && m_sparse.empty()) m_firstKey = key;
    const uint32_t offset = key - m_firstKey;
    // A key up to 2^20 past the array's end grows the array, with new slots set to -1, rather than
    // going to the map.
    if (key >= m_firstKey && offset < m_dense.size() + kLargestGap) {
        if (offset >= m_dense.size()) m_dense.resize(offset + 1, -1);
        m_dense[offset] = static_cast<int32_t>(position);
    } else {
        m_sparse[key] = position;
    }
}

void TaskRowStore::ForgetPosition(uint32_t key) {
    const uint32_t offset = key - m_firstKey;
    if (key >= m_firstKey && offset < m_dense.size()) {
        m_dense[offset] = -1;
    } else {
        m_sparse.erase(key);
    }
}

void TaskRowStore::Add(uint32_t key, const TaskRowCells& cells) {
    if (PositionOf(key) < 0) SetPosition(key, static_cast<uint32_t>(m_rows.size()));
    m_rows.emplace_back(key, cells);
}

int TaskRowStore::Find(uint32_t key) const { return PositionOf(key); }

std::string_view TaskRowStore::Cell(int row, int column) const {
    if (row < 0 || row >= Count() || column < 0 || column >= kTaskColumnCount) return {};
    return m_rows[static_cast<size_t>(row)].Cell(column);
}

void TaskRowStore::Remove(int row) {
    if (row < 0 || row >= Count()) return;
    const size_t at = static_cast<size_t>(row);
    // Only the row the key points at is forgotten. A duplicate row of that key leaves the first
    // row's entry in place.
    if (PositionOf(m_rows[at].key) == row) ForgetPosition(m_rows[at].key);
    m_rows.erase(m_rows.begin() + row);
    Reindex(at);
}

int TaskRowStore::RemoveIf(const std::function<bool(const Row&)>& remove) {
    size_t kept = 0;
    size_t firstMoved = m_rows.size();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (remove(m_rows[i])) {
            if (PositionOf(m_rows[i].key) == static_cast<int32_t>(i)) ForgetPosition(m_rows[i].key);
            // The first removed row's slot is where positions start to change, so Reindex begins
            // there.
            if (firstMoved == m_rows.size()) firstMoved = kept;
            // Freed now, while the row is in the processor's cache: freeing 100,000 rows in a
            // second walk costs as much again.
            m_rows[i].Release();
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
    if (m_rows.empty()) {
        // Nothing left: the positions start afresh with the next key.
        m_dense.clear();
        m_dense.shrink_to_fit();
        m_sparse.clear();
        return;
    }
    for (size_t i = from; i < m_rows.size(); ++i) {
        // Take keys 5, 6 and 7 at positions 0, 1 and 2, and remove row 0. Key 6 then reads 1 at
        // index 0 and is set to 0.
        const int32_t known = PositionOf(m_rows[i].key);
        // A second row with a key already present is not indexed: the key finds its first row.
        // Rows only move up: a position at or behind this one is this row's old one.
        if (known < 0 || static_cast<size_t>(known) >= i) SetPosition(m_rows[i].key, static_cast<uint32_t>(i));
    }
}
