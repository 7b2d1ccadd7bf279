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
#include "graph/navgraph.h"
#include "modules/vehicleai/helicoptermachines.h"
#include "vandre/src/qvvector.h"

class NavPath;
class PathSearch;

namespace TOVU::StateMachineSys {

class HelicopterFollowPathStateMachine : public BoundMachine<HelicopterFollowPathStateMachine, 0x5B8C6068, HelicopterFollowGraphStateMachine> {
public:
    static constexpr const char* kTableName = "helicopterFollowPathTable";
    static constexpr float kReachedSq = 16.0f;  // 4 m
    static constexpr float kNoRoadLimit = 20.121952f;  // 45 mph
    static constexpr uint32_t kNoPathInterrupt = 8;
    enum : uint32_t {
        FLAG_SEEKING = 0x4,
        FLAG_FOLLOWING = 0x8,
        FLAG_STOP_AT_DESTINATION = 0x10,
    };
    enum : uint32_t {
        MSG_FIND_PATH = 11,
        MSG_WAIT_FOR_PATH = 12,
        MSG_START_SEEK = 13,
        MSG_SEEK = 14,
        MSG_FOLLOW = 15,
        MSG_START_FOLLOW = 16,
        MSG_NO_PATH = 17,
        COND_IN_SIGHT = 12,
        COND_ALWAYS = 13,
        COND_SEEK_FROM_PATH = 14,
        COND_REPLAN = 15,
        COND_ROUTE_ENDED = 16,
        COND_PATH_FOUND = 17,
        COND_NO_PATH = 18,
        COND_REACHED = 19,
    };

    using BoundMachine::BoundMachine;
    ~HelicopterFollowPathStateMachine() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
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
    uint32_t GetFlags() const { return m_flags; }
    NavPath* GetPath() const { return m_pPath.Get(); }
    uint32_t GetStartIndex() const { return m_startIndex; }
    uint32_t GetCurrentIndex() const { return m_currentIndex; }
    // The seek's speed: of the mode, or 0 once the stop flag is set and the
    // stopping distance reaches the destination.
    float SeekSpeed();

private:
    void FindPath();
    void StartFollow();
    void Seek();
    bool DestinationInSight();
    float DestinationDistanceSq();

    QvV3d m_destination{0.0f, 0.0f, 0.0f};
    PathSearch* m_pSearch = nullptr;
    SafePtr<NavPath> m_pPath;
    uint32_t m_currentIndex = 0;
    uint32_t m_startIndex = 0;
    GraphNodeHandle m_startNode;
    GraphNodeHandle m_endNode;
    uint32_t m_flags = 0;
    SafePtr<Entity> m_faceTarget;
};

// Returns at once when the table is registered; true when it exists.
bool BuildHelicopterFollowPathTable();

}  // namespace TOVU::StateMachineSys
