// The vehicle machine: finding a vehicle, the door and seat handshake,
// riding, the two driving cameras, leaving and its table.
#include "modules/player/vehicle/playervehiclesm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/camera/drivingcamera.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/player/player.h"
#include "modules/player/playerupperbody.h"
#include "modules/player/utils/playercamera.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "modules/vehicles/haldenvehicle.h"
#include "modules/vehicles/playerdriver.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Masks of the low four and low six bits, cleared by the constructor and set again by the
// destructor; the other bits of the two words stay as they are.
constexpr uint32_t kUpperBodyFlags = 15;
constexpr uint32_t kLogicalFlags = 63;
constexpr uint32_t kCameraBlendFlag = 1;
constexpr uint32_t kDeathBits = Player::INTERRUPT_DEATH;
// One list for both ends of the ride: TakeSeat sets these switches and FinishExit clears them, so
// an entry added here is handled in both.
constexpr uint32_t kStatusSwitches[] = {Player::STATUS_HELD_ITEM, Player::STATUS_HEALTH, Player::STATUS_AIM};

WheeledVehicle* AsWheeled(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<WheeledVehicle>(pEntity, WheeledVehicle::s_classId) : nullptr;
}

HaldenVehicle* HaldenOf(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<HaldenVehicle>(pEntity, HaldenVehicle::s_classId) : nullptr;
}

DrivingCameraSettings* DrivingSettingsOf(CameraInfo* pInfo) {
    auto* pDriving =
        pInfo != nullptr ? Base::QueryInterface<DrivingCameraInfo>(pInfo, DrivingCameraInfo::s_classId) : nullptr;
    return pDriving != nullptr ? pDriving->GetSettings() : nullptr;
}

// The level's camera description of the GUID, spawned from the vehicle's
// stream, when it is a driving camera; else a default driving camera.
CameraInfo* MakeDrivingCamera(Entity* pVehicle, const Guid& guid) {
    // Only a null GUID gets the default camera; one that names nothing, or something other than a
    // driving camera, gives null, which the callers assert.
    if (guid.IsNull()) return new DrivingCameraInfo;
    Base* pSpawned = PlayerCamera::SpawnCameraEntity(pVehicle, guid);
    return pSpawned != nullptr ? Base::QueryInterface<DrivingCameraInfo>(pSpawned, DrivingCameraInfo::s_classId)
                               : nullptr;
}

// The player upright: up (0, 1, 0), facing kept in the ground plane.
void StandUpright(Player& player) {
    QvMatrix m;
    player.GetMatrixCopy(m);
    // Dropping y flattens the facing: at (0.6, 0.8, 0) becomes (0.6, 0, 0) and is scaled back to
    // (1, 0, 0). A player facing straight up or down has no length left to divide by, so he is
    // turned to +z instead.
    QvV3d at = {m.at.x, 0.0f, m.at.z};
    const float length = QvV3dLengthOf(at);
    at = length > 0.0f ? QvV3dScaled(at, 1.0f / length) : QvV3d{0.0f, 0.0f, 1.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = at;
    // The order of the factors matters: up (0, 1, 0) crossed with at (0, 0, 1) gives right (1, 0,
    // 0), and swapping them would mirror the player. The position in m is untouched, so he turns
    // where he stands.
    m.right = QvV3dCross(m.up, at);
    player.SetMatrix(m);
}

}  // namespace

PlayerVehicleSM::PlayerVehicleSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    // No upper-body or logical actions while driving.
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~kUpperBodyFlags;
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical &= ~kLogicalFlags;
    StopSecondaryAnim(0);
}

// The machine can be removed in any state, so the destructor undoes whatever is still in force.
// After a normal exit the flags LeaveAtOnce looks at are already clear, and only the two action
// masks are left to give back.
PlayerVehicleSM::~PlayerVehicleSM() {
    LeaveAtOnce();
    if (m_player != nullptr) {
        if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= kUpperBodyFlags;
        if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical |= kLogicalFlags;
    }
    m_pVehicle = nullptr;
}

WheeledVehicle* PlayerVehicleSM::GetVehicle() const { return AsWheeled(m_pVehicle.Get()); }

