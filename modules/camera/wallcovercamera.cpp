// The wall-cover camera and its description.
#include "modules/camera/wallcovercamera.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/camera/cameramaths.h"
#include "modules/camera/onfootcamera.h"
#include "modules/player/player.h"

namespace {

// Holds the view out along the cover direction from the player's head, turns it with a stick and
// shifts it sideways for a peek. Update works in a fixed order: LookAround turns the stick into
// pitch and yaw offsets, UpdatePeek sets the lean, and pivot, direction and distance are built
// from these, smoothed and swept from the pivot. Start has to run first, as it sets the smoothed
// view that Update blends from. The offsets are in degrees, the turn rates and the final rotation
// in radians.
constexpr int32_t kRightStick = 1;
constexpr int32_t kRightStickButton = 15;
constexpr float kStickTurnRate = 0.0523598772f;  // 3 degrees a frame at full deflection
constexpr float kPitchLimit = 60.0f;
constexpr float kYawLimit = 80.0f;
constexpr float kStickPushed = 0.05f;
// A failed peek is tried again once the head has moved this far (squared).
constexpr float kRetryDistanceSquared = 0.25f;

QvV3d Scaled(const QvV3d& v, float s) { return QvV3dScaled(v, s); }

}  // namespace

Camera* WallCoverCameraInfo::CreateCamera() {
    WallCoverCamera* pCam = new (std::nothrow) WallCoverCamera(this);
    ZU_CHECK_MSG(pCam, nullptr, "Could not create a new WallCoverCamera, out of memory");
    pCam->SetSettings(m_settings);
    return pCam;
}

WallCoverCamera::WallCoverCamera(WallCoverCameraInfo* pInfo) : CollisionCamera(pInfo, kDefaultBoxSize) {}

// Reads the player without a test, so each caller must have checked it before.
QvV3d WallCoverCamera::Head() const {
    QvV3d head = m_settings.player->GetPosition();
    head.y += kHeadHeight;
    return head;
}

void WallCoverCamera::Start(uint32_t, uint8_t) {
    m_peekActive = m_peekBlocked = 0;
    m_blockedPosition = {0.0f, 0.0f, 0.0f};
    m_coverDirection = m_settings.coverDirection;
    m_lean = m_pitchRate = m_yawRate = m_pitchOffset = m_yawOffset = 0.0f;
    m_recentring = 0;
    Player* pPlayer = m_settings.player;
    // The peek and look state is cleared before this check, so a start without a player still
    // drops the old offsets but leaves the view alone.
    ZU_CHECK(pPlayer, );
    m_pivot = Head();

    QvV3d dir = Normalised(m_coverDirection);
    const float tilt = kBaseTiltDegrees * kRadiansPerDegree;
    // Scaling x and z by the cosine and setting y to the sine keeps a level cover direction at
    // length 1, so the camera starts at exactly the far distance.
    dir.x *= std::cos(tilt);
    dir.y = std::sin(tilt);
    dir.z *= std::cos(tilt);
    m_position = QvV3dSum(m_pivot, Scaled(dir, kFarDistance));
    const QvV3d o = QvV3dDifference(m_position, m_pivot);
    m_rotation = {OffsetElevation(o), OffsetYaw(o), 0.0f};
    // The smoothed view starts on the placed one; otherwise the first Update would swing in from
    // wherever an earlier use had left it.
    m_smoothedPosition = m_position;
    m_smoothedRotation = m_rotation;
    m_fov = kFieldOfView;
}

