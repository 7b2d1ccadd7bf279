#pragma once

// A computer-controlled vehicle's memory of its enemies: one record per
// hostile vehicle or player it has sensed, the target it chose among them
// (or a script imposed) and the situation bits of that target. Its brain
// drives it every tick (Update, then Think); there is no sight or range
// test: every hostile member of the vehicle group is sensed, and the
// players only when no vehicle answered.
//
// Records and list cells come from two pools of kRecordPoolSize shared by
// every vehicle knowledge, made on first use: no heap is touched per
// sensing. An exhausted pool reports, asserts "pNewEnemy" and adds
// nothing; the callers take the null record. Misuse asserts with the texts
// named per call and changes nothing. A destroyed enemy reads as null; its
// record goes at the next ChooseTarget. Main thread only.

#include <cstdint>
#include <list>

#include "common/safeptr.h"
#include "common/stdallocator.h"
#include "graph/navgraph.h"
#include "modules/npc/combatknowledge.h"
#include "modules/sentient/sentient.h"
#include "vandre/src/qvvector.h"

class Entity;
class VehicleBrain;

// The character an entity stands for: itself when it is one, else the
// driver of a vehicle; null otherwise.
Sentient* GetCharacterOf(Entity* pEntity);

class VehicleKnowledgeRecord {
public:
    VehicleKnowledgeRecord() = default;
    VehicleKnowledgeRecord(const VehicleKnowledgeRecord&) = delete;
    VehicleKnowledgeRecord& operator=(const VehicleKnowledgeRecord&) = delete;

    // From the entity at `time` (a negative time updates without sensing);
    // a sensing records `ownNode`, the owner's node. Asserts
    // "pOwner && pEnemy" and "!m_pEnemy.GetPtr () || (m_pEnemy.GetPtr () == pEnemy)".
    void Update(VehicleBrain* pOwner, Entity* pEnemy, float time, const GraphNodeHandle& ownNode);
    // At the character's graph node (the entity's position without one),
    // standing, not sensed. Asserts "pOwner && pEntity".
    void SetFromNode(VehicleBrain* pOwner, Entity* pEntity);
    // Follows the character for 2.0 s after a sensing past time 0; true
    // while it does. Asserts "pOwner".
    bool Track(VehicleBrain* pOwner, float time);

    bool IsValid() const { return m_firstTime >= 0.0f; }
    bool SensedAt(float time) const;
    // The enemy is strictly within `distance` of the recorded position (the
    // sensed one when asked and valid); false without an enemy.
    bool MovedLessThan(float distance, bool useSensed) const;

    Entity* GetEnemy() const { return m_pEnemy.GetPtr(); }
    Sentient* GetCharacter() const { return m_pCharacter.GetPtr(); }

    float m_time = -1.0f;  // last sensed
    float m_firstTime = -1.0f;
    float m_sensedSince = -1.0f;
    QvV3d m_position{0.0f, 0.0f, 0.0f};
    QvV3d m_sensedPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_direction{0.0f, 0.0f, 0.0f};
    GraphNodeHandle m_enemyNode;
    GraphNodeHandle m_ownNode;
    SafePtr<Entity> m_pEnemy;
    SafePtr<Sentient> m_pCharacter;
    QvV3d m_believedPosition{0.0f, 0.0f, 0.0f};
    float m_nextTime = -1.0f;

private:
    void Set(VehicleBrain* pOwner, Entity* pEnemy, float time, const QvV3d& position, const QvV3d& velocity,
             const GraphNodeHandle& ownNode);
};

class VehicleKnowledge : public Knowledge {
public:
    static constexpr uint32_t kRecordPoolSize = 900;
    static constexpr float kRecentlySensedSeconds = 0.5f;
    static constexpr float kCloseDistanceSq = 23.04f;  // 4.8 m
    static constexpr float kFarDistanceSq = 169.0f;    // 13.0 m
    enum : uint32_t {
        FLAG_CHOOSE_TARGET = 0x1,
        FLAG_EVALUATE_SITUATIONS = 0x2,
        FLAG_TARGET_HELD = 0x4,
    };
    enum : uint32_t {
        SIT_HAS_TARGET = 0,
        SIT_TARGET_SENSED = 1,
        SIT_TARGET_AVAILABLE = 2,
        SIT_TARGET_CLOSE = 3,
        SIT_TARGET_FAR = 4,
        NUM_SIT_ENTRIES = 128,
    };
    using RecordList = std::list<VehicleKnowledgeRecord*, StlIAllocatorAdapter<VehicleKnowledgeRecord*>>;

