// The driving camera's description, its vehicle target and its update.
#include "modules/camera/drivingcamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/bitflags.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/camerainfoshared.h"
#include "modules/camera/cameramaths.h"
#include "modules/npc/npcmaths.h"
#include "modules/player/player.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "platform/physics/kitvehicle.h"
#include "pyra/src/vfxutil.h"

namespace {

constexpr QvV3d kWorldUp{0.0f, 1.0f, 0.0f};
constexpr QvV3d kZero{0.0f, 0.0f, 0.0f};
constexpr int32_t kGroupVehicleWheeled = 7;
constexpr float kTurn = 6.28318548f;

// A zero vector comes back unchanged instead of being divided by its length, so callers must allow
// for a result that is not of unit length.
QvV3d Normalised(const QvV3d& v) {
    const float l = QvV3dLengthOf(v);
    return l > 0.0f ? QvV3dScaled(v, 1.0f / l) : v;
}

QvV3d LerpV(const QvV3d& a, const QvV3d& b, float t) {
    QvV3d out;
    V3dLerp(&out, &a, &b, t);
    return out;
}

// The arm in the flat frame of the heading: x to the side, z along it.
QvV3d ArmToHeadingFrame(const QvV3d& arm, const QvV3d& heading) {
    // Only the heading's compass direction counts. For a heading along +x, an arm of (0, 2, -4.9)
    // becomes (-4.9, 2, 0), still behind the vehicle. A heading straight up or down flattens to
    // zero and leaves just the arm's height.
    const QvV3d f = Normalised({heading.x, 0.0f, heading.z});
    return {arm.x * -f.z + arm.z * f.x, arm.y, arm.x * f.x + arm.z * f.z};
}

// normalise(a x b): only called when a and b are not parallel.
QvV3d SafeCrossAxis(const QvV3d& a, const QvV3d& b) { return Normalised(QvV3dCross(a, b)); }

// A 3-float vector command; false when the command is short.
bool ReadVector(const AttributeCommand& command, QvV3d& out) {
    // A short command leaves `out` untouched, so the setting keeps the value it had.
    if (command.GetDataSize() < 3 * sizeof(float)) return false;
    std::memcpy(&out, command.GetAs_void_ptr(), 3 * sizeof(float));
    return true;
}

}  // namespace

// ---- the description ----

const DrivingCamInfo kDefaultDrivingCamInfo = {
    1.2566371f, 1.2566371f, 0.07f, 0.16f, 0.00242f, 0.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.07f,
    45.0f * DrivingCameraInfo::kMphToSpeed, 75.0f * DrivingCameraInfo::kMphToSpeed, 998.0f, 999.0f, 0.0f, 0.0f, 0.0f,
    DrivingCamInfo::kFlagCollision | DrivingCamInfo::kFlagLookBack,
};
const DrivingArmInfo kDefaultDrivingArmInfo = {
    {0.0f, 2.0f, -4.9f}, 0.714f, 0.0f, 0.0f, 0.0f, 1.5f, 0.0681f, 0, -1.0f, -1.0f,
};
const DrivingTargetInfo kDefaultDrivingTargetInfo = {{0.0f, 0.5f, 0.0f}, 0.05f};

const ClassID DrivingCameraInfo::s_classId = "DrivingCameraInfo";

DrivingCameraInfo::DrivingCameraInfo() { SetDefaults(); }

// The base constructor cannot reach this class's HandleAttributes, so the settings hold the
// defaults until that is called on the finished object.
DrivingCameraInfo::DrivingCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) { SetDefaults(); }

void DrivingCameraInfo::SetDefaults() {
    m_settings.m_vehicle = nullptr;
    m_settings.camInfo = kDefaultDrivingCamInfo;
    m_settings.armInfo = kDefaultDrivingArmInfo;
    m_settings.targetInfo = kDefaultDrivingTargetInfo;
}

void DrivingCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    DrivingCamInfo& cam = m_settings.camInfo;
    DrivingArmInfo& arm = m_settings.armInfo;
    DrivingTargetInfo& target = m_settings.targetInfo;
    // camInfo's floats from minArmRate to noiseShakeFrequency, by command.
    float* const camFloats[] = {&cam.minArmRate,        &cam.maxArmRate,       &cam.armRateSpeedFactor,
                                &cam.armDistanceGain,   &cam.armVerticalFactor, &cam.vertigoSmoothing,
                                &cam.vertigoDownScale,  &cam.vertigoUpScale,   &cam.speedShake,
                                &cam.minSpeedShake,     &cam.maxSpeedShake,    &cam.zoomStartSpeed,
                                &cam.zoomFullSpeed,     &cam.noiseShakeBlend,  &cam.noiseShake,
                                &cam.noiseShakeFrequency};
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_TargetOffset: ReadVector(*it, target.targetOffset); break;
            case CMD_TargetSmoothing: target.targetSmoothing = it->GetAs_QvFloat(); break;
            case CMD_ArmOffset: ReadVector(*it, arm.armOffset); break;
            case CMD_LookOffsetY: arm.lookOffsetY = it->GetAs_QvFloat(); break;
            case CMD_LookOffsetX: arm.lookOffsetX = it->GetAs_QvFloat(); break;
            case CMD_UpBlendRate: arm.upBlendRate = it->GetAs_QvFloat(); break;
            case CMD_LookLag: arm.lookLag = it->GetAs_QvFloat(); break;
            case CMD_MaxSpeedPullBack: arm.maxSpeedPullBack = it->GetAs_QvFloat(); break;
            case CMD_SpeedPullBackFactor: arm.speedPullBackFactor = it->GetAs_QvFloat(); break;
            case CMD_PullBackAlongView: arm.pullBackAlongView = it->GetAs_QvUInt32() != 0 ? 1 : 0; break;
            // Fields of view are authored in degrees and kept in radians: 72 becomes about 1.2566.
            case CMD_MinFov: cam.minFov = it->GetAs_QvFloat() * kRadiansPerDegree; break;
            case CMD_MaxFov: cam.maxFov = it->GetAs_QvFloat() * kRadiansPerDegree; break;
            case CMD_Flags: cam.flags = it->GetAs_QvUInt32(); break;
            default:
                // The command id minus the first id of the range is the index into camFloats, so
                // the table must keep the order of the ids and have an entry for each one in the
                // range.
                if (id >= CMD_MinArmRate && id <= CMD_NoiseShakeFrequency) {
                    float value = it->GetAs_QvFloat();
                    // The two shake speeds and the two zoom speeds are authored in miles per hour.
                    // They are converted here because UpdateView compares them directly with the
                    // vehicle's speed.
                    if (id >= CMD_MinSpeedShake && id <= CMD_ZoomFullSpeed) value *= kMphToSpeed;
                    *camFloats[id - CMD_MinArmRate] = value;
                }
                break;
        }
    }
}

bool DrivingCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<CameraInfo>(this, classId, ppInterface);
}

Camera* DrivingCameraInfo::CreateCamera() { return new (std::nothrow) DrivingCamera(this); }

// ---- the vehicle target ----

const PhysicsKit::WheelInfo* VehicleWheelInfo(const PhysicsKit::RaycastVehicle* vehicle, int wheel) {
    if (vehicle == nullptr) return nullptr;
    const PhysicsKit::DefaultWheels* wheels = vehicle->GetInfo().wheels;
    ZU_ASSERT(wheel >= 0 && wheel < vehicle->GetNumWheels());
    // The range is tested again after the assertion, so a bad wheel index gives null where
    // assertions do not stop the run.
    if (wheels == nullptr || wheel < 0 || wheel >= vehicle->GetNumWheels()) return nullptr;
    return wheels->GetWheelInfo(wheel);
}

float VehicleCameraTarget::GetSpeed() const {
    ZU_ASSERT(m_pVehicle);
    BaseVehicle* pVehicle = m_pVehicle;
    return pVehicle != nullptr ? pVehicle->GetSpeed() : 0.0f;
}

// This and GetPosition need a vehicle to be set. Start and Update return before reaching them when
// the settings have none.
const QvMatrix* VehicleCameraTarget::GetMatrix() const { return m_pVehicle->GetMatrix(); }

QvV3d VehicleCameraTarget::GetPosition() const { return m_pVehicle->GetPosition(); }

PhysicsKit::RaycastVehicle* VehicleCameraTarget::GetKitVehicle() const {
    BaseVehicle* pVehicle = m_pVehicle;
    if (pVehicle == nullptr) return nullptr;
    void* pKit = nullptr;
    // The interface asked for is the physics kit's own vehicle object, hence the cast to
    // RaycastVehicle. A vehicle that does not offer it gives null, which the wheel tests below
    // handle.
    if (!pVehicle->QueryInterface(WheeledVehicle::s_kitVehicleClassId, &pKit)) return nullptr;
    return static_cast<PhysicsKit::RaycastVehicle*>(pKit);
}

// Only the rotated offset is eased, not the finished point: the point keeps up with the vehicle's
// position while turns and tilts of the offset lag. A smoothing of 0.05 closes 5% of the gap per
// call.
void VehicleCameraTarget::UpdateTargetPoint(bool smooth, const DrivingTargetInfo& targetInfo) {
    QvV3d o;
    QvV3dTransformVector(&o, &targetInfo.targetOffset, GetMatrix());
    m_targetOffset = smooth ? LerpV(m_targetOffset, o, targetInfo.targetSmoothing) : o;
    m_targetPoint = QvV3dSum(m_targetOffset, GetPosition());
}