// Has to be called before enterVehicle's enter message runs. A missing interface is asserted but
// the call goes on; BeginEnter then ends the machine for want of m_pHaldenVehicle, or TakeSeat for
// want of m_pPlayerDriver.
void PlayerVehicleSM::SetVehicle(Entity* pVehicle) {
    m_pVehicle = pVehicle;
    m_pHaldenVehicle = HaldenOf(pVehicle);
    ZU_ASSERT_MSG(m_pHaldenVehicle != nullptr, "m_pHaldenVehicle");
    m_pPlayerDriver = pVehicle != nullptr ? Base::QueryInterface<PlayerWheeledVehicleDriver>(
                                                pVehicle, PlayerWheeledVehicleDriver::s_classId)
                                          : nullptr;
    ZU_ASSERT_MSG(m_pPlayerDriver != nullptr, "m_pPlayerDriver");
}

// Takes the first vehicle in group order that lets the player in, not the nearest one. A group
// member that is not a wheeled vehicle is asserted and ends the search with null.
Entity* PlayerVehicleSM::FindVehicle(Player* pPlayer) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pPlayer == nullptr || pGroups == nullptr || !IsButtonJustPressed(pPlayer, kActionButton)) return nullptr;
    for (Entity* pMember : pGroups->GetGroupMembers(WheeledVehicle::GROUP_VEHICLE_WHEELED)) {
        WheeledVehicle* pVehicle = AsWheeled(pMember);
        ZU_CHECK_MSG(pVehicle != nullptr, nullptr, "bValid && pVoid");
        if (CanEnterVehicle(pVehicle, pPlayer)) return pMember;
    }
    return nullptr;
}

bool PlayerVehicleSM::CanEnterVehicle(WheeledVehicle* pVehicle, Player* pPlayer) {
    if (pVehicle == nullptr || pPlayer == nullptr || !pVehicle->HasFreeSeat(pPlayer)) return false;
    const QvV3d toVehicle = QvV3dDifference(pVehicle->GetPosition(), pPlayer->GetPosition());
    const float distanceSq = QvV3dDot(toVehicle, toVehicle);
    // The negated form also refuses a distance that is not a number; a distance exactly at the
    // limit is already too far. Comparing squares puts the square root off until the vehicle is
    // known to be close.
    if (!(distanceSq < kEnterDistanceSq)) return false;
    HaldenVehicle* pHalden = HaldenOf(pVehicle);
    ZU_CHECK_MSG(pHalden != nullptr, false, "haldenVehicle");
    // Standing on the vehicle's position gives no direction to face.
    if (distanceSq == 0.0f) return false;
    const QvV3d direction = QvV3dScaled(toVehicle, 1.0f / std::sqrt(distanceSq));
    return QvV3dDot(pPlayer->GetAt(), direction) < pHalden->GetDriverAngle();
}

void PlayerVehicleSM::PlayVehicleAnim(const char* name) {
    if (name != nullptr) PlayNamedAnim(name, true, true);
}

// Both refusals come before anything on the player is changed. Until m_playerHeld is set
// FinishExit has nothing to give back to him, so the early returns need no clean-up of their own.
void PlayerVehicleSM::BeginEnter() {
    WheeledVehicle* pVehicle = GetVehicle();
    if (pVehicle == nullptr || m_pHaldenVehicle == nullptr || m_player == nullptr) {
        RemoveFromTree();
        return;
    }
    // m_seat is the place of entry: OnChildCreated lines the player up with its frame, and Exit is
    // given it again at the end. The seat he rides in is m_driverSeat, which TakeSeat gets from
    // Enter.
    pVehicle->GetFirstEntryLocator(m_seat);
    if (!pVehicle->CanEnter(m_player, m_seat)) {
        RemoveFromTree();
        return;
    }
    m_player->GetCharacterProxy()->SetKinematic(false);
    if (EnvCollisionCache* pCache = m_player->GetEnvCollisionCache()) pCache->Disable();
    m_playerHeld = true;
    PlayVehicleAnim(m_pHaldenVehicle->PlayEnterAnim(0, m_seat));
    m_approachSide = APPROACH_LEFT;
}

// Runs as enterVehicle is left, which its one transition allows only when the enter animation is
// done. m_seated, m_componentsOff and m_driving are each set right after the step they stand for,
// so LeaveAtOnce can undo just what was done. When Enter refuses, m_seated stays false and Exit is
// not called, while m_playerHeld still brings the proxy and cache back.
void PlayerVehicleSM::TakeSeat() {
    WheeledVehicle* pVehicle = GetVehicle();
    if (pVehicle == nullptr || m_pPlayerDriver == nullptr || m_player == nullptr ||
        !pVehicle->Enter(m_player, true, m_seat, m_driverSeat)) {
        RemoveFromTree();
        return;
    }
    m_seated = true;
    PushVehicleCamera();
    m_player->SetStateFlag(STATE_FLAG_IN_VEHICLE);
    m_player->DisableComponents();
    m_componentsOff = true;
    m_pPlayerDriver->Attach();
    m_driving = true;
    for (uint32_t bit : kStatusSwitches) m_player->SetStatusSwitch(bit, true);
    m_pPlayerDriver->DebugDisplay();
}

