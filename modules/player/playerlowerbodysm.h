#pragma once

// PlayerLowerBodySM ("playerLowerBodyStateTable"): which whole-body
// activity the player is in. Each activity is a state whose child machine
// does the work; this machine chooses by its transitions (in order, so a
// death beats everything and movement comes after every special action),
// hands each child the data its entry test gathered, and owns the
// player's chase camera: pushed on the player's camera stack when the
// machine starts and popped when it ends. A pain interrupt is taken only
// while standing and more than 3000 ms after the last pain reaction.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/jump/playerjumpsm.h"
#include "modules/player/playersm.h"
#include "modules/player/vault/playervaultsm.h"
#include "modules/player/wallcover/playerwallcoversm.h"
#include "modules/sentient/machinebuild.h"

class CameraInfo;
class Entity;
class Jetpack;

namespace TOVU::StateMachineSys {

class PlayerLowerBodySM : public BoundMachine<PlayerLowerBodySM, PLAYERSM_LowerBody, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerLowerBodyStateTable";
    static constexpr const char* kMachineName = "PlayerLowerBodySM";
    static constexpr uint32_t kPainGateMs = 3000;
    // The lower-body permission bits.
    enum : uint32_t {
        FLAG_DIVE_ROLL = 1,
        FLAG_VAULT = 2,
        FLAG_JUMP = 4,
        FLAG_ENTER_VEHICLE = 8,
        FLAG_JETPACK = 16,
        FLAG_USE_OBJECT = 32,
        FLAG_WALL_COVER = 64,
        FLAG_FULL_BODY_USE = 128,
    };
    enum : uint32_t { kLowerBodyMsg_UpdatePainMask = 17 };
    enum : uint32_t {
        kLowerBodyCond_Move = 9,
        kLowerBodyCond_EnterVehicle,
        kLowerBodyCond_MountJetpack,
        kLowerBodyCond_LockOn,
        kLowerBodyCond_Focus,
        kLowerBodyCond_FocusLocked,
        kLowerBodyCond_FocusUnlocked,
        kLowerBodyCond_WallCover,
        kLowerBodyCond_DiveRoll,
        kLowerBodyCond_Vault,
        kLowerBodyCond_Jump,
        kLowerBodyCond_UseObject,
        kLowerBodyCond_LaunchWhirlet,
        kLowerBodyCond_HandToHand,
        kLowerBodyCond_ThrowItem,
        kLowerBodyCond_FullBodyUseItem,
        kLowerBodyCond_UseItemIdle,
        kLowerBodyCond_Pain,
    };
    // The hand-to-hand attack button.
    static constexpr int32_t kAttackButton = 5;

    PlayerLowerBodySM(uint32_t tableID, const TypedPtrData* pSMParams);
    // Pops the chase camera.
    ~PlayerLowerBodySM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    CameraInfo* GetChaseCameraInfo() const { return m_pChaseCameraInfo; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    bool IsFlagSet(uint32_t bit) const;
    bool ActionButtonPressed() const;
    bool CanHandToHand() const;
    bool TakePain(uint32_t gameTimeMs);
    void SetUpChaseCamera();

    Entity* m_pVehicle = nullptr;
    Jetpack* m_pJetpack = nullptr;
    WallCoverEntry m_wallCoverData;
    VaultInfo m_vaultData;
    JumpInfo m_jumpData;
    uint32_t m_diveRollFlags = 0;
    CameraInfo* m_pChaseCameraInfo = nullptr;
    // The description was made here (not spawned from level data).
    bool m_ownsChaseCamera = false;
    bool m_chaseCameraPushed = false;
};

}  // namespace TOVU::StateMachineSys
