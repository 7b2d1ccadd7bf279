#pragma once

// The kit's ray-cast vehicle: a chassis body carried by wheels whose rays are
// cast against the world every step, with the ten components that make it
// drive (driver input, steering, engine, transmission, brake, wheels,
// suspension, chassis, aerodynamics and external controllers such as the
// angular-velocity damper), and the vehicle framework that keeps skid strips.
// Model, units and calibration of the wheel values: docs/physics/vehicle.md.
//
// Every component is built from its construction record (Cinfo), can be
// re-initialised from one (Init) and fills one from what it holds (GetCinfo).
// The vehicle holds one reference on each component and on its chassis.
//
// Threads: main thread only; the vehicle steps inside the world step (through
// an action that calls Step) and casts its rays through the world.
// Failures: a record whose per-wheel arrays miss the wheel count, whose values
// are not finite, or that names no chassis or world is refused with a report
// (kReportBadArgument or kReportNotFinite): Create answers null and Init
// answers false, leaving the object as it was.

#include <cstdint>
#include <vector>

#include "platform/physics/kitworld.h"

namespace PhysicsKit {

class RaycastVehicle;

// ---- driver input ----

struct DriverInputCinfo {};

// What a driver writes every frame and the vehicle reads every step. Pedals
// run from 0 to 1 and steering from -1 (left) to 1 (right); values outside
// are clamped and values that are not finite count as 0 when read.
class DriverInputComponent : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    DriverInputComponent() = default;
    explicit DriverInputComponent(const DriverInputCinfo&) {}

    float m_acceleratorPedal = 0.0f;
    float m_brakePedal = 0.0f;
    float m_steering = 0.0f;
    bool m_handbrake = false;
    bool m_reverse = false;
};

// ---- steering ----

struct DefaultSteeringCinfo {
    int8_t numWheels = 0;
    float maxSteeringAngle = 0.5f;  // radians at full input
    float maxSpeedFullSteeringAngle = 10.0f;  // m/s; above it the angle shrinks as 1 / speed
    std::vector<bool> wheelsDoesSteer;
    // Sizes the per-wheel arrays to n, new wheels not steering.
    void Resize(int n) { numWheels = int8_t(n), wheelsDoesSteer.resize(size_t(n), false); }
};

class DefaultSteering : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultSteering* Create(const DefaultSteeringCinfo& info);
    bool Init(const DefaultSteeringCinfo& info);
    void GetCinfo(DefaultSteeringCinfo& info) const { info = m_cinfo; }
    const DefaultSteeringCinfo& GetInfo() const { return m_cinfo; }
    // The angle of the last step (radians, positive to the right).
    float GetCurrentSteeringAngle() const { return m_currentAngle; }
    float GetMaxSteeringAngle() const { return m_cinfo.maxSteeringAngle; }
    // The angle at an input and forward speed.
    float CalcSteeringAngle(float input, float forwardSpeed) const;

private:
    DefaultSteering() = default;
    friend class RaycastVehicle;
    DefaultSteeringCinfo m_cinfo;
    float m_currentAngle = 0.0f;
};

// ---- engine ----

struct DefaultEngineCinfo {
    float minRPM = 1000.0f;
    float optRPM = 4000.0f;
    float maxRPM = 6000.0f;
    float torque = 500.0f;  // N m at the optimal RPM, full pedal
    float torqueFactorAtMinRPM = 0.8f;
    float torqueFactorAtMaxRPM = 0.8f;
    float resistanceFactorAtMinRPM = 0.05f;
    float resistanceFactorAtOptRPM = 0.1f;
    float resistanceFactorAtMaxRPM = 0.3f;
    float clutchSlipRPM = 2000.0f;
};

class DefaultEngine : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultEngine* Create(const DefaultEngineCinfo& info);
    bool Init(const DefaultEngineCinfo& info);
    void GetCinfo(DefaultEngineCinfo& info) const { info = m_cinfo; }
    const DefaultEngineCinfo& GetInfo() const { return m_cinfo; }
    float GetRPM() const { return m_rpm; }
    // The engine's net torque of the last step (N m).
    float GetTorque() const { return m_torque; }
    // Torque and resistance factors at an RPM: linear from min to opt to max.
    float TorqueFactor(float rpm) const;
    float ResistanceFactor(float rpm) const;

