#pragma once

// PlayerSM: the base of every player machine. It binds the machine to the
// player that owns the tree (fixed for the machine's life: the player
// removes its tree before it goes) and handles the permission messages
// every player table shares: 11-16 set and clear bits of the upper-body,
// logical and lower-body flag words, from any machine. A player machine
// treats messages from 17 and conditions from 9 as its own and passes the
// rest to the library.
//
// PlayerMasterSM ("playerMasterStateTable") is the root: its "main" state
// runs the logical, lower-body and upper-body machines side by side and is
// left for debug fly (the debug switch) or ragdoll mode (the debug flag and
// the action button pressed on pad 0 in the same update). PlayerLogicalSM
// ("playerLogicalStateTable") runs the four logical children for the
// player's life.
//
// Built on an entity that is no player a machine asserts the player
// interface's text; its accessors then answer null and its messages change
// nothing. Main thread only, within the player's tick.

#include <cstdint>

#include "common/allocator.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"

class EnvCollisionCache;
class Player;
class PlayerHealth;
class PlayerUpperBodyInfo;
struct PlayerFocusShotStatus;

namespace TOVU::StateMachineSys {

// Class ids of the player machines, compared exactly by parents.
enum PlayerMachineClassID : uint32_t {
    PLAYERSM_Base = 0xEC2C03A3,
    PLAYERSM_Master = 0xB08AE1F6,
    PLAYERSM_Logical = 0x44B1DFAF,
    PLAYERSM_LowerBody = 0x14C85830,
    PLAYERSM_UpperBody = 0x73B715D2,
    PLAYERSM_Idle = 0x059ED30D,
    PLAYERSM_WalkRun = 0x70DF6150,
    PLAYERSM_Pain = 0xD22C10FD,
    PLAYERSM_Death = 0x3018ACC3,
    PLAYERSM_Ragdoll = 0xBE3D727C,
    PLAYERSM_Vault = 0x4E397714,
    PLAYERSM_Jetpack = 0x0102E283,
    PLAYERSM_UseObject = 0x45FF7FAF,
    PLAYERSM_Jump = 0x7CDB196F,
    PLAYERSM_DiveRoll = 0xD25CA72F,
    PLAYERSM_WallCover = 0xDA3329F2,
    PLAYERSM_Vehicle = 0xE76C9833,
    PLAYERSM_UseItem = 0xA395AD0C,
    PLAYERSM_FullBodyUseItem = 0x50C97C94,
    PLAYERSM_UseItemIdle = 0x1014E3C4,
    PLAYERSM_FullBodyUseItemIdle = 0xD611C476,
    PLAYERSM_Reload = 0x9327B82A,
    PLAYERSM_SwitchItem = 0x4C774C1F,
    PLAYERSM_InventoryBrowser = 0xDE87E228,
    PLAYERSM_PassiveTargeting = 0xB8A0CB05,
    PLAYERSM_Targeting = 0x9099D271,
    PLAYERSM_TargetLockedOn = 0xF52D433D,
};

enum : uint32_t {
    kPlayerMsg_SetUpperBodyFlags = 11,
    kPlayerMsg_ClearUpperBodyFlags = 12,
    kPlayerMsg_SetLogicalFlags = 13,
    kPlayerMsg_ClearLogicalFlags = 14,
    kPlayerMsg_SetLowerBodyFlags = 15,
    kPlayerMsg_ClearLowerBodyFlags = 16,
};

// Library numbers the player tables use by name.
enum : uint32_t {
    kSMMsg_RemoveSelf = 2,
    kSMMsg_AddInterruptMask = 3,
    kSMMsg_RemoveInterruptMask = 4,
    kSMMsg_SetInterruptMask = 5,
    kSMMsg_ApplyAnimMotion = 9,
    kSMCond_NoChild = 1,
    kSMCond_TimeInStateAbove = 2,
    kSMCond_TimeInStatePositive = 3,
    kSMCond_Always = 4,
    kSMCond_InterruptTaken = 6,
    kSMCond_AnimDone = 7,
    kSMCond_SecondaryAnimDone = 8,
};

class PlayerSM : public AnimateStateMachine {
public:
    static constexpr uint32_t kClassID = PLAYERSM_Base;
    // The logical controller button that crouches, uses and mounts.
    static constexpr int32_t kActionButton = 12;

    PlayerSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerSM() override;

    uint32_t GetClassID() const override { return kClassID; }
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;

    // Each asserts, naming the record, and answers null when it is missing.
    Player* GetPlayer() const;
    uint32_t* GetLowerBodyInfo() const;
    PlayerUpperBodyInfo* GetUpperBodyInfo() const;
    uint32_t* GetLogicalInfo() const;
    PlayerHealth* GetHealth() const;
    PlayerFocusShotStatus* GetFocusShotStatus() const;
    EnvCollisionCache* GetEnvCollisionCache() const;

    // Flips the crouch when the action button was just pressed on the
    // player's port; whether it was.
    bool ToggleCrouch();
    // Plays the animation; a failed play asserts naming the call and the
    // animation. Whether it played.
    bool PlayNamedAnim(const char* name, bool loop, bool force);
    // Plays the layered animation on secondary view 0 from the bone; a
    // failed play asserts naming the call and the animation.
    bool PlayLayeredAnim(const char* name, int32_t boneIndex, bool force, bool stopWhenDone);
    // The character's movement update: the animation's root motion.
    void MoveCharacter();
    // Logical controller buttons on the player's port; false without a
    // controller manager or a player.
    bool IsButtonJustPressed(int32_t button) const { return IsButtonJustPressed(m_player, button); }
    bool IsButtonDown(int32_t button) const { return IsButtonDown(m_player, button); }
    // The same for the start tests, which have the player alone.
    static bool IsButtonJustPressed(Player* pPlayer, int32_t button);
    static bool IsButtonDown(Player* pPlayer, int32_t button);
    // The held item's animation class: 0 none, 1 pistol, 2 and 3 rifle, 4 grenade.
    uint32_t GetHeldAnimClass() const;
    bool IsCrouched() const;
    // The player's pad port, 0 without a player.
    uint8_t GetPort() const;

protected:
    Player* m_player = nullptr;
};

class PlayerMasterSM : public BoundMachine<PlayerMasterSM, PLAYERSM_Master, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerMasterStateTable";
    static constexpr const char* kMachineName = "PlayerMasterSM";
    enum : uint32_t { kMasterCond_DebugFly = 9, kMasterCond_Ragdoll = 10 };
    // The action button's bit in the pad word.
    static constexpr uint16_t kActionButtonMask = 0x10;

    PlayerMasterSM(uint32_t tableID, const TypedPtrData* pSMParams);
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    static bool BuildStateTable(IAllocator* pAllocator);
};

class PlayerLogicalSM : public BoundMachine<PlayerLogicalSM, PLAYERSM_Logical, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerLogicalStateTable";
    static constexpr const char* kMachineName = "PlayerLogicalSM";

    using BoundMachine::BoundMachine;

    static bool BuildStateTable(IAllocator* pAllocator);
};

}  // namespace TOVU::StateMachineSys
