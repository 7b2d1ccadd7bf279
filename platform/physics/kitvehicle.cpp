// The ray-cast vehicle's components: their records, checks and the small
// curves they answer. The vehicle's step is in kitvehiclestep.cpp.

#include "platform/physics/kitvehicle.h"

#include <cmath>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

// Each vehicle component is built from a plain record of settings that is checked for array sizes
// and finite values before it is copied in, so the curves and per-wheel lookups further down read
// the copy without checking again. Steering, engine and transmission turn those settings into an
// angle, a factor or a ratio on request, while the damper changes the chassis's spin directly. The
// framework sits on top: it holds a reference on a vehicle and, as the chassis travels, records a
// fixed-length strip of skid points per wheel from the wheels' contact state.
const ClassInfo DriverInputComponent::s_class = {"DriverInputComponent", &ReferencedObject::s_class};
const ClassInfo DefaultSteering::s_class = {"DefaultSteering", &ReferencedObject::s_class};
const ClassInfo DefaultEngine::s_class = {"DefaultEngine", &ReferencedObject::s_class};
const ClassInfo DefaultTransmission::s_class = {"DefaultTransmission", &ReferencedObject::s_class};
const ClassInfo DefaultBrake::s_class = {"DefaultBrake", &ReferencedObject::s_class};
const ClassInfo DefaultWheels::s_class = {"DefaultWheels", &ReferencedObject::s_class};
const ClassInfo DefaultSuspension::s_class = {"DefaultSuspension", &ReferencedObject::s_class};
const ClassInfo DefaultChassis::s_class = {"DefaultChassis", &ReferencedObject::s_class};
const ClassInfo DefaultAerodynamics::s_class = {"DefaultAerodynamics", &ReferencedObject::s_class};
const ClassInfo VehicleExternalController::s_class = {"VehicleExternalController", &ReferencedObject::s_class};
// The parent here is the controller class rather than the base object, so a walk up the parents
// from a damper passes through VehicleExternalController.
const ClassInfo AngularVelocityDamper::s_class = {"AngularVelocityDamper", &VehicleExternalController::s_class};
const ClassInfo RaycastVehicle::s_class = {"RaycastVehicle", &ReferencedObject::s_class};
const ClassInfo VehicleFramework::s_class = {"VehicleFramework", &ReferencedObject::s_class};

namespace {

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const Vector4& v) { return v.IsFinite3(); }
// Goes through the overloads above element by element, so arrays of floats and of vectors share
// it; an empty array counts as finite.
template <typename T>
bool Finite(const std::vector<T>& values) {
    for (const T& v : values) {
        if (!Finite(v)) return false;
    }
    return true;
}
template <typename... T>
bool AllFinite(const T&... values) {
    return (Finite(values) && ...);
}
template <typename... T>
bool AllSized(size_t n, const T&... arrays) {
    return ((arrays.size() == n) && ...);
}

// A record is taken only when its arrays hold one entry per wheel and every
// value is finite; the text names the component and what is wrong.
bool Accept(bool sized, bool finite, const char* component) {
    // Size is tested first, so a record that fails both tests raises one report, the one about its
    // arrays.
    if (!sized) {
        const std::string text = std::string(component) + ": a per-wheel array does not hold one entry per wheel";
        KIT_ASSERT_MSG(kReportBadArgument, text.c_str());
        return false;
    }
    if (!finite) {
        const std::string text = std::string(component) + ": a value is not finite";
        KIT_ASSERT_MSG(kReportNotFinite, text.c_str());
        return false;
    }
    return true;
}

