// The player's idle machine: animations, reload entry, crouch and table.
#include "modules/player/groundmovement/playeridlesm.h"

#include "common/assert.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
enum : uint32_t { ANIM_PISTOL = 1, ANIM_RIFLE = 2, ANIM_RIFLE_2 = 3, ANIM_GRENADE = 4 };
constexpr uint32_t kAllUpperBodyFlags = PlayerUpperBodyInfo::FLAG_USE_ITEM | PlayerUpperBodyInfo::FLAG_RELOAD |
                                        PlayerUpperBodyInfo::FLAG_SWITCH_ITEM | PlayerUpperBodyInfo::FLAG_PAIN;
}  // namespace

// Only the item-use flag is taken from the upper body; the other three stay as they were. A null
// player leaves everything untouched, and the destructor makes the same check.
PlayerIdleSM::PlayerIdleSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    m_player->SetStateFlag(STATE_FLAG_IDLE);
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~uint32_t{PlayerUpperBodyInfo::FLAG_USE_ITEM};
}

PlayerIdleSM::~PlayerIdleSM() {
    if (m_player == nullptr) return;
    m_player->ResetStateFlag(STATE_FLAG_IDLE);
    // Sets all four flags whatever their values were when idle began, since nothing is saved on
    // entry. A flag that some other code cleared during idle is therefore set again here.
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= kAllUpperBodyFlags;
}

// During the first 1000 ms the stance is ignored and a grenade gets the unarmed start animation.
// For a crouched pistol holder, 999 gives "pistol_s_ready_idle_start" and 1000 gives
// "pistol_c_ready_idle". Both switches have a default, so the result is never null.
const char* PlayerIdleSM::IdleAnimFor(uint32_t animClass, bool crouched, uint32_t gameTimeMs) {
    if (gameTimeMs < kStartIdleMs) {
        switch (animClass) {
            case ANIM_PISTOL: return "pistol_s_ready_idle_start";
            case ANIM_RIFLE:
            case ANIM_RIFLE_2: return "rifle_s_ready_baseidle";
            default: return "unarmed_s_baseidle_start";
        }
    }
    switch (animClass) {
        case ANIM_PISTOL: return crouched ? "pistol_c_ready_idle" : "pistol_s_ready_idle";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return crouched ? "rifle_c_ready_idle" : "rifle_s_ready_idle";
        case ANIM_GRENADE: return crouched ? "unarmed_c_idle_alert" : "unarmed_s_grenade_idle";
        default: return crouched ? "unarmed_c_idle_alert" : "unarmed_s_baseidle";
    }
}

// Classes without a reload return null, which SetReloadAnim takes as leaving the entry unfilled.
// The grenade uses one name for both stances.
const char* PlayerIdleSM::ReloadAnimFor(uint32_t animClass, bool crouched) {
    switch (animClass) {
        case ANIM_PISTOL: return crouched ? "pistol_c_aim_reload" : "pistol_s_aim_reload";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return crouched ? "rifle_c_aim_reload" : "rifle_s_aim_reload";
        case ANIM_GRENADE: return "unarmed_s_drawbelt_grenade";
        default: return nullptr;
    }
}

// Passes on a whole new set in which at most the reload entry is filled, tied to the waist bone.
// Held class and stance are read at the time of the call, so it has to run again after either
// changes.
void PlayerIdleSM::SetReloadAnim() {
    PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
    if (pInfo == nullptr) return;
    PlayerUpperBodyAnim set[PlayerUpperBodyInfo::NUM_ANIMS];
    if (const char* name = ReloadAnimFor(GetHeldAnimClass(), IsCrouched())) {
        set[PlayerUpperBodyInfo::ANIM_RELOAD] = {name, pInfo->GetBoneIndex(PlayerUpperBodyInfo::BONE_WAIST, GetAnimated())};
    }
    pInfo->SetAnimSet(set);
}

bool PlayerIdleSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                 const MessageData* pMsgData) {
    switch (messageID) {
        // Sent on entry and on each update, so a change of item, stance or the end of the start
        // period shows up without any further trigger.
        case kIdleMsg_PlayIdle: {
            const char* pAnimName = IdleAnimFor(GetHeldAnimClass(), IsCrouched(), gameTimeMs);
            ZU_CHECK_MSG(pAnimName != nullptr, true, "pAnimName");
            PlayNamedAnim(pAnimName, true, false);
            return true;
        }
        case kIdleMsg_CrouchToggle: {
            // The state accepts the item-switch interrupt; taking it here
            // keeps the reload entry the new item's, as the walk-run does,
            // instead of the one held when idle began.
            const bool switched = TestAndClearFlags(Player::INTERRUPT_ITEM_SWITCH);
            // ToggleCrouch must stay the first operand: with the order reversed, an item switch
            // would short-circuit the test and the crouch press would be skipped. A toggle and a
            // switch in the same update need just one rebuild, made after the stance has changed.
            if (ToggleCrouch() || switched) SetReloadAnim();
            return true;
        }
        case kIdleMsg_SetReloadAnim: SetReloadAnim(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

// Builds a single state with no transitions, so nothing in this table ends idle; that is left to
// whatever runs the machine.
bool PlayerIdleSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    if (pIdle == nullptr) return false;
    // Makes the state accept the item-switch interrupt that the crouch message later tests and
    // clears.
    pIdle->AddEnterMessage(kSMMsg_SetInterruptMask, static_cast<int32_t>(Player::INTERRUPT_ITEM_SWITCH));
    pIdle->AddEnterMessage(kIdleMsg_SetReloadAnim);
    pIdle->AddEnterMessage(kIdleMsg_PlayIdle);
    // Listed ahead of PlayIdle so that the animation is chosen with the stance this message has
    // just set.
    pIdle->AddUpdateMessage(kIdleMsg_CrouchToggle);
    pIdle->AddUpdateMessage(kIdleMsg_PlayIdle);
    pIdle->AddUpdateMessage(kSMMsg_ApplyAnimMotion);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
