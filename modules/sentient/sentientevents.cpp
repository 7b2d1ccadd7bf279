// The character's animation events and its side of scripted sequences.
#include <cmath>

#include "common/report.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/sentientservices.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxhandle.h"
#include "rt_cct/highlevel/cctimage.h"
#include "statemachine/statemachinemanager.h"

using TOVU::StateMachineSys::StateMachineManager;

namespace {

// Turns animation events into character actions and runs the character's half of a scripted
// sequence. One table of ids and names feeds both registration and unregistration, and
// HandleCharacterEvent compares incoming ids with the same variables. For sequences, m_scriptState
// and m_pScriptedSequence are the shared state: starting, ending and aborting change them. Work
// that would alter the state machine tree while it is busy is left as pending bits, which
// RunPendingScriptedStep carries out later.
struct EventName {
    CEventId* pId;
    const char* name;
};

// An event added here is registered and unregistered with the rest, but does nothing until
// HandleCharacterEvent gets a branch for its id.
const EventName kEvents[] = {
    {&iMsgGunFire, "gun_fire"},           {&iMsgH2HItemThrow, "h2hitem_throw"},
    {&iMsgGunPullout, "gun_pullout"},     {&iMsgSwitchHand, "switchhand"},
    {&iMsgCreateImpact, "createimpact"},  {&iMsgHTHDamageOnly, "hthdamageonly"},
    {&iMsgHTHDamage, "hthdamage"},        {&iMsgSetHTHCollision, "seththcollision"},
    {&iMsgShowActiveItem, "showactiveitem"}, {&iMsgSetInterruptable, "setinterruptable"},
};

// The event's one parameter of the given type, or null (reported once per
// event and kind of fault) when the block does not hold exactly that.
const ChrCntl_EventParam* TypedParam(const CMsg& msg, uint32_t type, const char* name) {
    // The message data carries no type of its own, so the cast is only a reading of it. The count
    // and type tests below must pass before a caller may read a member of the value union.
    const auto* pParms = reinterpret_cast<const ChrCntl_EventParamBlock*>(msg.Data);
    if (pParms == nullptr || pParms->numParams != 1 || pParms->params == nullptr) {
        ReportOnceDefault("Character event \"%s\" dropped: it needs exactly one parameter\n", name);
        return nullptr;
    }
    if (pParms->params[0].type != type) {
        ReportOnceDefault("Character event \"%s\" dropped: its parameter has type %u, not %u\n", name,
                   pParms->params[0].type, type);
        return nullptr;
    }
    return &pParms->params[0];
}

}  // namespace

// Fills in the id variables through the table's pointers. HandleCharacterEvent compares against
// those variables, so this has to run before it can recognise an event.
void RegisterSentientMessages() {
    for (const EventName& e : kEvents) CEventHandler::RegisterMsg(*e.pId, e.name, kEventParamFormat);
}

void UnregisterSentientMessages() {
    for (const EventName& e : kEvents) CEventHandler::UnRegisterMsg(*e.pId);
}

