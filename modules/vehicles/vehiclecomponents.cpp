// The wheeled vehicle's components from attribute packets: defaults, the
// readers of the nine attribute classes, the per-axle spreads, the checks.

#include "modules/vehicles/vehiclecomponents.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/assert.h"
#include "common/byteorder.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "physics/collisionfilter.h"
#include "physics/physicsassert.h"
#include "modules/vehicles/vehiclecommand.h"

using namespace PhysicsKit;
using namespace VehicleComponentClass;

// Turns attribute packets into the parts of a wheeled vehicle, one group of functions per
// component. Creation starts from a default cinfo, lets the reader overwrite what the packet
// mentions, runs the check and builds the component; an update starts from the live component's
// own cinfo and re-initialises it only if the reader accepted a command. Values given per axle are
// spread over per-wheel arrays, which must have been sized beforehand. Driver input takes nothing
// from its packet, and suspension is only sized, read and checked here, not built.
const ClassInfo VehicleDriverInput::s_class = {"VehicleDriverInput", &DriverInputComponent::s_class};

VehicleDriverInput::~VehicleDriverInput() = default;

namespace {

// ---- per-axle spreads ----

struct Axles {
    // The spreads treat indices 0 to F - 1 as the front wheels and F to N - 1 as the rear ones.
    // With N = 4 and F = 2, the front is 0 and 1, the rear 2 and 3.
    size_t wheels;  // N
    size_t front;   // F, at most N
};

// Brings the layout's signed counts into 0 <= F <= N. The wheel count is raised to 0 first because
// std::clamp needs its lower bound not to exceed the upper one. F <= N also keeps the unsigned N -
// F from wrapping: a layout claiming 6 front wheels out of 4 gives F = 4 and no rear wheels.
Axles AxlesOf(const WheeledVehicleLayout& vehicle) {
    const int n = std::max(0, vehicle.GetNumWheels());
    const int f = std::clamp(vehicle.GetNumWheelsOnAxle(0), 0, n);
    return {size_t(n), size_t(f)};
}

// Writes `value` to the half-open range [from, to), cut off at the array's end. It never grows an
// array, so spreading over one that has not been sized writes nothing and reports nothing. A range
// with from >= to is empty.
template <typename Array, typename T>
void SetRange(Array& values, size_t from, size_t to, T value) {
    to = std::min(to, values.size());
    for (size_t i = from; i < to; ++i) values[i] = value;
}
template <typename Array, typename T>
void SetFront(Array& values, const Axles& axles, T value) { SetRange(values, 0, axles.front, value); }
// When all the wheels are on the front axle, F equals N and this writes nothing.
template <typename Array, typename T>
void SetRear(Array& values, const Axles& axles, T value) { SetRange(values, axles.front, axles.wheels, value); }
template <typename Array, typename T>
void SetAll(Array& values, const Axles& axles, T value) { SetRange(values, 0, axles.wheels, value); }

// Update: a record from the live component; only a command of the class
// leads to the checks and a re-initialisation.
template <typename Kit, typename Cinfo>
void UpdateComponent(const AttributePacket* pPacket, Kit* pComponent, const WheeledVehicleLayout& vehicle,
                     bool (*read)(const AttributePacket*, Cinfo&, const WheeledVehicleLayout&),
                     void (*validate)(Cinfo&, const WheeledVehicleLayout&)) {
    ZU_CHECK(pComponent != nullptr, );
    // Starting from the component's current values means a packet with a single command changes
    // that one setting and leaves the others as they were; a fresh cinfo here would put the rest
    // back to defaults.
    Cinfo cinfo;
    pComponent->GetCinfo(cinfo);
    // A null packet, or one without an accepted command of this class, leaves the component
    // untouched.
    if (!read(pPacket, cinfo, vehicle)) return;
    // Runs before Init because a check may also correct the cinfo, as ValidateWheels does.
    validate(cinfo, vehicle);
    pComponent->Init(cinfo);
}

// Create: read, check, build; `made` is the result's non-null assertion.
template <typename Kit, typename Cinfo>
Kit* BuildComponent(const AttributePacket* pPacket, Cinfo& cinfo, const WheeledVehicleLayout& vehicle,
                    bool (*read)(const AttributePacket*, Cinfo&, const WheeledVehicleLayout&),
                    void (*validate)(Cinfo&, const WheeledVehicleLayout&)) {
    // The result is ignored on purpose: without a packet or a matching command the component is
    // still built, from the defaults the caller put into `cinfo`. Sizes and defaults must
    // therefore be set before this call.
    read(pPacket, cinfo, vehicle);
    validate(cinfo, vehicle);
    return Kit::Create(cinfo);
}

}  // namespace

