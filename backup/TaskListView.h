// The window side of the task list, as the engine sees it. The desktop page implements it with
// a list control and labels; tests and the command line with rows in memory. Called on the UI
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class MessageIcon { Information, Exclamation, Error, Warning, Question };
enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };
enum class MessageOwner { Page, MainWindow };
enum class Counter { Total, Success, Fail };

// Columns of a task row, in order.
enum TaskColumn : int {
    kColFileName = 0,
    kColPath,
    kColStartTime,
    kColEndTime,
    kColSizeKB,
    kColChannel,
    kColType,
    kColProgress,
    kColUseTime,
    kTaskColumnCount
};
using TaskRowCells = std::array<std::string, kTaskColumnCount>;

class ITaskListView {
public:
    virtual ~ITaskListView() = default;

    // Appends a row; `key` (the task's row index, nItemIndex) stays with the row for life.
    virtual void AddRow(uint32_t key, const TaskRowCells& cells) = 0;
    virtual int GetRowCount() const = 0;
    virtual int FindRow(uint32_t key) const = 0;  // -1 when no row has the key
    virtual std::string GetCell(int row, int column) const = 0;
    virtual void SetCell(int row, int column, const std::string& text) = 0;
    virtual void RemoveRow(int row) = 0;
    // Removes, in one pass, every row whose progress column reads one of `texts`, keeping the
    // order of the rest; returns how many went. Views that can do better than row by row do.
    virtual int RemoveRowsWithProgress(const std::vector<std::string>& texts);
    // Why the row's task failed, shown with the row (the page: as the row's tooltip).
    virtual void SetRowReason(int row, const std::string& reason) = 0;
    virtual void ShowCounter(Counter which, uint32_t value) = 0;
    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                                      MessageButtons buttons, MessageOwner owner) = 0;
    // Redraw switched off while many rows change; the busy box of "Remove all completed".
    virtual void SetRedraw(bool) {}
    virtual void ShowRemovingDialog(bool) {}
    // Where the report of the batch whose tasks have the keys [firstKey, endKey) was written (the
    // page: the tooltip of the batch's rows). Told again with a larger `endKey` as the batch grows.
    virtual void ShowReportPath(const std::string& /*path*/, uint32_t /*firstKey*/, uint32_t /*endKey*/) {}
};