// Events that need a value fetch it through TypedParam and do nothing when that returns null; the
// others never look at the data. An id outside the ten falls through without effect.
void Sentient::HandleCharacterEvent(const CMsg& msg) {
    const CRegisteredMsgs* id = msg.Id;
    if (id == GetMsgId(iMsgGunFire) || id == GetMsgId(iMsgH2HItemThrow)) {
        UseActiveItem();
    } else if (id == GetMsgId(iMsgGunPullout)) {
        ReadyActiveItem();
    } else if (id == GetMsgId(iMsgSwitchHand)) {
        if (const ChrCntl_EventParam* p = TypedParam(msg, CHRCNTL_EVENT_PARAM_INT, "switchhand"))
            SwitchGunHand(p->value.i != 0);
    } else if (id == GetMsgId(iMsgCreateImpact)) {
        const ChrCntl_EventParam* p = TypedParam(msg, CHRCNTL_EVENT_PARAM_STRING, "createimpact");
        // The type test says the parameter is a string, not that its pointer is set, so the
        // pointer is tested as well.
        if (p == nullptr || p->value.s == nullptr) return;
        ImpactSurfaceMatrix* pTable = ImpactSurfaceMatrix::GetSingletonPtr();
        // The effect depends on the impact name and on the ground material the proxy reports, so
        // one animation event can give different effects on different ground. Without a table or a
        // matching effect the event ends quietly.
        const VFXGuid* pEffect =
            pTable != nullptr ? pTable->GetVFXForImpactName(p->value.s, m_proxy.GetGroundMaterial(), 0) : nullptr;
        if (pEffect == nullptr || pEffect->IsNull()) return;
        QvMatrix m = *GetMatrix();
        VFXHandle handle;
        // The handle lets go as it leaves: the effect plays on by itself.
        // Releasing the sequence would remove it before its first update,
        // so a footstep's sound never started.
        Create_ByName(&handle, *pEffect, &m, 0, this, -1);
    } else if (id == GetMsgId(iMsgHTHDamage)) {
        const ChrCntl_EventParam* p = TypedParam(msg, CHRCNTL_EVENT_PARAM_FLOAT, "hthdamage");
        if (p == nullptr || m_pHandToHand == nullptr || m_pHandToHand->GetOpponent() == nullptr) return;
        // The blow lands on this character: the message goes to this object, and the opponent's
        // owner is passed as the first argument of the damage. The event therefore belongs in the
        // animation of the one being hit. Without a unit or a current opponent no damage is sent.
        DamageData blow(m_pHandToHand->GetOpponent()->GetOwner(), nullptr, p->value.f, DAMAGE_TYPE_HANDTOHAND,
                        nullptr, nullptr, nullptr, nullptr, 0);
        if (EventScheduler* pScheduler = EventScheduler::GetSingletonPtr())
            pScheduler->SendDelayedMsg(iMsgDamage, this, 0.0f, blow.AsMsgData(), false);
        else
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, blow.AsMsgData()), this);
    } else if (id == GetMsgId(iMsgHTHDamageOnly)) {
        const ChrCntl_EventParam* p = TypedParam(msg, CHRCNTL_EVENT_PARAM_INT, "hthdamageonly");
        // Without a hand-to-hand unit the flag keeps its old value, even when the parameter is
        // valid.
        if (p != nullptr && m_pHandToHand != nullptr) SetHandToHandDamageOnly(p->value.i != 0);
    } else if (id == GetMsgId(iMsgSetHTHCollision)) {
        const ChrCntl_EventParam* p = TypedParam(msg, CHRCNTL_EVENT_PARAM_INT, "seththcollision");
        if (p != nullptr && m_pHandToHand != nullptr) m_pHandToHand->SetCollisionEnabled(p->value.i != 0);
    } else if (id == GetMsgId(iMsgShowActiveItem)) {
        ShowActiveItem();
    } else if (id == GetMsgId(iMsgSetInterruptable)) {
        if (const ChrCntl_EventParam* p = TypedParam(msg, CHRCNTL_EVENT_PARAM_INT, "setinterruptable"))
            SetInterruptable(p->value.i != 0);
    }
}

// --- Scripted sequences ------------------------------------------------------

ScriptedSequenceSM* Sentient::FindScriptedSequenceMachine() const {
    return static_cast<ScriptedSequenceSM*>(m_smTree.FindByClassID(ScriptedSequenceSM::kClassID));
}