// ---- steering ----

bool ReadSteeringAttributes(const AttributePacket* pPacket, DefaultSteeringCinfo& cinfo,
                            const WheeledVehicleLayout& vehicle) {
    // The readers share this shape: false for a null packet, true once at least one command was
    // accepted. UpdateComponent relies on that result to decide whether to re-initialise.
    if (pPacket == nullptr) return false;
    const Axles axles = AxlesOf(vehicle);
    bool changed = false;
    // COMMAND_VALUE contains a `continue`, which passes through the switch to this loop. A command
    // with too little data thus moves on to the next one without setting `changed`.
    for (AttributeCommandIterator it(pPacket, kSteering); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: {
                COMMAND_VALUE(float, angle, "pAngle");
                // The packet's angle is in another unit than the cinfo's, so it is divided on the
                // way in. Anything that writes maxSteeringAngle from a packet value needs the same
                // conversion.
                cinfo.maxSteeringAngle = angle / kSteeringDegreesPerUnit;
                break;
            }
            case 1: {
                COMMAND_VALUE(bool, steers, "pDoesSteer");
                // One flag covers a whole axle; wheels on the same axle cannot be told apart by
                // these commands.
                SetFront(cinfo.wheelsDoesSteer, axles, steers);
                break;
            }
            case 2: {
                COMMAND_VALUE(bool, steers, "pDoesSteer");
                SetRear(cinfo.wheelsDoesSteer, axles, steers);
                break;
            }
            default:
                // `continue` rather than `break`, so that an unknown id skips `changed = true` and
                // does not trigger a re-initialisation by itself.
                continue;
        }
        changed = true;
    }
    return changed;
}

// Steering has nothing to check; the empty function fills the validate slot that BuildComponent
// and UpdateComponent call unconditionally.
void ValidateSteering(DefaultSteeringCinfo&, const WheeledVehicleLayout&) {}

DefaultSteering* CreateSteering(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    DefaultSteeringCinfo cinfo;
    // Must precede the read: the spreads stop at the array's end, so on unsized arrays the steer
    // flags of the packet would be lost.
    cinfo.Resize(int(AxlesOf(vehicle).wheels));
    // None of the steering commands writes this value, so it is set here for each new component.
    cinfo.maxSpeedFullSteeringAngle = kDefaultMaxSpeedFullSteeringAngle;
    DefaultSteering* steering = BuildComponent<DefaultSteering>(pPacket, cinfo, vehicle, ReadSteeringAttributes,
                                                                ValidateSteering);
    PHYSICS_ASSERT(steering != nullptr, "steering != 0");
    return steering;
}

// There is no Resize on the update path; the arrays keep the sizes that the live component's cinfo
// reports.
void UpdateSteering(const AttributePacket* pPacket, DefaultSteering* pComponent, const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadSteeringAttributes, ValidateSteering);
}

// ---- transmission ----

bool ReadTransmissionAttributes(const AttributePacket* pPacket, DefaultTransmissionCinfo& cinfo,
                                const WheeledVehicleLayout& vehicle) {
    if (pPacket == nullptr) return false;
    const Axles axles = AxlesOf(vehicle);
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kTransmission); !it.IsFinished(); ++it) {
        // Kept in a variable because the gear commands compute their array index from it.
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case 0: {
                COMMAND_VALUE(float, rpm, "pRPM");
                cinfo.downshiftRPM = rpm;
                break;
            }
            case 1: {
                COMMAND_VALUE(float, rpm, "pRPM");
                cinfo.upshiftRPM = rpm;
                break;
            }
            case 2: {
                COMMAND_VALUE(float, time, "pTime");
                cinfo.clutchDelayTime = time;
                break;
            }
            case 3: {
                COMMAND_VALUE(float, ratio, "pRatio");
                cinfo.primaryTransmissionRatio = ratio;
                break;
            }
            // Commands 4 to 7 are the forward gears and map to gearsRatio[0] to [3]; command 6,
            // for example, sets gearsRatio[2]. A gear beyond the array's size is dropped, though
            // the command still counts as a change.
            case 4:
            case 5:
            case 6:
            case 7: {
                COMMAND_VALUE(float, ratio, "pRatio");
                if (id - 4 < cinfo.gearsRatio.size()) cinfo.gearsRatio[id - 4] = ratio;
                break;
            }
            case 8: {
                COMMAND_VALUE(float, ratio, "pRatio");
                cinfo.reverseGearRatio = ratio;
                break;
            }
            case 9: {
                // The value is the rear axle's share of the torque; the front axle gets the
                // remainder.
                COMMAND_VALUE(float, rear, "pRatio");
                // Spreading needs wheels on both axles; otherwise the ratios stay.
                const bool split = axles.front > 0 && axles.wheels > axles.front;
                // Both counts are divisors below, so an axle without wheels must not get through.
                PHYSICS_ASSERT(split, "(numFrontWheels > 0) && (numWheels > numFrontWheels)");
                if (split) {
                    // Each axle's share is divided evenly among its wheels, which keeps the total
                    // at 1. With 4 wheels, 2 of them in front, and a rear share of 0.6, the front
                    // wheels get 0.4 / 2 = 0.2 each and the rear ones 0.6 / 2 = 0.3 each.
                    SetFront(cinfo.wheelsTorqueRatio, axles, (1.0f - rear) / float(axles.front));
                    SetRear(cinfo.wheelsTorqueRatio, axles, rear / float(axles.wheels - axles.front));
                }
                break;
            }
            default:
                continue;
        }
        changed = true;
    }
    return changed;
}

