// The scriptable prop: its side of scripted sequences, its machine tree's
// tick and its debug axes.
#include "modules/props/scriptableprop.h"

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"
#if !defined(HALDEN_FINAL)
#include "framework/toolkits/debugtools/debugdraw.h"
#endif

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::ScriptedSequenceSM;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

// Lets a scripted sequence take hold of an animated prop and run it through a state machine. The
// hold is a flag and a holder pointer, set and cleared together; starting, ending and aborting
// change them, and the other sequence calls check against them. A start also puts a new machine at
// the root of the prop's tree, and the running tick then sends that tree its events. A later
// action request looks the machine up in the tree by class, so it needs a start before it.
const ClassID ScriptableProp::s_classId = "ScriptableProp";

namespace {

// The scripted sequence's flag word: a holder with this bit keeps the prop.
constexpr uint32_t kSequenceNotInterruptible = ScriptedSequence::FLAG_NOT_INTERRUPTIBLE;
// The move type above orient: placed by nothing, so a prop takes it too.
constexpr uint32_t kMoveTypeNoAction = 0x80;
constexpr float kAxisLength = 1.0f;

}  // namespace

ScriptableProp::ScriptableProp(const AttributePacket* pPacket) : Animated(pPacket) {}

// The machines were handed a pointer to this prop, so the tree is emptied here in the body, while
// the prop's members and its Animated part still exist.
ScriptableProp::~ScriptableProp() {
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    m_smTree.Remove(m_smTree.GetRoot());
}

void ScriptableProp::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
#if !defined(HALDEN_FINAL)
    if ((GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_CONFIGURED) != 0) {
        // Unlinking first keeps a single render link when a second packet arrives with the switch
        // set; otherwise the axes would be drawn twice a frame.
        if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
        LinkMsg(iMsgDoRender, nullptr, EVENT_PRIORITY_DEFAULT);
    }
#endif
}

bool ScriptableProp::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    // The cast matters: the interface is the second base, so its address differs from that of the
    // prop, and a caller reading the void pointer back needs the interface's own.
    if (IsSameClass(classId, IScriptedSequenceTarget::s_classId)) {
        *ppInterface = static_cast<IScriptedSequenceTarget*>(this);
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}

void ScriptableProp::HandleEvents(const CMsg& msg) {
    if (msg.Id != nullptr) {
        if (msg.Id == GetMsgId(iMsgRunningTick)) {
            RunTick();
        } else if (msg.Id == GetMsgId(iMsgDoRender)) {
#if !defined(HALDEN_FINAL)
            if ((GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_CONFIGURED) != 0) DrawFrameAxes();
#endif
        }
    }
    // Animated receives every message, including the ones handled above and those with a null id.
    Animated::HandleEvents(msg);
}

void ScriptableProp::RunTick() {
    // The binding is refreshed before the machines run, so they see the prop where its parent has
    // carried it this tick.
    if (HasBindParent()) UpdateBinding();
    if (m_smTree.GetRoot() != nullptr) m_smTree.SendEvent(GetGameTimeMs(), GetGameDeltaSeconds(), 0);
    else IdleUpdate();
}

void ScriptableProp::DrawFrameAxes() {
#if !defined(HALDEN_FINAL)
    const QvMatrix* pWorld = GetMatrix();
    if (pWorld == nullptr) return;
    uint32_t id = 0;
    FrameQuery ref = 0;
    // The lookups advance id and ref together; each frame matrix is relative to the prop and is
    // multiplied by the prop's world matrix before drawing.
    for (bool more = LookupFrameName(id, ref); more; more = LookupNextFrameName(id, ref)) {
        QvMatrix frame, world;
        GetFrameMatrix(frame, ref);
        QvMatrixMultiply(&world, &frame, pWorld);
        DebugDrawMatrixAxes(&world, kAxisLength);
    }
#endif
}

// --- Scripted sequences ------------------------------------------------------

