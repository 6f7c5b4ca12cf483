/*
 * Turns text into what each output format needs. ParseOutputFormat maps the --format or --results
 * value to an OutputFormat. JsonString quotes a string as JSON, replacing each ill-formed UTF-8
 * byte with U+FFFD. TsvField escapes the characters that would split a TSV field or line.
 */
#include "Output.h"

#include <cstdint>
#include <cstdio>

#include "CliOptions.h"

OutputFormat ParseOutputFormat(const std::string& option, const std::string& text) {
    if (text == "text") return OutputFormat::Text;
    if (text == "tsv") return OutputFormat::Tsv;
    if (text == "json") return OutputFormat::Json;
    throw CliUsageError("--" + option + " must be text, tsv or json");
}

namespace {
// The length of the well-formed UTF-8 sequence at text[at]; 0 when the bytes there are not one.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    // The lead byte's high bits give the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx
    // three and 11110xxx four; a continuation byte or 0xF8 and above as lead gives 0.
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // 0x7F >> length keeps the lead's payload bits; e.g. C3 A9 gives 0xC3 & 0x1F = 3, then 3 << 6
    // | 0x29 = 0xE9.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 decodes to 0, below the 0x80 a two-byte form needs), values
    // past U+10FFFF and surrogate halves.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}
}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        size_t length = Utf8Length(text, at);
        // A bad byte is replaced on its own and the scan resumes at the next byte, so one stray
        // byte costs one U+FFFD.
        if (length == 0) {
            json += "\\ufffd";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json.append(text, at, length);
        }
        at += length;
    }
    return json + "\"";
}

std::string TsvField(const std::string& text) {
    std::string field;
    // Works byte by byte with no UTF-8 check; because backslash itself is escaped, a literal
    // backslash-t in the text stays distinct from an escaped tab.
    for (char c : text) {
        switch (c) {
            case '\\': field += "\\\\"; break;
            case '\t': field += "\\t"; break;
            case '\n': field += "\\n"; break;
            case '\r': field += "\\r"; break;
            default: field += c;
        }
    }
    return field;
}
