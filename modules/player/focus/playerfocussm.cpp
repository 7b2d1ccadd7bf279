// The free and locked focus machines: turning, strafing, the aim point,
// the focus points on the HUD, the cameras and their tables.
#include "modules/player/focus/playerfocussm.h"

#include <cmath>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/camera/focuscamera.h"
#include "modules/focus/ifocusobject.h"
#include "modules/gun/gun.h"
#include "modules/hud/debughud.h"
#include "modules/player/player.h"
#include "modules/player/utils/playercamera.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Drives the player while he aims in focus mode, either freely or locked on a target. Both
// machines push a camera and start bone aiming when built, and undo both when destroyed. On each
// update they pick a strafe animation, turn right-stick input into angles scaled by the frame
// time, and store the result as the player's aim point through AimAlong. The free machine turns
// the body and pitches the aim, while the locked one leaves the body alone and offsets the line
// from the gun's muzzle within limits. Their tables come from one builder and end on the same
// condition.
enum : uint32_t { ANIM_PISTOL = 1, ANIM_RIFLE = 2, ANIM_RIFLE_2 = 3 };
constexpr int32_t kRightStick = 1;
constexpr QvV3d kWorldUp{0.0f, 1.0f, 0.0f};

// The range is symmetric, so limit must not be negative. Clamped(0.63, 0.6) gives 0.6 and
// Clamped(-0.63, 0.6) gives -0.6.
float Clamped(float v, float limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

// v turned by the angle about the unit axis (right-handed).
QvV3d RotatedAbout(const QvV3d& v, const QvV3d& axis, float radians) {
    // Rodrigues' rotation formula; an axis that is not of unit length would distort the result.
    // Turning (0,0,1) by 90 degrees about (0,1,0) gives a cross product of (1,0,0) and d = 0,
    // hence (1,0,0).
    const float c = std::cos(radians), s = std::sin(radians);
    const float d = v.x * axis.x + v.y * axis.y + v.z * axis.z;
    const QvV3d cross{axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x};
    return QvV3dSum(QvV3dSum(QvV3dScaled(v, c), QvV3dScaled(cross, s)), QvV3dScaled(axis, d * (1.0f - c)));
}

void RightStick(Player& player, float& x, float& y) {
    // Zeroed first, so without a controller manager the callers see a centred stick and the angles
    // hold still.
    x = y = 0.0f;
    if (ControllerManager* pControllers = ControllerManager::GetSingletonPtr())
        pControllers->GetStickPosition(static_cast<uint8_t>(player.GetControllerPort()), kRightStick, x, y);
}

// The aim point 30 m along the direction and 1.6 m up from the player.
void AimAlong(Player& player, const QvV3d& direction) {
    // The direction has to be of unit length for the point to lie at the full distance. The height
    // follows the player's own up vector, not the world's.
    player.SetAimPoint(QvV3dSum(QvV3dSum(player.GetPosition(), QvV3dScaled(direction, PlayerFocusSM::kAimDistance)),
                           QvV3dScaled(player.GetUp(), PlayerFocusSM::kAimHeight)));
}

// The settings' camera of the GUID, else a default one; a GUID that names
// nothing falls back to the default with a report. Its followed entity is
// the player; pushed at once.
template <class Info>
Info* PushFocusCamera(Player* pPlayer, const Guid& guid, const char* what) {
    if (pPlayer == nullptr) return nullptr;
    Info* pInfo = nullptr;
    if (!guid.IsNull()) {
        // A spawned entity of another camera class leaves pInfo null as well, so it gets the same
        // report and default as a GUID that spawns nothing.
        if (Base* pSpawned = PlayerCamera::SpawnCameraEntity(pPlayer, guid))
            pInfo = Base::QueryInterface<Info>(pSpawned, Info::s_classId);
        if (pInfo == nullptr)
            ReportPrintf(ReportDefaultCode | REPORT_WARNING, "Player: %s camera GUID names no camera; using the default\n",
                         what);
    }
    // A null GUID arrives here without a report, since having no camera set is an ordinary case.
    if (pInfo == nullptr) pInfo = new Info;
    if (pInfo == nullptr) return nullptr;
    // The owner is set before the push, so the camera already knows its player when it goes live.
    pInfo->GetSettings()->m_playerOwner = pPlayer;
    PlayerCamera::PushOwnedCamera(pPlayer, pInfo, PlayerFocusSM::kCameraBlend, PlayerFocusSM::kCameraMode);
    return pInfo;
}

// Uses the same blend and mode constants as the push. Keep the two in step.
void PopFocusCamera(Player* pPlayer, CameraInfo** ppInfo) {
    PlayerCamera::PopOwnedCamera(pPlayer, ppInfo, PlayerFocusSM::kCameraBlend, PlayerFocusSM::kCameraMode, 0);
}

void StartBoneAim(Player* pPlayer) {
    if (pPlayer == nullptr) return;
    if (BoneAiming* pAim = pPlayer->GetBoneAim())
        pAim->Start(pPlayer, PlayerFocusSM::BONE_AIM_MODE, PlayerFocusSM::kFullTurn, PlayerFocusSM::kFullTurn,
                    PlayerFocusSM::kFullTurn);
}

void StopBoneAim(Player* pPlayer) {
    if (pPlayer == nullptr) return;
    if (BoneAiming* pAim = pPlayer->GetBoneAim()) pAim->Stop();
}

// The strafe animation for the stick and its root motion, then the upper
// body's aiming set: no shot or aim idle of its own, the aiming reload.
void StrafeAndRefresh(PlayerSM& machine, Player& player, PlayerTargetLockedOnSM::StrafeDirection& strafe) {
    // Works out the direction once and uses it for the animation only; the reload further down
    // depends on weapon class and stance.
    const uint32_t code = strafe.Evaluate();
    const char* pAnimName = PlayerFocusSM::StrafeAnimFor(code, machine.GetHeldAnimClass(), machine.IsCrouched());
    ZU_CHECK_MSG(pAnimName != nullptr, , "pAnimName");
    machine.PlayNamedAnim(pAnimName, true, false);
    PlayerUpperBodyInfo* pInfo = machine.GetUpperBodyInfo();
    if (pInfo == nullptr) return;
    PlayerUpperBodyAnim set[PlayerUpperBodyInfo::NUM_ANIMS];
    set[PlayerUpperBodyInfo::ANIM_RELOAD] = {
        PlayerTargetLockedOnSM::ReloadAnimFor(machine.GetHeldAnimClass(), machine.IsCrouched()),
        pInfo->GetBoneIndex(PlayerUpperBodyInfo::BONE_WAIST, &player)};
    pInfo->SetAnimSet(set);
}

}  // namespace

