// A UI-thread dispatcher over one FIFO queue, pumped by whichever thread is the UI thread (the
// thread that constructs it): the command line's main loop and the tests use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "UiDispatcher.h"

class QueueDispatcher : public IUiDispatcher {
public:
    QueueDispatcher();
    void Post(uint32_t message, std::function<void()> handler) override;
    bool Send(uint32_t message, std::function<void()> handler) override;
    bool IsClosed() const override;
    void Close() override;

    // UI thread: runs the next delivery, waiting up to `wait` for one. False when none came.
    bool PumpOne(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // UI thread: runs deliveries until `done` holds or `timeout` passes; true when `done` held.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // The message numbers delivered so far, in order (for tests and diagnostics).
    std::vector<uint32_t> Delivered() const;
    size_t Pending() const;

private:
    struct Delivery {
        uint32_t message;
        std::function<void()> handler;
        std::shared_ptr<bool> done;  // set for a Send once handled or dropped
    };

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Delivery> m_queue;
    std::vector<uint32_t> m_delivered;
    bool m_closed = false;
    std::thread::id m_uiThread;
};
