// The player's aiming lock: search, hold, switch, release and table.
#include "modules/player/combat/playertargetingsm.h"

#include "framework/toolkits/time/gametime.h"
#include "modules/player/combat/playerpassivetargetingsm.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
// Runs the player's aiming lock on one TargetingState shared by search and hold. A button press
// leads to "searchForTarget", where Search picks a mode from the player's flags and publishes what
// it finds; a target leads on to "targetLock". There Hold repeats the search at each update and
// renews m_lastHeldTime while the button is down. The lock ends when that time is too old, the
// target is gone or aiming is not allowed, and Release clears it. The cast below gives null for
// other entities, so only a targeted player is told who aims.
Player* AsPlayer(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<Player>(pEntity, Player::s_classId) : nullptr;
}
}  // namespace

// The state keeps the address of the mode, and Hold reads it back on later updates, so pass a
// record that outlives the lock, never a temporary. The caller sets m_requests beforehand.
bool PlayerTargetingSM::RunSearch(const TargetingModeParameters& mode) {
    TargetingManager* pTargeting = TargetingManager::GetSingletonPtr();
    if (pTargeting == nullptr || m_player == nullptr) return false;
    m_state.m_modeParameters = &mode;
    m_state.m_rangeScale = 1.0f;
    pTargeting->PrepareTargeting(m_player, m_state);
    pTargeting->UpdateTargeting(m_state);
    return m_state.HasTarget();
}

// Needs a player; both callers have checked for one. A lost target is published as null, and that
// is what makes the "no target" condition end the lock.
void PlayerTargetingSM::ApplyTarget() {
    Entity* pTarget = m_state.HasTarget() ? m_state.GetTarget() : nullptr;
    m_player->SetTarget(pTarget);
    m_player->SetAimPoint(m_state.m_targetPosition);
    if (Player* pTargetPlayer = AsPlayer(pTarget)) pTargetPlayer->SetTargetedBy(m_player);
}

void PlayerTargetingSM::Search() {
    if (m_player == nullptr) return;
    // Focus goes before wall cover: with both flags set, focus objects are searched.
    const TargetingModeParameters& mode = m_player->IsStateFlagSet(STATE_FLAG_FOCUS) ? PlayerTargetingModes::kAimAtFocusObjects
                                          : m_player->IsStateFlagSet(STATE_FLAG_IN_WALL_COVER)
                                              ? PlayerTargetingModes::kAimInWallCover
                                              : PlayerTargetingModes::kAim;
    m_state.m_requests = 0;
    if (!RunSearch(mode)) return;
    m_player->SetStateFlag(Sentient::STATE_FLAG_TARGETING);
    ApplyTarget();
    // Starts the release clock, so a short tap still holds the lock for kReleaseMs.
    m_lastHeldTime = TimeManager::GetElapsedMs();
}

void PlayerTargetingSM::Hold() {
    const uint32_t now = TimeManager::GetElapsedMs();
    // The time test skips a call in the same millisecond as the search or the last renewal.
    // Without it, the press that began the lock could at once ask for the next target.
    if (m_player == nullptr || m_lastHeldTime == now || m_player->GetTarget() == nullptr) return;
    m_state.m_requests = 0;
    const bool pressed = IsButtonJustPressed(kTargetButton);
    // A new press during the lock moves on to another target, except under focus. The requests
    // were zeroed above, so one press asks once.
    if (pressed && !m_player->IsStateFlagSet(STATE_FLAG_FOCUS)) m_state.m_requests |= TargetingState::REQUEST_NEXT_TARGET;
    if (pressed || IsButtonDown(kTargetButton)) m_lastHeldTime = now;
    // The mode chosen by Search stays for the whole lock, even if the player enters or leaves wall
    // cover meanwhile.
    const TargetingModeParameters* pMode = m_state.m_modeParameters;
    RunSearch(pMode != nullptr ? *pMode : PlayerTargetingModes::kAim);
    ApplyTarget();
}

// The state is emptied even without a player, so no old target is carried into the next search.
void PlayerTargetingSM::Release() {
    m_state.m_target = nullptr;
    m_state.m_targetInfo = nullptr;
    if (m_player == nullptr) return;
    m_player->ResetStateFlag(Sentient::STATE_FLAG_TARGETING);
    m_player->SetTarget(nullptr);
}

bool PlayerTargetingSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    switch (messageID) {
        case kTargetingMsg_Search: Search(); return true;
        case kTargetingMsg_Hold: Hold(); return true;
        case kTargetingMsg_Release: Release(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerTargetingSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    const uint32_t* pLogical = GetLogicalInfo();
    const bool aimAllowed = pLogical != nullptr && (*pLogical & LOGICAL_AIM) != 0;
    switch (conditionID) {
        case kTargetingCond_Pressed: return IsButtonJustPressed(kTargetButton);
        // Unsigned: the difference stays right across the clock's wrap.
        case kTargetingCond_LetGo: return TimeManager::GetElapsedMs() - m_lastHeldTime > kReleaseMs;
        case kTargetingCond_HasTarget: return m_player != nullptr && m_player->GetTarget() != nullptr;
        case kTargetingCond_NoTarget: return m_player == nullptr || m_player->GetTarget() == nullptr;
        case kTargetingCond_Disabled: return !aimAllowed;
        case kTargetingCond_Enabled: return aimAllowed;
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool PlayerTargetingSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pNone = b.AddState("noTarget");
    StateBuilder* pSearch = b.AddState("searchForTarget");
    StateBuilder* pLock = b.AddState("targetLock");
    StateBuilder* pDisabled = b.AddState("disabled");
    if (pNone == nullptr || pSearch == nullptr || pLock == nullptr || pDisabled == nullptr) return false;
    pNone->AddTransition("disabled", kTargetingCond_Disabled);
    pNone->AddTransition("searchForTarget", kTargetingCond_Pressed);
    pSearch->AddEnterMessage(kTargetingMsg_Search);
    pSearch->AddTransition("targetLock", kTargetingCond_HasTarget);
    // The search runs on entry only, so one press gives one search; without a target the machine
    // returns to wait for another press.
    pSearch->AddTransition("noTarget", kSMCond_TimeInStatePositive);
    pLock->AddUpdateMessage(kTargetingMsg_Hold);
    // As an exit message the release covers all three ways out of the lock below.
    pLock->AddExitMessage(kTargetingMsg_Release);
    pLock->AddTransition("disabled", kTargetingCond_Disabled);
    pLock->AddTransition("noTarget", kTargetingCond_LetGo);
    pLock->AddTransition("noTarget", kTargetingCond_NoTarget);
    pDisabled->AddTransition("noTarget", kTargetingCond_Enabled);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
