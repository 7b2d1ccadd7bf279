// The scripted-sequence machine: its table, placing and turning the actor,
// the wait at the spot and the action's repeats.
#include "modules/sentient/scriptedsequencesm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/scriptedsequence.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

// Every animation the machine plays gives its root motion: the actor's
// proxy moves by it, and an idle one stops the actor at its spot.
constexpr bool kTakeRoot = true;

// Move types that need neither walking nor turning.
constexpr uint32_t kInPlaceMoves = ScriptedSequence::MOVE_NONE | ScriptedSequence::MOVE_MATRIX |
                                   ScriptedSequence::MOVE_REFERENCE | ScriptedSequence::MOVE_ORIENT;

}  // namespace

ScriptedSequenceSM::ScriptedSequenceSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    m_pSSTarget = Base::QueryInterface<IScriptedSequenceTarget>(GetAnimated(), IScriptedSequenceTarget::s_classId);
    ZU_ASSERT_MSG(m_pSSTarget, "m_pSSTarget");
}

ScriptedSequenceSM::~ScriptedSequenceSM() { m_pSS = nullptr; }

bool ScriptedSequenceSM::BuildStateTable(IAllocator* pAllocator) {
    AssertTableNotBuilt(kTableName);
    StateMachineBuilder builder(kTableName, pAllocator);
    StateBuilder* idle = builder.AddState("idle", -1);
    StateBuilder* gotoSS = builder.AddState("gotoSS", -1);
    StateBuilder* gotoPos = builder.AddState("gotoPos", -1);
    StateBuilder* waitBlocked = builder.AddState("waitBlocked", -1);
    StateBuilder* faceOrient = builder.AddState("faceOrient", -1);
    StateBuilder* waitAtSS = builder.AddState("waitAtSS", -1);
    StateBuilder* action = builder.AddState("action", -1);
    StateBuilder* done = builder.AddState("done", -1);
    if (!idle || !gotoSS || !gotoPos || !waitBlocked || !faceOrient || !waitAtSS || !action || !done) return false;
    idle->AddEnterMessage(MSG_ENTER_IDLE);
    idle->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    idle->AddTransition("gotoSS", COND_BEGIN);
    gotoSS->AddEnterMessage(MSG_PLACE);
    gotoSS->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    gotoSS->AddTransition("gotoPos", COND_WALK);
    gotoSS->AddTransition("waitAtSS", COND_IN_PLACE);
    gotoSS->AddTransition("faceOrient", COND_TURN);
    gotoSS->AddTransition("done", COND_FAILED);
    gotoPos->AddChildStateMachine(FollowPathStateMachine::kTableName, false);
    gotoPos->AddTransition("faceOrient", SM_COND_NO_CHILDREN);
    waitBlocked->AddEnterMessage(MSG_WAIT_IDLE);
    waitBlocked->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    waitBlocked->AddFloatTransition("gotoPos", SM_COND_TIME_IN_STATE, 1.0f);
    faceOrient->AddEnterMessage(MSG_ENTER_FACE);
    faceOrient->AddUpdateMessage(MSG_TURN);
    faceOrient->AddTransition("waitAtSS", COND_FACING);
    waitAtSS->AddEnterMessage(MSG_WAIT_IDLE);
    waitAtSS->AddEnterMessage(MSG_IN_POSITION);
    waitAtSS->AddUpdateMessage(MSG_IN_POSITION);
    waitAtSS->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    waitAtSS->AddTransition("action", COND_ACTION_REQUESTED);
    action->AddEnterMessage(MSG_PLAY_ACTION);
    action->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    action->AddTransition("done", COND_ACTION_OVER);
    action->AddTransition("action", COND_REPEAT);
    done->AddEnterMessage(MSG_DONE);
    return builder.RegisterStateMachine(kClassID, &Create, kMachineName);
}

void ScriptedSequenceSM::SetScriptedSequence(ScriptedSequence* pSequence) { m_pSS = pSequence; }

ScriptedSequence* ScriptedSequenceSM::GetScriptedSequence() const { return m_pSS.Get(); }

ScriptedSequence* ScriptedSequenceSM::LiveSequence() const {
    ScriptedSequence* pSequence = m_pSS.Get();
    return pSequence != nullptr && !pSequence->IsDeleted() ? pSequence : nullptr;
}

void ScriptedSequenceSM::PlayIdle(ScriptedSequence& sequence) {
    if (const char* pIdle = sequence.GetScriptedIdleAnim()) PlayAnim(pIdle, true, true, kTakeRoot, 1.0f);
}

void ScriptedSequenceSM::PlaceActor(ScriptedSequence& sequence) {
    Animated* pActor = GetAnimated();
    if (pActor == nullptr) return;
    const QvMatrix& m = sequence.GetSequenceMatrix();
    switch (sequence.GetMoveType()) {
        case ScriptedSequence::MOVE_PLACE: pActor->SetPosition(m.pos); break;
        case ScriptedSequence::MOVE_MATRIX: pActor->SetMatrixScaled(m); break;
        case ScriptedSequence::MOVE_REFERENCE: {
            QvMatrix reference;
            if (sequence.GetReferenceMatrix(reference)) {
                pActor->SetPosition(reference.pos);
                QvMatrix orientation = reference;
                orientation.pos = {0.0f, 0.0f, 0.0f};
                pActor->SetOrientation(orientation);
            } else {
                SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "ScriptedSequenceSM couldn't find reference obj or tag\n");
                m_flags |= FLAG_FAILED;
            }
            break;
        }
        case ScriptedSequence::MOVE_ORIENT: {
            QvMatrix orientation = m;
            orientation.pos = {0.0f, 0.0f, 0.0f};
            pActor->SetOrientation(orientation);
            break;
        }
        default: break;  // 2 turns in "faceOrient", 4 walks in "gotoPos"
    }
}