// Replaces the root of the tree with a new machine. The machine is created before the old root is
// removed, so a missing manager or a failed creation leaves the tree as it was. Call it only while
// the tree is not busy, since it removes the root.
void Sentient::InsertScriptedSequenceMachine() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return;
    const uint32_t table = StateMachineManager::GetStateTableIDFromName(ScriptedSequenceSM::kTableName);
    TOVU::StateMachineSys::TypedPtrData params = {
        TOVU::StateMachineSys::AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(this)};
    StateMachine* pMachine = pManager->CreateStateMachineForTable(table, &params);
    if (pMachine == nullptr) return;
    // Only the sequence machine takes a sequence; another table's machine
    // runs without one.
    if (pMachine->GetClassID() == ScriptedSequenceSM::kClassID)
        static_cast<ScriptedSequenceSM*>(pMachine)->SetScriptedSequence(m_pScriptedSequence);
    m_smTree.RemoveRoot();
    m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
}

// Starting the sequence that already runs changes nothing by itself; only the skip request then
// counts. The result is false on each path, so ask IsRunningScriptedSequence whether the start
// took hold.
bool Sentient::StartScriptedSequence(ScriptedSequence* pSequence, bool skip) {
    // A different running sequence either refuses to give way or is aborted. The abort clears
    // SS_RUNNING, which is what lets the next block accept the new sequence in the same call.
    if ((m_scriptState & SS_RUNNING) && m_pScriptedSequence != pSequence && m_pScriptedSequence != nullptr) {
        if (!m_pScriptedSequence->IsInterruptible()) return false;
        AbortScriptedSequence(m_pScriptedSequence);
    }
    if (!(m_scriptState & SS_RUNNING) && pSequence != nullptr) {
        m_pScriptedSequence = pSequence;
        m_scriptState |= SS_RUNNING;
        const uint32_t flags = pSequence->GetFlags();
        // EndScriptedSequence sets both proxy switches back to true under the same flag, so the
        // two places must change together.
        if ((flags & ScriptedSequence::FLAG_SCRIPTED_MOTION) && m_proxyPlaced) {
            m_proxy.SetKinematic(false);
            m_proxy.SetNoGravity(false);
        }
        if (flags & ScriptedSequence::FLAG_SCRIPTED_CONTROL) SetInScriptedSequence(true);
        // Inserting removes the root, which must not happen under a running evaluation. The bit
        // leaves the insertion to RunPendingScriptedStep.
        if (IsStateMachineBusy()) m_scriptState |= SS_INSERT_PENDING;
        else InsertScriptedSequenceMachine();
    }
    if (skip) {
        // While the insertion waits, the sequence's machine does not exist yet, so the skip is
        // remembered too instead of going to whatever the tree holds now.
        if (m_scriptState & SS_INSERT_PENDING) {
            m_scriptState |= SS_SKIP_PENDING;
        } else if (ScriptedSequenceSM* pMachine = FindScriptedSequenceMachine()) {
            pMachine->RequestBegin();
        }
    }
    return false;
}

// Insertion comes first, so that a remembered skip finds the new machine. For example, a state of
// 25 (running 1, insert 8, skip 16) inserts the machine, requests its begin and ends as 1. Must
// run when the tree is no longer evaluating.
void Sentient::RunPendingScriptedStep() {
    if (m_scriptState & SS_INSERT_PENDING) InsertScriptedSequenceMachine();
    if (m_scriptState & SS_SKIP_PENDING) {
        if (ScriptedSequenceSM* pMachine = FindScriptedSequenceMachine()) pMachine->RequestBegin();
    }
    m_scriptState &= ~(SS_INSERT_PENDING | SS_SKIP_PENDING);
    if (m_scriptState & SS_KILL_PENDING) {
        // Cleared before the call, so that the kill is not carried out a second time.
        m_scriptState &= ~SS_KILL_PENDING;
        KillAndRemove();
    }
}

// Needs the sequence's machine to be in the tree already; the request goes straight to it and is
// not remembered for later.
bool Sentient::StartScriptedAction(ScriptedSequence* pSequence) {
    ZU_ASSERT_MSG(pSequence == m_pScriptedSequence, "pSC == m_pScriptedSequence");
    ScriptedSequenceSM* pMachine = FindScriptedSequenceMachine();
    ZU_ASSERT_MSG(pMachine, "pSSSM");
    if (pMachine != nullptr) pMachine->RequestAction();
    return false;
}