private:
    DefaultEngine() = default;
    friend class RaycastVehicle;
    DefaultEngineCinfo m_cinfo;
    float m_rpm = 0.0f;
    float m_torque = 0.0f;
};

// ---- transmission ----

struct DefaultTransmissionCinfo {
    int8_t numWheels = 0;
    float downshiftRPM = 2000.0f;
    float upshiftRPM = 5000.0f;
    float primaryTransmissionRatio = 4.0f;
    float clutchDelayTime = 0.1f;  // s without drive after a shift
    float reverseGearRatio = 1.0f;
    std::vector<float> gearsRatio{3.0f, 2.0f, 1.4f, 1.0f};  // forward gears, at least one
    std::vector<float> wheelsTorqueRatio;  // share of the drive torque per wheel
    // Sizes the per-wheel arrays to n with the torque shared evenly.
    void Resize(int n) { numWheels = int8_t(n), wheelsTorqueRatio.assign(size_t(n), n > 0 ? 1.0f / float(n) : 0.0f); }
    // Sizes the forward gears to n, new gears at the ratio of the last.
    void ResizeGears(int n) { gearsRatio.resize(size_t(n), gearsRatio.empty() ? 1.0f : gearsRatio.back()); }
};

class DefaultTransmission : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultTransmission* Create(const DefaultTransmissionCinfo& info);
    bool Init(const DefaultTransmissionCinfo& info);
    void GetCinfo(DefaultTransmissionCinfo& info) const { info = m_cinfo; }
    const DefaultTransmissionCinfo& GetInfo() const { return m_cinfo; }
    // The forward gear, from 0.
    int GetCurrentGear() const { return m_currentGear; }
    bool IsReversing() const { return m_reversing; }
    // Engine turns per wheel turn in the current gear (negative in reverse).
    float GetCurrentRatio() const;

private:
    DefaultTransmission() = default;
    friend class RaycastVehicle;
    DefaultTransmissionCinfo m_cinfo;
    int m_currentGear = 0;
    bool m_reversing = false;
    float m_clutchDelayLeft = 0.0f;
};

// ---- brake ----

struct DefaultBrakeCinfo {
    int8_t numWheels = 0;
    std::vector<float> wheelsMaxBrakingTorque;      // N m at full pedal
    std::vector<float> wheelsMinPedalInputToBlock;  // pedal that locks the wheel ...
    float wheelsMinTimeToBlock = 0.5f;              // ... after being held this long (s)
    std::vector<bool> wheelsIsConnectedToHandbrake;
    void Resize(int n) {
        numWheels = int8_t(n);
        wheelsMaxBrakingTorque.resize(size_t(n), 1500.0f);
        wheelsMinPedalInputToBlock.resize(size_t(n), 0.9f);
        wheelsIsConnectedToHandbrake.resize(size_t(n), false);
    }
};

class DefaultBrake : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultBrake* Create(const DefaultBrakeCinfo& info);
    bool Init(const DefaultBrakeCinfo& info);
    void GetCinfo(DefaultBrakeCinfo& info) const { info = m_cinfo; }
    const DefaultBrakeCinfo& GetInfo() const { return m_cinfo; }
    // The braking torque the last step applied to the wheel (pedal and
    // engine resistance); 0 for a wheel out of range.
    float GetCurrentTorque(int wheel) const {
        return wheel >= 0 && size_t(wheel) < m_currentTorque.size() ? m_currentTorque[size_t(wheel)] : 0.0f;
    }

private:
    DefaultBrake() = default;
    friend class RaycastVehicle;
    DefaultBrakeCinfo m_cinfo;
    std::vector<float> m_blockTime;  // how long each wheel's pedal has been above its blocking input
    std::vector<float> m_currentTorque;  // each wheel's braking torque of the last step (N m)
};

// ---- wheels ----

struct DefaultWheelsCinfo {
    uint32_t wheelCollisionFilterInfo = 0;  // the word every wheel ray carries
    std::vector<int32_t> wheelsAxle;
    std::vector<float> wheelsRadius;
    std::vector<float> wheelsWidth;
    std::vector<float> wheelsFriction;     // sliding friction
    std::vector<float> wheelsViscosityFriction;
    std::vector<float> wheelsMaxFriction;  // grip before the tyre lets go
    std::vector<float> wheelsForceFeedbackMultiplier;
    std::vector<float> wheelsMass;
    // Sizes every array to n; new wheels take the kit's defaults.
    void Resize(int n) {
        const size_t w = size_t(n);
        wheelsAxle.resize(w, 0);
        wheelsRadius.resize(w, 0.4f);
        wheelsWidth.resize(w, 0.2f);
        wheelsFriction.resize(w, 1.5f);
        wheelsViscosityFriction.resize(w, 0.05f);
        wheelsMaxFriction.resize(w, 2.0f);
        wheelsForceFeedbackMultiplier.resize(w, 0.1f);
        wheelsMass.resize(w, 10.0f);
    }
};

