#pragma once

// WheeledVehicle: the physics side of every drivable ground vehicle. It binds
// the entity to the kit's ray-cast vehicle: a chassis body cloned from the
// "DynamicObject" of the entity's physics resource (or a default one), the
// nine components of its attribute packets (vehiclecomponents.h; the
// suspension is the subclass's), the kit vehicle with its stepping action
// and skid-mark framework, a contact phantom that sweeps with the chassis and
// tells each entity it touches, and a collision tuner on the chassis. The
// kit simulates; this class keeps the entity on the chassis, places the
// chassis, and exposes speeds, wheel transforms and the components to
// drivers, cameras and the subclasses.
//
// Lifecycle: constructed with the chassis (normally); the first packet makes
// the components and the kit vehicle and, while wanted in the world, adds
// the action; later packets update the components in place and re-initialise
// the kit vehicle when its own commands changed. Destruction removes the
// action when it is in a world, takes the kit vehicle apart and releases the
// chassis and the components.
//
// Failures: a resource without "DynamicObject", a chassis mass other than 1
// (used anyway), a vehicle without physics data (warned, default chassis), a
// command without data (asserted, skipped) are reported through the assert
// facility. Without a chassis placement moves only the entity, speeds are 0
// and no kit vehicle is made.
//
// Main thread only; the kit steps the vehicle inside the world step.

#include <cstdint>

#include "modules/vehicles/basevehicle.h"
#include "modules/vehicles/havokwheeledvehicle.h"
#include "modules/vehicles/vehicledriver.h"
#include "modules/vehicles/vehiclecomponents.h"
#include "physics/collisiontuner.h"

class WheeledVehicle : public BaseVehicle, public PhysicsKit::CollisionListener, public WheeledVehicleLayout {
public:
    static const ClassID s_classId;  // "WheeledVehicle", also the attribute class
    // Answered with the kit vehicle (as a PhysicsKit::RaycastVehicle*) once
    // it exists; cameras read the wheel records through it.
    static const ClassID s_kitVehicleClassId;  // "RaycastVehicle"

    enum : uint32_t { GROUP_VEHICLE_WHEELED = 7 };
    enum : uint32_t { CHASSIS_LAYER = 5, CONTACT_PHANTOM_LAYER = 6, CONTACT_PHANTOM_MATERIAL = 31 };
    // What a touched entity hears as the vehicle side's type: the phantom's.
    static constexpr uint32_t kContactPhantomType = PhysicsKit::kCollidablePhantom;
    static constexpr uint16_t kDefaultDebugTextX = 386;
    static constexpr uint16_t kDefaultDebugTextY = 313;
    static constexpr float kMphPerMetrePerSecond = 2.2363636f;
    static constexpr float kKmhPerMetrePerSecond = 3.6f;
    static constexpr float kCentreTolerance = 0.2f;

    WheeledVehicle(const AttributePacket* pPacket, uint16_t tickPriority = kTickPriority);
    ~WheeledVehicle() override;
    WheeledVehicle(const WheeledVehicle&) = delete;
    WheeledVehicle& operator=(const WheeledVehicle&) = delete;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void SetPosition(const QvV3d& position) override;
    void SetOrientation(const QvMatrix& matrix) override;
    void RotateAboutAxis(const QvV3d& axis, float radians) override;
    void SetMatrix(const QvMatrix& matrix) override;
    void GetCentre(QvV3d& out) override;
    void GetVelocity(QvV3d& out) override;
    void Rotate(const QvV3d& axis, float radians) override;
    void OnMatrixSet() override;
    bool IsInitialised() override;
    bool IsInWorld() override;
    void SetInWorld(bool inWorld) override;
    float GetSpeedMph() override;
    float GetSpeedKmh() override;
    float GetSpeed() override;
    void GetLinearVelocity(QvV3d& out) override;
    // ((v x 0.005) x v + 1) x v metres at v = GetSpeed.
    float GetBrakingDistance() override;
    void Update(float seconds) override;

