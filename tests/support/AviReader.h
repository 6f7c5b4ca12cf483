// Reads back the parts of an AVI file the tests look at: header fields, the chunks of the movi
// list and the idx1 entries, checked against each other by the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace avireader {

inline std::vector<uint8_t> Slurp(const std::string& path) {
    // The path is UTF-8 text (on Windows a narrow path would be read in the ANSI code page).
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24) : 0;
}
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
inline std::string Code(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? std::string(reinterpret_cast<const char*>(&b[at]), 4) : "";
}

struct Chunk {
    std::string code;
    uint32_t offset;  // from the "movi" code
    uint32_t length;
};

struct IndexEntry {
    std::string code;
    uint32_t flags, offset, length;
};

struct AviFile {
    std::vector<uint8_t> bytes;
    uint64_t length = 0;  // L: the end of the movi list, pad byte included
    std::vector<Chunk> chunks;
    std::vector<IndexEntry> index;
    bool trailerZero = false;

    uint32_t RiffSize() const { return U32(bytes, 4); }
    uint32_t HdrlSize() const { return U32(bytes, 16); }
    uint32_t MicrosecondsPerFrame() const { return U32(bytes, 32); }
    uint32_t TotalFrames() const { return U32(bytes, 48); }
    uint32_t Streams() const { return U32(bytes, 56); }
    uint32_t Width() const { return U32(bytes, 64); }
    uint32_t Height() const { return U32(bytes, 68); }
    std::string VideoHandler() const { return Code(bytes, 112); }
    uint32_t VideoScale() const { return U32(bytes, 128); }
    uint32_t VideoRate() const { return U32(bytes, 132); }
    uint32_t VideoLength() const { return U32(bytes, 140); }
    size_t JunkAt() const { return HdrlSize() == 292 ? 312 : 212; }
    std::string JunkCode() const { return Code(bytes, JunkAt()); }
    uint32_t JunkSize() const { return U32(bytes, JunkAt() + 4); }
    uint32_t MoviSize() const { return U32(bytes, 2040); }
};

// Walks the movi list chunk by chunk (no pad bytes between chunks), then reads idx1.
inline AviFile Read(const std::string& path) {
    AviFile avi;
    avi.bytes = Slurp(path);
    const auto& b = avi.bytes;
    if (b.size() < 2048) return avi;
    avi.length = 2044 + static_cast<uint64_t>(avi.MoviSize());
    size_t at = 2048;
    while (at + 8 <= avi.length && at + 8 <= b.size()) {
        Chunk c{Code(b, at), static_cast<uint32_t>(at - 2044), U32(b, at + 4)};
        avi.chunks.push_back(c);
        at += 8 + c.length;
    }
    size_t idx = static_cast<size_t>(avi.length);
    if (Code(b, idx) != "idx1") return avi;
    uint32_t size = U32(b, idx + 4);
    for (size_t e = idx + 8; e + 16 <= idx + 8 + size && e + 16 <= b.size(); e += 16) {
        avi.index.push_back({Code(b, e), U32(b, e + 4), U32(b, e + 8), U32(b, e + 12)});
    }
    size_t trailer = idx + 8 + size;
    avi.trailerZero = trailer + 16 == b.size();
    for (size_t i = trailer; avi.trailerZero && i < b.size(); ++i) avi.trailerZero = b[i] == 0;
    return avi;
}

}  // namespace avireader
