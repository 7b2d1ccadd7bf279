#pragma once

// An NPC's combat knowledge: one record per character the NPC has noticed
// (sight, hearing, damage, reports), the record it has chosen as target, its
// alert state, its situation bits, the disturbance it follows, and the cover,
// abseil and graph nodes it has claimed. The NPC scheduler drives Update and
// UpdateSituations; perception, damage and the NPC's machines reach it at any
// time of the game update. Main thread only.
//
// Records and their list cells come from two pools of kRecordPoolSize shared
// by every knowledge, made on first use: no heap is touched in play. An
// exhausted pool reports "ERROR: out of memory in Pool::Allocate", asserts
// "pNewEnemy" and the adding call answers null; every caller then skips the
// record. Misuse asserts with the texts each call names and changes nothing.
// A destroyed character reads as null everywhere; its record goes at the
// next EvaluateEnemies.

#include <cstdint>
#include <list>

#include "framework/core/attributehandler/attributepacket.h"
#include "graph/navgraph.h"
#include "common/safeptr.h"
#include "common/stdallocator.h"
#include "modules/npc/knowledgerecord.h"
#include "modules/sentient/aisound.h"
#include "modules/sentient/damagedata.h"
#include "vandre/src/qvvector.h"

class AbseilHintNode;
class CombatNPC;
class CombatPerception;
class CoverHintNode;
class Disturbance;
class Entity;
class Gun;
class Sentient;
class WayPoint;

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
    // Situation bits: what the evaluations raise (and the machines test).
    enum : uint32_t {
        SIT_HAS_TARGET = 0,
        SIT_TARGET_SENSED = 1,
        SIT_TARGET_NODE_KNOWN = 2,
        SIT_TARGET_CLOSE = 3,
        SIT_TARGET_FAR = 4,
        SIT_UNDER_THREAT = 5,
        SIT_TARGET_UNARMED = 9,
        SIT_TARGET_HIDING = 11,
        SIT_TARGET_COVERED = 12,
        SIT_CROWDED = 14,
        SIT_TARGET_ENGAGED = 15,
        SIT_TARGET_ABOVE = 16,
        SIT_TARGET_BELOW = 17,
        SIT_TARGET_IN_REACH = 18,
        SIT_OUTNUMBERED = 19,
        SIT_COVER_NODE_UNSAFE = 20,
        SIT_NEXT_COVER_NODE_UNSAFE = 21,
        SIT_COVER_AVAILABLE = 22,
        SIT_COVER_NEAR = 23,
        SIT_ABSEIL_AVAILABLE = 24,
        SIT_AIM_POINT_CLEAR = 25,
        SIT_SIDE_PROBE_CLEAR = 26,
        SIT_WAYPOINT_VIEW = 27,
        SIT_SIDE_STEP_CLEAR = 28,
        NUM_SIT_ENTRIES = 128,
    };
    // Character state flags the knowledge and the perception read.
    enum : uint32_t { STATE_FLAG_FIRING = 1, STATE_FLAG_IN_WALL_COVER = 10 };
    // Records and list cells in each shared pool.
    static constexpr uint32_t kRecordPoolSize = 900;
    // The sound type of a reported enemy.
    static constexpr uint32_t kReportSoundType = 12;

    using EnemyList = std::list<KnowledgeRecord*, StlIAllocatorAdapter<KnowledgeRecord*>>;

    // Makes the shared pools on first use.
    CombatKnowledge();
    // The records, then the disturbance; the nodes stay marked in use (the
    // machines that reserved them free them).
    ~CombatKnowledge() override;

    // Refreshes every character (group 3), then stores now.
    void Update(float now) override;
    // Every other character becomes known as sensed at `time`: any existing
    // record is updated, a hostile one without a record gets one.
    void RevealAllEnemies(float time) override;
    // A valid record sensed less than 0.5 s ago.
    bool IsRecentlySensed(Entity* pEntity) override;
    // Clears all 128 situation bits, then runs each evaluation whose flag
    // is set, in this order: enemies, target, cover, abseil, side probe,
    // aim point, waypoint probe, side step. Each goes through its virtual
    // slot, and each later one sees the target chosen in the same pass.
    void UpdateSituations() override;
    // The target choice: drops the records of gone or dead characters,
    // raises situations 14, 5 and 19, and (unless TARGET_LOCKED) takes the
    // best record as target.
    virtual void EvaluateEnemies();
    // Situations 0-4, 9, 11, 12 and 15-18 of the target record (none
    // without one); a sensed target puts the NPC in combat.
    virtual void EvaluateTarget();
    // While COVER_SEARCH is set and the search time is strictly past, the
    // nearest suitable cover within 60 m becomes the candidate (22, and 23
    // within 3.7 m); otherwise no candidate. Then 20 and 21 for the held and
    // the next cover node when they are compromised.
    virtual void EvaluateCover();
    // The nearest free, unblocked abseil node within 40 m becomes the
    // candidate (24); nothing is reserved here.
    virtual void ReserveAbseilNode();
    // The four probes: each tries one candidate per update and moves its
    // rotating index on (see the indices' getters).
    virtual void EvaluateSideProbe();
    virtual void EvaluateAimPoint();
    virtual void EvaluateWaypointProbe();
    virtual void EvaluateSideStep();

    // The cover evaluation's work. It reads the cover nodes, so it is
    // defined with them, and EvaluateCover runs it through the cover hooks.
    void EvaluateCoverNodes();
    // Whether `pCharacter` may take the candidate cover node now
    // (CoverHintNode::CanUse); false without a candidate.
    bool CanUseCandidateCoverNode(const Entity* pCharacter) const;
    // What the cover module, above the knowledge, does for it: the cover
    // evaluation and the candidate's use test. The cover module's manager
    // installs them while it lives (null removes them; without them there
    // is no candidate, nothing is compromised and no candidate is usable).
    struct CoverHooks {
        void (*evaluate)(CombatKnowledge& knowledge);
        bool (*canUseCandidate)(const CombatKnowledge& knowledge, const Entity* pCharacter);
    };
    static void SetCoverHooks(const CoverHooks* pHooks);

    // The tactical node searches over the navigation graph, from the NPC's
    // current node. Each answers through `out`, empty when it finds nothing
    // (always without a current node). The attack search also answers
    // empty without an active gun. An empty handle handed to the scoring
    // or to IsNodeTaken asserts "nodeHandle": it is never scored (the
    // lowest float) and counts as taken.
    void FindAttackPositionNode(GraphNodeHandle& out);
    void FindStrafeNode(GraphNodeHandle& out);
    void FindNodeAwayFrom(GraphNodeHandle& out, const QvV3d& point);
    // The route of the NPC's path-following machine comes within the
    // radius of the target, toward it, within `ahead` metres of route.
    bool IsPathNearTarget(float ahead, float radius);
    // 0.8 A + B + 3 C + 3 D + 2 E - 10 F - 10 G - 10 H, in that order in f32.
    float ScoreNode(const GraphNodeHandle& node);
    float ScoreSpread(const GraphNodeHandle& node);          // A
    float ScoreTeamProximity(const GraphNodeHandle& node);   // B
    float ScoreEnemyBand(const GraphNodeHandle& node);       // C
    float ScoreFlankAngle(const GraphNodeHandle& node);      // D
    float ScoreTeamVisibility(const GraphNodeHandle& node);  // E
    float ScoreEnemyCloser(const GraphNodeHandle& node);     // F
    // Asserts "pGun" and answers 0.0 without an active gun.
    float ScoreOutOfRange(const GraphNodeHandle& node);      // G
    float ScoreTargetHidden(const GraphNodeHandle& node);    // H
    // Reserved by a team member (the NPC included) or within 2.3 m of one.
    bool IsNodeTaken(const GraphNodeHandle& node);
    // Characters (but the NPC) within 1 m of the line from the NPC to q and
    // between the two.
    uint32_t CountBlockers(const QvV3d& q);
    // True without a target entity.
    bool PassesNearTarget(const QvV3d& q);
    bool IsAcrossTarget(const QvV3d& q);
    // The target character's own node sees the node; false without one.
    bool CanTargetSeeNode(NavGraph* pGraph, const GraphNode* pNode);

    void SetOwner(CombatNPC* pOwner) { m_pOwner = pOwner; }
    void SetPerception(CombatPerception* pPerception) { m_pPerception = pPerception; }
    CombatNPC* GetOwner() const { return m_pOwner; }
    CombatPerception* GetPerception() const { return m_pPerception; }

    // Null for a friendly character (the owner included); else the record,
    // updated by sight, tracked out of sight or made on the first sighting.
    // Asserts "pEntity".
    KnowledgeRecord* RefreshEntity(Entity* pEntity, float time);
    KnowledgeRecord* FindRecord(const Entity* pEntity) const;
    bool InEnemyList(const KnowledgeRecord* pRecord) const;
    // A new record sensed at `time`; a second record for the entity asserts
    // "!InEnemyList(pEntity)". Null on an exhausted pool.
    KnowledgeRecord* AddEnemy(Entity* pEntity, float time);
    // A new empty record (placed by a Note next); null on an exhausted pool.
    KnowledgeRecord* AddRecord();
    // Destroys the listed record and answers the next position; a record not
    // listed asserts "InEnemyList(pEnemy)" and answers `it` unchanged.
    EnemyList::iterator EraseRecord(EnemyList::iterator it);
    bool HasEnemies() const { return !m_enemies.empty(); }
    const EnemyList& GetEnemies() const { return m_enemies; }

    KnowledgeRecord* GetTargetRecord() const { return m_pTargetEnemy; }
    Entity* GetTargetEntity() const { return m_pTargetEnemy != nullptr ? m_pTargetEnemy->GetEnemy() : nullptr; }
    bool HasTarget() const { return m_pTargetEnemy != nullptr; }
    // The target character's aim frame, another target's position; `out`
    // unchanged without a target entity.
    void GetTargetAimPoint(QvV3d& out) const;
    // The target's position and (when pNode is given) its navigation node;
    // zero and an empty handle without a target entity.
    void GetTargetPositionAndNode(QvV3d& out, GraphNodeHandle* pNode) const;
    // Refreshes the entity now and holds its record as target (null for a
    // friendly one); sets TARGET_LOCKED.
    void SetTargetEntity(Entity* pEntity);
    void ClearTarget();
    bool IsTargetSensedNow() const;
    bool IsTargetBeyond10() const;
    bool IsTargetWithin6() const;
    // The target record's node waits 2 to 3 s. Asserts "m_pTargetEnemy".
    void DelayTargetNodeRetry();
    // Armed with rounds, facing and aimed at a target sensed less than 2 s ago.
    bool CanShootTarget() const;
    // The flat direction to the target against the NPC's facing, inclusive.
    bool IsFacingTarget(float cosLimit) const;

    // Raises 4 for an attacker the owner is hostile to, records when it hurt
    // and roughly where it is unless sensed then; keeps a copy of the damage
    // and its time (seconds) either way.
    void OnDamaged(float time, const DamageData& damage);
    const DamageData& GetLastDamage() const { return m_lastDamage; }
    float GetLastDamageTime() const { return m_lastDamageTime; }

    // The notices of heard sounds. Each asserts its missing argument ("pData",
    // "pEnemyEntity", "pFriend") and then does nothing.
    void OnSuspiciousSound(const AISoundData* pData);
    void OnSuspiciousSoundAt(float time, const AISoundData* pData);
    void NoteTargetSound(float time, const AISoundData* pData);
    void OnHeardEnemyFire(float time, const AISoundData* pData, Entity* pEnemyEntity);
    void OnHeardFriendFire(float time, const AISoundData* pData, Entity* pFriend);
    void OnHeardEnemy(float time, const AISoundData* pData, Entity* pEnemyEntity);
    // Combat, and the entity placed (time -1.0) or sensed at `time`.
    void OnEnemyReported(float time, Entity* pEntity);
    // The target was heard within maxAge seconds and within the radius (4.5
    // for a negative one) of the NPC. Asserts "m_pOwner".
    bool HeardTargetRecently(float maxAge, float radius) const;
    float GetTargetSoundTime() const { return m_targetSoundTime; }
    // Sends every listener an AI sound of type 12 naming the entity, from
    // the NPC's position; it is destroyed after the send. A failed
    // allocation asserts "pData" and sends nothing.
    void ReportEnemy(Entity* pEntity);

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
    // Team members answering "CombatNPC" not in combat, the owner included.
    uint32_t CountTeamMatesNotInCombat() const;

    void SetEvaluationFlags(uint32_t bits) { m_evalFlags |= bits; }
    void ClearEvaluationFlags(uint32_t bits) { m_evalFlags &= ~bits; }
    uint32_t GetEvaluationFlags() const { return m_evalFlags; }

    // A situation of 128 or more asserts "sit < NUM_SIT_ENTRIES", changes
    // nothing and tests clear.
    void SetSituation(uint32_t sit);
    void ResetSituation(uint32_t sit);
    bool IsSituationSet(uint32_t sit) const;
    void ResetSituations();

    // Reservations. Each gives up the node held before; a null node clears.
    // The cover node calls are defined with the cover nodes (modules_cover).
    // A cover node in use by another asserts
    // "!m_pCoverNode->InUse() || m_pCoverNode->InUseBy(m_pOwner)", a next
    // cover node the owner may not use "pNode->CanUse(m_pOwner)", an abseil
    // node in use "!m_pAbseilNode->InUse()"; otherwise the node is marked in
    // use (by the owner, for a cover node). A reserved node that is gone
    // (taken away by the level) is given up.
    void SetCoverNode(CoverHintNode* pNode);
    // On the owner's tick: a reserved cover node the level took away is
    // reported once, with the NPC's name; the NPC goes on without it. Only a
    // tick tells, so a level unloading its nodes before its NPCs says
    // nothing.
    void ReportLostCoverNode();
    void SetNextCoverNode(CoverHintNode* pNode);
    CoverHintNode* GetCoverNode() const;
    CoverHintNode* GetNextCoverNode() const;
    void SetAbseilNode(AbseilHintNode* pNode);
    AbseilHintNode* GetAbseilNode() const;
    // The next cover search waits 8 to 13 s.
    void ScheduleCoverSearch();
    float GetNextCoverSearchTime() const { return m_nextCoverSearchTime; }

    void GetReservedNode(GraphNodeHandle& out) const { out = m_reservedNode; }
    // The gun-combat machine claims its destination here.
    void SetReservedNode(const GraphNodeHandle& node) { m_reservedNode = node; }
    void SetWaypointSet(uint32_t id) { m_waypointSet = id; }
    uint32_t GetWaypointSet() const { return m_waypointSet; }
    const QvV3d& GetSideProbePoint() const { return m_sideProbePoint; }
    const QvV3d& GetAimPoint() const { return m_aimPoint; }
    uint32_t GetSideStepIndex() const { return m_sideStepIndex; }
    uint32_t GetSideProbeIndex() const { return m_sideProbeIndex; }
    uint32_t GetAimPointIndex() const { return m_aimPointIndex; }
    uint32_t GetWaypointIndex() const { return m_waypointIndex; }
    WayPoint* GetProbeWaypoint() const;
    CoverHintNode* GetCandidateCoverNode() const;
    AbseilHintNode* GetCandidateAbseilNode() const;

