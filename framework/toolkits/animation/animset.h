#pragma once

// The entity's animation set: bound to its model clump and configured from
// its packet. The least form keeps what it was given. Main thread only.

struct QpClump;
class AttributePacket;

class CAnimSet {
public:
    void Bind(QpClump* pClump) { m_pClump = pClump; }
    void HandleAttributes(const AttributePacket* pPacket) { m_pPacket = pPacket; }
    QpClump* GetClump() const { return m_pClump; }

private:
    QpClump* m_pClump = nullptr;
    const AttributePacket* m_pPacket = nullptr;
};
