// The task list's rows in memory: their cells and failure reasons, in display order, each found
// by its task's key in constant time. Both task list views keep their rows here (the desktop
// page's list control only asks it for the cells it draws), so that adding, updating and finding
// a row costs the same at row 100,000 as at row 1.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TaskListView.h"

class TaskRowStore {
public:
    // One row: its cells kept in one block of text (each cell ends with a NUL, which no cell
    // holds), one allocation instead of nine.
    class Row {
    public:
        Row(uint32_t key, const TaskRowCells& cells);
        std::string_view Cell(int column) const;
        void SetCell(int column, std::string_view text);
        // Frees the row's text and reason (a row being removed, while its memory is at hand).
        void Release();

        uint32_t key;
        std::string reason;  // why the task failed; empty otherwise

    private:
        std::string m_text;
    };

    // Appends a row. A key already present keeps finding its first row.
    void Add(uint32_t key, const TaskRowCells& cells);
    int Count() const { return static_cast<int>(m_rows.size()); }
    // The row's position, or -1 when no row has the key.
    int Find(uint32_t key) const;
    // `row` must lie in [0, Count()).
    const Row& At(int row) const { return m_rows[static_cast<size_t>(row)]; }
    Row& At(int row) { return m_rows[static_cast<size_t>(row)]; }
    const std::deque<Row>& All() const { return m_rows; }
    // The cell's text, empty outside the rows and columns.
    std::string_view Cell(int row, int column) const;
    // Removes one row; the rows behind it move up by one.
    void Remove(int row);
    // Removes every row `remove` picks in one pass, keeping the order of the rest; returns how
    // many went.
    int RemoveIf(const std::function<bool(const Row&)>& remove);

private:
    // Positions from `from` on changed: their keys are pointed at them again.
    void Reindex(size_t from);

    // A deque: 100,000 rows grow without ever being copied to a larger block.
    std::deque<Row> m_rows;
    // Where the row of `key` is (-1: none), and setting or forgetting it.
    int32_t PositionOf(uint32_t key) const;
    void SetPosition(uint32_t key, uint32_t position);
    void ForgetPosition(uint32_t key);

    // Task keys come one after the other: a key's position is kept in a plain array from the
    // first key on (4 bytes a key, nothing to free when rows go); a key out of that order is kept
    // in a map.
    uint32_t m_firstKey = 0;
    std::vector<int32_t> m_dense;                     // position of key m_firstKey + i, or -1
    std::unordered_map<uint32_t, uint32_t> m_sparse;  // keys out of order -> position
};