void ScriptedSequenceSM::UpdateFacingPoint(ScriptedSequence& sequence) {
    Animated* pActor = GetAnimated();
    if (pActor == nullptr) return;
    // The sequence's own facing is a direction: taken from where the actor
    // stands now, since the turn's root motion still moves it. A point fixed
    // where the turn began would leave it facing that point instead, off
    // the sequence's facing by as much as it moved sideways.
    m_facingPoint = sequence.GetMoveType() == ScriptedSequence::MOVE_FACE_POSITION
                        ? sequence.GetPosition()
                        : QvV3dSum(pActor->GetPosition(), sequence.GetSequenceMatrix().at);
}

bool ScriptedSequenceSM::IsFacing() {
    Animated* pActor = GetAnimated();
    if (pActor == nullptr) return false;
    if (ScriptedSequence* pSequence = LiveSequence()) UpdateFacingPoint(*pSequence);
    const QvV3d at = pActor->GetAt();
    const QvV3d d = QvV3dDifference(m_facingPoint, pActor->GetPosition());
    const float lengths = QvV3dLengthOf(at) * QvV3dLengthOf(d);
    // Standing on the point there is nothing to turn toward.
    if (!(lengths > 0.0f)) return true;
    return QvV3dDot(at, d) / lengths > kFacingCosine;
}

bool ScriptedSequenceSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    if (messageID < MSG_ENTER_IDLE || messageID > MSG_DONE)
        return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    ScriptedSequence* pSequence = LiveSequence();
    if (messageID == MSG_DONE) {
        if (pSequence != nullptr) pSequence->Finish(true);
        RemoveFromTree();
        return true;
    }
    // A sequence deleted meanwhile: the next transition test ends the machine.
    if (pSequence == nullptr) return true;
    Animated* pActor = GetAnimated();
    switch (messageID) {
        case MSG_ENTER_IDLE:
            if (pSequence->GetIdleAnim() != ScriptedSequence::kNoAnim)
                PlayAnimIndex(static_cast<int32_t>(pSequence->GetIdleAnim()), true, true, kTakeRoot, 1.0f);
            else
                m_flags |= FLAG_BEGIN;
            break;
        case MSG_PLACE: PlaceActor(*pSequence); break;
        case MSG_PLAY_ACTION:
            --m_remainingRepeats;
            if (pSequence->GetActionAnim() != ScriptedSequence::kNoAnim)
                PlayAnimIndex(static_cast<int32_t>(pSequence->GetActionAnim()), true, true, kTakeRoot, 1.0f);
            break;
        case MSG_WAIT_IDLE: PlayIdle(*pSequence); break;
        case MSG_IN_POSITION:
            if (!pSequence->IsActionStarted()) pSequence->ProcessInPosition();
            break;
        case MSG_ENTER_FACE:
            if (pActor == nullptr) break;
            UpdateFacingPoint(*pSequence);
            PlayIdle(*pSequence);
            break;
        case MSG_TURN:
            if (pActor == nullptr) break;
            UpdateFacingPoint(*pSequence);
            pActor->TurnTowardsPoint(m_facingPoint, kTurnRate * delta);
            // The idle's root motion replaces the walk's: without it the
            // actor would slide on at walking speed while it turns.
            pActor->ApplyRootMotion();
            break;
        default: break;
    }
    return true;
}

bool ScriptedSequenceSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                            const TransitionData* pTransData) {
    ScriptedSequence* pSequence = LiveSequence();
    if (conditionID == COND_ACTION_OVER)
        return pSequence == nullptr || pSequence->GetActionAnim() == ScriptedSequence::kNoAnim ||
               (IsAnimDone() && m_remainingRepeats == 0);
    if (pSequence == nullptr) {
        // Without its sequence the machine has nothing left to do: it ends
        // as "done" would, from whichever state it is in.
        RemoveFromTree();
        return false;
    }
    const uint32_t moveType = pSequence->GetMoveType();
    switch (conditionID) {
        case COND_BEGIN: return (m_flags & FLAG_BEGIN) != 0;
        case COND_FACING: return IsFacing();
        case COND_IN_PLACE: return (moveType & kInPlaceMoves) != 0;
        case COND_WALK: return moveType == ScriptedSequence::MOVE_WALK;
        case COND_TURN: return (moveType & kInPlaceMoves) == 0 && moveType != ScriptedSequence::MOVE_WALK;
        // A count of 0 went below 0 at the first play and never comes back:
        // the action repeats until the sequence is ended from outside.
        case COND_REPEAT: return IsAnimDone() && m_remainingRepeats != 0;
        case COND_ACTION_REQUESTED:
            if ((m_flags & FLAG_ACTION) == 0) return false;
            m_remainingRepeats = static_cast<int32_t>(pSequence->GetRepeatCount());
            return true;
        case COND_FAILED: return (m_flags & FLAG_FAILED) != 0;
        default: return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void ScriptedSequenceSM::OnChildCreated(StateMachine* pChild) {
    ScriptedSequence* pSequence = LiveSequence();
    if (pChild == nullptr || pSequence == nullptr || pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    auto* pFollow = static_cast<FollowPathStateMachine*>(pChild);
    pFollow->SetTargetPosition(pSequence->GetPosition());
    pFollow->SetIdleAnim(pSequence->GetScriptedIdleAnim());
    pFollow->SetMoveAnim(pSequence->GetScriptedMoveAnim());
}

}  // namespace TOVU::StateMachineSys