// Reports bad torque ratios but corrects none, so the caller goes on with the cinfo as read. The
// check covers the whole array, including ratios that no command has set.
void ValidateTransmission(DefaultTransmissionCinfo& cinfo, const WheeledVehicleLayout&) {
    float torqueRatioSum = 0.0f;
    for (size_t x = 0; x < cinfo.wheelsTorqueRatio.size(); ++x) {
        PHYSICS_ASSERT_MSG((cinfo.wheelsTorqueRatio[x] >= 0.0f) && (cinfo.wheelsTorqueRatio[x] <= 1.0f),
                           "((cinfo.m_wheelsTorqueRatio[x] >= 0.0f) && (cinfo.m_wheelsTorqueRatio[x] <= 1.0f))",
                           "Invalid transmission wheel torque ratio.");
        torqueRatioSum += cinfo.wheelsTorqueRatio[x];
    }
    // The sum is tested against a band, not against exactly 1, because the divided shares are
    // floats and may not add up exactly. Ratios of 0.2, 0.2, 0.3 and 0.3 pass; four wheels at 0.2
    // sum to 0.8 and are reported.
    PHYSICS_ASSERT_MSG((torqueRatioSum >= 0.99f) && (torqueRatioSum <= 1.1f),
                       "((torqueRatioSum >= 0.99f) && (torqueRatioSum <= 1.1f))",
                       "Invalid transmission wheel torque ratio sum.");
}

DefaultTransmission* CreateTransmission(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    DefaultTransmissionCinfo cinfo;
    cinfo.Resize(int(AxlesOf(vehicle).wheels));
    // Gear commands are dropped when the array is too short, so the gears have to exist before the
    // packet is read.
    cinfo.ResizeGears(kDefaultForwardGears);
    // Set before the read so that command 3 can still override it.
    cinfo.primaryTransmissionRatio = kDefaultPrimaryTransmissionRatio;
    DefaultTransmission* transmission = BuildComponent<DefaultTransmission>(
        pPacket, cinfo, vehicle, ReadTransmissionAttributes, ValidateTransmission);
    PHYSICS_ASSERT(transmission != nullptr, "transmission != 0");
    return transmission;
}

void UpdateTransmission(const AttributePacket* pPacket, DefaultTransmission* pComponent,
                        const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadTransmissionAttributes, ValidateTransmission);
}

// ---- wheels ----

bool ReadWheelsAttributes(const AttributePacket* pPacket, DefaultWheelsCinfo& cinfo,
                          const WheeledVehicleLayout& vehicle) {
    if (pPacket == nullptr) return false;
    const Axles axles = AxlesOf(vehicle);
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kWheels); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // Commands 3-8 come in front / rear pairs over three arrays.
        std::vector<float>* const pairs[] = {&cinfo.wheelsFriction, &cinfo.wheelsViscosityFriction,
                                             &cinfo.wheelsMaxFriction};
        switch (id) {
            case 0: {
                COMMAND_VALUE(float, radius, "pRadius");
                // Radius, width and mass are given once for the whole vehicle, unlike the friction
                // commands, which address one axle.
                SetAll(cinfo.wheelsRadius, axles, radius);
                break;
            }
            case 1: {
                COMMAND_VALUE(float, width, "pWidth");
                SetAll(cinfo.wheelsWidth, axles, width);
                break;
            }
            case 2: {
                COMMAND_VALUE(float, mass, "pMass");
                SetAll(cinfo.wheelsMass, axles, mass);
                break;
            }
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8: {
                COMMAND_VALUE(float, friction, "pFriction");
                // The id gives both the array and the axle. Subtracting 3 and halving picks the
                // array: 3 and 4 friction, 5 and 6 viscosity friction, 7 and 8 max friction. An
                // even remainder means front, an odd one rear, so command 6 gives 3 / 2 = 1 and 3
                // % 2 = 1: viscosity friction, rear. Reordering `pairs` would change what the
                // commands mean.
                std::vector<float>& values = *pairs[(id - 3) / 2];
                if ((id - 3) % 2 == 0) {
                    SetFront(values, axles, friction);
                } else {
                    SetRear(values, axles, friction);
                }
                break;
            }
            case 9:
            case 10: {
                COMMAND_VALUE(float, multiplier, "pMult");
                // Command 9 addresses the front axle and command 10 the rear.
                if (id == 9) {
                    SetFront(cinfo.wheelsForceFeedbackMultiplier, axles, multiplier);
                } else {
                    SetRear(cinfo.wheelsForceFeedbackMultiplier, axles, multiplier);
                }
                break;
            }
            default:
                continue;
        }
        changed = true;
    }
    return changed;
}