bool Check(const DefaultSteeringCinfo& c) {
    // The sign test comes before the cast: a count of -1 would otherwise become a huge size_t. The
    // && stops there, so AllSized never sees it.
    return Accept(c.numWheels >= 0 && AllSized(size_t(c.numWheels), c.wheelsDoesSteer),
                  AllFinite(c.maxSteeringAngle, c.maxSpeedFullSteeringAngle), "DefaultSteering");
}
bool Check(const DefaultEngineCinfo& c) {
    return Accept(true,
                  AllFinite(c.minRPM, c.optRPM, c.maxRPM, c.torque, c.torqueFactorAtMinRPM,
                            c.torqueFactorAtMaxRPM, c.resistanceFactorAtMinRPM, c.resistanceFactorAtOptRPM,
                            c.resistanceFactorAtMaxRPM, c.clutchSlipRPM),
                  "DefaultEngine");
}
bool Check(const DefaultTransmissionCinfo& c) {
    // At least one gear is required because GetCurrentRatio indexes gearsRatio without a check,
    // and Init falls back to gear 0. The number of gears is independent of the number of wheels.
    return Accept(c.numWheels >= 0 && !c.gearsRatio.empty() && AllSized(size_t(c.numWheels), c.wheelsTorqueRatio),
                  AllFinite(c.downshiftRPM, c.upshiftRPM, c.primaryTransmissionRatio, c.clutchDelayTime,
                            c.reverseGearRatio, c.gearsRatio, c.wheelsTorqueRatio),
                  "DefaultTransmission");
}
bool Check(const DefaultBrakeCinfo& c) {
    const size_t n = c.numWheels >= 0 ? size_t(c.numWheels) : 0;
    return Accept(c.numWheels >= 0 && AllSized(n, c.wheelsMaxBrakingTorque, c.wheelsMinPedalInputToBlock,
                                               c.wheelsIsConnectedToHandbrake),
                  AllFinite(c.wheelsMaxBrakingTorque, c.wheelsMinPedalInputToBlock, c.wheelsMinTimeToBlock),
                  "DefaultBrake");
}
bool Check(const DefaultWheelsCinfo& c) {
    // There is no wheel count in this record: the length of wheelsRadius sets it, and the other
    // arrays must match.
    const size_t n = c.wheelsRadius.size();
    bool positive = true;
    // This runs before the sizes have been compared, so the loop is bounded by both arrays it
    // reads.
    for (size_t i = 0; i < n && i < c.wheelsMass.size(); ++i) {
        positive = positive && c.wheelsRadius[i] > 0.0f && c.wheelsMass[i] > 0.0f;
    }
    const bool ok = Accept(AllSized(n, c.wheelsAxle, c.wheelsWidth, c.wheelsFriction, c.wheelsViscosityFriction,
                                    c.wheelsMaxFriction, c.wheelsForceFeedbackMultiplier, c.wheelsMass),
                           AllFinite(c.wheelsRadius, c.wheelsWidth, c.wheelsFriction, c.wheelsViscosityFriction,
                                     c.wheelsMaxFriction, c.wheelsForceFeedbackMultiplier, c.wheelsMass),
                           "DefaultWheels");
    // Reported only when Accept has passed, so a record with a wrong size or a NaN radius, which
    // also fails the > 0 test, does not raise a second report.
    if (ok && !positive) {
        KIT_ASSERT_MSG(kReportBadArgument, "DefaultWheels: a wheel's radius or mass is not above 0");
        return false;
    }
    return ok;
}
bool Check(const DefaultSuspensionCinfo& c) {
    // As with the wheels, one array's length (wheelsLength) stands for the wheel count.
    const size_t n = c.wheelsLength.size();
    return Accept(AllSized(n, c.wheelsHardpointCS, c.wheelsDirectionCS, c.wheelsStrength,
                           c.wheelsDampingCompression, c.wheelsDampingRelaxation),
                  AllFinite(c.wheelsHardpointCS, c.wheelsDirectionCS, c.wheelsLength, c.wheelsStrength,
                            c.wheelsDampingCompression, c.wheelsDampingRelaxation),
                  "DefaultSuspension");
}
bool Check(const DefaultChassisCinfo& c) {
    if (!Accept(true, Finite(c.chassisMass), "DefaultChassis")) return false;
    // One axis convention is accepted; any other value is refused with a report.
    KIT_CHECK(c.coordinateSystem == CCS_Y_UP_NEG_X_RIGHT_POS_Z_FORWARD, false, kReportBadArgument);
    return true;
}
bool Check(const DefaultAerodynamicsCinfo& c) {
    return Accept(true,
                  AllFinite(c.airDensity, c.frontalArea, c.dragCoefficient, c.liftCoefficient, c.extraGravityws),
                  "DefaultAerodynamics");
}
bool Check(const AngularVelocityDamperCinfo& c) {
    return Accept(true, AllFinite(c.normalSpinDamping, c.collisionSpinDamping, c.collisionThreshold),
                  "AngularVelocityDamper");
}

