// Writes batch reports on a thread of its own: the report of a batch of 100,000 tasks is tens of
// megabytes, which the UI thread must not spend its time on. Requests for a report already waiting
// are one request; a report asked for while it is being written is written once more afterwards,
// so the last state asked for always reaches the disk.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class BatchReport;

class ReportWriter {
public:
    // `written` runs on the writer's thread after each attempt; the writer counts as busy until the
    // attempt is acknowledged (Acknowledge), so that whoever hears of the write can tell, when it
    // does, whether anything else is still being written.
    using WrittenFn = std::function<void(const std::shared_ptr<BatchReport>&, bool ok, const std::string& error)>;
    explicit ReportWriter(WrittenFn written);
    ~ReportWriter();  // writes what was asked for, then ends
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void Request(const std::shared_ptr<BatchReport>& report);
    // True while a write is asked for, under way, or done but not yet acknowledged.
    bool Busy() const;
    void Acknowledge();
    // Waits until every write asked for so far is done.
    void Drain();

private:
    void Run();

    WrittenFn m_written;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<BatchReport>> m_queue;  // guarded by m_lock
    std::shared_ptr<BatchReport> m_writing;            // guarded by m_lock
    bool m_stop = false;                               // guarded by m_lock
    int m_unacknowledged = 0;                          // guarded by m_lock
    std::thread m_thread;
};