// --- PlayerFocusSM -------------------------------------------------------------------

PlayerFocusSM::PlayerFocusSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_strafeDirection(m_player) {
    // The base class is built before m_strafeDirection, so m_player was already set when it was
    // passed on. Without a player the machine stays empty, with no camera and no bone aiming.
    if (m_player == nullptr) return;
    ZU_ASSERT_MSG(m_pFocusCameraInfo == nullptr, "!m_pFocusCameraInfo");
    Guid guid{0, 0, 0, 0};
    if (const PlayerSettings* pSettings = m_player->GetSettings()) pSettings->GetFocusCamera(guid);
    m_pFocusCameraInfo = PushFocusCamera<FocusCameraInfo>(m_player, guid, "focus");
    ZU_ASSERT_MSG(m_pFocusCameraInfo != nullptr, "m_pFocusCameraInfo");
    StartBoneAim(m_player);
}

// Runs without a null test of its own, because StopBoneAim makes one and the pop is given the
// player as he is.
PlayerFocusSM::~PlayerFocusSM() {
    PopFocusCamera(m_player, &m_pFocusCameraInfo);
    StopBoneAim(m_player);
}

// A null player counts as out of focus, so a machine without one meets its exit condition.
bool PlayerFocusSM::IsFocusMode(Player* pPlayer) {
    return pPlayer != nullptr && pPlayer->IsStateFlagSet(STATE_FLAG_FOCUS);
}

const char* PlayerFocusSM::StrafeAnimFor(uint32_t code, uint32_t animClass, bool crouched) {
    // Standing still in focus keeps the gun up; crouched it takes the cover idle.
    if (code == PlayerTargetLockedOnSM::DIR_NONE && animClass == ANIM_PISTOL && crouched) return "pistol_c_aim_cover_idle";
    // Both rifle classes, 2 and 3, share this idle. The same call with crouched false falls
    // through to the locked-on machine's choice, as does any real strafe direction.
    if (code == PlayerTargetLockedOnSM::DIR_NONE && (animClass == ANIM_RIFLE || animClass == ANIM_RIFLE_2) && crouched)
        return "rifle_c_aim_cover_idle";
    return PlayerTargetLockedOnSM::StrafeAnimFor(code, animClass, crouched);
}

