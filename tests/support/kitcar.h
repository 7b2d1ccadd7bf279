#pragma once

// A test car for the kit's ray-cast vehicle, and the flat grid tracks it
// drives on: a 1500 kg, four-wheeled, rear-biased car with a box chassis,
// built straight from kit records (the tests of the game's components build
// theirs from attribute packets). Shared by the kit's tests and the vehicle
// benchmark, which gives Bullet's own vehicle the same numbers.

#include <cmath>
#include <vector>

#include "platform/physics/kitvehicle.h"

namespace test {

struct KitCarSpec {
    static constexpr int kWheels = 4;
    static constexpr float kMass = 1500.0f;
    static constexpr float kHalfWidth = 0.9f, kHalfHeight = 0.4f, kHalfLength = 2.0f;
    static constexpr float kHardpointX = 0.8f, kHardpointY = -0.2f, kHardpointZ = 1.3f;
    static constexpr float kRadius = 0.35f, kWidth = 0.25f, kWheelMass = 15.0f;
    static constexpr float kRestLength = 0.35f;
    static constexpr float kStrength = 50.0f, kDampingCompression = 4.0f, kDampingRelaxation = 5.0f;
    static constexpr float kFriction = 1.5f, kMaxFriction = 2.0f;
    static constexpr float kUpshiftRPM = 5000.0f, kDownshiftRPM = 2500.0f;
    static constexpr float kMaxSteeringAngle = 0.6f;
    // Front first: front left, front right, rear left, rear right (x is to
    // the left); rear first swaps the axles: rear left, rear right, front
    // left, front right.
    static bool IsFront(int wheel, bool rearFirst = false) { return (wheel < 2) != rearFirst; }
    static PhysicsKit::Vector4 Hardpoint(int wheel, bool rearFirst = false) {
        return {(wheel % 2 == 0) ? kHardpointX : -kHardpointX, kHardpointY,
                IsFront(wheel, rearFirst) ? kHardpointZ : -kHardpointZ, 0.0f};
    }
    // Box inertia per kg about x (pitch), y (yaw) and z (roll).
    static constexpr float kUnitPitch = (kHalfHeight * kHalfHeight + kHalfLength * kHalfLength) / 3.0f;
    static constexpr float kUnitYaw = (kHalfWidth * kHalfWidth + kHalfLength * kHalfLength) / 3.0f;
    static constexpr float kUnitRoll = (kHalfWidth * kHalfWidth + kHalfHeight * kHalfHeight) / 3.0f;
};

// The car's records; every per-wheel array holds kWheels entries, in the
// spec's front-first order unless asked for rear first.
struct KitCarRecords {
    PhysicsKit::DefaultChassisCinfo chassis;
    PhysicsKit::DefaultWheelsCinfo wheels;
    PhysicsKit::DefaultSteeringCinfo steering;
    PhysicsKit::DefaultEngineCinfo engine;
    PhysicsKit::DefaultTransmissionCinfo transmission;
    PhysicsKit::DefaultBrakeCinfo brake;
    PhysicsKit::DefaultAerodynamicsCinfo aerodynamics;
    PhysicsKit::DefaultSuspensionCinfo suspension;
    PhysicsKit::AngularVelocityDamperCinfo damper;