// The death is sent before Remove is called. Remove gets an empty damage record and the unscaled
// frame time.
void Sentient::KillAndRemove() {
    Kill();
    const DamageData none;
    Remove(none, GetGameTimeMs(), GetUnscaledDeltaSeconds());
}

// A null or foreign sequence changes nothing. The running state and pointer are cleared before the
// kill, so death handling finds no active sequence. With kill-at-end on a busy tree, a state of 9
// (running 1, insert 8) becomes 0 and then 32.
bool Sentient::EndScriptedSequence(ScriptedSequence* pSequence) {
    ZU_ASSERT_MSG(pSequence == m_pScriptedSequence, "pSC == m_pScriptedSequence");
    if (pSequence == nullptr || pSequence != m_pScriptedSequence) return false;
    const uint32_t flags = pSequence->GetFlags();
    if ((flags & ScriptedSequence::FLAG_SCRIPTED_MOTION) && m_proxyPlaced) {
        m_proxy.SetKinematic(true);
        m_proxy.SetNoGravity(true);
    }
    if (flags & ScriptedSequence::FLAG_SCRIPTED_CONTROL) SetInScriptedSequence(false);
    // A machine still waiting to be inserted would run for no sequence.
    m_scriptState &= ~(SS_RUNNING | SS_INSERT_PENDING | SS_SKIP_PENDING);
    m_pScriptedSequence = nullptr;
    if (flags & ScriptedSequence::FLAG_KILL_AT_END) {
        // Removal during the tree's evaluation would pull machines from
        // under it; the tick's pending step does it right after.
        if (IsStateMachineBusy()) m_scriptState |= SS_KILL_PENDING;
        else KillAndRemove();
    }
    return false;
}

// Null asks whether any sequence runs at all.
bool Sentient::IsRunningScriptedSequence(ScriptedSequence* pSequence) {
    if (!(m_scriptState & SS_RUNNING)) return false;
    return pSequence == nullptr || pSequence == m_pScriptedSequence;
}

// Applies the same test as StartScriptedSequence without changing anything, so keep the two in
// step.
bool Sentient::CanStartScriptedSequence(ScriptedSequence* pSequence) {
    if (!(m_scriptState & SS_RUNNING) || m_pScriptedSequence == pSequence || m_pScriptedSequence == nullptr)
        return true;
    return m_pScriptedSequence->IsInterruptible();
}

// The state and pointer are cleared before Finish, so code that Finish reaches sees the character
// as free. Finish is called through the parameter because the member is null by then.
void Sentient::AbortScriptedSequence(ScriptedSequence* pSequence) {
    if (pSequence == nullptr || pSequence != m_pScriptedSequence) return;
    m_scriptState &= ~(SS_RUNNING | SS_INSERT_PENDING | SS_SKIP_PENDING);
    m_pScriptedSequence = nullptr;
    pSequence->Finish(false);
}

// Compares the cosine of the angle between the facing and the line to the sequence, in all three
// axes, so a height difference counts as well. With a facing of (0, 0, 1) and an offset of (3, 0,
// 4), the direction is (0.6, 0, 0.8) and the cosine 0.8, which passes a limit of 0.7 but not 0.9.
bool Sentient::IsFacingSequence(ScriptedSequence* pSequence) {
    if (pSequence == nullptr) return false;
    const QvV3d from = GetPosition();
    const QvV3d to = pSequence->GetPosition();
    QvV3d d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // At zero distance the direction stays zero and the product is 0, so the test passes only for
    // a negative limit.
    if (len > 0.0f) d = {d.x / len, d.y / len, d.z / len};
    const QvV3d at = GetAt();
    return d.x * at.x + d.y * at.y + d.z * at.z > pSequence->GetFacingCosine();
}
