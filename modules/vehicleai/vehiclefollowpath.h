#pragma once

// Driving a car to a position. In clear line the car steers straight
// there; otherwise the machine searches a path over the navigation graph
// (the car held on the handbrake while the search runs), hands it to the
// road navigator and drives it with the follow-graph driving until the
// destination is in clear line from the last node or the route ends, and
// searches again when the navigator's target point is blocked. Within 2 m
// horizontally of the destination it ends. No path ends the tree's current
// behaviour through a root interrupt. A stuck car reverses, an obstacle
// ahead stops it; both start over. Main thread only, inside the brain's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "graph/navgraph.h"
#include "modules/vehicleai/vehiclefollowgraph.h"
#include "vandre/src/qvvector.h"

class NavPath;
class PathSearch;

class VehicleProxy;

namespace TOVU::StateMachineSys {

// The path search's pieces that every follow-path machine holds: a pending
// search goes back to the searcher, a found path too; a finished search
// becomes its path. Without a searcher both are simply forgotten.
void ReleasePathSearch(PathSearch*& pSearch, SafePtr<NavPath>& path);
bool IsPathSearchFinished(const PathSearch* pSearch);
void TakePathFromSearch(PathSearch*& pSearch, SafePtr<NavPath>& path);
// Starts a search between the nodes when both are valid, and takes its
// path at once when it already finished.
void StartPathSearch(const GraphNodeHandle& start, const GraphNodeHandle& goal, PathSearch*& pSearch,
                     SafePtr<NavPath>& path);
// The node a path is joined at from `p`: 1 when `p` has already passed
// node 0 toward node 1 and lies in the corridor between them or has node 1
// in clear line, else 0.
uint32_t PathStartIndex(const NavPath* pPath, const QvV3d& p, VehicleProxy& proxy);

class VehicleFollowPathStateMachine : public BoundMachine<VehicleFollowPathStateMachine, 0xB1C4C5B5, VehicleFollowGraphStateMachine> {
public:
    static constexpr const char* kTableName = "vehicleFollowPathTable";
    static constexpr float kReachedSq = 4.0f;  // 2 m
    static constexpr uint32_t kNoPathInterrupt = 8;
    enum : uint32_t {
        FLAG_NODES_GIVEN = 0x2,
        FLAG_SEEKING = 0x4,
        FLAG_FOLLOWING = 0x8,
        FLAG_STOP_AT_TARGET = 0x10,
    };
    enum : uint32_t {
        MSG_FIND_PATH = 11,
        MSG_WAIT_FOR_PATH = 12,
        MSG_START_SEEK = 13,
        MSG_SEEK = 14,
        MSG_FOLLOW = 15,
        MSG_START_FOLLOW = 16,
        MSG_NO_PATH = 17,
        MSG_FOLLOW_STEP = 18,
        COND_CLEAR_TO_TARGET = 12,
        COND_ALWAYS = 13,
        COND_SEEK_FROM_PATH = 14,
        COND_REPLAN = 15,
        COND_ROUTE_ENDED = 16,
        COND_PATH_FOUND = 17,
        COND_NO_PATH = 18,
        COND_REACHED = 19,
    };
    static constexpr uint32_t kRouteEnded = 2;

    using BoundMachine::BoundMachine;
    ~VehicleFollowPathStateMachine() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    void SetTargetPosition(const QvV3d& position) { m_targetPosition = position; }
    const QvV3d& GetTargetPosition() const { return m_targetPosition; }
    // The next search runs between these nodes.
    void SetPathNodes(const GraphNodeHandle& start, const GraphNodeHandle& goal);
    void SetStopAtTarget(bool on) { on ? m_flags |= FLAG_STOP_AT_TARGET : m_flags &= ~FLAG_STOP_AT_TARGET; }
    uint32_t GetFlags() const { return m_flags; }
    NavPath* GetPath() const { return m_pPath.Get(); }
    uint32_t GetStartIndex() const { return m_startIndex; }
    uint32_t GetPathIndex() const { return m_pathIndex; }

    // No path, or its index has reached the node count.
    bool IsPathFinished() const;
    // Whether the destination can be reached from the path's last node
    // (asserts "m_pPath" without one).
    bool IsReachableFromPathEnd();
    // The point of the seek line or the path ahead (within `distance`)
    // nearest the reference point; false when there is none.
    bool GetLookAheadPoint(QvV3d* pOut, float distance, const QvV3d& reference);

    // Whether p lies between the edges of the corridor from a (half-width
    // wa) to b (wb) across the unit up axis. Coincident ends or a segment
    // along the axis assert in development builds and answer false.
    static bool IsInCorridor(const QvV3d& p, const QvV3d& a, const QvV3d& b, float wa, float wb, const QvV3d& up);

private:
    void ReleaseSearchAndPath();
    void StartPath();
    bool IsSearchFinished() const;
    void TakePathFromSearch();
    void StartFollow();
    void Seek();
    bool ClearToTarget();

    QvV3d m_targetPosition{0.0f, 0.0f, 0.0f};
    PathSearch* m_pSearch = nullptr;
    SafePtr<NavPath> m_pPath;
    uint32_t m_pathIndex = 0;
    uint32_t m_startIndex = 0;
    GraphNodeHandle m_startNode;
    GraphNodeHandle m_goalNode;
    uint32_t m_flags = 0;
};

// Returns at once when the table is registered; true when it exists.
bool BuildVehicleFollowPathTable();

}  // namespace TOVU::StateMachineSys
