// The jetpack machine: strapping on and off, the flight update around the
// control law, lock-on, weapons, effects, audio, HUD, pain and wall hits,
// and its table.
#include "modules/player/jetpack/playerjetpacksm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/cameramaths.h"
#include "modules/camera/targetingcamera.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/gun/weaponfire.h"
#include "modules/hud/debughud.h"
#include "modules/jetpack/jetpack.h"
#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/jetpack/jetpackcamera.h"
#include "modules/player/jetpack/jetpackflight.h"
#include "modules/player/jetpack/playerjetpackdeathsm.h"
#include "modules/player/player.h"
#include "modules/player/playerdebug.h"
#include "modules/player/playerupperbody.h"
#include "modules/player/utils/playercamera.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "physics/characterproxy.h"
#include "physics/collisionfilter.h"
#include "physics/zumaterial.h"
#include "pyra/src/vfxbyname.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Covers the four low bits. The constructor clears them in the upper-body flags and the destructor
// sets them again, so bits above them keep whatever value they have.
constexpr uint32_t kUpperBodyFlags = 15;
// 62 is 63 without its lowest bit. The constructor clears five logical bits and leaves the lowest
// as it found it, while the destructor sets all six. The two masks therefore differ on purpose and
// must not be merged into one.
constexpr uint32_t kLogicalFlagsClosed = 62;
constexpr uint32_t kLogicalFlags = 63;
constexpr int32_t kDeathBits = static_cast<int32_t>(Player::INTERRUPT_DEATH);
constexpr int32_t kPainBits = static_cast<int32_t>(Player::INTERRUPT_PAIN);
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
// Splits the directions around the player into four sectors of 90 degrees. A unit direction
// belongs to an axis when its dot product with that axis reaches this value: one 30 degrees off
// the axis gives 0.866 and belongs, one 60 degrees off gives 0.5 and does not.
constexpr float kCos45 = 0.70710677f;
constexpr float kGroundEffectMinNormalY = 0.5f;  // cos 60 degrees
constexpr float kFullLevel = 32767.0f;
constexpr int32_t kGunMetric = 1;  // rounds fired
constexpr float kLockOnBlendTime = 0.5f;
constexpr uint32_t kLockOnBlendMode = 3;
constexpr float kCameraBlendTime = 0.5f;
constexpr uint32_t kCameraBlendMode = 1;
const QvV3d kUp{0.0f, 1.0f, 0.0f};
const QvV3d kZero{0.0f, 0.0f, 0.0f};

// A zero vector comes back unchanged instead of being divided by its length, so the result is not
// always of unit length. Through Flat this also holds for a direction that points straight up or
// down, whose flattened form is zero.
QvV3d Unit(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : v;
}

QvV3d Flat(const QvV3d& v) { return Unit(QvV3d{v.x, 0.0f, v.z}); }

// A sound level: the product converted toward zero, kept inside the range
// an int holds so that a wild speed cannot make the conversion undefined.
int32_t Level(float value) {
    // The test is written as a negation so that NaN, for which every comparison is false, also
    // ends as level 0. A usable value loses its fraction: 32767 times 0.5 is 16383.5 and becomes
    // 16383.
    if (!(value > 0.0f)) return 0;
    return static_cast<int32_t>(value < 1.0e9f ? value : 1.0e9f);
}

// A GUID command that never came leaves the bad GUID; either names nothing.
bool Unset(const Guid& guid) { return guid.IsNull() || guid == Guid(); }

// The bone part of a frame handle, as the effect attachment takes it.
int32_t BoneIndex(FrameQuery query) { return static_cast<int32_t>(query >> 2); }

}  // namespace

// Puts the player into the jetpack condition, which the destructor undoes piece by piece. A
// machine without a player changes nothing here, and the methods that need one test for it
// themselves. The jetpack is not touched yet: owner, harness and phantom follow later through the
// table's messages.
PlayerJetpackSM::PlayerJetpackSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    Stop();
    m_player->SetStateFlag(STATE_FLAG_ON_JETPACK);
    m_player->SetCrouched(false);
    m_player->SetStatusSwitch(Player::STATUS_HELD_ITEM, true);
    m_player->SetStatusSwitch(Player::STATUS_USE_PROMPT, true);
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~kUpperBodyFlags;
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical &= ~kLogicalFlagsClosed;
}

// Has to work from whatever state the machine ends in, including in mid-flight. Each step tests
// for itself whether there is something to undo, so after a normal exit, where the end state has
// popped the cameras and exitJetpack has unstrapped and dropped, little is left to do here.
PlayerJetpackSM::~PlayerJetpackSM() {
    if (m_player != nullptr) {
        m_player->ResetStateFlag(STATE_FLAG_ON_JETPACK);
        if (m_lockOnCameraPushed != 0) PopLockOnCamera();
        if (m_pJetpackCameraInfo != nullptr) PopCamera();
        // Unstrap and Drop both look the jetpack up through m_jetpack, so that member may be
        // cleared only after them. Clearing it first would leave the jetpack bound to the player
        // and still owned by him.
        Unstrap();
        Drop();
        m_player->SetStatusSwitch(Player::STATUS_HELD_ITEM, false);
        m_player->SetStatusSwitch(Player::STATUS_USE_PROMPT, false);
        if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= kUpperBodyFlags;
        if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical |= kLogicalFlags;
    }
    // Unstrap stops the effects too, but it returns early without a player. This call covers that
    // case, and a second stop finds the flags already cleared.
    StopEffects();
    m_jetpack = nullptr;
}

Jetpack* PlayerJetpackSM::GetMountableJetpack(Entity* pMountable) {
    return pMountable != nullptr ? Base::QueryInterface<Jetpack>(pMountable, Jetpack::s_classId) : nullptr;
}

// The jetpack is looked up again at every call instead of being kept as a plain pointer. The
// result can be null, so callers test it before they use it.
Jetpack* PlayerJetpackSM::GetJetpack() const { return GetMountableJetpack(m_jetpack.Get()); }