    VehicleKnowledge();
    ~VehicleKnowledge() override;

    void SetOwner(VehicleBrain* pOwner) { m_pOwner = pOwner; }
    VehicleBrain* GetOwner() const { return m_pOwner; }

    // Senses the vehicle group (the players only when no vehicle answered)
    // at `time` game seconds, then keeps `time` as the update time.
    void Update(float time) override;
    // Refreshes every vehicle but the own one, adding the hostile ones.
    void SenseAll(float time);
    void RevealAllEnemies(float time) override { SenseAll(time); }
    bool IsRecentlySensed(Entity* pEntity) override;
    // Situations cleared, then the target and the situations as the flags ask.
    void Think();
    void UpdateSituations() override { Think(); }
    void ChooseTarget();
    void EvaluateSituations();

    // The entity's record (added at the current game time when new) becomes
    // the target, or null; either way the target is held.
    void SetTargetEnemy(Entity* pEntity);
    void ClearTargetEnemy();
    VehicleKnowledgeRecord* GetTargetRecord() const { return m_pTargetEnemy; }
    Entity* GetTargetEntity() const { return m_pTargetEnemy != nullptr ? m_pTargetEnemy->GetEnemy() : nullptr; }
    Sentient* GetTargetCharacter() const;
    const QvV3d& GetTargetPosition() const { return m_targetPosition; }

    // Null for a friendly entity or an exhausted pool. Asserts "pEntity".
    VehicleKnowledgeRecord* SenseEntity(Entity* pEntity, float time);
    // Null when the pool is exhausted ("pNewEnemy") or the entity already
    // has one ("!InEnemyList(pEntity)").
    VehicleKnowledgeRecord* AddEnemy(Entity* pEntity, float time);
    VehicleKnowledgeRecord* AddBlankRecord();
    // Asserts "InEnemyList(pEnemy)" for a position at the end.
    RecordList::iterator RemoveEnemy(RecordList::iterator position);
    bool InEnemyList(const VehicleKnowledgeRecord* pRecord) const;
    VehicleKnowledgeRecord* FindRecord(const Entity* pEntity) const;

    // Asserts "sit < NUM_SIT_ENTRIES"; out of range changes nothing, answers false.
    void SetSituation(uint32_t sit);
    void UnsetSituation(uint32_t sit);
    bool IsSituationSet(uint32_t sit) const;

    // The target's next time: now + 2.0 + a random part below 1.0.
    // Asserts "m_pTargetEnemy".
    void SetTargetNextTime(float now);
    bool IsTargetSensedNow() const;
    bool IsTargetFartherThan100() const;
    bool IsTargetCloserThan60() const;

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    const RecordList& GetEnemies() const { return m_enemies; }

private:
    // The owner's node, asked of the proxy once per sensing pass rather
    // than once per record (the proxy searches the graph for it).
    GraphNodeHandle OwnNode() const;
    VehicleKnowledgeRecord* SenseEntity(Entity* pEntity, float time, const GraphNodeHandle& ownNode);
    VehicleKnowledgeRecord* AddEnemy(Entity* pEntity, float time, const GraphNodeHandle& ownNode);
    // Squared distance from the owner's vehicle; -1.0 without one.
    float DistanceSqFromVehicle(const QvV3d& point) const;
    bool IsHostile(Entity* pEntity) const;

    RecordList m_enemies;
    VehicleBrain* m_pOwner = nullptr;
    VehicleKnowledgeRecord* m_pTargetEnemy = nullptr;
    QvV3d m_targetPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_flags = FLAG_CHOOSE_TARGET | FLAG_EVALUATE_SITUATIONS;
    uint32_t m_situations[NUM_SIT_ENTRIES / 32] = {};
};
