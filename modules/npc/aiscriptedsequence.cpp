// The AI scripted sequence's data: its commands and its interrupt tests.
#include "modules/npc/aiscriptedsequence.h"

#include "framework/modules/waypoint/waypoint.h"
#include "modules/item/itemutil.h"

namespace {
constexpr char kAIScriptedSequenceClassName[] = "AIScriptedSequence";
}  // namespace

const ClassID AIScriptedSequence::s_classId = kAIScriptedSequenceClassName;

void AIScriptedSequence::HandleAttributes(const AttributePacket* pPacket) {
    ScriptedSequence::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Mode: m_mode = it->GetAs_QvUInt32(); break;
            case CMD_Flags: m_flags = it->GetAs_QvUInt32(); break;
            case CMD_InterruptMask: m_interruptMask = it->GetAs_QvUInt32(); break;
            case CMD_WayPoint: {
                const char* name = it->GetAs_QvChar_ptr();
                if (name != nullptr && name[0] != '\0') m_wayPointId = WaypointSystem::NameToID(name);
                break;
            }
            default: break;
        }
    }
}

bool AIScriptedSequence::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return ScriptedSequence::QueryInterface(classId, ppInterface);
}