// The settings pointer is taken together with the jetpack, so the two belong to the same object.
// Null stops at the check and leaves the earlier pair in place. Flight, effects, sound and wall
// hits do nothing until the settings are set.
void PlayerJetpackSM::SetJetpack(Jetpack* pJetpack) {
    ZU_CHECK_MSG(pJetpack != nullptr, , "pJetpack");
    m_jetpack = pJetpack;
    m_pJetpackSettings = pJetpack->GetSettings();
}

// Both velocities must go to zero. With only the proxy's cleared, the next ApplyVelocity message
// would hand it the old wanted velocity again.
void PlayerJetpackSM::Stop() {
    m_desiredVelocity = kZero;
    if (m_player != nullptr) m_player->GetCharacterProxy()->SetVelocity(kZero);
}

// --- Strapping on and off ----------------------------------------------------

// The proxy's gravity switch takes whether to apply gravity: false turns the
// no-gravity mode on. The flight law holds the player up, so gravity is off
// from the put-on until the drop gives the walking player his weight back.
void PlayerJetpackSM::PutOn() {
    if (m_player == nullptr) return;
    m_player->GetCharacterProxy()->SetNoGravity(false);
    m_player->SetActiveItem(nullptr);
    StopSecondaryAnim(0);
    Jetpack* pJetpack = GetJetpack();
    // Ownership starts here, before the jetpack is bound to the player's back in StrapOn. Drop
    // later compares this owner with its player before it releases the jetpack.
    if (pJetpack != nullptr) pJetpack->SetOwner(m_player);
    PlayNamedAnim("jetpack_s_light_enter", true, true);
    if (pJetpack != nullptr) pJetpack->SetAnimation("enter", true, false);
}

void PlayerJetpackSM::Drop() {
    if (m_player == nullptr) return;
    // Only this player's: a jetpack someone else wears stays on him.
    if (Jetpack* pJetpack = GetJetpack(); pJetpack != nullptr && pJetpack->GetOwner() == m_player)
        pJetpack->SetOwner(nullptr);
    m_player->GetCharacterProxy()->SetNoGravity(true);
}

// Runs once, when enterJetpack is left: the jetpack goes on the player's back and the proxy
// changes from its standing capsule to the flight phantom. A landing that goes back to takeOff
// does not pass through here again, so the phantom made here serves until Unstrap.
void PlayerJetpackSM::StrapOn() {
    if (m_player == nullptr) return;
    // Pain is added only now, because the table admits just the death interrupt while the player
    // is still walking up to the jetpack and putting it on.
    AddInterruptMask(Player::INTERRUPT_PAIN);
    Jetpack* pJetpack = GetJetpack();
    if (pJetpack != nullptr) pJetpack->BindTo(m_player, "m_backTAG", "m_back_attach");
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->SetAnimSet({});
    // One phantom at a time: creating a second would lose the pointer to the first, and Unstrap
    // could then no longer release it.
    ZU_CHECK_MSG(m_pPlayerJetpackPhantom == nullptr, , "!m_pPlayerJetpackPhantom");
    const float radius = m_pJetpackSettings != nullptr ? m_pJetpackSettings->flightPhantomRadius : 0.0f;
    QvMatrix matrix;
    m_player->GetMatrixCopy(matrix);
    CharacterProxy* pProxy = m_player->GetCharacterProxy();
    m_pPlayerJetpackPhantom = pProxy->CreateCapsulePhantom(
        m_player, kPhantomHeight, radius, &matrix,
        CollisionFilter::MakeFilterInfo(kPhantomLayer, kPhantomMaterial, m_player->GetCollisionId()));
    ZU_CHECK_MSG(m_pPlayerJetpackPhantom != nullptr, , "m_pPlayerJetpackPhantom");
    pProxy->ActivatePhantom(m_pPlayerJetpackPhantom);
}

// Undoes StrapOn and also clears the HUD and the effects. It may run twice, first from TakeOff and
// later from the destructor, so the phantom is handled only while the pointer is set and that
// pointer is cleared at the end.
void PlayerJetpackSM::Unstrap() {
    if (m_player == nullptr) return;
    if (m_pPlayerJetpackPhantom != nullptr) {
        CharacterProxy* pProxy = m_player->GetCharacterProxy();
        // The standing capsule is made active before the phantom is released. In the other order
        // the proxy would be left with a released phantom as its active shape.
        pProxy->ActivateStandCapsule();
        pProxy->ReleasePhantom(m_pPlayerJetpackPhantom);
        m_pPlayerJetpackPhantom = nullptr;
    }
    UpdateHUD(false);
    StopEffects();
    if (Jetpack* pJetpack = GetJetpack()) pJetpack->Unbind();
}

// Unstrap comes first because it unbinds the jetpack, which is then turned on its own. It is
// aligned with the player's facing flattened to the horizontal, so a tilted player does not leave
// it tilted. Ownership and gravity stay as they are until Drop.
void PlayerJetpackSM::TakeOff() {
    Unstrap();
    if (m_player == nullptr) return;
    PlayNamedAnim("jetpack_s_light_exit", true, true);
    if (Jetpack* pJetpack = GetJetpack()) {
        pJetpack->AlignToVector(Flat(m_player->GetAt()));
        pJetpack->SetAnimation("exit", true, false);
    }
}

// --- Cameras -------------------------------------------------------------------

void PlayerJetpackSM::PushCamera() {
    if (m_player == nullptr) return;
    ZU_CHECK_MSG(m_pJetpackCameraInfo == nullptr, , "!m_pJetpackCameraInfo");
    auto* pInfo = new JetpackCameraInfo;
    pInfo->SetTarget(m_player);
    pInfo->SetJetpack(GetJetpack());
    m_pJetpackCameraInfo = pInfo;
    PlayerCamera::PushOwnedCamera(m_player, pInfo, kCameraBlendTime, kCameraBlendMode);
}

void PlayerJetpackSM::PopCamera() {
    ZU_CHECK_MSG(m_pJetpackCameraInfo != nullptr, , "m_pJetpackCameraInfo");
    CameraInfo* pInfo = m_pJetpackCameraInfo;
    // The member is cleared before the pop, and the local copy carries the pointer. The destructor
    // takes a set member to mean that a camera is still pushed, so the end state's pop is not
    // repeated there.
    m_pJetpackCameraInfo = nullptr;
    PlayerCamera::PopOwnedCamera(m_player, &pInfo, kCameraBlendTime, kCameraBlendMode, 1);
}

