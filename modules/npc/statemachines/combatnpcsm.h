#pragma once

// CombatNPCSM: the base of every NPC machine. It binds the machine to the
// combat NPC that owns the tree, its knowledge and its perception (fixed
// for the machine's life: the NPC removes its tree before it goes), and
// gives the NPC tables their shared animation choices, each a constant
// name picked from the NPC's gun, stance (crouched: state flag 7,
// abseiling: 23) and alert state. It handles no message or condition
// numbers of its own: an NPC machine treats messages from 11 and
// conditions from 9 as its own and passes the rest to the library.
//
// Built on an entity that is no combat NPC it asserts "bValid && pVoid"
// and every choice answers none. Main thread only, within the NPC's tick.

#include <cstdint>

#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"

class CombatNPC;
class CombatKnowledge;
class CombatPerception;
class GraphNodeHandle;
class Gun;

namespace TOVU::StateMachineSys {

class FollowPathStateMachine;

class CombatNPCSM : public AnimateStateMachine {
public:
    static constexpr uint32_t kClassID = 0x2A3F0009;
    // The move animation walks within this squared distance (9.144 m) of
    // the disturbance it follows.
    static constexpr float kWalkToDisturbanceDistSq = 83.61274f;

    CombatNPCSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~CombatNPCSM() override;

    uint32_t GetClassID() const override { return kClassID; }

    // Turns toward the knowledge's target by at most the NPC's turn rate
    // times dt; nothing without a target.
    void TurnTowardsTarget(float dt);
    // Sets the NPC's graph client's speed so its point leads the NPC by
    // about 1 m at the NPC's own speed, then advances it by dt. A step of no
    // time (the first tick after a freeze) is skipped, as the speed divides
    // by it.
    void StepGraphClient(float dt);
    // Sends a path child to the node's position with the idle and the given
    // move animation. An invalid node (asserting `nodeText`) or one without
    // a position (asserting "pos") has nowhere to send it: the walk ends
    // where the NPC stands.
    void SendPathToNode(FollowPathStateMachine* pPath, const GraphNodeHandle& node, const char* nodeText,
                        const char* moveAnim);

    // Bursts fired on the move: the first call stamps the time; later,
    // more than 0.25 s after the last burst and while no burst fires (state
    // flag 1), a target in sight and rounds in the clip start a
    // "BurstFireNoAnimST" child. While one fires the time follows it.
    void FireBurstsOnTheMove(uint32_t gameTimeMs, float delta, float* pLastBurstTime);

    // Armed only: asserts "gunAnimType != Gun::NPCANIMTYPE_NONE" (the
    // holster "gt != Gun::NPCANIMTYPE_NONE") and answers none unarmed.
    const char* GetAimShootAnim() const;
    const char* GetReloadAnim() const;
    const char* GetHolsterAnim() const;
    const char* GetIdleAnim() const;
    // At alert 2 or 3 it asserts "pDisturbance" without a disturbance and
    // runs, as the place it would walk to is unknown.
    const char* GetMoveAnim() const;
    const char* GetWalkAnim() const;
    const char* GetSignalAnim() const;
    const char* GetAllClearAnim() const;
    const char* GetSearchWalkAnim() const;
    const char* GetDiveRollAnim() const;
    // None for a rocket launcher.
    const char* GetDodgeAnim() const;

    // The idle and move choices for an NPC without a machine (its scripted
    // sequences use them); none for null.
    static const char* ChooseIdleAnim(CombatNPC* pNPC);
    static const char* ChooseMoveAnim(CombatNPC* pNPC);

    // The NPC's active item as a gun; null when it holds none or no gun.
    Gun* GetActiveGun() const;

    CombatNPC* GetNPC() const { return m_pNPC; }
    CombatKnowledge* GetKnowledge() const { return m_pKnowledge; }
    CombatPerception* GetPerception() const { return m_pPerception; }

protected:
    CombatNPC* m_pNPC = nullptr;
    CombatKnowledge* m_pKnowledge = nullptr;
    CombatPerception* m_pPerception = nullptr;
};

// An NPC machine: its entry of the class ids, its create function and the
// constructors of `Parent`, the NPC machine base unless its family shares
// another over it.
template <class Machine, uint32_t ClassID, class Parent = CombatNPCSM>
using NPCMachine = BoundMachine<Machine, ClassID, Parent>;

}  // namespace TOVU::StateMachineSys
