// The ray-cast vehicle itself: building it from its record and its step
// (wheel rays, steering, drivetrain, suspension, tyres, aerodynamics).
// The model and its units: docs/physics/vehicle.md.

#include <cmath>
#include <utility>

#include "platform/physics/kitinternal.h"
#include "platform/physics/kitvehicle.h"

namespace PhysicsKit {

namespace {

constexpr float kTwoPi = 6.2831855f;
// About 9.55, so a wheel or shaft turning at 100 rad/s reads about 955 rpm.
constexpr float kRadPerSecToRpm = 60.0f / kTwoPi;
// Enters the step through the static load that scales the skid value; the suspension answers
// compression and closing speed, not weight.
constexpr float kGravity = 9.8f;
// Skid value per m/s of slip on a wheel carrying its static share of the car.
constexpr float kSkidPerSlip = 25.0f;

// The chassis-space axes of the one coordinate system the chassis knows.
constexpr Vector4 kUpCs{0.0f, 1.0f, 0.0f, 0.0f};
constexpr Vector4 kForwardCs{0.0f, 0.0f, 1.0f, 0.0f};
constexpr Vector4 kRightCs{-1.0f, 0.0f, 0.0f, 0.0f};

// The finite test comes first because a NaN fails both comparisons and would pass straight
// through. An infinite value also becomes 0, not the nearer limit.
float Clamp(float v, float lo, float hi) {
    if (!std::isfinite(v)) return 0.0f;
    return v < lo ? lo : (v > hi ? hi : v);
}

Vector4 Rotate(const Quaternion& q, const Vector4& v) { return Rotation::FromQuaternion(q) * v; }

// The nearest hit that is not the chassis itself.
class WheelRayCollector : public RayHitCollector {
public:
    explicit WheelRayCollector(const Collidable* chassis) : m_chassis(chassis) {}
    void AddRayHit(const CdBody& body, const WorldRayCastOutput& hit) override {
        // With the limit kept at the fraction of the hit held, a later hit replaces it when
        // strictly nearer; of two at the same fraction the first stays.
        if (body.rootCollidable == m_chassis || hit.hitFraction >= m_earlyOutHitFraction) return;
        m_hit = hit;
        m_earlyOutHitFraction = hit.hitFraction;
    }
    const WorldRayCastOutput& GetHit() const { return m_hit; }

private:
    const Collidable* m_chassis;
    WorldRayCastOutput m_hit;
};

// Every object a vehicle record names that the vehicle holds a reference on.
template <typename F>
void ForEachHeld(const RaycastVehicleCinfo& info, F&& f) {
    // The world is not in this list, so the vehicle takes no reference on it and its owner has to
    // keep it alive as long as the vehicle.
    ReferencedObject* const held[] = {info.chassis,      info.wheels,       info.driverInput,
                                      info.steering,     info.engine,       info.transmission,
                                      info.brake,        info.aerodynamics, info.suspension,
                                      info.chassisMotionState};
    for (ReferencedObject* object : held) {
        // A vehicle whose Init was refused still has an empty record, and its destructor walks it,
        // hence the null test. Controllers need none, since Init refuses a null one before a
        // record is stored.
        if (object != nullptr) f(*object);
    }
    for (VehicleExternalController* c : info.externalVehicleControllers) f(*c);
}

}  // namespace

RaycastVehicle* RaycastVehicle::Create(const RaycastVehicleCinfo& info) {
    KIT_CHECK_MEMORY(kMemoryClassVehicle, "RaycastVehicle", nullptr);
    return InitOrRelease(new RaycastVehicle(), info);
}

RaycastVehicle::~RaycastVehicle() { ReleaseAll(); }

void RaycastVehicle::ReleaseAll() {
    ForEachHeld(m_info, [](ReferencedObject& object) { object.RemoveReference(); });
    // Clearing the record makes a second call release nothing, so Init and the destructor can both
    // go through here.
    m_info = RaycastVehicleCinfo{};
}

// All checks come before the first change, which is what lets a refused record leave both the
// vehicle and the chassis body as they were.
bool RaycastVehicle::Init(const RaycastVehicleCinfo& info) {
    KIT_CHECK(info.chassis != nullptr && info.wheels != nullptr && info.driverInput != nullptr &&
                  info.steering != nullptr && info.engine != nullptr && info.transmission != nullptr &&
                  info.brake != nullptr && info.aerodynamics != nullptr && info.suspension != nullptr &&
                  info.chassisMotionState != nullptr && info.world != nullptr,
              false, kReportNullObject);
    for (const VehicleExternalController* c : info.externalVehicleControllers) {
        KIT_CHECK(c != nullptr, false, kReportNullObject);
    }
    const size_t n = info.wheels->GetInfo().wheelsRadius.size();
    // The radius array sets the wheel count and the other per-wheel components must match it,
    // because the step indexes all of them with one wheel number. The int8_t counts mean that more
    // than 127 wheels cannot match.
    const bool sized = n > 0 && size_t(info.steering->GetInfo().numWheels) == n &&
                       size_t(info.transmission->GetInfo().numWheels) == n &&
                       size_t(info.brake->GetInfo().numWheels) == n &&
                       info.suspension->GetInfo().wheelsLength.size() == n;
    if (!sized) {
        KIT_ASSERT_MSG(kReportBadArgument, "RaycastVehicle: the components do not agree on the number of wheels");
        return false;
    }
    const bool finite = std::isfinite(info.frictionEqualizer) && std::isfinite(info.torqueRollFactor) &&
                        std::isfinite(info.torquePitchFactor) && std::isfinite(info.torqueYawFactor) &&
                        std::isfinite(info.extraTorqueFactor) &&
                        std::isfinite(info.maxVelocityForPositionalFriction) &&
                        std::isfinite(info.normalClippingAngle);
    KIT_CHECK(finite, false, kReportNotFinite);
    // Ordered by body axis: x is the side axis (pitch), y is up (yaw) and z is forward (roll). The
    // inertia columns below rely on this order.
    const float unit[3] = {info.chassisUnitInertiaPitch, info.chassisUnitInertiaYaw, info.chassisUnitInertiaRoll};
    const float mass = info.chassis->GetInfo().chassisMass;
    // One product tests all three values, since a NaN or infinite factor makes it non-finite;
    // factors so large that the product overflows are refused too.
    KIT_CHECK(std::isfinite(unit[0] * unit[1] * unit[2]) && unit[0] > 0.0f && unit[1] > 0.0f && unit[2] > 0.0f &&
                  mass > 0.0f,
              false, kReportBadArgument);

    // The body carries the real mass from now on; its unit inertia scales with it.
    Rotation inertia;
    // A diagonal tensor: a unit inertia of 1.5 with a mass of 1000 kg gives 1500 kg m^2 about that
    // axis.
    for (int axis = 0; axis < 3; ++axis) inertia.col[axis] = Rotation::Identity().col[axis] * (unit[axis] * mass);
    info.chassisMotionState->SetMass(mass);
    info.chassisMotionState->SetInertiaLocal(inertia);

    // References on the new objects first: a record may name the ones held
    // (or be the vehicle's own).
    RaycastVehicleCinfo next = info;
    ForEachHeld(next, [](ReferencedObject& object) { object.AddReference(); });
    ReleaseAll();
    // The argument may have been the vehicle's own record, which ReleaseAll has just emptied, so
    // from here on read m_info and not info.
    m_info = std::move(next);
    m_numWheels = int(n);
    DefaultWheels& wheels = *m_info.wheels;
    // An unchanged wheel count keeps the wheel states, so spin and contact data carry over when a
    // vehicle is re-initialised with the same wheels.
    if (wheels.m_wheels.size() != n) wheels.m_wheels.resize(n);
    const DefaultSuspensionCinfo& suspension = m_info.suspension->GetInfo();
    for (size_t w = 0; w < n; ++w) {
        wheels.m_wheels[w].currentSuspensionLength = suspension.wheelsLength[w];
        // This is +x, the car's left. A positive turn about it carries the top of the wheel
        // forward, which matches a positive spinVelocity rolling forward.
        wheels.m_wheels[w].spinAxisCs = kRightCs * -1.0f;
    }
    return true;
}

void RaycastVehicle::GetCinfo(RaycastVehicleCinfo& info) const { info = m_info; }

Vector4 RaycastVehicle::GetUpWs() const { return GetChassis()->GetTransform().rotation * kUpCs; }
Vector4 RaycastVehicle::GetForwardWs() const { return GetChassis()->GetTransform().rotation * kForwardCs; }
Vector4 RaycastVehicle::GetRightWs() const { return GetChassis()->GetTransform().rotation * kRightCs; }

float RaycastVehicle::GetForwardSpeed() const {
    // The null test has to guard GetForwardWs as well, which reads the chassis transform without a
    // test of its own.
    return GetChassis() != nullptr ? GetChassis()->GetLinearVelocity().Dot3(GetForwardWs()) : 0.0f;
}

void RaycastVehicle::GetSurfaceFriction(const WorldRayCastOutput&, float&) const {}

// Refreshes the contact half of a wheel's state. Suspension force, slip and spin are left to Step,
// so after a bare UpdateWheelsRaycast they still hold the last step's values.
void RaycastVehicle::CastWheel(int w, const Transform& chassis) {
    const DefaultSuspensionCinfo& suspension = m_info.suspension->GetInfo();
    WheelInfo& wheel = m_info.wheels->m_wheels[size_t(w)];
    const float radius = m_info.wheels->GetInfo().wheelsRadius[size_t(w)];
    const float length = suspension.wheelsLength[size_t(w)];
    const Vector4 from = chassis.TransformPoint(suspension.wheelsHardpointCS[size_t(w)]);
    // Must be unit length, because hit fractions are turned into metres by multiplying with the
    // reach.
    const Vector4 direction = (chassis.rotation * suspension.wheelsDirectionCS[size_t(w)]).Normalized3();
    // The ray runs to the bottom of the tyre at full extension. With length 0.35 and radius 0.4
    // the reach is 0.75 m; a hit at fraction 0.8 lies 0.6 m down and leaves a suspension length of
    // 0.2 m.
    const float reach = length + radius;

    WorldRayCastInput ray;
    ray.from = from;
    ray.to = from + direction * reach;
    ray.filterInfo = m_info.wheels->GetInfo().wheelCollisionFilterInfo;
    ray.enableShapeCollectionFilter = true;
    // The ray starts at the hardpoint, which may lie inside the chassis shape, so the chassis's
    // own collidable has to be left out.
    WheelRayCollector collector(m_info.chassisMotionState->GetCollidable());
    m_info.world->CastRay(ray, collector);
    const WorldRayCastOutput& hit = collector.GetHit();
    if (!hit.HasHit()) {
        wheel.inContact = false;
        wheel.contactCollidable = nullptr;
        wheel.contactShapeKey = kInvalidShapeKey;
        // In the air the wheel hangs at full length, which also means zero compression.
        wheel.currentSuspensionLength = length;
        wheel.contactPoint = ray.to;
        wheel.contactNormal = -direction;
        wheel.surfaceFriction = 1.0f;
        return;
    }
    wheel.inContact = true;
    wheel.contactCollidable = hit.rootCollidable;
    wheel.contactShapeKey = hit.shapeKey;
    wheel.contactPoint = from + direction * (reach * hit.hitFraction);
    wheel.contactPoint.w = 1.0f;
    // Normalised because the dot product below is compared with a cosine: at the default 0.1,
    // normals more than about 84 degrees away from the reversed ray are replaced.
    Vector4 normal = hit.normal.Normalized3();
    // A wall met edge-on would push the car sideways: such normals count as
    // facing the wheel.
    if (normal.Dot3(-direction) < m_info.normalClippingAngle) normal = -direction;
    wheel.contactNormal = normal;
    // Ground closer to the hardpoint than the wheel radius would give a negative length; stopping
    // at 0 caps the spring at its full compression.
    wheel.currentSuspensionLength = Clamp(reach * hit.hitFraction - radius, 0.0f, length);
    float friction = 1.0f;
    const WorldObject* owner = hit.rootCollidable->GetOwner();
    // The owner can be another kind of world object, so its class is tested before the cast;
    // anything but a rigid body keeps the friction of 1.
    if (owner != nullptr && owner->GetClass().IsA(RigidBody::s_class)) {
        friction = static_cast<const RigidBody*>(owner)->GetFriction();
    }
    GetSurfaceFriction(hit, friction);
    // GetSurfaceFriction can be overridden, so its answer is checked here: a negative or
    // non-finite friction counts as no grip and cannot spread into the impulses.
    wheel.surfaceFriction = std::isfinite(friction) && friction >= 0.0f ? friction : 0.0f;
}

void RaycastVehicle::UpdateWheelsRaycast(const StepInfo&) {
    const Transform chassis = GetChassis()->GetTransform();
    for (int w = 0; w < m_numWheels; ++w) CastWheel(w, chassis);
}

void RaycastVehicle::Step(const StepInfo& step) {
    const float dt = step.deltaTime;
    // Written as a negated comparison so that a NaN step is turned away along with zero and
    // negative ones. An early return changes no wheel state and runs no controllers.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    RigidBody* chassis = m_info.chassisMotionState;
    btRigidBody* body = chassis->GetBulletBody();
    if (body == nullptr || chassis->GetMotionType() == MOTION_FIXED) return;

    UpdateWheelsRaycast(step);

    const DriverInputComponent& input = *m_info.driverInput;
    const float accelerator = Clamp(input.m_acceleratorPedal, 0.0f, 1.0f);
    const float brakePedal = Clamp(input.m_brakePedal, 0.0f, 1.0f);
    const float steeringInput = Clamp(input.m_steering, -1.0f, 1.0f);
    // Bullet lets resting bodies sleep, and an impulse alone does not wake one. The brake pedal,
    // the handbrake and the reverse switch do not wake the car.
    if (accelerator > 0.0f || steeringInput != 0.0f) body->activate();

    const Transform frame = chassis->GetTransform();
    const Vector4 up = frame.rotation * kUpCs;
    const Vector4 forward = frame.rotation * kForwardCs;
    const Vector4 right = frame.rotation * kRightCs;
    const float mass = m_info.chassis->GetInfo().chassisMass;
    const float forwardSpeed = FromBt(body->getLinearVelocity()).Dot3(forward);

    // Steering: positive input turns to the right, a negative turn about up.
    DefaultSteering& steering = *m_info.steering;
    const float angle = steering.CalcSteeringAngle(steeringInput, forwardSpeed);
    steering.m_currentAngle = angle;
    const Quaternion steered = Quaternion::FromAxisAngle(kUpCs, -angle);
    DefaultWheels& wheels = *m_info.wheels;
    const DefaultWheelsCinfo& wheelInfo = wheels.GetInfo();
    for (int w = 0; w < m_numWheels; ++w) {
        wheels.m_wheels[size_t(w)].steeringOrientationCs =
            steering.GetInfo().wheelsDoesSteer[size_t(w)] ? steered : Quaternion{};
    }

    // Drivetrain: the transmission's RPM from the driven wheels' spin.
    DefaultTransmission& transmission = *m_info.transmission;
    DefaultEngine& engine = *m_info.engine;
    const DefaultTransmissionCinfo& gears = transmission.GetInfo();
    const DefaultEngineCinfo& curve = engine.GetInfo();
    transmission.m_reversing = input.m_reverse;
    // Leaving reverse therefore starts again in the lowest forward gear.
    if (transmission.m_reversing) transmission.m_currentGear = 0;
    float drivenSpin = 0.0f;
    for (int w = 0; w < m_numWheels; ++w) {
        // Weighted by torque share: with shares adding up to 1 this is the mean spin of the driven
        // wheels, and a wheel with share 0 does not count. The spins are those the previous step
        // left.
        drivenSpin += gears.wheelsTorqueRatio[size_t(w)] * wheels.m_wheels[size_t(w)].spinVelocity;
    }
    float ratio = transmission.GetCurrentRatio();
    // The ratio is negative in reverse, hence the absolute value. At a ratio of 12, wheels at 30
    // rad/s give 360 rad/s, about 3438 rpm.
    const float transmissionRpm = std::fabs(drivenSpin * ratio) * kRadPerSecToRpm;
    // No further shift while the delay runs, so the gears change one at a time.
    if (!transmission.m_reversing && transmission.m_clutchDelayLeft <= 0.0f) {
        const int last = int(gears.gearsRatio.size()) - 1;
        // The shift limits need a wide gap. Where the ratio scales with the gear, going from 3.0
        // to 2.0 at 5000 rpm leaves about 3333, still above the 2000 downshift limit, so the
        // gearbox does not hunt.
        if (transmissionRpm > gears.upshiftRPM && transmission.m_currentGear < last) {
            ++transmission.m_currentGear;
            transmission.m_clutchDelayLeft = gears.clutchDelayTime;
        } else if (transmissionRpm < gears.downshiftRPM && transmission.m_currentGear > 0) {
            --transmission.m_currentGear;
            transmission.m_clutchDelayLeft = gears.clutchDelayTime;
        }
        // Read again because the gear may have changed; the wheel loop needs the ratio of the new
        // gear.
        ratio = transmission.GetCurrentRatio();
    }
    float rpm = transmissionRpm;
    if (accelerator > 0.0f && rpm < curve.clutchSlipRPM) rpm = curve.clutchSlipRPM;  // the clutch slips
    // At standstill the wheels give 0 rpm: with the default values that becomes the 1000 rpm idle
    // without pedal and the 2000 rpm clutch slip with it.
    rpm = Clamp(rpm, curve.minRPM, curve.maxRPM);
    float driveTorque = accelerator * curve.torque * engine.TorqueFactor(rpm);
    // Tests the wheel-side RPM, because rpm has already been cut to maxRPM and may sit there
    // through clutch slip alone.
    if (transmissionRpm >= curve.maxRPM) driveTorque = 0.0f;  // the limiter
    // With the default record this is 150 N m at 6000 rpm but about 4 N m at 1000. The floor of 1
    // avoids dividing by a zero maxRPM.
    const float resistance = engine.ResistanceFactor(rpm) * curve.torque * (rpm / std::max(curve.maxRPM, 1.0f));
    engine.m_rpm = rpm;
    // The net value is for reading back. The wheels get the two parts separately: drive torque
    // spins them, and resistance joins the brake torque, which can stop a wheel but not turn it
    // backward.
    engine.m_torque = driveTorque - resistance;
    // Taken before the countdown, so the step that shifts already runs without drive. A 0.1 s
    // delay at 0.05 s per step cuts the drive for two steps.
    const bool clutched = transmission.m_clutchDelayLeft <= 0.0f;
    if (!clutched) transmission.m_clutchDelayLeft -= dt;

    // Brakes: a wheel blocks after its pedal has been held long enough, or
    // at once on the handbrake.
    DefaultBrake& brake = *m_info.brake;
    const DefaultBrakeCinfo& brakes = brake.GetInfo();
    const float speed = FromBt(body->getLinearVelocity()).Length3();
    // A slow car without throttle is treated as if its wheels were locked, even with the brake
    // released, which keeps it from creeping down a slope.
    const bool holding = speed < m_info.maxVelocityForPositionalFriction && accelerator <= 0.0f;

    // Friction the equaliser blends toward the mean over the wheels on the ground.
    float meanGrip = 0.0f;
    int contacts = 0;
    for (int w = 0; w < m_numWheels; ++w) {
        const WheelInfo& wheel = wheels.m_wheels[size_t(w)];
        if (!wheel.inContact) continue;
        meanGrip += wheelInfo.wheelsMaxFriction[size_t(w)] * wheel.surfaceFriction;
        ++contacts;
    }
    if (contacts > 0) meanGrip /= float(contacts);
    // Each wheel solves for its own part of the chassis mass. Without the split, four wheels would
    // each cancel the whole sliding speed and together overshoot it.
    const float share = contacts > 0 ? 1.0f / float(contacts) : 1.0f;
    // 1000 kg on four wheels gives 2450 N per wheel.
    const float staticLoad = mass * kGravity / float(m_numWheels);

    const btVector3 centre = body->getCenterOfMassPosition();
    btVector3 linearImpulse(0, 0, 0);
    btVector3 angularImpulse(0, 0, 0);
    const btVector3 btUp = ToBt(up), btForward = ToBt(forward), btRight = ToBt(right);
    // Velocities are read once and impulses are summed until after the loop, so each wheel sees
    // the same chassis motion and the wheel order does not favour one.
    const btVector3 linearVelocity = body->getLinearVelocity();
    const btVector3 angularVelocity = body->getAngularVelocity();

    for (int w = 0; w < m_numWheels; ++w) {
        WheelInfo& wheel = wheels.m_wheels[size_t(w)];
        const size_t i = size_t(w);
        const float radius = wheelInfo.wheelsRadius[i];
        // A solid disc, half m r^2: 10 kg at 0.4 m gives 0.8 kg m^2. The floor keeps the divisions
        // by it finite.
        const float wheelInertia = std::max(0.5f * wheelInfo.wheelsMass[i] * radius * radius, 1e-4f);
        const float drive = clutched ? driveTorque * ratio * gears.wheelsTorqueRatio[i] : 0.0f;
        float brakeTorque = brakePedal * brakes.wheelsMaxBrakingTorque[i] +
                            resistance * std::fabs(ratio) * gears.wheelsTorqueRatio[i];
        brake.m_currentTorque[i] = brakeTorque;
        bool blocked = false;
        if (input.m_handbrake && brakes.wheelsIsConnectedToHandbrake[i]) {
            blocked = true;
        } else if (brakePedal > 0.0f && brakePedal >= brakes.wheelsMinPedalInputToBlock[i]) {
            // The time adds up while the pedal stays at or above the blocking input. With the
            // defaults, 0.9 pedal held for 0.5 s locks the wheel; easing off below that starts the
            // count again.
            brake.m_blockTime[i] += dt;
            blocked = brake.m_blockTime[i] >= brakes.wheelsMinTimeToBlock;
        } else {
            brake.m_blockTime[i] = 0.0f;
        }
        if (input.m_handbrake && !brakes.wheelsIsConnectedToHandbrake[i]) brake.m_blockTime[i] = 0.0f;
        wheel.isBlocked = blocked;

        if (!wheel.inContact) {
            wheel.suspensionForce = 0.0f;
            wheel.suspensionClosingSpeed = 0.0f;
            wheel.forwardSlipVelocity = wheel.sideSlipVelocity = wheel.skidEnergyDensity = 0.0f;
            float spin = blocked ? 0.0f : wheel.spinVelocity + drive * dt / wheelInertia;
            const float stop = brakeTorque * dt / wheelInertia;
            // A brake can take a spin to zero but not past it. With 750 N m, 0.8 kg m^2 and a 1/60
            // s step, stop is about 15.6 rad/s: a spin of 40 falls to 24.4 and one of 10 to 0.
            spin = std::fabs(spin) <= stop ? 0.0f : spin - std::copysign(stop, spin);
            wheel.spinVelocity = spin;
            wheel.spinAngle = std::fmod(wheel.spinAngle + spin * dt, kTwoPi);
            continue;
        }

        // Suspension: a spring and damper per kg of chassis along the contact normal.
        const btVector3 normal = ToBt(wheel.contactNormal);
        const btVector3 point = ToBt(wheel.contactPoint);
        const btVector3 arm = point - centre;
        // Velocity of the chassis at the contact point, its spin included, so a rolling or
        // pitching car loads and slides each wheel differently.
        const btVector3 pointVelocity = linearVelocity + angularVelocity.cross(arm);
        const float length = m_info.suspension->GetInfo().wheelsLength[i];
        const float compression = length - wheel.currentSuspensionLength;
        // The normal points from the ground toward the car, so a chassis moving down gives a
        // negative dot product and a positive closing speed.
        const float closing = -float(pointVelocity.dot(normal));
        const DefaultSuspensionCinfo& springs = m_info.suspension->GetInfo();
        const float damping = closing > 0.0f ? springs.wheelsDampingCompression[i] : springs.wheelsDampingRelaxation[i];
        // At 1000 kg, strength 50, 0.15 m of compression and 0.5 m/s closing with damping 3, this
        // is 7500 + 1500 = 9000 N. Fast rebound could turn the sum negative, and the lower limit
        // keeps the ground from pulling the car down.
        const float load = std::max(0.0f, mass * (springs.wheelsStrength[i] * compression + damping * closing));
        wheel.suspensionForce = load;
        wheel.suspensionClosingSpeed = closing;
        linearImpulse += normal * (load * dt);
        angularImpulse += arm.cross(normal * (load * dt));

        // Tyre axes on the contact plane.
        const btVector3 heading = ToBt(frame.rotation * Rotate(wheel.steeringOrientationCs, kForwardCs));
        btVector3 along = heading - normal * heading.dot(normal);
        // A heading almost parallel to the normal leaves no direction on the plane, and
        // normalising it would divide by nearly zero.
        if (along.length2() < 1e-8f) along = btForward;
        along.normalize();
        // Forward cross up is right, so a positive side speed means sliding to the right.
        const btVector3 side = along.cross(normal);
        const float groundSpeed = float(pointVelocity.dot(along));
        const float sideSpeed = float(pointVelocity.dot(side));
        // Bullet's denominator is the inverse of the mass felt at this point along this axis, so
        // its reciprocal turns a speed change into an impulse.
        const float alongMass = share / std::max(body->computeImpulseDenominator(point, along), 1e-8f);
        const float sideMass = share / std::max(body->computeImpulseDenominator(point, side), 1e-8f);

        // Longitudinal: the wheel and its share of the chassis roll together
        // unless the tyre lets go; the brake works on both.
        const float wheelMass = wheelInertia / (radius * radius);
        float spin = wheel.spinVelocity + drive * dt / wheelInertia;
        float alongImpulse;
        float rolled;
        if (blocked || holding) {
            alongImpulse = -groundSpeed * alongMass;
            rolled = 0.0f;
        } else {
            // The speed at which both meet with momentum kept: 245 kg at 10 m/s and a 5 kg rim at
            // 15 m/s settle at 10.1 m/s, an impulse of 24.5 N s on the chassis.
            const float common = (alongMass * groundSpeed + wheelMass * spin * radius) / (alongMass + wheelMass);
            const float stopImpulse = std::fabs(common) * (alongMass + wheelMass);
            // Capped at what stops wheel and chassis share together, so hard braking ends at rest
            // instead of pushing the car backward.
            const float braking = std::min(brakeTorque * dt / radius, stopImpulse);
            rolled = common - std::copysign(braking, common) / (alongMass + wheelMass);
            alongImpulse = alongMass * (rolled - groundSpeed);
        }
        // Rolling drag grows with ground speed. It is added before the grip test, so it counts
        // against the tyre's limit too.
        alongImpulse -= wheelInfo.wheelsViscosityFriction[i] * groundSpeed * mass * share * dt;
        float sideImpulse = -sideSpeed * sideMass;

        float grip = wheelInfo.wheelsMaxFriction[i] * wheel.surfaceFriction;
        float slide = wheelInfo.wheelsFriction[i] * wheel.surfaceFriction;
        if (meanGrip > 0.0f) {
            // With the equaliser at 0.5, a grip of 2.0 against a mean of 1.5 drops to 1.75.
            // Sliding friction moves by the same amount, which is why it needs its own floor at 0.
            const float toward = m_info.frictionEqualizer * (meanGrip - grip);
            grip += toward;
            slide = std::max(0.0f, slide + toward);
        }
        // Forward and side impulses share one limit, so a tyre braking hard has less left for
        // cornering.
        const float demand = std::sqrt(alongImpulse * alongImpulse + sideImpulse * sideImpulse);
        const bool sliding = demand > grip * load * dt;
        if (sliding && demand > 0.0f) {
            // Both parts shrink by one factor, which keeps the direction of the force. A demand of
            // 400 N s with slide 1.25, 9000 N and a 1/60 s step is cut to 187.5, a scale of about
            // 0.47.
            const float scale = slide * load * dt / demand;
            alongImpulse *= scale;
            sideImpulse *= scale;
            if (blocked) {
                spin = 0.0f;
            } else {
                // The road's reaction: the impulse that pushes the car forward slows the wheel,
                // and one that holds the car back speeds it up. Here spin already contains this
                // step's drive.
                spin -= alongImpulse * radius / wheelInertia;
                const float stop = brakeTorque * dt / wheelInertia;
                spin = std::fabs(spin) <= stop ? 0.0f : spin - std::copysign(stop, spin);
            }
        } else {
            // With grip the rim moves at the common speed, which is 0 for a blocked or held wheel.
            spin = rolled / radius;
        }
        wheel.spinVelocity = spin;
        wheel.spinAngle = std::fmod(wheel.spinAngle + spin * dt, kTwoPi);
        wheel.forwardSlipVelocity = spin * radius - groundSpeed;
        wheel.sideSlipVelocity = sideSpeed;
        const float slip = std::sqrt(wheel.forwardSlipVelocity * wheel.forwardSlipVelocity + sideSpeed * sideSpeed);
        // At the static load, 4 m/s of slip gives 100 and 40 m/s gives 1000, the default minimum
        // and maximum skidmark energies of the framework.
        wheel.skidEnergyDensity = sliding ? kSkidPerSlip * slip * load / staticLoad : 0.0f;

        // Friction reaches the chassis with its roll, pitch and yaw torques scaled.
        const btVector3 friction = along * alongImpulse + side * sideImpulse;
        linearImpulse += friction;
        const btVector3 torque = arm.cross(friction);
        // The linear push above goes in whole; the factors weaken just its turning effect, so the
        // tyres roll and pitch the body less. The suspension's torque was added unscaled.
        angularImpulse += btForward * (torque.dot(btForward) * m_info.torqueRollFactor) +
                          btRight * (torque.dot(btRight) * m_info.torquePitchFactor) +
                          btUp * (torque.dot(btUp) * m_info.torqueYawFactor);
    }

    // Aerodynamics: drag against the motion, lift along up, extra gravity.
    const DefaultAerodynamicsCinfo& air = m_info.aerodynamics->GetInfo();
    const float pressure = 0.5f * air.airDensity * air.frontalArea;
    const btVector3 velocity = body->getLinearVelocity();
    // Multiplying the velocity by its own length makes drag grow with the square of the speed and
    // point against the motion: about 410 N at 30 m/s with the default values.
    linearImpulse += velocity * (-pressure * air.dragCoefficient * float(velocity.length()) * dt);
    linearImpulse += btUp * (pressure * air.liftCoefficient * forwardSpeed * forwardSpeed * dt);
    linearImpulse += ToBt(air.extraGravityws) * (mass * dt);
    // A right turn is negative about up, hence the subtraction. The inertia factor repeats what
    // Init gave the body, so extraTorqueFactor stays an angular acceleration whatever the mass.
    angularImpulse -= btUp * (m_info.extraTorqueFactor * steeringInput * m_info.chassisUnitInertiaYaw * mass * dt);

    // Both sums already contain the step time, so they go in as impulses, not as forces.
    body->applyCentralImpulse(linearImpulse);
    body->applyTorqueImpulse(angularImpulse);

    // Controllers run in the record's order and see the velocities with this step's impulses
    // applied. One must not call Init on the vehicle from Apply, since that replaces the list
    // being walked.
    for (VehicleExternalController* controller : m_info.externalVehicleControllers) controller->Apply(*this, step);
}

}  // namespace PhysicsKit
