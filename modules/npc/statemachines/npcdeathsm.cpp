// The NPC's death and falling death.
#include "modules/npc/statemachines/npcdeathsm.h"

#include "common/assert.h"
#include "common/rand.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/machinebuild.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinebuilder.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

namespace {

// Runs an NPC's last moments as two table-driven state machines, one for an ordinary death and one
// for a death in a fall. Each table sends messages on entering and updating a state, which
// HandleMessage turns into animation, root motion or removal, and asks EvaluateTransition when to
// move on. Both read the last damage from the NPC's knowledge and end the same way: a delay state,
// then a final state whose enter message removes the NPC. The choices made on entering the first
// animated state are kept in members, so later steps depend on that message having run.
constexpr float kDelaySeconds = 1.0f;

// HandleMessage tests for its own messages by range, so these values must stay contiguous, with
// Init lowest and Remove highest. Anything outside 11 to 15 goes to the base class.
enum : uint32_t { kDeathMsg_Init = 11, kDeathMsg_Play = 12, kDeathMsg_AnimMotion = 13, kDeathMsg_DelayMotion = 14,
                  kDeathMsg_Remove = 15 };
enum : uint32_t { kDeathCond_NoAnim = 9, kDeathCond_Anim = 10, kDeathCond_AnimDone = 11, kDeathCond_Delayed = 12 };

// The same range rule holds here, from Fall to Remove. The motion messages have no case of their
// own and share the default branch.
enum : uint32_t { kFallMsg_Fall = 11, kFallMsg_FallMotion = 12, kFallMsg_Land = 13, kFallMsg_LandMotion = 14,
                  kFallMsg_GroundMotion = 15, kFallMsg_DelayMotion = 16, kFallMsg_Remove = 17 };
enum : uint32_t { kFallCond_GroundClose = 9, kFallCond_Supported = 10, kFallCond_AnimDone = 11, kFallCond_Delayed = 12 };

// Keeps a falling cycle with the landing that matches it, and the distance below the NPC at which
// that landing should start.
struct FallPair {
    const char* falling;
    const char* landing;
    float probeDepth;
};
constexpr FallPair kFallPairs[] = {
    {"unarmed_s_falling_death_1_cycle", "unarmed_s_falling_death_1_land", 1.0f},
    {"unarmed_s_falling_death_4_cycle", "unarmed_s_falling_death_4_land", 1.0f},
    {"unarmed_s_falling_death_5_cycle", "unarmed_s_falling_death_5_land", 1.0f},
};
constexpr uint32_t kNumFallPairs = sizeof(kFallPairs) / sizeof(kFallPairs[0]);

// The NPC goes at the end of both tables.
void RemoveNPC(CombatNPC* pNPC, const CombatKnowledge* pKnowledge, uint32_t gameTimeMs, float delta) {
    pNPC->Remove(pKnowledge->GetLastDamage(), gameTimeMs, delta);
}

}  // namespace

// Death.

void DeathSM::RecordDeath(const DamageData& damage) {
    // These three fields are the only input GetDeathAnim has about the hit, so this must run
    // first.
    m_hitPart = damage.m_hitPart;
    m_crouched = m_pNPC->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED) ? 1u : 0u;
    // Starts at 0, so a death without a living source entity, or with one exactly to the side (dot
    // product 0), counts as not from the front.
    m_hitFromFront = 0;
    if (Entity* pSource = damage.m_pInstigator.Get()) {
        const QvV3d toSource = QvV3dDifference(pSource->GetPosition(), m_pNPC->GetPosition());
        if (QvV3dDot(toSource, m_pNPC->GetAt()) > 0.0f) m_hitFromFront = 1;
    }
}

const char* DeathSM::GetDeathAnim() const {
    // Only head hits get a special animation. Among those, crouching is tested first and overrides
    // the hit direction.
    if (m_pNPC == nullptr || !m_pNPC->IsHitBone(m_hitPart, CombatNPC::BONE_HEAD)) return "death";
    if (m_crouched != 0) return "pistol_c_death_headshot";
    return m_hitFromFront != 0 ? "unarmed_s_death_back_head_1" : "unarmed_s_death_front_head_2";
}

bool DeathSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                            const MessageData* pMsgData) {
    if (messageID < kDeathMsg_Init || messageID > kDeathMsg_Remove)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kDeathMsg_Play: {
            // Counted here rather than on removal, so a death that goes straight from init to
            // delay adds nothing to the metric from this machine.
            if (ObjectiveManager* pObjectives = ObjectiveManager::GetSingletonPtr())
                pObjectives->AddToMetric(kDeathMetric, 1.0f, 0);
            RecordDeath(m_pKnowledge->GetLastDamage());
            const char* pAnimName = GetDeathAnim();
            ZU_CHECK_MSG(pAnimName, true, "pAnimName");
            PlayAnim(pAnimName, true, true, false, 1.0f);
            break;
        }
        case kDeathMsg_AnimMotion:
        case kDeathMsg_DelayMotion: m_pNPC->ApplyRootMotion(); break;
        case kDeathMsg_Remove: RemoveNPC(m_pNPC, m_pKnowledge, gameTimeMs, delta); break;
        default: break;
    }
    return true;
}