void PlayerFocusSM::Update(float dt) {
    if (m_player == nullptr) return;
    const PlayerSettings* pSettings = m_player->GetSettings();
    // Without settings there are no turn rates, so the whole update is skipped and the last aim
    // point stays.
    if (pSettings == nullptr) return;
    float x = 0.0f, y = 0.0f;
    RightStick(*m_player, x, y);
    // The body turns first, so the at and right vectors read for the aim below already include
    // this update's yaw.
    m_player->Rotate(kWorldUp, -x * pSettings->GetFocusAngleA() * dt);
    StrafeAndRefresh(*this, *m_player, m_strafeDirection);
    // The running sum itself is clamped, not just the value used, so pulling the stick back acts
    // at once instead of first working off the excess. With a rate of 2, a limit of 0.6, a full
    // stick and dt 0.02, a pitch of 0.59 rises to 0.63 and is stored as 0.6.
    m_pitch = Clamped(m_pitch + y * pSettings->GetFocusAngleB() * dt, pSettings->GetFocusAngleC());
    // The pitch goes into the aim point alone; the body is not tilted.
    AimAlong(*m_player, RotatedAbout(m_player->GetAt(), m_player->GetRight(), m_pitch));
}

bool PlayerFocusSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                  const MessageData* pMsgData) {
    if (messageID != kFocusMsg_Update) return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    Update(delta);
    return true;
}

bool PlayerFocusSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                       const TransitionData* pTransData) {
    if (conditionID == kFocusCond_FocusOff) return !IsFocusMode(m_player);
    return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

namespace {

// Both focus tables: "focus" with its updates until focus ends, then "exit".
bool BuildFocusTable(IAllocator* pAllocator, const char* tableName, bool locked, uint32_t classId,
                     StateMachine* (*create)(uint32_t, void*), const char* machineName) {
    if (!CanBuildTable(tableName)) return false;
    StateMachineBuilder b(tableName, pAllocator);
    StateBuilder* pFocus = b.AddState("focus");
    StateBuilder* pExit = b.AddState("exit");
    if (pFocus == nullptr || pExit == nullptr) return false;
    pFocus->AddUpdateMessage(PlayerFocusSM::kFocusMsg_Update);
    // Only the locked machine handles this message itself; in the free one it would fall through
    // to PlayerSM. It comes after the aim update.
    if (locked) pFocus->AddUpdateMessage(PlayerFocusSM::kFocusMsg_Hud);
    pFocus->AddTransition("exit", PlayerFocusSM::kFocusCond_FocusOff);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(classId, create, machineName);
}

}  // namespace

bool PlayerFocusSM::BuildStateTable(IAllocator* pAllocator) {
    return BuildFocusTable(pAllocator, kTableName, false, kClassID, &Create, kMachineName);
}

// --- PlayerFocusLockedSM -------------------------------------------------------------

PlayerFocusLockedSM::PlayerFocusLockedSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_strafeDirection(m_player) {
    // Without a player neither the camera nor the state flag is set, and the destructor skips the
    // flag in the same case.
    if (m_player == nullptr) return;
    ZU_ASSERT_MSG(m_pFocusLockedCameraInfo == nullptr, "!m_pFocusLockedCameraInfo");
    Guid guid{0, 0, 0, 0};
    if (const PlayerSettings* pSettings = m_player->GetSettings()) pSettings->GetFocusLockedCamera(guid);
    m_pFocusLockedCameraInfo = PushFocusCamera<FocusLockedCameraInfo>(m_player, guid, "focus-locked");
    ZU_ASSERT_MSG(m_pFocusLockedCameraInfo != nullptr, "m_pFocusLockedCameraInfo");
    StartBoneAim(m_player);
    m_player->SetStateFlag(PlayerFocusSM::STATE_FLAG_FOCUS_LOCKED);
}

PlayerFocusLockedSM::~PlayerFocusLockedSM() {
    PopFocusCamera(m_player, &m_pFocusLockedCameraInfo);
    StopBoneAim(m_player);
    if (m_player == nullptr) return;
    // UpdateHud stops running with the machine, so the record is switched off here; otherwise the
    // last focus points would stay marked active.
    if (DebugHUD* pHud = DebugHUD::GetSingletonPtr()) pHud->GetMultiTargetInfo(m_player->GetPlayerIndex())->active = 0;
    m_player->ResetStateFlag(PlayerFocusSM::STATE_FLAG_FOCUS_LOCKED);
}

// Being locked takes focus, the targeting flag and a target that offers the focus-object
// interface. A target without that interface gives false even though the player is locked on to
// it.
bool PlayerFocusLockedSM::IsFocusLocked(Player* pPlayer) {
    if (pPlayer == nullptr || !pPlayer->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS) ||
        !pPlayer->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING) || pPlayer->GetTarget() == nullptr)
        return false;
    return Base::QueryInterface(pPlayer->GetTarget(), IFocusObject::s_classId) != nullptr;
}

