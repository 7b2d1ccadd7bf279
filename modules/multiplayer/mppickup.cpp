// MPPickup: its commands and what a player gains by taking it.
#include "modules/multiplayer/mppickup.h"

#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/player.h"
#include "modules/utils/guidcommand.h"

// Adds armour and health amounts to an ordinary item. Commands fill two flags and two amounts, and
// PickUp applies them to the taker's health record if the taker is a player.
const ClassID MPPickup::s_classId = "MPPickup";

MPPickup::MPPickup(const AttributePacket* pPacket) : Item(pPacket) { AddUsageFlags(USAGE_PICKUPABLE); }

void MPPickup::HandleAttributes(const AttributePacket* pPacket) {
    Item::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_GivesArmor:
                // A true value sets the bit and a false one does not clear it, so one true command
                // is enough.
                if (it->GetAs_bool()) m_pickupFlags |= PICKUP_ARMOR;
                break;
            case CMD_Armor: ReadFloatCommand(*it, m_armor, "pArmor"); break;
            case CMD_GivesHealth:
                if (it->GetAs_bool()) m_pickupFlags |= PICKUP_HEALTH;
                break;
            case CMD_Health: ReadFloatCommand(*it, m_health, "pHealth"); break;
            default: break;
        }
    }
}

bool MPPickup::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Item::QueryInterface(classId, ppInterface);
}

bool MPPickup::PickUp(Sentient* pOwner, bool playEffect) {
    ZU_CHECK_MSG(pOwner != nullptr, false, "pOwner");
    // Testing the owner before anything else keeps the amounts from being granted to a second
    // taker.
    if (GetOwner() != nullptr) return false;
    Item::PickUp(pOwner, playEffect);
    if (Player* pPlayer = Base::QueryInterface<Player>(pOwner, Player::s_classId)) {
        if (PlayerHealth* pHealth = pPlayer->GetHealthRecord()) {
            // The flag decides, not the amount: an armour value of 50 without its flag gives
            // nothing.
            if (IsArmor()) pHealth->AddArmour(m_armor);
            if (IsHealth()) pHealth->AddHealth(m_health);
        }
    }
    return true;
}
