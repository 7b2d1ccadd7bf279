#pragma once

// An NPC's combat knowledge: what one combat NPC knows of the other
// characters, its alert state, its situation bits, the disturbance it
// follows and the probes its machines read. The enemy records, the target
// choice and the situation evaluation grow here; until then the knowledge
// keeps its state and answers its questions from it (no records: no
// target), and cover nodes reach the records only through the record
// questions below. Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"
#include "graph/navgraph.h"
#include "modules/sentient/damagedata.h"
#include "vandre/src/qvvector.h"

class CombatNPC;
class CombatPerception;
class Disturbance;
class Entity;

// What the NPC scheduler drives: every NPC's knowledge registers with the
// scheduler when it is built and is given a slot; the scheduler calls
// Update and then UpdateSituations on the ticks of that slot. Built with
// no scheduler alive it keeps slot 0 and is never scheduled.
class Knowledge {
public:
    static const ClassID s_classId;  // "Knowledge"

    Knowledge();
    // Gives the slot back while the scheduler that gave it still lives.
    virtual ~Knowledge();
    Knowledge(const Knowledge&) = delete;
    Knowledge& operator=(const Knowledge&) = delete;

    // Game time in seconds.
    virtual void Update(float now) { m_lastUpdateTime = now; }
    virtual void RevealAllEnemies(float time) = 0;
    virtual bool IsRecentlySensed(Entity* pEntity) = 0;
    virtual void UpdateSituations() = 0;

    // -1.0 before the first Update.
    float GetLastUpdateTime() const { return m_lastUpdateTime; }
    uint32_t GetSchedulerSlot() const { return m_schedulerSlot; }
    // Written by the scheduler only.
    void SetSchedulerSlot(uint32_t slot) { m_schedulerSlot = slot; }

private:
    float m_lastUpdateTime = -1.0f;
    uint32_t m_schedulerSlot = 0;
};

class CombatKnowledge : public Knowledge {
public:
    static const ClassID s_classId;  // "CombatKnowledge"

    enum : uint32_t {
        ALERT_CALM = 0,
        ALERT_SUSPICIOUS = 1,
        ALERT_ALARMED = 2,
        ALERT_SEARCHING = 3,
        ALERT_COMBAT = 4,
    };
    enum : uint32_t {
        EVALUATE_ENEMIES = 0x1,
        EVALUATE_TARGET = 0x2,
        EVALUATE_COVER = 0x4,
        TARGET_LOCKED = 0x8,
        COVER_SEARCH = 0x10,
        EVALUATE_SIDE_PROBE = 0x20,
        EVALUATE_AIM_POINT = 0x40,
        EVALUATE_WAYPOINT_PROBE = 0x80,
        EVALUATE_ABSEIL = 0x100,
        EVALUATE_SIDE_STEP = 0x200,
    };
    // Situation bits the shared machine code reads.
    enum : uint32_t {
        SIT_TARGET_SENSED = 1,
        SIT_TARGET_ABOVE = 16,
        SIT_TARGET_BELOW = 17,
        NUM_SIT_ENTRIES = 128,
    };

    CombatKnowledge() = default;
    // Gives up the disturbance it holds.
    ~CombatKnowledge() override;

    void Update(float now) override { Knowledge::Update(now); }
    void RevealAllEnemies(float /*time*/) override {}
    bool IsRecentlySensed(Entity* /*pEntity*/) override { return false; }
    void UpdateSituations() override {}

    void SetOwner(CombatNPC* pOwner) { m_pOwner = pOwner; }
    void SetPerception(CombatPerception* pPerception) { m_pPerception = pPerception; }
    CombatNPC* GetOwner() const { return m_pOwner; }
    CombatPerception* GetPerception() const { return m_pPerception; }

    // Raises 4 for an attacker the owner is hostile to; keeps a copy of the
    // damage and its time (seconds) either way.
    void OnDamaged(float time, const DamageData& damage);
    const DamageData& GetLastDamage() const { return m_lastDamage; }
    float GetLastDamageTime() const { return m_lastDamageTime; }

