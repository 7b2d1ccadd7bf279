// The targeting camera's description and camera.
#include "modules/camera/targetingcamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "modules/camera/camerainfoshared.h"
#include "modules/camera/cameramaths.h"
#include "modules/camera/onfootcamera.h"
#include "modules/sentient/sentient.h"

namespace {

// The look-at point follows slowly near the target, at once from twice this on.
constexpr float kFollowDistance = 1.2192f;

}  // namespace

// ---- the description ----

const ClassID TargetingCameraInfo::s_classId = "TargetingCameraInfo";

// A command that is absent leaves the default from TargetingCameraSettings. The player and the
// target have no command here.
void TargetingCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Fov: m_settings.m_fov = it->GetAs_QvFloat(); break;
            case CMD_BlockedFov: m_settings.m_blockedFov = it->GetAs_QvFloat(); break;
            case CMD_Distance: m_settings.m_distance = it->GetAs_QvFloat(); break;
            case CMD_SideOffset: m_settings.m_sideOffset = it->GetAs_QvFloat(); break;
            case CMD_PitchOffset: m_settings.m_pitchOffset = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

bool TargetingCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<CameraInfo>(this, classId, ppInterface);
}

Camera* TargetingCameraInfo::CreateCamera() {
    TargetingCamera* pTargetingCamera = new (std::nothrow) TargetingCamera(this);
    ZU_CHECK(pTargetingCamera, nullptr);
    pTargetingCamera->SetSettings(m_settings);
    return pTargetingCamera;
}

Camera* TargetingCameraInfo::RemakeCamera(Camera* pKept) {
    TargetingCamera* pTargetingCamera = RemakeKeptCamera<TargetingCamera>(pKept, this);
    // The remade camera is a new object whose settings are back at their defaults, so they are
    // handed over again. A null result is passed on without an assert.
    if (pTargetingCamera != nullptr) pTargetingCamera->SetSettings(m_settings);
    return pTargetingCamera;
}

// ---- the camera ----

TargetingCamera::TargetingCamera(TargetingCameraInfo* pInfo) : PlacedCollisionCamera(pInfo, kDefaultBoxSize) {}

TargetingCamera::TargetingCamera(TargetingCameraInfo* pInfo, PhysicsKit::ShapePhantom* pKeptPhantom)
    : PlacedCollisionCamera(pInfo, kDefaultBoxSize, pKeptPhantom) {}

bool TargetingCamera::Keep() {
    UntagPhantom();
    m_settings.m_player = nullptr;
    m_settings.m_target = nullptr;
    return true;
}

void TargetingCamera::RefreshSettings() {
    CopyInfoSettings<TargetingCameraInfo>(GetCameraInfo(), m_settings);
}

// Without a player out is left as it was, so the caller must give it a usable value first.
// GetTargetPoint keeps the same rule.
void TargetingCamera::GetPlayerPoint(QvV3d& out) const {
    Entity* pPlayer = m_settings.m_player;
    if (pPlayer == nullptr) return;
    out = pPlayer->GetPosition();
    out.y += m_tuning.lookAtHeight;
}

void TargetingCamera::GetTargetPoint(QvV3d& out) const {
    Entity* pTarget = m_settings.m_target;
    if (pTarget == nullptr) return;
    out = pTarget->GetPosition();
    if (Base::QueryInterface(pTarget, Sentient::s_classId) != nullptr) out.y += m_tuning.lookAtHeight;
}

void TargetingCamera::GetAimPoint(QvV3d& out) const {
    // With the fraction 0.5 and the minimum 2.4384, a target 10 m away puts the aim 5 m out. One 3
    // m away would give 1.5 m and is stretched to 2.4384 m, so for a target nearer than that
    // minimum the aim point lies beyond it.
    QvV3d v = QvV3dScaled(QvV3dDifference(m_targetPoint, m_lookAt), m_tuning.aimFraction);
    const float length = QvV3dLengthOf(v);
    // A target on the look-at point gives no direction to stretch along.
    if (length > 0.0f && length < m_tuning.minAimDistance) v = QvV3dScaled(v, m_tuning.minAimDistance / length);
    out = QvV3dSum(m_lookAt, v);
    out.y += m_tuning.aimHeight;
}

void TargetingCamera::StartFromViewport() {
    TakeViewportView(*this, m_viewport, m_outputAngles, m_outputPosition);
    // The wanted view starts equal to the view on screen, so the first Update eases away from it
    // instead of jumping.
    m_desiredAngles = m_outputAngles;
    m_desiredPosition = m_outputPosition;
}

