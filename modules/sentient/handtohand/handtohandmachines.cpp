// The hand-to-hand machines: their tables, messages and conditions.
#include "modules/sentient/handtohand/handtohandmachines.h"

#include "common/assert.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

// A state: its enter and update messages, and its track child when it has one.
StateBuilder* AddState(StateMachineBuilder& b, const char* name, uint32_t enter, uint32_t update, int child) {
    StateBuilder* s = b.AddState(name, -1);
    if (s == nullptr) return nullptr;
    // An id of 0 means no message, so 0 cannot serve as a message number in these tables.
    if (enter != 0) s->AddEnterMessage(enter);
    if (update != 0) s->AddUpdateMessage(update);
    // A negative value adds no track child; 0 and 1 both add it and differ in the flag passed
    // along.
    if (child >= 0) s->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, child != 0);
    return s;
}

constexpr int kNoChild = -1;

}  // namespace

// --- shared ------------------------------------------------------------------

HandToHandSMBase::HandToHandSMBase(uint32_t tableID, const TypedPtrData* pSMParams, uint32_t stateFlag)
    : AnimateStateMachine(tableID, pSMParams), m_stateFlag(stateFlag) {
    m_pCharacter = Base::QueryInterface<Sentient>(GetAnimated(), Sentient::s_classId);
    // Without a character no flag is set and the unit link stays empty, so the handlers below test
    // the unit before they use it.
    if (m_pCharacter == nullptr) return;
    m_pUnit = Base::QueryInterface<HandToHand>(m_pCharacter, "HandToHand");
    // Other code sees the running machine through this flag; HandToHand::IsDefendingAgainst reads
    // the defend one.
    m_pCharacter->SetStateFlag(m_stateFlag);
}

HandToHandSMBase::~HandToHandSMBase() {
    // The flag is reset here and not in a "done" handler, so it also goes when the machine is
    // destroyed in the middle of a move.
    if (m_pCharacter != nullptr && GetAnimated() != nullptr) m_pCharacter->ResetStateFlag(m_stateFlag);
    // A unit that died first (with its character) has nothing left to end.
    if (HandToHand* pUnit = m_pUnit.Get()) pUnit->EndMachine();
}

void HandToHandSMBase::OnChildCreated(StateMachine* pChild) {
    // The class id is compared first because the cast below is unchecked.
    if (pChild == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID) return;
    HandToHand* pUnit = m_pUnit.Get();
    if (pUnit == nullptr) return;
    QvV3d position, direction;
    // Read once, as the child is created. If the opponent moves afterwards, the goal handed to the
    // child stays the same.
    GetPlacement(*pUnit, position, direction);
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(
        position, direction, TrackToPositionAndDirectionSM::MOVE_FLAG_KEEP_VELOCITY, kPlacementSeconds);
}

void HandToHandSMBase::Play(int32_t index) { PlayAnimIndex(index, true, true, false, 1.0f); }

// The update messages of the playing states come here, so during a move the animation's root
// motion carries the character.
void HandToHandSMBase::Motion() {
    if (m_pCharacter != nullptr) m_pCharacter->ApplyRootMotion();
}

// --- attack ------------------------------------------------------------------

HandToHandAttackSM::HandToHandAttackSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams, Sentient::STATE_FLAG_HTH_ATTACK) {}

// The path is init, attack, done. Numbers given to AddState are messages and numbers given to
// AddTransition are conditions. The two are counted separately: message 11 starts the attack,
// while condition 11 asks whether the animation is over.
bool HandToHandAttackSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* init = AddState(b, "init", 11, 0, kNoChild);
    StateBuilder* attack = AddState(b, "attack", 12, 13, 1);
    StateBuilder* done = AddState(b, "done", 14, 0, kNoChild);
    if (init == nullptr || attack == nullptr || done == nullptr) return false;
    // Conditions 10 and 9 are opposites, so init leaves by exactly one of them, depending on what
    // message 11 stored in m_started.
    init->AddTransition("attack", 10);
    init->AddTransition("done", 9);
    attack->AddTransition("done", 11);
    return b.RegisterStateMachine(kClassID, &Create, "HandToHandAttackSM");
}

