#include "VOZaza.h"

CPacket::~CPacket() = default;

CZRPacketList::CZRPacketList(int maxPackets, uint32_t maxBytes)
    : m_maxPackets(maxPackets > 0 ? maxPackets : 1), m_maxBytes(maxBytes) {
    m_items.reserve(static_cast<size_t>(m_maxPackets));
}

CZRPacketList::~CZRPacketList() { Clear(); }

CPacket* CZRPacketList::GetPacket(int) {
    if (m_next >= m_items.size()) return nullptr;
    CPacket* packet = m_items[m_next];
    m_items[m_next++] = nullptr;
    return packet;
}

void CZRPacketList::Clear() {
    for (size_t i = m_next; i < m_items.size(); ++i) {
        if (m_items[i] != nullptr) m_items[i]->Release();
    }
    m_items.clear();
    m_next = 0;
    m_bytes = 0;
}

// A list always takes its first packet, whatever its size, so that a frame larger than
// the byte limit can still be delivered on its own.
bool CZRPacketList::CanAdd(uint32_t frameBytes) const {
    if (m_items.empty()) return true;
    if (static_cast<int>(m_items.size()) >= m_maxPackets) return false;
    return static_cast<uint64_t>(m_bytes) + frameBytes <= m_maxBytes;
}

void CZRPacketList::AddPacket(CPacket* packet) {
    if (packet == nullptr) return;
    m_bytes += packet->FrameGetSize();
    m_items.push_back(packet);
}