// What the vehicle knows of one wheel after its last step. Directions and
// points are in world space.
struct WheelInfo {
    bool inContact = false;
    Vector4 contactPoint;
    Vector4 contactNormal;
    const Collidable* contactCollidable = nullptr;
    ShapeKey contactShapeKey = kInvalidShapeKey;
    float surfaceFriction = 1.0f;        // what the surface query answered
    float currentSuspensionLength = 0.0f;
    float suspensionClosingSpeed = 0.0f; // m/s, positive while compressing
    float suspensionForce = 0.0f;        // N
    Vector4 spinAxisCs{1.0f, 0.0f, 0.0f, 0.0f};  // chassis space, before steering
    Quaternion steeringOrientationCs;    // chassis space
    float spinVelocity = 0.0f;           // rad/s, positive rolling forward
    float spinAngle = 0.0f;              // rad
    // Forward (wheel speed minus ground speed) and side slip, m/s.
    float forwardSlipVelocity = 0.0f;
    float sideSlipVelocity = 0.0f;
    float skidEnergyDensity = 0.0f;      // the skid value (see vehicle.md)
    bool isBlocked = false;
};

class DefaultWheels : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultWheels* Create(const DefaultWheelsCinfo& info);
    bool Init(const DefaultWheelsCinfo& info);
    void GetCinfo(DefaultWheelsCinfo& info) const { info = m_cinfo; }
    const DefaultWheelsCinfo& GetInfo() const { return m_cinfo; }
    int GetNumWheels() const { return int(m_cinfo.wheelsRadius.size()); }
    // Null (reported) for a wheel out of range.
    const WheelInfo* GetWheelInfo(int wheel) const;

private:
    DefaultWheels() = default;
    friend class RaycastVehicle;
    DefaultWheelsCinfo m_cinfo;
    std::vector<WheelInfo> m_wheels;
};

// ---- suspension ----

struct DefaultSuspensionCinfo {
    std::vector<Vector4> wheelsHardpointCS;  // chassis space
    std::vector<Vector4> wheelsDirectionCS;  // unit, chassis space, usually down
    std::vector<float> wheelsLength;
    std::vector<float> wheelsStrength;       // N per metre per kg of chassis
    std::vector<float> wheelsDampingCompression;  // N per m/s per kg
    std::vector<float> wheelsDampingRelaxation;
    void Resize(int n) {
        const size_t w = size_t(n);
        wheelsHardpointCS.resize(w, Vector4{});
        wheelsDirectionCS.resize(w, Vector4{0.0f, -1.0f, 0.0f, 0.0f});
        wheelsLength.resize(w, 0.35f);
        wheelsStrength.resize(w, 50.0f);
        wheelsDampingCompression.resize(w, 3.0f);
        wheelsDampingRelaxation.resize(w, 3.0f);
    }
};

class DefaultSuspension : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultSuspension* Create(const DefaultSuspensionCinfo& info);
    bool Init(const DefaultSuspensionCinfo& info);
    void GetCinfo(DefaultSuspensionCinfo& info) const { info = m_cinfo; }
    const DefaultSuspensionCinfo& GetInfo() const { return m_cinfo; }

private:
    DefaultSuspension() = default;
    DefaultSuspensionCinfo m_cinfo;
};

// ---- chassis ----

// How the chassis body's axes map to up, forward and right. Only the one
// system the game uses is known.
enum ChassisCoordinateSystem : int8_t {
    CCS_Y_UP_NEG_X_RIGHT_POS_Z_FORWARD = 6,  // y up, x to the left, z forward
};

struct DefaultChassisCinfo {
    int8_t coordinateSystem = CCS_Y_UP_NEG_X_RIGHT_POS_Z_FORWARD;
    float chassisMass = 1000.0f;  // kg; the body takes it when the vehicle is built
};

