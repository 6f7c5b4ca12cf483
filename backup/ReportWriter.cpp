/*
 * Writes reports on m_thread, fed through m_queue under m_lock. Run takes one report at a time
 * into m_writing and writes it unlocked. It then counts the write as unacknowledged and calls
 * m_written. Acknowledge lowers that count, and Busy and Drain read the same state.
 */
#include "ReportWriter.h"

#include <algorithm>
#include <string>

#include "BatchReport.h"

// m_thread is the last member, so Run starts only after the queue, the flags and the callback
// exist.
ReportWriter::ReportWriter(WrittenFn written) : m_written(std::move(written)), m_thread([this] { Run(); }) {}

ReportWriter::~ReportWriter() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ReportWriter::Request(const std::shared_ptr<BatchReport>& report) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the queue is searched, not m_writing, so a report being written is queued once
        // more.
        if (std::find(m_queue.begin(), m_queue.end(), report) != m_queue.end()) return;
        m_queue.push_back(report);
    }
    m_changed.notify_all();
}

bool ReportWriter::Busy() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_queue.empty() || m_writing != nullptr || m_unacknowledged > 0;
}

void ReportWriter::Acknowledge() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_unacknowledged > 0) --m_unacknowledged;
}

void ReportWriter::Drain() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_queue.empty() && m_writing == nullptr; });
}

void ReportWriter::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Asked to stop, the writer still writes what is queued: the last state of every report.
        m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        // Empty here only when stopping, because otherwise the wait returns only on a queued
        // report.
        if (m_queue.empty()) return;
        m_writing = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        std::string error;
        const bool ok = m_writing->Write(error);
        lock.lock();
        std::shared_ptr<BatchReport> written = std::move(m_writing);
        m_writing.reset();
        // Counted before the callback, so Busy stays true from the end of the write until
        // Acknowledge.
        ++m_unacknowledged;
        lock.unlock();
        if (m_written) m_written(written, ok, error);
        lock.lock();
        m_changed.notify_all();
    }
}