    KitCarRecords() : KitCarRecords(false) {}
    explicit KitCarRecords(bool rearFirst) {
        using S = KitCarSpec;
        chassis.chassisMass = S::kMass;
        wheels.Resize(S::kWheels);
        steering.Resize(S::kWheels);
        transmission.Resize(S::kWheels);
        brake.Resize(S::kWheels);
        suspension.Resize(S::kWheels);
        for (int w = 0; w < S::kWheels; ++w) {
            const size_t i = size_t(w);
            const bool front = S::IsFront(w, rearFirst);
            wheels.wheelsAxle[i] = front ? 0 : 1;
            wheels.wheelsRadius[i] = S::kRadius;
            wheels.wheelsWidth[i] = S::kWidth;
            wheels.wheelsMass[i] = S::kWheelMass;
            wheels.wheelsFriction[i] = S::kFriction;
            wheels.wheelsMaxFriction[i] = S::kMaxFriction;
            wheels.wheelsViscosityFriction[i] = 0.0f;
            steering.wheelsDoesSteer[i] = front;
            transmission.wheelsTorqueRatio[i] = front ? 0.2f : 0.3f;
            brake.wheelsMaxBrakingTorque[i] = 1500.0f;
            brake.wheelsMinPedalInputToBlock[i] = 0.95f;
            brake.wheelsIsConnectedToHandbrake[i] = !front;
            suspension.wheelsHardpointCS[i] = S::Hardpoint(w, rearFirst);
            suspension.wheelsDirectionCS[i] = {0.0f, -1.0f, 0.0f, 0.0f};
            suspension.wheelsLength[i] = S::kRestLength;
            suspension.wheelsStrength[i] = S::kStrength;
            suspension.wheelsDampingCompression[i] = S::kDampingCompression;
            suspension.wheelsDampingRelaxation[i] = S::kDampingRelaxation;
        }
        steering.maxSteeringAngle = S::kMaxSteeringAngle;
        steering.maxSpeedFullSteeringAngle = 15.0f;
        engine.minRPM = 1000.0f;
        engine.optRPM = 4000.0f;
        engine.maxRPM = 6500.0f;
        engine.torque = 400.0f;
        engine.clutchSlipRPM = 2500.0f;
        transmission.gearsRatio = {2.9f, 1.9f, 1.3f, 1.0f};
        transmission.primaryTransmissionRatio = 3.521f;
        transmission.upshiftRPM = S::kUpshiftRPM;
        transmission.downshiftRPM = S::kDownshiftRPM;
        transmission.clutchDelayTime = 0.2f;
        transmission.reverseGearRatio = 3.0f;
        brake.wheelsMinTimeToBlock = 1.0f;
        aerodynamics.airDensity = 1.3f;
        aerodynamics.frontalArea = 2.0f;
        aerodynamics.dragCoefficient = 0.35f;
        damper.collisionSpinDamping = 2.0f;
        damper.collisionThreshold = 3.0f;
    }
};

// The components made from the records; the vehicle record holds the
// creation references (ReleaseComponents drops them once the vehicle holds
// its own).
inline bool MakeCarCinfo(const KitCarRecords& r, PhysicsKit::World* world, PhysicsKit::RigidBody* chassis,
                         PhysicsKit::RaycastVehicleCinfo& out) {
    using namespace PhysicsKit;
    out = RaycastVehicleCinfo{};
    out.chassis = DefaultChassis::Create(r.chassis);
    out.wheels = DefaultWheels::Create(r.wheels);
    out.driverInput = new DriverInputComponent();
    out.steering = DefaultSteering::Create(r.steering);
    out.engine = DefaultEngine::Create(r.engine);
    out.transmission = DefaultTransmission::Create(r.transmission);
    out.brake = DefaultBrake::Create(r.brake);
    out.aerodynamics = DefaultAerodynamics::Create(r.aerodynamics);
    out.suspension = DefaultSuspension::Create(r.suspension);
    if (AngularVelocityDamper* damper = AngularVelocityDamper::Create(r.damper)) {
        out.externalVehicleControllers.push_back(damper);
    }
    out.chassisMotionState = chassis;
    out.world = world;
    out.chassisUnitInertiaPitch = KitCarSpec::kUnitPitch;
    out.chassisUnitInertiaYaw = KitCarSpec::kUnitYaw;
    out.chassisUnitInertiaRoll = KitCarSpec::kUnitRoll;
    return out.chassis && out.wheels && out.driverInput && out.steering && out.engine && out.transmission &&
           out.brake && out.aerodynamics && out.suspension && out.externalVehicleControllers.size() == 1;
}

inline void ReleaseComponents(PhysicsKit::RaycastVehicleCinfo& info) {
    PhysicsKit::ReferencedObject* parts[] = {info.chassis,      info.wheels, info.driverInput,  info.steering,
                                             info.engine,       info.transmission, info.brake, info.aerodynamics,
                                             info.suspension};
    for (PhysicsKit::ReferencedObject* p : parts) {
        if (p != nullptr) p->RemoveReference();
    }
    for (PhysicsKit::VehicleExternalController* c : info.externalVehicleControllers) c->RemoveReference();
    info = PhysicsKit::RaycastVehicleCinfo{};
}

// The chassis body: a box of the spec's half extents, box inertia, never asleep.
inline PhysicsKit::RigidBody* MakeCarChassis(const PhysicsKit::Vector4& position, uint32_t filterInfo = 0) {
    using namespace PhysicsKit;
    using S = KitCarSpec;
    BoxShape* box = new BoxShape({S::kHalfWidth, S::kHalfHeight, S::kHalfLength, 0.0f}, 0.05f);
    RigidBodyCinfo info;
    info.shape = box;
    info.position = position;
    info.mass = 1.0f;
    info.inertiaTensor.col[0] = {S::kUnitPitch, 0, 0};
    info.inertiaTensor.col[1] = {0, S::kUnitYaw, 0};
    info.inertiaTensor.col[2] = {0, 0, S::kUnitRoll};
    info.collisionFilterInfo = filterInfo;
    info.motionType = MOTION_BOX_INERTIA;
    info.deactivatorType = DEACTIVATOR_NEVER;
    RigidBody* body = RigidBody::Create(info);
    box->RemoveReference();
    return body;
}

// Steps one vehicle inside each world step.
class KitVehicleAction : public PhysicsKit::UnaryAction {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassVehicle)
public:
    KitVehicleAction(PhysicsKit::RigidBody* chassis, PhysicsKit::RaycastVehicle* vehicle)
        : UnaryAction(chassis), m_vehicle(vehicle) {}
    void ApplyAction(const PhysicsKit::StepInfo& step) override { m_vehicle->Step(step); }

private:
    PhysicsKit::RaycastVehicle* m_vehicle;
};
inline const PhysicsKit::ClassInfo KitVehicleAction::s_class = {"KitVehicleAction", &PhysicsKit::UnaryAction::s_class};

// A flat square grid on y = 0 of cells x cells squares of `cell` metres
// centred on the origin, two triangles per square, wound to face up.
struct GridTrack {
    std::vector<PhysicsKit::Vector4> vertices;
    std::vector<uint32_t> indices;
};
inline GridTrack MakeGridTrack(int cells, float cell) {
    GridTrack t;
    const float half = 0.5f * float(cells) * cell;
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) t.vertices.push_back({float(x) * cell - half, 0.0f, float(z) * cell - half, 0.0f});
    }
    const uint32_t row = uint32_t(cells + 1);
    for (uint32_t z = 0; z < uint32_t(cells); ++z) {
        for (uint32_t x = 0; x < uint32_t(cells); ++x) {
            const uint32_t a = z * row + x, b = a + 1, c = a + row, d = c + 1;
            t.indices.insert(t.indices.end(), {a, c, b, b, c, d});
        }
    }
    return t;
}

}  // namespace test
