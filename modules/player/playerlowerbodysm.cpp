// The lower-body machine: its conditions, child hand-over, chase camera
// and table.
#include "modules/player/playerlowerbodysm.h"

#include <initializer_list>
#include <new>
#include <string_view>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/chasecamera.h"
#include "modules/player/combat/playerpainsm.h"
#include "modules/player/combat/playeruseitemsm.h"
#include "modules/player/diveroll/playerdiverollsm.h"
#include "modules/player/focus/playerfocussm.h"
#include "modules/player/jetpack/playerjetpacksm.h"
#include "modules/player/player.h"
#include "modules/player/throwitem/playerthrowitemsm.h"
#include "modules/player/useobject/playeruseobjectsm.h"
#include "modules/player/vehicle/playervehiclesm.h"
#include "modules/player/whirlet/playerwhirletsm.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// The interrupt bits are kept as signed values because `T::bits` in the state table and the mask
// messages built from them carry signed integers.
constexpr int32_t kDeathBits = static_cast<int32_t>(Player::INTERRUPT_DEATH);
constexpr int32_t kDefendBits = static_cast<int32_t>(Player::INTERRUPT_HTH_DEFEND);
constexpr int32_t kPainBits = static_cast<int32_t>(Player::INTERRUPT_PAIN);

ControllerManager* Controllers() { return ControllerManager::GetSingletonPtr(); }

// Gives null for a player without a collision cache. The wall-cover, vault and jump conditions
// pass that result straight on to their detection calls.
EnvCollisionCache* Cache(Player& player) {
    return player.HasEnvCollisionCache() ? player.GetEnvCollisionCache() : nullptr;
}

}  // namespace

// The camera is set up in the constructor body, after the base class has been constructed, because
// the setup relies on `m_player`. A machine with no player simply gets no chase camera.
PlayerLowerBodySM::PlayerLowerBodySM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    SetUpChaseCamera();
}

// Two flags decide how the camera ends. A pushed one is popped from the player's stack; one made
// here but never pushed is deleted; one that was spawned and never pushed is left alone, since
// this machine does not own it.
PlayerLowerBodySM::~PlayerLowerBodySM() {
    if (m_pChaseCameraInfo == nullptr) return;
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    if (m_chaseCameraPushed && pCameras != nullptr && m_player != nullptr)
        pCameras->PopCameraInfo(m_player->GetPlayerIndex(), m_pChaseCameraInfo, 0.0f, 1, 0);
    // A description made here and not handed to a blender is ours to free;
    // a pushed one is freed by the blender when it leaves its stack.
    if (m_ownsChaseCamera && !m_chaseCameraPushed) delete m_pChaseCameraInfo;
    m_pChaseCameraInfo = nullptr;
}

// Picks the camera description from one of two sources, points it at the player and pushes it. A
// null guid, which is also what remains when the player has no settings, leads to a plain
// description made here; any other guid is spawned as an entity in the player's own stream.
void PlayerLowerBodySM::SetUpChaseCamera() {
    if (m_player == nullptr) return;
    const PlayerSettings* pSettings = m_player->GetSettings();
    Guid guid{0, 0, 0, 0};
    if (pSettings != nullptr) pSettings->GetChaseCamera(guid);
    ChaseCameraInfo* pInfo = nullptr;
    if (guid.IsNull()) {
        pInfo = new ChaseCameraInfo;
        m_ownsChaseCamera = pInfo != nullptr;
    } else if (SimManager* pSim = SimManager::GetSingletonPtr()) {
        CAttributeHandler* pSpawned = pSim->SpawnEntity(guid, pSim->GetEntityStream(m_player));
        // The flag has to be tested before the downcast, because a spawned handler need not be a
        // `Base`. The interface query then yields null when the entity is some other kind of
        // object, so a wrong guid ends at the check below.
        if (pSpawned != nullptr && (pSpawned->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE))
            pInfo = Base::QueryInterface<ChaseCameraInfo>(static_cast<Base*>(pSpawned), ChaseCameraInfo::s_classId);
    }
    m_pChaseCameraInfo = pInfo;
    ZU_CHECK_MSG(pInfo != nullptr, , "m_pChaseCameraInfo");
    ChaseCameraSettings* pCameraSettings = pInfo->GetSettings();
    pCameraSettings->m_allowStickControl = 1;
    pCameraSettings->m_target = m_player;
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    // Without a camera manager or a blender for this player there is no stack to push on. The
    // description is kept but stays unpushed, and the destructor then deletes it if it was made
    // here.
    if (pCameras == nullptr || pCameras->GetBlender(m_player->GetPlayerIndex()) == nullptr) return;
    // This passes ownership to the blender, so it goes before the push. A spawned description is
    // not marked, as it was not allocated here.
    if (m_ownsChaseCamera) pInfo->SetDeleteOnPop(true);
    pCameras->PushCameraInfo(m_player->GetPlayerIndex(), pInfo, 0.0f, 1);
    // Set only after the push, since the destructor pops exactly when this is true.
    m_chaseCameraPushed = true;
}

