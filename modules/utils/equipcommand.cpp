// The equip command: its commands, its messages and the giving of items.
#include "modules/utils/equipcommand.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/item/item.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/guidcommand.h"

const ClassID EquipCommand::s_classId = "EquipCommand";

namespace {

constexpr const char* kGuidAssert = "attrIt->GetAs_QVSGUID_ptr()";

bool IsMarkedForDeletion(const CEventHandler& handler) { return (handler.GetFlags() & EVENTHANDLER_FLAG_RECEIVES) == 0; }

void MarkForDeletion(CEventHandler& handler) {
    if (!IsMarkedForDeletion(handler)) handler.Delete();
}

}  // namespace

EquipCommand::EquipCommand(const AttributePacket* pPacket) : Base(pPacket) {}

EquipCommand::~EquipCommand() {
    if (m_preTickLinked) UnLinkMsg(iMsgRunningPreTick);
    if (m_triggerMsg.IsRegistered()) {
        if (IsLinkedToMsg(m_triggerMsg)) UnLinkMsg(m_triggerMsg);
        UnRegisterMsg(m_triggerMsg);
    }
}

void EquipCommand::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_TriggerMsg: {
                const char* name = command.GetAs_QvChar_ptr();
                if (name == nullptr) break;
                RegisterAndLinkMsgAtPriority(m_triggerMsg, name, kBasePtrMsgFormat, EVENT_PRIORITY_DEFAULT);
                break;
            }
            case CMD_Target: ReadGuidCommand(command, m_target, kGuidAssert); break;
            case CMD_RunAtStart:
                if (command.GetAs_QvUInt32() != 0 && !m_preTickLinked) {
                    LinkMsg(iMsgRunningPreTick, nullptr, EVENT_PRIORITY_DEFAULT);
                    m_preTickLinked = true;
                }
                break;
            case CMD_ActiveItem:
                if (ReadGuidCommand(command, m_activeItem, kGuidAssert)) m_activeItemSet = 1;
                break;
            case CMD_Set1Packet: ReadGuidCommand(command, m_sets[0].m_packet, kGuidAssert); break;
            case CMD_Set2Packet: ReadGuidCommand(command, m_sets[1].m_packet, kGuidAssert); break;
            case CMD_Set1Count: m_sets[0].m_count = command.GetAs_QvUInt32(); break;
            case CMD_Set2Count: m_sets[1].m_count = command.GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

void EquipCommand::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr) return;
    if (m_triggerMsg.IsRegistered() && msg.Id == GetMsgId(m_triggerMsg)) {
        Execute();
    } else if (m_preTickLinked && msg.Id == GetMsgId(iMsgRunningPreTick)) {
        Execute();
        UnLinkMsg(iMsgRunningPreTick);
        m_preTickLinked = false;
    }
}

Item* EquipCommand::SpawnAndGive(const Guid& packet, Sentient* pOwner) {
    ZU_CHECK_MSG(pOwner, nullptr, "pOwner");
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pSim == nullptr) return nullptr;
    CAttributeHandler* pSpawned = pSim->SpawnEntity(packet, pSim->GetEntityStream(pOwner));
    if (pSpawned == nullptr) return nullptr;
    void* pFound = nullptr;
    if (!Base::SafeQueryInterface(pSpawned, Item::s_classId, &pFound)) {
        // Only items can be picked up; anything else the packet made goes again.
        guidstr_t text;
        ReportPrintf(SIM_REPORT_WARNING, "EquipCommand: the packet %s spawns no item; the object is deleted\n",
                     packet.ToString(text).c_str());
        if (pSpawned->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE)
            MarkForDeletion(*static_cast<Base*>(pSpawned));
        return nullptr;
    }
    auto* pItem = static_cast<Item*>(pFound);
    if (!pItem->PickUp(pOwner, false)) {
        MarkForDeletion(*pItem);
        return nullptr;
    }
    return pItem;
}

void EquipCommand::Execute() {
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pSim == nullptr) return;
    for (CAttributeHandler* pHandler = pSim->FindEntity(m_target, nullptr); pHandler != nullptr;
         pHandler = pSim->FindEntity(m_target, pHandler)) {
        if (!(pHandler->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE)) continue;
        auto* pCharacter = Base::QueryInterface<Sentient>(static_cast<Base*>(pHandler), Sentient::s_classId);
        if (pCharacter == nullptr) continue;
        for (const ItemSet& set : m_sets)
            for (uint32_t i = 0; i < set.m_count; ++i)
                if (SpawnAndGive(set.m_packet, pCharacter) == nullptr) break;
        if (m_activeItemSet == 0 || Base::QueryInterface(pCharacter, "Player") == nullptr) continue;
        Item* pItem = SpawnAndGive(m_activeItem, pCharacter);
        if (pItem != nullptr && !IsMarkedForDeletion(*pItem)) pCharacter->SetActiveItem(pItem);
    }
}