// The camera info, the pushed mark and the target are one record and are reset together. If the
// target stayed set, LockOn would compare the next target with one whose camera is gone.
void PlayerJetpackSM::PopLockOnCamera() {
    ZU_CHECK_MSG(m_pTargetingCameraInfo != nullptr, , "m_pTargetingCameraInfo");
    CameraInfo* pInfo = m_pTargetingCameraInfo;
    m_pTargetingCameraInfo = nullptr;
    m_lockOnCameraPushed = 0;
    m_pLockOnTarget = nullptr;
    PlayerCamera::PopOwnedCamera(m_player, &pInfo, kCameraBlendTime, kCameraBlendMode, 0);
}

bool PlayerJetpackSM::LockedOn() const {
    return m_player != nullptr && m_player->GetTarget() != nullptr &&
           m_player->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING);
}

// Keeps one targeting camera pushed while the player is locked on, and turns him toward the target
// at a limited rate. Player and settings are used without a test, so the caller must have checked
// both, as Fly does.
void PlayerJetpackSM::LockOn(float t) {
    Entity* pTarget = m_player->GetTarget();
    const JetpackSettings& s = *m_pJetpackSettings;
    // The first half covers a lost lock, the second a target that was swapped while the lock held.
    // With no camera up there is nothing to undo, and the player keeps the turn that the flight
    // law gave him.
    if (!LockedOn() || (m_pLockOnTarget != nullptr && m_pLockOnTarget != pTarget)) {
        if (m_lockOnCameraPushed == 0) return;
        // The target went or changed: this camera goes now, the next update
        // pushes one for the new target.
        CameraInfo* pInfo = m_pTargetingCameraInfo;
        m_pTargetingCameraInfo = nullptr;
        m_lockOnCameraPushed = 0;
        m_pLockOnTarget = nullptr;
        PlayerCamera::PopOwnedCamera(m_player, &pInfo, kLockOnBlendTime, kLockOnBlendMode, 0);
        return;
    }
    if (m_lockOnCameraPushed == 0) {
        TargetingCameraSettings record;
        // Without a camera of its own the jetpack gets a plain targeting camera built from its
        // field of view and distance. Otherwise the spawned camera's settings are copied, and only
        // player and target are overwritten below. When no camera results, the pushed mark stays 0
        // and the next locked-on update tries again, while the turn toward the target still takes
        // place.
        if (Unset(s.lockOnCamera)) {
            m_pTargetingCameraInfo = new TargetingCameraInfo;
            record.m_fov = s.cameraFieldOfView;
            record.m_blockedFov = s.cameraFieldOfView;
            record.m_distance = s.cameraDistance;
        } else {
            Base* pSpawned = PlayerCamera::SpawnCameraEntity(m_player, s.lockOnCamera);
            m_pTargetingCameraInfo =
                pSpawned != nullptr
                    ? Base::QueryInterface<TargetingCameraInfo>(pSpawned, TargetingCameraInfo::s_classId)
                    : nullptr;
            if (m_pTargetingCameraInfo != nullptr) record = *m_pTargetingCameraInfo->GetSettings();
        }
        if (m_pTargetingCameraInfo != nullptr) {
            record.m_player = m_player;
            record.m_target = pTarget;
            m_pTargetingCameraInfo->SetSettings(record);
            PlayerCamera::PushOwnedCamera(m_player, m_pTargetingCameraInfo, kLockOnBlendTime, kLockOnBlendMode);
            m_lockOnCameraPushed = 1;
            m_pLockOnTarget = pTarget;
        }
        ZU_ASSERT_MSG(m_pTargetingCameraInfo != nullptr, "m_pTargetingCameraInfo");
    }
    ZU_CHECK_MSG(pTarget != nullptr, , "GetPlayerTarget()");
    const QvV3d toTarget = Flat(QvV3dDifference(pTarget->GetPosition(), m_player->GetPosition()));
    const QvV3d at = Flat(m_player->GetAt());
    // Yaw is measured from the z axis toward x, so a direction along x gives 90 degrees. Both
    // vectors are flattened first, which keeps height differences out of the turn.
    const float targetYaw = std::atan2(toTarget.x, toTarget.z) * kRadiansToDegrees;
    const float playerYaw = std::atan2(at.x, at.z) * kRadiansToDegrees;
    // The lock now steers the player, so the turn rate that the flight law keeps in m_flight is
    // cleared. Otherwise a stick turn from before would carry on once the lock ends.
    m_flight.turnRate = 0.0f;
    const float limit = std::fabs(s.maxTurnRate * t);
    // Yaws of 170 and -170 differ by 340 as plain numbers though the directions lie 20 degrees
    // apart, hence the wrap before the limit. The limit is the most one update may turn: at 90
    // degrees a second and a thirtieth of a second it is 3, so a gap of 20 degrees is closed 3
    // degrees at a time.
    float turn = WrapAngleDegrees(targetYaw - playerYaw);
    turn = turn < -limit ? -limit : turn > limit ? limit : turn;
    m_player->Rotate(kUp, turn * kDegreesToRadians);
}

// --- Flight --------------------------------------------------------------------