bool DeathSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                 const TransitionData* pTransData) {
    switch (conditionID) {
        // This condition and the next are exact opposites once there is knowledge, so init always
        // has one way out. Without knowledge neither holds and the machine waits in init.
        case kDeathCond_NoAnim:
            return m_pKnowledge != nullptr && m_pKnowledge->GetLastDamage().m_damageType == kNoAnimDamageType;
        case kDeathCond_Anim:
            return m_pKnowledge != nullptr && m_pKnowledge->GetLastDamage().m_damageType != kNoAnimDamageType;
        case kDeathCond_AnimDone: return IsAnimDone();
        // Time is counted from entering the delay state, so after an animated death the second
        // starts when the animation is done.
        case kDeathCond_Delayed: return GetTimeInState() > kDelaySeconds;
        default: return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool DeathSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pAnim = b.AddState("deathAnim");
    StateBuilder* pDelay = b.AddState("delay");
    StateBuilder* pDone = b.AddState("done");
    // States are checked before any of them is wired, so a failed AddState leaves without
    // registering the table.
    for (StateBuilder* p : {pInit, pAnim, pDelay, pDone})
        if (p == nullptr) return false;
    pInit->AddEnterMessage(kDeathMsg_Init);
    pInit->AddTransition("delay", kDeathCond_NoAnim);
    pInit->AddTransition("deathAnim", kDeathCond_Anim);
    pAnim->AddEnterMessage(kDeathMsg_Play);
    pAnim->AddUpdateMessage(kDeathMsg_AnimMotion);
    pAnim->AddTransition("delay", kDeathCond_AnimDone);
    pDelay->AddUpdateMessage(kDeathMsg_DelayMotion);
    pDelay->AddTransition("done", kDeathCond_Delayed);
    pDone->AddEnterMessage(kDeathMsg_Remove);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Falling death.

void FallingDeathSM::ChooseFall() {
    // Truncation turns the random float into an index: with three pairs, 1.7 gives 1. A draw of
    // exactly 3.0 would give 3, one past the end, which the next line pulls back to 2.
    uint32_t index = static_cast<uint32_t>(RandomFloatUpTo(static_cast<float>(kNumFallPairs)));
    if (index >= kNumFallPairs) index = kNumFallPairs - 1;
    const FallPair& pair = kFallPairs[index];
    m_pFallingAnim = pair.falling;
    m_pLandingAnim = pair.landing;
    // A pair's depth can lengthen the probe but never shorten it below the minimum.
    m_probeDepth = pair.probeDepth < kMinProbeDepth ? kMinProbeDepth : pair.probeDepth;
}

bool FallingDeathSM::IsGroundClose(uint32_t gameTimeMs) {
    // Asking has a side effect: each probe sets the time before which further calls answer false.
    // The time is set even if the NPC or its proxy is missing, so those cases wait out the
    // interval too.
    if (gameTimeMs <= m_nextProbeMs) return false;
    m_nextProbeMs = gameTimeMs + kProbeIntervalMs;
    if (m_pNPC == nullptr || !m_pNPC->HasCharacterProxy()) return false;
    const QvV3d from = m_pNPC->GetPosition();
    const QvV3d below = QvV3dDifference(from, QvV3dScaled(m_pNPC->GetUp(), m_probeDepth));
    // The probe runs from the NPC's position down its own up axis by m_probeDepth. A blocked path
    // means ground is near.
    return !m_pNPC->GetCharacterProxy()->CanMoveBetween(from, below);
}

bool FallingDeathSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                   const MessageData* pMsgData) {
    if (messageID < kFallMsg_Fall || messageID > kFallMsg_Remove)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kFallMsg_Fall:
            // Must precede PlayAnim, as it sets the falling name. It also fixes the landing name
            // and probe depth used later in the fall.
            ChooseFall();
            PlayAnim(m_pFallingAnim, true, true, false, 1.0f);
            break;
        case kFallMsg_Land: PlayAnim(m_pLandingAnim, true, true, false, 1.0f); break;
        case kFallMsg_Remove: RemoveNPC(m_pNPC, m_pKnowledge, gameTimeMs, delta); break;
        // Covers the four motion messages, so root motion is applied on updates in falling, land,
        // hitGround and delay alike.
        default: m_pNPC->ApplyRootMotion(); break;
    }
    return true;
}

bool FallingDeathSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                        const TransitionData* pTransData) {
    switch (conditionID) {
        case kFallCond_GroundClose: return IsGroundClose(gameTimeMs);
        case kFallCond_Supported:
            return m_pNPC != nullptr && m_pNPC->HasCharacterProxy() && m_pNPC->GetCharacterProxy()->IsSupported();
        case kFallCond_AnimDone: return IsAnimDone();
        case kFallCond_Delayed: return GetTimeInState() > kDelaySeconds;
        default: return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool FallingDeathSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pFalling = b.AddState("falling");
    StateBuilder* pLand = b.AddState("land");
    StateBuilder* pGround = b.AddState("hitGround");
    StateBuilder* pDelay = b.AddState("delay");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pFalling, pLand, pGround, pDelay, pDone})
        if (p == nullptr) return false;
    pFalling->AddEnterMessage(kFallMsg_Fall);
    pFalling->AddUpdateMessage(kFallMsg_FallMotion);
    pFalling->AddTransition("land", kFallCond_GroundClose);
    pLand->AddEnterMessage(kFallMsg_Land);
    pLand->AddUpdateMessage(kFallMsg_LandMotion);
    pLand->AddTransition("hitGround", kFallCond_Supported);
    // hitGround has no enter message, so the landing animation begun in land carries on. AnimDone
    // therefore waits for that landing to finish, but only after the proxy has reported support.
    pGround->AddUpdateMessage(kFallMsg_GroundMotion);
    pGround->AddTransition("delay", kFallCond_AnimDone);
    pDelay->AddUpdateMessage(kFallMsg_DelayMotion);
    pDelay->AddTransition("done", kFallCond_Delayed);
    pDone->AddEnterMessage(kFallMsg_Remove);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