class DefaultChassis : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultChassis* Create(const DefaultChassisCinfo& info);
    bool Init(const DefaultChassisCinfo& info);
    void GetCinfo(DefaultChassisCinfo& info) const { info = m_cinfo; }
    const DefaultChassisCinfo& GetInfo() const { return m_cinfo; }

private:
    DefaultChassis() = default;
    DefaultChassisCinfo m_cinfo;
};

// ---- aerodynamics ----

struct DefaultAerodynamicsCinfo {
    float airDensity = 1.3f;
    float frontalArea = 1.0f;
    float dragCoefficient = 0.7f;
    float liftCoefficient = 0.0f;  // positive lifts along the chassis's up, negative presses down
    Vector4 extraGravityws;        // m/s^2 added to the chassis, world space
};

class DefaultAerodynamics : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static DefaultAerodynamics* Create(const DefaultAerodynamicsCinfo& info);
    bool Init(const DefaultAerodynamicsCinfo& info);
    void GetCinfo(DefaultAerodynamicsCinfo& info) const { info = m_cinfo; }
    const DefaultAerodynamicsCinfo& GetInfo() const { return m_cinfo; }

private:
    DefaultAerodynamics() = default;
    DefaultAerodynamicsCinfo m_cinfo;
};

// ---- external controllers ----

// Runs at the end of each vehicle step.
class VehicleExternalController : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    virtual void Apply(RaycastVehicle& vehicle, const StepInfo& step) = 0;

protected:
    VehicleExternalController() = default;
};

struct AngularVelocityDamperCinfo {
    float normalSpinDamping = 0.0f;     // per second
    float collisionSpinDamping = 0.0f;  // per second, above the threshold
    float collisionThreshold = 1.0f;    // rad/s
};

// Damps the chassis's spin, harder above the threshold (a spin that fast
// comes from a collision, not from driving).
class AngularVelocityDamper : public VehicleExternalController {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static AngularVelocityDamper* Create(const AngularVelocityDamperCinfo& info);
    bool Init(const AngularVelocityDamperCinfo& info);
    void GetCinfo(AngularVelocityDamperCinfo& info) const { info = m_cinfo; }
    void Apply(RaycastVehicle& vehicle, const StepInfo& step) override;

private:
    AngularVelocityDamper() = default;
    AngularVelocityDamperCinfo m_cinfo;
};

// ---- the vehicle ----

struct RaycastVehicleCinfo {
    DefaultChassis* chassis = nullptr;
    DefaultWheels* wheels = nullptr;
    DriverInputComponent* driverInput = nullptr;
    DefaultSteering* steering = nullptr;
    DefaultEngine* engine = nullptr;
    DefaultTransmission* transmission = nullptr;
    DefaultBrake* brake = nullptr;
    DefaultAerodynamics* aerodynamics = nullptr;
    DefaultSuspension* suspension = nullptr;
    RigidBody* chassisMotionState = nullptr;  // the chassis body
    World* world = nullptr;
    float frictionEqualizer = 0.5f;   // 0: each wheel its own grip; 1: all the mean
    float torqueRollFactor = 0.25f;   // share of the tyres' roll torque that reaches the chassis
    float torquePitchFactor = 0.5f;
    float torqueYawFactor = 0.35f;
    float extraTorqueFactor = 0.0f;   // extra yaw per steering input (rad/s^2)
    float maxVelocityForPositionalFriction = 0.5f;  // m/s: below it an idle car holds
    float normalClippingAngle = 0.1f; // cosine: contact normals flatter than this are clipped
    float chassisUnitInertiaYaw = 1.0f;    // inertia per kg about up, forward, side
    float chassisUnitInertiaRoll = 1.0f;
    float chassisUnitInertiaPitch = 1.0f;
    std::vector<VehicleExternalController*> externalVehicleControllers;
};