// One wheel in contact is enough to answer false. Without a kit vehicle there is no wheel to find
// on the ground, and the answer is true.
bool VehicleCameraTarget::IsAirborne() const {
    const PhysicsKit::RaycastVehicle* kit = GetKitVehicle();
    const int n = kit != nullptr ? kit->GetNumWheels() : 0;
    for (int i = 0; i < n; ++i) {
        const PhysicsKit::WheelInfo* wheel = VehicleWheelInfo(kit, i);
        if (wheel != nullptr && wheel->inContact) return false;
    }
    return true;
}

bool VehicleCameraTarget::IsSliding() const {
    const PhysicsKit::RaycastVehicle* kit = GetKitVehicle();
    if (kit == nullptr || kit->GetNumWheels() < 2 || kit->GetInfo().wheels == nullptr) return false;
    // Only a car whose wheel list starts with its rear axle (axle 1) is
    // tested, on that first pair; a front-first car never counts as sliding.
    const std::vector<int32_t>& axles = kit->GetInfo().wheels->GetInfo().wheelsAxle;
    if (axles.empty() || axles[0] != 1) return false;
    const PhysicsKit::WheelInfo* w0 = VehicleWheelInfo(kit, 0);
    const PhysicsKit::WheelInfo* w1 = VehicleWheelInfo(kit, 1);
    if (w0 == nullptr || w1 == nullptr) return false;
    const float a = w0->sideSlipVelocity;
    const float b = w1->sideSlipVelocity;
    // Both wheels must slip sideways faster than 1 and in opposite directions: 1.5 and -2 count as
    // sliding, 1.5 and 2 do not.
    return std::fabs(a) > 1.0f && std::fabs(b) > 1.0f && (a > 0.0f) != (b > 0.0f);
}

// ---- the camera ----

DrivingCamera::DrivingCamera(DrivingCameraInfo* pInfo) : CollisionCamera(pInfo, kDefaultBoxSize) {
    QvMatrixSetIdentity(&m_matrix);
    if (pInfo != nullptr) m_drivingCameraSettings = *pInfo->GetSettings();
}

// Answers the distance to the first match in the group's order, which need not be the nearest, or
// -1 when there is none. Callers test for a negative result.
float DrivingCamera::FindEnemyVehicleBehind(Entity* vehicle, float range, float cosineLimit) {
    GroupManager* groups = GroupManager::GetSingletonPtr();
    if (vehicle == nullptr || groups == nullptr) return -1.0f;
    const QvV3d p = vehicle->GetPosition();
    const QvV3d h = vehicle->GetAt();
    for (Entity* member : groups->GetGroupMembers(kGroupVehicleWheeled)) {
        if (member == nullptr) continue;
        // A member of the wheeled group that is not a wheeled vehicle is a
        // set-up fault: reported and passed over.
        void* pVoid = nullptr;
        const bool bValid = member->QueryInterface(WheeledVehicle::s_classId, &pVoid);
        ZU_ASSERT(bValid && pVoid);
        if (!bValid || pVoid == nullptr || member == vehicle) continue;
        const QvV3d q = member->GetPosition();
        const QvV3d pq = QvV3dDifference(q, p);
        const float d2 = QvV3dDot(pq, pq);
        // A member at the very same position is dropped too, since the direction to it could not
        // be normalised.
        if (d2 > range * range || d2 <= 0.0f) continue;
        const float d = std::sqrt(d2);
        const QvV3d u = QvV3dScaled(pq, 1.0f / d);
        // The dot product is -1 for a member straight behind. A cosine limit of 0.9 accepts those
        // within about 26 degrees of that line.
        if (QvV3dDot(h, u) < -cosineLimit && vehicle->GetHostility(member) != 0.0f) return d;
    }
    return -1.0f;
}

