#pragma once

// A character's hand-to-hand unit. It chooses single attacks and
// three-strike combos from its fight data by the situation (who attacks
// whom, with which weapons in hand), runs the hit test of a strike at one
// bone of its owner, engages the struck character's unit in its defence, and
// answers the windows in which a combo may chain its next strike or its
// finishing move. The hand-to-hand machines drive it.
//
// The records it plays point into the unchanged data image (HthView). The
// opponent link is a safe pointer and empties itself when that unit dies.
// A choice holds at most 128 candidates and a move strikes at most 16
// units; more are dropped and reported once. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/entity.h"
#include "modules/sentient/handtohand/hthview.h"

class Sentient;

class HandToHand : public SafePtrTarget {
public:
    // Situation flags: a record is a candidate when its flags hold them all.
    enum : uint32_t {
        SITUATION_ATTACKER_PLAYER = 0x001,
        SITUATION_ATTACKER_NOT_PLAYER = 0x002,
        SITUATION_OPPONENT_PLAYER = 0x004,
        SITUATION_OPPONENT_NOT_PLAYER = 0x008,
        SITUATION_ATTACKER_UNARMED = 0x010,  // weapon class 0 or any but 1, 2, 3
        SITUATION_ATTACKER_CLASS1 = 0x020,
        SITUATION_ATTACKER_CLASS23 = 0x040,
        SITUATION_OPPONENT_UNARMED = 0x080,
        SITUATION_OPPONENT_CLASS1 = 0x100,
        SITUATION_OPPONENT_CLASS23 = 0x200,
    };
    enum : uint32_t { STATE_FLAG_COLLISION = 1 };
    enum : uint32_t { OPTION_USE_OPPONENT_MOVES = 1, OPTION_SHOW_FINISH_WINDOW = 2 };
    enum : uint32_t {
        c_maxCombosConsidered = 128,
        c_maxAttackConsidered = 128,
        c_maxStruck = 16,
        c_numAttackTypes = HthImage::kAttackTypeCount,
    };
    // Defenders stand this far in front of their attacker.
    static constexpr float kDefenderDistance = 1.1f;
    static constexpr float kHitRadius = 0.1f;
    static constexpr uint32_t kHitLayer = 14;
    static constexpr uint32_t kHitMaterial = 31;
    static const char* const s_boneNames[HthImage::kBoneCount];

    HandToHand() = default;
    ~HandToHand() override = default;
    HandToHand(const HandToHand&) = delete;
    HandToHand& operator=(const HandToHand&) = delete;

    // The fight data the manager loaded for the character; not owned.
    void SetData(const HthView* pData) { m_pData = pData; }
    const HthView* GetData() const { return m_pData; }
    // Stores the owner and resolves the four hit-test bones (each asserted).
    void SetOwner(Sentient* pOwner);
    Sentient* GetOwner() const { return m_pOwner; }
    HandToHand* GetOpponent() const { return m_pOpponent.Get(); }
    HthMove GetCurrentMove() const { return m_curMove; }
    HthAttack GetAttack() const { return m_curAttack; }
    HthCombo GetCombo() const { return m_curCombo; }
    uint32_t GetAttackType() const { return m_attackType; }
    uint32_t GetStrikeCount() const { return m_strikeCount; }
    uint32_t GetStateFlags() const { return m_stateFlags; }
    uint32_t GetOptions() const { return m_options; }
    uint32_t GetNumStruck() const { return m_numStruck; }

    void SetCollision(bool on);
    bool IsCollisionEnabled() const { return (m_stateFlags & STATE_FLAG_COLLISION) != 0; }
    void SetUseOpponentMoves(bool on);
    void SetShowFinishWindow(bool on);
    // The animation event's switch of hit testing.
    void SetCollisionEnabled(bool on) { SetCollision(on); }

    // Chooses an attack of the type (0-5; above 5 answers false) and starts
    // its move against the opponent (or null).
    bool StartAttack(HandToHand* pOpponent, uint32_t attackType);
    // Chooses a combo; no strike starts yet.
    bool StartCombo(HandToHand* pOpponent);
    void NextComboStrike();
    void StartComboFinish();

    bool IsChainWindowOpen() const;
    bool IsFinishWindowOpen() const;
    // Asked of the opponent's unit: engaged with `pUnit`, alive and defending.
    bool IsDefendingAgainst(const HandToHand* pUnit) const;

    void GetAttackerPlacement(QvV3d& position, QvV3d& direction) const;
    void GetDefenderPlacement(QvV3d& position, QvV3d& direction) const;

    // Engages this unit in its defence against the attacker's move.
    void DefendAgainst(HandToHand* pAttacker);
    // As DefendAgainst, and the two characters then pass through each other.
    void DefendAgainstGrab(HandToHand* pAttacker);

    uint32_t GetSituationFlags(const HandToHand* pOpponent) const;
    HthCombo PickCombo(const HandToHand* pOpponent) const;
    HthAttack PickAttack(const HandToHand* pOpponent, uint32_t attackType) const;

    virtual void Update(uint32_t gameTimeMs, float frameSeconds);
    // Called by the hand-to-hand machines as they end.
    void EndMachine();
    void ResetMove();

private:
    void StartMove();
    void HitTest();
    // The data a choice reads: the opponent's when asked for and it has some.
    const HthView* SourceData(const HandToHand* pOpponent) const;
    void Engage(HandToHand* pAttacker);
    bool AlreadyStruck(const HandToHand* pUnit) const;

    const HthView* m_pData = nullptr;
    Sentient* m_pOwner = nullptr;
    HthAttack m_curAttack;
    HthCombo m_curCombo;
    uint32_t m_strikeCount = 0;
    HthMove m_curMove;
    SafePtr<HandToHand> m_pOpponent;
    uint32_t m_attackType = 0;
    HandToHand* m_struck[c_maxStruck] = {};
    uint32_t m_numStruck = 0;
    FrameQuery m_bones[HthImage::kBoneCount] = {};
    uint32_t m_stateFlags = 0;
    uint32_t m_options = 0;
};
