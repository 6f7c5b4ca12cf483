/*
 * The general fallback, removing matches one row at a time through RemoveRow.
 */
#include "TaskListView.h"

int ITaskListView::RemoveRowsWithProgress(const std::vector<std::string>& texts) {
    int removed = 0;
    for (int row = 0; row < GetRowCount();) {
        const std::string progress = GetCell(row, kColProgress);
        bool match = false;
        for (const std::string& text : texts) match = match || progress == text;
        if (match) {
            RemoveRow(row);
            ++removed;
        } else {
            // Advances only past kept rows, because a removal moves the next row into this index.
            ++row;
        }
    }
    return removed;
}
