#pragma once

// Moves one object (an NPC, a car, a helicopter) along the nodes of one
// navigation graph: its target (none, a point or an entity), the score by
// which it picks the next node at each node, a found path it follows
// instead, and its placement on the graph. The client walks connections of
// one graph and ignores connection flags: routes that must respect blocked
// connections come from the path search as a NavPath. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "graph/navgraph.h"
#include "graph/navpath.h"

class Entity;

class GraphClient {
public:
    enum : uint32_t {
        FLAG_STOPPED = 0x1,
        FLAG_TURN_BACK = 0x2,
        FLAG_FLEE = 0x4,
        FLAG_NO_TURN_SMOOTHING = 0x8,
        FLAG_BANK = 0x10,
        FLAG_NO_PITCH = 0x20,
        FLAG_NO_YAW = 0x40,
        FLAG_TURN_ON_SPOT = 0x80,
    };
    enum : uint32_t { TARGET_NONE = 0, TARGET_POSITION = 1, TARGET_ENTITY = 2 };
    // A score from 0 to 126 for moving from `from` to `candidate`.
    using ScoreFunction = int32_t (*)(GraphClient* pClient, const GraphNodeHandle& from,
                                      const GraphNodeHandle& candidate);
    // Called whenever the current segment changes.
    using SegmentCallback = void (*)(GraphClient* pClient, const GraphNodeHandle& oldFrom,
                                     const GraphNodeHandle& oldTo, const GraphNodeHandle& newFrom,
                                     const GraphNodeHandle& newTo);

    GraphClient() = default;
    ~GraphClient();
    GraphClient(const GraphClient&) = delete;
    GraphClient& operator=(const GraphClient&) = delete;

    void SetTargetPosition(const QvV3d& point);
    void SetTargetEntity(Entity* pEntity);
    // No target (type none).
    void ClearTarget();
    uint32_t GetTargetType() const { return m_targetType; }
    // The target entity, or null when there is none or it is gone.
    Entity* GetTargetEntity() const;
    // The live target entity's position, else false.
    bool GetTargetEntityPosition(QvV3d* pOut) const;

    // Holds the path from the node after `startIndex`; a path of fewer than
    // two nodes, or whose end is no longer loaded, asserts and holds none.
    void SetPath(NavPath* pPath, uint32_t startIndex);
    void ClearPath() { m_path = nullptr; }
    // The node to go to from `from`: the path's next one, else the best
    // scoring connection's target; false when there is none.
    bool ChooseNext(const GraphNodeHandle& from, GraphNodeHandle* pOut);
    // Puts the client on its first segment: snapped, from the start node to
    // a chosen next one; else from `startPosition` to the start node, turning
    // from `pFacing` (when given) over the segment's first half. A start
    // without a node, or without a legal next node, stops the client.
    void SetPositionToNode(const GraphNodeHandle& start, QvV3d* pStartPosition, QvV3d* pFacing, bool snap);
    void SetPositionToNode(NavPath* pPath, uint32_t startIndex, QvV3d* pStartPosition, QvV3d* pFacing, bool snap);
    // Places the client again from where it is towards its next node,
    // keeping its previous node (after an owner was moved off its line).
    void RestartSegment();
    bool Stop() {
        m_flags |= FLAG_STOPPED;
        return false;
    }

    // Advances amount x speed scale along the route, passing as many nodes
    // as that covers: 0 did not move, 1 moved, 2 the route ended.
    uint32_t Update(float amount);
    // The distance left on the segment and the wrapped yaw and pitch
    // changes of the coming turn; false without a look-ahead node.
    bool GetRemaining(float* pDistance, float* pYawChange, float* pPitchChange) const;
    void SetTurnLimits(float positive, float negative) {
        m_turnLimitPositive = positive;
        m_turnLimitNegative = negative;
    }

    static int32_t ScoreTowardsTarget(GraphClient* pClient, const GraphNodeHandle& from,
                                      const GraphNodeHandle& candidate);

