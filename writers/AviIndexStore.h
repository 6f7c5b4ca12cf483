// The index of an AVI file being written or checked: one entry per chunk, in file order, kept in
// memory up to kIndexCapacity entries and then in an unnamed side file, so that memory stays
// flat however long the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SystemFile.h"

namespace avi {

constexpr uint32_t kIndexCapacity = 300000;  // entries kept in memory before they go to a side file
constexpr uint32_t kAudioEntry = 0x100;      // entry flag (ours): a sound chunk

struct IndexEntry {
    uint64_t position;  // of the chunk header in the file
    uint32_t length;
    uint32_t flags;  // 0x10 key frame, kAudioEntry sound
};
static_assert(sizeof(IndexEntry) == 16);

// Where the chunk ends in the file, its pad byte included.
inline uint64_t EntryEnd(const IndexEntry& e) { return e.position + 8 + e.length + (e.length & 1); }

// Every chunk's entry, in writing order: in memory up to kIndexCapacity, then in batches in an
// unnamed side file (never a file of anyone else's name).
class IndexStore {
public:
    using Entry = IndexEntry;
    explicit IndexStore(std::string folder) : m_folder(std::move(folder)) { m_memory.reserve(kIndexCapacity); }
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;
    uint64_t Count() const { return m_spilled + m_memory.size(); }
    void Add(const Entry& e) {
        m_memory.push_back(e);
        if (m_memory.size() >= kIndexCapacity && !m_sideFailed) Spill();
    }
    Entry Get(uint64_t i) {
        if (i >= m_spilled) return m_memory[i - m_spilled];
        Entry e{};
        if (m_side.ReadAt(i * sizeof(Entry), &e, sizeof e) != static_cast<int64_t>(sizeof e)) m_readFailed = true;
        return e;
    }
    template <class F>
    void ForEach(uint64_t from, uint64_t to, F f) {
        std::vector<Entry> piece(4096);
        uint64_t i = from;
        while (i < to && i < m_spilled) {
            size_t want = static_cast<size_t>(std::min<uint64_t>({piece.size(), to - i, m_spilled - i}));
            const int64_t bytes = static_cast<int64_t>(want * sizeof(Entry));
            if (m_side.ReadAt(i * sizeof(Entry), piece.data(), want * sizeof(Entry)) != bytes) {
                m_readFailed = true;
                return;
            }
            for (size_t k = 0; k < want; ++k) f(piece[k]);
            i += want;
        }
        for (; i < to; ++i) f(m_memory[i - m_spilled]);
    }
    // Keeps the first n entries.
    void Truncate(uint64_t n) {
        if (n >= m_spilled) {
            m_memory.resize(static_cast<size_t>(n - m_spilled));
            return;
        }
        uint64_t keepSpilled = n / kIndexCapacity * kIndexCapacity;
        std::vector<Entry> back;
        ForEach(keepSpilled, n, [&](const Entry& e) { back.push_back(e); });
        m_memory = std::move(back);
        m_spilled = keepSpilled;
    }
    bool ReadFailed() const { return m_readFailed; }

private:
    void Spill() {
        if (!m_side.IsOpen()) m_side = SystemFile::CreateTemporary(m_folder);
        if (!m_side.IsOpen() ||
            !m_side.WriteAt(m_spilled * sizeof(Entry), m_memory.data(), m_memory.size() * sizeof(Entry))) {
            // The entries stay in memory: the file loses nothing, memory grows instead.
            m_sideFailed = true;
            return;
        }
        m_spilled += m_memory.size();
        m_memory.clear();
    }
    std::string m_folder;
    std::vector<Entry> m_memory;
    uint64_t m_spilled = 0;
    SystemFile m_side;
    bool m_sideFailed = false;
    bool m_readFailed = false;
};

}  // namespace avi
