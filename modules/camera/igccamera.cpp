// The in-game-cinematic camera's description.
#include "modules/camera/igccamera.h"

#include <new>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/camera/cameramanager.h"
#include "modules/camera/camerainfoshared.h"

const ClassID IgcCameraInfo::s_classId = "IgcCameraInfo";

void IgcCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    AnimCameraInfo::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CMD_Active) continue;
        m_active = it->GetAs_QvUInt32() != 0;
        // Comparing with the last handled state makes each push or pop happen on a change only:
        // the commands 1, 1, 0 in one packet push once and pop at most once.
        if (m_active == m_previousActive) continue;
        if (CameraManager* manager = CameraManager::GetSingletonPtr()) {
            if (m_active) manager->PushCameraInfo(0, this, 0.0f, 1);
            else if (m_popWhenDone) manager->PopCameraInfo(0, this, m_popBlendTime, 1, 0);
        }
        // The new state is recorded even when there was no manager or nothing was popped, so
        // repeating the command does not try again.
        m_previousActive = m_active;
    }
}

bool IgcCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<AnimCameraInfo>(this, classId, ppInterface);
}

Camera* IgcCameraInfo::CreateCamera() {
    auto* pIgcCamera = new (std::nothrow) IgcCamera(this);
    ZU_CHECK(pIgcCamera, nullptr);
    // The constructor takes only the description, so the animated camera's set-up is applied here,
    // before the camera is handed out.
    Configure(*pIgcCamera);
    return pIgcCamera;
}