void PlayerJetpackSM::Fly(float t) {
    if (m_player == nullptr || m_pJetpackSettings == nullptr) return;
    const JetpackSettings& s = *m_pJetpackSettings;
    CharacterProxy* pProxy = m_player->GetCharacterProxy();

    JetpackFlightInput in;
    InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    const JoypadRecord* pPad = pInput != nullptr ? pInput->GetJoypad(m_player->GetClientId()) : nullptr;
    ZU_ASSERT_MSG(pPad != nullptr, "controllerInfo");
    // Without a pad record the sticks keep the input record's default values and the update still
    // runs, so lock-on, weapons and HUD are kept up to date.
    if (pPad != nullptr) {
        in.leftX = pPad->leftX;
        in.leftY = pPad->leftY;
        in.rightX = pPad->rightX;
    }
    if (const ControllerManager* pControllers = ControllerManager::GetSingletonPtr())
        in.deadZone = pControllers->GetStickDeadZone();
    in.hover = IsButtonDown(kHoverButton);
    in.climb = IsButtonDown(kClimbButton);
    in.descend = IsButtonDown(kDescendButton);
    in.dt = t;
    in.at = m_player->GetAt();
    in.right = m_player->GetRight();
    pProxy->GetVelocity(in.velocity);
    in.proxyStuck = pProxy->IsStuckFor(kStuckMs);
    in.lockedOn = LockedOn();
    if (s.cameraRelativeControls != 0) {
        const CameraManager* pCameras = CameraManager::GetSingletonPtr();
        const QvV3d* pAngles = pCameras != nullptr ? pCameras->GetCameraAt(m_player->GetPlayerIndex()) : nullptr;
        if (pAngles != nullptr) in.cameraYaw = pAngles->y;
    }

    JetpackFlightResult out;
    // m_flight is both input and output. It carries speeds, turn rate and flags from one update to
    // the next, and the effects, the sound and the flight animation read it after this call.
    JetpackFly(s, in, m_flight, out);

    if (out.turns) m_player->Rotate(kUp, out.turnDegrees * kDegreesToRadians);
    // Comes after the law and its turn, because LockOn clears the turn rate the law has just
    // written and then adds its own limited turn.
    LockOn(t);
    m_desiredVelocity = out.desiredVelocity;
    if (PlayerCCTVariables* pVariables = m_player->GetCCTVariables()) {
        pVariables->values[5] = out.heading;
        pVariables->values[6] = out.intensity;
        pVariables->values[7] = out.verticalIntensity;
    }
    if (Jetpack* pJetpack = GetJetpack()) pJetpack->AimGuns(m_player->GetTarget() != nullptr);
    Weapons(GetGameTimeMs());
    UpdateHUD(true);
}

// --- Weapons -------------------------------------------------------------------

void PlayerJetpackSM::Weapons(uint32_t nowMs) {
    if (IsButtonJustPressed(kSwitchWeaponButton)) {
        m_weaponSwitchTime = nowMs;
        m_weaponIndex = (m_weaponIndex + 1) % NUM_WEAPONS;
    }
    if (!IsButtonDown(kFireButton) || m_pJetpackSettings == nullptr) return;
    const JetpackSettings& s = *m_pJetpackSettings;
    const int64_t interval = m_weaponIndex == WEAPON_GUN ? s.gunFireInterval : s.rocketFireInterval;
    // The subtraction is done in 32 unsigned bits before it is widened, which keeps it right when
    // the millisecond clock wraps: a last shot at 4294967290 and a current time of 10 give 16 ms.
    // Widened first, the difference would be negative and block the weapon. Each weapon has its
    // own last time, so one does not wait for the other's interval.
    if (static_cast<int64_t>(nowMs - m_lastFireTime[m_weaponIndex]) < interval) return;
    if (static_cast<int64_t>(nowMs - m_weaponSwitchTime) < s.weaponSwitchDelay) return;
    if (ObjectiveManager* pObjectives = ObjectiveManager::GetInstance())
        pObjectives->AddToMetric(kGunMetric, 1.0f, static_cast<int32_t>(m_player->GetPlayerIndex()));
    Fire(m_weaponIndex, nowMs);
}

void PlayerJetpackSM::Fire(uint32_t gun, uint32_t nowMs) {
    Jetpack* pJetpack = GetJetpack();
    if (pJetpack == nullptr || m_player == nullptr) return;
    const JetpackSettings& s = *m_pJetpackSettings;
    // The time is taken before the shot is made, so a launch that stops at one of the checks below
    // still uses up its interval.
    m_lastFireTime[gun] = nowMs;
    QvMatrix muzzle;
    pJetpack->GetFrameMatrix(muzzle, s.gunMount[gun][JetpackSettings::MOUNT_MUZZLE]);
    const QvV3d pos = muzzle.pos;
    QvV3d up = m_player->GetUp();
    QvV3d dir = m_player->GetAt();
    // The shot leaves from the muzzle, so the direction is taken from there to the target's centre
    // and not from the player. Without a target, or when the centre lies exactly on the muzzle, it
    // goes where the player faces.
    if (Entity* pTarget = m_player->GetTarget()) {
        QvV3d centre{0.0f, 0.0f, 0.0f};
        pTarget->GetCentre(centre);
        const QvV3d toTarget = QvV3dDifference(centre, pos);
        if (QvV3dLengthOf(toTarget) > 0.0f) dir = Unit(toTarget);
    }
    // The player's up is not at right angles to a shot that slopes up or down. Right is therefore
    // built from direction and up, and up is then rebuilt from right and direction, so the three
    // axes stand square to each other.
    const QvV3d right = Unit(QvV3dCross(dir, up));
    up = Unit(QvV3dCross(right, dir));
    const VFXGuid& muzzleEffect = gun == WEAPON_GUN ? s.gunMuzzleEffect : s.rocketMuzzleEffect;
    if (!muzzleEffect.IsNull()) {
        // Started once and left to run out: the handle is not kept.
        VFXHandle handle;
        Create_ByName(&handle, muzzleEffect, &muzzle, 0, pJetpack,
                      BoneIndex(s.gunMount[gun][JetpackSettings::MOUNT_MUZZLE]));
    }
    if (gun == WEAPON_GUN) {
        BulletFireInfo shot(m_player, pJetpack, 1, kShotDistance, s.gunDamage, 0, static_cast<uint32_t>(-1), &pos,
                            dir, &right, &up, s.gunSpread, s.gunSpread, kGunDamageType, s.gunShotWord,
                            &s.gunTracerEffect, &s.gunImpactEffect, 0, 0, 1.0f, 1.0f);
        shot.Fire();
        return;
    }
    ZU_CHECK_MSG(gun == JetpackSettings::ROCKET, , "JetpackSettings::ROCKET_LAUNCHER == g");
    ZU_CHECK_MSG(!Unset(s.m_projectileID), , "No projectile selected for this jetpack!");
    // The launch tuning: commands 34, 37, 35 and 36.
    ProjectileFireInfo shot(m_player, pJetpack, 1, kShotDistance, s.rocketDamage, &pos, dir, &right, &up, 0.0f, 0.0f,
                            kRocketDamageType, s.rocketShotWord, s.m_projectileID, s.rocketProjectile[2],
                            s.rocketProjectile[3], s.rocketProjectile[0], s.rocketProjectile[1], 0, false, nullptr,
                            0.0f, 0.0f);
    shot.Fire();
}