void PlayerVehicleSM::Drive(float delta) {
    WheeledVehicle* pVehicle = GetVehicle();
    if (m_player == nullptr) return;
    // A vehicle that went while driven leaves the player nothing to ride.
    if (pVehicle == nullptr || m_pPlayerDriver == nullptr) {
        LeaveAtOnce();
        RemoveFromTree();
        return;
    }
    // The player rides by copy: each update gives his proxy the vehicle's velocity and his matrix
    // the driver seat's frame, so an update without this would leave him behind the moving
    // vehicle.
    QvV3d velocity;
    pVehicle->GetLinearVelocity(velocity);
    m_player->GetCharacterProxy()->SetVelocity(velocity);
    QvMatrix seat;
    pVehicle->GetFrameMatrixOrthoNormal(seat, m_driverSeat.m_FrameRef);
    m_player->SetMatrix(seat);
    m_pPlayerDriver->Update(delta);
    if (!CombatCameraWanted()) {
        // Reached on each update that does not want the camera; PopOwnedCamera does nothing once
        // the pointer is empty, so only the first call pops.
        PlayerCamera::PopOwnedCamera(m_player, &m_pCombatCamera, m_pPlayerDriver->GetSettings()->cameraValue1,
                                     kCameraBlendFlag, 0);
    } else if (m_pCombatCamera == nullptr) {
        PushCombatCamera();
    }
}

// Ends the driving but not yet the seat: m_seated and m_playerHeld stay set until FinishExit, so a
// removal during the exit animation still frees the seat and stands the player up.
void PlayerVehicleSM::BeginExit() {
    WheeledVehicle* pVehicle = GetVehicle();
    if (pVehicle == nullptr || m_pHaldenVehicle == nullptr || m_pPlayerDriver == nullptr || m_player == nullptr)
        return;
    m_pPlayerDriver->Detach();
    m_driving = false;
    PlayVehicleAnim(m_pHaldenVehicle->PlayExitAnim(0, m_seat));
    m_player->EnableComponents();
    m_componentsOff = false;
    PopCameras();
    m_approachSide = APPROACH_FORWARD;
}

// Reached from exitVehicle's exit message and from LeaveAtOnce, so it can run twice for one ride.
// Clearing m_seated and m_playerHeld makes the second run leave the player alone.
void PlayerVehicleSM::FinishExit() {
    WheeledVehicle* pVehicle = GetVehicle();
    if (pVehicle != nullptr && m_pPlayerDriver != nullptr && m_player != nullptr && m_seated)
        pVehicle->Exit(m_player, m_seat);
    m_seated = false;
    // The player gets his body back even when the vehicle has gone.
    if (m_player != nullptr && m_playerHeld) {
        StandUpright(*m_player);
        m_player->GetCharacterProxy()->SetKinematic(true);
        if (EnvCollisionCache* pCache = m_player->GetEnvCollisionCache()) pCache->Enable();
        m_player->ResetStateFlag(STATE_FLAG_IN_VEHICLE);
        for (uint32_t bit : kStatusSwitches) m_player->SetStatusSwitch(bit, false);
        if (pVehicle != nullptr && m_pPlayerDriver != nullptr) m_pPlayerDriver->DebugDisplayTargeting();
    }
    m_playerHeld = false;
    m_pVehicle = nullptr;
    m_pPlayerDriver = nullptr;
}

// Undoes the ride from whatever point it has reached, without the exit animation. Each step is
// guarded by a flag or pointer that is cleared with it, so Drive or Die can call this and the
// destructor can call it again.
void PlayerVehicleSM::LeaveAtOnce() {
    if (m_driving && GetVehicle() != nullptr && m_pPlayerDriver != nullptr) m_pPlayerDriver->Detach();
    m_driving = false;
    if (m_componentsOff && m_player != nullptr) m_player->EnableComponents();
    m_componentsOff = false;
    // Must come before FinishExit, which empties m_pPlayerDriver: PopCameras reads the combat
    // camera's blend time from the driver's settings and falls back to 0 without them.
    PopCameras();
    FinishExit();
}