// Unlike the other checks, this one repairs the data: friction above its maximum is lowered to the
// maximum, so 2.0 with a maximum of 1.5 becomes 1.5. It has to run after the whole packet is read,
// since friction and max friction arrive in separate commands and either may come first.
void ValidateWheels(DefaultWheelsCinfo& cinfo, const WheeledVehicleLayout&) {
    // The shorter array sets the limit, so both can be indexed with the same x.
    const size_t n = std::min(cinfo.wheelsFriction.size(), cinfo.wheelsMaxFriction.size());
    for (size_t x = 0; x < n; ++x) {
        const bool ok = cinfo.wheelsMaxFriction[x] >= cinfo.wheelsFriction[x];
        ZU_WARNING(ok, "Wheels max friction must be greater than or equal to wheels friction");
        if (!ok) cinfo.wheelsFriction[x] = cinfo.wheelsMaxFriction[x];
    }
}

DefaultWheels* CreateWheels(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    const Axles axles = AxlesOf(vehicle);
    DefaultWheelsCinfo cinfo;
    cinfo.Resize(int(axles.wheels));
    // No wheel command touches the collision filter; it comes from the layout's collision material
    // and the fixed wheel layer.
    cinfo.wheelCollisionFilterInfo = CollisionFilter::MakeFilterInfo(kWheelLayer, vehicle.GetCollisionMaterial(), 0);
    // Axle 1 holds the last F wheels, axle 0 the rest: N - F, kept as the
    // game's data expects it.
    for (size_t w = 0; w < axles.wheels; ++w) cinfo.wheelsAxle[w] = w < axles.wheels - axles.front ? 0 : 1;
    DefaultWheels* wheels =
        BuildComponent<DefaultWheels>(pPacket, cinfo, vehicle, ReadWheelsAttributes, ValidateWheels);
    PHYSICS_ASSERT(wheels != nullptr, "wheels != 0");
    return wheels;
}

void UpdateWheels(const AttributePacket* pPacket, DefaultWheels* pComponent, const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadWheelsAttributes, ValidateWheels);
}

// ---- brake ----

bool ReadBrakeAttributes(const AttributePacket* pPacket, DefaultBrakeCinfo& cinfo, const WheeledVehicleLayout& vehicle) {
    if (pPacket == nullptr) return false;
    const Axles axles = AxlesOf(vehicle);
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kBrake); !it.IsFinished(); ++it) {
        // For the paired commands below, the lower id of each pair is the front axle and the
        // higher one the rear.
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case 0:
            case 1: {
                COMMAND_VALUE(float, torque, "pTorque");
                if (id == 0) {
                    SetFront(cinfo.wheelsMaxBrakingTorque, axles, torque);
                } else {
                    SetRear(cinfo.wheelsMaxBrakingTorque, axles, torque);
                }
                break;
            }
            case 2:
            case 3: {
                COMMAND_VALUE(float, block, "pBlock");
                if (id == 2) {
                    SetFront(cinfo.wheelsMinPedalInputToBlock, axles, block);
                } else {
                    SetRear(cinfo.wheelsMinPedalInputToBlock, axles, block);
                }
                break;
            }
            case 4: {
                COMMAND_VALUE(float, time, "pTime");
                // A single time for the vehicle, although the pedal threshold for blocking is set
                // per axle.
                cinfo.wheelsMinTimeToBlock = time;
                break;
            }
            case 5:
            case 6: {
                COMMAND_VALUE(bool, use, "pUse");
                if (id == 5) {
                    SetFront(cinfo.wheelsIsConnectedToHandbrake, axles, use);
                } else {
                    SetRear(cinfo.wheelsIsConnectedToHandbrake, axles, use);
                }
                break;
            }
            default:
                continue;
        }
        changed = true;
    }
    return changed;
}

