#pragma once

// The track-to-position-and-direction machine: moves an animated entity,
// over a given time, to a target position and turns it to a target facing,
// then leaves its tree. A character moves through its proxy's velocity; any
// other animated entity is translated directly (its own velocity counts as
// zero). Parents push it as a child table and call
// TrackToPositionAndDirection right after it was created.
//
// The reached flags turn true on the step after the distance or the angle
// was covered; the step that covers them takes exactly what remains, and a
// time of zero or less covers everything in the first step. Main thread
// only, inside the state-machine update.

#include <cstdint>

#include "common/allocator.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "vandre/src/qvvector.h"

class Sentient;

namespace TOVU::StateMachineSys {

class TrackToPositionAndDirectionSM : public BoundMachine<TrackToPositionAndDirectionSM, 664860316, AnimateStateMachine> {
public:
    static constexpr const char* kTableName = "trackToPositionAndDirectionStateTable";
    static constexpr const char* kMachineName = "TrackToPositionAndDirectionSM";

    // The motion source (exactly one of 1, 2, 4) and the wait for the
    // animation's end (8).
    enum : uint32_t {
        MOVE_FLAG_KEEP_VELOCITY = 1,     // other code's velocity stays; the machine adds to it
        MOVE_FLAG_ANIMATION_MOTION = 2,  // the animation's root motion first
        MOVE_FLAG_ZERO_VELOCITY = 4,     // the velocity is zeroed first
        MOVE_FLAG_WAIT_ANIM_DONE = 8,
        MOVE_FLAG_SOURCE_MASK = 7,
    };
    enum : uint32_t { MSG_TRACK = 11, COND_REACHED = 9 };

    TrackToPositionAndDirectionSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~TrackToPositionAndDirectionSM() override = default;

    // Builds and registers the table "tracking" -> "exit"; asserts that it
    // does not exist yet.
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void TrackToPositionAndDirection(const QvV3d& position, const QvV3d& direction, uint32_t moveFlags,
                                     float seconds);

    bool IsPositionReached() const { return m_positionReached; }
    bool IsDirectionReached() const { return m_directionReached; }
    float GetTurnAngle() const { return m_turnAngle; }
    float GetMoveDistance() const { return m_moveDistance; }
    float GetMoved() const { return m_moved; }
    float GetTurned() const { return m_turned; }
    uint32_t GetMoveFlags() const { return m_moveFlags; }

private:
    void Track(float dt);
    void TurnStep(float dt);
    void MoveStep(float dt);
    QvV3d GetCurrentVelocity() const;
    void SetVelocity(const QvV3d& velocity);

    bool m_inited = false;
    Sentient* m_pCharacter = nullptr;
    uint32_t m_moveFlags = 0;
    QvV3d m_moveDirection{0.0f, 0.0f, 0.0f};
    float m_moveSpeed = 0.0f;
    float m_moveDistance = 0.0f;
    float m_moved = 0.0f;
    bool m_positionReached = false;
    float m_turnSpeed = 0.0f;
    float m_turnAngle = 0.0f;
    float m_turned = 0.0f;
    bool m_directionReached = false;
    // A time of zero or less: the first step covers what remains.
    bool m_immediate = false;
};

}  // namespace TOVU::StateMachineSys