    // Leaving calm tells the owner (OnAlerted with 1) before the state changes.
    void SetAlertState(uint32_t state);
    uint32_t GetAlertState() const { return m_alertState; }

    // Follows a new disturbance (the shared record of the event, with one
    // reference; the previous one is given up) and raises the alert: a
    // first ordinary one makes a calm NPC suspicious, anything else
    // alarmed unless it is in combat. With the pool exhausted it holds none.
    void AddDisturbance(uint32_t kind, const QvV3d& position, float time);
    void ReleaseDisturbance();
    Disturbance* GetDisturbance() const { return m_pDisturbance; }
    uint32_t GetDisturbanceCount() const { return m_disturbanceCount; }

    void SetEvaluationFlags(uint32_t bits) { m_evalFlags |= bits; }
    void ClearEvaluationFlags(uint32_t bits) { m_evalFlags &= ~bits; }
    uint32_t GetEvaluationFlags() const { return m_evalFlags; }

    // A situation of 128 or more asserts "sit < NUM_SIT_ENTRIES", changes
    // nothing and tests clear.
    void SetSituation(uint32_t sit);
    void ResetSituation(uint32_t sit);
    bool IsSituationSet(uint32_t sit) const;
    void ResetSituations();

    void GetReservedNode(GraphNodeHandle& out) const { out = m_reservedNode; }
    void SetWaypointSet(uint32_t id) { m_waypointSet = id; }
    uint32_t GetWaypointSet() const { return m_waypointSet; }
    const QvV3d& GetSideProbePoint() const { return m_sideProbePoint; }
    const QvV3d& GetAimPoint() const { return m_aimPoint; }
    uint32_t GetSideStepIndex() const { return m_sideStepIndex; }
    bool HasTarget() const { return GetTargetRecord() >= 0; }

    // The records as the cover code reads them; without records every
    // question answers none.
    virtual Entity* GetTargetEntity() const { return nullptr; }
    virtual uint32_t GetNumEnemyRecords() const { return 0; }
    // Null for an index out of range.
    virtual Entity* GetEnemy(uint32_t /*record*/) const { return nullptr; }
    virtual bool IsEnemyAlive(uint32_t /*record*/) const { return false; }
    // Current: the record has a navigation node and its hold time is
    // negative or has passed.
    virtual bool IsRecordCurrent(uint32_t /*record*/) const { return false; }
    // The record of the current target, or -1.
    virtual int32_t GetTargetRecord() const { return -1; }
    virtual bool HasValidSighting(uint32_t /*record*/) const { return false; }
    // Game time in seconds of the record's last sighting.
    virtual float GetSightingTime(uint32_t /*record*/) const { return -1.0f; }
    // Where the record remembers its enemy.
    virtual QvV3d GetRememberedPosition(uint32_t /*record*/) const { return QvV3d{0.0f, 0.0f, 0.0f}; }

private:
    CombatNPC* m_pOwner = nullptr;
    CombatPerception* m_pPerception = nullptr;
    float m_targetSoundTime = -1.0f;
    QvV3d m_targetSoundPosition{0.0f, 0.0f, 0.0f};
    DamageData m_lastDamage;
    uint32_t m_evalFlags = 0;
    uint32_t m_situations[NUM_SIT_ENTRIES / 32] = {};
    float m_nextCoverSearchTime = -1.0f;
    float m_lastDamageTime = -1.0f;
    uint32_t m_disturbanceCount = 0;
    Disturbance* m_pDisturbance = nullptr;
    uint32_t m_alertState = ALERT_CALM;
    QvV3d m_sideProbePoint{0.0f, 0.0f, 0.0f};
    uint32_t m_sideProbeIndex = 0;
    QvV3d m_aimPoint{0.0f, 0.0f, 0.0f};
    uint32_t m_aimPointIndex = 0;
    uint32_t m_sideStepIndex = 0;
    uint32_t m_waypointSet = 0;
    uint32_t m_waypointIndex = 0;
    GraphNodeHandle m_reservedNode;
};
