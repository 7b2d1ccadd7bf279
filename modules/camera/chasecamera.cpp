// The chase camera's description, start, pad and per-frame update.
#include "modules/camera/chasecamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/camera/camerainfoshared.h"
#include "modules/camera/cameramaths.h"
#include "modules/camera/onfootcamera.h"
#include "modules/player/player.h"
#include "system/localplayercount.h"

namespace {

// A camera follows a target entity from behind and above. The description reads attribute packets
// into a settings block and copies it into a camera it creates or remakes. Start must run before
// Update, since it resets the follow state and picks the pad to read. Each update moves a desired
// position around the look-at point from speed, stick and ground slope; the obstacle steps then
// derive the output position from it, and that is what the view gets. Stored angles are in
// degrees, while the maths helpers and the speeds taken from the stick work in radians.
constexpr QvV3d kWorldUp{0.0f, 1.0f, 0.0f};
constexpr uint16_t kRightStickButton = 0x8000;
constexpr float kMinTargetSpeed = 0.01f;
constexpr float kOneDegree = 0.0174532924f;
constexpr float kStickTurnRate = 0.0523598772f;  // 3 degrees a frame at full deflection
// In degrees, and applied to the pitch offset, which is added to the authored pitch, so the
// resulting elevation can exceed it.
constexpr float kPitchLimit = 70.0f;
constexpr float kStickYBand = 0.2f;
constexpr float kBlockedSeconds = 0.25f;
// Compared with the squared camera distance times the hit fraction, so it is not a plain length.
constexpr float kMinBlockedStretch = 0.01905f;
// About the cosine of 45 degrees: surfaces less steep than that count as floor.
constexpr float kFloorNormalY = 0.707f;

// Command 0's GUID; false (asserted) when the command carries none.
bool ReadGuid(const AttributeCommand& command, Guid& out) {
    // The size is tested before the data is used, so a command too short for a GUID leaves the
    // caller's value untouched.
    const void* pGuid = command.GetDataSize() >= sizeof(Guid) ? command.GetAs_void_ptr() : nullptr;
    ZU_CHECK(pGuid, false);
    out = command.GetAs_QVSGUID();
    return true;
}

QvV3d TurnedAbout(const QvV3d& v, const QvV3d& axis, float radians) {
    QvV3d out;
    V3dRotateAboutAxis(&out, &v, &axis, radians);
    return out;
}

// The horizontal axis about which a positive turn raises the offset.
QvV3d LiftAxis(const QvV3d& offset) { return QvV3dCross(Normalised({offset.x, 0.0f, offset.z}), kWorldUp); }

}  // namespace

// ---- the description ----

const ClassID ChaseCameraInfo::s_classId = "ChaseCameraInfo";

// The base description reads its own commands first; the loop then visits those addressed to this
// class. A setting with no command in the packet keeps its earlier value.
void ChaseCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_TargetGuid: {
                if (!ReadGuid(*it, m_targetGUID)) break;
                guidstr_t text;
                ReportPrintf(SIM_REPORT_INFO, "m_targetGUID: %s\n", m_targetGUID.ToString(text).c_str());
                // An entity that is not found does not clear an earlier target. The GUID is kept,
                // so the lookup can be repeated when a camera is made.
                if (Entity* pTarget = FindEntityByGuid(m_targetGUID)) m_settings.m_target = pTarget;
                break;
            }
            case CMD_AllowStickControl: m_settings.m_allowStickControl = it->GetAs_QvUInt32() != 0 ? 1 : 0; break;
            case CMD_MinSpeed: m_settings.m_minSpeed = it->GetAs_QvFloat(); break;
            case CMD_MaxSpeed: m_settings.m_maxSpeed = it->GetAs_QvFloat(); break;
            case CMD_Fov: m_settings.m_fov = it->GetAs_QvFloat(); break;
            case CMD_BlockedFov: m_settings.m_blockedFov = it->GetAs_QvFloat(); break;
            case CMD_MinDistance: m_settings.m_minDistance = it->GetAs_QvFloat(); break;
            case CMD_MaxDistance: m_settings.m_maxDistance = it->GetAs_QvFloat(); break;
            case CMD_Pitch: m_settings.m_pitch = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