void TargetingCamera::Start(uint32_t viewportIndex, uint8_t) {
    m_viewport = viewportIndex;
    // Leaving here keeps the look-at point, side and field of view of before; Update returns early
    // as well while there is no target.
    if (m_settings.m_target.Get() == nullptr) return;
    m_tuning = Tuning{};
    StartFromViewport();
    m_outputFov = m_settings.m_fov;
    m_collisionFraction = 1.0f;
    GetPlayerPoint(m_lookAt);
    GetTargetPoint(m_targetPoint);

    // Keep to the side of the line to the target that the last view was on.
    const QvV3d v = QvV3dDifference(m_targetPoint, m_lookAt);
    const QvV3d p{-v.z, v.y, v.x};
    const QvV3d c = QvV3dDifference(m_outputPosition, m_lookAt);
    m_lookAtVerticalSpeed = 0.0f;
    // For a target straight ahead along z at the same height, p points to -x. A last view at x =
    // -1 then gives a positive product and the offset -0.6096. Update subtracts the side axis,
    // also -x, times this offset, which puts the camera at -x again. Both offsets are set together
    // so that no side blend runs at the start.
    m_sideOffset = m_wantedSideOffset = QvV3dDot(p, c) > 0.0f ? -m_settings.m_sideOffset : m_settings.m_sideOffset;
}

void TargetingCamera::Update(float frameSeconds) {
    CollisionCamera::Update(frameSeconds);
    Entity* pPlayer = m_settings.m_player;
    ZU_CHECK(pPlayer, );
    if (m_settings.m_target.Get() == nullptr) return;
    const float fs = m_frameScale;

    QvV3d p = m_lookAt;
    GetPlayerPoint(p);
    GetTargetPoint(m_targetPoint);
    FollowLookAtHeight(p.y);
    const float near = (QvV3dLengthOf(QvV3dDifference(m_targetPoint, p)) - kFollowDistance) / kFollowDistance;
    // The distance is measured from the player's point to the target's. At 1.2192 m or less the
    // rate is 0.03, at 1.8288 m it is 0.515, and from 2.4384 m on it is 1. The 0.03 keeps the
    // look-at point moving even when the two stand together.
    const float rate = 0.97f * std::fmin(std::fmax(near, 0.0f), 1.0f) + 0.03f;
    m_lookAt.x = ScaledLerp(m_lookAt.x, p.x, rate);
    m_lookAt.y += m_lookAtVerticalSpeed * fs;
    m_lookAt.z = ScaledLerp(m_lookAt.z, p.z, rate);

    QvV3d groundNormal, groundVelocity;
    if (GetMovingGround(pPlayer, groundNormal, groundVelocity)) {
        // The ground's movement is added whole, outside the blend above; at a rate of 0.03 the
        // look-at point would otherwise trail behind a player carried by a moving floor.
        m_lookAt = QvV3dSum(m_lookAt, QvV3dScaled(groundVelocity, frameSeconds));
    }

    // The side changes only for a fast strafe the other way.
    const QvV3d toTarget = QvV3dDifference(m_targetPoint, pPlayer->GetPosition());
    // The height is dropped so that a target above or below does not shorten the side axis or tilt
    // it.
    const QvV3d dir = Normalised({toTarget.x, 0.0f, toTarget.z});
    const QvV3d sideAxis{-dir.z, 0.0f, dir.x};
    QvV3d velocity{0.0f, 0.0f, 0.0f};
    pPlayer->GetVelocity(velocity);
    const float s = QvV3dDot(sideAxis, velocity);
    // Speeds between the two thresholds change nothing, which stops the camera from swapping sides
    // on small steps. With the target along z the side axis is -x, so a strafe at 4 m/s towards +x
    // gives s = -4 and turns a wanted 0.6096 into -0.6096: the camera moves to the side the player
    // is leaving.
    if (s > m_tuning.sideSwitchSpeed && m_wantedSideOffset < 0.0f) m_wantedSideOffset = m_settings.m_sideOffset;
    if (s < -m_tuning.sideSwitchSpeed && m_wantedSideOffset > 0.0f) m_wantedSideOffset = -m_settings.m_sideOffset;
    m_sideOffset = ScaledLerp(m_sideOffset, m_wantedSideOffset, m_tuning.sideBlendRate);

    const QvV3d anchor = m_lookAt;
    GetAimPoint(m_aimPoint);
    QvV3d o = QvV3dDifference(m_aimPoint, anchor);
    const float yaw = Atan2(o.x, o.z);
    const float limit = m_tuning.pitchLimit * kRadiansPerDegree;
    // The limit keeps the camera from swinging over the top: 70 degrees and the default pitch
    // offset of 8 make 78, still short of the vertical, where the heading would flip.
    const float pitch = std::fmin(std::fmax(-OffsetElevation(o), -limit), limit);

    // Back from the aim, raised by the pitch offset and the aim's depression;
    // the side offset shrinks as the aim tilts.
    QvV3d b{-Sin(yaw), 0.0f, -std::cos(yaw)};
    V3dRotateAboutAxis(&b, &b, &sideAxis, -(m_settings.m_pitchOffset * kRadiansPerDegree + pitch));
    // A level aim keeps the whole side offset. At the limit of 70 degrees k is 1 - 70 * 0.666 /
    // 90, about 0.48, so 0.6096 m shrinks to about 0.29 m.
    const float k = 1.0f - std::fabs(pitch * 0.666f) * kDegreesPerRadian / 90.0f;
    const QvV3d cameraPoint = QvV3dDifference(QvV3dSum(anchor, QvV3dScaled(b, m_settings.m_distance)),
                                              QvV3dScaled(sideAxis, m_sideOffset * k));

    // From here o runs from the aim to the wanted camera point. The angles are taken from that
    // point and not from the smoothed position, so position and angles each ease at their own
    // rate.
    o = QvV3dDifference(cameraPoint, m_aimPoint);
    V3dLerp(&m_desiredPosition, &m_desiredPosition, &cameraPoint, m_tuning.positionFollowRate * fs);
    // The camera keeps its angles in degrees while the blend works in radians, hence the
    // conversion on the way in and out.
    m_desiredAngles.x = ScaledAngleLerp(m_desiredAngles.x * kRadiansPerDegree, OffsetElevation(o),
                                        m_tuning.angleFollowRate) * kDegreesPerRadian;
    m_desiredAngles.y =
        ScaledAngleLerp(m_desiredAngles.y * kRadiansPerDegree, OffsetYaw(o), m_tuning.angleFollowRate) * kDegreesPerRadian;
    m_desiredAngles.z = 0.0f;

    PlaceAroundObstacles();
    // The lift is added after the obstacle cast, so the raised position has not been tested yet;
    // this sweep from the look-at point does that before the view is set.
    SweepTo(m_lookAt, m_outputPosition, m_outputPosition);

    SetPosition(m_outputPosition);
    SetRotation(ToRadians(m_outputAngles));
    SetFieldOfView(m_outputFov * kRadiansPerDegree);
}

