// Helpers of the on-foot cameras.
#include "modules/camera/onfootcamera.h"

#include "framework/core/camera/camera.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/camera/cameramaths.h"
#include "physics/characterproxy.h"
#include "physics/physicsconversions.h"

Entity* FindEntityByGuid(const Guid& id) {
    SimManager* sim = SimManager::GetSingletonPtr();
    if (sim == nullptr) return nullptr;
    void* pEntity = nullptr;
    // The query hands the interface back through a void pointer, which is cast only after the
    // query has succeeded.
    if (!Base::SafeQueryInterface(sim->FindEntity(id, nullptr), Entity::s_classId, &pEntity)) return nullptr;
    return static_cast<Entity*>(pEntity);
}

bool GetMovingGround(Entity* pEntity, QvV3d& normal, QvV3d& velocity) {
    if (pEntity == nullptr) return false;
    auto* proxy = Base::QueryInterface<CharacterProxy>(pEntity, CharacterProxy::s_classId);
    if (proxy == nullptr || !proxy->IsSupported()) return false;
    const PhysicsKit::SurfaceInfo& support = proxy->GetSupportState();
    // The velocity goes into a local first, so that a rejected speed leaves the caller's outputs
    // as they were.
    QvV3d groundVelocity;
    HkVector4ToQvV3d(support.surfaceVelocity, groundVelocity);
    // Squares are compared to spare a root: (60, 80, 0) gives 10000, which is not below 100 * 100,
    // and is rejected. Written as a negated less-than, the test also rejects a NaN velocity.
    if (!(QvV3dDot(groundVelocity, groundVelocity) < kMaxGroundSpeed * kMaxGroundSpeed)) return false;
    HkVector4ToQvV3d(support.surfaceNormal, normal);
    velocity = groundVelocity;
    return true;
}

void TakeViewportView(Camera& camera, uint32_t viewport, QvV3d& anglesDegrees, QvV3d& position) {
    // Clearing first means the early returns below answer zeros; they leave the camera itself
    // unchanged.
    anglesDegrees = position = {0.0f, 0.0f, 0.0f};
    CameraManager* cameras = CameraManager::GetSingletonPtr();
    if (cameras == nullptr || viewport >= CameraManager::MAX_VIEWPORTS) return;
    const QvV3d* at = cameras->GetCameraAt(viewport);
    const QvV3d* where = cameras->GetCameraPosition(viewport);
    // Both pointers are checked before the camera is touched, so it never takes the angles without
    // the position.
    if (at == nullptr || where == nullptr) return;
    // The camera takes the angles in radians as the manager holds them; only the answer is
    // converted to degrees.
    camera.SetRotation(*at);
    camera.SetPosition(*where);
    anglesDegrees = ToDegrees(*at);
    position = *where;
}

QvV3d ToDegrees(const QvV3d& radians) { return QvV3dScaled(radians, kDegreesPerRadian); }
QvV3d ToRadians(const QvV3d& degrees) { return QvV3dScaled(degrees, kRadiansPerDegree); }

QvV3d Normalised(const QvV3d& v) {
    QvV3d out;
    QvV3dNormalize(&out, &v);
    return out;
}
