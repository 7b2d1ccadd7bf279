// The unarmed NPC's fight: idle, facing the target.
#include "modules/npc/statemachines/npcunarmedcombatsm.h"

#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
// Registers a table with a single state, whose enter message starts the idle animation and whose
// update message turns the NPC and applies its root motion; other messages go to CombatNPCSM.
enum : uint32_t { kMsg_Idle = 11, kMsg_Update = 12 };
}  // namespace

bool UnarmedCombatSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    if (messageID != kMsg_Idle && messageID != kMsg_Update)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    if (messageID == kMsg_Idle) {
        PlayAnim(GetIdleAnim(), true, true, false, 1.0f);
        return true;
    }
    TurnTowardsTarget(delta);
    m_pNPC->ApplyRootMotion();
    return true;
}

// The state has no transitions and no child, so this table never leaves idle. A parent has to end
// it, as NPCBazookaSM does once the knowledge has no target entity.
bool UnarmedCombatSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    if (pIdle == nullptr) return false;
    pIdle->AddEnterMessage(kMsg_Idle);
    pIdle->AddUpdateMessage(kMsg_Update);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
