#pragma once

// The driving camera: the view the player has while driving. Every update
// it builds a wanted arm from the settings (behind and above the vehicle,
// pulled back with speed, mirrored to the front while the driver looks
// back, tipped with the vehicle's pitch, bobbing when the vehicle flies and
// lands, shortened while a hostile vehicle is close behind), lets the real
// arm follow it on a speed-dependent spring, sweeps the camera against the
// world, turns toward a smoothed look-at point on the vehicle, adds a speed
// shake and widens the field of view with speed.
//
// DrivingCameraInfo is the description; game code (or a placed entity's
// packet) fills its settings and stores the vehicle in them before pushing
// it. Fields of view are held in radians (authored in degrees) and the
// speed thresholds in distance units per second (authored in mph).
//
// The wheels are read from the vehicle's kit vehicle, which the vehicle
// hands out through its class query under WheeledVehicle's
// s_kitVehicleClassId; a vehicle that answers nothing has no wheels.
//
// Failures: a camera started without a vehicle asserts; while its vehicle
// is missing or dead it asserts and its update does nothing. A failed
// allocation in CreateCamera answers null. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/camera/collisioncamera.h"
#include "modules/vehicles/basevehicle.h"
#include "vandre/src/qvmatrix.h"

class Entity;
namespace PhysicsKit {
class RaycastVehicle;
struct WheelInfo;
}  // namespace PhysicsKit

struct DrivingCamInfo {
    enum : uint32_t {
        kFlagVehicleFrame = 0x1,
        kFlagCollision = 0x2,
        kFlagLookBack = 0x4,
        kFlagAngleLimits = 0x10,
        kFlagAirborneBob = 0x100,
        kFlagFrameEnemies = 0x200,
    };
    float minFov;
    float maxFov;
    float minArmRate;
    float maxArmRate;
    float armRateSpeedFactor;
    float armDistanceGain;
    float armVerticalFactor;
    float vertigoSmoothing;
    float vertigoDownScale;
    float vertigoUpScale;
    float speedShake;
    float minSpeedShake;
    float maxSpeedShake;
    float zoomStartSpeed;
    float zoomFullSpeed;
    float noiseShakeBlend;
    float noiseShake;
    float noiseShakeFrequency;
    uint32_t flags;
};

struct DrivingArmInfo {
    QvV3d armOffset;
    float lookOffsetY;
    float lookOffsetX;
    float upBlendRate;
    float lookLag;
    float maxSpeedPullBack;
    float speedPullBackFactor;
    uint32_t pullBackAlongView;
    float frameEnemiesDistanceBehind;
    float frameEnemiesAngleCos;
};

struct DrivingTargetInfo {
    QvV3d targetOffset;
    float targetSmoothing;
};

struct DrivingCameraSettings {
    SafePtr<BaseVehicle> m_vehicle;
    DrivingCamInfo camInfo;
    DrivingArmInfo armInfo;
    DrivingTargetInfo targetInfo;
};

// The defaults every description starts from.
extern const DrivingCamInfo kDefaultDrivingCamInfo;
extern const DrivingArmInfo kDefaultDrivingArmInfo;
extern const DrivingTargetInfo kDefaultDrivingTargetInfo;

// The wheel's record of the kit vehicle; null for an index out of range.
const PhysicsKit::WheelInfo* VehicleWheelInfo(const PhysicsKit::RaycastVehicle* vehicle, int wheel);

class DrivingCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "DrivingCameraInfo"
    // Miles per hour to distance units per second.
    static constexpr float kMphToSpeed = 0.44715446f;
    enum : uint32_t {
        CMD_TargetOffset = 0,
        CMD_TargetSmoothing = 1,
        CMD_ArmOffset = 2,
        CMD_LookOffsetY = 3,
        CMD_LookOffsetX = 4,
        CMD_UpBlendRate = 5,
        CMD_LookLag = 6,
        CMD_MaxSpeedPullBack = 7,
        CMD_SpeedPullBackFactor = 8,
        CMD_PullBackAlongView = 9,
        CMD_MinFov = 10,
        CMD_MaxFov = 11,
        // 12 to 27: the camInfo floats from minArmRate on, in order.
        CMD_MinArmRate = 12,
        CMD_MinSpeedShake = 21,
        CMD_MaxSpeedShake = 22,
        CMD_ZoomStartSpeed = 23,
        CMD_ZoomFullSpeed = 24,
        CMD_NoiseShakeFrequency = 27,
        CMD_Flags = 28,
    };

    DrivingCameraInfo();
    explicit DrivingCameraInfo(const AttributePacket* pPacket);
    ~DrivingCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Driving Camera"; }
    DrivingCameraSettings* GetSettings() { return &m_settings; }