class RaycastVehicle : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    // Null (reported) when the record is refused (see the file's head).
    static RaycastVehicle* Create(const RaycastVehicleCinfo& info);
    ~RaycastVehicle() override;

    // Takes the components and settings of the record (the references move
    // to the new ones); the chassis body takes the chassis mass and the unit
    // inertia times that mass. Refused records change nothing.
    bool Init(const RaycastVehicleCinfo& info);
    void GetCinfo(RaycastVehicleCinfo& info) const;

    // One step: wheel rays, steering, drivetrain, suspension, tyres,
    // aerodynamics, then the external controllers. No allocation.
    void Step(const StepInfo& step);
    // Only the wheel rays (to find the ground after placement).
    void UpdateWheelsRaycast(const StepInfo& step);

    // The friction of the surface under a wheel. `friction` holds the kit's
    // value (the hit body's friction, 1 for anything else); a derived vehicle
    // may change it.
    virtual void GetSurfaceFriction(const WorldRayCastOutput& hit, float& friction) const;

    RigidBody* GetChassis() const { return m_info.chassisMotionState; }
    World* GetWorld() const { return m_info.world; }
    const RaycastVehicleCinfo& GetInfo() const { return m_info; }
    int GetNumWheels() const { return m_numWheels; }
    float GetRPM() const { return m_info.engine != nullptr ? m_info.engine->GetRPM() : 0.0f; }
    // Speed along the chassis's forward axis (m/s).
    float GetForwardSpeed() const;
    // World-space axes of the chassis.
    Vector4 GetUpWs() const;
    Vector4 GetForwardWs() const;
    Vector4 GetRightWs() const;

protected:
    RaycastVehicle() = default;
    // A new vehicle of a derived class, initialised from the record; null
    // (and the vehicle released) when it was not made or the record is refused.
    template <typename T>
    static T* InitOrRelease(T* vehicle, const RaycastVehicleCinfo& info) {
        if (vehicle != nullptr && !vehicle->Init(info)) {
            vehicle->RemoveReference();
            return nullptr;
        }
        return vehicle;
    }

private:
    void CastWheel(int wheel, const Transform& chassis);
    void ReleaseAll();
    RaycastVehicleCinfo m_info;
    int m_numWheels = 0;
};

// ---- the framework: skid strips ----

struct VehicleFrameworkCinfo {
    RaycastVehicle* vehicle = nullptr;
    int32_t numSkidPoints = 128;    // pairs of points per wheel
    float minSkidmarkEnergy = 100.0f;
    float maxSkidmarkEnergy = 1000.0f;
};

// Keeps, per wheel, a strip of the last numSkidPoints pairs of points where
// the wheel rolled; a pair's w holds its mark (0 unmarked, up to 255 from the
// skid value between the minimum and maximum energies). Holds a reference on
// the vehicle.
class VehicleFramework : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassVehicle)
public:
    static constexpr float kPointSpacing = 0.25f;  // metres between pairs
    // Null (reported) without a vehicle or with a count not above 0.
    static VehicleFramework* Create(const VehicleFrameworkCinfo& info);
    ~VehicleFramework() override;
    const VehicleFrameworkCinfo& GetInfo() const { return m_info; }
    // Adds a pair per wheel once the chassis has moved a spacing.
    void UpdateSkidMarks(const Vector4& chassisDisplacement);
    // 2 x numSkidPoints points, oldest first; null for a wheel out of range.
    const Vector4* GetSkidStrip(int wheel) const;
    int GetNumSkidStripPoints() const { return 2 * m_info.numSkidPoints; }

private:
    VehicleFramework() = default;
    VehicleFrameworkCinfo m_info;
    std::vector<Vector4> m_strips;  // wheel after wheel
    float m_travelled = 0.0f;
};

// ---- geometry and inertia ----

// The convex hull of points: its vertices (w = 0) and the planes of its
// faces (normal outwards in x, y, z; w = -distance, so n.p + w = 0 on the
// face). False (reported) for fewer than four points, non-finite points or a
// flat hull.
bool CreateConvexGeometry(const Vector4* points, int count, std::vector<Vector4>& vertices,
                          std::vector<Vector4>& planes);

struct MassProperties {
    float volume = 0.0f;
    float mass = 0.0f;
    Vector4 centerOfMass;
    Rotation inertiaTensor;  // about the centre of mass
};

// The properties of the solid hull of the points at uniform density. False
// (reported) when the hull has no volume or the mass is not above 0.
bool ComputeConvexHullMassProperties(const Vector4* points, int count, float mass,
                                     MassProperties& out);

// Moving the reference point of an inertia tensor by `shift` for a point mass
// (the parallel-axis rule): ShiftInertiaForPointMass adds
// mass x (|shift|^2 E - shift shift^T), ShiftInertiaBackForPointMass takes
// the same away, so one undoes the other.
void ShiftInertiaForPointMass(const Vector4& shift, float mass, Rotation& inertia);
void ShiftInertiaBackForPointMass(const Vector4& shift, float mass, Rotation& inertia);

}  // namespace PhysicsKit