    // The chassis's contact hooks: nothing to do, the tuner and the phantom
    // do the work.
    void ContactPointAdded(PhysicsKit::ContactPointAddedEvent&) override {}

    // Engine speed in turns per minute; 0 until the kit vehicle exists.
    virtual float GetRPM();
    virtual int GetNumAxles() const = 0;
    // The suspension whose hardpoints, directions and lengths the wheel
    // transforms read, and the one given to the kit vehicle.
    virtual PhysicsKit::DefaultSuspension* GetSuspensionComponent() const = 0;
    virtual PhysicsKit::DefaultSuspension* GetSuspension() const = 0;
    // Creates (first packet) or updates the nine components.
    virtual void SetupComponents(const AttributePacket* pPacket);
    virtual void AddExternalControllers(PhysicsKit::RaycastVehicleCinfo& record);
    virtual void RemoveFromWorld();
    virtual void AddToWorld();
    virtual void CreateHavokVehicle(PhysicsKit::RaycastVehicleCinfo& record);
    virtual void DestroyHavokVehicle();
    // The wheel's world matrix: on its current suspension while in the
    // world, at rest length otherwise.
    virtual void GetWheelTransform(int wheel, QvMatrix& out);
    // The debug displays, each drawn when its bit of the debug flags is set
    // (bit 6 adds the coordinates to the centre-of-mass cross).
    virtual void DebugDrawText();
    virtual void DebugDrawSuspension();
    virtual void DebugDrawCentreOfMass();
    virtual void DebugDrawChassisPosition();
    virtual void DebugDrawWheels();
    virtual void DebugDrawSkidMarks(float seconds);
    virtual void DebugDrawBrakingDistance();

    PhysicsKit::RigidBody* GetChassis() const { return m_pChassis; }
    HavokWheeledVehicle* GetHavokVehicle() const { return m_pHavokWheeledVehicle; }
    HavokWheeledVehicleAction* GetVehicleAction() const { return m_pVehicleAction; }
    PhysicsKit::CachingShapePhantom* GetContactPhantom() const { return m_pContactPhantom; }
    PhysicsKit::VehicleFramework* GetVehicleFramework() const { return m_pVehicleFramework; }
    PhysicsKit::DefaultWheels* GetWheels() const { return m_pWheels; }
    PhysicsKit::DefaultChassis* GetChassisComponent() const { return m_pChassisComponent; }
    PhysicsKit::DefaultSteering* GetSteering() const { return m_pSteering; }
    PhysicsKit::DefaultEngine* GetEngine() const { return m_pEngine; }
    PhysicsKit::DefaultTransmission* GetTransmission() const { return m_pTransmission; }
    PhysicsKit::DefaultBrake* GetBrake() const { return m_pBrake; }
    PhysicsKit::DefaultAerodynamics* GetAerodynamics() const { return m_pAerodynamics; }
    VehicleDriverInput* GetDriverInput() const { return m_pDriverInput; }
    PhysicsKit::AngularVelocityDamper* GetDamper() const { return m_pDamper; }
    CollisionTuner& GetCollisionTuner() { return m_collisionTuner; }

    // "WheeledVehicle" commands 0-10 into the record and the chassis; true
    // when the record changed.
    bool ReadVehicleAttributes(const AttributePacket* pPacket, PhysicsKit::RaycastVehicleCinfo& record);
    // Moves the chassis's centre of mass to `centre` (custom centre on) or
    // back to the initial one, with the inertia tensor shifted to match.
    void ApplyCentreOfMass(const PhysicsKit::Vector4& centre, PhysicsKit::RaycastVehicleCinfo& record);
    // Unit inertia about up, forward and side from the tensor's diagonal.
    void SetUnitInertia(const PhysicsKit::Rotation& inertia, PhysicsKit::RaycastVehicleCinfo& record);