void PlayerFocusLockedSM::Update(float dt) {
    if (m_player == nullptr) return;
    Item* pItem = m_player->GetActiveGun();
    Gun* pGun = pItem != nullptr ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr;
    const PlayerSettings* pSettings = m_player->GetSettings();
    // Without a gun there is no muzzle to aim from, so strafing, offsets and aim point are all
    // left as they were.
    if (pGun == nullptr || pSettings == nullptr) return;
    StrafeAndRefresh(*this, *m_player, m_strafeDirection);
    float x = 0.0f, y = 0.0f;
    RightStick(*m_player, x, y);
    // The stick moves offsets that are kept between updates and clamped as sums, so with a centred
    // stick the aim holds its distance from the line instead of returning to it.
    m_yawOffset = Clamped(m_yawOffset - x * pSettings->GetFocusLockedAngleA() * dt, kYawLimit);
    m_pitchOffset = Clamped(m_pitchOffset + y * pSettings->GetFocusLockedAngleB() * dt, kPitchLimit);
    QvV3d aim{0, 0, 0}, muzzle{0, 0, 0};
    m_player->GetAimPoint(aim);
    pGun->GetMuzzleFrame(&muzzle, nullptr, nullptr, nullptr);
    QvV3d direction{aim.x - muzzle.x, aim.y - muzzle.y, aim.z - muzzle.z};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // If the muzzle lies exactly on the aim point the direction stays zero. Turning it keeps it
    // zero, and AimAlong then puts the point 1.6 m above the player's position.
    if (length > 0.0f) direction = QvV3dScaled(direction, 1.0f / length);
    direction = RotatedAbout(direction, m_player->GetUp(), m_yawOffset);
    // Pitch is applied after yaw but about the player's own right vector, which the yaw offset has
    // not turned. Swapping the two lines would change the result when both offsets are in use.
    direction = RotatedAbout(direction, m_player->GetRight(), m_pitchOffset);
    AimAlong(*m_player, direction);
}

void PlayerFocusLockedSM::UpdateHud() {
    DebugHUD* pHud = DebugHUD::GetSingletonPtr();
    if (m_player == nullptr || pHud == nullptr) return;
    DebugHUDMultiTargetInfo* pRecord = pHud->GetMultiTargetInfo(m_player->GetPlayerIndex());
    Entity* pTarget = m_player->GetTarget();
    if (pTarget == nullptr) {
        // A lost target empties the record as well as switching it off, so no old points are
        // counted.
        pRecord->count = 0;
        pRecord->active = 0;
        return;
    }
    IFocusObject* pFocusObject = Base::QueryInterface<IFocusObject>(pTarget, IFocusObject::s_classId);
    ZU_CHECK_MSG(pFocusObject != nullptr, , "pFocusObject");
    const uint32_t count = pFocusObject->GetFocusPoints(pRecord->points, kMaxFocusPoints);
    // The returned number is not trusted to fit: if it is two above kMaxFocusPoints, the count is
    // cut to kMaxFocusPoints. The points array needs room for that many.
    pRecord->count = count < kMaxFocusPoints ? count : kMaxFocusPoints;
    // Switched on last, once points and count belong together.
    pRecord->active = 1;
}

bool PlayerFocusLockedSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                        const MessageData* pMsgData) {
    switch (messageID) {
        // The message ids are borrowed from PlayerFocusSM because one builder fills both tables;
        // new ids for either machine must not clash with these.
        case PlayerFocusSM::kFocusMsg_Update: Update(delta); return true;
        case PlayerFocusSM::kFocusMsg_Hud: UpdateHud(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerFocusLockedSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                             const TransitionData* pTransData) {
    // Tests focus, not the lock. Losing the target alone does not end this machine; UpdateHud
    // blanks the record and the state goes on.
    if (conditionID == PlayerFocusSM::kFocusCond_FocusOff) return !PlayerFocusSM::IsFocusMode(m_player);
    return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool PlayerFocusLockedSM::BuildStateTable(IAllocator* pAllocator) {
    return BuildFocusTable(pAllocator, kTableName, true, kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