// --- HUD, effects, audio -----------------------------------------------------

void PlayerJetpackSM::UpdateHUD(bool on) {
    DebugHUD* pHud = DebugHUD::GetSingletonPtr();
    if (pHud == nullptr || m_player == nullptr) return;
    const uint32_t index = m_player->GetPlayerIndex();
    DebugHUDAmmoInfo weapon;
    const bool land = on && CanLand();
    if (on) {
        weapon.active = 1;
        weapon.pName = m_weaponIndex == WEAPON_GUN ? kGunName : kRocketName;
    }
    pHud->SetAmmoInfo(weapon, index);
    pHud->SetPrompt(land ? 1 : 0, land ? kLandPrompt : nullptr, index);
}

// Starts a pair of thrust effects, one for each thrust bone. The flag marks the pair as running,
// so repeated calls do not start it again. With a null effect or no jetpack the flag stays clear.
// pEffect must point to a VFXGuid, since it is cast without a test.
void PlayerJetpackSM::StartEffect(uint32_t flag, const void* pEffect) {
    const VFXGuid& effect = *static_cast<const VFXGuid*>(pEffect);
    Jetpack* pJetpack = GetJetpack();
    if ((m_flight.flags & flag) != 0 || effect.IsNull() || pJetpack == nullptr) return;
    m_flight.flags |= flag;
    QvMatrix matrix;
    pJetpack->GetMatrixCopy(matrix);
    for (uint32_t i = 0; i < 2; ++i)
        Create_ByName(&m_thrustEffect[i], effect, &matrix, 0, pJetpack,
                      BoneIndex(m_pJetpackSettings->m_vfxThrustBone[i]));
}

// Boost, cruise and hover share the same two handles. The flag tells whether this kind is the one
// running, so stopping a kind that is not running leaves another kind's effects alone.
void PlayerJetpackSM::StopEffect(uint32_t flag) {
    if ((m_flight.flags & flag) == 0) return;
    m_flight.flags &= ~flag;
    for (VFXHandle& handle : m_thrustEffect) handle.Stop();
}

void PlayerJetpackSM::StopEffects() {
    StopEffect(FLAG_BOOST);
    StopEffect(FLAG_CRUISE);
    StopEffect(FLAG_HOVER_EFFECT);
    // Stops the handles once more whatever the flags say, so a handle whose flag was not set
    // cannot keep running.
    for (VFXHandle& handle : m_thrustEffect) handle.Stop();
    if ((m_flight.flags & FLAG_GROUND_EFFECT) != 0) {
        m_flight.flags &= ~uint32_t{FLAG_GROUND_EFFECT};
        m_groundEffect.Stop();
    }
}

void PlayerJetpackSM::UpdateEffects() {
    Jetpack* pJetpack = GetJetpack();
    if (pJetpack == nullptr || m_pJetpackSettings == nullptr || m_player == nullptr) return;
    const JetpackSettings& s = *m_pJetpackSettings;
    // One thrust effect runs at a time: vertical input goes before hovering, and hovering before
    // cruising. The old kind must be stopped before the new one starts, because both write to the
    // same handles. Stopping last would end the effect just started, or lose the handles of the
    // old one.
    if ((m_flight.flags & FLAG_VERTICAL_INPUT) != 0) {
        StopEffect(FLAG_CRUISE);
        StopEffect(FLAG_HOVER_EFFECT);
        StartEffect(FLAG_BOOST, &s.boostEffect);
    } else {
        StopEffect(FLAG_BOOST);
        if ((m_flight.flags & FLAG_HOVERING) != 0) {
            StopEffect(FLAG_CRUISE);
            StartEffect(FLAG_HOVER_EFFECT, &s.hoverEffect);
        } else {
            StopEffect(FLAG_HOVER_EFFECT);
            StartEffect(FLAG_CRUISE, &s.cruiseEffect);
        }
    }
    if (s.groundEffect.IsNull()) return;
    const EnvCollisionCache* pCache = m_player->HasEnvCollisionCache() ? m_player->GetEnvCollisionCache() : nullptr;
    const EnvDirTestResult* pDown = pCache != nullptr ? pCache->GetResult(kDownTest) : nullptr;
    // The ground effect needs a surface tilted less than 60 degrees from level. A normal with y of
    // 0.8 shows it, while a wall with y of 0 does not. When the surface is lost, the branch below
    // stops the effect once.
    if (pDown != nullptr && pDown->m_hitNormal.y > kGroundEffectMinNormalY) {
        QvMatrix matrix;
        matrix.up = kUp;
        matrix.right = Flat(pJetpack->GetRight());
        matrix.at = Flat(pJetpack->GetAt());
        matrix.pos = pDown->m_hitPoint;
        if ((m_flight.flags & FLAG_GROUND_EFFECT) == 0) {
            m_flight.flags |= FLAG_GROUND_EFFECT;
            Create_ByName(&m_groundEffect, s.groundEffect, &matrix, 0, nullptr, -1);
        }
        // The effect is started without a parent, so it does not follow the jetpack by itself and
        // has to be moved to the new hit point at each update.
        if (m_groundEffect.Get() != nullptr) m_groundEffect.SetTransform(&matrix);
    } else if ((m_flight.flags & FLAG_GROUND_EFFECT) != 0) {
        m_flight.flags &= ~uint32_t{FLAG_GROUND_EFFECT};
        m_groundEffect.Stop();
    }
}