    enum DebugBit : uint32_t {
        DEBUG_TEXT = 0,
        DEBUG_SUSPENSION = 1,
        DEBUG_WHEELS = 2,
        DEBUG_SKID_MARKS = 3,
        DEBUG_CENTRE_OF_MASS = 4,
        DEBUG_CHASSIS_POSITION = 5,
        DEBUG_CENTRE_OF_MASS_LABEL = 6,
        DEBUG_BRAKING_DISTANCE = 7,
    };
    // The braking-distance measurement all wheeled vehicles share.
    struct BrakingMeasurement {
        bool measuring = false;
        QvV3d start{0.0f, 0.0f, 0.0f};
        float estimate = 0.0f;
        float actual = 0.0f;
    };
    static BrakingMeasurement& GetBrakingMeasurement();
    // Wheel w's (sum of slip velocities) / (radius x spin); for a wheel
    // that does not turn 0 without slip, else 1 or -1.
    static float SlipRatio(const PhysicsKit::DefaultWheels& wheels, int wheel);

    bool IsDebugFlagSet(uint32_t bit) const { return bit < 16 && (m_debugFlags & (1u << bit)) != 0; }
    void SetDebugFlag(uint32_t bit) { if (bit < 16) m_debugFlags = uint16_t(m_debugFlags | (1u << bit)); }
    void ClearDebugFlag(uint32_t bit) { if (bit < 16) m_debugFlags = uint16_t(m_debugFlags & ~(1u << bit)); }
    uint16_t GetDebugFlags() const { return m_debugFlags; }
    uint16_t GetDebugTextX() const { return m_debugTextX; }
    uint16_t GetDebugTextY() const { return m_debugTextY; }
    bool UsesCustomCentreOfMass() const { return m_useCustomCentreOfMass != 0; }
    const PhysicsKit::Vector4& GetInitialCentreOfMass() const { return m_initialCentreOfMass; }

protected:
    PhysicsKit::RigidBody* m_pChassis = nullptr;
    HavokWheeledVehicle* m_pHavokWheeledVehicle = nullptr;
    HavokWheeledVehicleAction* m_pVehicleAction = nullptr;
    PhysicsKit::CachingShapePhantom* m_pContactPhantom = nullptr;
    PhysicsKit::VehicleFramework* m_pVehicleFramework = nullptr;
    PhysicsKit::DefaultEngine* m_pEngine = nullptr;
    VehicleDriverInput* m_pDriverInput = nullptr;
    PhysicsKit::DefaultTransmission* m_pTransmission = nullptr;
    PhysicsKit::DefaultWheels* m_pWheels = nullptr;
    PhysicsKit::DefaultSteering* m_pSteering = nullptr;
    PhysicsKit::DefaultChassis* m_pChassisComponent = nullptr;
    PhysicsKit::DefaultBrake* m_pBrake = nullptr;
    PhysicsKit::DefaultAerodynamics* m_pAerodynamics = nullptr;
    PhysicsKit::AngularVelocityDamper* m_pDamper = nullptr;
    CollisionTuner m_collisionTuner;
    uint32_t m_wantInWorld = 1;
    uint32_t m_useCustomCentreOfMass = 0;
    PhysicsKit::Vector4 m_initialCentreOfMass;
    PhysicsKit::Vector4 m_customCentreOfMass;
    uint16_t m_debugFlags = 0;
    uint16_t m_debugTextX = kDefaultDebugTextX;
    uint16_t m_debugTextY = kDefaultDebugTextY;

private:
    void ReadDebugAttributes(const AttributePacket* pPacket);
    void DrawDebugDisplays(float seconds);
    void SweepContacts(const QvMatrix& from, const QvMatrix& to);
};

// The wheeled vehicle's side of a driver: the driven vehicle, its nine
// components, and its driver input read and written as values. Without a
// vehicle or before its kit vehicle exists the getters answer 0 (false) and
// the setters change nothing.
class WheeledVehicleDriver : public VehicleDriver {
public:
    explicit WheeledVehicleDriver(WheeledVehicle* pVehicle = nullptr) : m_pVehicle(pVehicle) {}

