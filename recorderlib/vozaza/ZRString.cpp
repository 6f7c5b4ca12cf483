/*
 * Implements a growable, zero-terminated string on a realloc'ed buffer. Assigning outside text
 * empties the string and appends through AppendSTR, which grows the buffer via Reserve. Text
 * pointing into the string's own buffer, detected by Holds, takes a separate path, because growing
 * may move or free that buffer.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "VOZaza.h"

CZRString::CZRString(int initialLength, int growBy) : m_growBy(growBy > 0 ? static_cast<size_t>(growBy) : 16) {
    Reserve(initialLength > 0 ? static_cast<size_t>(initialLength) : 0);
}

CZRString::CZRString(const char* text) { *this = text; }

CZRString::~CZRString() { std::free(m_data); }

CZRString::CZRString(const CZRString& other) : m_growBy(other.m_growBy) { *this = other.GetBuffer(); }

CZRString& CZRString::operator=(const CZRString& other) {
    if (this != &other) *this = other.GetBuffer();
    return *this;
}

CZRString& CZRString::operator=(const char* text) {
    if (Holds(text)) {
        // Our own text, or a later part of it: moved to the front, the rest dropped.
        size_t count = ::strnlen(text, m_capacity - static_cast<size_t>(text - m_data));
        std::memmove(m_data, text, count);
        m_length = count;
        m_data[m_length] = '\0';
        return *this;
    }
    m_length = 0;
    Reserve(0);
    m_data[0] = '\0';
    if (text != nullptr) AppendSTR(text, static_cast<int>(std::strlen(text)));
    return *this;
}

char* CZRString::GetBuffer() {
    Reserve(0);
    return m_data;
}

const char* CZRString::GetBuffer() const { return m_data != nullptr ? m_data : ""; }

int CZRString::GetLength() const { return static_cast<int>(m_length); }

void CZRString::AppendSTR(const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    if (Holds(text)) {
        // Growing the buffer would free the text being appended: copy it first.
        size_t room = m_capacity - static_cast<size_t>(text - m_data);
        // The copy is bounded by both the requested length and the bytes left in the buffer from
        // text onward.
        std::string own(text, ::strnlen(text, std::min(room, static_cast<size_t>(length))));
        AppendSTR(own.c_str(), static_cast<int>(own.size()));
        return;
    }
    size_t count = ::strnlen(text, static_cast<size_t>(length));
    Reserve(m_length + count);
    std::memcpy(m_data + m_length, text, count);
    m_length += count;
    m_data[m_length] = '\0';
}

// The start argument is ignored; the search always begins at text.
const char* CZRString::Find(const char* pattern, const char* text, int) {
    if (pattern == nullptr || text == nullptr) return nullptr;
    return std::strstr(text, pattern);
}

bool CZRString::Holds(const char* text) const {
    std::less<const char*> before;
    // std::less gives a total order over all pointers, so testing whether an unrelated pointer
    // lies in the buffer is well defined.
    return text != nullptr && m_data != nullptr && !before(text, m_data) && before(text, m_data + m_capacity);
}

// Keeps room for `capacity` characters plus the terminating zero.
void CZRString::Reserve(size_t capacity) {
    // Capacity stays above the length, which leaves room for the terminator. With growBy 16,
    // Reserve(0) gives 17 bytes; 16 characters fit, and reaching 17 reallocates to 17 + 16 + 1 =
    // 34.
    if (m_data != nullptr && capacity < m_capacity) return;
    size_t grown = capacity + m_growBy + 1;
    char* data = static_cast<char*>(std::realloc(m_data, grown));
    if (data == nullptr) throw std::bad_alloc();
    if (m_data == nullptr) data[0] = '\0';
    m_data = data;
    m_capacity = grown;
}