void TargetingCamera::PlaceAroundObstacles() {
    const float f = Cast(m_lookAt, m_desiredPosition, nullptr);
    // The position and field of view below are written only when this answers true.
    if (!SettleOnObstacles(f, m_tuning.fractionRiseRate, m_settings.m_fov)) return;
    // Pulled in, lifted, and the view widened with the lift.
    const float c = m_collisionFraction;
    const QvV3d dd = QvV3dDifference(m_desiredPosition, m_lookAt);
    const QvV3d s = QvV3dScaled(dd, c);
    const float length = QvV3dLengthOf(dd);
    // h is the height at which the camera, drawn in horizontally to the fraction c, would still be
    // its full distance from the look-at point. Rounding can make the rest slightly negative,
    // which would have no real root, so 0 is used then.
    const float rest = length * length - (s.x * s.x + s.z * s.z);
    const float h = rest > 0.0f ? FSqrt(rest) : 0.0f;
    const float lift = (h - dd.y) * m_tuning.liftFactor * (1.0f - c);
    m_outputPosition = QvV3dSum(m_lookAt, s);
    m_outputPosition.y += lift;
    // fmax first: no length (0 / 0) blends nothing.
    const float m = std::fmax(lift / (m_tuning.liftFactor * length) - 0.25f, 0.0f) / 0.75f;
    // Take a level wanted offset of 4 m cut to c = 0.5: h is 3.46, the lift 0.69 m and m about
    // 0.24, so the view widens from 55 to only about 55.3 degrees. As c nears 0 the lift nears 1.6
    // m, m nears 1 and the view reaches 60.
    m_outputFov = m_settings.m_fov + (m_settings.m_blockedFov - m_settings.m_fov) * m * m;
}
