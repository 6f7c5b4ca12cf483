// Reads back the parts of an AVI file the tests look at: the header through the same fields the
// muxer builds it from, the chunks of every movi list (RIFF AVI and RIFF AVIX), the idx1 entries
// and the standard indexes (ix00, ix01), for the tests to check against each other.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ByteOrder.h"
#include "writers/AviHeader.h"

namespace avireader {

inline std::vector<uint8_t> Slurp(const std::string& path) {
    // The path is UTF-8 text (on Windows a narrow path would be read in the ANSI code page).
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? coding::GetLE32(&b[at]) : 0;
}
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? coding::GetLE16(&b[at]) : 0;
}
inline std::string Code(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? std::string(reinterpret_cast<const char*>(&b[at]), 4) : "";
}

struct Chunk {
    std::string code;
    uint64_t position;  // of its header in the file
    uint32_t offset;    // from its movi list's "movi" code
    uint32_t length;
    size_t segment;
};

struct IndexEntry {
    std::string code;
    uint32_t flags, offset, length;
};

// One entry of a standard index: where the data lies (from the base offset) and whether it is a key frame.
struct StandardEntry {
    uint64_t dataPosition;
    uint32_t length;
    bool key;
};

struct Segment {
    uint64_t riffPosition;
    uint32_t riffSize;
    std::string form;  // "AVI " or "AVIX"
    uint64_t moviPosition;
    uint32_t moviSize;
    std::vector<std::pair<uint64_t, std::vector<StandardEntry>>> standardIndexes[2];  // ix00, ix01: position, entries
};

struct AviFile {
    std::vector<uint8_t> bytes;
    bool headerOk = false;
    avi::HeaderFields header;
    std::vector<Segment> segments;
    std::vector<Chunk> chunks;
    std::vector<IndexEntry> index;  // idx1
    bool unpaddedOddChunk = false;  // an odd-sized chunk not followed by its pad byte
    bool trailerZero = false;       // the 16 zero bytes after the last RIFF list

    uint32_t RiffSize() const { return U32(bytes, avi::at::kRiffSize); }
    uint32_t HdrlSize() const { return U32(bytes, avi::at::kHdrlSize); }
    uint32_t MicrosecondsPerFrame() const { return header.microsecondsPerFrame; }
    uint32_t TotalFrames() const { return header.firstRiffFrames; }
    uint32_t Streams() const { return U32(bytes, avi::at::kMainHeader + 24); }
    uint32_t Width() const { return header.width; }
    uint32_t Height() const { return header.height; }
    std::string VideoHandler() const { return Code(bytes, avi::at::kVideoStreamHeader + 4); }
    uint32_t VideoScale() const { return header.video.scale; }
    uint32_t VideoRate() const { return header.video.rate; }
    uint32_t VideoLength() const { return header.video.length; }
    size_t JunkAt() const { return avi::at::Junk(header.audio); }
    std::string JunkCode() const { return Code(bytes, JunkAt()); }
    uint32_t JunkSize() const { return U32(bytes, JunkAt() + 4); }
    uint32_t MoviSize() const { return U32(bytes, avi::at::kMoviList + 4); }
    size_t VideoChunks() const {
        size_t n = 0;
        for (const Chunk& c : chunks) n += c.code == "00dc";
        return n;
    }
    uint64_t SoundBytes() const {
        uint64_t n = 0;
        for (const Chunk& c : chunks) n += c.code == "01wb" ? c.length : 0;
        return n;
    }
};

// Walks every RIFF list and its movi list chunk by chunk, honouring pad bytes.
inline AviFile Read(const std::string& path) {
    AviFile avi;
    avi.bytes = Slurp(path);
    const auto& b = avi.bytes;
    if (b.size() < avi::kHeaderSize) return avi;
    avi.headerOk = avi::ParseHeader(b.data(), static_cast<uint32_t>(b.size()), avi.header);
    uint64_t riff = 0;
    while (riff + 24 <= b.size() && Code(b, riff) == "RIFF") {
        Segment seg{riff, U32(b, riff + 4), Code(b, riff + 8), 0, 0, {}};
        const uint64_t riffEnd = riff + 8 + seg.riffSize;
        // Inside the RIFF list: find the movi list (after hdrl and JUNK in the first).
        uint64_t at = riff + 12;
        while (at + 12 <= riffEnd && at + 12 <= b.size()) {
            const std::string code = Code(b, at);
            const uint32_t size = U32(b, at + 4);
            if (code == "LIST" && Code(b, at + 8) == "movi") {
                seg.moviPosition = at + 8;
                seg.moviSize = size;
                const uint64_t moviEnd = at + 8 + size;
                uint64_t c = at + 12;
                while (c + 8 <= moviEnd && c + 8 <= b.size()) {
                    const std::string chunkCode = Code(b, c);
                    const uint32_t length = U32(b, c + 4);
                    if (chunkCode == "ix00" || chunkCode == "ix01") {
                        std::vector<StandardEntry> entries;
                        const uint64_t base = coding::GetLE64(&b[c + 20]);
                        const uint32_t n = U32(b, c + 12);
                        for (uint32_t i = 0; i < n && c + 32 + 8 * i + 8 <= b.size(); ++i) {
                            uint32_t offset = U32(b, c + 32 + 8 * i), sizeKey = U32(b, c + 36 + 8 * i);
                            entries.push_back({base + offset, sizeKey & 0x7FFFFFFFu, (sizeKey & 0x80000000u) == 0});
                        }
                        seg.standardIndexes[chunkCode == "ix01"].push_back({c, entries});
                    } else {
                        avi.chunks.push_back({chunkCode, c, static_cast<uint32_t>(c - seg.moviPosition), length,
                                              avi.segments.size()});
                    }
                    uint64_t next = c + 8 + length;
                    if ((length & 1) != 0) {
                        if (next < b.size() && b[next] == 0 && next + 1 < moviEnd) {
                            ++next;
                        } else if (next < moviEnd) {
                            avi.unpaddedOddChunk = true;
                        }
                    }
                    c = next;
                }
            } else if (code == "idx1") {
                for (uint64_t e = at + 8; e + 16 <= at + 8 + size && e + 16 <= b.size(); e += 16) {
                    avi.index.push_back({Code(b, e), U32(b, e + 4), U32(b, e + 8), U32(b, e + 12)});
                }
            }
            at += 8 + size + (size & 1);
        }
        avi.segments.push_back(seg);
        riff = riffEnd;
    }
    avi.trailerZero = riff + 16 == b.size();
    for (size_t i = riff; avi.trailerZero && i < b.size(); ++i) avi.trailerZero = b[i] == 0;
    return avi;
}

}  // namespace avireader
