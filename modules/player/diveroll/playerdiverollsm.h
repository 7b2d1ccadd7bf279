#pragma once

// PlayerDiveRollSM ("playerDiveRollStateTable"): the player's evasive dive.
// Forward from open ground, to the left or right of a locked-on target by
// the left stick's angle, or out of a wall-cover corner, which first turns
// the player away from the wall through the track-to-position child. The
// lower body tests CanDiveRoll every update and hands the flags it filled
// to the machine it starts. A dive breaks another player's lock on the
// diver. While it lives the upper-body permissions are taken away and state
// flag 6 is set; the targeting camera shows a locked-on target.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class TargetingCameraInfo;

namespace TOVU::StateMachineSys {

class PlayerDiveRollSM : public BoundMachine<PlayerDiveRollSM, PLAYERSM_DiveRoll, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerDiveRollStateTable";
    static constexpr const char* kMachineName = "PlayerDiveRollSM";
    static constexpr int32_t kDiveButton = 11;
    static constexpr float kRadiansToDegrees = 57.295776f;
    static constexpr float kCornerTrackSeconds = 0.16f;
    static constexpr float kCornerSideWeight = 0.05f;
    enum : uint32_t { FLAG_NORMAL = 1, FLAG_CORNER_LEFT = 2, FLAG_CORNER_RIGHT = 4 };
    enum : uint32_t { DIR_NONE = 0, DIR_FORWARD = 1, DIR_LEFT = 2, DIR_RIGHT = 3 };
    enum : uint32_t { kDiveRollMsg_PlayDive = 17, kDiveRollMsg_Steer = 18, kDiveRollMsg_Camera = 19 };
    enum : uint32_t { kDiveRollCond_Normal = 9 };
    enum : uint32_t {
        STATE_FLAG_DIVING = 6,
        STATE_FLAG_AT_COVER_CORNER = 11,
        STATE_FLAG_COVER_LEFT = 12,
        UPPER_BODY_FLAGS = 15,
    };

    PlayerDiveRollSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerDiveRollSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // Starts a corner dive's turn away from the wall.
    void OnChildCreated(StateMachine* pChild) override;

    void SetDiveRollFlags(uint32_t flags) { m_diveRollFlags = flags; }
    uint32_t GetDiveRollFlags() const { return m_diveRollFlags; }
    bool IsNormalDiveRoll() const { return (m_diveRollFlags & FLAG_NORMAL) != 0; }
    TargetingCameraInfo* GetTargetingCameraInfo() const { return m_pTargetingCamera; }

    // On a fresh press of button 11: fills the flags and answers whether a
    // dive starts (and then breaks another player's lock on this one).
    static bool CanDiveRoll(Player* pPlayer, uint32_t* pFlags);
    // A normal dive's direction: forward unless locked on with the stick
    // out of its dead zone, then by the stick angle (none when it points back).
    static uint32_t NormalDiveDirection(Player* pPlayer);
    // The direction of a stick angle in degrees while locked on.
    static uint32_t DirectionForAngle(float degrees);
    // The dive for a direction, animation class and stance; null for none.
    static const char* DiveAnimFor(uint32_t direction, uint32_t animClass, bool crouched);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    uint32_t Direction() const;
    void PlayDive();
    void Steer();

    uint32_t m_diveRollFlags = 0;
    TargetingCameraInfo* m_pTargetingCamera = nullptr;
};

}  // namespace TOVU::StateMachineSys
