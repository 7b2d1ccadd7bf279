// The use-object camera: the object's view, refreshed every update.
#include "modules/player/useobject/useobjectcamera.h"

#include <new>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "modules/doors/iusable.h"

void UseObjectCameraInfo::SetUsable(IUsable* pUsable) {
    m_pUsable = pUsable;
    // The entity is kept beside the raw interface pointer because only its safe pointer can tell
    // later that the object has gone.
    m_entity = pUsable != nullptr ? pUsable->GetEntity() : nullptr;
}

Camera* UseObjectCameraInfo::CreateCamera() {
    UseObjectCamera* pUseObjectCamera = new (std::nothrow) UseObjectCamera(this);
    ZU_CHECK_MSG(pUseObjectCamera != nullptr, nullptr, "pUseObjectCamera");
    return pUseObjectCamera;
}

UseObjectCamera::UseObjectCamera(UseObjectCameraInfo* pInfo)
    : CollisionCamera(pInfo, kDefaultBoxSize) {
    if (pInfo == nullptr) return;
    m_pUsable = pInfo->GetUsable();
    m_entity = pInfo->GetUsableEntity();
}

void UseObjectCamera::Start(uint32_t /*viewportIndex*/, uint8_t /*startFlag*/) { View(); }

void UseObjectCamera::Update(float frameSeconds) {
    // The base update runs first so that View has the last word on position, rotation and field of
    // view.
    CollisionCamera::Update(frameSeconds);
    View();
}

void UseObjectCamera::View() {
    if (m_pUsable == nullptr || m_entity.Get() == nullptr) return;
    m_rotation = {0.0f, 0.0f, 0.0f};
    QvV3d eye = m_position, target{0.0f, 0.0f, 0.0f};
    uint8_t lookAt = 0;
    float fov = kDefaultFov;
    m_pUsable->GetUseCamera(eye, target, lookAt, fov);
    m_position = eye;
    m_fov = fov;
    // With lookAt set, target is a point to look at and the angles are worked out from the eye;
    // otherwise target already holds the three angles and is copied as it is.
    if (lookAt != 0) GetLookAngles(m_position, target, &m_rotation.y, &m_rotation.x, &m_rotation.z);
    else m_rotation = target;
}
