/*
 * Holds a recorder time with milliseconds; a null time pointer gives time 0.
 */
#include "VOZaza.h"

CZRTime::CZRTime(const DVRTIME* time, uint16_t ms) : m_time(time != nullptr ? *time : 0), m_ms(ms) {}

void CZRTime::SetTime(DVRTIME time, uint16_t ms) {
    m_time = time;
    m_ms = ms;
}