void WallCoverCamera::LookAround(float frameSeconds, float x, float y, bool aiming) {
    // Aiming comes before recentring and cancels it, so the stick has control again as soon as the
    // aim ends.
    if (aiming) {
        m_pitchRate = m_yawRate = 0.0f;
        m_pitchOffset = ScaledLerp(m_pitchOffset, 0.0f, 0.1f);
        m_yawOffset = ScaledLerp(m_yawOffset, 0.0f, 0.1f);
        m_recentring = 0;
        return;
    }
    if (m_recentring != 0) {
        m_pitchRate = m_yawRate = 0.0f;
        m_pitchOffset = ScaledLerp(m_pitchOffset, 0.0f, 0.2f);
        m_yawOffset = ScaledLerp(m_yawOffset, 0.0f, 0.2f);
        // The stick is ignored until both offsets are within 1 degree of the middle. What is left
        // is not snapped to 0; the free look goes on from there.
        if (std::fabs(m_pitchOffset) < 1.0f && std::fabs(m_yawOffset) < 1.0f) m_recentring = 0;
        return;
    }
    m_pitchRate = ScaledAngleLerp(m_pitchRate, -kStickTurnRate * y, 0.2f);
    m_yawRate = ScaledAngleLerp(m_yawRate, -kStickTurnRate * x, 0.2f);
    m_pitchOffset -= FrameRateFactor(frameSeconds, m_pitchRate) * kDegreesPerRadian;
    m_yawOffset += FrameRateFactor(frameSeconds, m_yawRate) * kDegreesPerRadian;
    if (m_pitchOffset > kPitchLimit) {
        m_pitchOffset = kPitchLimit;
        if (m_pitchRate > 0.0f) m_pitchRate = 0.0f;
    } else if (m_pitchOffset < -kPitchLimit) {
        m_pitchOffset = -kPitchLimit;
        if (m_pitchRate <= 0.0f) m_pitchRate = 0.0f;
    }
    if (m_yawOffset > kYawLimit) {
        m_yawOffset = kYawLimit;
        // Dropping the rate at the stop lets a push the other way turn the view at once, without
        // first working off the stored speed.
        if (m_yawRate > 0.0f) m_yawRate = 0.0f;
    } else if (m_yawOffset < -kYawLimit) {
        m_yawOffset = -kYawLimit;
        if (m_yawRate <= 0.0f) m_yawRate = 0.0f;
    }
}

void WallCoverCamera::UpdatePeek(float x, float y, const QvV3d& side, const QvV3d& direction) {
    Player& player = *m_settings.player;
    // When no peek is asked for, a blocked mark is left standing: only a test that succeeds, the
    // recentre button or Start clears it.
    const bool asked = player.IsStateFlagSet(Sentient::STATE_FLAG_COVER_PEEK) &&
                       (player.IsStateFlagSet(Sentient::STATE_FLAG_COVER_SIDE_1) ||
                        player.IsStateFlagSet(Sentient::STATE_FLAG_COVER_SIDE_2));
    bool peeking = false;
    if (asked && m_peekBlocked == 0) {
        if (CanPeek(side, direction)) {
            peeking = true;
        } else {
            m_peekBlocked = 1;
            m_blockedPosition = Head();
        }
    } else if (asked) {
        // After an allowed peek a failed test is only tried again once the
        // player does something that may have made room.
        const QvV3d moved = QvV3dDifference(Head(), m_blockedPosition);
        // Until a first peek has succeeded the test is repeated on each update. After that a move
        // of 0.5 along one axis is enough, as 0.5 * 0.5 is 0.25; height does not count. The stored
        // position is not renewed by a failed retry, so it still marks where the peek was first
        // blocked.
        const bool due = m_peekActive == 0 || x >= kStickPushed || y >= kStickPushed ||
                         moved.x * moved.x + moved.z * moved.z >= kRetryDistanceSquared;
        if (due && CanPeek(side, direction)) {
            m_peekBlocked = 0;
            m_blockedPosition = {0.0f, 0.0f, 0.0f};
            peeking = true;
        }
    }
    if (peeking) m_peekActive = 1;
    // The lean eases both ways, so a peek that is refused halfway slides back and does not jump.
    m_lean = ScaledLerp(m_lean, peeking ? 1.0f : 0.0f, 0.1f);
}

