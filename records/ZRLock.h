// Holds a CZRMutex for a scope, entered without time limit.
#pragma once

#include "VOZaza.h"

class SCOPED_CAPABILITY ZRLock {
public:
    // CZRMutex's Enter and Leave carry no annotations (the analysis cannot follow an entry with a
    // time limit): the scope says what they do.
    explicit ZRLock(CZRMutex& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS : m_mutex(mutex) {
        m_mutex.Enter(0xFFFFFFFF);  // without time limit: always entered
    }
    ~ZRLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { m_mutex.Leave(); }
    ZRLock(const ZRLock&) = delete;
    ZRLock& operator=(const ZRLock&) = delete;

private:
    CZRMutex& m_mutex;
};