// A nonzero flag places the camera afresh behind the vehicle and clears the smoothed state; zero
// takes over the viewport's current view. Both need a vehicle, and without one nothing but the
// viewport is set.
void DrivingCamera::Start(uint32_t viewportIndex, uint8_t startFlag) {
    m_viewport = static_cast<int32_t>(viewportIndex);
    BaseVehicle* pVehicle = m_drivingCameraSettings.m_vehicle;
    ZU_ASSERT(m_drivingCameraSettings.m_vehicle);
    if (pVehicle == nullptr) return;
    SetIgnoredEntity(pVehicle);
    // With no driver, or one who is not a player, the port keeps its value. Update reads no
    // controls while it is negative.
    if (Entity* pDriver = pVehicle->GetDriver()) {
        if (auto* pPlayer = Base::QueryInterface<BasePlayer>(pDriver, BasePlayer::s_classId))
            m_controllerPort = static_cast<int32_t>(pPlayer->GetControllerPort());
    }
    const QvMatrix& vm = *pVehicle->GetMatrix();
    const QvV3d P = pVehicle->GetPosition();
    if (startFlag != 0) {
        m_ZoomIncSpeed = 1.5f;
        m_Radius = 1.0f;
        m_snap = 9;
        m_vertigoSin = 0.0f;
        m_armRate = 0.0f;
        m_zoomRateScale = 1.0f;
        QvMatrixSetIdentity(&m_matrix);
        m_arm = m_lookOffset = m_up = m_noiseShakeOffset = kZero;
        const QvV3d& armOffset = m_drivingCameraSettings.armInfo.armOffset;
        // Only the arm's length and height are used here, along the vehicle's own axes: an offset
        // of (0, 2, -4.9) starts the camera 4.9 behind and 2 up.
        m_position = QvV3dSum(P, QvV3dSum(QvV3dScaled(vm.at, armOffset.z), QvV3dScaled(vm.up, armOffset.y)));
        m_desiredPosition = m_position;
        // The first look goes to a point 15 ahead plus half a second of travel: 25 at a speed of
        // 20. Reversing counts as standing still.
        const float ahead = std::max(0.0f, pVehicle->GetSpeed()) * 0.5f + 15.0f;
        const QvV3d look = QvV3dSum(P, QvV3dScaled(vm.at, ahead));
        Camera::GetLookAngles(m_position, look, &m_rotation.y, &m_rotation.x, &m_rotation.z);
    } else if (CameraManager* manager = CameraManager::GetSingletonPtr()) {
        if (const QvV3d* at = manager->GetCameraAt(viewportIndex)) m_rotation = *at;
        if (const QvV3d* position = manager->GetCameraPosition(viewportIndex)) m_position = *position;
        m_fov = manager->GetFieldOfView(viewportIndex);
    }
    // The matrix must match the rotation before the first update, because Orient and the pull-back
    // read the previous view's axes from it.
    EulerToMatrix(&m_matrix, &m_rotation);
    // Set for either flag, so the first UpdateView places the arm and the field of view without
    // easing.
    m_snap |= 1;
    m_target.SetVehicle(pVehicle);
    // Runs after SetVehicle because the search starts from the target's vehicle. Unsmoothed, the
    // factor takes an enemy's distance at once instead of creeping up from an old value.
    if (m_drivingCameraSettings.camInfo.flags & DrivingCamInfo::kFlagFrameEnemies) UpdateFrameEnemies(0.0f, false);
}

void DrivingCamera::RefreshSettings() {
    CopyInfoSettings<DrivingCameraInfo>(GetCameraInfo(), m_drivingCameraSettings);
    // A restart with the flag set makes the new settings show at once rather than being eased in
    // from the old view.
    Start(static_cast<uint32_t>(m_viewport), 1);
}

void DrivingCamera::Update(float frameSeconds) {
    CollisionCamera::Update(frameSeconds);
    BaseVehicle* pVehicle = m_drivingCameraSettings.m_vehicle;
    ZU_ASSERT(pVehicle);
    if (pVehicle == nullptr) return;
    // The settings' vehicle may change or vanish between updates, so the target is matched to it
    // before anything reads its matrix.
    if (m_target.GetVehicle() != pVehicle) m_target.SetVehicle(pVehicle);
    // Without a player at the wheel there are no controls to read.
    if (m_controllerPort >= 0) m_input.Update(static_cast<uint8_t>(m_controllerPort), frameSeconds);
    // Press and release both move the arm to the other end of the vehicle. Snapping there keeps
    // the spring from dragging the camera across it. UpdateView tests only whether the value is
    // nonzero.
    if (m_input.lookBackChanged != 0) m_snap = 10;
    UpdateView(frameSeconds);
    // Cleared only after a view was made, so a snap asked for while there is no vehicle still
    // waits for the next one.
    m_snap = 0;
}

void DrivingCamera::UpdateFrameEnemies(float dt, bool smooth) {
    const DrivingArmInfo& arm = m_drivingCameraSettings.armInfo;
    const float d = FindEnemyVehicleBehind(m_target.GetVehicle() != nullptr ? m_target.GetVehicle()
                                                                             : m_drivingCameraSettings.m_vehicle.Get(),
                                           arm.frameEnemiesDistanceBehind, arm.frameEnemiesAngleCos);
    // With no enemy behind, the factor keeps its last value.
    if (d < 0.0f) return;
    // An enemy at half the search distance gives 0.5. UpdateView shortens the arm by this factor,
    // so the nearer the enemy, the closer the camera.
    const float f = d / arm.frameEnemiesDistanceBehind;
    m_frameEnemiesFactor = smooth ? Lerp(m_frameEnemiesFactor, f, dt * 1.0f) : f;
}