// Linear between (x0, y0), (x1, y1) and (x2, y2), flat outside.
float Piecewise(float x, float x0, float y0, float x1, float y1, float x2, float y2) {
    // For example, with (1000, 0.5), (3000, 1.0) and (5000, 0.7), x = 2000 gives 0.5 + 0.5 * 1000
    // / 2000 = 0.75 and x = 4000 gives 0.85. Below 1000 the result stays 0.5, and from 5000 on it
    // stays 0.7.
    if (x <= x0) return y0;
    if (x < x1) return x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
    if (x < x2) return x2 > x1 ? y1 + (y2 - y1) * (x - x1) / (x2 - x1) : y2;
    return y2;
}

}  // namespace

// Create and Init of every component: check, then take the record whole.
#define KIT_VEHICLE_COMPONENT(Component, Cinfo, AfterInit)                 \
    Component* Component::Create(const Cinfo& info) {                      \
        if (!Check(info)) return nullptr;                                  \
        KIT_CHECK_MEMORY(kMemoryClassVehicle, #Component, nullptr);        \
        Component* c = new Component();                                    \
        if (c != nullptr) c->Init(info);                                   \
        return c;                                                          \
    }                                                                      \
    bool Component::Init(const Cinfo& info) {                              \
        if (!Check(info)) return false;                                    \
        m_cinfo = info;                                                    \
        AfterInit;                                                         \
        return true;                                                       \
    }

// A refused Init returns before the assignment, so the component keeps its earlier record and
// state. On an accepted one, the transmission drops to gear 0 if its gear no longer exists (index
// 4 with 3 ratios), which keeps GetCurrentRatio in range. The brake restarts its block times and
// torques at zero, one per wheel, while the wheels are only resized, so those that remain keep
// their state.
KIT_VEHICLE_COMPONENT(DefaultSteering, DefaultSteeringCinfo, )
KIT_VEHICLE_COMPONENT(DefaultEngine, DefaultEngineCinfo, )
KIT_VEHICLE_COMPONENT(DefaultTransmission, DefaultTransmissionCinfo,
                      if (m_currentGear >= int(m_cinfo.gearsRatio.size())) m_currentGear = 0)
KIT_VEHICLE_COMPONENT(DefaultBrake, DefaultBrakeCinfo, m_blockTime.assign(size_t(m_cinfo.numWheels), 0.0f);
                      m_currentTorque.assign(size_t(m_cinfo.numWheels), 0.0f))
KIT_VEHICLE_COMPONENT(DefaultWheels, DefaultWheelsCinfo, m_wheels.resize(m_cinfo.wheelsRadius.size()))
KIT_VEHICLE_COMPONENT(DefaultSuspension, DefaultSuspensionCinfo, )
KIT_VEHICLE_COMPONENT(DefaultChassis, DefaultChassisCinfo, )
KIT_VEHICLE_COMPONENT(DefaultAerodynamics, DefaultAerodynamicsCinfo, )
KIT_VEHICLE_COMPONENT(AngularVelocityDamper, AngularVelocityDamperCinfo, )

#undef KIT_VEHICLE_COMPONENT

float DefaultSteering::CalcSteeringAngle(float input, float forwardSpeed) const {
    float angle = input * m_cinfo.maxSteeringAngle;
    const float speed = std::fabs(forwardSpeed);
    // Above the limit the angle falls off as limit / speed: with a maximum angle of 0.6 and a
    // limit of 10, full input at speed 20 gives 0.3. Reversing is treated alike through the
    // absolute speed. The second test prevents 0 / 0 at standstill when the limit is negative;
    // such a limit gives angle 0 at any other speed.
    if (speed > m_cinfo.maxSpeedFullSteeringAngle && speed > 0.0f) {
        angle *= std::max(0.0f, m_cinfo.maxSpeedFullSteeringAngle) / speed;
    }
    return angle;
}

float DefaultEngine::TorqueFactor(float rpm) const {
    // The factor is fixed at 1 at optRPM, so the record's torque is the value reached there and
    // the two end factors scale it down or up.
    return Piecewise(rpm, m_cinfo.minRPM, m_cinfo.torqueFactorAtMinRPM, m_cinfo.optRPM, 1.0f, m_cinfo.maxRPM,
                     m_cinfo.torqueFactorAtMaxRPM);
}

float DefaultEngine::ResistanceFactor(float rpm) const {
    return Piecewise(rpm, m_cinfo.minRPM, m_cinfo.resistanceFactorAtMinRPM, m_cinfo.optRPM,
                     m_cinfo.resistanceFactorAtOptRPM, m_cinfo.maxRPM, m_cinfo.resistanceFactorAtMaxRPM);
}

float DefaultTransmission::GetCurrentRatio() const {
    // The minus sign turns the drive round, so the record holds the reverse ratio as a positive
    // number: reverse 3 with primary 4 gives -12.
    if (m_reversing) return -m_cinfo.reverseGearRatio * m_cinfo.primaryTransmissionRatio;
    return m_cinfo.gearsRatio[size_t(m_currentGear)] * m_cinfo.primaryTransmissionRatio;
}

const WheelInfo* DefaultWheels::GetWheelInfo(int wheel) const {
    KIT_CHECK(wheel >= 0 && size_t(wheel) < m_wheels.size(), nullptr, kReportBadArgument);
    // The pointer goes into the component's own array, so a later Init that changes the wheel
    // count can leave it dangling.
    return &m_wheels[size_t(wheel)];
}

void AngularVelocityDamper::Apply(RaycastVehicle& vehicle, const StepInfo& step) {
    RigidBody* chassis = vehicle.GetChassis();
    if (chassis == nullptr) return;
    const Vector4 spin = chassis->GetAngularVelocity();
    // The spin's length selects the damping: strictly above the threshold the collision value
    // applies, at or below it the normal one.
    const float damping =
        spin.Length3() > m_cinfo.collisionThreshold ? m_cinfo.collisionSpinDamping : m_cinfo.normalSpinDamping;
    // The share of spin kept this step: damping 2 over 0.016 s keeps 0.968. The clamp at 0 stops a
    // large damping or a long step from reversing the spin.
    const float keep = std::max(0.0f, 1.0f - damping * step.deltaTime);
    if (keep < 1.0f) chassis->SetAngularVelocity(spin * keep);
}

// ---- the framework ----

VehicleFramework* VehicleFramework::Create(const VehicleFrameworkCinfo& info) {
    KIT_CHECK(info.vehicle != nullptr, nullptr, kReportNullObject);
    // The maximum must lie strictly above the minimum because UpdateSkidMarks divides by their
    // difference.
    KIT_CHECK(info.numSkidPoints > 0 && std::isfinite(info.minSkidmarkEnergy) &&
                  std::isfinite(info.maxSkidmarkEnergy) && info.maxSkidmarkEnergy > info.minSkidmarkEnergy,
              nullptr, kReportBadArgument);
    KIT_CHECK_MEMORY(kMemoryClassVehicle, "VehicleFramework", nullptr);
    VehicleFramework* framework = new VehicleFramework();
    if (framework == nullptr) return nullptr;
    framework->m_info = info;
    // Taken only after the checks and the allocation have succeeded, so the failure returns above
    // have nothing to release; the destructor gives it back.
    info.vehicle->AddReference();
    // Two vectors, left and right edge, per skid point: 4 wheels with 16 points take 4 * 32 = 128.
    framework->m_strips.assign(size_t(info.vehicle->GetNumWheels()) * size_t(2 * info.numSkidPoints), Vector4{});
    return framework;
}

VehicleFramework::~VehicleFramework() {
    if (m_info.vehicle != nullptr) m_info.vehicle->RemoveReference();
}

void VehicleFramework::UpdateSkidMarks(const Vector4& chassisDisplacement) {
    // A NaN added to m_travelled would stay there and disturb every later call.
    if (!chassisDisplacement.IsFinite3()) return;
    m_travelled += chassisDisplacement.Length3();
    if (m_travelled < kPointSpacing) return;
    // The remainder carries over so spacing doesn't drift. A move of 2.5 spacings still adds one
    // pair of points and leaves half a spacing.
    m_travelled = std::fmod(m_travelled, kPointSpacing);
    const RaycastVehicle& vehicle = *m_info.vehicle;
    const DefaultWheels* wheels = vehicle.GetInfo().wheels;
    const size_t points = size_t(2 * m_info.numSkidPoints);
    // The strips were sized in Create, so the count is held to what they have room for.
    const int count = std::min(vehicle.GetNumWheels(), int(m_strips.size() / points));
    const Vector4 right = vehicle.GetRightWs();
    const float range = m_info.maxSkidmarkEnergy - m_info.minSkidmarkEnergy;
    for (int w = 0; w < count; ++w) {
        const WheelInfo& wheel = *wheels->GetWheelInfo(w);
        Vector4* strip = &m_strips[size_t(w) * points];
        // Drops the oldest pair at the front and moves the rest down, leaving the last two slots
        // for the new pair. Copying upwards is right because each source lies ahead of its target.
        for (size_t i = 0; i + 2 < points; ++i) strip[i] = strip[i + 2];
        float mark = 0.0f;
        if (wheel.inContact && wheel.skidEnergyDensity > m_info.minSkidmarkEnergy) {
            const float share = std::min(1.0f, (wheel.skidEnergyDensity - m_info.minSkidmarkEnergy) / range);
            // With a range of 10 to 110, an energy of 60 gives share 0.5 and mark 127. The floor
            // of 1 keeps a faint skid distinct from 0, which means no mark.
            mark = std::max(1.0f, std::floor(share * 255.0f));
        }
        const Vector4 half = right * (0.5f * wheels->GetInfo().wheelsWidth[size_t(w)]);
        Vector4 left = wheel.contactPoint - half;
        Vector4 rightPoint = wheel.contactPoint + half;
        // Set after the vector arithmetic so that w carries exactly the mark. Wheels without a
        // skid also get a pair, with mark 0, which keeps all strips in step.
        left.w = rightPoint.w = mark;
        strip[points - 2] = left;
        strip[points - 1] = rightPoint;
    }
}

const Vector4* VehicleFramework::GetSkidStrip(int wheel) const {
    const size_t points = size_t(2 * m_info.numSkidPoints);
    // The whole strip has to fit: with 4 wheels of 32 vectors, wheel 3 ends at 128 and passes,
    // wheel 4 would end at 160 and is refused.
    KIT_CHECK(wheel >= 0 && (size_t(wheel) + 1) * points <= m_strips.size(), nullptr, kReportBadArgument);
    // Pairs run from oldest to newest, left before right. This is the live storage, so the next
    // added point shifts what the caller sees.
    return &m_strips[size_t(wheel) * points];
}

}  // namespace PhysicsKit