    uint32_t& GetFlags() { return m_flags; }
    // The fastest and slowest speeds the client's owner may move at along
    // its route; kept for the owner's motion code.
    void SetSpeedLimits(float upper, float lower) {
        m_speedLimitUpper = upper;
        m_speedLimitLower = lower;
    }
    float GetSpeedLimitUpper() const { return m_speedLimitUpper; }
    float GetSpeedLimitLower() const { return m_speedLimitLower; }
    void SetScale(float scale) { m_speedScale = scale; }
    // Whoever drives the client (its character, or a machine walking it);
    // a score function that needs its driver reads it back.
    void SetOwner(void* pOwner) { m_pOwner = pOwner; }
    void* GetOwner() const { return m_pOwner; }
    void SetRandomness(float randomness) { m_randomness = randomness; }
    void SetScoreFunction(ScoreFunction score) { m_score = score; }
    void SetSegmentCallback(SegmentCallback callback) { m_callback = callback; }

    const QvV3d& GetPosition() const { return m_position; }
    const GraphNodeHandle& GetPreviousNode() const { return m_previous; }
    const GraphNodeHandle& GetNextNode() const { return m_next; }
    const GraphNodeHandle& GetNodeBeforePrevious() const { return m_beforePrevious; }
    float GetSegmentLength() const { return m_segmentLength; }
    float GetCurrentYaw() const { return m_currentYaw; }
    float GetStartYaw() const { return m_startYaw; }
    float GetTargetYaw() const { return m_targetYaw; }
    float GetCurrentPitch() const { return m_currentPitch; }
    float GetTargetPitch() const { return m_targetPitch; }
    uint32_t GetTurnState() const { return m_turnState; }
    float GetTurnDistance() const { return m_turnDistance; }
    const QvV3d& GetTurnCorrection() const { return m_turnCorrection; }
    float GetBank() const { return m_bank; }
    float GetDistance() const { return m_distance; }
    const GraphNodeHandle& GetLookAheadNode() const { return m_afterNext; }
    NavPath* GetPath() const { return m_path.Get(); }
    uint32_t GetPathIndex() const { return m_pathIndex; }

private:
    void Place(const GraphNodeHandle& start, QvV3d* pStartPos, QvV3d* pFacing, bool snap, bool keepPath);
    void StartSegment(bool smooth);
    void UpdatePosition();
    void TurnBlend(float x);
    uint32_t ArriveAtNode(float* pLeftover);
    void SnapAngles();
    // -2 for the previous node, -1 for the one before it (unless turning
    // back is allowed), else 0.
    int32_t TurningBack(const GraphNodeHandle& candidate) const;

    QvV3d m_position{0, 0, 0};
    QvV3d m_targetPosition{0, 0, 0};
    float m_targetW = 0.0f;  // 1 when a target point is set
    SafePtr<Entity> m_targetEntity;
    QvV3d m_segmentStart{0, 0, 0};
    GraphNodeHandle m_beforePrevious;
    GraphNodeHandle m_previous;
    GraphNodeHandle m_next;
    GraphNodeHandle m_afterNext;
    ScoreFunction m_score = &GraphClient::ScoreTowardsTarget;
    SegmentCallback m_callback = nullptr;
    void* m_pOwner = nullptr;
    float m_speedScale = 0.0f;
    float m_speedLimitUpper = 0.0f;
    float m_speedLimitLower = 0.0f;
    uint32_t m_flags = 0;
    float m_randomness = 0.0f;
    uint32_t m_targetType = TARGET_NONE;
    float m_distance = 0.0f;
    float m_segmentLength = 0.0f;
    // Turning (the motion code drives these).
    QvV3d m_turnCorrection{0, 0, 0};
    uint32_t m_turnState = 0;
    float m_turnLimitPositive = 0.0f;
    float m_turnLimitNegative = 0.0f;
    float m_turnDistance = 0.0f;
    float m_turnDistanceInverse = 0.0f;
    float m_startYaw = 0.0f, m_currentYaw = 0.0f, m_targetYaw = 0.0f;
    float m_startPitch = 0.0f, m_currentPitch = 0.0f, m_targetPitch = 0.0f;
    float m_bankAmplitude = 0.0f, m_bank = 0.0f;
    SafePtr<NavPath> m_path;
    uint32_t m_pathIndex = 0;
    QvV3d m_pathEnd{0, 0, 0};
};
