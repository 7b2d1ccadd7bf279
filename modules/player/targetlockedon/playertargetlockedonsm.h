#pragma once

// PlayerTargetLockedOnSM ("playerTargetLockedOnStateTable"): the player
// locked on to a target. He keeps facing it, the torso aims at it and the
// left stick strafes him in one of four diagonals (walking crouched,
// running standing); the upper-body reload and shot follow the aiming pose,
// and the targeting camera shows both while the target is not too close.
// It ends as soon as targeting ends, the target changes or is gone. While
// it lives the jetpack and use-object searches rest (hand to hand goes on);
// when it goes, all six logical permissions are set again. Built without a
// target it asserts "m_pTarget" and ends at its next evaluation.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class Entity;
class TargetingCameraInfo;

namespace TOVU::StateMachineSys {

class PlayerTargetLockedOnSM : public BoundMachine<PlayerTargetLockedOnSM, PLAYERSM_TargetLockedOn, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerTargetLockedOnStateTable";
    static constexpr const char* kMachineName = "PlayerTargetLockedOnSM";
    static constexpr float kStrafeThreshold = 0.3f;
    static constexpr float kSpeedSmoothing = 0.9f;
    static constexpr float kFullTurn = 6.2831855f;
    enum : uint32_t { DIR_NONE = 0, DIR_FORWARD_LEFT, DIR_FORWARD_RIGHT, DIR_BACKWARD_LEFT, DIR_BACKWARD_RIGHT };
    enum : uint32_t {
        kLockOnMsg_Update = 17,
        kLockOnMsg_EnterIdle,
        kLockOnMsg_LeaveIdle,
        kLockOnMsg_Camera,
    };
    enum : uint32_t { kLockOnCond_StickActive = 9, kLockOnCond_StickIdle, kLockOnCond_Untargeted, kLockOnCond_TargetGone };
    enum : uint32_t { STATE_FLAG_STILL = 0, BONE_AIM_MODE = 2 };
    enum : uint32_t { LOGICAL_USE_OBJECT = 2, LOGICAL_JETPACK = 4, LOGICAL_HAND_TO_HAND = 8, LOGICAL_ALL = 63 };
    enum : uint32_t { VAR_STRAFE_SPEED = 0, VAR_STRAFE_HEADING = 4 };

    // The strafe direction of the player's left stick, refreshing the
    // player's strafe speed and heading variables and applying the root
    // motion.
    class StrafeDirection {
    public:
        explicit StrafeDirection(Player* pPlayer) : m_player(pPlayer) {}
        uint32_t Evaluate();
        // The code of a stick position.
        static uint32_t DirectionFor(float x, float y);

    private:
        Player* m_player;
    };

    PlayerTargetLockedOnSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerTargetLockedOnSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    Entity* GetTarget() const { return m_pTarget.Get(); }
    TargetingCameraInfo* GetTargetingCameraInfo() const { return m_pTargetingCameraInfo; }

    // The strafe for a direction code, animation class and stance.
    static const char* StrafeAnimFor(uint32_t code, uint32_t animClass, bool crouched);
    // The upper-body reload for an animation class and stance; null for class 0.
    static const char* ReloadAnimFor(uint32_t animClass, bool crouched);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void RefreshAnimSet();
    void Update();
    void PlayAimIdle();

    StrafeDirection m_strafeDirection;
    TargetingCameraInfo* m_pTargetingCameraInfo = nullptr;
    SafePtr<Entity> m_pTarget;
    bool m_aiming = false;
};

}  // namespace TOVU::StateMachineSys