private:
    void SetDefaults();
    DrivingCameraSettings m_settings;
};

// The followed vehicle and the smoothed point the camera looks at.
class VehicleCameraTarget {
public:
    virtual ~VehicleCameraTarget() = default;

    void SetVehicle(BaseVehicle* pVehicle) { m_pVehicle = pVehicle; }
    BaseVehicle* GetVehicle() const { return m_pVehicle; }
    const QvV3d* GetTargetPoint() const { return &m_targetPoint; }
    // Signed; asserts "m_pVehicle" and answers 0 without a vehicle.
    float GetSpeed() const;
    const QvMatrix* GetMatrix() const;
    QvV3d GetPosition() const;
    void UpdateTargetPoint(bool smooth, const DrivingTargetInfo& targetInfo);
    // No wheel in contact (a vehicle without wheels is airborne).
    bool IsAirborne() const;
    // Wheel 0 is on axle 1 (the list starts with the rear pair) and wheels
    // 0 and 1 slip sideways past 1 in opposite directions.
    bool IsSliding() const;
    // The vehicle's kit vehicle, or null.
    PhysicsKit::RaycastVehicle* GetKitVehicle() const;

private:
    SafePtr<BaseVehicle> m_pVehicle;
    QvV3d m_targetPoint{0.0f, 0.0f, 0.0f};
    QvV3d m_targetOffset{0.0f, 0.0f, 0.0f};
};

// The airborne bob's counters. Each camera keeps its own: two driving
// viewports updated in one tick must not step one set twice.
struct AirborneBob {
    int32_t airCount = 0;
    int32_t bumpCount = 0;
    bool armed = false;
    bool falling = false;
};

class DrivingCamera : public CollisionCamera {
public:
    explicit DrivingCamera(DrivingCameraInfo* pInfo);
    ~DrivingCamera() override = default;

    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;
    void RefreshSettings() override;

    // The distance to the first wheeled vehicle behind `vehicle` (within
    // `range`, beyond the cosine limit) that it is hostile to; -1 for none.
    static float FindEnemyVehicleBehind(Entity* vehicle, float range, float cosineLimit);

    const DrivingCameraSettings& GetSettings() const { return m_drivingCameraSettings; }
    const VehicleCameraTarget& GetTarget() const { return m_target; }
    const QvV3d& GetArm() const { return m_arm; }
    const QvV3d& GetUp() const { return m_up; }
    // This update's look-at offset, speed shake included.
    const QvV3d& GetLookOffset() const { return m_lookOffset; }
    const QvV3d& GetDesiredPosition() const { return m_desiredPosition; }
    const QvMatrix& GetMatrix() const { return m_matrix; }
    const AirborneBob& GetAirborneBob() const { return m_bob; }
    float GetFrameEnemiesFactor() const { return m_frameEnemiesFactor; }
    float GetArmRate() const { return m_armRate; }
    uint32_t GetSnap() const { return m_snap; }
    int32_t GetControllerPort() const { return m_controllerPort; }
    VehicleCameraInput& GetInput() { return m_input; }

private:
    void UpdateFrameEnemies(float dt, bool smooth);
    void UpdateView(float dt);
    void Zoom(float newViewAngle, bool smooth);
    void Orient(const QvV3d& target, const QvV3d& up, const QvV3d& lookOffset, float ratio, float lookLag);
    // The up-blend weight of the vehicle's frame.
    float UpBlend(const QvMatrix& vehicle) const;
    void LimitArmAngles();

    float m_ZoomIncSpeed = 1.5f;
    VehicleCameraTarget m_target;
    float m_Radius = 1.0f;
    VehicleCameraInput m_input;
    uint32_t m_snap = 9;
    float m_vertigoSin = 0.0f;
    float m_armRate = 0.0f;
    QvV3d m_noiseShakeOffset{0.0f, 0.0f, 0.0f};
    float m_zoomRateScale = 1.0f;
    QvV3d m_up{0.0f, 0.0f, 0.0f};
    QvV3d m_lookOffset{0.0f, 0.0f, 0.0f};
    QvV3d m_arm{0.0f, 0.0f, 0.0f};
    int32_t m_viewport = -1;
    int32_t m_controllerPort = -1;
    QvV3d m_desiredPosition{0.0f, 0.0f, 0.0f};
    DrivingCameraSettings m_drivingCameraSettings;
    QvMatrix m_matrix;
    float m_frameEnemiesFactor = 1.0f;
    AirborneBob m_bob;
};
