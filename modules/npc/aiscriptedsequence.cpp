// The AI scripted sequence's data: its commands and its interrupt tests.
#include "modules/npc/aiscriptedsequence.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/waypoint/waypoint.h"
#include "modules/item/itemutil.h"

namespace {
// Reads the settings an NPC follows while it runs the sequence and stores them for the getters and
// interrupt tests. The values are stored as they come, without a range check, and a command given
// twice keeps the last value.
constexpr char kAIScriptedSequenceClassName[] = "AIScriptedSequence";
constexpr uint32_t kReportCode = 1;
}  // namespace

const ClassID AIScriptedSequence::s_classId = kAIScriptedSequenceClassName;

void AIScriptedSequence::HandleAttributes(const AttributePacket* pPacket) {
    // The base class reads the same packet first; the loop below then picks out only the commands
    // filed under this class's name.
    ScriptedSequence::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Mode: m_mode = it->GetAs_QvUInt32(); break;
            case CMD_RefObj: {
                // The size is checked before the GUID is read. A command that is too short leaves
                // the earlier reference object in place, and the loop goes on with the next
                // command.
                const bool hasGuid = it->GetDataSize() >= sizeof(Guid);
                ZU_ASSERT_MSG(hasGuid, "pGUID");
                if (!hasGuid) break;
                m_refObj = it->GetAs_QVSGUID();
                guidstr_t text;
                ReportPrintf(kReportCode, "m_refObj: %s\n", m_refObj.ToString(text).c_str());
                break;
            }
            case CMD_Flags: m_flags = it->GetAs_QvUInt32(); break;
            case CMD_InterruptMask: m_interruptMask = it->GetAs_QvUInt32(); break;
            case CMD_WayPoint: {
                const char* name = it->GetAs_QvChar_ptr();
                // A missing or empty name keeps the current id, which is 0 until a name has been
                // read.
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