void PlayerVehicleSM::Die() {
    // The lower body's vehicle state has no way to death of its own: leave
    // the seat, go, and hand the death on to the lower body.
    // Raised while the machine is still in the tree, but no longer taking
    // the bit itself.
    LeaveAtOnce();
    RemoveInterruptMask(kDeathBits);
    InterruptRoot(kDeathBits);
    RemoveFromTree();
}

void PlayerVehicleSM::PushVehicleCamera() {
    ZU_CHECK_MSG(m_pVehicleCamera == nullptr, , "!m_pVehicleCamera");
    ZU_CHECK_MSG(m_pPlayerDriver != nullptr, , "m_pPlayerDriver");
    CameraInfo* pInfo = MakeDrivingCamera(m_pVehicle.Get(), m_pPlayerDriver->GetSettings()->cameraTemplate);
    ZU_CHECK_MSG(pInfo != nullptr, , "m_pVehicleCamera");
    if (DrivingCameraSettings* pSettings = DrivingSettingsOf(pInfo)) pSettings->m_vehicle = GetVehicle();
    m_pVehicleCamera = pInfo;
    // After the push the camera stack owns the description. The member is kept to pop it later and
    // to let CombatCameraWanted read its arm offset.
    PlayerCamera::PushOwnedCamera(m_player, pInfo, 0.0f, kCameraBlendFlag);
}

void PlayerVehicleSM::PushCombatCamera() {
    ZU_CHECK_MSG(m_pCombatCamera == nullptr, , "!m_pCombatCamera");
    ZU_CHECK_MSG(m_pPlayerDriver != nullptr, , "m_pPlayerDriver");
    const PlayerDriverSettings& s = *m_pPlayerDriver->GetSettings();
    const bool spawned = !s.secondCameraTemplate.IsNull();
    CameraInfo* pInfo = MakeDrivingCamera(m_pVehicle.Get(), s.secondCameraTemplate);
    ZU_CHECK_MSG(pInfo != nullptr, , "m_pCombatCamera");
    DrivingCameraSettings* pSettings = DrivingSettingsOf(pInfo);
    ZU_CHECK_MSG(pSettings != nullptr, , "pDrivingCameraSettings");
    // A spawned description keeps the arm offsets it came with; only the default one is given this
    // height and depth.
    if (!spawned) {
        pSettings->armInfo.armOffset.y = kCombatCameraHeight;
        pSettings->armInfo.armOffset.z = kCombatCameraDepth;
    }
    pSettings->m_vehicle = GetVehicle();
    // The framing gets the same angle and distance that CombatCameraWanted searches with, so both
    // work to the same limits.
    if (s.cameraFlag != 0) {
        pSettings->camInfo.flags |= DrivingCamInfo::kFlagFrameEnemies;
        pSettings->armInfo.frameEnemiesAngleCos = s.cameraAngle;
        pSettings->armInfo.frameEnemiesDistanceBehind = s.cameraValue2;
    }
    m_pCombatCamera = pInfo;
    PlayerCamera::PushOwnedCamera(m_player, pInfo, s.cameraValue1, kCameraBlendFlag);
}

void PlayerVehicleSM::PopCameras() {
    PlayerCamera::PopOwnedCamera(m_player, &m_pVehicleCamera, 0.0f, kCameraBlendFlag, 0);
    const float combatBlend = m_pPlayerDriver != nullptr ? m_pPlayerDriver->GetSettings()->cameraValue1 : 0.0f;
    PlayerCamera::PopOwnedCamera(m_player, &m_pCombatCamera, combatBlend, kCameraBlendFlag, 0);
}

// A negative distance means that no enemy vehicle was found. With cameraFlag zero any found one is
// enough; otherwise it must be farther behind than the vehicle camera's arm reaches in z: with an
// offset of -6, a distance of 5 is refused and one of 8 accepted. Without driving settings to
// read, the depth counts as 0.
bool PlayerVehicleSM::CombatCameraWanted() {
    const PlayerDriverSettings& s = *m_pPlayerDriver->GetSettings();
    const float distance = DrivingCamera::FindEnemyVehicleBehind(m_pVehicle.Get(), s.cameraValue2, s.cameraAngle);
    if (distance < 0.0f) return false;
    if (s.cameraFlag == 0) return true;
    const DrivingCameraSettings* pVehicleSettings = DrivingSettingsOf(m_pVehicleCamera);
    const float depth = pVehicleSettings != nullptr ? std::fabs(pVehicleSettings->armInfo.armOffset.z) : 0.0f;
    return distance > depth;
}

