// The NPC's gun handling children: draw, holster and reload.
#include "modules/npc/statemachines/npcgunhandlingsm.h"

#include "common/assert.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Number of the state flag that tells a crouched NPC; the draw asks for it once, when it picks its
// animation.
constexpr uint32_t kStateCrouched = 7;

// The three tables share their numbers: the animation, the change in
// "done", the update while it plays; condition 9 is the animation's end.
enum : uint32_t { kMsg_Play = 11, kMsg_Done = 12, kMsg_Update = 13 };
// The holster gives 12 and 13 other meanings than the draw and the reload do: 12 is its turn and
// 13 its change, where theirs are the change and the update. Its handler and its table must both
// use these names, as a mix-up would still compile.
enum : uint32_t { kHolsterMsg_Play = 11, kHolsterMsg_Turn = 12, kHolsterMsg_Done = 13 };
enum : uint32_t { kCond_AnimDone = 9 };

// A table of its playing state and "done"; the holster sends both of its
// enter messages on entering the first.
bool BuildOneShotTable(IAllocator* pAllocator, const char* tableName, const char* stateName, bool holster,
                       uint32_t classID, StateMachineCreateFn create, const char* machineName) {
    // A refused table name returns before the builder exists, so nothing is added or registered.
    if (!CanBuildTable(tableName)) return false;
    StateMachineBuilder b(tableName, pAllocator);
    StateBuilder* pPlay = b.AddState(stateName);
    StateBuilder* pDone = b.AddState("done");
    if (pPlay == nullptr || pDone == nullptr) return false;
    // Serves the holster too, since kMsg_Play and kHolsterMsg_Play are both 11; renumbering one
    // alone would break this shared line.
    pPlay->AddEnterMessage(kMsg_Play);
    if (holster) {
        pPlay->AddEnterMessage(kHolsterMsg_Turn);
        pDone->AddEnterMessage(kHolsterMsg_Done);
    } else {
        pPlay->AddUpdateMessage(kMsg_Update);
        pDone->AddEnterMessage(kMsg_Done);
    }
    // The target is found by name, so this string must match the one given to AddState above.
    pPlay->AddTransition("done", kCond_AnimDone);
    return b.RegisterStateMachine(classID, create, machineName);
}

}  // namespace

bool GunHandlingSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                       const TransitionData* pTransData) {
    if (conditionID == kCond_AnimDone) return IsAnimDone();
    return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// Draw.

void DrawGunSM::SetTargetGun(Gun* pGun) { m_pTargetGun = pGun; }

Gun* DrawGunSM::GetTargetGun() const { return m_pTargetGun.Get(); }

// Null without a gun or an NPC. Any gun type other than the pistol takes the rifle animations, so
// a crouched NPC with a new type plays "unarmed_c_patrol_draw_rifle" until a case is added.
const char* DrawGunSM::GetDrawAnim() const {
    const Gun* pGun = m_pTargetGun.Get();
    if (pGun == nullptr || m_pNPC == nullptr) return nullptr;
    const bool crouched = m_pNPC->IsStateFlagSet(kStateCrouched);
    if (pGun->GetNPCAnimType() == Gun::NPCANIMTYPE_PISTOL)
        return crouched ? "draw_hip_crouch_pistol" : "unarmed_s_patrol_draw_pistol";
    return crouched ? "unarmed_c_patrol_draw_rifle" : "unarmed_s_patrol_draw_rifle";
}

bool DrawGunSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                              const MessageData* pMsgData) {
    // Takes 11 to 13 and passes the rest to the base. The default case below relies on this range
    // check: only 13, the update, can reach it.
    if (messageID < kMsg_Play || messageID > kMsg_Update)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kMsg_Play:
            // Parents start the draw only with a gun found; without one the
            // machine still ends at once, drawing nothing.
            ZU_CHECK_MSG(m_pTargetGun.Get(), true, "m_pTargetGun");
            PlayAnim(GetDrawAnim(), true, true, false, 1.0f);
            break;
        case kMsg_Done:
            // The gun becomes the active item only here, after the animation, so a draw removed
            // earlier leaves the old item in place. The gun is looked up again because it may be
            // gone since the start; then the active item stays as it was.
            if (Gun* pGun = m_pTargetGun.Get()) m_pNPC->SetActiveItem(pGun);
            RemoveFromTree();
            break;
        default:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            break;
    }
    return true;
}

// The gun is tested at each evaluation, so one lost halfway also ends the draw without waiting for
// the animation. "done" then finds no gun and just removes the machine.
bool DrawGunSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                   const TransitionData* pTransData) {
    // No gun, no animation to wait for.
    if (conditionID == kCond_AnimDone) return m_pTargetGun.Get() == nullptr || IsAnimDone();
    return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool DrawGunSM::BuildStateTable(IAllocator* pAllocator) {
    return BuildOneShotTable(pAllocator, kTableName, "drawGun", false, kClassID, &Create, kMachineName);
}

// Holster.

bool HolsterGunSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                 const MessageData* pMsgData) {
    // The same 11 to 13 range, but here the default case is 13, the holster's change, and not an
    // update.
    if (messageID < kHolsterMsg_Play || messageID > kHolsterMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kHolsterMsg_Play: PlayAnim(GetHolsterAnim(), true, true, false, 1.0f); break;
        case kHolsterMsg_Turn:
            m_pNPC->ApplyRootMotion();
            if (Entity* pTarget = m_pKnowledge->GetTargetEntity())
                m_pNPC->TurnTowardsEntity(pTarget, m_pNPC->GetTurnRate() * delta);
            break;
        default:
            // Clearing the item waits for "done", so the gun stays the active item while the
            // animation plays.
            m_pNPC->SetActiveItem(nullptr);
            RemoveFromTree();
            break;
    }
    return true;
}

bool HolsterGunSM::BuildStateTable(IAllocator* pAllocator) {
    // True selects the holster's messages; with false, 12 would arrive on entering "done" and run
    // the turn, and the machine would never be removed by its own change.
    return BuildOneShotTable(pAllocator, kTableName, "holster", true, kClassID, &Create, kMachineName);
}

// Reload.

ReloadGunSM::~ReloadGunSM() {
    // Done in the destructor and not in "done", so a reload cut short by its parent makes this
    // call as well.
    if (m_pNPC != nullptr) m_pNPC->SwitchGunHand(true);
}

bool ReloadGunSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kMsg_Play || messageID > kMsg_Update)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kMsg_Play: PlayAnim(GetReloadAnim(), true, true, false, 1.0f); break;
        case kMsg_Done:
            // The gun reloads only once the animation has ended; an interrupted reload leaves it
            // unchanged. It acts on the gun active at that moment, and without one the machine
            // just removes itself.
            if (Gun* pGun = GetActiveGun()) pGun->Reload();
            RemoveFromTree();
            break;
        default:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            break;
    }
    return true;
}

bool ReloadGunSM::BuildStateTable(IAllocator* pAllocator) {
    return BuildOneShotTable(pAllocator, kTableName, "reload", false, kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