void PlayerJetpackSM::UpdateAudio() {
    Jetpack* pJetpack = GetJetpack();
    if (pJetpack == nullptr || m_pJetpackSettings == nullptr || m_player == nullptr) return;
    const JetpackSettings& s = *m_pJetpackSettings;
    // Only climbing counts: a fall gives a negative ratio and so level 0. At half the maximum
    // climb speed the level is 16383. A maximum of zero gives 0 instead of a division by zero.
    const float climb = s.maxClimbSpeed != 0.0f ? m_flight.verticalSpeed / s.maxClimbSpeed : 0.0f;
    m_audio.climbLevel = climb > 0.0f ? Level(kFullLevel * climb) : 0;
    m_audio.horizontalSpeedLevel =
        s.maxHorizontalSpeed != 0.0f ? Level(kFullLevel * std::fabs(m_flight.horizontalSpeed) / s.maxHorizontalSpeed) : 0;
    m_audio.thrustLevel = (m_flight.flags & FLAG_VERTICAL_INPUT) != 0 ? KoriJetpackInstance::kMaxLevel : 0;
    const EnvCollisionCache* pCache = m_player->HasEnvCollisionCache() ? m_player->GetEnvCollisionCache() : nullptr;
    const EnvDirTestResult* pNearest = pCache != nullptr ? pCache->FindNearestHit(kAllTests, 0, -1.0f, -1.0f) : nullptr;
    // The level rises as a surface comes closer. A hit at a quarter of the test's length leaves
    // 0.75 and gives 24575, and one at the full length gives 0, the same as no hit.
    m_audio.groundProximityLevel = pNearest != nullptr ? Level(kFullLevel * (1.0f - pNearest->m_hitFraction)) : 0;
    pJetpack->UpdateAudio(m_audio);
}

// --- Landing, walls, pain ----------------------------------------------------

bool PlayerJetpackSM::CanLand() {
    if (m_player == nullptr) return false;
    if (!m_player->GetCharacterProxy()->IsSupported() || !(GetTimeInState() > 0.0f)) return false;
    const EnvCollisionCache* pCache = m_player->HasEnvCollisionCache() ? m_player->GetEnvCollisionCache() : nullptr;
    const EnvDirTestResult* pDown = pCache != nullptr ? pCache->GetResult(kDownTest) : nullptr;
    if (pDown == nullptr || pDown->m_pHitProperty == nullptr) return false;
    return (pDown->m_pHitProperty->materialFlags & 1) != 0 ||
           PlayerDebug::IsFlagSet(PlayerDebug::FLAG_JETPACK_LAND_ANYWHERE);
}

// Reports whether the player ran into something hard enough, and marks the kind of hit in m_flight
// for PlayHitWall. Asking has side effects: it sets those flags and samples the velocity, so it
// should not be called just to look.
bool PlayerJetpackSM::HitWall() {
    if (m_player == nullptr || m_pJetpackSettings == nullptr) return false;
    CharacterProxy* pProxy = m_player->GetCharacterProxy();
    const float speed = m_pJetpackSettings->wallHitSpeed;
    const QvV3d p = m_previousVelocity;
    bool hit = false;
    // Compares squares to spare a root. The part of a velocity along a unit normal cannot exceed
    // the whole velocity, so below this speed no contact could pass the test in the loop and the
    // manifold need not be read.
    if (QvV3dDot(p, p) > speed * speed) {
        const QvV3d right = m_player->GetRight();
        const QvV3d up = m_player->GetUp();
        int count = 0;
        const PhysicsKit::RootContact* pContacts = pProxy->GetManifold(count);
        for (int i = 0; pContacts != nullptr && i < count; ++i) {
            const QvV3d n{pContacts[i].normal.x, pContacts[i].normal.y, pContacts[i].normal.z};
            // Counts only the speed into the surface. With a limit of 6 and a velocity of 10 along
            // x, a normal of -1 in x gives 10 and counts, while a glancing one of -0.3 in x gives
            // 3 and is skipped.
            if (!(-QvV3dDot(n, p) > speed)) continue;
            if (QvV3dDot(right, n) > kCos45) {
                m_flight.flags |= FLAG_HIT_WALL_RIGHT;
            } else if (QvV3dDot(right, n) < -kCos45) {
                m_flight.flags |= FLAG_HIT_WALL_LEFT;
            } else if (QvV3dDot(up, p) > kCos45) {
                m_flight.flags |= FLAG_HIT_ROOF;
            } else {
                continue;
            }
            hit = true;
        }
    }
    // Sampled at each full call, hit or not, so the next call judges its contacts by the velocity
    // from before them. Returning early on a hit would leave an old velocity to be judged again.
    pProxy->GetVelocity(m_previousVelocity);
    return hit;
}

void PlayerJetpackSM::PlayPain() {
    const PlayerHealth* pHealth = GetHealth();
    if (pHealth == nullptr || m_player == nullptr) return;
    DamageData damage;
    pHealth->GetLastDamage(&damage, nullptr);
    const bool big = damage.m_damageType == kBigHitDamageType;
    const QvV3d up = m_player->GetUp();
    QvV3d d = QvV3dDifference(damage.m_hitPosition, m_player->GetPosition());
    // The part along the player's up is removed, so the height of the hit does not matter and only
    // its direction around him counts. A hit straight above or below leaves a zero vector, which
    // fails the three sector tests and takes the last branch.
    d = Unit(QvV3dDifference(d, QvV3dScaled(up, QvV3dDot(d, up))));
    const QvV3d at = m_player->GetAt();
    const QvV3d right = m_player->GetRight();
    const char* name = nullptr;
    if (QvV3dDot(at, d) >= kCos45) {
        name = big ? "jetpack_s_light_bighit_forward" : "jetpack_s_light_hit_forward";
    } else if (QvV3dDot(at, d) <= -kCos45) {
        name = big ? "jetpack_s_light_bighit_back" : "jetpack_s_light_hit_back";
    } else if (QvV3dDot(right, d) <= -kCos45) {
        name = big ? "jetpack_s_light_bighit_right" : "jetpack_s_light_hit_right";
    } else {
        name = big ? "jetpack_s_light_bighit_left" : "jetpack_s_light_hit_left";
    }
    PlayNamedAnim(name, true, true);
}

