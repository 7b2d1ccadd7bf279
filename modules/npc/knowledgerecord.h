#pragma once

// What one NPC's combat knowledge remembers about one other character: when
// it was sensed, where it was then, where the NPC believes it is now, which
// way it went, its navigation node and when it last hurt the NPC. Records
// live only in a knowledge's enemy list, in the shared record pool; the
// knowledge makes, refreshes and destroys them. Times are game seconds,
// -1.0 for never. Main thread only.
//
// Misuse (a null owner or character, a record re-aimed at another
// character) asserts with the texts below and leaves the record unchanged.
// A character that has been destroyed reads as null: the questions about it
// answer false and change nothing.

#include <cstdint>

#include "common/safeptr.h"
#include "graph/navgraph.h"
#include "vandre/src/qvvector.h"

class CombatNPC;
class Entity;

class KnowledgeRecord {
public:
    KnowledgeRecord() = default;
    KnowledgeRecord(const KnowledgeRecord&) = delete;
    KnowledgeRecord& operator=(const KnowledgeRecord&) = delete;

    // Sensed at `time` (with -1.0 only placed): position, velocity and the
    // character's node. Asserts "pOwner && pEnemy" and
    // "!m_pEnemy.GetPtr () || (m_pEnemy.GetPtr () == pEnemy)".
    void Update(CombatNPC* pOwner, Entity* pEnemy, float time);
    // Placed at the character's node (its own position without one), not
    // sensed. Asserts "pOwner && pEntity".
    void Note(CombatNPC* pOwner, Entity* pEntity);
    // The common body of the two above, with Update's assertions.
    void Set(CombatNPC* pOwner, Entity* pEnemy, float time, const QvV3d& position, const QvV3d& velocity,
             const GraphNodeHandle& node);
    // Follows the lost character for 2.0 s after its last sensing (only for
    // a record sensed after time 0); true while it does. Asserts "pOwner".
    bool Track(CombatNPC* pOwner, float time);

    bool IsValid() const { return m_firstTime >= 0.0f; }
    // Sensed by the update that ran at `time` (within FLT_EPSILON); never
    // for a record not sensed yet.
    bool SensedAt(float time) const;
    // The character is strictly within the radius of the sensed position
    // (useSensed, once valid) or of the last placed position.
    bool IsNearRecordedPosition(float radius, bool useSensed) const;
    // A valid node whose retry time is unset or strictly past.
    bool IsNodeUsable() const;
    // Members of the owner's team whose knowledge sensed this character in
    // its latest update, the owner included.
    uint32_t CountTeamSensing(CombatNPC* pOwner) const;
    // Crouched and not sensed at `time`.
    bool IsHidingCrouched(CombatNPC* pOwner, float time) const;
    // In wall cover and either unsensed in the owner's latest update or
    // aiming in the owner's direct sight. Asserts
    // "owner.GetCombatKnowledge()".
    bool IsCoveredThreat(CombatNPC* pOwner) const;

    Entity* GetEnemy() const { return m_pEnemy.GetPtr(); }

    float m_time = -1.0f;
    float m_firstTime = -1.0f;
    QvV3d m_position{0.0f, 0.0f, 0.0f};
    QvV3d m_sensedPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_direction{0.0f, 0.0f, 0.0f};
    GraphNodeHandle m_enemyNode;
    SafePtr<Entity> m_pEnemy;
    QvV3d m_lastKnownPosition{0.0f, 0.0f, 0.0f};
    float m_damageTime = -1.0f;
    float m_nodeRetryTime = -1.0f;
    // The refresh's sight answer and the update time it was asked at: the
    // target choice that follows in the same update asks the same question
    // of the same world, and takes it from here instead of casting again.
    float m_sightTestTime = -1.0f;
    bool m_seenAtTest = false;
};