bool ChaseCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<CameraInfo>(this, classId, ppInterface);
}

Camera* ChaseCameraInfo::CreateCamera() {
    ChaseCamera* pChaseCamera = new (std::nothrow) ChaseCamera(this);
    ZU_CHECK(pChaseCamera, nullptr);
    // The target may have arrived after the attributes were read.
    if (m_settings.m_target.Get() == nullptr) m_settings.m_target = FindEntityByGuid(m_targetGUID);
    pChaseCamera->SetSettings(m_settings);
    return pChaseCamera;
}

// On success the old camera has been destroyed and rebuilt at the same address. On null the kept
// camera is untouched and still needs its owner.
Camera* ChaseCameraInfo::RemakeCamera(Camera* pKept) {
    ChaseCamera* pChaseCamera = RemakeKeptCamera<ChaseCamera>(pKept, this);
    if (pChaseCamera == nullptr) return nullptr;
    if (m_settings.m_target.Get() == nullptr) m_settings.m_target = FindEntityByGuid(m_targetGUID);
    pChaseCamera->SetSettings(m_settings);
    return pChaseCamera;
}

// ---- the camera ----

ChaseCamera::ChaseCamera(ChaseCameraInfo* pInfo) : PlacedCollisionCamera(pInfo, kDefaultBoxSize) {}

ChaseCamera::ChaseCamera(ChaseCameraInfo* pInfo, PhysicsKit::ShapePhantom* pKeptPhantom)
    : PlacedCollisionCamera(pInfo, kDefaultBoxSize, pKeptPhantom) {}

// Dropping the target here means a camera waiting for reuse does not refer to an entity;
// RemakeCamera supplies a target again with the settings.
bool ChaseCamera::Keep() {
    UntagPhantom();
    m_settings.m_target = nullptr;
    return true;
}

// This replaces the whole block, target included. Base pitch and look-at height are derived in
// Start, so a changed pitch setting shows at the next Start, while distances, speeds and fields of
// view are read again by each update.
void ChaseCamera::RefreshSettings() {
    CopyInfoSettings<ChaseCameraInfo>(GetCameraInfo(), m_settings);
}

// Without a target the output is not written, so callers pass a variable that already holds a
// usable point.
void ChaseCamera::GetLookAtPoint(QvV3d& out) const {
    Entity* pTarget = m_settings.m_target;
    if (pTarget == nullptr) return;
    out = pTarget->GetPosition();
    out.y += m_lookAtHeight;
}

void ChaseCamera::UpdateTargetAngles() {
    Entity* pTarget = m_settings.m_target;
    if (pTarget == nullptr) return;
    QvV3d angles;
    MatrixToEulerAngles(&angles, pTarget->GetMatrix());
    m_targetAngles = ToDegrees(angles);
}

// Every output is zeroed first, so a missing pad reads as a released one. Values inside the dead
// zone become 0 and the rest pass unscaled: with a zone of 0.2, 0.2 gives 0 but 0.21 stays 0.21.
// Both Y axes are negated.
void ChaseCamera::ReadPad(float& lx, float& ly, float& rx, float& ry, bool& click) const {
    lx = ly = rx = ry = 0.0f;
    click = false;
    InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    const JoypadRecord* pad = input != nullptr ? input->GetJoypad(static_cast<uint8_t>(m_padPort & 0xFF)) : nullptr;
    if (pad == nullptr || !pad->present) return;
    const ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    const float zone = controllers != nullptr ? controllers->GetStickDeadZone() : 0.0f;
    const auto axis = [zone](float value) { return std::fabs(value) <= zone ? 0.0f : value; };
    lx = axis(pad->leftX);
    ly = -axis(pad->leftY);
    rx = axis(pad->rightX);
    ry = -axis(pad->rightY);
    click = (pad->buttons & kRightStickButton) != 0;
}

