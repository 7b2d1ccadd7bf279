// The push-camera level object and what it shares with the pop-camera one.
#include "modules/camera/pushcamera.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/camera/camera.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/player/player.h"

// Turns a registered message into a change of one player's camera. Loading registers the message
// and stores the description's GUID and the blend; HandleEvents later looks the GUID up, works out
// the player from the message data and hands both to the subclass's Apply. The lookup is made at
// each message and not at load, so the description need not exist yet when the packet is read.
const ClassID PushCamera::s_classId = "PushCamera";

bool ReadCameraGuid(const AttributeCommand& command, Guid& out) {
    // The size is tested before the data is read, so a command shorter than a GUID leaves out as
    // it was.
    const void* pGuid = command.GetDataSize() >= sizeof(Guid) ? command.GetAs_void_ptr() : nullptr;
    ZU_CHECK(pGuid, false);
    out = command.GetAs_QVSGUID();
    return true;
}

uint32_t CameraMessagePlayer(const CMsg& msg) {
    BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg);
    Base* pObject = pData != nullptr ? pData->m_pBase.Get() : nullptr;
    if (pObject == nullptr) return 0;
    auto* pPlayer = Base::QueryInterface<BasePlayer>(pObject, BasePlayer::s_classId);
    if (pPlayer == nullptr) return 0;
    // The controller-client index of a full player, else its own index.
    auto* pFull = Base::QueryInterface<Player>(pObject, Player::s_classId);
    // Both are needed: a full player without a player manager falls back to the port too.
    if (PlayerManager* players = PlayerManager::GetSingletonPtr(); players != nullptr && pFull != nullptr)
        return players->GetId(pFull);
    return pPlayer->GetControllerPort();
}

CameraStackEntity::~CameraStackEntity() {
    // An entity that was never given a message has nothing to undo. Otherwise the link goes first,
    // while the id it hangs on is still registered.
    if (!m_message.IsRegistered()) return;
    if (IsLinkedToMsg(m_message)) UnLinkMsg(m_message);
    UnRegisterMsg(m_message);
}

void CameraStackEntity::HandleStackAttributes(const AttributePacket* pPacket, ClassID classId) {
    for (AttributeCommandIterator it(pPacket, classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Message: RegisterBasePtrActivation(*this, m_message, it->GetAs_QvChar_ptr()); break;
            case CMD_CameraTarget: {
                // This break leaves the switch and not the loop, so the commands after a bad GUID
                // are still read.
                if (!ReadCameraGuid(*it, m_cameraTarget)) break;
                guidstr_t text;
                ReportPrintf(SIM_REPORT_INFO, "m_cameraTarget: %s\n", m_cameraTarget.ToString(text).c_str());
                break;
            }
            case CMD_BlendTime: m_blendTime = it->GetAs_QvFloat(); break;
            case CMD_BlendType: m_blendType = it->GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

void CameraStackEntity::HandleEvents(const CMsg& msg) {
    if (!m_message.IsRegistered() || msg.Id != GetMsgId(m_message)) return;
    SimManager* sim = SimManager::GetSingletonPtr();
    CAttributeHandler* handler = sim != nullptr ? sim->FindEntity(m_cameraTarget, nullptr) : nullptr;
    ZU_ASSERT(handler);
    void* pInfo = nullptr;
    // An entity that is found but is no CameraInfo ends here quietly; the assert above is only for
    // a GUID that finds nothing.
    if (handler == nullptr || !Base::SafeQueryInterface(handler, CameraInfo::s_classId, &pInfo)) return;
    Apply(CameraMessagePlayer(msg), static_cast<CameraInfo*>(pInfo));
}

void PushCamera::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    HandleStackAttributes(pPacket, s_classId);
}

void PushCamera::Apply(uint32_t player, CameraInfo* pInfo) {
    if (CameraManager* manager = CameraManager::GetSingletonPtr())
        manager->PushCameraInfo(player, pInfo, m_blendTime, m_blendType);
}