void WallCoverCamera::Update(float frameSeconds) {
    CollisionCamera::Update(frameSeconds);
    Player* pPlayer = m_settings.player;
    ZU_CHECK(pPlayer, );
    const uint8_t port = static_cast<uint8_t>(pPlayer->GetPlayerIndex());
    ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    float x = 0.0f, y = 0.0f;
    if (controllers != nullptr) controllers->GetStickPosition(port, kRightStick, x, y);
    const bool aiming = pPlayer->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING);

    // While the player is dying or aiming the stick counts as centred and the button is not looked
    // at.
    if (pPlayer->IsDying() || aiming) {
        x = y = 0.0f;
    } else if (controllers != nullptr && controllers->IsButtonJustPressed(port, kRightStickButton)) {
        m_recentring = 1;
        m_peekBlocked = 0;
        m_blockedPosition = {0.0f, 0.0f, 0.0f};
        m_peekActive = 0;
    }
    LookAround(frameSeconds, x, y, aiming);

    const QvV3d d = Normalised(m_settings.coverDirection);
    const QvV3d side = Normalised({-d.z, 0.0f, d.x});
    UpdatePeek(x, y, side, d);
    // Built after UpdatePeek so that it uses this frame's lean.
    m_pivot = QvV3dSum(Head(), Scaled(side, LeanSign() * kLeanDistance * m_lean));

    const QvV3d up = pPlayer->GetUp();
    QvV3d dir;
    V3dRotateAboutAxis(&dir, &d, &up, m_yawOffset * kRadiansPerDegree);
    Entity* pLinked = pPlayer->GetLinkedEntity();
    if (aiming && pLinked != nullptr) {
        // Bend away from the entity, so that the view frames it.
        QvV3d linked = pLinked->GetPosition();
        linked.y += kHeadHeight;
        const QvV3d u = Normalised(QvV3dDifference(m_pivot, linked));
        dir = Normalised(QvV3dSum(dir, u));
        // The heading is a mean of the cover direction and the line from the entity, but the
        // height is taken from that line alone.
        dir.y = u.y;
    }
    const QvV3d tiltAxis{-dir.z, 0.0f, dir.x};
    // The base tilt is part of the turn, so a pitch offset of 0 means the resting view.
    V3dRotateAboutAxis(&dir, &dir, &tiltAxis, (m_pitchOffset - kBaseTiltDegrees) * kRadiansPerDegree);

    const QvV3d wanted =
        QvV3dSum(m_pivot, Scaled(dir, (kFarDistance - kNearDistance) * (1.0f - m_lean) + kNearDistance));
    // While aiming, the follow slows as the lean grows: 0.2 with no lean, 0.125 at half and 0.05
    // at full lean.
    const float rate = aiming ? (1.0f - m_lean) * (0.2f - 0.05f) + 0.05f : 0.2f;
    ScaledV3dLerp(m_smoothedPosition, wanted, rate, m_smoothedPosition);
    m_smoothedRotation = {ScaledAngleLerp(m_smoothedRotation.x, OffsetElevation(dir), 0.2f),
                          ScaledAngleLerp(m_smoothedRotation.y, OffsetYaw(dir), 0.2f), 0.0f};

    m_position = m_smoothedPosition;
    m_rotation = m_smoothedRotation;
    // Only m_position is changed by the sweep. The smoothed position keeps the unobstructed path,
    // so an obstacle does not feed back into the next frame's blend.
    SweepTo(m_pivot, m_position, m_position);
    m_fov = kFieldOfView;
}

// Tests the room for a peek with three casts at head height, each of which must be clear for its
// whole length. The position used is the one of the last frame, because Update calls this before
// it places the camera. Here a is how far the camera stands out along the cover direction and b
// how far it is to the side.
bool WallCoverCamera::CanPeek(const QvV3d& side, const QvV3d& direction) {
    Player* pPlayer = m_settings.player;
    ZU_CHECK(pPlayer, false);
    const QvV3d p = pPlayer->GetPosition();
    QvV3d o = QvV3dDifference(m_position, p);
    o.y = 0.0f;
    const float a = QvV3dDot(o, direction), b = QvV3dDot(o, side);
    const QvV3d head = Head();
    const QvV3d along = QvV3dSum(head, Scaled(direction, a));
    const QvV3d from = QvV3dSum(along, Scaled(side, b));
    const QvV3d to = QvV3dSum(along, Scaled(side, LeanSign() * kLeanDistance));
    // First the way sideways, from the camera's present place to the leaned one at the same depth.
    if (Cast(from, to, nullptr) != 1.0f) return false;
    // Then the way in from there: going back by a reaches the level of the head, and the clearance
    // carries the cast a little past it.
    const QvV3d back = QvV3dDifference(to, Scaled(direction, a + kPeekClearance));
    if (Cast(to, back, nullptr) != 1.0f) return false;
    const QvV3d leaned = QvV3dSum(head, Scaled(side, LeanSign() * kLeanDistance - b));
    // Last, the way sideways from the head itself.
    return Cast(head, leaned, nullptr) == 1.0f;
}
