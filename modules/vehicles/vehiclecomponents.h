#pragma once

// The wheeled vehicle's kit components built from its attribute packets.
// Each component has four operations: create (a record with the game's
// defaults, the commands of the component's attribute class, the checks,
// then the kit's constructor), update (a record filled from the live
// component; only when a command of the class came are the checks run and
// the component re-initialised in place), read (the class's commands into a
// record, answering whether any came) and validate (the checks, which report
// and leave the record as it is, except that a wheel's friction above its
// maximum friction is lowered to it).
//
// Per-axle commands: with N wheels and F on axle 0 (wheels are ordered front
// first), a front command sets wheels 0 .. F-1, a rear one F .. N-1.
//
// Main thread only. Failures: a command whose data is missing or short
// asserts with the name of the data ("pAngle") and is skipped; a record the
// kit refuses (per-wheel arrays of the wrong size, values that are not
// finite) leaves create with null after its non-null assertion ("steering !=
// 0"), and update with the component untouched.

#include <cstdint>

#include "platform/physics/kitvehicle.h"

class AttributePacket;

// What the builders read of a vehicle: its wheel layout and its collision
// material. The wheeled vehicle implements it.
class WheeledVehicleLayout {
public:
    virtual int GetNumWheels() const = 0;
    virtual int GetNumWheelsOnAxle(int axle) const = 0;
    virtual uint32_t GetCollisionMaterial() const = 0;

protected:
    ~WheeledVehicleLayout() = default;
};

// The game's driver input: the kit's, with nothing added.
class VehicleDriverInput : public PhysicsKit::DriverInputComponent {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassVehicle)
public:
    explicit VehicleDriverInput(const PhysicsKit::DriverInputCinfo& info) : DriverInputComponent(info) {}
    ~VehicleDriverInput() override;
};

// The attribute classes, one per component.
namespace VehicleComponentClass {
inline constexpr const char* kSteering = "DefaultSteering";
inline constexpr const char* kTransmission = "DefaultTransmission";
inline constexpr const char* kWheels = "DefaultWheels";
inline constexpr const char* kBrake = "DefaultBrake";
inline constexpr const char* kChassis = "DefaultChassis";
inline constexpr const char* kAerodynamics = "DefaultAerodynamics";
inline constexpr const char* kEngine = "DefaultEngine";
inline constexpr const char* kDamper = "AngularVelocityDamper";
inline constexpr const char* kSuspension = "DefaultSuspension";
}  // namespace VehicleComponentClass

// The game's defaults over the kit's.
inline constexpr float kDefaultPrimaryTransmissionRatio = 3.521f;
inline constexpr float kDefaultMaxSpeedFullSteeringAngle = 100000.0f;
inline constexpr int kDefaultForwardGears = 4;
inline constexpr uint32_t kWheelLayer = 7;
// The steering attribute is in degrees; the kit's angle is that / 45.
inline constexpr float kSteeringDegreesPerUnit = 45.0f;

#define VEHICLE_COMPONENT_SET(Name, ReadName, Kit, Cinfo)                                                    \
    PhysicsKit::Kit* Create##Name(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle);       \
    void Update##Name(const AttributePacket* pPacket, PhysicsKit::Kit* pComponent,                           \
                      const WheeledVehicleLayout& vehicle);                                                  \
    bool Read##ReadName##Attributes(const AttributePacket* pPacket, PhysicsKit::Cinfo& cinfo,                \
                                    const WheeledVehicleLayout& vehicle);

VEHICLE_COMPONENT_SET(Steering, Steering, DefaultSteering, DefaultSteeringCinfo)
VEHICLE_COMPONENT_SET(Transmission, Transmission, DefaultTransmission, DefaultTransmissionCinfo)
VEHICLE_COMPONENT_SET(Wheels, Wheels, DefaultWheels, DefaultWheelsCinfo)
VEHICLE_COMPONENT_SET(Brake, Brake, DefaultBrake, DefaultBrakeCinfo)
VEHICLE_COMPONENT_SET(ChassisComponent, Chassis, DefaultChassis, DefaultChassisCinfo)
VEHICLE_COMPONENT_SET(Aerodynamics, Aerodynamics, DefaultAerodynamics, DefaultAerodynamicsCinfo)
VEHICLE_COMPONENT_SET(Engine, Engine, DefaultEngine, DefaultEngineCinfo)
VEHICLE_COMPONENT_SET(Damper, Damper, AngularVelocityDamper, AngularVelocityDamperCinfo)

#undef VEHICLE_COMPONENT_SET

void ValidateSteering(PhysicsKit::DefaultSteeringCinfo& cinfo, const WheeledVehicleLayout& vehicle);
void ValidateTransmission(PhysicsKit::DefaultTransmissionCinfo& cinfo, const WheeledVehicleLayout& vehicle);
void ValidateWheels(PhysicsKit::DefaultWheelsCinfo& cinfo, const WheeledVehicleLayout& vehicle);
void ValidateBrake(PhysicsKit::DefaultBrakeCinfo& cinfo, const WheeledVehicleLayout& vehicle);
void ValidateChassis(PhysicsKit::DefaultChassisCinfo& cinfo, const WheeledVehicleLayout& vehicle);
void ValidateAerodynamics(PhysicsKit::DefaultAerodynamicsCinfo& cinfo, const WheeledVehicleLayout& vehicle);
void ValidateEngine(PhysicsKit::DefaultEngineCinfo& cinfo, const WheeledVehicleLayout& vehicle);
void ValidateDamper(PhysicsKit::AngularVelocityDamperCinfo& cinfo, const WheeledVehicleLayout& vehicle);

// The driver input: accelerator 0, brake 0, handbrake on, reverse off,
// steering 0. It has no attributes and no update.
VehicleDriverInput* CreateDriverInput(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle);

// The suspension record for the subclasses, which create the kit suspension
// from it themselves.
void InitSuspensionInfo(PhysicsKit::DefaultSuspensionCinfo& cinfo, const WheeledVehicleLayout& vehicle);
bool ReadSuspensionAttributes(const AttributePacket* pPacket, PhysicsKit::DefaultSuspensionCinfo& cinfo,
                              const WheeledVehicleLayout& vehicle);
void ValidateSuspension(PhysicsKit::DefaultSuspensionCinfo& cinfo, const WheeledVehicleLayout& vehicle);

// A vehicle kind's own suspension commands: for N wheels, commands 0 .. N-1
// the hardpoints, N .. 2N-1 the wheels' end points, turned into direction and
// length from the hardpoint the record holds when the end point is read. A
// command without its 3-float vector asserts "pVec" and is skipped. True
// when any came.
bool ReadWheelSuspensionAttributes(const AttributePacket* pPacket, const char* className, int numWheels,
                                   PhysicsKit::DefaultSuspensionCinfo& cinfo);

// Direction (normalised to - from) and length (|to - from|) of a suspension
// from its hardpoint to the wheel's end point.
void DirectionAndLength(const PhysicsKit::Vector4& from, const PhysicsKit::Vector4& to,
                        PhysicsKit::Vector4& outDirection, float& outLength);
