// The debug-fly machine: the proxy set-up, the flying step, the orbit
// camera's push and pop, and its table.
#include "modules/player/debugfly/playerdebugflysm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/input/inputdevicemanager.h"
#include "modules/player/debugfly/debugflycamera.h"
#include "modules/player/player.h"
#include "modules/player/playerdebug.h"
#include "modules/player/utils/playercamera.h"
#include "modules/sentient/machinebuild.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

// Lets the player fly through the level by writing his position directly instead of walking him.
// The constructor prepares the character proxy and stops any motion left over, and the state table
// then drives everything by messages: entering idle pushes the camera, each update runs Fly, and
// entering exit pops the camera and removes the machine. Fly works out each step afresh from
// buttons, stick and camera yaw, so no motion is carried between updates. The camera pointer is
// the state these steps share: the push expects it null and the pop message expects it set.
PlayerDebugFlySM::PlayerDebugFlySM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    CharacterProxy* pProxy = m_player->GetCharacterProxy();
    if (PlayerDebug::IsDebugFlyTouchTriggers()) pProxy->SetNoGravity(false);
    else pProxy->SetKinematic(false);
    pProxy->SetVelocity({0.0f, 0.0f, 0.0f});
}

PlayerDebugFlySM::~PlayerDebugFlySM() {
    if (m_player != nullptr) {
        CharacterProxy* pProxy = m_player->GetCharacterProxy();
        pProxy->SetNoGravity(true);
        pProxy->SetKinematic(true);
    }
    // A machine that left through exit has already popped its camera, so this can be the second
    // pop; one destroyed while still in idle pops it here for the first time.
    PopCamera();
}

void PlayerDebugFlySM::PushCamera() {
    ZU_CHECK_MSG(m_debugFlyCameraInfo == nullptr, , "!m_debugFlyCameraInfo");
    if (m_player == nullptr) return;
    auto* pInfo = new DebugFlyCameraInfo;
    pInfo->SetTarget(m_player);
    m_debugFlyCameraInfo = pInfo;
    PlayerCamera::PushOwnedCamera(m_player, pInfo, 0.0f, 1);
}

void PlayerDebugFlySM::PopCamera() {
    // Hands over the address of the field, not its value, so the call can change the pointer that
    // the checks in PushCamera and HandleMessage look at.
    PlayerCamera::PopOwnedCamera(m_player, &m_debugFlyCameraInfo, kCameraPopBlend, 1, 0);
}

void PlayerDebugFlySM::Fly() {
    InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    if (m_player == nullptr || pInput == nullptr) return;
    const uint8_t port = static_cast<uint8_t>(m_player->GetControllerPort());
    const auto held = [&](uint16_t mask) { return pInput->TestButton(port, mask, InputDeviceManager::kHeld); };
    float speed = kSpeed;
    if (held(kButtonA)) speed = kSlowSpeed;
    else if (held(kButtonX)) speed = kFastSpeed;
    QvV3d p = m_player->GetPosition();
    // The climb scales with the chosen speed: 0.7 * 0.15 = 0.105 an update by default, 0.015 with
    // A held. Holding both buttons cancels out.
    if (held(kButtonStart)) p.y += speed * kClimb;
    if (held(kButtonBack)) p.y -= speed * kClimb;
    float stickX = 0.0f, stickY = 0.0f;
    if (const JoypadRecord* pPad = pInput->GetJoypad(port); pPad != nullptr && pPad->present) {
        stickX = DebugFlyDeadZoned(pPad->leftX, kStickDeadZone);
        stickY = DebugFlyDeadZoned(pPad->leftY, kStickDeadZone);
    }
    // With no camera manager or no angles for this player the yaw stays 0 and the stick moves him
    // along the world axes. The camera is looked up by player index, the input above by controller
    // port.
    float yaw = 0.0f;
    if (CameraManager* pCameras = CameraManager::GetSingletonPtr())
        if (const QvV3d* pAngles = pCameras->GetCameraAt(m_player->GetPlayerIndex())) yaw = pAngles->y;
    const float s = std::sin(yaw), c = std::cos(yaw), k = speed * kStickScale;
    // Turns the stick into the camera's heading (s, c). Along that heading he moves by -stickY *
    // k, and across it by stickX * k. At yaw 0 and default speed k is 0.35, so a stickY of -1 adds
    // 0.35 to z.
    p.x -= (c * stickX + s * stickY) * k;
    p.z += (s * stickX - c * stickY) * k;
    m_player->SetPosition(p);
    // One unit ahead of the new position along the camera's yaw, at his own height, so the
    // camera's pitch has no part in where he faces.
    const QvV3d facing = {p.x + s, p.y, p.z + c};
    m_player->FaceTowardsPoint(facing);
}

bool PlayerDebugFlySM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                     const MessageData* pMsgData) {
    switch (messageID) {
        case kFlyMsg_Fly: Fly(); return true;
        case kFlyMsg_PushCamera: PushCamera(); return true;
        case kFlyMsg_PopCamera:
            ZU_CHECK_MSG(m_debugFlyCameraInfo != nullptr, true, "m_debugFlyCameraInfo");
            PopCamera();
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerDebugFlySM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                          const TransitionData* pTransData) {
    if (conditionID == kFlyCond_Off) return !PlayerDebug::IsDebugFlyOn();
    return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool PlayerDebugFlySM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pExit = b.AddState("exit");
    if (pIdle == nullptr || pExit == nullptr) return false;
    pIdle->AddEnterMessage(kFlyMsg_PushCamera);
    pIdle->AddUniqueEntry(kIdleAnim, 1);
    pIdle->AddUpdateMessage(kFlyMsg_Fly);
    pIdle->AddTransition("exit", kFlyCond_Off);
    // The pop is queued ahead of the removal so that it runs while the machine is still there to
    // handle it.
    pExit->AddEnterMessage(kFlyMsg_PopCamera);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
