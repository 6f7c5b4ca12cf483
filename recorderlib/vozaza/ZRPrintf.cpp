#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "VOZaza.h"

namespace {
// Read once: a terminal front end stays quiet unless the operator asks for the log.
bool LogEnabled() {
    static const bool enabled = std::getenv("ZARU_LOG") != nullptr;
    return enabled;
}
}  // namespace

void ZRPrintf(const char* format, ...) {
    if (!LogEnabled() || format == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
