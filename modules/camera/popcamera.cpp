// The pop-camera level object.
#include "modules/camera/popcamera.h"

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/camera/cameramanager.h"

// Takes the shared stack commands and its own start flag from the packet, then waits: the
// inherited HandleEvents resolves description and player and calls Apply, which does the pop, or
// nothing while there is no camera manager.
const ClassID PopCamera::s_classId = "PopCamera";

void PopCamera::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    HandleStackAttributes(pPacket, s_classId);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it)
        if (it->GetCommandId() == CMD_StartFlag) m_startFlag = it->GetAs_QvUInt32() != 0;
}

void PopCamera::Apply(uint32_t player, CameraInfo* pInfo) {
    if (CameraManager* manager = CameraManager::GetSingletonPtr())
        manager->PopCameraInfo(player, pInfo, m_blendTime, m_blendType, m_startFlag ? 1 : 0);
}