    WheeledVehicle* GetVehicle() const { return m_pVehicle; }
    void SetVehicle(WheeledVehicle* pVehicle) { m_pVehicle = pVehicle; }
    PhysicsKit::DefaultWheels* GetWheels() const { return m_pVehicle ? m_pVehicle->GetWheels() : nullptr; }
    PhysicsKit::DefaultChassis* GetChassisComponent() const {
        return m_pVehicle ? m_pVehicle->GetChassisComponent() : nullptr;
    }
    PhysicsKit::DefaultSteering* GetSteeringComponent() const {
        return m_pVehicle ? m_pVehicle->GetSteering() : nullptr;
    }
    PhysicsKit::DefaultEngine* GetEngine() const { return m_pVehicle ? m_pVehicle->GetEngine() : nullptr; }
    PhysicsKit::DefaultTransmission* GetTransmission() const {
        return m_pVehicle ? m_pVehicle->GetTransmission() : nullptr;
    }
    PhysicsKit::DefaultBrake* GetBrake() const { return m_pVehicle ? m_pVehicle->GetBrake() : nullptr; }
    PhysicsKit::DefaultAerodynamics* GetAerodynamics() const {
        return m_pVehicle ? m_pVehicle->GetAerodynamics() : nullptr;
    }
    VehicleDriverInput* GetDriverInput() const { return m_pVehicle ? m_pVehicle->GetDriverInput() : nullptr; }
    PhysicsKit::AngularVelocityDamper* GetDamper() const { return m_pVehicle ? m_pVehicle->GetDamper() : nullptr; }

    float GetAcceleration() const { return Input() ? Input()->m_acceleratorPedal : 0.0f; }
    float GetBraking() const { return Input() ? Input()->m_brakePedal : 0.0f; }
    float GetSteering() const { return Input() ? Input()->m_steering : 0.0f; }
    bool GetHandbrake() const { return Input() ? Input()->m_handbrake : false; }
    bool GetReverse() const { return Input() ? Input()->m_reverse : false; }
    void SetAcceleration(float value) { if (Input()) Input()->m_acceleratorPedal = value; }
    void SetBraking(float value) { if (Input()) Input()->m_brakePedal = value; }
    void SetSteering(float value) { if (Input()) Input()->m_steering = value; }
    void SetHandbrake(bool on) { if (Input()) Input()->m_handbrake = on; }
    void SetReverse(bool on) { if (Input()) Input()->m_reverse = on; }
    // The steering component's maximum angle in degrees (0 without one).
    float GetMaxSteeringDegrees() const {
        return GetSteeringComponent() ? GetSteeringComponent()->GetMaxSteeringAngle() * kSteeringDegreesPerUnit : 0.0f;
    }
    float GetSteeringDegrees() const { return GetSteering() * GetMaxSteeringDegrees(); }
    void SetSteeringDegrees(float degrees) { SetSteering(degrees / kSteeringDegreesPerUnit); }
    // Every input at once: the pedals, the steering and the two flags.
    void SetInputs(float acceleration, float braking, float steering, bool handbrake, bool reverse) {
        SetAcceleration(acceleration);
        SetBraking(braking);
        SetSteering(steering);
        SetHandbrake(handbrake);
        SetReverse(reverse);
    }

protected:
    VehicleDriverInput* Input() const { return GetDriverInput(); }
    WheeledVehicle* m_pVehicle;
};

// Rigid-body helpers that answer 0 for a null body.
float GetRigidBodySpeed(const PhysicsKit::RigidBody* body);
void GetRigidBodyVelocity(QvV3d& out, const PhysicsKit::RigidBody* body);

// Helpers no game code calls, kept for tuning: the gear ratio that gives
// `rpm` at `mph` on wheels of `radius`; a wheel's skid value over `start`
// scaled by `range` (0 at or below start); a wheel's forward slip over its
// rim speed (-1, 0 or 1 by the slip's sign when the wheel does not turn).
float GearRatioForSpeed(float mph, float radius, float rpm);
float NormalisedWheelValue(const WheeledVehicle& vehicle, int wheel, float start, float range);
float LongitudinalSlipRatio(const WheeledVehicle& vehicle, int wheel);
