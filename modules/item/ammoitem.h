#pragma once

// Ammunition pick-ups: touched by a character, their rounds go straight into
// the character's ammunition store and the pick-up is removed, even when the
// store is full (the rounds are lost then). It never becomes a carried item.
// With the player debug option "Equip Upgrade Ammo" on, rounds of the active
// gun's upgrade type switch the gun to them. Main thread only.

#include <cstdint>

#include "modules/item/item.h"

class AmmoItem : public PickupItem {
public:
    static const ClassID s_classId;  // "AmmoItem"
    enum : uint32_t { CMD_Damage = 0, CMD_AmmoType = 1 };

    explicit AmmoItem(const AttributePacket* pPacket) : PickupItem(pPacket) {}

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // Always false; asserts "pOwner". Nothing for a pick-up already owned or
    // marked for deletion.
    bool PickUp(Sentient* pOwner, bool playEffect) override;

    float GetDamage() const { return m_damage; }
    uint32_t GetAmmoType() const { return m_ammoType; }

private:
    float m_damage = 20.0f;
    uint32_t m_ammoType = 0;
};