private:
    // Whether the owner is hostile to the entity (never to itself).
    bool IsHostile(Entity* pEntity) const;
    // The existing record of the entity, else a new empty one.
    KnowledgeRecord* FindOrAddRecord(Entity* pEntity);
    // A record from the pool appended to the list; null on exhaustion.
    KnowledgeRecord* NewRecord();
    // The owner's position; zero without one.
    QvV3d OwnerPosition() const;
    // The owner's active gun as a gun, or null.
    Gun* ActiveGun() const;
    // The team as the node score reads it, and the terms that walk it.
    struct TeamMember;
    class TeamView;
    float ScoreSpread(const GraphNodeHandle& node, const TeamView& team);
    float ScoreTeamProximity(const GraphNodeHandle& node, const TeamView& team);
    float ScoreFlankAngle(const GraphNodeHandle& node, const TeamView& team);
    float ScoreTeamVisibility(const GraphNodeHandle& node, const TeamView& team);
    float ScoreNode(const GraphNodeHandle& node, const TeamView& team);
    bool IsNodeTaken(const GraphNodeHandle& node, const TeamView& team);

    EnemyList m_enemies;
    CombatNPC* m_pOwner = nullptr;
    CombatPerception* m_pPerception = nullptr;
    KnowledgeRecord* m_pTargetEnemy = nullptr;
    float m_targetSoundTime = -1.0f;
    QvV3d m_targetSoundPosition{0.0f, 0.0f, 0.0f};
    DamageData m_lastDamage;
    uint32_t m_evalFlags = 0;
    uint32_t m_situations[NUM_SIT_ENTRIES / 32] = {};
    SafePtr<CoverHintNode> m_pCoverNode;
    SafePtr<CoverHintNode> m_pNextCoverNode;
    SafePtr<CoverHintNode> m_pCandidateCoverNode;
    // Whether each reservation was made, so that one whose node the level
    // took away (the pointer emptied) is told from one given up; and
    // whether such a loss waits to be reported.
    bool m_coverNodeHeld = false;
    bool m_nextCoverNodeHeld = false;
    bool m_coverNodeLost = false;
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
    SafePtr<WayPoint> m_pProbeWaypoint;
    SafePtr<AbseilHintNode> m_pCandidateAbseilNode;
    SafePtr<AbseilHintNode> m_pAbseilNode;
    GraphNodeHandle m_reservedNode;
};

// The point of the segment a-b nearest p (a for a segment of no length).
void ClosestPointOnSegment(QvV3d& out, const QvV3d& p, const QvV3d& a, const QvV3d& b);
// The integer part of a random float up to n: 0 to n, n itself rarely.
uint32_t RandomIntegerUpTo(uint32_t n);