bool ScriptableProp::StartScriptedSequence(ScriptedSequence* pSequence, bool skip) {
    if ((m_seqFlags & SEQ_FLAG_HELD) && m_pScriptedSequence != nullptr && m_pScriptedSequence != pSequence) {
        if ((m_pScriptedSequence->GetFlags() & kSequenceNotInterruptible) != 0) return false;
        AbortScriptedSequence(m_pScriptedSequence);
    }
    // Tested again because the abort above clears the flag, which lets the new sequence in. If the
    // same sequence starts twice, the flag is still set: no second machine is made and only the
    // skip request below takes effect.
    if (!(m_seqFlags & SEQ_FLAG_HELD) && pSequence != nullptr) {
        m_pScriptedSequence = pSequence;
        m_seqFlags |= SEQ_FLAG_HELD;
        if (StateMachineManager* pManager = StateMachineManager::GetSingletonPtr()) {
            const uint32_t table = StateMachineManager::GetStateTableIDFromName(ScriptedSequenceSM::kTableName);
            TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine,
                                   static_cast<Animated*>(this)};
            StateMachine* pMachine = pManager->CreateStateMachineForTable(table, &params);
            ZU_ASSERT_MSG(pMachine, "pSSSM");
            if (pMachine != nullptr) {
                // The table yields a plain StateMachine, so the class is checked before the
                // downcast.
                if (pMachine->GetClassID() == ScriptedSequenceSM::kClassID)
                    static_cast<ScriptedSequenceSM*>(pMachine)->SetScriptedSequence(pSequence);
                // A machine from an earlier sequence may still be the root, since
                // EndScriptedSequence clears the hold without touching the tree.
                m_smTree.RemoveRoot();
                m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
            }
        }
    }
    if (skip) {
        if (auto* pMachine = static_cast<ScriptedSequenceSM*>(m_smTree.FindByClassID(ScriptedSequenceSM::kClassID)))
            pMachine->RequestBegin();
    }
    // The result is false after a successful start as well as after a refusal;
    // IsRunningScriptedSequence tells the two apart.
    return false;
}

bool ScriptableProp::StartScriptedAction(ScriptedSequence* pSequence) {
    ZU_CHECK_MSG(pSequence == m_pScriptedSequence, false, "pSC == m_pScriptedSequence");
    auto* pMachine = static_cast<ScriptedSequenceSM*>(m_smTree.FindByClassID(ScriptedSequenceSM::kClassID));
    ZU_CHECK_MSG(pMachine, false, "pSSSM");
    pMachine->RequestAction();
    return false;
}

bool ScriptableProp::EndScriptedSequence(ScriptedSequence* pSequence) {
    ZU_CHECK_MSG(pSequence == m_pScriptedSequence, false, "pSC == m_pScriptedSequence");
    m_seqFlags &= ~SEQ_FLAG_HELD;
    m_pScriptedSequence = nullptr;
    return false;
}

bool ScriptableProp::IsRunningScriptedSequence(ScriptedSequence* pSequence) {
    if (!(m_seqFlags & SEQ_FLAG_HELD)) return false;
    return pSequence == nullptr || pSequence == m_pScriptedSequence;
}

// The hold is cleared before Finish is called, so code reached from Finish finds the prop free,
// and a nested abort of the same sequence returns at the first test. The machine stays in the
// tree.
void ScriptableProp::AbortScriptedSequence(ScriptedSequence* pSequence) {
    if (pSequence == nullptr || !IsRunningScriptedSequence(pSequence)) return;
    m_seqFlags &= ~SEQ_FLAG_HELD;
    ZU_CHECK_MSG(m_pScriptedSequence, , "m_pScriptedSequence");
    m_pScriptedSequence = nullptr;
    pSequence->Finish(false);
}

bool ScriptableProp::SupportsMoveType(uint32_t moveType) {
    switch (moveType) {
        case ScriptedSequence::MOVE_NONE:
        case ScriptedSequence::MOVE_PLACE:
        case ScriptedSequence::MOVE_MATRIX:
        case ScriptedSequence::MOVE_REFERENCE:
        case ScriptedSequence::MOVE_ORIENT:
        case kMoveTypeNoAction: return true;
        default: return false;
    }
}

// Compares cosines, so no angle is computed. With a limit of 0.5 (60 degrees) and a unit at axis,
// a sequence 45 degrees off gives about 0.71 and passes, while one 90 degrees off gives 0 and
// fails. Exactly on the limit fails too.
bool ScriptableProp::IsFacingSequence(ScriptedSequence* pSequence) {
    if (pSequence == nullptr) return false;
    QvV3d d = QvV3dDifference(pSequence->GetPosition(), GetPosition());
    const float length = QvV3dLengthOf(d);
    // Standing on the sequence's spot there is no direction: the dot is 0.
    if (length > 0.0f) d = QvV3dScaled(d, 1.0f / length);
    return QvV3dDot(d, GetAt()) > pSequence->GetFacingCosine();
}
