// Camera descriptions and the camera base.
#include "framework/core/camera/camera.h"

#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/camera/cameramanager.h"
#include "modules/camera/cameramaths.h"

// Supplies the base behaviour that concrete camera kinds override: a description that reads its
// settings from attribute packets, and a camera whose per-tick hooks do nothing. A packet goes
// through the parent class first, is then scanned for this class's own commands, and at the end
// the camera manager, if one exists, is told that settings changed. A static helper turns a pair
// of points into look angles.
const ClassID CameraInfo::s_classId = "CameraInfo";

CameraInfo::CameraInfo() : Base() {}

CameraInfo::CameraInfo(const AttributePacket* pPacket) : Base(pPacket) {}

void CameraInfo::RegisterClass() {
    CClassFactory::Register("CameraInfo", CreateFromPacket<CameraInfo>, sizeof(CameraInfo));
}

void CameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == kCommandNonInterruptable) m_nonInterruptable = it->GetAs_QvUInt32() != 0 ? 1 : 0;
    }
    // Any description's new settings refresh every live camera, not only its own.
    if (CameraManager* manager = CameraManager::GetSingletonPtr()) manager->SetSettingsChanged();
}

bool CameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

Camera* CameraInfo::CreateCamera() {
    ZU_ASSERT(false);
    return nullptr;
}

// On null the blender's MakeCamera leaves the kept camera in its place and ends up calling
// CreateCamera.
Camera* CameraInfo::RemakeCamera(Camera*) { return nullptr; }

Camera::Camera(CameraInfo* pCameraInfo) : m_cameraInfo(pCameraInfo) {}

void Camera::Start(uint32_t, uint8_t) {}
void Camera::Update(float) {}
void Camera::RefreshSettings() {}

namespace {

QvV3d Normalised(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    if (length <= 0.0f) return v;  // no direction: stays zero rather than NaN
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

void Camera::GetLookAngles(const QvV3d& from, const QvV3d& to, float* yaw, float* pitch, float* roll) {
    const QvV3d upHint{0.0f, 1.0f, 0.0f};
    QvMatrix frame{};
    frame.at = Normalised({to.x - from.x, to.y - from.y, to.z - from.z});
    // The hint need not be square to the view direction: right is built first, square to both, and
    // up is then rebuilt from right and at, so the axes are mutually perpendicular.
    frame.right = Normalised(QvV3dCross(frame.at, upHint));
    frame.up = Normalised(QvV3dCross(frame.right, frame.at));
    QvV3d angles;
    MatrixToEulerAngles(&angles, &frame);
    if (pitch != nullptr) *pitch = angles.x;
    if (yaw != nullptr) *yaw = angles.y;
    if (roll != nullptr) *roll = angles.z;
}
