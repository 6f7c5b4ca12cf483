// A standard mutex the thread-safety analysis knows as a lock, the scope that holds it, and a
// condition to wait for under it (the standard library's carry no annotations).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ThreadAnnotations.h"

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }
    // For code whose caller holds the lock in a way the analysis cannot follow.
    void AssertHeld() const ASSERT_CAPABILITY(this) {}

private:
    friend class CondVar;
    std::mutex m_mutex;
};

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() RELEASE() {
        if (m_held) m_mutex.Unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Lets go of the lock before the scope ends (and takes it again).
    void Unlock() RELEASE() {
        m_mutex.Unlock();
        m_held = false;
    }
    void Lock() ACQUIRE() {
        m_mutex.Lock();
        m_held = true;
    }

private:
    Mutex& m_mutex;
    bool m_held = true;
};

// Waited for with the mutex of the data it signals held, which the wait lets go of and takes
// again.
class CondVar {
public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    // Waits for a notification (or a spurious wake-up: callers check their condition in a loop);
    // false when the deadline passed. Always the same `mutex` for one condition.
    template <class Clock, class Duration>
    bool WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
        const bool woken = m_changed.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();  // still held, by the caller's scope
        return woken;
    }
    void NotifyAll() { m_changed.notify_all(); }

private:
    std::condition_variable m_changed;
};
