// The jetpack's control law: sticks, vertical and horizontal speed, turn
// rate, desired velocity and the animation variables.
#include "modules/player/jetpack/jetpackflight.h"

#include <algorithm>
#include <cmath>

#include "modules/camera/cameramaths.h"

namespace {

// Turns one update's stick and button input into a velocity, a turn and animation values.
// JetpackFly cleans and, if set, rotates the sticks, then Vertical and Horizontal update the
// speeds in JetpackFlightState, and the results are combined into the desired velocity and the
// lean. The order matters, since both helpers read the sticks from the result and the lean reads
// the new horizontal velocity. The state must persist between updates, as its speeds, cap, turn
// rate and acceleration are eased from their last values.
constexpr float kRadiansToDegrees = 57.29578f;
// A climb below this vertical speed with a stuck proxy is a blocked climb.
constexpr float kStuckVerticalSpeed = 0.5f;
// The speed cap eases toward a lower stick limit by this share per update.
constexpr float kLimitEasing = 0.01f;

float Clamp(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

QvV3d LerpV(const QvV3d& a, const QvV3d& b, float u) { return QvV3dSum(a, QvV3dScaled(QvV3dDifference(b, a), u)); }

float Ratio(float value, float divisor) { return divisor != 0.0f ? value / divisor : 0.0f; }

void Vertical(const JetpackSettings& s, const JetpackFlightInput& in, bool hover, bool hoverAllowed, float damping,
              JetpackFlightState& state, JetpackFlightResult& out) {
    float& v = state.verticalSpeed;
    const float t = in.dt;
    const float a = s.verticalAcceleration, b = s.verticalDeceleration, c = s.maxClimbSpeed;
    const float idle = s.idleDescentSpeed, dm = s.maxDescentSpeed;
    if (in.climb && in.descend) {
        v = 0.0f;
    } else if (in.climb || in.descend) {
        v = Clamp(in.climb ? v + a * t : v - a * t, -dm, c);
        // Forward or backward stick weakens the vertical thrust, at most by the damping: with
        // damping 0.3, full stick gives 0.7 and a stick of 0.1 gives 0.9. Only the output is
        // scaled, not the stored speed.
        out.verticalScale = 1.0f - std::min(std::fabs(out.sy), damping);
    } else {
        float target = idle;
        bool brake = false;
        if (hover && hoverAllowed) {
            state.flags |= JetpackFlightState::FLAG_HOVERING;
            if (v < 0.0f)
                brake = true;
            else
                target = 0.0f;
        }
        // Sinking faster than the idle speed is braked, anything else decelerates toward it. With
        // idle 1, b 5 and t 0.1, a speed of -3 becomes -2.5 and 0.2 becomes -0.3. Under hover the
        // resting speed is 0 instead.
        if (v < -idle) brake = true;
        v = brake ? Clamp(v + b * t, -dm, 0.0f) : Clamp(v - b * t, -target, c);
    }
    // Uses the measured velocity, not the commanded one. Without this the stored climb speed would
    // go on building up while the player is held in place.
    if (std::fabs(in.velocity.y) < kStuckVerticalSpeed && in.proxyStuck) v = Clamp(v, -idle, 0.0f);
}

QvV3d Horizontal(const JetpackSettings& s, const JetpackFlightInput& in, bool hover, JetpackFlightState& state,
                 const JetpackFlightResult& out, QvV3d* pAcceleration) {
    const float step = s.horizontalAcceleration * in.dt;
    const QvV3d f = QvV3dScaled(in.at, out.sy * step);
    // Without hover the sideways stick adds no strafe; JetpackFly turns the player with it
    // instead.
    const QvV3d side = hover ? QvV3dScaled(in.right, out.sx * step) : QvV3d{0.0f, 0.0f, 0.0f};
    const QvV3d w0{in.velocity.x, 0.0f, in.velocity.z};
    QvV3d w = QvV3dScaled(QvV3dSum(QvV3dSum(w0, f), side), 1.0f - s.horizontalDrag * in.dt);
    const float limit = s.maxHorizontalSpeed * std::sqrt(out.sx * out.sx + out.sy * out.sy);
    // The cap rises at once but falls by 1% of the gap per update: with a maximum of 20, going
    // from full to half stick moves it from 20 to 19.9, so the player glides on after easing the
    // stick.
    state.speedLimit = state.speedLimit < limit ? limit : state.speedLimit + (limit - state.speedLimit) * kLimitEasing;
    state.horizontalSpeed = QvV3dLengthOf(w);
    if (state.horizontalSpeed > state.speedLimit) {
        w = QvV3dScaled(w, state.speedLimit / state.horizontalSpeed);
        state.horizontalSpeed = state.speedLimit;
    }
    // No time or no acceleration: no measure of acceleration this update.
    if (step != 0.0f) *pAcceleration = QvV3dScaled(QvV3dDifference(w, w0), 1.0f / step);
    return w;
}

}  // namespace

float JetpackStick(float value, float deadZone) {
    // The negated comparison also sends NaN to 0. A value of 0.6 with a dead zone of 0.2 becomes
    // -(0.6 - 0.2) / 0.8 = -0.5.
    if (deadZone >= 1.0f || !(std::fabs(value) > deadZone)) return 0.0f;
    const float a = -value;
    const float sign = a > 0.0f ? 1.0f : -1.0f;
    return sign * (std::fabs(a) - deadZone) / (1.0f - deadZone);
}

void JetpackFly(const JetpackSettings& s, const JetpackFlightInput& in, JetpackFlightState& state,
                JetpackFlightResult& out) {
    out = JetpackFlightResult{};
    out.sx = JetpackStick(in.leftX, in.deadZone);
    out.sy = JetpackStick(in.leftY, in.deadZone);
    out.rx = JetpackStick(in.rightX, in.deadZone);

    bool hover = in.hover;
    bool hoverAllowed = s.hoverAllowed != 0;
    float damping = s.thrustStickDamping;
    bool strafeTurn = s.strafeTurnAllowed != 0;
    if (s.alwaysHover != 0) {
        hover = hoverAllowed = strafeTurn = true;
        damping = 0.0f;
    }
    // Both bits are rebuilt each update and other bits are kept; Vertical sets the hover bit
    // again, so this has to run first.
    state.flags = (state.flags & ~uint32_t{JetpackFlightState::FLAG_VERTICAL_INPUT | JetpackFlightState::FLAG_HOVERING}) |
                  (in.climb || in.descend ? uint32_t{JetpackFlightState::FLAG_VERTICAL_INPUT} : 0u);

    if (s.cameraRelativeControls != 0) {
        // Rotates the stick by the angle between the player's facing and the camera's yaw. At 90
        // degrees a stick of (1, 0) becomes (0, 1); its length, and with it the speed cap, is
        // unchanged.
        const float angle = std::atan2(in.at.x, in.at.z) - in.cameraYaw;
        const float c = std::cos(angle), sn = std::sin(angle);
        const float x = out.sx * c - out.sy * sn;
        const float y = out.sx * sn + out.sy * c;
        out.sx = x;
        out.sy = y;
    }

    Vertical(s, in, hover, hoverAllowed, damping, state, out);

    QvV3d acceleration{0.0f, 0.0f, 0.0f};
    const bool measured = s.horizontalAcceleration * in.dt != 0.0f;
    out.horizontalVelocity = Horizontal(s, in, hover, state, out, &acceleration);

    const bool strafeTurning = hover && strafeTurn && s.rightStickTurnsPlayer != 0 && !in.lockedOn;
    if (!hover || strafeTurning) {
        const float input = strafeTurning ? out.rx : out.sx;
        // Moves by a share of the gap per update. When no turn applies, the rate keeps its last
        // value and the next turn starts from it.
        state.turnRate += (input * s.maxTurnRate - state.turnRate) * s.turnSmoothing;
        out.turns = true;
        out.turnDegrees = in.dt * state.turnRate;
    }

    const float mv = out.verticalScale * state.verticalSpeed;
    out.desiredVelocity = QvV3dSum(QvV3d{0.0f, mv, 0.0f}, out.horizontalVelocity);

    // Skipped when nothing was measured, as blending in the zero vector would make the lean sag.
    if (measured) state.smoothedAcceleration = LerpV(state.smoothedAcceleration, acceleration, s.accelerationSmoothing);
    const QvV3d speedShare = s.maxHorizontalSpeed != 0.0f
                                 ? QvV3dScaled(out.horizontalVelocity, 1.0f / s.maxHorizontalSpeed)
                                 : QvV3d{0.0f, 0.0f, 0.0f};
    const QvV3d lean = LerpV(speedShare, state.smoothedAcceleration, s.leanBlend);
    // Angle from the lean direction to the facing: 0 when the two agree, -90 when facing +z and
    // leaning toward +x.
    out.heading = WrapAngle(std::atan2(-in.at.x, -in.at.z) - std::atan2(-lean.x, -lean.z)) * kRadiansToDegrees;
    out.intensity = QvV3dLengthOf(lean) * s.leanScale;
    out.verticalIntensity = mv >= 0.0f ? Ratio(mv, s.maxClimbSpeed) : Ratio(mv, s.maxDescentSpeed);
}
