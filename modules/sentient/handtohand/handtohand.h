#pragma once

// A character's hand-to-hand unit: its fight data, its owner, the opponent
// it is engaged with and whether its blows test for hits. So far what the
// character calls: its owner, its per-tick step, its opponent and the hit
// test switch. Main thread only.

#include <cstdint>

class Sentient;

class HandToHand {
public:
    HandToHand() = default;
    virtual ~HandToHand() = default;

    // The fight data the manager found for the character; not owned.
    void SetData(const void* pData) { m_pData = pData; }
    const void* GetData() const { return m_pData; }
    void SetOwner(Sentient* pOwner) { m_pOwner = pOwner; }
    Sentient* GetOwner() const { return m_pOwner; }
    // The character this unit fights, or null.
    HandToHand* GetOpponent() const { return m_pOpponent; }
    void SetOpponent(HandToHand* pOpponent) { m_pOpponent = pOpponent; }
    void SetCollisionEnabled(bool on) { m_collision = on; }
    bool IsCollisionEnabled() const { return m_collision; }
    virtual void Update(uint32_t /*gameTimeMs*/, float /*frameSeconds*/) {}

private:
    const void* m_pData = nullptr;
    Sentient* m_pOwner = nullptr;
    HandToHand* m_pOpponent = nullptr;
    bool m_collision = false;
};
