// A task list kept in memory: the rows, the counters and the message boxes shown, with a fixed
// answer to questions. The command line builds on it; tests read it.
#pragma once

#include <string>
#include <vector>

#include "TaskListView.h"
#include "TaskRowStore.h"

class MemoryTaskView : public ITaskListView {
public:
    using Row = TaskRowStore::Row;
    struct Message {
        std::string text, caption;
        MessageIcon icon;
        MessageButtons buttons;
        MessageOwner owner;
    };

    void AddRow(uint32_t key, const TaskRowCells& cells) override;
    int GetRowCount() const override { return m_rows.Count(); }
    int FindRow(uint32_t key) const override;
    std::string GetCell(int row, int column) const override;
    void SetCell(int row, int column, const std::string& text) override;
    void RemoveRow(int row) override;
    int RemoveRowsWithProgress(const std::vector<std::string>& texts) override;
    void SetRowReason(int row, const std::string& reason) override;
    std::string GetRowReason(int row) const;
    void ShowCounter(Counter which, uint32_t value) override;
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons, MessageOwner owner) override;

    const std::deque<Row>& Rows() const { return m_rows.All(); }
    const std::vector<Message>& Messages() const { return m_messages; }
    std::string CounterText(Counter which) const { return m_counters[static_cast<int>(which)]; }
    // Every text written to a cell, in order, as "key:column:text".
    const std::vector<std::string>& CellWrites() const { return m_writes; }
    void SetAnswer(MessageAnswer answer) { m_answer = answer; }

protected:
    // Called after each change, for views that show it somewhere.
    virtual void OnCellChanged(const Row&, int /*column*/) {}
    virtual void OnMessage(const Message&) {}

private:
    TaskRowStore m_rows;
    std::vector<Message> m_messages;
    std::vector<std::string> m_writes;
    std::string m_counters[3] = {"Static", "Static", "Static"};
    MessageAnswer m_answer = MessageAnswer::Ok;
};
