// The player's pain machine: direction of the blow, flinch names and table.
#include "modules/player/combat/playerpainsm.h"

#include "common/assert.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

// Classes 0 and 4 share the unarmed flinches, 2 and 3 the rifle ones. A class outside 0 to 4 has
// no animation and gives null, so a new class needs a case here.
const char* PlayerPainSM::PainAnimFor(uint32_t animClass, bool fromBehind) {
    switch (animClass) {
        case 0:
        case 4: return fromBehind ? "unarmed_s_pain_behind" : "unarmed_s_pain_front_gut";
        case 1: return fromBehind ? "pistol_s_pain_behind" : "pistol_s_pain_front_gut";
        case 2:
        case 3: return fromBehind ? "rifle_s_pain_aimpose_behind" : "rifle_s_pain_aimpose_front_gut";
        default: return nullptr;
    }
}

// The assertion reports a held class without a flinch, but null is still returned, so both play
// messages test the name before using it.
const char* PlayerPainSM::PainAnim() const {
    const char* pAnimName = PainAnimFor(GetHeldAnimClass(), m_hitFromBehind != 0);
    ZU_ASSERT_MSG(pAnimName != nullptr, "pAnimName");
    return pAnimName;
}

// Takes the damage from the health record and compares the damager's present position with the way
// the player faces. Without a player, health record or damager entity the flag keeps its value.
void PlayerPainSM::FindDirection() {
    const PlayerHealth* pHealth = GetHealth();
    if (m_player == nullptr || pHealth == nullptr) return;
    DamageData damage;
    pHealth->GetLastDamage(&damage, nullptr);
    Base* pDamager = damage.m_pDamager.Get();
    Entity* pSource = pDamager != nullptr ? Base::QueryInterface<Entity>(pDamager, Entity::s_classId) : nullptr;
    if (pSource == nullptr) return;
    const QvV3d forward = m_player->GetAt();
    const QvV3d from = m_player->GetPosition();
    const QvV3d source = pSource->GetPosition();
    // The vector runs from the source to the player, so a positive dot product means the blow came
    // from behind. A player at the origin facing (0,0,1) with the source at (0,0,-5) gives 1 * 5 =
    // 5. A source exactly to the side gives 0 and counts as the front.
    const float dot =
        forward.x * (from.x - source.x) + forward.y * (from.y - source.y) + forward.z * (from.z - source.z);
    if (dot > 0.0f) m_hitFromBehind = 1;
}

bool PlayerPainSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                 const MessageData* pMsgData) {
    switch (messageID) {
        case kPainMsg_FindDirection: FindDirection(); return true;
        case kPainMsg_PlayWholeBody:
            // Without a name nothing plays, yet the message still counts as handled and does not
            // go on to PlayerSM.
            if (const char* name = PainAnim()) PlayNamedAnim(name, true, true);
            return true;
        case kPainMsg_PlayLayered:
            if (const char* name = PainAnim()) {
                PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
                // The layered flinch is given the waist bone, or -1 when the player has no
                // upper-body record to look it up in.
                const int32_t bone =
                    pInfo != nullptr ? pInfo->GetBoneIndex(PlayerUpperBodyInfo::BONE_WAIST, GetAnimated()) : -1;
                PlayLayeredAnim(name, bone, true, true);
            }
            return true;
        case kPainMsg_StopLayered: StopSecondaryAnim(0); return true;
        case kPainMsg_Move: MoveCharacter(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerPainSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                      const TransitionData* pTransData) {
    switch (conditionID) {
        // The two conditions compare one field with different values, so at most one holds and the
        // start state leads to a single kind of flinch. With any other mode neither transition
        // fires.
        case kPainCond_WholeBody: return m_painMode == PAIN_WHOLE_BODY;
        case kPainCond_Layered: return m_painMode == PAIN_LAYERED;
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool PlayerPainSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pStart = b.AddState("start");
    StateBuilder* pPrimary = b.AddState("primaryAnim");
    StateBuilder* pSecondary = b.AddState("secondaryAnim");
    StateBuilder* pExit = b.AddState("exit");
    if (pStart == nullptr || pPrimary == nullptr || pSecondary == nullptr || pExit == nullptr) return false;
    // The direction is found on entering the start state, because both flinch states read the flag
    // through PainAnim when they are entered.
    pStart->AddEnterMessage(kPainMsg_FindDirection);
    pStart->AddTransition("primaryAnim", kPainCond_WholeBody);
    pStart->AddTransition("secondaryAnim", kPainCond_Layered);
    pPrimary->AddEnterMessage(kPainMsg_PlayWholeBody);
    // Only the whole-body flinch moves the character from this machine; the layered state sends no
    // move message.
    pPrimary->AddUpdateMessage(kPainMsg_Move);
    pPrimary->AddTransition("exit", kSMCond_AnimDone);
    pSecondary->AddEnterMessage(kPainMsg_PlayLayered);
    // The layered animation is stopped whenever its state is left, not only when it has run to its
    // end.
    pSecondary->AddExitMessage(kPainMsg_StopLayered);
    pSecondary->AddIntTransition("exit", kSMCond_SecondaryAnimDone, 0);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