bool HandToHandAttackSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    HandToHand* pUnit = GetUnit();
    switch (messageID) {
        // A missing unit, an attack type out of range or no fitting record all give false, and the
        // machine goes to "done" without playing anything.
        case 11: m_started = pUnit != nullptr && pUnit->StartAttack(m_pTarget.Get(), m_attackType); return true;
        case 12:
            // Relies on "init" having run StartAttack first, which sets the current move.
            if (pUnit != nullptr && pUnit->GetCurrentMove().IsValid()) Play(pUnit->GetCurrentMove().GetAttackerAnim());
            return true;
        case 13: Motion(); return true;
        case 14: RemoveFromTree(); return true;
        default: return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool HandToHandAttackSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                            const TransitionData* pTransData) {
    switch (conditionID) {
        case 9: return !m_started;
        case 10: return m_started;
        case 11: return IsAnimDone();
        default: return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// --- combo -------------------------------------------------------------------

HandToHandComboSM::HandToHandComboSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams, Sentient::STATE_FLAG_HTH_ATTACK) {}

// The strike state is entered once per strike: its transition to itself runs message 12 again,
// which advances the combo. A finish is the last move and can lead only to "done".
bool HandToHandComboSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* init = AddState(b, "init", 11, 0, kNoChild);
    StateBuilder* strike = AddState(b, "strike", 12, 13, 0);
    StateBuilder* finish = AddState(b, "finish", 14, 15, 0);
    StateBuilder* done = AddState(b, "done", 16, 0, kNoChild);
    if (init == nullptr || strike == nullptr || finish == nullptr || done == nullptr) return false;
    init->AddTransition("strike", 11);
    init->AddTransition("done", 12);
    // "finish" before "strike": a request inside both windows finishes.
    strike->AddTransition("done", 15);
    // The order also matters for the request itself: condition 13 leaves it set, while condition
    // 14 clears it. Tested the other way round, the request would be gone before the finish could
    // see it.
    strike->AddTransition("finish", 13);
    strike->AddTransition("strike", 14);
    finish->AddTransition("done", 16);
    return b.RegisterStateMachine(kClassID, &Create, "HandToHandComboSM");
}

bool HandToHandComboSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    HandToHand* pUnit = GetUnit();
    switch (messageID) {
        case 11:
            AddInterruptMask(INTERRUPT_NEXT_STRIKE);
            // Chooses the combo without starting a strike; the first one starts on entering
            // "strike".
            m_started = pUnit != nullptr && pUnit->StartCombo(m_pTarget.Get());
            return true;
        case 12:
        case 14:
            if (pUnit == nullptr) return true;
            // The unit has to move on before Play, because both calls replace the current move
            // whose animation is played next.
            if (messageID == 12)
                pUnit->NextComboStrike();
            else
                pUnit->StartComboFinish();
            if (pUnit->GetCurrentMove().IsValid()) Play(pUnit->GetCurrentMove().GetAttackerAnim());
            return true;
        case 13:
        case 15: Motion(); return true;
        case 16: RemoveFromTree(); return true;
        default: return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

// Holds the tests shared by the next strike and the finish: the opponent is defending against this
// unit, a request was raised, and strike 1 or 2 is the last one started. After strike 3 nothing
// can follow.
bool HandToHandComboSM::RequestAllowed(bool consume) {
    HandToHand* pUnit = GetUnit();
    HandToHand* pOpponent = pUnit != nullptr ? pUnit->GetOpponent() : nullptr;
    // Returns before the request is touched, so one raised before the blow has landed is not
    // consumed by this test and can still count once the opponent defends.
    if (pOpponent == nullptr || !pOpponent->IsDefendingAgainst(pUnit)) return false;
    // A consumed request made outside the window is dropped, not kept.
    const bool requested = consume ? TestAndClearFlags(INTERRUPT_NEXT_STRIKE) : TestFlags(INTERRUPT_NEXT_STRIKE);
    const uint32_t n = pUnit->GetStrikeCount();
    return requested && n >= 1 && n <= HthCombo::kWindowCount;
}

bool HandToHandComboSM::NextStrikeAllowed() {
    // The request is consumed before the window is looked at. If it is raised at 0.3 and the
    // window opens at 0.5, it is lost and has to be raised again after 0.5.
    if (!RequestAllowed(true)) return false;
    HandToHand* pUnit = GetUnit();
    // The unit cannot be null here, as RequestAllowed has just answered true. With one strike
    // started this looks for strike 2; a combo may have fewer than three, and then the machine
    // waits for the animation to end.
    return pUnit->GetCombo().GetStrike(pUnit->GetStrikeCount() + 1).Exists() && pUnit->IsChainWindowOpen();
}

bool HandToHandComboSM::FinishAllowed() {
    // Leaves the request set, so that when no finish is possible condition 14 can still use it for
    // the next strike.
    if (!RequestAllowed(false)) return false;
    HandToHand* pUnit = GetUnit();
    // Uses the count itself, not the count plus one: the finish replaces what follows the current
    // strike.
    return pUnit->GetCombo().GetFinish(pUnit->GetStrikeCount()).Exists() && pUnit->IsFinishWindowOpen();
}

bool HandToHandComboSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    switch (conditionID) {
        case 11: return m_started;
        case 12: return !m_started;
        case 13: return FinishAllowed();
        case 14: return NextStrikeAllowed();
        case 15:
        case 16: return IsAnimDone();
        default: return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// --- defend ------------------------------------------------------------------

HandToHandDefendSM::HandToHandDefendSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams, Sentient::STATE_FLAG_HTH_DEFEND) {}

// From "init" the blow leads to "hit" or "kill". A new blow during "hit" goes back to "init",
// where the choice is made again with the health and move of that time. "kill" has no such way
// back: once chosen, it runs to its end.
bool HandToHandDefendSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* init = AddState(b, "init", 11, 0, kNoChild);
    StateBuilder* hit = AddState(b, "hit", 12, 13, 1);
    StateBuilder* kill = AddState(b, "kill", 14, 15, 1);
    StateBuilder* done = AddState(b, "done", 17, 0, kNoChild);
    if (init == nullptr || hit == nullptr || kill == nullptr || done == nullptr) return false;
    init->AddTransition("hit", 9);
    init->AddTransition("kill", 10);
    hit->AddTransition("done", 11);
    hit->AddTransition("init", 12);
    kill->AddTransition("done", 13);
    return b.RegisterStateMachine(kClassID, &Create, "HandToHandDefendSM");
}