// All three quantities must be strictly positive; 0 is reported too. Nothing is corrected, and a
// value that the packet leaves out is tested at whatever the cinfo already held.
void ValidateBrake(DefaultBrakeCinfo& cinfo, const WheeledVehicleLayout&) {
    // Bounded by the shorter array, so a size mismatch cannot lead to a read past the end.
    const size_t n = std::min(cinfo.wheelsMaxBrakingTorque.size(), cinfo.wheelsMinPedalInputToBlock.size());
    for (size_t x = 0; x < n; ++x) {
        PHYSICS_ASSERT_MSG(cinfo.wheelsMaxBrakingTorque[x] > 0.0f, "cinfo.m_wheelsMaxBrakingTorque[x] > 0.0f",
                           "Max braking torque must be greater than zero");
        PHYSICS_ASSERT_MSG(cinfo.wheelsMinPedalInputToBlock[x] > 0.0f, "cinfo.m_wheelsMinPedalInputToBlock[x] > 0.0f",
                           "Min pedal input to lock must be greater than zero");
    }
    PHYSICS_ASSERT_MSG(cinfo.wheelsMinTimeToBlock > 0.0f, "cinfo.m_wheelsMinTimeToBlock > 0.0f",
                       "Min time to lock must be greater than zero");
}

DefaultBrake* CreateBrake(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    DefaultBrakeCinfo cinfo;
    cinfo.Resize(int(AxlesOf(vehicle).wheels));
    DefaultBrake* brakes = BuildComponent<DefaultBrake>(pPacket, cinfo, vehicle, ReadBrakeAttributes, ValidateBrake);
    PHYSICS_ASSERT(brakes != nullptr, "brakes != 0");
    return brakes;
}

void UpdateBrake(const AttributePacket* pPacket, DefaultBrake* pComponent, const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadBrakeAttributes, ValidateBrake);
}

// ---- chassis ----

bool ReadChassisAttributes(const AttributePacket* pPacket, DefaultChassisCinfo& cinfo, const WheeledVehicleLayout&) {
    if (pPacket == nullptr) return false;
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kChassis); !it.IsFinished(); ++it) {
        // Mass is the only chassis attribute, so any other id is skipped before its data is looked
        // at.
        if (it->GetCommandId() != 0) continue;
        COMMAND_VALUE(float, mass, "pMass");
        cinfo.chassisMass = mass;
        changed = true;
    }
    return changed;
}

void ValidateChassis(DefaultChassisCinfo& cinfo, const WheeledVehicleLayout&) {
    PHYSICS_ASSERT_MSG(cinfo.chassisMass > 0.0f, "cinfo.m_chassisMass > 0.0f", "Chassis mass must be greater than zero");
}

DefaultChassis* CreateChassisComponent(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    DefaultChassisCinfo cinfo;
    ReadChassisAttributes(pPacket, cinfo, vehicle);
    // The axis convention is fixed in code: Y up, negative X to the right, positive Z forward. No
    // chassis command can change it. Hardpoints and directions in chassis space depend on the same
    // convention.
    cinfo.coordinateSystem = CCS_Y_UP_NEG_X_RIGHT_POS_Z_FORWARD;
    ValidateChassis(cinfo, vehicle);
    DefaultChassis* chassis = DefaultChassis::Create(cinfo);
    PHYSICS_ASSERT(chassis != nullptr, "chassis != 0");
    return chassis;
}

void UpdateChassisComponent(const AttributePacket* pPacket, DefaultChassis* pComponent,
                            const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadChassisAttributes, ValidateChassis);
}

// ---- aerodynamics ----

bool ReadAerodynamicsAttributes(const AttributePacket* pPacket, DefaultAerodynamicsCinfo& cinfo,
                                const WheeledVehicleLayout&) {
    if (pPacket == nullptr) return false;
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kAerodynamics); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: {
                COMMAND_VALUE(float, density, "pDensity");
                cinfo.airDensity = density;
                break;
            }
            case 1: {
                COMMAND_VALUE(float, area, "pArea");
                cinfo.frontalArea = area;
                break;
            }
            case 2: {
                COMMAND_VALUE(float, drag, "pDrag");
                cinfo.dragCoefficient = drag;
                break;
            }
            case 3: {
                COMMAND_VALUE(float, lift, "pLift");
                cinfo.liftCoefficient = lift;
                break;
            }
            case 4: {
                COMMAND_VALUE(Vector4, gravity, "pGravity");
                // The packet carries three floats, 12 bytes in all, and ReadValue sets w to 1.
                // Code that uses this vector should not expect w to be 0.
                cinfo.extraGravityws = gravity;
                break;
            }
            default:
                continue;
        }
        changed = true;
    }
    return changed;
}

