// The attribute-handler part of configured objects and the sim manager's
// conveniences for code.

#include "framework/core/attributehandler/attributehandler.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/simmanager/simmanager.h"

const ClassID CAttributeHandler::s_classId = "CAttributeHandler";

CAttributeHandler::CAttributeHandler() : m_attributeHandlerFlags(0), m_instanceId(0, 0, 0, 0) {}

// Runs after the derived parts are destroyed, so the removal must not rely on the object's derived
// behaviour.
CAttributeHandler::~CAttributeHandler() {
    // Objects may outlive the sim manager (code-made ones at shutdown); with
    // none there is nothing to leave.
    if (SimManager* pSim = SimManager::GetSingletonPtr()) pSim->RemoveAttributeHandler(this);
}

void CAttributeHandler::HandleAttributes(const AttributePacket* pPacket) {
    // Visits only the commands in this class's own section. If the flag command occurs more than
    // once, the last one decides.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != ATTRIBUTEHANDLER_COMMAND_FLAG) continue;
        if (it->GetAs_QvUInt32() != 0) m_attributeHandlerFlags |= uATTRIBUTEHANDLER_FLAG_CONFIGURED;
        else m_attributeHandlerFlags &= ~uint32_t{uATTRIBUTEHANDLER_FLAG_CONFIGURED};
    }
}

CAttributeHandler* FindAttributeHandlerById(const Guid& id) {
    // Unlike the destructor, this takes the sim manager for granted, so call it only while one
    // exists.
    return SimManager::GetSingleton().FindEntity(id, nullptr);
}

CAttributeHandler* CreateEntityGuarded(const AttributePacket* pPacket, uint32_t size) {
    // The packet is checked before its commands or its instance id are read.
    if (!ValidateAttributePacket(pPacket, size, true, 0)) return nullptr;
    try {
        return SimManager::GetSingleton().CreateEntityFromPacket(pPacket, 0);
    } catch (...) {
        // The id is read from the packet, as no object is available to ask.
        guidstr_t text;
        pPacket->GetInstanceId().ToString(text);
        ReportPrintf(SIM_REPORT_INFO, "QVS::NULL::CreateEntity failed, entity id %s\n", text.c_str());
        return nullptr;
    }
}