float HandToHandDefendSM::BlowDamage() const {
    HandToHand* pUnit = GetUnit();
    // Reads the defender's own unit, which holds a copy of the attacker's move since it was
    // engaged. Without a valid move the blow does 0 damage.
    return pUnit != nullptr && pUnit->GetCurrentMove().IsValid() ? pUnit->GetCurrentMove().GetDamage() : 0.0f;
}

void HandToHandDefendSM::SendDamage(bool withInstigator) {
    HandToHand* pUnit = GetUnit();
    if (m_pCharacter == nullptr || pUnit == nullptr) return;
    HandToHand* pOpponent = pUnit->GetOpponent();
    // The attacker is named as instigator only on request and while the opponent link still holds;
    // otherwise the damage has none.
    Entity* pInstigator = withInstigator && pOpponent != nullptr ? pOpponent->GetOwner() : nullptr;
    DamageData blow(pInstigator, nullptr, BlowDamage(), DAMAGE_TYPE_HANDTOHAND, nullptr, nullptr, nullptr, nullptr, 0);
    if (EventScheduler* pScheduler = EventScheduler::GetSingletonPtr())
        pScheduler->SendDelayedMsg(iMsgDamage, m_pCharacter, 0.0f, blow.AsMsgData(), false);
    else
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, blow.AsMsgData()), m_pCharacter);
}

bool HandToHandDefendSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    HandToHand* pUnit = GetUnit();
    switch (messageID) {
        // "init" is entered again after each new blow, so this can run several times in one
        // machine.
        case 11: AddInterruptMask(INTERRUPT_NEW_BLOW); return true;
        case 12:
            if (pUnit != nullptr && pUnit->GetCurrentMove().IsValid())
                Play(pUnit->GetCurrentMove().GetDefenderSurviveAnim());
            // A blow that is survived does its damage only while the opponent's unit still exists.
            // The one in "kill" below is sent in either case, but without an instigator.
            if (pUnit != nullptr && pUnit->GetOpponent() != nullptr) SendDamage(true);
            return true;
        case 14:
            if (pUnit != nullptr && pUnit->GetCurrentMove().IsValid())
                Play(pUnit->GetCurrentMove().GetDefenderDeathAnim());
            SendDamage(false);
            return true;
        case 13:
        case 15: Motion(); return true;
        case 17: RemoveFromTree(); return true;
        default: return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool HandToHandDefendSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                            const TransitionData* pTransData) {
    switch (conditionID) {
        case 9:
        case 10: {
            const float health = m_pCharacter != nullptr ? m_pCharacter->GetHealth() : 0.0f;
            // Health is compared before this blow's damage is sent, as that happens on entering
            // "hit" or "kill". With damage 30, health 31 survives and health 30 does not. Without
            // a character, health counts as 0.
            return conditionID == 9 ? health > BlowDamage() : health <= BlowDamage();
        }
        case 11:
        case 13: return IsAnimDone();
        // Clears the interrupt as it reads it, so one new blow sends the machine back to "init"
        // once.
        case 12: return TestAndClearFlags(INTERRUPT_NEW_BLOW);
        default: return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool BuildHandToHandStateTables(IAllocator* pAllocator) {
    // Each result is stored before they are combined, so a table that fails does not keep the
    // others from being built.
    const bool attack = HandToHandAttackSM::BuildStateTable(pAllocator);
    const bool combo = HandToHandComboSM::BuildStateTable(pAllocator);
    const bool defend = HandToHandDefendSM::BuildStateTable(pAllocator);
    return attack && combo && defend;
}

}  // namespace TOVU::StateMachineSys