// How far the camera's up follows the vehicle's: 0 is world up, 1 the vehicle's own. A level car
// gives 0, and so does one lying on its side (right.y is 1). One on its roof gives 1 through w1,
// and one with its nose straight up gives 1 through w0.
float DrivingCamera::UpBlend(const QvMatrix& vm) const {
    const float w0 = std::fabs(vm.at.y);
    const float w1 = std::max(0.0f, -vm.up.y);
    const float w2 = std::fabs(vm.right.y);
    float b = (1.0f - w0) * w1 * (1.0f - w2) + w0;
    // During the hand-brake hold, which outlasts the event itself, the blend drops to a tenth
    // unless the nose is steep: 0.5 becomes 0.05.
    if (m_input.handBrakeTimer > 0.0f && w0 < 0.7f) b *= 0.1f;
    return std::min(b, 1.0f);
}

void DrivingCamera::LimitArmAngles() {
    // The angles are counted in whole turns, so that the wrap into [0, 1)
    // and the pitch band are turns of the arm about the vehicle.
    const float length = QvV3dLengthOf(m_arm);
    float yaw = Atan2(m_arm.z, m_arm.x) / kTurn;
    float pitch = Atan2(m_arm.y, std::sqrt(m_arm.x * m_arm.x + m_arm.z * m_arm.z)) / kTurn;
    // Atan2 over a whole turn lies in -0.5..0.5, so adding one turn once is enough.
    auto wrap = [](float a) { return a >= 1.0f ? a - 1.0f : (a < 0.0f ? a + 1.0f : a); };
    yaw = wrap(yaw);
    pitch = wrap(pitch);
    // A ninth of a turn is 40 degrees, the furthest the arm may stand above or below the
    // horizontal.
    constexpr float kBand = 1.0f / 9.0f;
    // Wrapped, downward pitches lie in the upper half of the range. An arm at -50 degrees is 0.861
    // turns, below the limit of 0.889, and is raised to -40 degrees.
    if (pitch >= 0.5f && pitch < 1.0f - kBand) pitch = 1.0f - kBand;
    else if (pitch > kBand && pitch <= 0.5f) pitch = kBand;
    float sy, cy, sp, cp;
    SinCos(yaw * kTurn, &sy, &cy);
    SinCos(pitch * kTurn, &sp, &cp);
    m_arm = QvV3dScaled({cy * cp, sp, sy * cp}, length);
}