// Only area and density must be positive. Drag, lift and extra gravity are taken as they come, so
// zero or negative values pass without a report.
void ValidateAerodynamics(DefaultAerodynamicsCinfo& cinfo, const WheeledVehicleLayout&) {
    PHYSICS_ASSERT_MSG(cinfo.frontalArea > 0.0f, "cinfo.m_frontalArea > 0.0f", "Frontal area must be greater than zero.");
    PHYSICS_ASSERT_MSG(cinfo.airDensity > 0.0f, "cinfo.m_airDensity > 0.0f", "Air density must be greater than zero.");
}

DefaultAerodynamics* CreateAerodynamics(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    DefaultAerodynamicsCinfo cinfo;
    DefaultAerodynamics* aero = BuildComponent<DefaultAerodynamics>(pPacket, cinfo, vehicle, ReadAerodynamicsAttributes,
                                                                    ValidateAerodynamics);
    PHYSICS_ASSERT(aero != nullptr, "aero != 0");
    return aero;
}

void UpdateAerodynamics(const AttributePacket* pPacket, DefaultAerodynamics* pComponent,
                        const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadAerodynamicsAttributes, ValidateAerodynamics);
}

// ---- engine ----

bool ReadEngineAttributes(const AttributePacket* pPacket, DefaultEngineCinfo& cinfo, const WheeledVehicleLayout&) {
    if (pPacket == nullptr) return false;
    // The position in this table is the command id: 0 to 3 are the speeds, 4 the torque, 5 and 6
    // the torque factors, 7 to 9 the resistance factors. Inserting or moving an entry would
    // silently redirect commands to other members.
    float* const members[] = {&cinfo.clutchSlipRPM,         &cinfo.minRPM,
                              &cinfo.optRPM,                &cinfo.maxRPM,
                              &cinfo.torque,                &cinfo.torqueFactorAtMinRPM,
                              &cinfo.torqueFactorAtMaxRPM,  &cinfo.resistanceFactorAtMinRPM,
                              &cinfo.resistanceFactorAtOptRPM, &cinfo.resistanceFactorAtMaxRPM};
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kEngine); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // Guards the table index; ids from 10 up have no entry.
        if (id > 9) continue;
        // The branches differ only in the data name given to the assertion; the value is stored
        // the same way in each.
        if (id <= 3) {
            COMMAND_VALUE(float, rpm, "pRPM");
            *members[id] = rpm;
        } else if (id == 4) {
            COMMAND_VALUE(float, torque, "pTorque");
            *members[id] = torque;
        } else if (id <= 6) {
            COMMAND_VALUE(float, factor, "pTorque");
            *members[id] = factor;
        } else {
            COMMAND_VALUE(float, resist, "pResist");
            *members[id] = resist;
        }
        changed = true;
    }
    return changed;
}

// Requires min < opt < max, with equality reported as well: 1000, 5000 and 7000 pass, while 1000,
// 7000 and 7000 fail the second check. Testing after the whole packet is read lets the three
// speeds arrive in any order without a false report halfway.
void ValidateEngine(DefaultEngineCinfo& engineCInfo, const WheeledVehicleLayout&) {
    PHYSICS_ASSERT_MSG(engineCInfo.optRPM > engineCInfo.minRPM, "engineCInfo.m_optRPM > engineCInfo.m_minRPM",
                       "Min RPM must be lower than optimal RPM");
    PHYSICS_ASSERT_MSG(engineCInfo.optRPM < engineCInfo.maxRPM, "engineCInfo.m_optRPM < engineCInfo.m_maxRPM",
                       "Max RPM must be higher than optimal RPM");
}

DefaultEngine* CreateEngine(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    DefaultEngineCinfo cinfo;
    DefaultEngine* engine =
        BuildComponent<DefaultEngine>(pPacket, cinfo, vehicle, ReadEngineAttributes, ValidateEngine);
    PHYSICS_ASSERT(engine != nullptr, "engine != 0");
    return engine;
}

void UpdateEngine(const AttributePacket* pPacket, DefaultEngine* pComponent, const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadEngineAttributes, ValidateEngine);
}

// ---- damper ----

bool ReadDamperAttributes(const AttributePacket* pPacket, AngularVelocityDamperCinfo& cinfo,
                          const WheeledVehicleLayout&) {
    if (pPacket == nullptr) return false;
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kDamper); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: {
                COMMAND_VALUE(float, damping, "pDamping");
                cinfo.normalSpinDamping = damping;
                break;
            }
            case 1: {
                COMMAND_VALUE(float, damping, "pDamping");
                cinfo.collisionSpinDamping = damping;
                break;
            }
            case 2: {
                COMMAND_VALUE(float, threshold, "pThreshold");
                cinfo.collisionThreshold = threshold;
                break;
            }
            default:
                continue;
        }
        changed = true;
    }
    return changed;
}

