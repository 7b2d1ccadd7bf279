// The NPC character base: its group, its name and its interfaces.
#include "modules/npc/npc.h"

#include <cstring>

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/npcdebugswitches.h"

namespace {
constexpr char kPerceptionClassName[] = "IPerception";

// The text comparison lets ids match that point at different copies of the same name. Null matches
// nothing but null.
bool IsClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }
}  // namespace

const ClassID NPC::s_classId = g_npcClassId;

NPC::NPC(const AttributePacket* pPacket) : Sentient(pPacket) {
    SetCollisionFilter(4, 0x4053E, 0x20000);
    if (GroupManager* groups = GroupManager::GetSingletonPtr()) groups->AddToGroup(this, GROUP_NPCS);
}

NPC::~NPC() {
    if (GroupManager* groups = GroupManager::GetSingletonPtr()) groups->RemoveFromGroup(this, GROUP_NPCS);
}

void NPC::HandleAttributes(const AttributePacket* pPacket) {
    Sentient::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CMD_Name) continue;
        const char* name = it->GetAs_QvChar_ptr();
        if (name == nullptr) continue;
        // strncpy writes no terminator when the name fills the space, so the next line adds it: a
        // name of 70 characters keeps its first 63. With several name commands the last one wins.
        std::strncpy(m_name, name, kNameSize - 1);
        m_name[kNameSize - 1] = '\0';
    }
}

bool NPC::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    // The NPC's own interfaces are answered before the base is asked. While the pointer is null,
    // the caller's pointer is set to null and the query fails, without going on to the base.
    if (IsClass(classId, Knowledge::s_classId)) {
        *ppInterface = m_pKnowledge;
        return m_pKnowledge != nullptr;
    }
    if (IsClass(classId, kPerceptionClassName)) {
        *ppInterface = m_pPerception;
        return m_pPerception != nullptr;
    }
    return Sentient::QueryInterface(classId, ppInterface);
}

void NPC::HandleEvents(const CMsg& msg) {
    Sentient::HandleEvents(msg);
    // The base has handled the message by now, so the NPC still gets this last tick.
    // NPCDebug::Tick links it again when the switch goes off.
    if (msg.Id == nullptr || msg.Id != GetMsgId(iMsgRunningTick) || !NPCDebugSwitches::IsNoUpdate()) return;
    // Bounded by the most links one message can count, in case an unlink
    // cannot take effect.
    for (int32_t links = 0; links < INT16_MAX && IsLinkedToMsg(iMsgRunningTick); ++links) UnLinkMsg(iMsgRunningTick);
}