// Builds one frame's view in a fixed order: the wanted arm in vehicle terms, its turn into world
// axes (W), the spring that moves m_arm toward W, the collision test, the up vector, the shake,
// and last the zoom and the look direction. Each step uses what the one before it left, and while
// placing the spring and the easing of the zoom are skipped.
void DrivingCamera::UpdateView(float dt) {
    const DrivingCamInfo* camInfo = &m_drivingCameraSettings.camInfo;
    const DrivingArmInfo* armInfo = &m_drivingCameraSettings.armInfo;
    const QvMatrix& vm = *m_target.GetMatrix();
    const QvV3d& U = vm.up;
    const QvV3d& A = vm.at;
    const QvV3d P = m_target.GetPosition();
    const float speed = m_target.GetSpeed();
    const float s = std::fabs(speed);
    const bool placing = m_snap != 0;

    QvV3d arm = armInfo->armOffset;
    const QvV3d look{armInfo->lookOffsetX, armInfo->lookOffsetY, 0.0f};
    float w = 1.0f;

    if (m_input.lookBack != 0 && (camInfo->flags & DrivingCamInfo::kFlagLookBack)) {
        // Looking back mirrors the arm to the vehicle's front and skips the enemy framing, the
        // speed pull-back and the airborne bob.
        arm.z = -arm.z;
    } else {
        if (camInfo->flags & DrivingCamInfo::kFlagFrameEnemies) {
            ZU_ASSERT(armInfo->frameEnemiesDistanceBehind >= -1.192092900e-07F &&
                      armInfo->frameEnemiesAngleCos >= -1.192092900e-07F);
            UpdateFrameEnemies(dt, true);
            arm.y *= m_frameEnemiesFactor / 2.0f + 0.5f;
            arm.z *= m_frameEnemiesFactor;
        }
        // The pull-back grows with speed up to a cap: a factor of 0.0681 with a cap of 1.5 reaches
        // it at a speed of about 22.
        const float k = std::min(armInfo->maxSpeedPullBack, s * armInfo->speedPullBackFactor);
        // Along the view, the pull-back is weighted by how well the last frame's view lines up
        // with the vehicle: full when looking straight along it, none when looking across.
        arm.z -= armInfo->pullBackAlongView != 0 ? k * QvV3dDot(A, m_matrix.at) : k;
        // A small state machine counted in updates, not seconds. In the air airCount climbs to 30,
        // and from 27 on it arms the landing bump. After contact it falls by 5 per update (30, 25,
        // 20, 15, 10), then goes to 0 and starts the bump if armed. `falling` stops a hop in
        // between from counting up again.
        if (camInfo->flags & DrivingCamInfo::kFlagAirborneBob) {
            AirborneBob& b = m_bob;
            if (b.bumpCount == 0) {
                if (!b.falling && m_target.IsAirborne()) {
                    if (b.airCount < 30) ++b.airCount;
                    if (b.airCount >= 27) b.armed = true;
                } else if (b.airCount > 0) {
                    if (b.airCount > 10) {
                        b.airCount -= 5;
                        b.falling = true;
                    } else {
                        b.airCount = 0;
                        b.falling = false;
                        if (b.armed) {
                            b.bumpCount = 10;
                            b.armed = false;
                        }
                    }
                }
            }
            if (b.bumpCount > 0) {
                // Over ten updates t runs from 1 to 0.1 and the arm dips and comes back: by 0 at
                // first, by about 3 at t = 0.7 and by 0.12 at the end.
                const float t = static_cast<float>(b.bumpCount) / 10.0f;
                w = 1.0f - t;
                const float u = 2.0f * t * t - 1.0f;
                arm.y -= 3.0f * (1.0f - u * u);
                --b.bumpCount;
                b.airCount = 0;
            } else if (b.airCount > 10) {
                // From count 10 to 30 w falls from 1 to 0, which fades the slope's tilt of the arm
                // and the look lag while the vehicle flies.
                const float t = static_cast<float>(b.airCount - 10) / 20.0f;
                w = 1.0f - t;
                arm.y += 2.0f * Sin(0.25f * t);
            }
        }
    }

    if (camInfo->noiseShake > 0.0f) {
        // The shake fades with speed: full at a standstill, half at 10 and none at 20.
        const float a = (20.0f - s) * 0.05f * camInfo->noiseShake;
        const float T = static_cast<float>(GetGameTimeMs());
        const QvV3d n{VFXNoise1((T * 0.5f * 0.03f + P.x) * camInfo->noiseShakeFrequency) * a,
                      VFXNoise1((T * 0.3f * 0.03f + P.y) * camInfo->noiseShakeFrequency) * a, 0.0f};
        m_noiseShakeOffset = LerpV(m_noiseShakeOffset, n, camInfo->noiseShakeBlend);
        arm = QvV3dSum(arm, m_noiseShakeOffset);
    }

    QvV3d W;
    // Without the vehicle frame the arm follows only the nose's slope and the flat heading, so the
    // vehicle's roll does not reach the camera.
    if (!(camInfo->flags & DrivingCamInfo::kFlagVehicleFrame)) {
        // The height of the unit forward axis is the sine of the nose's pitch. It is scaled apart
        // for downhill and uphill, then eased, so bumps do not jerk the arm.
        float v = A.y * w;
        v *= v < 0.0f ? camInfo->vertigoDownScale : camInfo->vertigoUpScale;
        m_vertigoSin += (v - m_vertigoSin) * camInfo->vertigoSmoothing;
        const float vertigoCos = std::sqrt(1.0f - m_vertigoSin * m_vertigoSin);
        ZU_ASSERT(vertigoCos == vertigoCos);
        // Scales that tip the arm past the vertical hold it there: a NaN arm
        // would stay NaN, since the spring follows from the last arm.
        const float sine = Clamp(m_vertigoSin, -1.0f, 1.0f);
        const float cosine = vertigoCos == vertigoCos ? vertigoCos : 0.0f;
        // Tilts the arm with the slope. At a sine of 0.5, an arm 2 up and 4.9 back becomes about
        // -0.72 and 5.24 back: uphill the camera drops to stay behind the vehicle.
        const float y = cosine * arm.y + sine * arm.z;
        const float z = cosine * arm.z - sine * arm.y;
        arm.y = y;
        arm.z = z;
        W = ArmToHeadingFrame(arm, A);
    } else {
        QvMatrix F = vm;
        if (armInfo->upBlendRate > 0.0f) {
            const QvV3d up = Normalised(LerpV(kWorldUp, U, UpBlend(vm)));
            QvV3d right{1.0f, 0.0f, 0.0f};
            // If the blended up is parallel to the heading, their cross product has no direction,
            // so the fixed x axis stands in.
            if (std::fabs(QvV3dDot(up, A)) < 1.0f) right = SafeCrossAxis(up, A);
            F.right = right;
            F.up = QvV3dCross(A, right);
            F.at = A;
        }
        // With the position cleared, W remains an offset, to be added to the target point later.
        F.pos = kZero;
        QvV3dTransformVector(&W, &arm, &F);
    }

    float lag = 0.0f;
    if (!placing) {
        lag = std::fabs(arm.z) * armInfo->lookLag * w;
        m_target.UpdateTargetPoint(true, m_drivingCameraSettings.targetInfo);
        const bool sliding = camInfo->minArmRate != camInfo->maxArmRate && m_target.IsSliding();
        // In a slide the arm sinks by 0.05 per update while it is higher than one unit below its
        // set height.
        if (sliding && armInfo->armOffset.y - 1.0f < m_arm.y) m_arm.y -= 0.05f;
        m_Radius = QvV3dLengthOf(W);
        ZU_ASSERT(m_Radius != 0.0f);
        ZU_ASSERT(m_Radius == m_Radius);
        m_lookOffset = look;
        // 60 x dt is about 1 at 60 frames a second, so the rate stays comparable across frame
        // rates. The speed is signed, so a reversing vehicle gets the minimum rate.
        float rate = Clamp(60.0f * dt * speed * camInfo->armRateSpeedFactor, camInfo->minArmRate, camInfo->maxArmRate);
        // A zero rate leaves the arm's direction alone, so the car visibly swings round in front
        // of the camera instead of taking it along.
        if (sliding) rate = 0.0f;
        m_armRate = rate;
        // The old arm takes the wanted length first, so changes of length act at once and the
        // spring mainly has the direction left to correct.
        m_arm = QvV3dScaled(Normalised(m_arm), m_Radius);
        QvV3d e = QvV3dDifference(W, m_arm);
        e.y *= camInfo->armVerticalFactor;
        // The gain makes the spring stiffer far from its goal. With a gain of 1, an error of 4
        // doubles the step, one of 2 leaves it as it is and a smaller one weakens it. A gain of 0
        // gives a plain constant rate.
        const float g = (0.5f * QvV3dLengthOf(e) - 1.0f) * camInfo->armDistanceGain + 1.0f;
        m_arm = QvV3dSum(m_arm, QvV3dScaled(e, g * m_armRate));
        if (m_target.IsSliding()) {
            // The height still follows in a slide, faster the larger the gap: 2 units off closes a
            // tenth of it per update.
            const float t = 0.05f * std::fabs(W.y - m_arm.y);
            m_arm.y = t * W.y + (1.0f - t) * m_arm.y;
        }
        if (camInfo->flags & DrivingCamInfo::kFlagAngleLimits) LimitArmAngles();
    } else {
        m_target.UpdateTargetPoint(false, m_drivingCameraSettings.targetInfo);
        m_arm = W;
        m_lookOffset = look;
        m_Radius = QvV3dLengthOf(m_arm);
        ZU_ASSERT(m_Radius != 0.0f);
        ZU_ASSERT(m_Radius == m_Radius);
    }

    const QvV3d target = *m_target.GetTargetPoint();
    float r = 1.0f;
    m_desiredPosition = QvV3dSum(target, m_arm);
    if (camInfo->flags & DrivingCamInfo::kFlagCollision) {
        // The sweep starts one unit along the vehicle's up axis from its position, not at the
        // target point.
        const QvV3d origin = QvV3dSum(P, U);
        const float f = Cast(origin, m_desiredPosition, nullptr);
        // Comparing exactly is sound here, as Cast returns the literal 1 when nothing is hit.
        if (f == 1.0f) {
            m_position = m_desiredPosition;
        } else {
            // Stops 5% of the way short of the hit, yet never nearer than 5% from the origin: 0.6
            // becomes 0.55, and 0.08 becomes 0.05.
            const float f2 = f - 0.05f > 0.05f ? f - 0.05f : 0.05f;
            m_position = LerpV(origin, m_desiredPosition, f2);
            const float armLength = QvV3dLengthOf(m_arm);
            // The share of the arm left after the pull-in. Orient shrinks the look offset by it,
            // so that the offset does not swing the view too far from close up.
            if (armLength > 0.0f) r = QvV3dLengthOf(QvV3dDifference(m_position, target)) / armLength;
        }
    } else {
        m_position = m_desiredPosition;
    }

    if (armInfo->upBlendRate <= 0.0f) {
        m_up = (camInfo->flags & DrivingCamInfo::kFlagVehicleFrame) ? U : kWorldUp;
    } else {
        const QvV3d t = Normalised(LerpV(kWorldUp, U, UpBlend(vm)));
        // After a fresh start m_up is zero, so normalising the blend gives the wanted up at once;
        // later frames ease toward it.
        m_up = Normalised(LerpV(m_up, t, armInfo->upBlendRate));
    }

    if (camInfo->speedShake > 0.0f) {
        float a1 = 0.0f;
        if (s > camInfo->maxSpeedShake) {
            a1 = camInfo->speedShake;
        } else if (s > camInfo->minSpeedShake) {
            ZU_ASSERT(camInfo->maxSpeedShake > camInfo->minSpeedShake);
            // Rises linearly between the two speeds: halfway through the range the amplitude is
            // half of speedShake.
            a1 = (s - camInfo->minSpeedShake) * camInfo->speedShake / (camInfo->maxSpeedShake - camInfo->minSpeedShake);
        }
        const float a2 = 1.5f * a1;
        if (a1 > 0.0f || a2 > 0.0f) {
            const float T = static_cast<float>(GetGameTimeMs());
            const float t1 = T * 0.03f * 0.1f;
            const float t2 = T * 0.03f * 6.0f;
            const float k1 = VFXNoise1(1.618034f * t1);
            const float k2 = VFXNoise1(3.618034f * t1);
            const float k3 = VFXNoise1(1.618034f * t2);
            // A slow noise is added to a fast one, sampled 60 times as quickly, whose strength the
            // slow noise varies. m_lookOffset was set anew earlier in this call, so the shake does
            // not build up from frame to frame.
            m_lookOffset.x += 0.4f * (a1 * k2 + a2 * k3 * k1);
            m_lookOffset.y += a1 * k1 + a2 * k3 * k2;
        }
    }

    float newViewAngle = camInfo->minFov;
    if (camInfo->minFov != camInfo->maxFov) {
        // Slows the change when the angle depends on speed: with the 1.5 set by Start, Zoom then
        // moves at most 0.15 radians per update.
        m_zoomRateScale = 0.1f;
        if (s <= camInfo->zoomStartSpeed) newViewAngle = camInfo->minFov;
        else if (s <= camInfo->zoomFullSpeed)
            newViewAngle = camInfo->minFov + (s - camInfo->zoomStartSpeed) * (camInfo->maxFov - camInfo->minFov) /
                                            (camInfo->zoomFullSpeed - camInfo->zoomStartSpeed);
        else newViewAngle = camInfo->maxFov;
    }
    Zoom(newViewAngle, !placing);
    Orient(target, m_up, m_lookOffset, r, lag);
}

