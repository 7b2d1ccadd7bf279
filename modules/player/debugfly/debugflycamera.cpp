// The debug-fly orbit camera.
#include "modules/player/debugfly/debugflycamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/input/inputdevicemanager.h"
#include "modules/player/player.h"

// Creates the orbit camera and moves it around its target with the right stick. Start takes the
// offset, angles and field of view from the viewport, and Update turns and scales that offset
// before adding it to the target's position. Start has to come first, because turning or scaling a
// zero offset leaves it zero.
Camera* DebugFlyCameraInfo::CreateCamera() {
    auto* pDebugFlyCamera = new (std::nothrow) DebugFlyCamera(this);
    ZU_CHECK_MSG(pDebugFlyCamera != nullptr, nullptr, "pDebugFlyCamera");
    pDebugFlyCamera->SetTarget(GetTarget());
    return pDebugFlyCamera;
}

// Each missing view value leaves its member as it was.
void DebugFlyCamera::Start(uint32_t viewportIndex, uint8_t /*startFlag*/) {
    Entity* pTarget = m_target.Get();
    ZU_CHECK_MSG(pTarget != nullptr, , "m_target");
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    if (pCameras == nullptr) return;
    if (const QvV3d* pPosition = pCameras->GetCameraPosition(viewportIndex))
        m_offset = QvV3dDifference(*pPosition, pTarget->GetPosition());
    if (const QvV3d* pAngles = pCameras->GetCameraAt(viewportIndex)) m_rotation = *pAngles;
    m_fov = pCameras->GetFieldOfView(viewportIndex);
    m_position = QvV3dSum(pTarget->GetPosition(), m_offset);
}

void DebugFlyCamera::Update(float frameSeconds) {
    Entity* pTarget = m_target.Get();
    if (pTarget == nullptr) return;
    float x = 0.0f, y = 0.0f;
    InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    auto* pPlayer = Base::QueryInterface<Player>(pTarget, Player::s_classId);
    if (pInput != nullptr && pPlayer != nullptr) {
        // A missing pad reads as no input.
        if (const JoypadRecord* pPad = pInput->GetJoypad(static_cast<uint8_t>(pPlayer->GetControllerPort()));
            pPad != nullptr && pPad->present) {
            x = DebugFlyDeadZoned(-pPad->rightX, kTurnDeadZone);
            y = DebugFlyDeadZoned(pPad->rightY, kZoomDeadZone);
        }
    }
    const float yaw = kTurnRate * frameSeconds * x;
    const float s = std::sin(yaw), c = std::cos(yaw);
    // The offset and the view's yaw turn by the same angle, so the target keeps its place in view.
    // Full stick for 1/60 second gives about 0.039 radians, or 2.25 degrees.
    m_offset = {c * m_offset.x + s * m_offset.z, m_offset.y, -s * m_offset.x + c * m_offset.z};
    m_rotation.y += yaw;
    const float zoom = y * kZoomStep + 1.0f;
    // The distance is tested before scaling: a squared 0.51 at zoom 0.975 still shrinks, to about
    // 0.485, and then only outward steps pass.
    if (zoom > 1.0f || QvV3dDot(m_offset, m_offset) > kNearestSq) m_offset = QvV3dScaled(m_offset, zoom);
    m_position = QvV3dSum(pTarget->GetPosition(), m_offset);
}
