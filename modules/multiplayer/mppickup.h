#pragma once

// MPPickup: the armour and health pickup of multiplayer levels, an item any
// character can pick up by touching it. The first character to take it owns
// it (which frees the spawn object's respawn timer); a player then gains the
// armour, the health or both that the data names, each capped at the
// player's maximum. A non-player takes it and gains nothing; a second taker
// gets nothing and is answered false.
//
// Commands of "MPPickup": 0 gives armour (bool), 1 the armour (float),
// 2 gives health (bool), 3 the health (float). A float command without its
// data is reported and skipped. Main thread only.

#include <cstdint>

#include "modules/item/item.h"

class MPPickup : public Item {
public:
    static const ClassID s_classId;  // "MPPickup"
    enum : uint32_t {
        PICKUP_ARMOR = 0x1,
        PICKUP_HEALTH = 0x2,
        CMD_GivesArmor = 0,
        CMD_Armor = 1,
        CMD_GivesHealth = 2,
        CMD_Health = 3,
    };

    explicit MPPickup(const AttributePacket* pPacket);
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    bool PickUp(Sentient* pOwner, bool playEffect) override;

    bool IsArmor() const { return (m_pickupFlags & PICKUP_ARMOR) != 0; }
    bool IsHealth() const { return (m_pickupFlags & PICKUP_HEALTH) != 0; }

private:
    uint32_t m_pickupFlags = 0;
    float m_armor = 0.0f;
    float m_health = 0.0f;
};