// Handles the one message that the idle state sends on its updates, so that the pain permission
// follows the player's stance while idling. All other messages go to the base class.
bool PlayerLowerBodySM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    if (messageID != kLowerBodyMsg_UpdatePainMask)
        return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (IsCrouched()) RemoveInterruptMask(Player::INTERRUPT_PAIN);
    else AddInterruptMask(Player::INTERRUPT_PAIN);
    return true;
}

// Reads the player's lower-body permission word; without one, nothing is permitted. For example, a
// word of 6 allows a vault (2) and a jump (4) but not a dive roll (1).
bool PlayerLowerBodySM::IsFlagSet(uint32_t bit) const {
    const uint32_t* pFlags = GetLowerBodyInfo();
    return pFlags != nullptr && (*pFlags & bit) != 0;
}

// True only on a fresh press, so holding the button does not trigger again. Mounting a jetpack and
// using an object share this press; the transition lists put the jetpack first, so it wins when
// both are in reach.
bool PlayerLowerBodySM::ActionButtonPressed() const {
    ControllerManager* pControllers = Controllers();
    return pControllers != nullptr && pControllers->IsButtonJustPressed(GetPort(), kActionButton);
}

// Uses `m_player` without a test: `EvaluateTransition`, the caller, has already turned a null
// player away.
bool PlayerLowerBodySM::CanHandToHand() const {
    if (m_player->GetHandToHandTarget() == nullptr || m_player->GetHandToHand() == nullptr) return false;
    ControllerManager* pControllers = Controllers();
    if (pControllers == nullptr) return false;
    // While a gun that does not repeat on its own fires, a held button
    // carries on into the blow; otherwise only a fresh press strikes.
    const Item* pGun = m_player->GetActiveGun();
    // An automatic gun is left out because its button is held down to keep firing; counting that
    // as a blow would turn sustained fire into a strike as soon as a target came near.
    const bool firing = m_player->IsStateFlagSet(1) && pGun != nullptr && !pGun->IsAutomatic();
    return firing ? pControllers->IsButtonDown(GetPort(), kAttackButton)
                  : pControllers->IsButtonJustPressed(GetPort(), kAttackButton);
}

// Answers the pain condition and consumes the interrupt when it succeeds. When a test fails, the
// pain flag is left as it was.
bool PlayerLowerBodySM::TakePain(uint32_t gameTimeMs) {
    // The stance is tested here as well as in the mask, because only idle refreshes the mask.
    // `useItemIdle` adds the pain bit on entry without looking at the stance.
    if (!TestFlags(Player::INTERRUPT_PAIN) || IsCrouched()) return false;
    const PlayerHealth* pHealth = GetHealth();
    // The comparison is strict: after a reaction at 10000 ms, a pain at 13000 ms is refused and
    // one at 13001 ms is taken.
    if (pHealth == nullptr || !(gameTimeMs > pHealth->GetLastPainTime() + kPainGateMs)) return false;
    ClearFlags(Player::INTERRUPT_PAIN);
    return true;
}

