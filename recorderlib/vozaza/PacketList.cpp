#include "VOZaza.h"

CPacket::~CPacket() = default;

CZRPacketList::CZRPacketList(int maxPackets, uint32_t maxBytes)
    : m_maxPackets(maxPackets > 0 ? maxPackets : 1), m_maxBytes(maxBytes) {
    m_items.reserve(static_cast<size_t>(m_maxPackets));
}

CZRPacketList::~CZRPacketList() { Clear(); }

// A packet handed out leaves the list at once, so that GetCount and the room for the next read
// count only what the list still holds (the list keeps a few dozen packets at most).
CPacket* CZRPacketList::GetPacket(int) {
    if (m_items.empty()) return nullptr;
    CPacket* packet = m_items.front();
    m_items.erase(m_items.begin());
    uint32_t size = packet->FrameGetSize();
    m_bytes = m_bytes > size ? m_bytes - size : 0;
    return packet;
}

void CZRPacketList::Clear() {
    for (CPacket* packet : m_items) packet->Release();
    m_items.clear();
    m_bytes = 0;
}

// A list always takes its first packet, whatever its size, so that a frame larger than
// the byte limit can still be delivered on its own.
bool CZRPacketList::Fits(int count, uint64_t bytes, uint32_t frameBytes) const {
    if (count <= 0) return true;
    if (count >= m_maxPackets) return false;
    return bytes + frameBytes <= m_maxBytes;
}

void CZRPacketList::AddPacket(CPacket* packet) {
    if (packet == nullptr) return;
    m_bytes += packet->FrameGetSize();
    m_items.push_back(packet);
}
