/*
 * Runs queued handlers on the thread that constructed the dispatcher, one per PumpOne call, in
 * arrival order. Post and Send append to m_queue under m_lock. A Send from another thread attaches
 * a shared flag and sleeps on m_changed until PumpOne sets that flag or Close is called. Close
 * empties the queue, so what was pending never runs.
 */
#include "QueueDispatcher.h"

QueueDispatcher::QueueDispatcher() : m_uiThread(std::this_thread::get_id()) {}

void QueueDispatcher::Post(uint32_t message, std::function<void()> handler) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) return;
        m_queue.push_back({message, std::move(handler), nullptr});
    }
    m_changed.notify_all();
}

bool QueueDispatcher::Send(uint32_t message, std::function<void()> handler) {
    if (std::this_thread::get_id() == m_uiThread) {
        // A send from the UI thread to itself runs at once, as a window message would.
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closed) return false;
            m_delivered.push_back(message);
        }
        // Runs outside the lock, so the handler may itself Post or Send without blocking on
        // m_lock.
        handler();
        return true;
    }
    auto done = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed) return false;
    m_queue.push_back({message, std::move(handler), done});
    m_changed.notify_all();
    // Close wakes this wait too: a delivery not yet finished then returns false, and one still
    // queued never runs.
    m_changed.wait(lock, [&] { return *done || m_closed; });
    return *done;
}

bool QueueDispatcher::IsClosed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

void QueueDispatcher::Close() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
        m_queue.clear();
    }
    m_changed.notify_all();
}

bool QueueDispatcher::PumpOne(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_changed.wait_for(lock, wait, [&] { return !m_queue.empty() || m_closed; }) || m_queue.empty()) {
        return false;
    }
    Delivery delivery = std::move(m_queue.front());
    m_queue.pop_front();
    m_delivered.push_back(delivery.message);
    // Released before the handler so other threads can post while it runs, and the handler can
    // call back in.
    lock.unlock();
    delivery.handler();
    if (delivery.done) {
        // Set under the lock the sender waits with, so the sender's predicate cannot miss it.
        lock.lock();
        *delivery.done = true;
        lock.unlock();
        m_changed.notify_all();
    }
    return true;
}

bool QueueDispatcher::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Slices of at most 50 ms let done() be checked again even when nothing arrives. With 120
        // ms the waits are 50, 50 and 20.
        PumpOne(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

std::vector<uint32_t> QueueDispatcher::Delivered() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_delivered;
}

size_t QueueDispatcher::Pending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}