void ChaseCamera::Start(uint32_t viewportIndex, uint8_t snap) {
    m_viewport = viewportIndex;
    // Only a target that is a Player supplies a pad; with any other target the camera runs without
    // stick input.
    m_padPort = kNoPad;
    Entity* pTarget = m_settings.m_target;
    if (pTarget != nullptr) {
        if (auto* pPlayer = Base::QueryInterface<Player>(pTarget, Player::s_classId)) m_padPort = pPlayer->GetClientId();
    }
    m_currentDistance = m_settings.m_maxDistance;
    m_basePitch = m_settings.m_pitch;
    m_lookAtHeight = kLookAtHeight;
    // With two local players the camera starts farther away and flatter: a distance of 4 and a
    // pitch of 20 become 8 and 10.
    if (LocalPlayerCount::IsMultiplayer() && LocalPlayerCount::GetCount() == 2) {
        m_currentDistance *= 2.0f;
        m_basePitch *= 0.5f;
    }
    m_collisionFraction = 1.0f;
    GetLookAtPoint(m_lookAt);
    UpdateTargetAngles();

    // Without a target there is nothing to place behind: go on from the view.
    const bool placed = snap != 0 && pTarget != nullptr;
    if (placed) {
        const float yaw = m_targetAngles.y * kRadiansPerDegree, pitch = m_basePitch * kRadiansPerDegree;
        // A unit vector pointing backwards from the target and up. Yaw 0 and pitch 30 give (0,
        // 0.5, -0.866), whose OffsetYaw is 0 again, so the camera faces the way the target does.
        const QvV3d d{-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
        m_outputPosition = QvV3dSum(m_lookAt, QvV3dScaled(d, m_currentDistance));
        m_outputAngles = ToDegrees({OffsetElevation(d), OffsetYaw(d), 0.0f});
    } else {
        TakeViewportView(*this, viewportIndex, m_outputAngles, m_outputPosition);
    }
    m_desiredPosition = m_outputPosition;
    m_desiredAngles = m_outputAngles;
    m_outputFov = m_settings.m_fov;

    m_lookAtVerticalSpeed = m_remainingSwing = 0.0f;
    m_recentring = false;
    m_pitchSpeed = m_yawSpeed = m_pitchOffset = m_previousPitchOffset = 0.0f;
    m_groundNormal = kWorldUp;
    // Starting at 1 makes the desired position follow its candidate closely at first; Update then
    // eases the rate down.
    m_positionFollowRate = 1.0f;
    m_yawFollowRate = 0.04f;
    m_blockedTime = m_blockedTargetYaw = m_avoidanceYawStep = 0.0f;
    m_sweepStart = m_lookAt;

    if (placed) {
        SweepTo(m_sweepStart, m_outputPosition, m_outputPosition);
        SetPosition(m_outputPosition);
        SetRotation(ToRadians(m_outputAngles));
        SetFieldOfView(m_outputFov * kRadiansPerDegree);
    }
}

// Maps the speed range to 0..1: with a minimum of 2 and a maximum of 10, a speed of 6 gives 0.5.
// Speeds outside the range are clamped.
float ChaseCamera::SpeedShare(float speed) const {
    // fmax first: an empty range's 0 / 0 counts as no share.
    const float share = (speed - m_settings.m_minSpeed) / (m_settings.m_maxSpeed - m_settings.m_minSpeed);
    return std::fmin(std::fmax(share, 0.0f), 1.0f);
}

// The order matters: look-at point, distance and follow, pitch and yaw from stick or recentring,
// then obstacles. Each step measures its offset from the position the previous one left. Without a
// target only the base update runs.
void ChaseCamera::Update(float frameSeconds) {
    CollisionCamera::Update(frameSeconds);
    Entity* pPlayer = m_settings.m_target;
    ZU_CHECK(pPlayer, );
    const float fs = m_frameScale;
    UpdateTargetAngles();

    float lx, ly, rx, ry;
    bool click;
    ReadPad(lx, ly, rx, ry, click);
    // The left stick is kept even when stick control is off, because it decides whether the target
    // counts as moving.
    if (m_settings.m_allowStickControl == 0) {
        rx = ry = 0.0f;
        click = false;
    }
    QvV3d velocity{0.0f, 0.0f, 0.0f};
    pPlayer->GetVelocity(velocity);
    float speed = QvV3dLengthOf(velocity);
    if (speed < kMinTargetSpeed) speed = 0.0f;
    // Squares the deflection but keeps its sign for finer control near the centre: 0.5 becomes
    // 0.25 and -0.5 becomes -0.25.
    rx = std::fabs(rx) * rx;
    // Needs both speed and left stick input, so a target that is merely carried along does not
    // count as moving.
    const bool moving = speed > 0.0f && (lx != 0.0f || ly != 0.0f);
    const bool steering = rx != 0.0f || ry != 0.0f;

    // The look-at point follows at once across and damped up and down.
    const QvV3d oldLookAt = m_lookAt;
    QvV3d p = m_lookAt;
    GetLookAtPoint(p);
    FollowLookAtHeight(p.y);
    m_lookAt = {p.x, m_lookAt.y + m_lookAtVerticalSpeed * fs, p.z};

    QvV3d up = kWorldUp, groundNormal, groundVelocity;
    // On moving ground the look-at point is also carried by the ground's velocity, and the
    // ground's normal replaces world up in the slope calculation below.
    if (GetMovingGround(pPlayer, groundNormal, groundVelocity)) {
        m_lookAt = QvV3dSum(m_lookAt, QvV3dScaled(groundVelocity, frameSeconds));
        up = groundNormal;
    }

    // Last frame's desired position measured from this frame's look-at point, so the target's own
    // movement already shows up as a change of angle and distance.
    const QvV3d d = QvV3dDifference(m_desiredPosition, m_lookAt);
    const float currentElevation = OffsetElevation(d) * kDegreesPerRadian;
    m_previousPitchOffset = m_pitchOffset;
    const float pitchError = m_basePitch + m_pitchOffset - currentElevation;

    // Reaches 2 at top speed, so the blends below run past their upper value. With distances 3 and
    // 5, half speed or recentring wants 5 and top speed wants 7.
    const float speedBlend = m_recentring ? 1.0f : 2.0f * SpeedShare(speed);

    const QvV3d n = Normalised(d);
    const QvV3d dir = TurnedAbout(n, LiftAxis(n), pitchError * kRadiansPerDegree);

    // A target at rest with the right stick released keeps the current distance.
    if (moving || steering) {
        float wanted = (m_settings.m_maxDistance - m_settings.m_minDistance) * speedBlend + m_settings.m_minDistance;
        if (steering) wanted = m_settings.m_maxDistance;
        // It grows twice as fast as it shrinks.
        m_currentDistance = ScaledLerp(m_currentDistance, wanted, wanted >= m_currentDistance ? 0.025f : 0.0125f);
    }

    // The candidate leads the yaw by a further quarter of its change.
    QvV3d o = QvV3dScaled(dir, m_currentDistance);
    const QvV3d pd = QvV3dDifference(m_desiredPosition, oldLookAt);
    const float lead = WrapAngle(OffsetYaw(o) - OffsetYaw(pd)) * 0.25f;
    const QvV3d candidate = QvV3dSum(m_lookAt, TurnedAbout(o, kWorldUp, lead));

    const float rateTarget = (0.25f - 0.025f) * speedBlend + 0.025f;
    // The rate falls ten times as fast as it rises, so the camera picks up speed gently when the
    // target sets off.
    m_positionFollowRate =
        ScaledLerp(m_positionFollowRate, rateTarget, rateTarget <= m_positionFollowRate ? 0.05f : 0.005f);
    V3dLerp(&m_desiredPosition, &m_desiredPosition, &candidate, m_positionFollowRate * fs);
    // Height is taken over without the follow lag, because the look-at height and the pitch offset
    // have already been damped separately.
    m_desiredPosition.y = candidate.y;

    o = QvV3dDifference(m_desiredPosition, m_lookAt);
    // The signed shortest turn that brings the camera behind the target: a target yaw of 170
    // degrees and a camera yaw of -170 give -20, not 340.
    const float behind = WrapAngle(m_targetAngles.y * kRadiansPerDegree - OffsetYaw(o));

    if ((moving || steering) && !m_recentring) m_remainingSwing = 0.0f;
    // A held button restarts the swing every frame.
    if (click) {
        m_remainingSwing = std::fabs(behind);
        m_recentring = true;
    }

    if (std::fabs(ry) <= kStickYBand) {
        ry = 0.0f;
    } else {
        // Rescales what lies beyond the band so that motion starts from 0 at its edge: 0.6 gives
        // 0.5 and 1 stays 1.
        ry = ry > 0.0f ? (ry - kStickYBand) / (1.0f - kStickYBand) : (ry + kStickYBand) / (1.0f - kStickYBand);
    }
    m_yawSpeed = ScaledLerp(m_yawSpeed, -kStickTurnRate * rx, 0.1f);

    // The slope of the ground between the camera and the target.
    const QvV3d toTarget = QvV3dDifference(pPlayer->GetPosition(), m_outputPosition);
    const QvV3d v = Normalised({toTarget.x, 0.0f, toTarget.z});
    V3dLerp(&m_groundNormal, &m_groundNormal, &up, 0.1f * fs);
    // Clamped: the normalisations leave lengths a little off 1.
    const float cosine = std::fmin(std::fmax(QvV3dDot(v, m_groundNormal), -1.0f), 1.0f);
    // Three quarters of the slope along the view. Level ground gives an angle of 90 degrees and so
    // 0; ground rising 10 degrees away from the camera gives 100 and so -7.5, which lowers the
    // camera.
    const float slopePitch = (90.0f - std::acos(cosine) * kDegreesPerRadian) * 0.75f;

    if (m_recentring) {
        m_pitchSpeed = 0.0f;
        m_pitchOffset = ScaledLerp(m_pitchOffset, slopePitch, 0.2f);
    } else {
        m_pitchSpeed = ScaledAngleLerp(m_pitchSpeed, -kStickTurnRate * ry, 0.1f);
        m_pitchOffset += FrameRateFactor(frameSeconds, m_pitchSpeed) * kDegreesPerRadian;
        if (m_pitchOffset < -kPitchLimit) {
            m_pitchOffset = -kPitchLimit;
            if (m_pitchSpeed > 0.0f) m_pitchSpeed = 0.0f;
        }
        if (m_pitchOffset > kPitchLimit) {
            m_pitchOffset = kPitchLimit;
            if (m_pitchSpeed < 0.0f) m_pitchSpeed = 0.0f;
        }
        // Without vertical stick input a moving target lets the pitch drift back to the slope's
        // value; at rest the player's chosen pitch stays.
        if (moving && ry == 0.0f) m_pitchOffset = ScaledLerp(m_pitchOffset, slopePitch, 0.05f);
    }

    float turn;
    if (m_recentring || m_remainingSwing > 0.0f) {
        // Recentring ends when the yaw is within a degree or the swing is used up, and the pitch
        // offset is also below one degree.
        if ((m_remainingSwing < kOneDegree || std::fabs(behind) < kOneDegree) && std::fabs(m_pitchOffset) < 1.0f) {
            m_remainingSwing = 0.0f;
            m_recentring = false;
        }
        turn = FrameRateFactor(frameSeconds, m_recentring ? 0.2f : 0.01f) * behind;
        m_remainingSwing = std::fmax(m_remainingSwing - std::fabs(turn), 0.0f);
    } else {
        turn = FrameRateFactor(frameSeconds, m_yawSpeed);
    }
    m_desiredPosition = QvV3dSum(m_lookAt, TurnedAbout(o, kWorldUp, turn));
    // The view yaw gets the same turn as the position, so a deliberate turn is not delayed by the
    // slower yaw follow below.
    m_desiredAngles.y = WrapAngleDegrees(turn * kDegreesPerRadian + m_desiredAngles.y);

    o = QvV3dDifference(m_desiredPosition, m_lookAt);
    m_yawFollowRate = ScaledLerp(m_yawFollowRate, (0.2f - 0.04f) * speedBlend + 0.04f, 0.025f);
    m_desiredAngles.x = OffsetElevation(o) * kDegreesPerRadian;
    m_desiredAngles.y =
        ScaledAngleLerp(m_desiredAngles.y * kRadiansPerDegree, OffsetYaw(o), m_yawFollowRate) * kDegreesPerRadian;
    m_desiredAngles.z = 0.0f;

    AvoidObstacle(frameSeconds, velocity);
    PlaceAroundObstacles();
    SweepTo(m_sweepStart, m_outputPosition, m_outputPosition);

    SetPosition(m_outputPosition);
    SetRotation(ToRadians(m_outputAngles));
    SetFieldOfView(m_outputFov * kRadiansPerDegree);
}

// Detects an obstacle between last frame's output position and the look-at point, then swings the
// camera gradually toward the yaw the target had when blocked. It also chooses the sweep start
// that PlaceAroundObstacles and the final sweep use.
void ChaseCamera::AvoidObstacle(float frameSeconds, const QvV3d& targetVelocity) {
    m_sweepStart = m_lookAt;
    // While the player turns the camera it is left where he puts it.
    if (std::fabs(m_yawSpeed) <= 0.01f) {
        bool blocked = false;
        const float f = Cast(m_outputPosition, m_lookAt, nullptr);
        if (f < 1.0f) {
            const QvV3d dl = QvV3dDifference(m_lookAt, m_outputPosition);
            if (QvV3dDot(dl, dl) * f > kMinBlockedStretch) {
                const QvV3d h = QvV3dSum(m_outputPosition, QvV3dScaled(dl, f));
                // The cast back from the look-at point must hit as well before the obstacle
                // counts. The sweep then starts at the contact point on the camera's side, so the
                // camera can stay behind the obstacle instead of jumping in front of it.
                if (Cast(m_lookAt, h, nullptr) < 1.0f) {
                    blocked = true;
                    QvV3d angles;
                    MatrixToEulerAngles(&angles, m_settings.m_target->GetMatrix());
                    m_blockedTargetYaw = angles.y;
                    m_sweepStart = h;
                }
            }
        }
        if (!blocked) {
            m_blockedTime = std::fmax(m_blockedTime - frameSeconds, 0.0f);
        } else if (targetVelocity.x != 0.0f || targetVelocity.z != 0.0f) {
            // The timer is armed while the target moves horizontally, and it keeps the swing going
            // for a quarter second after the view clears.
            m_blockedTime = kBlockedSeconds;
        }
    }
    // The exact comparison works because the countdown is clamped to 0.
    if (m_blockedTime == 0.0f) {
        m_sweepStart = m_lookAt;
        m_avoidanceYawStep = 0.0f;
        return;
    }
    // Keep turning toward the target's yaw at the time of the block.
    QvV3d a = QvV3dDifference(m_desiredPosition, m_lookAt);
    QvV3d b = QvV3dDifference(m_sweepStart, m_lookAt);
    const float diff = WrapAngle(m_blockedTargetYaw - OffsetYaw(a));
    // A top speed of 0 from the settings would make the rate infinite.
    const float k = m_settings.m_maxSpeed > 0.0f
                        ? std::fmax((QvV3dLengthOf(targetVelocity) - 0.6f * m_settings.m_minSpeed) / m_settings.m_maxSpeed, 0.0f)
                        : 0.0f;
    // With speeds of 5 and 10 in the settings and a target at 8, k is (8 - 3) / 10 = 0.5 and the
    // rate 0.00125.
    const float rate = (0.002f - 0.0005f) * k + 0.0005f;
    m_avoidanceYawStep = ScaledAngleLerp(m_avoidanceYawStep, diff, rate);
    a = TurnedAbout(a, kWorldUp, m_avoidanceYawStep);
    // Sweep start and desired position turn by the same step, so they keep their places relative
    // to each other around the look-at point.
    b = TurnedAbout(b, kWorldUp, m_avoidanceYawStep);
    m_desiredPosition = QvV3dSum(m_lookAt, a);
    m_sweepStart = QvV3dSum(m_lookAt, b);
    m_desiredAngles.y = WrapAngleDegrees(m_avoidanceYawStep * kDegreesPerRadian + m_desiredAngles.y);
}

void ChaseCamera::PlaceAroundObstacles() {
    const QvV3d a = QvV3dDifference(m_sweepStart, m_desiredPosition);
    const QvV3d b = QvV3dDifference(m_lookAt, m_desiredPosition);
    // The sweep start must lie on the look-at side of the desired position. With the camera wanted
    // 4 behind and the start 5 behind, the product is -4 and the sweep begins at the look-at point
    // instead.
    if (!(QvV3dDot(a, b) > 0.0f)) m_sweepStart = m_lookAt;

    QvV3d normal;
    float f = Cast(m_sweepStart, m_desiredPosition, &normal);
    const bool floor = f < 1.0f && normal.y > kFloorNormalY;
    if (f < 0.0f) f = 0.0f;

    // Near a floor the camera does not go lower than it was.
    const float drop = m_previousPitchOffset - m_pitchOffset;
    // Undoes this frame's lowering: the offset is raised by the same angle and the old pitch
    // offset restored, so the descent does not build up against the floor.
    if (floor && f < 0.5f && drop > 0.0f) {
        const QvV3d o = QvV3dDifference(m_desiredPosition, m_lookAt);
        m_desiredPosition = QvV3dSum(m_lookAt, TurnedAbout(o, LiftAxis(o), drop * kRadiansPerDegree));
        m_pitchOffset = m_previousPitchOffset;
        if (m_pitchSpeed < 0.0f) m_pitchSpeed = 0.0f;
    }

    if (!SettleOnObstacles(f, 1.0f, m_settings.m_fov)) return;
    // Pulled in: a near obstacle also lifts the camera and widens the view.
    const float c = m_collisionFraction;
    const QvV3d dd = QvV3dDifference(m_desiredPosition, m_lookAt);
    const QvV3d s = QvV3dScaled(dd, c);
    const float t = c < 0.1f ? 0.0f : (c > 0.5f ? 1.0f : (c - 0.1f) / 0.4f);
    // r is the height that would keep the full distance after the horizontal part has shrunk. For
    // an offset of (0, 3, -4) and c = 0.3, t is 0.5, rest is 25 - 1.44 = 23.56, r about 4.85 and
    // the lift about 0.23.
    const float rest = QvV3dDot(dd, dd) - (s.x * s.x + s.z * s.z);
    const float r = rest > 0.0f ? FSqrt(rest) : 0.0f;
    const float lift = (r - dd.y) * 0.25f * (1.0f - t);
    m_outputPosition = QvV3dSum(m_lookAt, s);
    m_outputPosition.y += lift;
    // Halfway through the blend, fields of view of 60 and 80 give 70.
    m_outputFov = m_settings.m_fov + (m_settings.m_blockedFov - m_settings.m_fov) * (1.0f - t);
    // Pulled in along its line to the look-at point, the camera still sees
    // the target as it would from where it wanted to be; lifted above that
    // line it would look over the target's head at the ground, so it tilts
    // down by as much as the lift steepened its line to the look-at point.
    if (lift > 0.0f) {
        const QvV3d placed = QvV3dDifference(m_outputPosition, m_lookAt);
        // With the offset (0, 3, -4) and c = 0.3, the line steepens from about 36.9 to 43.3
        // degrees, so about 6.5 degrees are added to the pitch.
        m_outputAngles.x += (OffsetElevation(placed) - OffsetElevation(dd)) * kDegreesPerRadian;
    }
}