// Several contacts may have set more than one flag, so the order here decides: right, then left,
// and the roof for the rest. The flags must be read before they are cleared.
void PlayerJetpackSM::PlayHitWall() {
    const char* name = (m_flight.flags & FLAG_HIT_WALL_RIGHT) != 0  ? "jetpack_s_light_hit_wall_right"
                       : (m_flight.flags & FLAG_HIT_WALL_LEFT) != 0 ? "jetpack_s_light_hit_wall_left"
                                                             : "jetpack_s_light_hit_roof";
    PlayNamedAnim(name, true, true);
    m_flight.flags &= ~uint32_t{FLAGS_HIT};
}

// --- Messages and conditions ---------------------------------------------------

bool PlayerJetpackSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    // The range test relies on this machine's message numbers lying in one unbroken run from
    // ApplyVelocity to ClearHitWall. A new message numbered outside it would go to PlayerSM and
    // not reach the switch.
    if (messageID < kJetpackMsg_ApplyVelocity || messageID > kJetpackMsg_ClearHitWall)
        return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_player == nullptr) return true;
    switch (messageID) {
        case kJetpackMsg_ApplyVelocity: m_player->GetCharacterProxy()->SetVelocity(m_desiredVelocity); break;
        case kJetpackMsg_Fly: Fly(delta); break;
        case kJetpackMsg_UpdateEffects: UpdateEffects(); break;
        case kJetpackMsg_UpdateAudio: UpdateAudio(); break;
        case kJetpackMsg_PutOn: PutOn(); break;
        case kJetpackMsg_StrapOn:
            StrapOn();
            // The jetpack is bound before the player is turned round, so he ends up facing
            // opposite to the direction in which he was tracked to the entry point.
            m_player->AlignToVector(QvV3dScaled(m_player->GetAt(), -1.0f));
            break;
        case kJetpackMsg_PushCamera: PushCamera(); break;
        case kJetpackMsg_PopCameras:
            // The lock-on camera was pushed after the jetpack camera, so it is taken off first.
            if (m_lockOnCameraPushed != 0) PopLockOnCamera();
            PopCamera();
            break;
        case kJetpackMsg_Land:
            // The land state runs the flight update without applying its velocity, so the zero set
            // here stays on the proxy.
            Stop();
            if (m_lockOnCameraPushed != 0) PopLockOnCamera();
            break;
        case kJetpackMsg_ApplyAnimMotion: MoveCharacter(); break;
        case kJetpackMsg_TakeOff: TakeOff(); break;
        case kJetpackMsg_Drop: Drop(); break;
        case kJetpackMsg_HaltProxy: m_player->GetCharacterProxy()->SetVelocity(kZero); break;
        case kJetpackMsg_ResetVerticalSpeed: m_flight.verticalSpeed = 0.0f; break;
        case kJetpackMsg_PlayPain: PlayPain(); break;
        case kJetpackMsg_SetAudioMode:
            // Without integer data there is no mode to take.
            ZU_CHECK_MSG(pMsgData != nullptr && pMsgData->m_typeID == c_SMIntDataID, true,
                         "pMsgData && pMsgData->m_typeID == StateMachineSys::c_SMIntDataID");
            m_audio.mode = pMsgData->m_int;
            break;
        // Sent when the death state is left. Without it the vertical speed and the wanted velocity
        // from before the death would carry over into the idle state that follows.
        case kJetpackMsg_StopMovement:
            m_flight.verticalSpeed = 0.0f;
            m_desiredVelocity = kZero;
            break;
        case kJetpackMsg_PlayFlightAnim:
            // The hover animation needs the hovering flag and both speeds below the limit, so a
            // player who hovers but still drifts keeps the plain flight animation. Idle sends this
            // at each update, which lets the choice follow the speeds.
            if ((m_flight.flags & FLAG_HOVERING) != 0 && std::fabs(m_flight.verticalSpeed) < kHoverAnimSpeed &&
                std::fabs(m_flight.horizontalSpeed) < kHoverAnimSpeed)
                PlayNamedAnim("jetpack_s_light_idle_air_hover", true, false);
            else
                PlayNamedAnim("jetpack_s_light", true, false);
            break;
        case kJetpackMsg_PlayHitWallAnim: PlayHitWall(); break;
        case kJetpackMsg_ClearHitWall: m_flight.flags &= ~uint32_t{FLAGS_HIT}; break;
        default: break;
    }
    return true;
}

bool PlayerJetpackSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    // As with the messages, the condition numbers must form one unbroken run, and the others
    // belong to PlayerSM. Without a controller manager neither stick condition holds, so idle and
    // jetpackMovement do not change into each other.
    if (conditionID < kJetpackCond_MoveStickActive || conditionID > kJetpackCond_HitWall)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    switch (conditionID) {
        case kJetpackCond_MoveStickActive: return pControllers != nullptr && pControllers->IsStickActive(GetPort(), 0);
        case kJetpackCond_MoveStickIdle: return pControllers != nullptr && pControllers->IsStickIdle(GetPort(), 0);
        case kJetpackCond_LandRequested: return CanLand() && IsButtonDown(kLandButton);
        case kJetpackCond_TakeOffRequested: return IsButtonDown(kClimbButton);
        case kJetpackCond_HitWall: return HitWall();
        default: return false;
    }
}

// Gives the tracking child its goal, the jetpack's entry position and direction, as soon as
// enterJetpack creates it. Other children, such as the death machine, are left to PlayerSM. The
// class ID test is what makes the cast below valid.
void PlayerJetpackSM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID) {
        PlayerSM::OnChildCreated(pChild);
        return;
    }
    Jetpack* pJetpack = GetJetpack();
    if (pJetpack == nullptr) return;
    QvMatrix entry;
    pJetpack->GetEntryMatrix(entry);
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(entry.pos, entry.at,
                                                                                    kTrackMoveFlags, kTrackSeconds);
}

