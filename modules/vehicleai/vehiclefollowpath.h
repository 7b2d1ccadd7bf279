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
#include "graph/navpath.h"
#include "modules/vehicleai/vehiclefollowgraph.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "vandre/src/qvvector.h"

class PathSearch;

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

// What a follow-path machine, car or helicopter, keeps over its family's
// follow-graph machine: the destination, the path search toward it (given
// nodes, or the nodes nearest the vehicle and the destination), the found
// path with the node it was joined at and the node the navigator reached,
// the seeking and following flags, and the messages and conditions that
// both tables number alike. The family supplies the seek, the hold while
// the search runs, the follow step and the point the path is joined from.
// `MachineBase` is the family's machine base: the follow-graph machine's
// messages and conditions share these numbers, so what is not handled here
// skips past them to it.
template <class FollowGraph, class MachineBase>
class FollowPathMachine : public FollowGraph {
public:
    static constexpr uint32_t kNoPathInterrupt = 8;
    enum : uint32_t {
        FLAG_NODES_GIVEN = 0x2,
        FLAG_SEEKING = 0x4,
        FLAG_FOLLOWING = 0x8,
    };
    enum : uint32_t {
        MSG_FIND_PATH = 11,
        MSG_WAIT_FOR_PATH = 12,
        MSG_START_SEEK = 13,
        MSG_SEEK = 14,
        MSG_FOLLOW = 15,
        MSG_START_FOLLOW = 16,
        MSG_NO_PATH = 17,
        COND_ALWAYS = 13,
        COND_SEEK_FROM_PATH = 14,
        COND_REPLAN = 15,
        COND_ROUTE_ENDED = 16,
        COND_PATH_FOUND = 17,
        COND_NO_PATH = 18,
        COND_REACHED = 19,
    };

    using FollowGraph::FollowGraph;
    ~FollowPathMachine() override { ReleasePathSearch(m_pSearch, m_pPath); }

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override {
        switch (messageID) {
            case MSG_FIND_PATH:
                FindPath();
                return true;
            case MSG_WAIT_FOR_PATH:
                TakePathFromSearch(m_pSearch, m_pPath);
                HoldWhileSearching();
                return true;
            case MSG_START_SEEK:
                m_flags = (m_flags | FLAG_SEEKING) & ~FLAG_FOLLOWING;
                return true;
            case MSG_SEEK:
                Seek();
                return true;
            case MSG_FOLLOW:
                if (FollowTick(delta))
                    m_pathIndex = this->GetVehicleProxy()->GetRoadNav().GetGraphClient().GetPathIndex();
                return true;
            case MSG_START_FOLLOW:
                m_flags = (m_flags | FLAG_FOLLOWING) & ~FLAG_SEEKING;
                StartFollow();
                return true;
            case MSG_NO_PATH:
                this->InterruptRoot(kNoPathInterrupt);
                this->RemoveFromTree();
                return true;
            default:
                return MachineBase::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
        }
    }

    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override {
        const NavPath* pPath = m_pPath.Get();
        const bool routeEnded = this->GetRouteStatus() == FollowGraph::kRouteEnded;
        switch (conditionID) {
            case COND_ALWAYS:
                return true;
            case COND_SEEK_FROM_PATH:
                if (routeEnded) return true;
                return pPath != nullptr && pPath->GetNodeCount() > 0 && m_pathIndex == pPath->GetNodeCount() - 1 &&
                       IsDestinationClear();
            case COND_REPLAN:
                return routeEnded || this->IsRoadTargetBlocked();
            case COND_ROUTE_ENDED:
                return routeEnded;
            case COND_PATH_FOUND:
                return IsPathSearchFinished(m_pSearch) && pPath != nullptr && pPath->GetNodeCount() > 0;
            case COND_NO_PATH:
                return IsPathSearchFinished(m_pSearch) && (pPath == nullptr || pPath->GetNodeCount() == 0);
            default:
                return MachineBase::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
        }
    }

    uint32_t GetFlags() const { return m_flags; }
    NavPath* GetPath() const { return m_pPath.Get(); }
    uint32_t GetStartIndex() const { return m_startIndex; }

protected:
    // The vehicle's family steers straight at the destination.
    virtual void Seek() = 0;
    // What the vehicle does while the search runs.
    virtual void HoldWhileSearching() = 0;
    // One step along the route; true when the navigator's node index is to
    // be read after it.
    virtual bool FollowTick(float delta) = 0;
    // Where the vehicle is when it joins the path.
    virtual QvV3d PathJoinPosition() = 0;

    bool IsDestinationClear() { return this->GetVehicleProxy()->IsClearLine(m_destination, nullptr, 0); }

    QvV3d m_destination{0.0f, 0.0f, 0.0f};
    PathSearch* m_pSearch = nullptr;
    SafePtr<NavPath> m_pPath;
    uint32_t m_pathIndex = 0;
    uint32_t m_startIndex = 0;
    GraphNodeHandle m_startNode;
    GraphNodeHandle m_goalNode;
    uint32_t m_flags = 0;

private:
    void FindPath() {
        m_flags &= ~(FLAG_SEEKING | FLAG_FOLLOWING);
        m_pathIndex = 0;
        ReleasePathSearch(m_pSearch, m_pPath);
        VehicleProxy* pProxy = this->GetVehicleProxy();
        if (!(m_flags & FLAG_NODES_GIVEN)) {
            m_startNode = pProxy->GetNearestGraphNode();
            VehicleProxyNodeVisitor visitor(pProxy);
            NavGraph::FindNearestNode(m_destination, visitor);
            m_goalNode = visitor.m_node;
        }
        StartPathSearch(m_startNode, m_goalNode, m_pSearch, m_pPath);
    }

    void StartFollow() {
        VehicleProxy* pProxy = this->GetVehicleProxy();
        NavPath* pPath = m_pPath.Get();
        m_startIndex = PathStartIndex(pPath, PathJoinPosition(), *pProxy);
        m_pathIndex = m_startIndex;
        if (pPath != nullptr) pProxy->GetRoadNav().StartOnPath(pPath, m_startIndex, m_destination, pProxy->GetForward());
    }
};

class VehicleFollowPathStateMachine : public BoundMachine<VehicleFollowPathStateMachine, 0xB1C4C5B5, FollowPathMachine<VehicleFollowGraphStateMachine, CarAISM>> {
public:
    static constexpr const char* kTableName = "vehicleFollowPathTable";
    static constexpr float kReachedSq = 4.0f;  // 2 m
    enum : uint32_t { FLAG_STOP_AT_TARGET = 0x10 };
    enum : uint32_t {
        MSG_FOLLOW_STEP = 18,
        COND_CLEAR_TO_TARGET = 12,
    };

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    void SetTargetPosition(const QvV3d& position) { m_destination = position; }
    const QvV3d& GetTargetPosition() const { return m_destination; }
    // The next search runs between these nodes.
    void SetPathNodes(const GraphNodeHandle& start, const GraphNodeHandle& goal);
    void SetStopAtTarget(bool on) { on ? m_flags |= FLAG_STOP_AT_TARGET : m_flags &= ~FLAG_STOP_AT_TARGET; }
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
    void Seek() override;
    void HoldWhileSearching() override;
    bool FollowTick(float delta) override;
    QvV3d PathJoinPosition() override;
};

// Returns at once when the table is registered; true when it exists.
bool BuildVehicleFollowPathTable();

}  // namespace TOVU::StateMachineSys