// Answers this machine's own conditions, 9 to 26, and leaves the rest, such as the interrupt
// tests, to the base class. Several tests also store what they found in members, which
// `OnChildCreated` hands to the new child, so a test here can change state even though it reads
// like a query.
bool PlayerLowerBodySM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    if (conditionID < kLowerBodyCond_Move || conditionID > kLowerBodyCond_Pain || m_player == nullptr)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    Player& player = *m_player;
    switch (conditionID) {
        case kLowerBodyCond_Move: {
            ControllerManager* pControllers = Controllers();
            // Any deflection of the stick counts; no dead zone is applied at this point.
            return pControllers != nullptr && pControllers->GetStickMagnitude(GetPort(), 0) > 0.0f;
        }
        case kLowerBodyCond_EnterVehicle:
            if (!IsFlagSet(FLAG_ENTER_VEHICLE)) return false;
            // The result is stored even when it is null, so a failed search also wipes out an
            // earlier find.
            m_pVehicle = PlayerVehicleSM::FindVehicle(&player);
            return m_pVehicle != nullptr;
        case kLowerBodyCond_MountJetpack:
            if (!IsFlagSet(FLAG_JETPACK) || !ActionButtonPressed() || player.GetMountableEntity() == nullptr)
                return false;
            m_pJetpack = PlayerJetpackSM::GetMountableJetpack(player.GetMountableEntity());
            return m_pJetpack != nullptr;
        case kLowerBodyCond_LockOn:
            return player.GetTarget() != nullptr && player.IsStateFlagSet(Sentient::STATE_FLAG_TARGETING);
        case kLowerBodyCond_Focus: return PlayerFocusSM::IsFocusMode(&player);
        case kLowerBodyCond_FocusLocked: return PlayerFocusLockedSM::IsFocusLocked(&player);
        // The exact opposite of the previous condition. The `focus` and `focusLocked` states use
        // the pair to switch back and forth.
        case kLowerBodyCond_FocusUnlocked: return !PlayerFocusLockedSM::IsFocusLocked(&player);
        case kLowerBodyCond_WallCover:
            // The permission is tested first, so without it the detection does not run and the
            // stored entry data stays untouched. Dive roll, vault and jump work the same way.
            return IsFlagSet(FLAG_WALL_COVER) &&
                   PlayerWallCoverSM::CanEnterWallCover(&player, Cache(player), &m_wallCoverData);
        case kLowerBodyCond_DiveRoll:
            return IsFlagSet(FLAG_DIVE_ROLL) && PlayerDiveRollSM::CanDiveRoll(&player, &m_diveRollFlags);
        case kLowerBodyCond_Vault:
            return IsFlagSet(FLAG_VAULT) && PlayerVaultSM::DetectVault(&player, Cache(player), &m_vaultData);
        case kLowerBodyCond_Jump:
            return IsFlagSet(FLAG_JUMP) && PlayerJumpSM::DetectJump(&player, Cache(player), &m_jumpData);
        case kLowerBodyCond_UseObject: {
            if (!IsFlagSet(FLAG_USE_OBJECT) || !ActionButtonPressed()) return false;
            Entity* pUsable = player.GetUsableEntity();
            return pUsable != nullptr && PlayerUseObjectSM::CanUseObject(&player, pUsable);
        }
        case kLowerBodyCond_LaunchWhirlet: return PlayerWhirletSM::CanLaunch(&player, player.GetActiveItem());
        case kLowerBodyCond_HandToHand: return CanHandToHand();
        case kLowerBodyCond_ThrowItem: return PlayerThrowItemSM::CanThrowItem(&player, player.GetActiveItem());
        case kLowerBodyCond_FullBodyUseItem:
            return IsFlagSet(FLAG_FULL_BODY_USE) && PlayerFullBodyUseItemSM::CanFullBodyUseItem(&player);
        // The character's second status set is not kept yet: its bit 16 is clear.
        case kLowerBodyCond_UseItemIdle: return false;
        case kLowerBodyCond_Pain: return TakePain(gameTimeMs);
        default: return false;
    }
}

