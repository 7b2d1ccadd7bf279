// The jetpack flight camera: desired placement, stick offsets, recentring,
// climb pitch, and the pull-in and push-aside around geometry.
#include "modules/player/jetpack/jetpackcamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/cameramaths.h"
#include "modules/jetpack/jetpack.h"
#include "modules/player/player.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitquery.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

namespace {

// Places the flight camera each update in three stages. Stick input or recentring first changes
// the yaw and pitch offsets, which are kept in degrees; ComputeDesired then turns them, with a
// smoothed copy of the player's heading, into an ideal position and a look-at point. Last,
// collision casts decide how much of the line between the two is free, and the camera sits at that
// fraction, or is pushed up and sideways when little is left. The free fraction, heading and
// offsets carry over between updates, so Start has to set them before the first Update.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint16_t kRightStickClick = 0x8000;
// This and kRecentreBlend are shares of the remaining distance covered per update, not per second.
constexpr float kClimbPitchBlend = 0.02f;
constexpr float kRecentreBlend = 0.04f;
constexpr float kCentredYaw = 0.001f;
constexpr float kSqueezedShare = 0.5f;

QvV3d Lerp(const QvV3d& a, const QvV3d& b, float u) { return QvV3dSum(a, QvV3dScaled(QvV3dDifference(b, a), u)); }
float LerpF(float a, float b, float u) { return a + (b - a) * u; }
float Clamp(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

// v turned by angle (radians) about the unit axis.
QvV3d RotateAbout(const QvV3d& v, const QvV3d& axis, float angle) {
    // Rodrigues' formula: v cos + (axis x v) sin + axis (axis . v)(1 - cos). It keeps the length
    // of v only for an axis of length 1, hence the Unit calls in ComputeDesired.
    const float c = std::cos(angle), s = std::sin(angle);
    const QvV3d cross = QvV3dCross(axis, v);
    const float along = QvV3dDot(axis, v) * (1.0f - c);
    return QvV3dSum(QvV3dSum(QvV3dScaled(v, c), QvV3dScaled(cross, s)), QvV3dScaled(axis, along));
}

QvV3d Unit(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    // A zero vector comes back unchanged, which avoids dividing by zero.
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : v;
}

PhysicsKit::Vector4 Point(const QvV3d& v) { return {v.x, v.y, v.z, 1.0f}; }

}  // namespace

// Without a jetpack, or with one that has no settings, no camera is made, because the camera reads
// its settings without a null test.
Camera* JetpackCameraInfo::CreateCamera() {
    const JetpackSettings* pSettings = m_pJetpack != nullptr ? m_pJetpack->GetSettings() : nullptr;
    JetpackCamera* pJetpackCamera = pSettings != nullptr ? new (std::nothrow) JetpackCamera(this, pSettings) : nullptr;
    ZU_CHECK_MSG(pJetpackCamera != nullptr, nullptr, "pJetpackCamera");
    return pJetpackCamera;
}

// Target and jetpack are copied from the description once, so setting them there later does not
// reach this camera. The settings are held by plain pointer and have to outlive it.
JetpackCamera::JetpackCamera(JetpackCameraInfo* pInfo, const JetpackSettings* pSettings)
    : CollisionCamera(pInfo, kCollisionSize), m_pSettings(pSettings) {
    m_target = pInfo->GetTarget();
    m_pJetpack = pInfo->GetJetpack();
}

// The probe exists only if PushAside has run with a world. It leaves the world before this camera
// gives up its own reference.
JetpackCamera::~JetpackCamera() {
    if (m_pPushProbe == nullptr) return;
    if (PhysicsKit::World* world = m_pPushProbe->GetWorld()) world->RemovePhantom(m_pPushProbe);
    m_pPushProbe->RemoveReference();
}

// With no target both outputs stay untouched, which is why the callers fill them with zeros first.
void JetpackCamera::ComputeDesired(float yaw, float pitch, float g, QvV3d& position, QvV3d& lookAt) {
    Entity* pTarget = m_target.Get();
    if (pTarget == nullptr) return;
    const QvMatrix& m = *pTarget->GetMatrix();
    lookAt = QvV3dSum(pTarget->GetPosition(), QvV3dScaled(m.up, kEyeHeight + m_pSettings->cameraHeight));
    // The cap at 1 stops a long frame from overshooting the heading: a rate of 3 with g 0.033
    // closes about a tenth of the gap, while a rate of 3 with g 0.5 would give 1.5 and is held at
    // 1.
    const float follow = std::fmin(m_pSettings->cameraFollowRate * g, 1.0f);
    m_smoothedHeading = Unit(Lerp(m_smoothedHeading, m.at, follow));
    QvV3d offset = QvV3dScaled(m_smoothedHeading, -m_pSettings->cameraDistance);
    // Pitch goes before yaw. After a yaw of 90 degrees the offset would lie along the right axis,
    // and turning it about that axis would no longer move it.
    offset = RotateAbout(offset, Unit(m.right), m_pSettings->cameraPitch + pitch);
    offset = RotateAbout(offset, Unit(m.up), yaw);
    position = QvV3dSum(lookAt, offset);
}

void JetpackCamera::Start(uint32_t /*viewportIndex*/, uint8_t /*startFlag*/) {
    Entity* pTarget = m_target.Get();
    ZU_CHECK_MSG(pTarget != nullptr, , "m_target");
    m_fov = m_pSettings->cameraFieldOfView * kDegreesToRadians;
    m_smoothedHeading = pTarget->GetMatrix()->at;
    QvV3d lookAt{0.0f, 0.0f, 0.0f};
    // The heading was just set to the player's own, so the blend inside changes nothing and the
    // camera starts fully behind the player.
    ComputeDesired(0.0f, 0.0f, 1.0f, m_position, lookAt);
    GetLookAngles(m_position, lookAt, &m_rotation.y, &m_rotation.x, &m_rotation.z);
    m_yawOffset = m_pitchOffset = 0.0f;
    m_lastInputTime = 0;
    m_recentring = 0;
    m_freeFraction = 1.0f;
}

// Outputs are zeroed before the pad check, so a missing pad reads as no input. Values past the
// dead zone are passed on unscaled: with a zone of 0.2, a deflection of 0.21 stays 0.21.
void JetpackCamera::ReadPad(float& rx, float& ry, bool& click) const {
    rx = ry = 0.0f;
    click = false;
    auto* pPlayer = Base::QueryInterface<Player>(m_target.Get(), Player::s_classId);
    InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    const JoypadRecord* pad = input != nullptr && pPlayer != nullptr ? input->GetJoypad(pPlayer->GetClientId()) : nullptr;
    ZU_CHECK_MSG(pad != nullptr, , "controllerInfo");
    const ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    const float zone = controllers != nullptr ? controllers->GetStickDeadZone() : 0.0f;
    if (std::fabs(pad->rightY) > zone) ry = -pad->rightY;
    if (std::fabs(pad->rightX) > zone) rx = pad->rightX;
    click = (pad->buttons & kRightStickClick) != 0;
}

void JetpackCamera::Update(float frameSeconds) {
    Entity* pTarget = m_target.Get();
    ZU_CHECK_MSG(pTarget != nullptr, , "m_target");
    const JetpackSettings& s = *m_pSettings;
    const float t = frameSeconds;
    CollisionCamera::Update(t);
    SetIgnoredEntity(pTarget);

    float rx = 0.0f, ry = 0.0f;
    bool click = false;
    ReadPad(rx, ry, click);
    // With this setting on, JetpackFly may use the same stick axis to turn the player, so it must
    // not swing the camera as well.
    if (s.rightStickTurnsPlayer != 0) rx = 0.0f;
    if (s.cameraIgnoresRightStickY != 0) ry = 0.0f;
    // A click latches recentring: the stick is ignored until the yaw is back at the centre, and
    // the zeroed input time lets the delay below count as elapsed.
    if (m_recentring != 0 || click) {
        rx = ry = 0.0f;
        m_lastInputTime = 0;
        m_recentring = 1;
    }
    const uint32_t now = GetGameTimeMs();
    if (rx != 0.0f || ry != 0.0f) {
        m_lastInputTime = now;
        // ReadPad negated the vertical axis, so a positive raw value raises the pitch offset here.
        m_pitchOffset -= ry * s.cameraPitchRate * t;
        m_yawOffset = WrapAngleDegrees(m_yawOffset - rx * s.cameraYawRate * t);
    } else if (now - m_lastInputTime > s.cameraRecentreDelay) {
        QvV3d velocity{0.0f, 0.0f, 0.0f};
        pTarget->GetVelocity(velocity);
        const float vy = velocity.y, speed = std::fabs(vy), threshold = s.cameraClimbPitchThreshold;
        const float direction = vy > 0.0f ? -1.0f : 1.0f;
        float e = 0.0f;
        // Gives a climb share from -1 (full climb) to 1 (full descent). With a threshold of 1,
        // rising at 2.5 gives (2.5 - 1) / (4 - 1) = 0.5, negated to -0.5. The last test keeps a
        // threshold equal to kFullClimbSpeed from dividing by zero.
        if (speed < threshold)
            e = 0.0f;
        else if (speed > kFullClimbSpeed)
            e = direction;
        else if (kFullClimbSpeed != threshold)
            e = (speed - threshold) / (kFullClimbSpeed - threshold) * direction;
        m_pitchOffset = LerpF(m_pitchOffset, e * s.cameraClimbPitch, kClimbPitchBlend);
        m_yawOffset = LerpF(m_yawOffset, 0.0f, kRecentreBlend);
        // The blend only approaches 0, so a small yaw counts as centred; otherwise the latch would
        // hold on far longer.
        if (std::fabs(m_yawOffset) < kCentredYaw) m_recentring = 0;
    }
    m_pitchOffset = Clamp(m_pitchOffset, -s.cameraPitchLimit, s.cameraPitchLimit);

    QvV3d desired{0.0f, 0.0f, 0.0f}, lookAt{0.0f, 0.0f, 0.0f};
    ComputeDesired(m_yawOffset * kDegreesToRadians, m_pitchOffset * kDegreesToRadians, t, desired, lookAt);
    GetLookAngles(desired, lookAt, &m_rotation.y, &m_rotation.x, &m_rotation.z);
    m_fov = s.cameraFieldOfView * kDegreesToRadians;

    const float f = Cast(lookAt, desired, nullptr);
    // Pulling in is ten times as fast as easing out. At 1/30 s, going from 1.0 toward 0.4 covers a
    // third of the gap and gives 0.8.
    m_freeFraction = f < m_freeFraction ? LerpF(m_freeFraction, f, std::fmin(kPullInRate * t, 1.0f))
                                        : LerpF(m_freeFraction, f, t);
    // While still easing inward the camera may be behind geometry. If the thin ray is blocked too,
    // the fraction jumps straight to that hit.
    if (f < m_freeFraction) {
        PhysicsKit::WorldRayCastOutput hit;
        RayCast(hit, lookAt, desired);
        if (hit.HasHit()) m_freeFraction = hit.hitFraction;
    }
    m_position = Lerp(lookAt, desired, m_freeFraction);
    if (m_freeFraction < 1.0f && m_freeFraction < kSqueezedShare) PushAside(lookAt, desired, pTarget);
}

void JetpackCamera::PushAside(const QvV3d& lookAt, const QvV3d& desired, Entity* pTarget) {
    // Grows from 0 at half the distance to 1 at none, so the push sets in without a jump: a free
    // fraction of 0.25 gives 0.5, half the configured height and side distance.
    const float k = 1.0f - m_freeFraction / kSqueezedShare;
    const QvMatrix& m = *pTarget->GetMatrix();
    QvV3d offset = QvV3dScaled(QvV3dDifference(desired, lookAt), m_freeFraction);
    offset = QvV3dSum(offset, QvV3dScaled(m.up, k * m_pSettings->cameraPushUpHeight));
    offset = QvV3dSum(offset, QvV3dScaled(m.right, k * m_pSettings->cameraPushAsideDistance));
    const QvV3d end = QvV3dSum(lookAt, offset);
    // Stored before the world is looked up, so the pushed position stands when there is no world
    // to test against.
    m_position = end;
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (world == nullptr) return;
    if (m_pPushProbe == nullptr) {
        auto* sphere = new PhysicsKit::SphereShape(kPushSphereRadius);
        m_pPushProbe = new PhysicsKit::SimpleShapePhantom(
            sphere, PhysicsKit::Transform::Identity(),
            CollisionFilter::MakeFilterInfo(kPushLayer, kPushMaterial, pTarget->GetCollisionId()));
        sphere->RemoveReference();  // the probe holds the sphere
        world->AddPhantom(m_pPushProbe);
    }
    PhysicsKit::LinearCastInput input;
    input.to = Point(end);
    PhysicsKit::ClosestCdPointCollector collector;
    // Sweeps the sphere from the look-at point to the pushed position and stops the camera at the
    // nearest hit, whose distance is used as a fraction of that path.
    m_pPushProbe->SetPositionAndLinearCast(Point(lookAt), input, collector, nullptr);
    if (collector.HasHit()) m_position = Lerp(lookAt, end, collector.GetHit().distance);
}
