// The vehicle scripted-sequence machines and the car's table.
#include "modules/vehicleai/vehiclescriptedsequencesm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehiclebrain.h"
#include "modules/vehicleai/vehiclefollowpath.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

// Kinds that need neither travel nor facing.
constexpr uint32_t kInPlaceKinds = ScriptedSequence::MOVE_NONE | ScriptedSequence::MOVE_MATRIX |
                                   ScriptedSequence::MOVE_REFERENCE | ScriptedSequence::MOVE_ORIENT;
// The four trailing arguments of PlayAnim and PlayAnimIndex by name. Idle, waiting and action
// animations are all started with the same set, so a change here alters all three.
constexpr bool kBlend = true;
constexpr bool kForce = true;
constexpr bool kTakeRoot = false;
constexpr float kAnimSpeed = 1.0f;

// Takes the matrix by value, so the sequence's or the reference's own matrix keeps its position.
// Place uses it to hand over a pure orientation.
QvMatrix WithoutPosition(QvMatrix m) {
    m.pos = {0.0f, 0.0f, 0.0f};
    return m;
}

}  // namespace

// The target is the vehicle's brain seen through its IScriptedSequenceTarget side. PlayTargetAnim
// tests the pointer again, so a brain that is missing here costs only the waiting animation there.
VehicleScriptedSequenceSM::VehicleScriptedSequenceSM(uint32_t tableID, const VehicleSMParams* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    m_pSSTarget = m_pVehicleBrain;
    ZU_ASSERT_MSG(m_pSSTarget, "m_pSSTarget");
}

// Lets go of the sequence without finishing it. Finish is called when the done state sends
// MSG_DONE, so a machine destroyed before that point makes no such call here.
VehicleScriptedSequenceSM::~VehicleScriptedSequenceSM() { m_pSS = nullptr; }

// A sequence of another class leaves m_pSS empty. The stage messages then assert and do nothing,
// and the three move kind conditions answer false.
void VehicleScriptedSequenceSM::SetScriptedSequence(ScriptedSequence* pSequence) {
    m_pSS = Base::QueryInterface<VehicleScriptedSequence>(pSequence, VehicleScriptedSequence::s_classId);
}

void VehicleScriptedSequenceSM::PlayTargetAnim() {
    if (m_pSSTarget == nullptr) return;
    if (const char* pAnim = m_pSSTarget->GetScriptedIdleAnim()) PlayAnim(pAnim, kBlend, kForce, kTakeRoot, kAnimSpeed);
}

// Applies the move kind on entering gotoSS. MOVE_PLACE sets only the position: it is no in-place
// kind, so the table goes on to faceOrient for the turn. Travelling and facing kinds leave through
// the default case with position, orientation and speed untouched.
void VehicleScriptedSequenceSM::Place(VehicleScriptedSequence& sequence) {
    BaseVehicle* pVehicle = GetVehicle();
    const QvMatrix& m = sequence.GetSequenceMatrix();
    switch (sequence.GetMoveType()) {
        case ScriptedSequence::MOVE_PLACE: pVehicle->SetPosition(m.pos); break;
        case ScriptedSequence::MOVE_MATRIX: pVehicle->SetMatrixScaled(m); break;
        case ScriptedSequence::MOVE_REFERENCE: {
            QvMatrix reference;
            if (sequence.GetReferenceMatrix(reference)) {
                pVehicle->SetPosition(reference.pos);
                pVehicle->SetOrientation(WithoutPosition(reference));
            } else {
                SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "VehicleScriptedSequenceSM couldn't find reference obj or tag\n");
                // The flag is not cleared again in this machine. COND_FAILED reads it right after
                // this message and takes the table to done.
                m_flags |= FLAG_FAILED;
            }
            break;
        }
        case ScriptedSequence::MOVE_ORIENT: pVehicle->SetOrientation(WithoutPosition(m)); break;
        default: return;  // no placement, the motion stays
    }
    // A placed vehicle starts from rest.
    void* pWheeled = nullptr;
    // Reached by every kind that breaks out of the switch, including MOVE_ORIENT and a reference
    // that was not found. A vehicle that is not wheeled, or has no chassis yet, is not stopped
    // here.
    if (pVehicle->QueryInterface(WheeledVehicle::s_classId, &pWheeled) && pWheeled != nullptr)
        if (HavokWheeledVehicle* pChassis = static_cast<WheeledVehicle*>(pWheeled)->GetHavokVehicle()) pChassis->Stop();
}

