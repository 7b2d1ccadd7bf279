// The focus and focus-locked cameras and their descriptions.
#include "modules/camera/focuscamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "modules/camera/camerainfoshared.h"
#include "modules/camera/cameramaths.h"
#include "modules/sentient/sentient.h"

namespace {

// The height of the look point above a locked-on entity's position.
constexpr float kLockedLookHeight = 1.0f;

// The camera's point on the character's axes; head is the point above it.
QvV3d ShoulderPoint(Sentient& owner, float back, float side, float height, QvV3d& head) {
    // The head point stands on the owner's up axis, and the camera point is measured from it, not
    // from the feet. For an owner at the origin with up +y, at +z and right +x, the defaults give
    // head (0, 1.6, 0) and point (-0.6, 1.6, -1.3): the negative offsets put it behind and to the
    // left.
    const QvV3d position = owner.GetPosition();
    head = QvV3dSum(position, QvV3dScaled(owner.GetUp(), height));
    return QvV3dSum(QvV3dSum(head, QvV3dScaled(owner.GetAt(), back)), QvV3dScaled(owner.GetRight(), side));
}

// Looks from the point toward the other and pulls the camera in toward the head.
void PlaceLooking(CollisionCamera& camera, const QvV3d& head, const QvV3d& point, const QvV3d& lookAt) {
    QvV3d angles{0.0f, 0.0f, 0.0f};
    // The angles go out yaw first, then pitch and roll, while the vector holds pitch in x and yaw
    // in y, hence the swapped order. They are taken from the unswept point, so an obstacle shifts
    // the camera without turning it.
    Camera::GetLookAngles(point, lookAt, &angles.y, &angles.x, &angles.z);
    camera.SetRotation(angles);
    QvV3d position;
    // The sweep starts at the head, so the head must be the clear end of the path and the wanted
    // point the far end.
    camera.SweepTo(head, point, position);
    camera.SetPosition(position);
}

}  // namespace

// ---- the descriptions ----

const ClassID FocusCameraInfo::s_classId = "FocusCameraInfo";
const ClassID FocusLockedCameraInfo::s_classId = "FocusLockedCameraInfo";

void FocusCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    // Commands are applied in packet order, so a repeated one overwrites the earlier value, and a
    // setting without a command keeps what it held.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const float value = it->GetAs_QvFloat();
        switch (it->GetCommandId()) {
            case CMD_Fov: m_settings.m_fov = value * kRadiansPerDegree; break;
            // Authored 1.3 behind becomes -1.3 here, because ShoulderPoint adds the offset along
            // the forward axis.
            case CMD_BackOffset: m_settings.m_backOffset = -value; break;
            case CMD_SideOffset: m_settings.m_sideOffset = -value; break;
            case CMD_HeightOffset: m_settings.m_heightOffset = value; break;
            default: break;
        }
    }
}

// The camera gets its own copy of the settings, the character included. What is written through
// GetSettings afterwards does not reach it until its settings are set or refreshed.
Camera* FocusCameraInfo::CreateCamera() {
    FocusCamera* pCamera = new (std::nothrow) FocusCamera(this);
    ZU_CHECK(pCamera, nullptr);
    pCamera->SetSettings(m_settings);
    return pCamera;
}

void FocusLockedCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const float value = it->GetAs_QvFloat();
        switch (it->GetCommandId()) {
            case CMD_NearFov: m_settings.m_nearFov = value * kRadiansPerDegree; break;
            case CMD_FarFov: m_settings.m_farFov = value * kRadiansPerDegree; break;
            case CMD_ZoomDistance: m_settings.m_zoomDistance = value; break;
            case CMD_BackOffset: m_settings.m_backOffset = -value; break;
            case CMD_SideOffset: m_settings.m_sideOffset = -value; break;
            case CMD_HeightOffset: m_settings.m_heightOffset = value; break;
            default: break;
        }
    }
}

Camera* FocusLockedCameraInfo::CreateCamera() {
    FocusLockedCamera* pCamera = new (std::nothrow) FocusLockedCamera(this);
    ZU_CHECK(pCamera, nullptr);
    pCamera->SetSettings(m_settings);
    return pCamera;
}

// ---- the cameras ----

FocusCamera::FocusCamera(FocusCameraInfo* pInfo) : CollisionCamera(pInfo, kDefaultBoxSize) {}

// Position and angles are not set here; they come from the first Update that has a character.
void FocusCamera::Start(uint32_t, uint8_t) { SetFieldOfView(m_settings.m_fov); }

void FocusCamera::RefreshSettings() {
    CopyInfoSettings<FocusCameraInfo>(GetCameraInfo(), m_settings);
}

void FocusCamera::Update(float frameSeconds) {
    CollisionCamera::Update(frameSeconds);
    Sentient* pPlayerOwner = m_settings.m_playerOwner;
    // The second argument is what the function returns on failure, left empty because Update
    // returns nothing.
    ZU_CHECK(pPlayerOwner, );
    QvV3d head;
    const QvV3d point =
        ShoulderPoint(*pPlayerOwner, m_settings.m_backOffset, m_settings.m_sideOffset, m_settings.m_heightOffset, head);
    QvV3d aim;
    pPlayerOwner->GetAimPoint(aim);
    PlaceLooking(*this, head, point, aim);
}

FocusLockedCamera::FocusLockedCamera(FocusLockedCameraInfo* pInfo) : CollisionCamera(pInfo, kDefaultBoxSize) {}

// The near field of view holds until an Update finds a locked-on entity and works out the zoom.
void FocusLockedCamera::Start(uint32_t, uint8_t) { SetFieldOfView(m_settings.m_nearFov); }

void FocusLockedCamera::RefreshSettings() {
    CopyInfoSettings<FocusLockedCameraInfo>(GetCameraInfo(), m_settings);
}

void FocusLockedCamera::Update(float frameSeconds) {
    CollisionCamera::Update(frameSeconds);
    Sentient* pPlayerOwner = m_settings.m_playerOwner;
    ZU_CHECK(pPlayerOwner, );
    Entity* pLocked = pPlayerOwner->GetLinkedEntity();
    // Leaving before the placement and the zoom keeps the field of view along with the pose, so
    // losing the lock does not snap the zoom back.
    if (pLocked == nullptr) return;
    QvV3d head;
    const QvV3d point =
        ShoulderPoint(*pPlayerOwner, m_settings.m_backOffset, m_settings.m_sideOffset, m_settings.m_heightOffset, head);
    QvV3d look = pLocked->GetPosition();
    // The look point is raised along world y, not along the entity's own up axis, so a tilted
    // target is still looked at from straight above its position.
    look.y += kLockedLookHeight;
    PlaceLooking(*this, head, point, look);

    // Zoom in over the zoom distance (fmax first: a 0 / 0 gives no zoom).
    const float distance = QvV3dLengthOf(QvV3dDifference(look, pPlayerOwner->GetPosition()));
    // z runs from 0 (near) to 1 (far). With the defaults, 12.5 m gives z = 0.5 and 0.1745 + 0.5236
    // * 0.5 = 0.436 radians; from 25 m on it stays at 0.1745. A zoom distance of 0 with a real
    // distance divides to infinity, which fmin brings to 1, the far field of view.
    const float z = std::fmin(std::fmax(distance / m_settings.m_zoomDistance, 0.0f), 1.0f);
    SetFieldOfView(m_settings.m_farFov + (m_settings.m_nearFov - m_settings.m_farFov) * (1.0f - z));
}