// The damper's values are accepted unchecked; the function exists to fit the shared create and
// update templates.
void ValidateDamper(AngularVelocityDamperCinfo&, const WheeledVehicleLayout&) {}

AngularVelocityDamper* CreateDamper(const AttributePacket* pPacket, const WheeledVehicleLayout& vehicle) {
    // No sizing is needed here: the damper commands set three plain values, none of them per
    // wheel.
    AngularVelocityDamperCinfo cinfo;
    AngularVelocityDamper* damper =
        BuildComponent<AngularVelocityDamper>(pPacket, cinfo, vehicle, ReadDamperAttributes, ValidateDamper);
    PHYSICS_ASSERT(damper != nullptr, "damper != 0");
    return damper;
}

void UpdateDamper(const AttributePacket* pPacket, AngularVelocityDamper* pComponent,
                  const WheeledVehicleLayout& vehicle) {
    UpdateComponent(pPacket, pComponent, vehicle, ReadDamperAttributes, ValidateDamper);
}

// ---- driver input ----

VehicleDriverInput* CreateDriverInput(const AttributePacket*, const WheeledVehicleLayout&) {
    VehicleDriverInput* input = new VehicleDriverInput(DriverInputCinfo{});
    PHYSICS_ASSERT(input != nullptr, "input != 0");
    if (input == nullptr) return nullptr;
    input->m_acceleratorPedal = 0.0f;
    input->m_brakePedal = 0.0f;
    // The handbrake starts engaged while pedals and steering start at zero, so a new vehicle is
    // held until something releases it.
    input->m_handbrake = true;
    input->m_reverse = false;
    input->m_steering = 0.0f;
    return input;
}

// ---- suspension ----

void InitSuspensionInfo(DefaultSuspensionCinfo& cinfo, const WheeledVehicleLayout& vehicle) {
    // Call this before either suspension reader. Both write only inside the arrays' present sizes,
    // and ValidateSuspension expects each array to have one entry per wheel.
    cinfo.Resize(int(AxlesOf(vehicle).wheels));
}

bool ReadSuspensionAttributes(const AttributePacket* pPacket, DefaultSuspensionCinfo& cinfo,
                              const WheeledVehicleLayout& vehicle) {
    if (pPacket == nullptr) return false;
    const Axles axles = AxlesOf(vehicle);
    // Indexed by id / 2, so the order here is part of the command format.
    std::vector<float>* const arrays[] = {&cinfo.wheelsStrength, &cinfo.wheelsDampingCompression,
                                          &cinfo.wheelsDampingRelaxation};
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, kSuspension); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // Rejects other ids before the division below could index past the three arrays.
        if (id > 5) continue;
        float value = 0.0f;
        if (id <= 1) {
            COMMAND_VALUE(float, strength, "pStrength");
            value = strength;
        } else if (id <= 3) {
            COMMAND_VALUE(float, damping, "pDampComp");
            value = damping;
        } else {
            COMMAND_VALUE(float, damping, "pDampRelax");
            value = damping;
        }
        // Even ids are front and odd ones rear. Command 3 gives 3 / 2 = 1 and an odd remainder:
        // damping compression of the rear wheels.
        if (id % 2 == 0) {
            SetFront(*arrays[id / 2], axles, value);
        } else {
            SetRear(*arrays[id / 2], axles, value);
        }
        changed = true;
    }
    return changed;
}

