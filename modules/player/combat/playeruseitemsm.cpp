// The player's four use-item machines, their shared decisions and tables.
#include "modules/player/combat/playeruseitemsm.h"

#include "common/assert.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/gun/gun.h"
#include "modules/item/item.h"
#include "modules/player/combat/playerreloadsm.h"
#include "modules/player/combat/playerswitchitemsm.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Runs the player's item use and the ready pose that follows, each in a form for the upper body
// and one for the whole body. Each BuildStateTable wires named states to message and condition
// numbers; HandleMessage then acts on those messages and EvaluateTransition answers those
// conditions. The two use machines share the use flags in their base: starting a use clears Ready,
// an animated use sets AwaitUse, and the fire functor clears it again. Between machines, state
// flag 1 on the player marks a use in progress, and the upper-body flags tell the upper body what
// it may do.
constexpr uint32_t kAllUpperBodyFlags = PlayerUpperBodyInfo::FLAG_USE_ITEM | PlayerUpperBodyInfo::FLAG_RELOAD |
                                        PlayerUpperBodyInfo::FLAG_SWITCH_ITEM | PlayerUpperBodyInfo::FLAG_PAIN;
// Compared with the item's weapon class and the held animation class. The two rifle values share
// their clips in both animation lookups below.
enum : uint32_t { ANIM_UNARMED = 0, ANIM_PISTOL = 1, ANIM_RIFLE = 2, ANIM_RIFLE_2 = 3, ANIM_GRENADE = 4 };

// An automatic item repeats while the button is held; any other acts once
// per press.
bool OncePerPress(const Item& item) { return !item.IsAutomatic(); }

// Null means either no item or an item that is not a gun; callers then skip the clip test instead
// of treating the clip as empty.
const Gun* AsGun(Item* pItem) { return pItem != nullptr ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr; }

// Plain bit set or clear with no count of holders, so the last machine to write a bit decides it.
// A player without upper-body info is left alone.
void ChangeUpperBodyFlags(Player* pPlayer, uint32_t bits, bool set) {
    PlayerUpperBodyInfo* pInfo = pPlayer != nullptr ? pPlayer->GetUpperBodyInfo() : nullptr;
    if (pInfo == nullptr) return;
    if (set) pInfo->Flags() |= bits;
    else pInfo->Flags() &= ~bits;
}

}  // namespace

// --- Shared decisions ------------------------------------------------------------------

PlayerItemUseBaseSM::PlayerItemUseBaseSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : PlayerSM(tableID, pSMParams) {
    // CanFullBodyUseItem refuses while this flag is set, so a second whole-body use cannot be
    // requested during this one.
    if (m_player != nullptr) m_player->SetStateFlag(STATE_FLAG_USING);
}

// The functor holds this machine's address, so it has to go before the object does; a later use
// event would otherwise call into freed memory.
PlayerItemUseBaseSM::~PlayerItemUseBaseSM() {
    if (m_player == nullptr) return;
    m_player->ClearFireCCTEventFunctor();
    m_player->ResetStateFlag(STATE_FLAG_USING);
}

// Ready still set means no use has started, and AwaitUse means its event is outstanding, so
// neither state can end the burst. With both clear and the item ready again, a once-per-press item
// is done at once. An automatic gun goes on until the button is up or the clip reads 0: 5 rounds
// with the button down gives false, 0 rounds gives true. Losing the item ends the use whatever the
// flags say.
bool PlayerItemUseBaseSM::UseDone() const {
    Item* pItem = m_player != nullptr ? m_player->GetActiveItem() : nullptr;
    if (pItem == nullptr) return true;
    if ((m_useFlags & (kUseFlag_Ready | kUseFlag_AwaitUse)) != 0 || !pItem->IsReadyToUse()) return false;
    if (OncePerPress(*pItem)) return true;
    // An automatic item that is not a gun yields null here, so only releasing the button ends it.
    const Gun* pGun = AsGun(m_player->GetActiveGun());
    return !IsButtonDown(kUseButton) || (pGun != nullptr && pGun->GetClipAmmo() == 0);
}

