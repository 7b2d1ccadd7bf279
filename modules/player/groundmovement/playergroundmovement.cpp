// The player's ground movement: turning toward the stick and the blend inputs.
#include "modules/player/groundmovement/playergroundmovement.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/player/player.h"

// Starts the smoothed stick speed from the player's stored value, the slot the walk-run machine
// writes after each update, so the smoothing carries on when a new object takes over. The turn
// blend is not carried over and starts at zero.
PlayerGroundMovement::PlayerGroundMovement(Player* pPlayer) : m_pPlayer(pPlayer), m_stickSpeed(0.0f) {
    if (pPlayer != nullptr)
        if (const PlayerCCTVariables* pVars = pPlayer->GetCCTVariables()) m_stickSpeed = pVars->values[0];
}

// Both ends are possible results: 540 gives 180 and -540 gives -180, while 350 gives -10.
// Non-finite input becomes 0; otherwise a NaN heading error would enter the eased blend in Update
// and stay there.
float PlayerGroundMovement::Wrap180(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    degrees = std::fmod(degrees, 360.0f);
    if (degrees > 180.0f) degrees -= 360.0f;
    else if (degrees < -180.0f) degrees += 360.0f;
    return degrees;
}

float PlayerGroundMovement::TurnFor(float delta, float dt, float turnRate, float slowTurnAngle, float minTurnScale) {
    float maxTurn = turnRate * dt;
    const float size = std::fabs(delta);
    // Scales the limit linearly from minTurnScale at no error up to 1 at slowTurnAngle. With a
    // rate of 360, dt 0.1, angle 90 and scale 0.2, an error of 45 gives 36 * 0.6 = 21.6 degrees. A
    // slowTurnAngle of zero never gets here, so it is not divided by.
    if (size < slowTurnAngle) maxTurn *= (1.0f - minTurnScale) * size / slowTurnAngle + minTurnScale;
    if (size > maxTurn) return delta < 0.0f ? -maxTurn : maxTurn;
    return delta * dt;
}

float PlayerGroundMovement::BlendTargetFor(float delta) {
    const float c = delta > kBlendTurnLimit ? kBlendTurnLimit : (delta < -kBlendTurnLimit ? -kBlendTurnLimit : delta);
    return (c > kBlendDeadAngle || c < -kBlendDeadAngle) ? c / kBlendTurnLimit * kBlendScale : 0.0f;
}

void PlayerGroundMovement::Update(float dt, Movement& out) {
    if (m_pPlayer == nullptr) return;
    Player& player = *m_pPlayer;
    const CameraManager* cm = CameraManager::GetSingletonPtr();
    ZU_ASSERT_MSG(cm != nullptr, "cm");
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    const uint8_t port = static_cast<uint8_t>(player.GetControllerPort());
    const float m = pControllers != nullptr ? pControllers->GetStickMagnitude(port, 0) : 0.0f;
    const float a = pControllers != nullptr ? pControllers->GetStickAngle(port, 0) : 0.0f;
    const float d = pControllers != nullptr ? pControllers->GetStickDeadZone() : 0.0f;
    const PlayerSettings* pSettings = player.GetSettings();
    float delta = 0.0f;
    const QvV3d* pCameraAngles = cm != nullptr ? cm->GetCameraAt(player.GetPlayerIndex()) : nullptr;
    if (m > d && pCameraAngles != nullptr && pSettings != nullptr) {
        // The camera yaw and stick angle are added in radians, then converted. The current heading
        // is measured from +z toward +x, and wrapping the difference picks the shorter way round:
        // 170 against -170 gives -20, not 340.
        const float desired = (pCameraAngles->y + a) * kRadiansToDegrees;
        const QvV3d at = player.GetAt();
        const float current = std::atan2(at.x, at.z) * kRadiansToDegrees;
        delta = Wrap180(desired - current);
        const float turn = Wrap180(TurnFor(delta, dt, pSettings->GetTurnRate(), pSettings->GetSlowTurnAngle(),
                                           pSettings->GetMinTurnScale()));
        player.Rotate(QvV3d{0.0f, 1.0f, 0.0f}, turn * kDegreesToRadians);
    }
    // This is the error before this update's turn. Without a turn it is 0, which lets the blend
    // ease back to zero.
    m_turnDelta = delta;
    m_runTurnBlend += (BlendTargetFor(delta) - m_runTurnBlend) * kBlendRate;
    player.ApplyRootMotion();
    float n = std::fabs(m);
    if (n > 1.0f) n = 1.0f;
    // Keeps nine tenths of the old gap on each update: from 0 with the stick fully pushed, the
    // speed goes 0.1, then 0.19.
    m_stickSpeed = (m_stickSpeed - n) * kStickSpeedKeep + n;
    out.stickSpeed = m_stickSpeed;
    out.runTurnBlend = m_runTurnBlend;
    out.turnDelta = m_turnDelta;
}
