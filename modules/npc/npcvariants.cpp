// The NPC variants: their class ids, top machines and abseil settings.
#include "modules/npc/npcvariants.h"

#include "framework/core/attributehandler/attributepacket.h"
#include "modules/item/itemutil.h"
#include "modules/npc/statemachines/npcvariantsm.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::NPCAbseilSM;
using TOVU::StateMachineSys::NPCBazookaSM;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

namespace {

constexpr char kGuardClassName[] = "NPCGuard";
constexpr char kBazookaClassName[] = "NPCBazooka";
constexpr char kAbseilClassName[] = "NPCAbseil";

// Shared by the variants that choose their own top machine: the table name is resolved to an id
// and the NPC travels as the creation parameter. Without a state machine manager the result is
// null, so callers must allow for an NPC with no top machine.
StateMachine* CreateTop(CombatNPC* pNPC, uint32_t classID, const char* table) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return nullptr;
    // The cast to Animated is made while the full type is still known, because a base's address
    // can differ from the object's own. params lives on the stack, so it lasts only until this
    // function returns.
    TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(pNPC)};
    return pManager->CreateStateMachine(classID, StateMachineManager::GetStateTableIDFromName(table), &params);
}

// Writes ppInterface only on a match, and with the address of the T itself, so the caller must
// read it back as a T. On a mismatch the output stays untouched and the caller can go on to ask
// the base class.
template <class T>
bool AnswerSelf(T* pSelf, ClassID classId, void** ppInterface) {
    if (!IsSameClass(classId, T::s_classId)) return false;
    *ppInterface = pSelf;
    return true;
}

}  // namespace

const ClassID NPCGuard::s_classId = kGuardClassName;
const ClassID NPCBazooka::s_classId = kBazookaClassName;
const ClassID NPCAbseil::s_classId = kAbseilClassName;

// The || stops at the first match: "NPCGuard" is answered here, while other ids fall through to
// CombatNPC and whatever it answers.
bool NPCGuard::QueryInterface(ClassID classId, void** ppInterface) {
    return AnswerSelf(this, classId, ppInterface) || CombatNPC::QueryInterface(classId, ppInterface);
}

bool NPCBazooka::QueryInterface(ClassID classId, void** ppInterface) {
    return AnswerSelf(this, classId, ppInterface) || CombatNPC::QueryInterface(classId, ppInterface);
}

StateMachine* NPCBazooka::CreateTopStateMachine() {
    return CreateTop(this, NPCBazookaSM::kClassID, NPCBazookaSM::kTableName);
}

// The base handles the packet first, then this class walks it again under its own class id.
// Settings the packet doesn't mention keep their values, a command that comes twice leaves the
// later value, and unknown ids are ignored. Values are stored as given, without a range check.
void NPCAbseil::HandleAttributes(const AttributePacket* pPacket) {
    CombatNPC::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_AbseilMode: m_abseilMode = command.GetAs_QvUInt32(); break;
            case CMD_MinHeightAboveTarget: m_minHeightAboveTarget = command.GetAs_QvFloat(); break;
            case CMD_StopHeightAboveTarget: m_stopHeightAboveTarget = command.GetAs_QvFloat(); break;
            case CMD_HeightJitter: m_heightJitter = command.GetAs_QvFloat(); break;
            case CMD_DropBelowNode: m_dropBelowNode = command.GetAs_QvFloat(); break;
            default: break;
        }
    }
}

bool NPCAbseil::QueryInterface(ClassID classId, void** ppInterface) {
    return AnswerSelf(this, classId, ppInterface) || CombatNPC::QueryInterface(classId, ppInterface);
}

// Differs from the bazooka variant only in the class id and table, which must be passed as a
// matching pair.
StateMachine* NPCAbseil::CreateTopStateMachine() {
    return CreateTop(this, NPCAbseilSM::kClassID, NPCAbseilSM::kTableName);
}
