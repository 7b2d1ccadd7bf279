// The player's death machine: permissions, the multiplayer wait and table.
#include "modules/player/combat/playerdeathstates.h"

#include "common/assert.h"
#include "modules/multiplayer/multiplayer.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "modules/ui/uimpstatsscreen.h"
#include "statemachine/statemachinebuilder.h"
#include "system/localplayercount.h"

namespace TOVU::StateMachineSys {

// Clears the lowest four bits of the upper-body flags and the lowest six of the logical flags, and
// leaves the others: 0xFF in the upper-body word becomes 0xF0. Each pointer is tested separately,
// so a player with only one of the two records still loses that one's permissions.
PlayerDeathSM::PlayerDeathSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~uint32_t{UPPER_BODY_FLAGS};
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical &= ~uint32_t{LOGICAL_FLAGS};
    StopSecondaryAnim(0);
}

// Sets all the masked bits, not the values they had before the constructor ran, so a permission
// that was off at the time of death is on afterwards.
PlayerDeathSM::~PlayerDeathSM() {
    if (m_player == nullptr) return;
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= UPPER_BODY_FLAGS;
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical |= LOGICAL_FLAGS;
}

// Does nothing in a single-player game, where the delay is timed instead. The overlay needs a
// running match and an index within the local player count, but the switch is set in either case.
void PlayerDeathSM::Dead() {
    if (m_player == nullptr || !LocalPlayerCount::IsMultiplayer()) return;
    const uint32_t index = m_player->GetPlayerIndex();
    if (!Multiplayer::IsMatchEnded() && index < LocalPlayerCount::GetCount())
        UIMPStatsScreen::ShowDeathOverlay(static_cast<int32_t>(index));
    // Must be set on entering the delay: EvaluateTransition reads a cleared switch as ready, so
    // without this line the multiplayer wait would be over at once.
    m_player->SetStatusSwitch(Player::STATUS_AWAITING_RESPAWN, true);
}

bool PlayerDeathSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                  const MessageData* pMsgData) {
    switch (messageID) {
        case kDeathMsg_PlayDeath: PlayNamedAnim("unarmed_s_death", true, true); return true;
        case kDeathMsg_Move: MoveCharacter(); return true;
        case kDeathMsg_Respawn:
            if (m_player != nullptr) m_player->Respawn();
            return true;
        case kDeathMsg_Dead: Dead(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerDeathSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                       const TransitionData* pTransData) {
    switch (conditionID) {
        // The multiplayer answer comes before the check on the float data, which only the timed
        // wait uses. That wait needs strictly more than the given seconds.
        case kDeathCond_RespawnReady:
            if (LocalPlayerCount::IsMultiplayer())
                return m_player != nullptr && !m_player->IsStatusSwitchSet(Player::STATUS_AWAITING_RESPAWN);
            ZU_CHECK_MSG(pTransData != nullptr && pTransData->m_typeID == c_SMFloatDataID, false,
                         "pTransData->m_typeID == c_SMFloatDataID");
            return GetTimeInState() > pTransData->m_float;
        // Relies on TakeDamage having stored the killing blow before the death interrupt, and on
        // its ignoring hits on a dead player, so the last damage is still the fatal one.
        case kDeathCond_HandToHandKill: {
            const PlayerHealth* pHealth = GetHealth();
            if (pHealth == nullptr) return false;
            DamageData damage;
            pHealth->GetLastDamage(&damage, nullptr);
            return damage.m_damageType == DAMAGE_TYPE_HANDTOHAND;
        }
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// A death normally runs init, start, delay, exit: the animation plays to its end, then Dead starts
// the wait. A hand-to-hand kill goes from init straight to delay. Nothing is registered if the
// table may not be built or a state could not be added.
bool PlayerDeathSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pStart = b.AddState("start");
    StateBuilder* pDelay = b.AddState("delay");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pStart == nullptr || pDelay == nullptr || pExit == nullptr) return false;
    // Added ahead of the unconditional transition, which would hold for a hand-to-hand kill as
    // well.
    pInit->AddTransition("delay", kDeathCond_HandToHandKill);
    pInit->AddTransition("start", kSMCond_Always);
    pStart->AddEnterMessage(kDeathMsg_PlayDeath);
    pStart->AddUpdateMessage(kDeathMsg_Move);
    pStart->AddTransition("delay", kSMCond_AnimDone);
    pDelay->AddEnterMessage(kDeathMsg_Dead);
    pDelay->AddUpdateMessage(kDeathMsg_Move);
    // Tied to leaving the delay, so the respawn happens once, however the wait ended, and before
    // the exit state asks for the machine's removal.
    pDelay->AddExitMessage(kDeathMsg_Respawn);
    pDelay->AddFloatTransition("exit", kDeathCond_RespawnReady, kRespawnDelay);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
