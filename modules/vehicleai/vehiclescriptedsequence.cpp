// The vehicle and car scripted sequences' settings.
#include "modules/vehicleai/vehiclescriptedsequence.h"

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/utils/guidcommand.h"
#include "modules/vehicleai/vehiclebrain.h"

#include <cstring>

namespace {

// Loads the settings of the vehicle and car sequences from attribute packets and applies some of
// them when a target is acquired or looked up. Each class passes a packet to its base first and
// then reads the commands filed under its own class id, so one packet can carry settings for every
// level. Interface queries climb the same chain, matching ids by pointer or by text.
bool IsClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }

}  // namespace

const ClassID VehicleScriptedSequence::s_classId = "VehicleScriptedSequence";
const ClassID CarScriptedSequence::s_classId = "CarScriptedSequence";

void VehicleScriptedSequence::HandleAttributes(const AttributePacket* pPacket) {
    ScriptedSequence::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_VehicleFlags: m_vehicleFlags = command.GetAs_QvUInt32(); break;
            case CMD_PathSpeedMode: m_pathSpeedMode = command.GetAs_QvUInt32(); break;
            case CMD_InterruptFlags: m_interruptFlags = command.GetAs_QvUInt32(); break;
            // Authored in mph and stored in m/s: 25 becomes about 11.18.
            case CMD_PathSpeed: m_pathSpeed = command.GetAs_QvFloat() * kMphToMetresPerSecond; break;
            case CMD_TargetEntity:
                if (ReadGuidCommand(command, m_targetEntity, "pGUID")) {
                    // Used only by the report macro, hence the attribute for builds where that
                    // expands to nothing.
                    [[maybe_unused]] guidstr_t text;
                    SCRIPTED_SEQUENCE_REPORT(REPORT_INFO, "m_targetEntity: %s\n", m_targetEntity.ToString(text).c_str());
                }
                break;
            case CMD_WaitTime: m_waitTime = command.GetAs_QvFloat(); break;
            case CMD_BoxSize: {
                QvMatrix m;
                // The right row of the matrix carries the three half sizes; if the read fails the
                // earlier ones stay.
                if (command.GetAs_QvMatrix(&m)) m_boxHalfSizes = m.right;
                break;
            }
            default: break;
        }
    }
}

bool VehicleScriptedSequence::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return ScriptedSequence::QueryInterface(classId, ppInterface);
}

void VehicleScriptedSequence::AcquireTarget(bool begin, bool noSearch) {
    ScriptedSequence::AcquireTarget(begin, noSearch);
    // The base class has acquired its target by now; the refresh is an extra that happens only
    // when the flag is set and the actor offers a VehicleBrain.
    if (!(m_vehicleFlags & VFLAG_REFRESH_KNOWLEDGE)) return;
    Base* pActor = GetActor();
    void* pBrain = nullptr;
    if (pActor != nullptr && pActor->QueryInterface(VehicleBrain::s_classId, &pBrain) && pBrain != nullptr)
        static_cast<VehicleBrain*>(pBrain)->RefreshKnowledge();
}

Entity* VehicleScriptedSequence::FindTargetEntity() const {
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pSim == nullptr || m_targetEntity.IsNull()) return nullptr;
    void* pEntity = nullptr;
    // The GUID is resolved on each call and no pointer is kept, so callers get null rather than a
    // stale entity when it cannot be found.
    if (!Base::SafeQueryInterface(pSim->FindEntity(m_targetEntity, nullptr), Entity::s_classId, &pEntity)) return nullptr;
    return static_cast<Entity*>(pEntity);
}

void CarScriptedSequence::HandleAttributes(const AttributePacket* pPacket) {
    VehicleScriptedSequence::HandleAttributes(pPacket);
    // A second pass over the packet, limited to this class's commands.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == CMD_BehaviourAfter) m_behaviourAfter = it->GetAs_QvUInt32();
        else if (it->GetCommandId() == CMD_TimedBehaviour) m_timedBehaviour = it->GetAs_QvUInt32();
    }
}

bool CarScriptedSequence::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return VehicleScriptedSequence::QueryInterface(classId, ppInterface);
}
