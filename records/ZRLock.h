// Holds a CZRMutex for a scope, entered without time limit.
#pragma once

#include "VOZaza.h"

class ZRLock {
public:
    explicit ZRLock(CZRMutex& mutex) : m_mutex(mutex) { m_mutex.Enter(0xFFFFFFFF); }
    ~ZRLock() { m_mutex.Leave(); }
    ZRLock(const ZRLock&) = delete;
    ZRLock& operator=(const ZRLock&) = delete;

private:
    CZRMutex& m_mutex;
};