// Runs on each entry to the action state, so it also starts every repeat. The count was loaded by
// COND_ACTION_BEGUN: with a repeat count of 3 it reads 2 during the first play, 1 during the
// second and 0 during the last, which is the value IsWaitOver looks for.
void VehicleScriptedSequenceSM::StartAction(uint32_t gameTimeMs) {
    VehicleScriptedSequence* pSequence = m_pSS.Get();
    ZU_CHECK_MSG(pSequence, , "m_pSS");
    --m_actionRepeats;
    if (pSequence->GetActionAnim() != ScriptedSequence::kNoAnim)
        PlayAnimIndex(static_cast<int32_t>(pSequence->GetActionAnim()), kBlend, kForce, kTakeRoot, kAnimSpeed);
    // Without the timed flag the animation alone decides when the action ends. The start time, the
    // target and the behaviour belong to timed actions only.
    if (!(pSequence->GetVehicleFlags() & VehicleScriptedSequence::VFLAG_TIMED)) return;
    m_actionStartTime = float(gameTimeMs) / 1000.0f;
    // The target goes into the knowledge before the behaviour starts, so the behaviour finds it
    // from its first step. An identifier that resolves to no entity passes null. MSG_DONE clears
    // the target again.
    GetVehicleKnowledge()->SetTargetEnemy(pSequence->FindTargetEntity());
    GetVehicleBrain()->StartBehaviour(pSequence->GetTimedBehaviour(), this);
}

// Asking changes state: the first call uses up the guard, so ask once per evaluation. A timed
// action ends by the clock alone. Started at 12000 ms with the default wait of 3 seconds, it is
// not over at 15000 ms, because 3.0 is not greater than 3.0, but it is over at 15016 ms.
bool VehicleScriptedSequenceSM::IsWaitOver(uint32_t gameTimeMs) {
    const VehicleScriptedSequence* pSequence = m_pSS.Get();
    const uint32_t guard = m_firstWaitGuard;
    m_firstWaitGuard = 0;
    if (pSequence != nullptr && (pSequence->GetVehicleFlags() & VehicleScriptedSequence::VFLAG_TIMED))
        return float(gameTimeMs) / 1000.0f - m_actionStartTime > pSequence->GetWaitTime();
    // The first check of an untimed action answers false whatever the animation says, so even a
    // sequence without an action animation stays in the action state for one more check.
    if (guard) return false;
    // A lost sequence or one without an animation has nothing to wait for. Otherwise the current
    // play must be done and no repeats may be left.
    return pSequence == nullptr || pSequence->GetActionAnim() == ScriptedSequence::kNoAnim ||
           (IsAnimDone() && m_actionRepeats == 0);
}

bool VehicleScriptedSequenceSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                              uint32_t messageID, const MessageData* pMsgData) {
    // Messages 11 to 18 are this machine's own and everything else goes to the base. A new message
    // needs a number inside this range and a case below, or it never reaches the switch.
    if (messageID < MSG_IDLE || messageID > MSG_DONE)
        return VehicleAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    VehicleScriptedSequence* pSequence = m_pSS.Get();
    // Handled before the sequence check on purpose: a machine whose sequence is gone must still
    // leave the tree. The target is cleared before Finish, and removal comes last, with no member
    // used after it.
    if (messageID == MSG_DONE) {
        if (pSequence != nullptr) {
            GetVehicleKnowledge()->ClearTargetEnemy();
            pSequence->Finish(true);
        }
        RemoveFromTree();
        return true;
    }
    ZU_CHECK_MSG(pSequence, true, "m_pSS");
    switch (messageID) {
        case MSG_IDLE:
            if (pSequence->GetIdleAnim() != ScriptedSequence::kNoAnim)
                PlayAnimIndex(static_cast<int32_t>(pSequence->GetIdleAnim()), kBlend, kForce, kTakeRoot, kAnimSpeed);
            break;
        case MSG_PLACE: Place(*pSequence); break;
        case MSG_START_ACTION: StartAction(gameTimeMs); break;
        // OnWaitStarted is the hook for derived machines. It runs after the target's waiting
        // animation has been requested, so an animation played there comes second.
        case MSG_WAIT_ANIM:
            PlayTargetAnim();
            OnWaitStarted();
            break;
        // Sent on entry to waitAtSS and again on each update there. The test stops the calls to
        // ProcessInPosition once the sequence reports its action as started.
        case MSG_IN_POSITION:
            if (!pSequence->IsActionStarted()) pSequence->ProcessInPosition();
            break;
        // The point is fixed once, on entry, and MSG_TURN and COND_FACING both use it. For kinds
        // other than MOVE_FACE_POSITION it lies 100 units along the sequence's at axis: a vehicle
        // at (10, 0, 5) with an axis of (0, 0, 1) faces (10, 0, 105). Such a distant point keeps
        // the wanted direction nearly constant if the vehicle shifts a little.
        case MSG_START_FACE:
            m_facePoint = pSequence->GetMoveType() == ScriptedSequence::MOVE_FACE_POSITION
                              ? pSequence->GetPosition()
                              : RoadNavMath::AddScaled(GetVehicle()->GetPosition(), pSequence->GetSequenceMatrix().at,
                                                       kFacePointDistance);
            PlayTargetAnim();
            break;
        // The rate is two full turns a second, so a step of 0.02 seconds passes about 0.25
        // radians, or 14 degrees.
        case MSG_TURN: GetVehicle()->TurnTowardsPoint(m_facePoint, kTurnRate * delta); break;
        default: break;
    }
    return true;
}

bool VehicleScriptedSequenceSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                   const TransitionData* pTransData) {
    const VehicleScriptedSequence* pSequence = m_pSS.Get();
    switch (conditionID) {
        case COND_IN_POSITION:
            return (m_flags & FLAG_IN_POSITION) != 0;
        // True only for sequences that end their travel with the child. For the others the table
        // falls through to its plain no-children test, which leads to faceOrient instead.
        case COND_TRAVEL_ENDED:
            return GetFirstChild() == nullptr && pSequence != nullptr &&
                   (pSequence->GetVehicleFlags() & VehicleScriptedSequence::VFLAG_END_WITH_CHILD);
        // Compares the cosine between the forward axis and the way to the face point. 0.999 allows
        // about 2.6 degrees of error. A zero length is refused before the division.
        case COND_FACING: {
            VehicleProxy* pProxy = GetVehicleProxy();
            const QvV3d offset = RoadNavMath::Sub(m_facePoint, pProxy->GetPosition());
            const float length = RoadNavMath::Length(offset);
            return length > 0.0f && RoadNavMath::Dot(pProxy->GetForward(), offset) / length > kFacingCosine;
        }
        // The three answers split the move kinds. COND_FACE is whatever the other two leave over,
        // so a held sequence of any kind has a way out of gotoSS.
        case COND_IN_PLACE:
        case COND_PATH:
        case COND_FACE: {
            ZU_CHECK_MSG(pSequence, false, "m_pSS");
            const uint32_t kind = pSequence->GetMoveType();
            const bool inPlace = (kind & kInPlaceKinds) != 0;
            const bool path = kind == ScriptedSequence::MOVE_WALK;
            if (conditionID == COND_IN_PLACE) return inPlace;
            if (conditionID == COND_PATH) return path;
            return !inPlace && !path;
        }
        case COND_WAIT_OVER:
            return IsWaitOver(gameTimeMs);
        case COND_REPEAT:
            return IsAnimDone() && m_actionRepeats != 0;
        // Also loads the repeat count, so it must be evaluated before StartAction decrements it.
        // The table asks it only in waitAtSS, which is the way into the first play; repeats do not
        // pass through here and keep counting down.
        case COND_ACTION_BEGUN:
            if (!(m_flags & FLAG_ACTION_BEGUN)) return false;
            if (pSequence != nullptr) m_actionRepeats = static_cast<int32_t>(pSequence->GetRepeatCount());
            return true;
        case COND_FAILED:
            return (m_flags & FLAG_FAILED) != 0;
        default:
            return VehicleAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// The class ID is compared first because the cast is unchecked. Without a sequence the child keeps
// its own target.
void VehicleScriptedSequenceSM::OnChildCreated(StateMachine* pChild) {
    if (pChild->GetClassID() != VehicleFollowPathStateMachine::kClassID) return;
    if (const VehicleScriptedSequence* pSequence = m_pSS.Get())
        static_cast<VehicleFollowPathStateMachine*>(pChild)->SetTargetPosition(
            const_cast<VehicleScriptedSequence*>(pSequence)->GetPosition());
}

// Replaces the base version without calling it, so it sets the target position itself. A sequence
// that gave no speed commands hands over mode 0 and the default path speed.
void CarScriptedSequenceSM::OnChildCreated(StateMachine* pChild) {
    VehicleScriptedSequence* pSequence = m_pSS.Get();
    if (pChild->GetClassID() != VehicleFollowPathStateMachine::kClassID || pSequence == nullptr) return;
    auto* pPath = static_cast<VehicleFollowPathStateMachine*>(pChild);
    pPath->SetTargetPosition(pSequence->GetPosition());
    pPath->SetSpeedMode(pSequence->GetPathSpeedMode(), pSequence->GetPathSpeed());
    pPath->SetStopAtTarget((pSequence->GetVehicleFlags() & VehicleScriptedSequence::VFLAG_STOP_AT_TARGET) != 0);
}

bool BuildVehicleScriptedSequenceTable(const char* tableName, const char* pathTable, uint32_t machineID,
                                       StateMachineCreateFn createFn, const char* machineName) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    // A second call for a registered name succeeds without building the table twice.
    if (VehicleAISM::IsTableBuilt(tableName)) return true;
    using M = VehicleScriptedSequenceSM;
    StateMachineBuilder builder(tableName, pManager->GetStateMachineAllocator());
    StateBuilder* pIdle = builder.AddState("idle");
    StateBuilder* pGoto = builder.AddState("gotoSS");
    StateBuilder* pPath = builder.AddState("pathToPos");
    StateBuilder* pFace = builder.AddState("faceOrient");
    StateBuilder* pWait = builder.AddState("waitAtSS");
    StateBuilder* pAction = builder.AddState("action");
    StateBuilder* pDone = builder.AddState("done");
    // Nothing is registered yet at this point, so a failed state leaves no half-built table
    // behind.
    if (!pIdle || !pGoto || !pPath || !pFace || !pWait || !pAction || !pDone) return false;
    pIdle->AddEnterMessage(M::MSG_IDLE);
    pIdle->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    pIdle->AddTransition("gotoSS", M::COND_IN_POSITION);
    pGoto->AddEnterMessage(M::MSG_PLACE);
    pGoto->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    // A failed placement ends the sequence before any kind's stage: tested
    // after them, the reference kind (an in-place kind) would wait forever.
    pGoto->AddTransition("done", M::COND_FAILED);
    pGoto->AddTransition("pathToPos", M::COND_PATH);
    pGoto->AddTransition("waitAtSS", M::COND_IN_PLACE);
    pGoto->AddTransition("faceOrient", M::COND_FACE);
    pPath->AddChildStateMachine(pathTable, false);
    // Must stand before the plain no-children test. Once the child is gone both can hold, and the
    // first one decides: with the end-with-child flag the vehicle skips the turn and waits where
    // it stopped.
    pPath->AddTransition("waitAtSS", M::COND_TRAVEL_ENDED);
    pPath->AddTransition("faceOrient", SM_COND_NO_CHILDREN);
    pFace->AddEnterMessage(M::MSG_START_FACE);
    pFace->AddUpdateMessage(M::MSG_TURN);
    pFace->AddTransition("waitAtSS", M::COND_FACING);
    pWait->AddEnterMessage(M::MSG_WAIT_ANIM);
    // Sent on entry as well as on update, so the sequence hears of the arrival at once and not one
    // update later.
    pWait->AddEnterMessage(M::MSG_IN_POSITION);
    pWait->AddUpdateMessage(M::MSG_IN_POSITION);
    pWait->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    pWait->AddTransition("action", M::COND_ACTION_BEGUN);
    pAction->AddEnterMessage(M::MSG_START_ACTION);
    pAction->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    // Stands before the repeat test. Without an action animation both can hold at once, and this
    // order ends the sequence instead of entering the action again.
    pAction->AddTransition("done", M::COND_WAIT_OVER);
    // Goes back into the same state so that its enter message runs StartAction again, which plays
    // the animation and lowers the count.
    pAction->AddTransition("action", M::COND_REPEAT);
    pDone->AddEnterMessage(M::MSG_DONE);
    return builder.RegisterStateMachine(machineID, createFn, machineName);
}

// The follow-path table comes first because pathToPos names it as its child table. If it cannot be
// built, the car's table is not registered either.
bool BuildCarScriptedSequenceTable() {
    if (VehicleAISM::IsTableBuilt(kCarScriptedSequenceTable)) return true;
    if (!BuildVehicleFollowPathTable()) return false;
    return BuildVehicleScriptedSequenceTable(kCarScriptedSequenceTable, VehicleFollowPathStateMachine::kTableName,
                                             CarScriptedSequenceSM::kClassID,
                                             VehicleAISM::CreateMachine<CarScriptedSequenceSM>, "CarScriptedSequenceSM");
}

}  // namespace TOVU::StateMachineSys
