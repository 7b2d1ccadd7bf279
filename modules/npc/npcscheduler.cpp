// The NPC scheduler: slot assignment and the scheduled knowledge updates.
#include "modules/npc/npcscheduler.h"

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/npc.h"

namespace {

// The knowledge of a member of the NPC group; null for a member that is no
// NPC (a fault of whoever put it there) and for an NPC without one.
Knowledge* MemberKnowledge(Entity* pMember) {
    NPC* pNPC = Base::QueryInterface<NPC>(pMember, NPC::s_classId);
    ZU_CHECK_MSG(pNPC != nullptr, nullptr, "pNPC");
    return pNPC->GetKnowledge();
}

}  // namespace

NPCScheduler::NPCScheduler(uint32_t numSlots)
    : m_numSlots(numSlots == 0 ? 1 : numSlots), m_slotCounts(m_numSlots, 0u) {
    LinkMsg(iMsgRunningTick, nullptr, kTickPriority);
}

NPCScheduler::~NPCScheduler() {
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void NPCScheduler::Register(Knowledge& knowledge) {
    uint32_t best = 0;
    for (uint32_t slot = 1; slot < m_numSlots; ++slot)
        if (m_slotCounts[slot] < m_slotCounts[best]) best = slot;
    knowledge.SetSchedulerSlot(best);
    ++m_slotCounts[best];
}

void NPCScheduler::Unregister(const Knowledge& knowledge) {
    const uint32_t slot = knowledge.GetSchedulerSlot();
    ZU_CHECK_MSG(slot < m_numSlots, , "slot < m_numSlots");
    if (m_slotCounts[slot] > 0) --m_slotCounts[slot];
}

void NPCScheduler::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr || msg.Id != GetMsgId(iMsgRunningTick)) return;
    if (GroupManager* groups = GroupManager::GetSingletonPtr()) {
        const float now = static_cast<float>(GetGameTimeMs()) * 0.001f;
        for (Entity* pMember : groups->GetGroupMembers(NPC::GROUP_NPCS)) {
            Knowledge* pKnowledge = MemberKnowledge(pMember);
            if (pKnowledge == nullptr || pKnowledge->GetSchedulerSlot() != m_currentSlot) continue;
            pKnowledge->Update(now);
            pKnowledge->UpdateSituations();
        }
    }
    m_currentSlot = (m_currentSlot + 1) % m_numSlots;
}
