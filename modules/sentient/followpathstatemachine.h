#pragma once

// The follow-path machine: walks a character to a target position, straight
// there when its capsule can sweep to the target, otherwise along a route
// found over the navigation graphs, steering toward a point the character's
// graph client carries about 1.0 ahead of it, and straight to the target
// once that is in the clear. The character moves by its animation only: the
// machine plays a movement animation, turns the character and applies the
// root motion.
//
// A child machine: parents add the table "FollowPathST" and configure the
// child in their child-created hook, before its first tick. It ends by
// removing itself ("done"); when no route exists it raises interrupt
// kInterruptNoPath at the root of its tree first. It never plans again.
//
// Animation names are kept as their hashes, so a caller's text need not
// outlive the machine. Main thread only, inside the state-machine update.

#include <cstdint>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "graph/navgraph.h"
#include "graph/navpath.h"
#include "vandre/src/qvvector.h"

class CharacterProxy;
class Entity;
class GraphClient;
class PathSearch;
class Sentient;

namespace TOVU::StateMachineSys {

class FollowPathStateMachine : public BoundMachine<FollowPathStateMachine, 0x6862A74C, AnimateStateMachine> {
public:
    static constexpr const char* kTableName = "FollowPathST";
    static constexpr const char* kMachineName = "FollowPathStateMachine";

    enum : uint32_t {
        FLAG_EXPLICIT_GOAL = 0x1,  // ends at the goal node; never seeks straight
        FLAG_NODES_GIVEN = 0x2,
        FLAG_FACE_TARGET = 0x4,  // strafes, facing the target entity
        FLAG_SEEKING = 0x8,
        FLAG_FOLLOWING = 0x10,
    };
    enum : uint32_t {
        MSG_START_SEARCH = 11,
        MSG_POLL_SEARCH = 12,
        MSG_ENTER_SEEK = 13,
        MSG_SEEK = 14,
        MSG_FOLLOW = 17,
        MSG_ENTER_FOLLOW = 18,
        MSG_NO_PATH = 19,
    };
    enum : uint32_t {
        COND_PATH_FOUND = 9,
        COND_LEAVE_ROUTE = 10,
        COND_TARGET_IN_CLEAR = 11,
        COND_ALWAYS = 12,
        COND_ROUTE_ENDED = 14,
        COND_GOAL_NODE_REACHED = 15,
        COND_NO_PATH = 16,
        COND_AT_LAST_NODE = 18,
        COND_ARRIVED = 19,
    };
    // Raised at the root when no route exists.
    static constexpr uint32_t kInterruptNoPath = 8;
    static constexpr float kArrivalDistance = 0.3f;
    // How far ahead of the character the graph client is carried.
    static constexpr float kLeadDistance = 1.0f;
    static constexpr float kDefaultTurnRate = 12.566371f;  // 4 pi radians a second
    static constexpr uint32_t kNoAnim = 0xFFFFFFFFu;

    FollowPathStateMachine(uint32_t tableID, const TypedPtrData* pSMParams);
    // Releases a pending search and a held path.
    ~FollowPathStateMachine() override;

    // Builds and registers "FollowPathST"; asserts that it does not exist yet.
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // Configuration, from the parent's child-created hook.
    void SetTargetPosition(const QvV3d& position) { m_targetPosition = position; }
    void SetTarget(Entity* pEntity) { m_pTargetEntity = pEntity; }
    void SetFaceTarget(bool face);
    // The route runs between the two nodes and ends at the goal node.
    void SetNodes(const GraphNodeHandle& start, const GraphNodeHandle& goal);
    // A null name plays nothing.
    void SetMoveAnim(const char* name);
    void SetIdleAnim(const char* name);
    // 0 unarmed, 1 pistol, 2 rifle.
    void SetStrafeAnimSet(uint32_t set) { m_strafeAnimSet = set; }
    // Radians a second.
    void SetTurnRate(float radiansPerSecond) { m_turnRate = radiansPerSecond; }

    // The point of the remaining route nearest to the query point: on the
    // straight segment to the target while seeking, on the route's segments
    // from the current one on (within `lookAhead` of length) while following;
    // false otherwise, or when no segment could be looked at.
    bool GetClosestPointOnRoute(QvV3d& out, float lookAhead, const QvV3d& query);

    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetFirstRouteIndex() const { return m_firstRouteIndex; }
    uint32_t GetCurrentNodeIndex() const { return m_currentNodeIndex; }
    uint32_t GetRouteStatus() const { return m_routeStatus; }
    float GetStrafeAngle() const { return m_strafeAngle; }
    float GetTurnRate() const { return m_turnRate; }
    bool IsSearchPending() const { return m_pSearch != nullptr; }
    NavPath* GetPath() const { return m_pPath.Get(); }

private:
    bool IsSweepClear(const QvV3d& to);
    bool IsSearchFinished() const;
    bool HasRoute() const;
    void StartSearch();
    void PollSearch();
    // Takes the finished search's path and releases the search.
    void TakePath();
    void ReleaseSearchAndPath();
    uint32_t ChooseFirstRouteIndex();
    void PlaceGraphClient();
    QvV3d AdvanceGraphClient(float dt);
    void MoveOrStrafe(const QvV3d& point, float dt);
    void MoveToward(const QvV3d& point, float dt);
    void StrafeToward(const QvV3d& point, float dt);

    Sentient* m_pSentient = nullptr;
    CharacterProxy* m_pProxy = nullptr;
    PathSearch* m_pSearch = nullptr;
    SafePtr<NavPath> m_pPath;
    uint32_t m_firstRouteIndex = 0;
    GraphNodeHandle m_startNode;
    GraphNodeHandle m_goalNode;
    uint32_t m_idleAnim;
    uint32_t m_routeStatus = 0;
    uint32_t m_currentNodeIndex = 0;
    QvV3d m_targetPosition{0.0f, 0.0f, 0.0f};
    float m_turnRate = kDefaultTurnRate;
    uint32_t m_moveAnim;
    SafePtr<Entity> m_pTargetEntity;
    uint32_t m_strafeAnimSet = 0;
    float m_strafeAngle = 0.0f;
    uint32_t m_flags = 0;
    // The client was given a stop-at-the-node score for a route of one node.
    bool m_clientScoreChanged = false;
};

// The strafe rule: the direction code 0-7 (the strafe table's column) for
// moving toward `destination` while facing `pTarget`, and into *pAngle the
// turn that keeps the character facing it while it moves. Without a target
// the code is 0 and the angle is left as it was.
uint32_t GetStrafeDirection(Entity* pCharacter, Entity* pTarget, const QvV3d& destination, float* pAngle);
// The strafe table's entry of the animation set (0 unarmed, 1 pistol, 2
// rifle) and direction code; null for a set or code outside the table.
const char* GetStrafeAnim(Entity* pCharacter, uint32_t animSet, uint32_t direction);
// Whether X lies between the corridor's two edges, A + s rA to B + s rB and
// A - s rA to B - s rB, with s perpendicular to the centre line and to the
// unit up vector U; false for a radius of 0 or less or a centre line along U.
bool IsInCorridor(const QvV3d& x, const QvV3d& a, float radiusA, const QvV3d& b, float radiusB, const QvV3d& up);

}  // namespace TOVU::StateMachineSys
