// Ammunition pick-ups.
#include "modules/item/ammoitem.h"

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "modules/gun/gun.h"
#include "modules/item/itemutil.h"
#include "modules/player/playerdebugswitches.h"
#include "modules/sentient/inventory.h"
#include "modules/sentient/sentient.h"

// Passes a touching character's rounds on at once. PickupItem::OnContact calls PickUp, which hands
// the type, damage, amount and maximum to the character's ammunition store and then marks the
// pick-up for deletion. That mark also makes a second touch return early, so the same rounds are
// not paid out twice. HandleAttributes only fills in the values, so a packet must be read before
// the first touch to matter.
const ClassID AmmoItem::s_classId = "AmmoItem";

void AmmoItem::HandleAttributes(const AttributePacket* pPacket) {
    PickupItem::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Damage: m_damage = it->GetAs_QvFloat(); break;
            case CMD_AmmoType: m_ammoType = it->GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

bool AmmoItem::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return PickupItem::QueryInterface(classId, ppInterface);
}

bool AmmoItem::PickUp(Sentient* pOwner, bool) {
    ZU_CHECK(pOwner, false);
    if (GetOwner() != nullptr || IsMarkedForDeletion(*this)) return false;
    pOwner->GetAmmoStore().Add(m_ammoType, m_damage, GetAmount(), GetMaxAmount());
    StartEffect(m_pickupEffect, m_pickupHandle);
    m_idleHandle.Stop();
    if (PlayerDebugSwitches::IsFlagSet(PlayerDebugSwitches::FLAG_EQUIP_UPGRADE_AMMO)) {
        Item* pActive = pOwner->GetActiveGun();
        auto* pGun = pActive != nullptr ? Base::QueryInterface<Gun>(pActive, Gun::s_classId) : nullptr;
        // The gun switches only if this type is its upgrade and not already in use; Add ran
        // earlier, so the store was offered the rounds first.
        if (pGun != nullptr && pGun->GetUpgradeAmmoType() == m_ammoType && pGun->GetAmmoType() != m_ammoType)
            pGun->SwitchAmmoType(m_ammoType);
    }
    MarkForDeletion(*this);
    return false;
}