// Completes the hand-over that the entry conditions began. The class identifier selects the cast,
// so each case must name the class that really carries that identifier.
void PlayerLowerBodySM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || m_player == nullptr) return;
    switch (pChild->GetClassID()) {
        case PLAYERSM_Pain:
            static_cast<PlayerPainSM*>(pChild)->SetPainMode(PlayerPainSM::PAIN_WHOLE_BODY);
            // The time is stamped when the reaction starts, so the 3000 ms gate in `TakePain`
            // counts from here and not from the end of the reaction.
            if (PlayerHealth* pHealth = GetHealth()) pHealth->SetLastPainTime(GetGameTimeMs());
            break;
        case PLAYERSM_DiveRoll: static_cast<PlayerDiveRollSM*>(pChild)->SetDiveRollFlags(m_diveRollFlags); break;
        case PLAYERSM_Vault: static_cast<PlayerVaultSM*>(pChild)->SetVaultInfo(m_vaultData); break;
        case PLAYERSM_WallCover: static_cast<PlayerWallCoverSM*>(pChild)->SetEntry(m_wallCoverData); break;
        case PLAYERSM_Jump: static_cast<PlayerJumpSM*>(pChild)->SetJumpInfo(m_jumpData); break;
        case PLAYERSM_Jetpack:
            // An empty member means that the mount condition did not supply a jetpack, so the
            // player's pending one is used instead. It is cleared at once so that it serves a
            // single entry.
            if (m_pJetpack == nullptr) {
                m_pJetpack = PlayerJetpackSM::GetMountableJetpack(m_player->GetPendingJetpack());
                m_player->SetPendingJetpack(nullptr);
            }
            static_cast<PlayerJetpackSM*>(pChild)->SetJetpack(m_pJetpack);
            // Reset after the hand-over; a leftover pointer would make a later entry skip the
            // pending jetpack and reuse the old one.
            m_pJetpack = nullptr;
            break;
        case PLAYERSM_Vehicle:
            static_cast<PlayerVehicleSM*>(pChild)->SetVehicle(m_pVehicle);
            m_pVehicle = nullptr;
            break;
        case PLAYERSM_UseObject:
            // The condition only asked whether the object could be used; the use itself begins
            // here, on the usable entity read afresh. If that yields null, the child is given no
            // object.
            if (IUsable* pUsable = PlayerUseObjectSM::BeginUse(m_player, m_player->GetUsableEntity()))
                static_cast<PlayerUseObjectSM*>(pChild)->SetUseObject(pUsable);
            break;
        default: break;
    }
}

