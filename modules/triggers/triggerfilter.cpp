// The filtering, box, sphere and hurt triggers.
#include "modules/triggers/triggerfilter.h"

#include <new>

#include "common/assert.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/npc/npcclassid.h"
#include "modules/player/player.h"
#include "modules/sentient/damagedata.h"
#include "modules/vehicles/basevehicle.h"

// Decides which touching entities may set off a trigger and deals damage when a hurt trigger
// fires. A contact passes the group test, then the optional swap of a vehicle for its driver, then
// the player and NPC test, and only then reaches TriggerBase::OnContact. TriggerHurt adds nothing
// to that path: it waits for iMsgTrigger and answers it with a damage message to the entity named
// there. Each class reads its own attribute section after its base has read the packet.
const ClassID TriggerFilter::s_classId = "TriggerFilter";
const ClassID TriggerHurt::s_classId = "TriggerHurt";

void TriggerFilter::HandleAttributes(const AttributePacket* pPacket) {
    TriggerBase::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_FilterFlags: m_filterFlags = it->GetAs_QvUInt32(); break;
            case CMD_Group: {
                const char* name = it->GetAs_QvChar_ptr();
                // The old group is dropped first, so a null or empty name, or a missing group
                // manager, leaves the group test switched off.
                m_groupFilter = GroupManager::GROUPHANDLE_BOGUS;
                GroupManager* pGroups = GroupManager::GetSingletonPtr();
                if (name == nullptr || name[0] == '\0' || pGroups == nullptr) break;
                m_groupFilter = pGroups->GetGroupHandleFromGroupName(name);
                // A name not known yet is registered, so the trigger can refer to a group before
                // anything has joined it; until something does, the group test refuses every
                // contact.
                if (m_groupFilter == GroupManager::GROUPHANDLE_BOGUS) m_groupFilter = pGroups->RegisterGroup(name);
                ZU_ASSERT_MSG(m_groupFilter != GroupManager::GROUPHANDLE_BOGUS, "Ran out of groups, trying to create %s",
                              name);
                break;
            }
            default: break;
        }
    }
}

bool TriggerFilter::OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) {
    if (pOther == nullptr) return true;
    if (m_groupFilter != GroupManager::GROUPHANDLE_BOGUS) {
        // The touching entity itself must belong: a vehicle, not its driver.
        const GroupManager* pGroups = GroupManager::GetSingletonPtr();
        // With a group set but no manager, membership cannot be checked and the contact is
        // refused.
        if (pGroups == nullptr || !pGroups->IsGroupMember(pOther, m_groupFilter)) return true;
    }
    Entity* pCandidate = pOther;
    // Without this flag the vehicle itself stays the candidate and has to pass the player or NPC
    // test in its own right.
    if ((m_filterFlags & FILTER_VEHICLE_AS_DRIVER) != 0) {
        if (BaseVehicle* pVehicle = Base::QueryInterface<BaseVehicle>(pOther, BaseVehicle::s_classId)) {
            pCandidate = pVehicle->GetDriver();
            // A vehicle without a driver has nobody to count, so it does not set the trigger off.
            if (pCandidate == nullptr) return true;
        }
    }
    // Players pass unless refused, NPCs only when asked for. Flags 0 accept players alone, 4
    // players and NPCs, 6 (2 + 4) NPCs alone, and 2 nobody. With 12 (4 + 8) a vehicle driven by an
    // NPC is accepted as that NPC.
    const bool accepted =
        ((m_filterFlags & FILTER_NO_PLAYERS) == 0 && Base::QueryInterface(pCandidate, BasePlayer::s_classId) != nullptr) ||
        ((m_filterFlags & FILTER_NPCS) != 0 && Base::QueryInterface(pCandidate, g_npcClassId) != nullptr);
    if (!accepted) return true;
    return TriggerBase::OnContact(pCandidate, word1, word2);
}

void TriggerHurt::HandleAttributes(const AttributePacket* pPacket) {
    TriggerFilter::HandleAttributes(pPacket);
    // Ids 0 and 1 are also used by the filter; the class id given to the iterator keeps the two
    // sections apart.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Damage: m_damage = it->GetAs_QvFloat(); break;
            case CMD_DamageType: m_damageType = it->GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

void TriggerHurt::HandleEvents(const CMsg& msg) {
    // The null test comes first, since a message without an id would otherwise equal iMsgTrigger
    // if that had no id either.
    if (msg.GetMsgId() != nullptr && msg.GetMsgId() == GetMsgId(iMsgTrigger)) {
        BasePtrMsgData* pMsgData = BasePtrMsgData::FromMsg(msg);
        ZU_ASSERT(pMsgData);
        Base* pEntity = pMsgData != nullptr ? pMsgData->m_pBase.Get() : nullptr;
        EventScheduler* pScheduler = EventScheduler::GetSingletonPtr();
        if (pEntity != nullptr && pScheduler != nullptr) {
            // A world hazard: nobody is responsible, the trigger dealt it.
            DamageData* pData = new (std::nothrow) DamageData();
            ZU_ASSERT(pData);
            if (pData != nullptr) {
                pData->m_pDamager = this;
                pData->m_fDamage = m_damage;
                pData->m_damageType = m_damageType;
                pScheduler->SendDelayedMsg(iMsgDamage, pEntity, 0.0f, pData->AsMsgData(), true);
            }
        }
    }
    // Runs whether or not damage was sent, so the base still handles the trigger message itself.
    TriggerBase::HandleEvents(msg);
}
