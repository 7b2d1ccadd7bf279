// The fixed camera's description.
#include "modules/camera/fixedcamera.h"

#include <new>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "modules/camera/camerainfoshared.h"
#include "modules/camera/cameramaths.h"

// Reads a placement matrix and a field of view from attribute packets into the description, which
// RefreshSettings then copies to a camera, at creation and whenever it is called again.
const ClassID FixedCameraInfo::s_classId = "FixedCameraInfo";

void FixedCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        QvMatrix m;
        // A matrix that cannot be read is skipped before either write, so rotation and position
        // stay a matching pair; of several readable ones the last wins.
        if (!it->GetAs_QvMatrix(&m)) continue;
        MatrixToEulerAngles(&rotation, &m);
        position = m.pos;
    }
    // Stored in radians, so an authored 90 becomes about 1.571.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it)
        if (it->GetCommandId() == CMD_Fov) fieldOfView = it->GetAs_QvFloat() * kRadiansPerDegree;
}

bool FixedCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<CameraInfo>(this, classId, ppInterface);
}

Camera* FixedCameraInfo::CreateCamera() {
    auto* pFixedCamera = new (std::nothrow) FixedCamera(this);
    ZU_CHECK(pFixedCamera, nullptr);
    // The constructor only passes the description on to Camera; this call applies the placement.
    pFixedCamera->RefreshSettings();
    return pFixedCamera;
}

void FixedCamera::RefreshSettings() {
    auto* pInfo = static_cast<FixedCameraInfo*>(GetCameraInfo());
    // Without a description the camera keeps its current view.
    if (pInfo == nullptr) return;
    SetPosition(pInfo->position);
    SetRotation(pInfo->rotation);
    SetFieldOfView(pInfo->fieldOfView);
}
