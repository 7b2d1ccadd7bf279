// The spawn entity: its placement, its commands and the spawning.
#include "modules/spawners/funcspawn.h"

#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/utils/guidcommand.h"
#include "vandre/src/qvmatrixinv.h"

// Spawns an entity on a trigger message and places it. HandleAttributes stores the placement, the
// trigger and the GUID of what to spawn; HandleEvents later uses them without changing them, so
// the same trigger can spawn again and again. The destructor gives the trigger registration back.
const ClassID FuncSpawn::s_classId = "FuncSpawn";

namespace {

constexpr ClassID kSystemCommands = "CSystemCommands";
constexpr uint32_t kCmdLoadMatrix = 1;

}  // namespace

// Without a matrix command the spawned entity gets identity orientation at the origin.
FuncSpawn::FuncSpawn(const AttributePacket* pPacket) : Base(pPacket) { QvMatrixSetIdentity(&m_spawnMatrix); }

FuncSpawn::~FuncSpawn() {
    // A trigger that was never registered has nothing to undo. Otherwise the link goes before the
    // registration it depends on.
    if (!m_triggerMsg.IsRegistered()) return;
    if (IsLinkedToMsg(m_triggerMsg)) UnLinkMsg(m_triggerMsg);
    UnRegisterMsg(m_triggerMsg);
}

void FuncSpawn::HandleAttributes(const AttributePacket* pPacket) {
    CAttributeHandler::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, kSystemCommands); !it.IsFinished(); ++it) {
        QvMatrix m;
        // The id is tested first, so m is filled just for matrix commands. With several of them
        // the last one wins.
        if (it->GetCommandId() != kCmdLoadMatrix || !it->GetAs_QvMatrix(&m)) continue;
        // The position is saved before it is cleared, leaving pure orientation to be
        // orthonormalised: a right axis of (2, 0, 0) becomes (1, 0, 0).
        m_spawnPosition = m.pos;
        m.pos = {0.0f, 0.0f, 0.0f};
        QvMatrixOrthoNormalize(&m_spawnMatrix, &m);
    }
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_TriggerMsg: {
                const char* name = it->GetAs_QvChar_ptr();
                if (name == nullptr) break;
                RegisterAndLinkMsgAtPriority(m_triggerMsg, name, kBasePtrMsgFormat, EVENT_PRIORITY_DEFAULT);
                break;
            }
            case CMD_SpawnGuid: ReadGuidCommand(*it, m_spawnGuid, "pGuid"); break;
            default: break;
        }
    }
}

void FuncSpawn::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr || !m_triggerMsg.IsRegistered() || msg.Id != GetMsgId(m_triggerMsg)) return;
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pSim == nullptr) return;
    const HStream context = pSim->GetEntityStream(this);
    const BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg);
    // The sender serves the report alone; a null one does not stop the spawn.
    const Base* pBy = pData != nullptr ? pData->m_pBase.GetPtr() : nullptr;
    guidstr_t self, by;
    InqInstanceId()->ToString(self);
    if (pBy != nullptr)
        ReportPrintf(SIM_REPORT_INFO, "FuncSpawn::HandleEvents(%u) %s triggered by GUID %s\n",
                     static_cast<unsigned>(context), self.c_str(), pBy->InqInstanceId()->ToString(by).c_str());
    else
        ReportPrintf(SIM_REPORT_INFO, "FuncSpawn::HandleEvents(%u) %s triggered by NULL.\n",
                     static_cast<unsigned>(context), self.c_str());
    CAttributeHandler* pNew = pSim->SpawnEntity(m_spawnGuid, context);
    void* pFound = nullptr;
    // The Entity pointer must come from the query, not from a cast of pNew. An object without that
    // interface stays spawned but is not placed.
    if (pNew == nullptr || !Base::SafeQueryInterface(pNew, Entity::s_classId, &pFound)) return;
    auto* pEntity = static_cast<Entity*>(pFound);
    pEntity->SetOrientation(m_spawnMatrix);
    // m_spawnMatrix carries a zero position, so the real one is set separately, after the
    // orientation.
    pEntity->SetPosition(m_spawnPosition);
}