// Checks sizes first, then values, and corrects neither. The per-wheel values come from two
// readers, strengths and dampings from one and lengths from the other, so both should have run
// before this is called.
void ValidateSuspension(DefaultSuspensionCinfo& cinfo, const WheeledVehicleLayout& vehicle) {
    const uint32_t numWheels = uint32_t(AxlesOf(vehicle).wheels);
    // Marked maybe_unused because the assertions are its only users and the name would be
    // unreferenced if they expand to nothing.
    [[maybe_unused]] static constexpr const char* kSizeMessage = "suspension size not equal to number of wheels";
    PHYSICS_ASSERT_MSG(uint32_t(cinfo.wheelsStrength.size()) == numWheels,
                       "static_cast<QvUInt32>(cinfo.m_wheelsStrength.getSize()) == numWheels", "%s", kSizeMessage);
    PHYSICS_ASSERT_MSG(uint32_t(cinfo.wheelsDampingCompression.size()) == numWheels,
                       "static_cast<QvUInt32>(cinfo.m_wheelsDampingCompression.getSize()) == numWheels", "%s",
                       kSizeMessage);
    PHYSICS_ASSERT_MSG(uint32_t(cinfo.wheelsDampingRelaxation.size()) == numWheels,
                       "static_cast<QvUInt32>(cinfo.m_wheelsDampingRelaxation.getSize()) == numWheels", "%s",
                       kSizeMessage);
    PHYSICS_ASSERT_MSG(uint32_t(cinfo.wheelsHardpointCS.size()) == numWheels,
                       "static_cast<QvUInt32>(cinfo.m_wheelsHardpointCS.getSize()) == numWheels", "%s", kSizeMessage);
    PHYSICS_ASSERT_MSG(uint32_t(cinfo.wheelsDirectionCS.size()) == numWheels,
                       "static_cast<QvUInt32>(cinfo.m_wheelsDirectionCS.getSize()) == numWheels", "%s", kSizeMessage);
    PHYSICS_ASSERT_MSG(uint32_t(cinfo.wheelsLength.size()) == numWheels,
                       "static_cast<QvUInt32>(cinfo.m_wheelsLength.getSize()) == numWheels", "%s", kSizeMessage);
    // Per wheel only as far as every array reaches: a short one was reported above.
    const size_t n = std::min({size_t(numWheels), cinfo.wheelsStrength.size(), cinfo.wheelsDampingCompression.size(),
                               cinfo.wheelsDampingRelaxation.size(), cinfo.wheelsLength.size()});
    // Strength, both dampings and length must be above zero. A length of 0 means the wheel's two
    // suspension points coincide or its end point was not read.
    for (size_t x = 0; x < n; ++x) {
        PHYSICS_ASSERT_MSG(cinfo.wheelsStrength[x] > 0.0f, "cinfo.m_wheelsStrength[x] > 0.0f",
                           "Suspension strength must be greater than 0");
        PHYSICS_ASSERT_MSG(cinfo.wheelsDampingCompression[x] > 0.0f, "cinfo.m_wheelsDampingCompression[x] > 0.0f",
                           "Suspension damping compression must be greater than 0");
        PHYSICS_ASSERT_MSG(cinfo.wheelsDampingRelaxation[x] > 0.0f, "cinfo.m_wheelsDampingRelaxation[x] > 0.0f",
                           "Suspension damping relaxation must be greater than 0");
        PHYSICS_ASSERT_MSG(cinfo.wheelsLength[x] > 0.0f, "cinfo.m_wheelsLength[x] > 0.0f",
                           "Suspension length must be greater than 0");
    }
}

// Splits the segment between two points into a direction and a length. From (0, 0, 0) to (0, -0.5,
// 0) the length is 0.5 and the direction (0, -1, 0).
void DirectionAndLength(const Vector4& from, const Vector4& to, Vector4& outDirection, float& outLength) {
    const Vector4 d = to - from;
    outLength = d.Length3();
    outDirection = d.Normalized3();
}

bool ReadWheelSuspensionAttributes(const AttributePacket* pPacket, const char* className, int numWheels,
                                   DefaultSuspensionCinfo& cinfo) {
    if (pPacket == nullptr) return false;
    // A negative wheel count is treated as none.
    const uint32_t n = uint32_t(std::max(0, numWheels));
    bool changed = false;
    for (AttributeCommandIterator it(pPacket, className); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // Ids 0 to n - 1 are the wheels' hardpoints and n to 2n - 1 their end points. With no
        // wheels this skips every command, which also keeps the `id % n` below from dividing by
        // zero.
        if (id >= 2 * n) continue;
        COMMAND_VALUE(Vector4, point, "pVec");
        // With 4 wheels, command 6 is the end point of wheel 2, as 6 % 4 = 2 and 6 is not below 4.
        const size_t w = size_t(id % n);
        // The caller's numWheels may exceed the arrays, so the index is tested against each array
        // written below.
        if (w >= cinfo.wheelsHardpointCS.size() || w >= cinfo.wheelsDirectionCS.size() ||
            w >= cinfo.wheelsLength.size())
            continue;
        if (id < n) {
            cinfo.wheelsHardpointCS[w] = point;
        } else {
            // The end point itself is not stored, only its direction and distance from the
            // hardpoint held at this moment. A wheel's hardpoint command must therefore come
            // before its end point; a hardpoint arriving later does not update direction or
            // length.
            DirectionAndLength(cinfo.wheelsHardpointCS[w], point, cinfo.wheelsDirectionCS[w], cinfo.wheelsLength[w]);
        }
        changed = true;
    }
    return changed;
}

#undef COMMAND_VALUE