bool PlayerJetpackSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pEnter = b.AddState("enterJetpack");
    StateBuilder* pTakeOff = b.AddState("takeOff");
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pMove = b.AddState("jetpackMovement");
    StateBuilder* pLand = b.AddState("land");
    StateBuilder* pHitWall = b.AddState("hitwall");
    StateBuilder* pExit = b.AddState("exitJetpack");
    StateBuilder* pPain = b.AddState("pain");
    StateBuilder* pDeath = b.AddState("death");
    StateBuilder* pEnd = b.AddState("end");
    if (pEnter == nullptr || pTakeOff == nullptr || pIdle == nullptr || pMove == nullptr || pLand == nullptr ||
        pHitWall == nullptr || pExit == nullptr || pPain == nullptr || pDeath == nullptr || pEnd == nullptr)
        return false;
    // The flight update of every flying state: the law, then the velocity it
    // wants (not while landing), the effects and the sound.
    auto flight = [](StateBuilder* pState, bool applyVelocity) {
        // The order matters: Fly works out the velocity that ApplyVelocity sends, and it updates
        // the speeds and flags that effects and sound read. Put later, it would leave all three
        // one update behind.
        pState->AddUpdateMessage(kJetpackMsg_Fly);
        if (applyVelocity) pState->AddUpdateMessage(kJetpackMsg_ApplyVelocity);
        pState->AddUpdateMessage(kJetpackMsg_UpdateEffects);
        pState->AddUpdateMessage(kJetpackMsg_UpdateAudio);
    };
    auto death = [](StateBuilder* pState) { pState->AddIntTransition("death", kSMCond_InterruptTaken, kDeathBits); };

    pEnter->AddEnterMessage(kSMMsg_AddInterruptMask, kDeathBits);
    pEnter->AddEnterMessage(kJetpackMsg_PutOn);
    pEnter->AddEnterMessage(kJetpackMsg_HaltProxy);
    // The mode must be set before UpdateAudio, which passes the whole audio record on to the
    // jetpack.
    pEnter->AddEnterMessage(kJetpackMsg_SetAudioMode, int32_t{KoriJetpackInstance::MODE_FLYING});
    pEnter->AddEnterMessage(kJetpackMsg_UpdateAudio);
    pEnter->AddEnterMessage(kJetpackMsg_PushCamera);
    pEnter->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, false);
    pEnter->AddExitMessage(kJetpackMsg_HaltProxy);
    // The strapping waits until the tracking child has gone and the proxy is halted, so the
    // jetpack is bound at the place where the player came to rest.
    pEnter->AddExitMessage(kJetpackMsg_StrapOn);
    pEnter->AddTransition("takeOff", kSMCond_NoChild);

    pTakeOff->AddUniqueEntry("jetpack_s_light_launch", 1);
    flight(pTakeOff, true);
    death(pTakeOff);
    pTakeOff->AddTransition("idle", kSMCond_TimeInStatePositive);

    pIdle->AddUpdateMessage(kJetpackMsg_PlayFlightAnim);
    flight(pIdle, true);
    death(pIdle);
    pIdle->AddTransition("jetpackMovement", kJetpackCond_MoveStickActive);
    pIdle->AddTransition("land", kJetpackCond_LandRequested);
    pIdle->AddTransition("hitwall", kJetpackCond_HitWall);
    pIdle->AddIntTransition("pain", kSMCond_InterruptTaken, kPainBits);

    pMove->AddUniqueEntry("jetpack_s_light", 0);
    flight(pMove, true);
    death(pMove);
    pMove->AddTransition("idle", kJetpackCond_MoveStickIdle);
    pMove->AddTransition("land", kJetpackCond_LandRequested);
    pMove->AddTransition("hitwall", kJetpackCond_HitWall);
    pMove->AddIntTransition("pain", kSMCond_InterruptTaken, kPainBits);

    pLand->AddUniqueEntry("jetpack_s_land", 1);
    pLand->AddEnterMessage(kJetpackMsg_Land);
    flight(pLand, false);
    death(pLand);
    // Climbing again goes back to takeOff with the jetpack still on, so neither the put-on nor a
    // new phantom is needed. If the player does not climb, the end of the animation leads to
    // exitJetpack.
    pLand->AddTransition("takeOff", kJetpackCond_TakeOffRequested);
    pLand->AddTransition("exitJetpack", kSMCond_AnimDone);

    pHitWall->AddEnterMessage(kJetpackMsg_PlayHitWallAnim);
    flight(pHitWall, false);
    pHitWall->AddExitMessage(kJetpackMsg_ClearHitWall);
    death(pHitWall);
    pHitWall->AddTransition("idle", kSMCond_AnimDone);

    pExit->AddEnterMessage(kJetpackMsg_TakeOff);
    pExit->AddEnterMessage(kJetpackMsg_SetAudioMode, int32_t{KoriJetpackInstance::MODE_TAKING_OFF});
    // The flight update no longer runs here, so the animation's own motion moves the player.
    // Gravity stays off until the exit message Drop, after the animation has finished.
    pExit->AddUpdateMessage(kJetpackMsg_ApplyAnimMotion);
    pExit->AddUpdateMessage(kJetpackMsg_UpdateAudio);
    pExit->AddExitMessage(kJetpackMsg_Drop);
    pExit->AddTransition("end", kSMCond_AnimDone);

    pPain->AddEnterMessage(kJetpackMsg_PlayPain);
    flight(pPain, true);
    death(pPain);
    pPain->AddTransition("idle", kSMCond_AnimDone);

    pDeath->AddChildStateMachine(PlayerJetpackDeathSM::kTableName, false);
    pDeath->AddExitMessage(kJetpackMsg_StopMovement);
    // The death machine runs as a child, and its end brings the player back into flight. The
    // jetpack stays strapped on, because this state neither unstraps nor drops it.
    pDeath->AddTransition("idle", kSMCond_NoChild);

    pEnd->AddEnterMessage(kJetpackMsg_SetAudioMode, int32_t{KoriJetpackInstance::MODE_OFF});
    pEnd->AddEnterMessage(kJetpackMsg_UpdateAudio);
    pEnd->AddEnterMessage(kJetpackMsg_PopCameras);
    // Comes last because the messages before it still need the machine: the sound is switched off
    // and the cameras are popped while the jetpack and the camera pointers can still be reached.
    pEnd->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
