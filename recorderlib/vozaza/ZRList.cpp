/*
 * Implements the pointer list that positions walk by index, and the search result list built on
 * it. CZRList frees its elements through OnDataFree in RemoveAll. IZRFileAVList copies each record
 * into shared blocks of 4096, so its OnDataFree does nothing and the blocks are freed together.
 * SetSortOrder reorders only the pointers and leaves the records in place.
 */
#include <algorithm>
#include <cstring>

#include "VOZaza.h"

// Positions are element indexes plus one, so that null marks the end.
namespace {
// Only a non-null position from this list is valid here; GetNext and GetAt check for null before
// calling it.
size_t IndexOf(ZRPOSITION position) { return reinterpret_cast<uintptr_t>(position) - 1; }
ZRPOSITION PositionOf(size_t index) { return reinterpret_cast<ZRPOSITION>(static_cast<uintptr_t>(index + 1)); }
}  // namespace

CZRList::CZRList(int blockSize) { m_items.reserve(blockSize > 0 ? static_cast<size_t>(blockSize) : 0); }

// The destructor cannot reach a subclass's OnDataFree; subclasses keep the default release.
CZRList::~CZRList() {
    for (void* element : m_items) TDKFree(element);
}

ZRPOSITION CZRList::GetHead() const { return m_items.empty() ? nullptr : PositionOf(0); }

ZRPOSITION CZRList::GetNext(ZRPOSITION position) const {
    if (position == nullptr) return nullptr;
    // From index 2 of three elements, next is 3, which is not below the size of 3, so null ends
    // the walk.
    size_t next = IndexOf(position) + 1;
    return next < m_items.size() ? PositionOf(next) : nullptr;
}

void* CZRList::GetAt(ZRPOSITION position) const {
    if (position == nullptr) return nullptr;
    size_t index = IndexOf(position);
    return index < m_items.size() ? m_items[index] : nullptr;
}

int CZRList::GetCount() const { return static_cast<int>(m_items.size()); }

void CZRList::RemoveAll() {
    // Elements are released first, then the vector is cleared, then ReleaseStorage runs, so a
    // subclass frees its blocks with no pointers left into them.
    for (void* element : m_items) OnDataFree(element);
    m_items.clear();
    ReleaseStorage();
}

void CZRList::ReleaseStorage() {}

void CZRList::AddTail(void* element) { m_items.push_back(element); }

void CZRList::OnDataFree(void* element) { TDKFree(element); }

namespace {
constexpr size_t kRecordsPerBlock = 4096;
}

IZRFileAVList::IZRFileAVList() : CZRList(64) {}

IZRFileAVList::~IZRFileAVList() {
    // The records go with their blocks; the base must not release them one by one.
    m_items.clear();
    ReleaseBlocks();
}

void IZRFileAVList::Add(const tag_ZRFILEAVINFO& info) {
    // The 4097th record finds the first block full and starts a second one of 4096 * 40 = 163840
    // bytes. If that allocation fails, the record is dropped and the list is unchanged.
    if (m_blocks.empty() || m_usedInBlock == kRecordsPerBlock) {
        auto* block = static_cast<tag_ZRFILEAVINFO*>(TDKMalloc(kRecordsPerBlock * sizeof(tag_ZRFILEAVINFO)));
        if (block == nullptr) return;
        m_blocks.push_back(block);
        m_usedInBlock = 0;
    }
    tag_ZRFILEAVINFO* copy = m_blocks.back() + m_usedInBlock++;
    std::memcpy(copy, &info, sizeof info);
    AddTail(copy);
}

// Records are released with their blocks when the list is emptied.
void IZRFileAVList::OnDataFree(void*) {}

void IZRFileAVList::ReleaseStorage() { ReleaseBlocks(); }

void IZRFileAVList::ReleaseBlocks() {
    for (tag_ZRFILEAVINFO* block : m_blocks) TDKFree(block);
    m_blocks.clear();
    m_usedInBlock = 0;
}

void IZRFileAVList::SetSortOrder(int order) {
    auto earlier = [](const void* left, const void* right) {
        auto* a = static_cast<const tag_ZRFILEAVINFO*>(left);
        auto* b = static_cast<const tag_ZRFILEAVINFO*>(right);
        if (a->startTime != b->startTime) return a->startTime < b->startTime;
        return a->startMs < b->startMs;
    };
    // Equal start times are ordered by milliseconds, and stable_sort keeps full ties in the order
    // they were added. Any order other than 2 sorts oldest first.
    if (order == 2) {
        std::stable_sort(m_items.begin(), m_items.end(), [&](const void* a, const void* b) { return earlier(b, a); });
    } else {
        std::stable_sort(m_items.begin(), m_items.end(), earlier);
    }
}
