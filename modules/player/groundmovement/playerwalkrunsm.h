#pragma once

// PlayerWalkRunSM ("playerWalkRunStateTable"): the player moving on foot.
// Each update turns the player toward the stick (PlayerGroundMovement),
// writes the animation variables 0, 1 and 3, keeps the walk-run animation
// and the upper-body set for the held item and stance, and lets the action
// button toggle the crouch. Once the stick has been let go for more than
// 0.2 s the machine ends, through the stop animation when standing and
// faster than 2.5. Main thread only.

#include <cstdint>

#include "modules/player/groundmovement/playergroundmovement.h"
#include "modules/player/playersm.h"
#include "modules/player/playerupperbody.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerWalkRunSM : public BoundMachine<PlayerWalkRunSM, PLAYERSM_WalkRun, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerWalkRunStateTable";
    static constexpr const char* kMachineName = "PlayerWalkRunSM";
    static constexpr float kStopDelay = 0.2f;
    static constexpr float kStopSpeed = 2.5f;
    enum : uint32_t {
        kWalkRunMsg_Move = 18,
        kWalkRunMsg_SetUpperBodyAnims = 19,
        kWalkRunMsg_CrouchToggle = 20,
        kWalkRunMsg_ItemSwitched = 21,
        kWalkRunMsg_PlayWalkRun = 22,
        kWalkRunMsg_PlayStop = 23,
    };
    enum : uint32_t { kWalkRunCond_Stop = 11, kWalkRunCond_Done = 12 };
    enum : uint32_t { STATE_FLAG_MOVING = 15, STATE_FLAG_STOPPING = 16 };

    PlayerWalkRunSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerWalkRunSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    float GetStickReleasedTime() const { return m_stickReleasedTime; }

    // The names for an animation class and stance.
    static void UpperBodyAnimsFor(uint32_t animClass, bool crouched, PlayerUpperBodyAnim (&out)[3]);
    static const char* WalkRunAnimFor(uint32_t animClass, bool crouched);
    static const char* StopAnimFor(uint32_t animClass);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Move(float dt);
    void SetUpperBodyAnims();

    PlayerGroundMovement m_groundMovement;
    float m_stickReleasedTime = 0.0f;
};

}  // namespace TOVU::StateMachineSys
