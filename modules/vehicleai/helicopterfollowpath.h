#pragma once

// Flying a helicopter to a destination. In sight, the helicopter flies
// straight there (stopping on it when asked, ending within 4 m); otherwise
// the machine searches a path over the navigation graph, hovering while the
// search runs, hands it to the road navigator and flies the route with the
// follow-graph flight until the destination comes into view or the route
// ends, and searches again when the way to the navigator's target point is
// blocked. No path interrupts the tree's root with bit 8 and ends the
// machine. Meanwhile a face-attack child may turn the helicopter toward a
// face target and fire at it. Main thread only, inside the brain's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/vehicleai/helicoptermachines.h"
#include "modules/vehicleai/vehiclefollowpath.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

class HelicopterFollowPathStateMachine : public BoundMachine<HelicopterFollowPathStateMachine, 0x5B8C6068, FollowPathMachine<HelicopterFollowGraphStateMachine, HelicopterAISM>> {
public:
    static constexpr const char* kTableName = "helicopterFollowPathTable";
    static constexpr float kReachedSq = 16.0f;  // 4 m
    static constexpr float kNoRoadLimit = 20.121952f;  // 45 mph
    enum : uint32_t { FLAG_STOP_AT_DESTINATION = 0x10 };
    enum : uint32_t { COND_IN_SIGHT = 12 };

    using BoundMachine::BoundMachine;
    ~HelicopterFollowPathStateMachine() override;

    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // A face-attack child turns toward the face target.
    void OnChildCreated(StateMachine* pChild) override;

    void SetDestination(const QvV3d& destination) { m_destination = destination; }
    const QvV3d& GetDestination() const { return m_destination; }
    void SetStopAtDestination(bool on) {
        on ? m_flags |= FLAG_STOP_AT_DESTINATION : m_flags &= ~FLAG_STOP_AT_DESTINATION;
    }
    void SetFaceTarget(Entity* pTarget) { m_faceTarget = pTarget; }
    Entity* GetFaceTarget() const { return m_faceTarget.Get(); }
    uint32_t GetCurrentIndex() const { return m_pathIndex; }
    // The seek's speed: of the mode, or 0 once the stop flag is set and the
    // stopping distance reaches the destination.
    float SeekSpeed();

private:
    void Seek() override;
    void HoldWhileSearching() override;
    bool FollowTick(float delta) override;
    QvV3d PathJoinPosition() override;
    float DestinationDistanceSq();

    SafePtr<Entity> m_faceTarget;
};

// Returns at once when the table is registered; true when it exists.
bool BuildHelicopterFollowPathTable();

}  // namespace TOVU::StateMachineSys