// Holds back while a use event is outstanding or the item is not ready. After that a
// once-per-press item needs a queued press, while an automatic one needs a first use already
// started (Ready clear) and the button still down.
bool PlayerItemUseBaseSM::UseAgain() const {
    Item* pItem = m_player != nullptr ? m_player->GetActiveItem() : nullptr;
    ZU_CHECK_MSG(pItem != nullptr, false, "item");
    if ((m_useFlags & kUseFlag_AwaitUse) != 0 || !pItem->IsReadyToUse()) return false;
    if (OncePerPress(*pItem)) return (m_useFlags & kUseFlag_PressQueued) != 0;
    return (m_useFlags & kUseFlag_Ready) == 0 && IsButtonDown(kUseButton);
}

// Only a once-per-press gun with rounds left can queue. The queue is a single bit, so further
// presses change nothing until AwaitUse or the use-now message clears it.
void PlayerItemUseBaseSM::QueuePress() {
    if ((m_useFlags & kUseFlag_PressQueued) != 0 || m_player == nullptr) return;
    Item* pItem = m_player->GetActiveGun();
    const Gun* pGun = AsGun(pItem);
    if (pGun != nullptr && OncePerPress(*pItem) && pGun->GetClipAmmo() != 0 && IsButtonJustPressed(kUseButton))
        m_useFlags |= kUseFlag_PressQueued;
}

// Clearing Ready marks the use as started, and clearing PressQueued spends the queued press so
// that it cannot count for two uses.
void PlayerItemUseBaseSM::AwaitUse() {
    m_useFlags &= ~uint32_t{kUseFlag_Ready | kUseFlag_PressQueued};
    // Refused while another machine's functor is registered: then no use
    // event will reach this one, so it does not wait for it.
    if (m_player != nullptr && m_player->SetFireCCTEventFunctor(this, &OnItemUsed)) m_useFlags |= kUseFlag_AwaitUse;
}

// Testing the slot first avoids sending a stop to a layer that plays nothing.
void PlayerItemUseBaseSM::StopLayered() {
    if (Animated* pAnimated = GetAnimated(); pAnimated != nullptr && pAnimated->IsSecondarySlotBusy(0))
        StopSecondaryAnim(0);
}

// Static because the functor carries a plain pointer, which must be the same PlayerItemUseBaseSM
// pointer that AwaitUse registered. Clearing AwaitUse is what lets UseDone and UseAgain go past
// their first test.
void PlayerItemUseBaseSM::OnItemUsed(void* pThis) {
    auto* pMachine = static_cast<PlayerItemUseBaseSM*>(pThis);
    pMachine->m_useFlags &= ~uint32_t{kUseFlag_AwaitUse};
    // One registration serves one use; a repeat registers again through AwaitUse.
    if (pMachine->m_player != nullptr) pMachine->m_player->ClearFireCCTEventFunctor();
}

// --- PlayerUseItemSM -------------------------------------------------------------------

bool PlayerUseItemSM::CanUseItem(Player* pPlayer) {
    Item* pItem = pPlayer != nullptr ? pPlayer->GetActiveItem() : nullptr;
    if (pItem == nullptr) return false;
    const Gun* pGun = AsGun(pItem);
    // Anything that is not a gun needs a fresh press here, even if it is automatic. Only guns
    // reach the clip test and the held-button rule.
    if (pGun == nullptr) return IsButtonJustPressed(pPlayer, kUseButton);
    if (pGun->GetClipAmmo() == 0) return false;
    return OncePerPress(*pItem) ? IsButtonJustPressed(pPlayer, kUseButton) : IsButtonDown(pPlayer, kUseButton);
}