bool PlayerVehicleSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    switch (messageID) {
        case kVehicleMsg_Drive: Drive(delta); return true;
        case kVehicleMsg_BeginEnter: BeginEnter(); return true;
        case kVehicleMsg_Entering: return true;
        case kVehicleMsg_TakeSeat: TakeSeat(); return true;
        case kVehicleMsg_BeginExit: BeginExit(); return true;
        case kVehicleMsg_RootMotion: MoveCharacter(); return true;
        case kVehicleMsg_FinishExit: FinishExit(); return true;
        case kVehicleMsg_Death: Die(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerVehicleSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    if (conditionID != kVehicleCond_Leave)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    WheeledVehicle* pVehicle = GetVehicle();
    ZU_CHECK_MSG(pVehicle != nullptr, false, "m_pVehicle");
    // Needs the fresh press and the low speed in the same evaluation: a press made while too fast
    // is not remembered, so the player has to press again once the vehicle has slowed. The mph
    // reading is converted first because kExitSpeed is in the converted unit.
    return IsButtonJustPressed(kActionButton) && pVehicle->GetSpeedMph() * kMphToMetres < kExitSpeed;
}

void PlayerVehicleSM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID) return;
    WheeledVehicle* pVehicle = GetVehicle();
    if (pVehicle == nullptr) return;
    QvMatrix door;
    pVehicle->GetFrameMatrixOrthoNormal(door, m_seat.m_FrameRef);
    QvV3d facing;
    switch (m_approachSide) {
        case APPROACH_FORWARD: facing = door.at; break;
        case APPROACH_RIGHT: facing = door.right; break;
        // The player faces against the frame's right axis: with door.right at (1, 0, 0) he is
        // turned to (-1, 0, 0). BeginEnter chooses this side.
        case APPROACH_LEFT: facing = QvV3dScaled(door.right, -1.0f); break;
        default: ZU_CHECK_MSG(false, , "false");
    }
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(door.pos, facing, kTrackFlags,
                                                                                    kTrackSeconds);
}

bool PlayerVehicleSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pEnter = b.AddState("enterVehicle");
    StateBuilder* pUpdate = b.AddState("updateVehicle");
    StateBuilder* pDeath = b.AddState("death");
    StateBuilder* pExit = b.AddState("exitVehicle");
    StateBuilder* pDelay = b.AddState("delay");
    StateBuilder* pDone = b.AddState("done");
    if (pEnter == nullptr || pUpdate == nullptr || pDeath == nullptr || pExit == nullptr || pDelay == nullptr ||
        pDone == nullptr)
        return false;
    // The death bit is claimed as soon as entry begins, while the transition that answers it
    // belongs to updateVehicle; Die gives the bit up again.
    pEnter->AddEnterMessage(kSMMsg_AddInterruptMask, static_cast<int32_t>(kDeathBits));
    pEnter->AddEnterMessage(kVehicleMsg_BeginEnter);
    pEnter->AddUpdateMessage(kVehicleMsg_Entering);
    pEnter->AddExitMessage(kVehicleMsg_TakeSeat);
    pEnter->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, false);
    pEnter->AddTransition("updateVehicle", kSMCond_AnimDone);
    pUpdate->AddUniqueEntry(kRideAnim, 1);
    pUpdate->AddUpdateMessage(kVehicleMsg_Drive);
    pUpdate->AddIntTransition("death", kSMCond_InterruptTaken, static_cast<int32_t>(kDeathBits));
    pUpdate->AddTransition("exitVehicle", kVehicleCond_Leave);
    pDeath->AddEnterMessage(kVehicleMsg_Death);
    pExit->AddEnterMessage(kVehicleMsg_BeginExit);
    pExit->AddUpdateMessage(kVehicleMsg_RootMotion);
    // Tied to leaving the state, so the vehicle and driver pointers last through the exit
    // animation and are emptied before the machine goes on to remove itself in done.
    pExit->AddExitMessage(kVehicleMsg_FinishExit);
    pExit->AddTransition("delay", kSMCond_AnimDone);
    pDelay->AddTransition("done", kSMCond_TimeInStatePositive);
    pDone->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
