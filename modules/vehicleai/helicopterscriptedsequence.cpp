// The helicopter scripted sequence's settings, its machine and its table.
#include "modules/vehicleai/helicopterscriptedsequence.h"

#include <cstring>

#include "framework/core/attributehandler/attributepacket.h"
#include "modules/vehicleai/helicopterattack.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/helicopterfollowpath.h"

// Takes in a sequence's own settings and passes them to the helicopter's brain and to the child
// machines that do the flying. Attribute packets fill the sequence; when the machine creates a
// child, OnChildCreated copies the weapon mask to the brain and the position, speed and target to
// the child. Turning and waiting need no child here: the machine writes thrust and steering to the
// brain itself. The brain is looked up afresh on each use, and without a helicopter brain those
// steps do nothing.
const ClassID HelicopterScriptedSequence::s_classId = "HelicopterScriptedSequence";

// The base class reads the whole packet first; the iterator then picks out the commands addressed
// to this class ID, so equal command numbers of the two classes do not mix.
void HelicopterScriptedSequence::HandleAttributes(const AttributePacket* pPacket) {
    VehicleScriptedSequence::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_WeaponMask: m_weaponMask = it->GetAs_QvUInt32(); break;
            case CMD_BehaviourAfter: m_behaviourAfter = it->GetAs_QvUInt32(); break;
            case CMD_TimedBehaviour: m_timedBehaviour = it->GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

bool HelicopterScriptedSequence::QueryInterface(ClassID classId, void** ppInterface) {
    // Class IDs are compared by their text, not by address. The pointer goes out as void*, so the
    // caller must cast it back to exactly HelicopterScriptedSequence.
    if (classId != nullptr && std::strcmp(classId, s_classId) == 0) {
        *ppInterface = this;
        return true;
    }
    return VehicleScriptedSequence::QueryInterface(classId, ppInterface);
}

namespace TOVU::StateMachineSys {

HelicopterBrain* HelicopterScriptedSequenceSM::GetHelicopterBrain() const {
    void* pBrain = nullptr;
    if (m_pVehicleBrain == nullptr || !m_pVehicleBrain->QueryInterface(HelicopterBrain::s_classId, &pBrain)) return nullptr;
    return static_cast<HelicopterBrain*>(pBrain);
}

bool HelicopterScriptedSequenceSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                 uint32_t messageID, const MessageData* pMsgData) {
    // Only the turn is replaced; the base machine handles all other messages. The turn counts as
    // handled even without a helicopter brain, so the base's own turn never runs.
    if (messageID != MSG_TURN)
        return VehicleScriptedSequenceSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (HelicopterBrain* pBrain = GetHelicopterBrain()) {
        pBrain->SetThrust({0.0f, 0.0f, 0.0f});
        pBrain->SetSteering(pBrain->TurnTowards(GetFacePoint()));
    }
    return true;
}

void HelicopterScriptedSequenceSM::OnChildCreated(StateMachine* pChild) {
    HelicopterScriptedSequence* pSequence = nullptr;
    if (VehicleScriptedSequence* pHeld = m_pSS.Get())
        pSequence = Base::QueryInterface<HelicopterScriptedSequence>(pHeld, HelicopterScriptedSequence::s_classId);
    HelicopterBrain* pBrain = GetHelicopterBrain();
    // Done before the child's class is looked at, so the mask reaches the brain for every kind of
    // child.
    if (pSequence != nullptr && pBrain != nullptr) pBrain->SetWeaponMask(pSequence->GetWeaponMask());
    VehicleScriptedSequence* pVehicleSequence = m_pSS.Get();
    if (pVehicleSequence == nullptr) return;
    // The class ID check is what makes the static_cast below valid; a child of another class gets
    // no settings here.
    if (pChild->GetClassID() == HelicopterFollowPathStateMachine::kClassID) {
        auto* pPath = static_cast<HelicopterFollowPathStateMachine*>(pChild);
        pPath->SetDestination(pVehicleSequence->GetPosition());
        pPath->SetSpeedMode(pVehicleSequence->GetPathSpeedMode(), pVehicleSequence->GetPathSpeed());
        pPath->SetStopAtDestination((pVehicleSequence->GetVehicleFlags() & VehicleScriptedSequence::VFLAG_STOP_AT_TARGET) != 0);
        pPath->SetFaceTarget(pVehicleSequence->FindTargetEntity());
    } else if (pChild->GetClassID() == HelicopterAttackFromPositionStateMachine::kClassID) {
        auto* pAttack = static_cast<HelicopterAttackFromPositionStateMachine*>(pChild);
        pAttack->SetBoxHalfSizes(pVehicleSequence->GetBoxHalfSizes());
        pAttack->SetHome(pVehicleSequence->GetPosition());
    }
}

void HelicopterScriptedSequenceSM::OnWaitStarted() {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    pBrain->SetThrust({0.0f, 0.0f, 0.0f});
    pBrain->SetSteering(0.0f);
}

bool BuildHelicopterScriptedSequenceTable() {
    if (VehicleAISM::IsTableBuilt(kHelicopterScriptedSequenceTable)) return true;
    // The sequence table names the follow-path table as its child, so that one must exist first;
    // if it cannot be built, nothing is registered here.
    if (!BuildHelicopterFollowPathTable()) return false;
    return BuildVehicleScriptedSequenceTable(kHelicopterScriptedSequenceTable,
                                             HelicopterFollowPathStateMachine::kTableName, HelicopterScriptedSequenceSM::kClassID,
                                             VehicleAISM::CreateMachine<HelicopterScriptedSequenceSM>,
                                             "HelicopterScriptedSequenceSM");
}

}  // namespace TOVU::StateMachineSys