bool PlayerUseItemSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    switch (messageID) {
        case kUseMsg_StopLayered: StopLayered(); return true;
        case kUseMsg_StartAnim:
            // Registered before the animation starts, so the functor is in place when the use
            // event comes. UseActiveItem is not called on this path.
            AwaitUse();
            if (const PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo()) {
                const PlayerUpperBodyAnim& anim = pInfo->GetAnim(PlayerUpperBodyInfo::ANIM_SHOOT);
                PlayLayeredAnim(anim.name, anim.boneIndex, true, false);
            }
            return true;
        case kUseMsg_UseNow:
            // Same flag changes as AwaitUse but with no wait set, so after UseActiveItem only the
            // item's own readiness holds back the end or repeat tests.
            m_useFlags &= ~uint32_t{kUseFlag_Ready | kUseFlag_PressQueued};
            if (m_player != nullptr) m_player->UseActiveItem();
            return true;
        case kUseMsg_QueuePress: QueuePress(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerUseItemSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    switch (conditionID) {
        case kUseCond_HasAnim: {
            const PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
            return pInfo != nullptr && pInfo->GetAnim(PlayerUpperBodyInfo::ANIM_SHOOT).name != nullptr;
        }
        case kUseCond_LayerFree: {
            // An animation fading out after its stop (a flinch's, say) gives
            // way: the press is answered now, not once the fade has ended.
            Animated* pAnimated = GetAnimated();
            // With no animated object there is no layer to wait for, so it counts as free.
            return pAnimated == nullptr || !pAnimated->IsSecondarySlotBusy(0) || pAnimated->IsSecondarySlotStopping(0);
        }
        case kUseCond_Done: return UseDone();
        case kUseCond_Again: return UseAgain();
        case kUseCond_Withdrawn: {
            // Another machine can take the permission away during a use;
            // PlayerFullBodyUseItemIdleSM clears this bit when it is built. Missing info counts as
            // withdrawn too, so the machine leaves instead of waiting.
            const PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
            return pInfo == nullptr || (pInfo->GetFlags() & PlayerUpperBodyInfo::FLAG_USE_ITEM) == 0;
        }
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// init picks useItemAnim if a shoot animation exists, and otherwise goes to useItemNoAnimStart,
// which stops the layer and waits for it before useItemNoAnim uses the item. A repeat returns to
// init, so the choice is made afresh for each shot. Transitions find their targets by name, so a
// renamed state must change in every string that refers to it.
bool PlayerUseItemSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pAnim = b.AddState("useItemAnim");
    StateBuilder* pNoAnimStart = b.AddState("useItemNoAnimStart");
    StateBuilder* pNoAnim = b.AddState("useItemNoAnim");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pAnim == nullptr || pNoAnimStart == nullptr || pNoAnim == nullptr || pExit == nullptr)
        return false;
    pInit->AddTransition("useItemAnim", kUseCond_HasAnim);
    pInit->AddTransition("useItemNoAnimStart", kSMCond_Always);
    pAnim->AddEnterMessage(kUseMsg_StartAnim);
    pNoAnimStart->AddEnterMessage(kUseMsg_StopLayered);
    pNoAnim->AddEnterMessage(kUseMsg_UseNow);
    // Each state between init and exit can take a queued press and give way when the permission
    // goes, including the wait for the layer.
    for (StateBuilder* pState : {pAnim, pNoAnimStart, pNoAnim}) {
        pState->AddUpdateMessage(kUseMsg_QueuePress);
        pState->AddTransition("exit", kUseCond_Withdrawn);
    }
    pNoAnimStart->AddTransition("useItemNoAnim", kUseCond_LayerFree);
    // useItemNoAnimStart is left out on purpose of order: on a repeat, Ready is already clear from
    // the shot before, so UseDone could pass there before the new use has happened.
    for (StateBuilder* pState : {pAnim, pNoAnim}) {
        pState->AddTransition("exit", kUseCond_Done);
        pState->AddTransition("init", kUseCond_Again);
    }
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// --- PlayerFullBodyUseItemSM -------------------------------------------------------------

PlayerFullBodyUseItemSM::PlayerFullBodyUseItemSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    // 15 is 1 + 2 + 4 + 8, the four lowest bits. The base constructor has already set state flag 1
    // by now.
    ChangeUpperBodyFlags(m_player, UPPER_BODY_FLAGS, false);
}

// Runs before the base destructor, so the permissions are back before state flag 1 is reset. The
// bits are set whatever they were when the machine was built.
PlayerFullBodyUseItemSM::~PlayerFullBodyUseItemSM() { ChangeUpperBodyFlags(m_player, UPPER_BODY_FLAGS, true); }

// Refuses during another use, a reload or a switch, because the whole-body clip would take over
// the body those are using.
bool PlayerFullBodyUseItemSM::CanFullBodyUseItem(Player* pPlayer) {
    if (pPlayer == nullptr || pPlayer->IsStateFlagSet(STATE_FLAG_USING) ||
        pPlayer->IsStateFlagSet(PlayerReloadSM::STATE_FLAG_RELOADING) ||
        pPlayer->IsStateFlagSet(PlayerSwitchItemSM::STATE_FLAG_SWITCHING))
        return false;
    const Item* pItem = pPlayer->GetActiveItem();
    // Class 0 has no whole-body use animation to play.
    if (pItem == nullptr || UseAnimFor(pItem->GetPlayerWeaponClass(), false) == nullptr) return false;
    return PlayerUseItemSM::CanUseItem(pPlayer);
}

// Class 3 crouched gives "rifle_c_aim_cover_shoot", the same as class 2. Callers must handle null,
// which every class outside 1 to 4 returns.
const char* PlayerFullBodyUseItemSM::UseAnimFor(uint32_t animClass, bool crouched) {
    switch (animClass) {
        case ANIM_PISTOL: return crouched ? "pistol_c_aim_cover_shoot" : "pistol_s_aim_shoot";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return crouched ? "rifle_c_aim_cover_shoot" : "rifle_s_aim_shoot";
        case ANIM_GRENADE: return crouched ? "unarmed_c_throw_grenade" : "unarmed_s_grenade_idle";
        default: return nullptr;
    }
}

bool PlayerFullBodyUseItemSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                            uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case kFullUseMsg_StopLayered: StopLayered(); return true;
        case kFullUseMsg_StartAnim: {
            // As in the upper-body machine, the functor goes in before the clip that raises its
            // event. Class and posture are read on each call, so a repeated shot follows a change
            // of either.
            AwaitUse();
            const char* pAnimName = UseAnimFor(GetHeldAnimClass(), IsCrouched());
            ZU_CHECK_MSG(pAnimName != nullptr, true, "pAnimName");
            PlayNamedAnim(pAnimName, true, true);
            return true;
        }
        case kFullUseMsg_QueuePress: QueuePress(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerFullBodyUseItemSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                 const TransitionData* pTransData) {
    switch (conditionID) {
        case kFullUseCond_Done: return UseDone();
        case kFullUseCond_Again: return UseAgain();
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// Unlike the upper-body table, this one has no withdrawn test and no wait for the layer: init
// stops the layer and moves on unconditionally.
bool PlayerFullBodyUseItemSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pUse = b.AddState("useItem");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pUse == nullptr || pExit == nullptr) return false;
    pInit->AddEnterMessage(kFullUseMsg_StopLayered);
    pInit->AddTransition("useItem", kSMCond_Always);
    pUse->AddEnterMessage(kFullUseMsg_StartAnim);
    pUse->AddUpdateMessage(kSMMsg_ApplyAnimMotion);
    pUse->AddUpdateMessage(kFullUseMsg_QueuePress);
    pUse->AddTransition("exit", kFullUseCond_Done);
    // The state leads back to itself so that its enter message starts the next use, with a new
    // wait and a new clip.
    pUse->AddTransition("useItem", kFullUseCond_Again);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// --- PlayerUseItemIdleSM -------------------------------------------------------------------

PlayerUseItemIdleSM::~PlayerUseItemIdleSM() { StopSecondaryAnim(0); }

bool PlayerUseItemIdleSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                        const MessageData* pMsgData) {
    switch (messageID) {
        case kUseIdleMsg_Play: {
            const PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
            const PlayerUpperBodyAnim* pAnim = pInfo != nullptr ? &pInfo->GetAnim(PlayerUpperBodyInfo::ANIM_AIM_IDLE) : nullptr;
            // With nothing to play the flag sends the machine to exit at once instead of holding
            // an empty pose for the full idle time. It is never reset, as the machine plays only
            // once.
            if (pAnim == nullptr || pAnim->name == nullptr) noIdleAnim = true;
            else PlayLayeredAnim(pAnim->name, pAnim->boneIndex, true, false);
            return true;
        }
        case kUseIdleMsg_Stop: StopSecondaryAnim(0); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerUseItemIdleSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                             const TransitionData* pTransData) {
    if (conditionID == kUseIdleCond_NoAnim) return noIdleAnim;
    return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// playAnim ends either through noIdleAnim or once its time passes kIdleTime, 1.0. The exit state
// stops the layer, and the destructor does so again for a machine removed before it gets there.
bool PlayerUseItemIdleSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pPlay = b.AddState("playAnim");
    StateBuilder* pExit = b.AddState("exit");
    if (pPlay == nullptr || pExit == nullptr) return false;
    pPlay->AddEnterMessage(kUseIdleMsg_Play);
    pPlay->AddTransition("exit", kUseIdleCond_NoAnim);
    pPlay->AddFloatTransition("exit", kSMCond_TimeInStateAbove, kIdleTime);
    pExit->AddEnterMessage(kUseIdleMsg_Stop);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// --- PlayerFullBodyUseItemIdleSM -----------------------------------------------------------

PlayerFullBodyUseItemIdleSM::PlayerFullBodyUseItemIdleSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    // Only the use permission is taken, so reload, switch and pain stay as they were. A running
    // PlayerUseItemSM on this player sees the cleared bit and leaves.
    ChangeUpperBodyFlags(m_player, PlayerUpperBodyInfo::FLAG_USE_ITEM, false);
}

PlayerFullBodyUseItemIdleSM::~PlayerFullBodyUseItemIdleSM() { ChangeUpperBodyFlags(m_player, kAllUpperBodyFlags, true); }

// Never null, unlike UseAnimFor: classes 0 and 4 and unknown values fall back to the unarmed idle,
// so the play message needs no check.
const char* PlayerFullBodyUseItemIdleSM::IdleAnimFor(uint32_t animClass, bool crouched) {
    switch (animClass) {
        case ANIM_PISTOL: return crouched ? "pistol_c_aim_cover_idle" : "pistol_s_aim_idle";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return crouched ? "rifle_c_aim_cover_idle" : "rifle_s_aim_idle";
        default: return crouched ? "unarmed_c_idle_alert" : "unarmed_s_baseidle";
    }
}

bool PlayerFullBodyUseItemIdleSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case kFullIdleMsg_Play: PlayNamedAnim(IdleAnimFor(GetHeldAnimClass(), IsCrouched()), true, true); return true;
        // This clip exists here only for a standing pistol, so the retract state must stay behind
        // kFullIdleCond_StandingPistol.
        case kFullIdleMsg_Retract: PlayNamedAnim("pistol_s_aim_idle_to_pistol_s_ready_idle", true, true); return true;
        case kFullIdleMsg_StopLayered: StopSecondaryAnim(0); return true;
        case kFullIdleMsg_Crouch: ToggleCrouch(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerFullBodyUseItemIdleSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                     const TransitionData* pTransData) {
    switch (conditionID) {
        case kFullIdleCond_Crouched: return IsCrouched();
        case kFullIdleCond_StandingPistol: return GetHeldAnimClass() == ANIM_PISTOL && !IsCrouched();
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// After 1.5 in playAnim, playAnimDone acts as a pure branch: a standing pistol (class 1) goes to
// retract, while a rifle (class 2) goes straight to exit.
bool PlayerFullBodyUseItemIdleSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pPlay = b.AddState("playAnim");
    StateBuilder* pDone = b.AddState("playAnimDone");
    StateBuilder* pRetract = b.AddState("retract");
    StateBuilder* pExit = b.AddState("exit");
    if (pPlay == nullptr || pDone == nullptr || pRetract == nullptr || pExit == nullptr) return false;
    pPlay->AddEnterMessage(kFullIdleMsg_Play);
    pPlay->AddUpdateMessage(kFullIdleMsg_Crouch);
    pPlay->AddUpdateMessage(kSMMsg_ApplyAnimMotion);
    // Tests the posture itself, not a change in it, so a player who is already crouched when the
    // state begins leaves as well.
    pPlay->AddTransition("exit", kFullIdleCond_Crouched);
    pPlay->AddFloatTransition("playAnimDone", kSMCond_TimeInStateAbove, kIdleTime);
    pDone->AddTransition("retract", kFullIdleCond_StandingPistol);
    pDone->AddTransition("exit", kSMCond_Always);
    pRetract->AddEnterMessage(kFullIdleMsg_Retract);
    pRetract->AddUpdateMessage(kFullIdleMsg_Crouch);
    // Crouching cuts the retract short, since its clip is a standing one; otherwise the state
    // lasts until the clip is done.
    pRetract->AddTransition("exit", kFullIdleCond_Crouched);
    pRetract->AddTransition("exit", kSMCond_AnimDone);
    pExit->AddEnterMessage(kFullIdleMsg_StopLayered);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
