// The player's hand-to-hand machine: stealth or combo, the blows, the
// defence and both tables.
#include "modules/player/handtohand/playerhandtohandsm.h"

#include "modules/npc/combatknowledge.h"
#include "modules/player/player.h"
#include "modules/sentient/handtohand/handtohandmachines.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Runs one hand-to-hand fight from the player's side through two tables that share one machine
// class. The offence table tests for a stealth attack, falls back to a combo, then stays in that
// state until the child machine has ended; the defence table waits on its child alone.
// OnChildCreated gives attack and combo children their opponent through OpponentOf, which yields
// null for a null candidate or one that is no Sentient.
HandToHand* OpponentOf(Entity* pCandidate) {
    Sentient* pSentient =
        pCandidate != nullptr ? Base::QueryInterface<Sentient>(pCandidate, Sentient::s_classId) : nullptr;
    return pSentient != nullptr ? pSentient->GetHandToHand() : nullptr;
}

}  // namespace

// UPPER_BODY_FLAGS is 15, so the four lowest bits are cleared and the rest of the flag word is
// kept.
PlayerHandToHandSM::PlayerHandToHandSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~uint32_t{UPPER_BODY_FLAGS};
    StopSecondaryAnim(0);
}

// Sets all four bits whatever they were before the constructor ran, since no earlier value is
// stored.
PlayerHandToHandSM::~PlayerHandToHandSM() {
    if (m_player == nullptr) return;
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= UPPER_BODY_FLAGS;
}

bool PlayerHandToHandSM::CanStealthAttack(Player* pPlayer, Entity* pCandidate) {
    if (pPlayer == nullptr || pCandidate == nullptr) return false;
    const CombatKnowledge* pKnowledge =
        Base::QueryInterface<CombatKnowledge>(pCandidate, CombatKnowledge::s_classId);
    if (pKnowledge == nullptr || pKnowledge->GetAlertState() != 0) return false;
    const QvV3d toCandidate = QvV3dDifference(pCandidate->GetPosition(), pPlayer->GetPosition());
    // The vector runs from player to candidate, so a positive product means the player is behind:
    // with the player at z 0 and the candidate at z 2 facing +z it is 2, facing -z it is -2.
    // Exactly side-on gives 0 and is refused. Distance plays no part.
    return QvV3dDot(toCandidate, pCandidate->GetAt()) > 0.0f;
}

bool PlayerHandToHandSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    switch (messageID) {
        case kHTHMsg_Stealth: m_stealth = 1; return true;
        case kHTHMsg_ComboUpdate:
            // Reacts to the press itself, so holding the button down does not ask for blow after
            // blow.
            if (IsButtonJustPressed(kAttackButton)) InterruptRoot(Player::INTERRUPT_HTH_NEXT_BLOW);
            return true;
        case kHTHMsg_Done: RemoveFromTree(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerHandToHandSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                            const TransitionData* pTransData) {
    switch (conditionID) {
        case kHTHCond_Stealth:
            return m_player != nullptr && CanStealthAttack(m_player, m_player->GetHandToHandTarget());
        // True at all times, which makes the combo the fallback; stealth has to be tested first or
        // it would never be chosen.
        case kHTHCond_Combo: return true;
        case kHTHCond_StealthDone:
        case kHTHCond_ComboDone:
        // The three waits share one test: the state is left once its child machine is gone.
        case kHTHCond_DefenseDone: return !HasChild();
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void PlayerHandToHandSM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || m_player == nullptr) return;
    HandToHand* pOpponent = OpponentOf(m_player->GetHandToHandTarget());
    switch (pChild->GetClassID()) {
        case HandToHandComboSM::kClassID: static_cast<HandToHandComboSM*>(pChild)->SetTarget(pOpponent); break;
        case HandToHandAttackSM::kClassID:
            static_cast<HandToHandAttackSM*>(pChild)->SetTarget(pOpponent);
            // m_stealth is read as the child is made, so the attack type is 1 only if
            // kHTHMsg_Stealth has been handled by then.
            static_cast<HandToHandAttackSM*>(pChild)->SetAttackType(m_stealth);
            break;
        default: break;
    }
}

bool PlayerHandToHandSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kOffenseTableName)) return false;
    AssertTableNotBuilt(kDefenseTableName);
    StateMachineBuilder offense(kOffenseTableName, pAllocator);
    StateBuilder* pInit = offense.AddState("init");
    StateBuilder* pStealth = offense.AddState("stealth");
    StateBuilder* pCombo = offense.AddState("combo");
    StateBuilder* pDone = offense.AddState("done");
    if (pInit == nullptr || pStealth == nullptr || pCombo == nullptr || pDone == nullptr) return false;
    pInit->AddTransition("stealth", kHTHCond_Stealth);
    pInit->AddTransition("combo", kHTHCond_Combo);
    pStealth->AddEnterMessage(kHTHMsg_Stealth);
    pStealth->AddChildStateMachine(HandToHandAttackSM::kTableName, false);
    pStealth->AddTransition("done", kHTHCond_StealthDone);
    pCombo->AddUpdateMessage(kHTHMsg_ComboUpdate);
    pCombo->AddChildStateMachine(HandToHandComboSM::kTableName, true);
    pCombo->AddTransition("done", kHTHCond_ComboDone);
    pDone->AddEnterMessage(kHTHMsg_Done);
    // Both tables register the same class ID and Create, so one class serves offence and defence.
    // A failure here returns before the defence table is begun.
    if (!offense.RegisterStateMachine(kClassID, &Create, kMachineName)) return false;
    StateMachineBuilder defense(kDefenseTableName, pAllocator);
    StateBuilder* pDefInit = defense.AddState("init");
    StateBuilder* pDefDone = defense.AddState("done");
    if (pDefInit == nullptr || pDefDone == nullptr) return false;
    pDefInit->AddChildStateMachine(HandToHandDefendSM::kTableName, true);
    pDefInit->AddTransition("done", kHTHCond_DefenseDone);
    pDefDone->AddEnterMessage(kHTHMsg_Done);
    return defense.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
