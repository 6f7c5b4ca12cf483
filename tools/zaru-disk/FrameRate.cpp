/*
 * Parses a frame-rate option into an exact fraction of frames per `seconds`, and rounds such a
 * fraction to the whole rate a frame header stores. ParseFrameRate picks the form by separator: a
 * slash gives the fraction directly, a point turns the decimal into a power-of-ten denominator,
 * and anything else is a whole rate over 1. One shared bounds check then throws UsageError for
 * every failure.
 */
#include "FrameRate.h"

#include <cctype>

#include "Options.h"

namespace {
constexpr int64_t kMaxRate = 60;
constexpr int64_t kMaxDenominator = 1000000;  // keeps n * 1000 * seconds far from overflow

// Digits only, at most `maxDigits` of them; false otherwise.
bool ParseDigits(const std::string& text, size_t maxDigits, int64_t& value) {
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}
}  // namespace

uint8_t FrameRate::HeaderRate() const {
    // Rounds frames / seconds to the nearest whole number, halves up: 30000/1001 gives 61001 /
    // 2002 = 30, and 25/2 gives 52 / 4 = 13.
    int64_t rate = (2 * frames + seconds) / (2 * seconds);
    return static_cast<uint8_t>(rate < 1 ? 1 : rate);
}

FrameRate ParseFrameRate(const std::string& text, const std::string& option) {
    FrameRate rate;
    bool ok = false;
    size_t slash = text.find('/'), point = text.find('.');
    if (slash != std::string::npos) {
        ok = ParseDigits(text.substr(0, slash), 9, rate.frames) && ParseDigits(text.substr(slash + 1), 7, rate.seconds);
    } else if (point != std::string::npos) {
        int64_t whole = 0, fraction = 0;
        std::string digits = text.substr(point + 1);
        ok = ParseDigits(text.substr(0, point), 2, whole) && ParseDigits(digits, 6, fraction);
        if (ok) {
            rate.seconds = 1;
            // One factor of ten per fraction digit, so "12.5" becomes 125/10 and "29.97" becomes
            // 2997/100.
            for (size_t i = 0; i < digits.size(); ++i) rate.seconds *= 10;
            rate.frames = whole * rate.seconds + fraction;
        }
    } else {
        ok = ParseDigits(text, 9, rate.frames);
        rate.seconds = 1;
    }
    if (!ok || rate.frames <= 0 || rate.seconds <= 0 || rate.seconds > kMaxDenominator ||
        rate.frames > kMaxRate * rate.seconds) {
        throw UsageError("--" + option + " must be a rate above 0 and at most 60 frames a second, " +
                         "whole (25), a fraction (30000/1001, 25/2) or a decimal (12.5): " + text);
    }
    return rate;
}