void DrivingCamera::Zoom(float newViewAngle, bool smooth) {
    if (!smooth) {
        m_fov = newViewAngle;
        return;
    }
    // A fixed step per call that ends exactly on the goal instead of swinging about it: from 1.0
    // toward 1.25 with a step of 0.15 it goes 1.15, then 1.25.
    const float step = m_ZoomIncSpeed * m_zoomRateScale;
    if (m_fov + step < newViewAngle) m_fov += step;
    else if (m_fov - step > newViewAngle) m_fov -= step;
    else m_fov = newViewAngle;
}

void DrivingCamera::Orient(const QvV3d& target, const QvV3d& up, const QvV3d& lookOffset, float ratio,
                           float lookLag) {
    const QvV3d d = QvV3dDifference(target, m_position);
    // Adding the last frame's view direction, lookLag long, holds the view back: the longer it is
    // against the distance to the target, the slower the view turns.
    QvV3d at = lookLag <= 0.0f ? d : QvV3dSum(d, QvV3dScaled(m_matrix.at, lookLag));
    if (lookOffset.x != 0.0f || lookOffset.y != 0.0f) {
        // A ratio outside 0..1 leaves the offset at full size.
        const float k = ratio > 0.0f && ratio < 1.0f ? ratio : 1.0f;
        at = QvV3dSum(at, QvV3dScaled(up, k * lookOffset.y));
        // This is still the last frame's right axis, so the offsets must go in before the matrix
        // is rewritten below.
        at = QvV3dSum(at, QvV3dScaled(m_matrix.right, k * lookOffset.x));
    }
    at = Normalised(at);
    m_matrix.at = at;
    m_matrix.right = Normalised(QvV3dCross(up, at));
    // Rebuilt from the two new axes rather than copied from `up`, which need not be perpendicular
    // to the view.
    m_matrix.up = QvV3dCross(at, m_matrix.right);
    MatrixToEulerAngles(&m_rotation, &m_matrix);
}
