// The upper-body machine: its conditions, the flinch hand-over and table.
#include "modules/player/playerupperbodysm.h"

#include <initializer_list>

#include "framework/toolkits/time/gametime.h"
#include "modules/player/combat/playerpainsm.h"
#include "modules/player/combat/playerreloadsm.h"
#include "modules/player/combat/playerswitchitemsm.h"
#include "modules/player/combat/playeruseitemsm.h"
#include "modules/player/groundmovement/playeridlesm.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

// A missing record reads as no permission: the start conditions fail and the Blocked conditions
// hold, which sends a running activity back to "idle".
bool PlayerUpperBodySM::IsFlagSet(uint32_t bit) const {
    const PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
    return pInfo != nullptr && (pInfo->GetFlags() & bit) != 0;
}

bool PlayerUpperBodySM::TakePain(uint32_t gameTimeMs) {
    if (!IsFlagSet(PlayerUpperBodyInfo::FLAG_PAIN) || !TestFlags(Player::INTERRUPT_PAIN)) return false;
    const PlayerHealth* pHealth = GetHealth();
    // The gate is strict: after a pain reaction at 5000 ms, 7000 is refused and 7001 passes. A
    // refusal leaves the interrupt flag as it was, so the request is not used up here.
    if (pHealth == nullptr || !(gameTimeMs > pHealth->GetLastPainTime() + kPainGateMs)) return false;
    // Taking the flinch consumes the request, so testing this condition has a side effect:
    // evaluate it only where a true answer leads to the transition.
    ClearFlags(Player::INTERRUPT_PAIN);
    return true;
}

bool PlayerUpperBodySM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    // Numbers 9 to 16 are answered here; without a player even those go to the base, so the cases
    // below can use the reference.
    if (conditionID < kUpperBodyCond_UseItem || conditionID > kUpperBodyCond_PainBlocked || m_player == nullptr)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    Player& player = *m_player;
    switch (conditionID) {
        case kUpperBodyCond_UseItem: {
            // Standing idle without a target, the whole body uses the item.
            const bool idleUntargeted = player.IsStateFlagSet(PlayerIdleSM::STATE_FLAG_IDLE) &&
                                        !player.IsStateFlagSet(Sentient::STATE_FLAG_TARGETING);
            // An idle player with a target may use the item from here, and so may a moving one
            // without; only idle and untargeted together rule it out.
            return IsFlagSet(PlayerUpperBodyInfo::FLAG_USE_ITEM) && !idleUntargeted &&
                   PlayerUseItemSM::CanUseItem(&player);
        }
        case kUpperBodyCond_Reload:
            return IsFlagSet(PlayerUpperBodyInfo::FLAG_RELOAD) && PlayerReloadSM::CanReload(&player);
        case kUpperBodyCond_SwitchItem:
            return IsFlagSet(PlayerUpperBodyInfo::FLAG_SWITCH_ITEM) && PlayerSwitchItemSM::CanSwitchItem(&player);
        case kUpperBodyCond_Pain: return TakePain(gameTimeMs);
        case kUpperBodyCond_UseBlocked: return !IsFlagSet(PlayerUpperBodyInfo::FLAG_USE_ITEM);
        case kUpperBodyCond_SwitchBlocked: return !IsFlagSet(PlayerUpperBodyInfo::FLAG_SWITCH_ITEM);
        case kUpperBodyCond_ReloadBlocked: return !IsFlagSet(PlayerUpperBodyInfo::FLAG_RELOAD);
        // The range check above leaves only kUpperBodyCond_PainBlocked, number 16, for the
        // default.
        default: return !IsFlagSet(PlayerUpperBodyInfo::FLAG_PAIN);
    }
}

void PlayerUpperBodySM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || pChild->GetClassID() != PlayerPainSM::kClassID) return;
    static_cast<PlayerPainSM*>(pChild)->SetPainMode(PlayerPainSM::PAIN_LAYERED);
    // Stamping the time here restarts the 2000 ms gate in TakePain, counted from the creation of
    // the flinch machine.
    if (PlayerHealth* pHealth = GetHealth()) pHealth->SetLastPainTime(GetGameTimeMs());
}

bool PlayerUpperBodySM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    struct T {
        const char* target;
        uint32_t condition;
    };
    constexpr T kToIdle{"idle", kSMCond_NoChild};
    constexpr T kUse{"useItem", kUpperBodyCond_UseItem};
    constexpr T kReload{"reloadItem", kUpperBodyCond_Reload};
    constexpr T kSwitch{"switchItem", kUpperBodyCond_SwitchItem};
    constexpr T kPain{"pain", kUpperBodyCond_Pain};
    struct S {
        const char* name;
        const char* child;
        bool acceptsPain;
        std::initializer_list<T> transitions;
    };
    // The order within a row is its priority, so the Blocked exits stand first. "idle" tries
    // switch, reload, then use, while "useItemIdle" and "pain" try use before the other two. A
    // finished "useItem" goes on to "useItemIdle", not straight to "idle".
    const S states[] = {
        {"idle", nullptr, true, {kSwitch, kReload, kUse, kPain}},
        {"useItem", "playerUseItemStateTable", false, {{"idle", kUpperBodyCond_UseBlocked}, {"useItemIdle", kSMCond_NoChild}}},
        {"useItemIdle", "playerUseItemIdleStateTable", true,
         {{"idle", kUpperBodyCond_UseBlocked}, kToIdle, kUse, kReload, kSwitch, kPain}},
        {"switchItem", "playerSwitchItemStateTable", false, {{"idle", kUpperBodyCond_SwitchBlocked}, kToIdle}},
        {"reloadItem", "playerReloadStateTable", false, {{"idle", kUpperBodyCond_ReloadBlocked}, kToIdle}},
        {"pain", "playerPainStateTable", false, {{"idle", kUpperBodyCond_PainBlocked}, kToIdle, kUse, kReload, kSwitch}},
    };
    for (const S& state : states) {
        StateBuilder* pState = b.AddState(state.name);
        if (pState == nullptr) return false;
        // The rows with a kPain transition open the pain interrupt on entry and close it on exit,
        // so the mask does not carry over into a state that cannot take the flinch. A new row with
        // kPain needs acceptsPain too.
        if (state.acceptsPain) {
            pState->AddEnterMessage(kSMMsg_SetInterruptMask, static_cast<int32_t>(Player::INTERRUPT_PAIN));
            pState->AddExitMessage(kSMMsg_RemoveInterruptMask, static_cast<int32_t>(Player::INTERRUPT_PAIN));
        }
        if (state.child != nullptr) pState->AddChildStateMachine(state.child, true);
        for (const T& t : state.transitions) pState->AddTransition(t.target, t.condition);
    }
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