// Describes the states as local data, then turns each row into builder calls and registers the
// result under this machine's class identifier. Returns false if the table may not be built or a
// state cannot be added.
bool PlayerLowerBodySM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    // A transition of the table: a lower-body condition, or a library
    // interrupt test with its bits (death, defence).
    struct T {
        const char* target;
        uint32_t condition;
        int32_t bits;
    };
    // Death and defence share one condition and differ only in their bits, so the bits must reach
    // the builder for the two to be told apart.
    constexpr T kDeath{"death", kSMCond_InterruptTaken, kDeathBits};
    constexpr T kDefend{"handToHandDefense", kSMCond_InterruptTaken, kDefendBits};
    constexpr T kOffense{"handToHandOffense", kLowerBodyCond_HandToHand, 0};
    constexpr T kWhirlet{"whirlet", kLowerBodyCond_LaunchWhirlet, 0};
    constexpr T kDive{"diveRoll", kLowerBodyCond_DiveRoll, 0};
    constexpr T kCover{"wallCover", kLowerBodyCond_WallCover, 0};
    constexpr T kVault{"vault", kLowerBodyCond_Vault, 0};
    constexpr T kJump{"jump", kLowerBodyCond_Jump, 0};
    constexpr T kLockOn{"targetLockedOn", kLowerBodyCond_LockOn, 0};
    constexpr T kVehicle{"vehicle", kLowerBodyCond_EnterVehicle, 0};
    constexpr T kJetpack{"jetpack", kLowerBodyCond_MountJetpack, 0};
    constexpr T kUse{"useobject", kLowerBodyCond_UseObject, 0};
    constexpr T kFocus{"focus", kLowerBodyCond_Focus, 0};
    constexpr T kThrow{"throwItem", kLowerBodyCond_ThrowItem, 0};
    constexpr T kWalk{"walkRun", kLowerBodyCond_Move, 0};
    constexpr T kUseItem{"useItem", kLowerBodyCond_FullBodyUseItem, 0};
    constexpr T kPain{"pain", kLowerBodyCond_Pain, 0};
    // The two end transitions differ only in where the player lands: activities that finish with
    // this one pass through `useItemIdle`, the others return straight to `idle`.
    constexpr T kUseItemIdleEnd{"useItemIdle", kSMCond_NoChild, 0};
    constexpr T kIdleEnd{"idle", kSMCond_NoChild, 0};

    struct S {
        const char* name;
        const char* child;
        bool check;
        // The list does not own its elements. Their backing arrays live as long as `states`, so a
        // list must not be kept beyond this function.
        std::initializer_list<T> transitions;
    };
    // The order within each row is its priority. In `idle`, a player who pushes the stick in front
    // of a ledge that can be vaulted gets the vault, since `kVault` stands before `kWalk`. The
    // names must match the transition targets above and the comparisons in the loop below exactly.
    const S states[] = {
        {"idle", "playerIdleStateTable", true,
         {kDeath, kOffense, kDefend, kWhirlet, kDive, kCover, kVault, kJump, kLockOn, kVehicle, kJetpack, kUse, kFocus,
          kThrow, kWalk, kUseItem, kPain}},
        {"walkRun", "playerWalkRunStateTable", true,
         {kDeath, kOffense, kDefend, kWhirlet, kThrow, kDive, kCover, kVault, kJump, kLockOn, kVehicle, kJetpack, kUse,
          kFocus, {"useItemIdle", kLowerBodyCond_UseItemIdle, 0}, kIdleEnd}},
        {"targetLockedOn", "playerTargetLockedOnStateTable", true,
         {kDeath, kOffense, kWhirlet, kThrow, kDive, kCover, kVault, kJump, kFocus, kUseItemIdleEnd}},
        {"useItem", "playerFullBodyUseItemStateTable", true,
         {kDeath, kOffense, kDefend, kWhirlet, kDive, kCover, kVault, kJump, kLockOn, kVehicle, kJetpack, kUse, kFocus,
          kThrow, kWalk, kUseItemIdleEnd}},
        {"useItemIdle", "playerFullBodyUseItemIdleStateTable", true,
         {kDeath, kOffense, kDefend, kWhirlet, kThrow, kDive, kCover, kVault, kJump, kLockOn, kVehicle, kJetpack, kUse,
          kFocus, kUseItem, kWalk, kPain, kIdleEnd}},
        {"diveRoll", "playerDiveRollStateTable", true, {kDeath, kUseItemIdleEnd}},
        {"wallCover", "playerWallCoverStateTable", true, {kDeath, kDive, kIdleEnd}},
        {"handToHandOffense", "PlayerHTHOffenseST", true, {kDefend, kIdleEnd}},
        {"handToHandDefense", "PlayerHTHDefenseST", false, {kDeath, kIdleEnd}},
        {"vault", "playerVaultStateTable", true, {kDeath, kIdleEnd}},
        {"jump", "playerJumpStateTable", true, {kDeath, kIdleEnd}},
        {"vehicle", "playerVehicleStateTable", false, {kIdleEnd}},
        {"jetpack", "playerJetpackStateTable", false, {kIdleEnd}},
        {"useobject", "playerUseObjectStateTable", true, {kDeath, kIdleEnd}},
        {"focus", "playerfocusStateTable", true,
         {kDeath, {"focusLocked", kLowerBodyCond_FocusLocked, 0}, kIdleEnd}},
        {"focusLocked", "playerFocusLockedStateTable", true,
         {kDeath, {"focus", kLowerBodyCond_FocusUnlocked, 0}, kIdleEnd}},
        {"whirlet", "playerWhirletStateTable", true, {kDeath, kIdleEnd}},
        {"throwItem", "playerThrowItemStateTable", true, {kDeath, kIdleEnd}},
        {"pain", "playerPainStateTable", true, {kUseItemIdleEnd}},
        {"death", "playerDeathStateTable", false, {kIdleEnd}},
    };
    for (const S& state : states) {
        StateBuilder* pState = b.AddState(state.name);
        if (pState == nullptr) return false;
        // A string view makes the comparisons below go by content; comparing the raw pointers
        // would not.
        const std::string_view name = state.name;
        if (name == "idle") {
            // The pain bit is not added here, because it depends on the stance; the update message
            // below settles it.
            pState->AddEnterMessage(kSMMsg_AddInterruptMask, kDeathBits | kDefendBits);
            pState->AddUpdateMessage(kLowerBodyMsg_UpdatePainMask);
            // Pain permission ends with idling, so it does not leak into activities such as
            // `walkRun`, which have no pain transition.
            pState->AddExitMessage(kSMMsg_RemoveInterruptMask, kPainBits);
        } else if (name == "useItemIdle") {
            pState->AddEnterMessage(kSMMsg_AddInterruptMask, kPainBits);
            pState->AddExitMessage(kSMMsg_RemoveInterruptMask, kPainBits);
        } else if (name != "walkRun" && name != "targetLockedOn" && name != "handToHandOffense" &&
                   name != "handToHandDefense" && name != "pain") {
            // Activities that cannot be interrupted into a hand-to-hand defence.
            pState->AddEnterMessage(kSMMsg_RemoveInterruptMask, kDefendBits);
        }
        pState->AddChildStateMachine(state.child, state.check);
        for (const T& t : state.transitions) {
            // Only the interrupt test needs its bits; for the other conditions they are 0 and are
            // dropped.
            if (t.condition == kSMCond_InterruptTaken) pState->AddIntTransition(t.target, t.condition, t.bits);
            else pState->AddTransition(t.target, t.condition);
        }
    }
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
