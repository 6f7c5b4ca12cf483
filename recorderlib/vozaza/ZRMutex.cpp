/*
 * Wraps a recursive timed mutex: 0xFFFFFFFF waits without limit, any other value waits at most
 * that many milliseconds.
 */
#include <chrono>

#include "VOZaza.h"

CZRMutex::CZRMutex() = default;
CZRMutex::~CZRMutex() = default;

int CZRMutex::Enter(uint32_t timeoutMs) {
    if (timeoutMs == 0xFFFFFFFFu) {
        m_mutex.lock();
        return 0;
    }
    return m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs)) ? 0 : -1;
}

void CZRMutex::Leave() { m_mutex.unlock(); }
