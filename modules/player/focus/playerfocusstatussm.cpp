// The focus status machine: the toggle, the meter, the charge and its table.
#include "modules/player/focus/playerfocusstatussm.h"

#include "modules/gun/gun.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"
#include "system/localplayercount.h"

namespace TOVU::StateMachineSys {

namespace {
// One hook shared by all instances of this machine; while it is null, the charge builds at the
// plain rate.
PlayerFocusStatusSM::UpgradeQueryFn g_upgradeQuery = nullptr;
}  // namespace

void PlayerFocusStatusSM::SetUpgradeQuery(UpgradeQueryFn query) { g_upgradeQuery = query; }

// A player without logical info counts as not allowed, so the table moves such a player to the
// disabled state.
bool PlayerFocusStatusSM::FocusAllowed() const {
    const uint32_t* pLogical = GetLogicalInfo();
    return pLogical != nullptr && (*pLogical & LOGICAL_FOCUS) != 0;
}

// One update of the focusing state: drains the meter, works out the indicator, then builds the
// charge. A full meter lasts about 26 seconds, since 1 / 0.0385 is 25.97. A missing status or
// player returns before the focus flag is touched.
void PlayerFocusStatusSM::Focus(float dt) {
    PlayerFocusShotStatus* pStatus = GetFocusShotStatus();
    if (pStatus == nullptr || m_player == nullptr) return;
    m_player->SetStateFlag(STATE_FLAG_FOCUS);
    pStatus->meter -= kMeterRate * dt;
    // Clamping to exactly zero matters: the indicator and EvaluateTransition both compare the
    // meter with 0.0f to decide that it is empty.
    if (pStatus->meter < 0.0f) pStatus->meter = 0.0f;
    // Rewritten on each update, so the blink below only has to force it to 0 and needs no step to
    // turn it back on.
    pStatus->indicator = pStatus->meter != 0.0f ? 1 : 0;
    // The charge grows in multiplayer only. At 0.385 per second it fills from zero in about 2.6
    // seconds, and with the upgrade (0.385 * 1.2 = 0.462) in about 2.2.
    if (LocalPlayerCount::IsMultiplayer()) {
        float rate = kChargeRate;
        if (g_upgradeQuery != nullptr &&
            g_upgradeQuery(static_cast<int32_t>(m_player->GetPlayerIndex()), kFocusChargeUpgrade))
            rate *= kUpgradeFactor;
        const float sum = pStatus->charge + rate * dt;
        if (sum > 1.0f) {
            // The exact 1.0f is what the equality tests below rely on. The counter is left alone
            // here, so it keeps running while the charge stays full.
            pStatus->charge = 1.0f;
        } else {
            pStatus->charge = sum;
            pStatus->fullChargeTicks = 0;
        }
        if (pStatus->charge == 1.0f) {
            // Counts updates at full charge, not time. Counts 1 to 8 leave the indicator as the
            // meter set it, 9 to 12 switch it off, and 13 restarts the count, giving a cycle of 13
            // updates.
            ++pStatus->fullChargeTicks;
            if (pStatus->fullChargeTicks >= kBlinkFirst && pStatus->fullChargeTicks <= kBlinkLast)
                pStatus->indicator = 0;
            else if (pStatus->fullChargeTicks > kBlinkLast)
                pStatus->fullChargeTicks = 0;
        }
    }
    if (pStatus->charge == 1.0f) m_player->SetStateFlag(STATE_FLAG_FOCUS_CHARGED);
    else m_player->ResetStateFlag(STATE_FLAG_FOCUS_CHARGED);
}

bool PlayerFocusStatusSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                        const MessageData* pMsgData) {
    switch (messageID) {
        case kFocusStatusMsg_Focus: Focus(delta); return true;
        case kFocusStatusMsg_Rest:
            if (PlayerFocusShotStatus* pStatus = GetFocusShotStatus()) {
                pStatus->meter += kMeterRate * delta;
                if (pStatus->meter > 1.0f) pStatus->meter = 1.0f;
            }
            return true;
        // Sent as the focusing state's exit message, so it runs whether focus ends by the stop
        // condition or by lost permission. The next focus starts with an empty charge, while the
        // meter keeps its level.
        case kFocusStatusMsg_EndFocus:
            if (m_player != nullptr) m_player->ResetStateFlag(STATE_FLAG_FOCUS);
            if (PlayerFocusShotStatus* pStatus = GetFocusShotStatus()) pStatus->charge = 0.0f;
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerFocusStatusSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                             const TransitionData* pTransData) {
    // This range test relies on the four conditions being numbered consecutively, with Disallowed
    // first and Stop last. A condition added outside that range would go to the base class
    // instead.
    if (conditionID < kFocusStatusCond_Disallowed || conditionID > kFocusStatusCond_Stop)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    const PlayerFocusShotStatus* pStatus = GetFocusShotStatus();
    const bool hasGun = m_player != nullptr && m_player->GetActiveGun() != nullptr;
    const bool meterLeft = pStatus != nullptr && pStatus->meter != 0.0f;
    switch (conditionID) {
        case kFocusStatusCond_Disallowed: return !FocusAllowed();
        case kFocusStatusCond_Allowed: return FocusAllowed();
        case kFocusStatusCond_Start: return IsButtonJustPressed(kFocusButton) && meterLeft && hasGun;
        // Only Stop can reach the default, because of the range test above. Besides the button, an
        // empty meter, a missing status or the loss of the active gun ends focus.
        default: return IsButtonJustPressed(kFocusButton) || !meterLeft || !hasGun;
    }
}

bool PlayerFocusStatusSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pFocusing = b.AddState("focusing");
    StateBuilder* pDisabled = b.AddState("disabled");
    if (pIdle == nullptr || pFocusing == nullptr || pDisabled == nullptr) return false;
    pIdle->AddUpdateMessage(kFocusStatusMsg_Rest);
    pIdle->AddTransition("focusing", kFocusStatusCond_Start);
    pIdle->AddTransition("disabled", kFocusStatusCond_Disallowed);
    pFocusing->AddUpdateMessage(kFocusStatusMsg_Focus);
    pFocusing->AddExitMessage(kFocusStatusMsg_EndFocus);
    pFocusing->AddTransition("idle", kFocusStatusCond_Stop);
    pFocusing->AddTransition("disabled", kFocusStatusCond_Disallowed);
    // The disabled state has no update message, so the meter neither drains nor refills there, and
    // the only way out is back through idle.
    pDisabled->AddTransition("idle", kFocusStatusCond_Allowed);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
