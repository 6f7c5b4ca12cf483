// Holds a CZRMutex for a scope, entered without time limit.
#pragma once

#include "VOZaza.h"

class SCOPED_CAPABILITY ZRLock {
public:
    // An entry without time limit always succeeds, which the analysis cannot see in Enter's result.
    explicit ZRLock(CZRMutex& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS : m_mutex(mutex) {
        m_mutex.Enter(0xFFFFFFFF);
    }
    ~ZRLock() RELEASE() { m_mutex.Leave(); }
    ZRLock(const ZRLock&) = delete;
    ZRLock& operator=(const ZRLock&) = delete;

private:
    CZRMutex& m_mutex;
};
