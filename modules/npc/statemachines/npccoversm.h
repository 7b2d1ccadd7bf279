#pragma once

// The cover fight: "CoverST" takes the cover node the knowledge reserved,
// dashes to it ("CoverDashST") and then cycles from the node between idling
// ("CoverIdleST"), peeking ("CoverPeekST") and shooting ("CoverShotST"); it
// vaults over the cover toward an enemy that rushes it ("CoverHurdleST").
//
// Every machine here works on the knowledge's current cover node (the dash
// on its destination node). A node that is missing where one is needed is
// reported ("pNode", "pNode && pNPC") and the step is skipped: the parent's
// conditions then end the cover fight. Main thread only, within the NPC's
// tick.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"
#include "vandre/src/qvvector.h"

class CombatNPC;
class CoverHintNode;

namespace TOVU::StateMachineSys {

class CoverSM : public NPCMachine<CoverSM, NPCSM_Cover> {
public:
    static constexpr const char* kTableName = "CoverST";
    static constexpr const char* kMachineName = "CoverSM";
    // Peek sides of a node open to both sides.
    enum : int32_t { SIDE_ONE = 1, SIDE_TWO = 2 };

    CoverSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~CoverSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The side a two-sided node is looked round: toward the recorded target,
    // else a coin flip. A node of another type is reported and answers side
    // 1 from its facing side all the same.
    static int32_t ChoosePeekSide(const CoverHintNode* pNode, CombatNPC* pNPC);
    // Where the NPC stands to act from the node: the exposed position of a
    // one-sided node, or of the side chosen on a two-sided one.
    static void GetExposedPosition(const CoverHintNode* pNode, CombatNPC* pNPC, QvV3d& out);
    // The target closes on the node from in front of it, at a run, between
    // 10.668 m and 30.48 m away.
    static bool IsTargetRushingNode(CombatNPC* pNPC, const CoverHintNode* pNode);
    // Nothing stands where a vault over the node lands.
    static bool IsHurdleLandingClear(CombatNPC* pNPC, const CoverHintNode* pNode);
    bool ShouldHurdle(float now);

    float GetNextPeekTime() const { return m_nextPeekTime; }

private:
    float m_hurdleHoldStart = -1.0f;
    float m_nextPeekTime = -1.0f;
};

class CoverDashSM : public NPCMachine<CoverDashSM, NPCSM_CoverDash> {
public:
    static constexpr const char* kTableName = "CoverDashST";
    static constexpr const char* kMachineName = "CoverDashSM";
    // Snap shots only from farther than about 11.2 m from the node.
    static constexpr float kSnapShotMinDistSq = 125.0f;
    static constexpr float kSnapShotSpacing = 5.0f;
    static constexpr float kFireHoldSeconds = 0.5f;

    CoverDashSM(uint32_t tableID, const TypedPtrData* pSMParams);
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    bool CanSnapShot(float now) const;
    // In one of the two distance bands short of a low-wall node that allows
    // the roll, with no team-mate in the way.
    bool CanRollIntoCover() const;
    // The roll's animation for the NPC's heading toward the node, turning it
    // to the roll's direction; none without a destination node.
    const char* PlayDiveRoll();
    void UpdateFireOnTheMove(uint32_t gameTimeMs, float delta);

    float GetLastShotTime() const { return m_lastShotTime; }
    float GetExtraShotDelay() const { return m_extraShotDelay; }

private:
    float m_fireHoldStart = -1.0f;
    float m_lastShotTime = -1.0f;
    float m_extraShotDelay;
};

class CoverHurdleSM : public NPCMachine<CoverHurdleSM, NPCSM_CoverHurdle> {
public:
    static constexpr const char* kTableName = "CoverHurdleST";
    static constexpr const char* kMachineName = "CoverHurdleSM";
    // A shot in this part of the vault kills, on a node that allows it.
    static constexpr float kDeathWindowStart = 0.825f;
    static constexpr float kDeathWindowEnd = 0.9f;

    using BoundMachine::BoundMachine;
    // A vaulter that died leaves its node disabled for vaulting and free;
    // every vaulter moves with collision again and gives up the node.
    ~CoverHurdleSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    bool IsInHurdleDeathWindow() const;
};

class CoverShotSM : public NPCMachine<CoverShotSM, NPCSM_CoverShot> {
public:
    static constexpr const char* kTableName = "CoverShotST";
    static constexpr const char* kMachineName = "CoverShotSM";
    static constexpr float kFireWindowSeconds = 16.0f;
    static constexpr float kPeekSpacing = 5.0f;
    static constexpr float kPeekChance = 0.6f;

    CoverShotSM(uint32_t tableID, const TypedPtrData* pSMParams);
    // The gun goes back to the right hand.
    ~CoverShotSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    bool ShouldStopFiring(float now) const;
    bool MustLeaveCover();
    bool IsTargetWorthShooting(float now) const;
    bool ShouldExpose(float now) const;
    bool IsTargetOnOpenSide() const;
    // The animation triples of firing blind round (or over) the cover and of
    // peeking out to fire; an NPC without a gun animation type is reported
    // and keeps the names it had.
    void SetupBlindFire();
    void SetupPeekFire();

    const char* GetToFireAnim() const { return m_pToFireAnim; }
    const char* GetFireAnim() const { return m_pFireAnim; }
    const char* GetFromFireAnim() const { return m_pFromFireAnim; }
    bool IsGunInRightHand() const { return m_gunInRightHand; }
    const QvV3d& GetExposedPosition() const { return m_exposedPosition; }

private:
    // The side the node is acted from: its open side, or the chosen side of
    // a node open to both.
    int32_t GetFireSide() const;

    QvV3d m_exposedPosition{0.0f, 0.0f, 0.0f};
    float m_fireWindowStart;
    float m_lastPeekEnd = -1.0f;
    float m_fireWindow = kFireWindowSeconds;
    const char* m_pFireAnim = nullptr;
    const char* m_pToFireAnim = nullptr;
    const char* m_pFromFireAnim = nullptr;
    bool m_gunInRightHand = true;
};

class CoverIdleSM : public NPCMachine<CoverIdleSM, NPCSM_CoverIdle> {
public:
    static constexpr const char* kTableName = "CoverIdleST";
    static constexpr const char* kMachineName = "CoverIdleSM";
    static constexpr float kIdleSeconds = 1.5f;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The idle for the NPC's gun at the node (crouched behind a low wall).
    static const char* GetIdleAnim(CombatNPC* pNPC, const CoverHintNode* pNode);
};

class CoverPeekSM : public NPCMachine<CoverPeekSM, NPCSM_CoverPeek> {
public:
    static constexpr const char* kTableName = "CoverPeekST";
    static constexpr const char* kMachineName = "CoverPeekSM";
    static constexpr uint32_t kNumPeekAnims = 6;
    static const char* const s_peekAnims[kNumPeekAnims];

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // Index into s_peekAnims for the NPC's gun, the node's type and side.
    static uint32_t GetPeekAnimIndex(CombatNPC* pNPC, const CoverHintNode* pNode, int32_t side);
};

// All six cover tables; false when one is refused.
bool BuildCoverStateTables(IAllocator* pAllocator);

}  // namespace TOVU::StateMachineSys
