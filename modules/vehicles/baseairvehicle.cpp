// The air vehicles' flight model: settings, the yaw, vertical and horizontal
// laws, and the move through the character controller.
#include "modules/vehicles/baseairvehicle.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/vehicles/vehiclecommand.h"
#include "physics/physicsconversions.h"
#include "platform/physics/kitcharacter.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

constexpr float kFltEpsilon = 1.1920929e-7f;
// Below this an error or a sideways part counts as none.
constexpr float kTiny = 0.0001f;
// The smoothing weight: 0.1 far from the desired velocity, up to 0.4 at it.
constexpr float kSmoothFar = 0.1f;
// Added on top of kSmoothFar rather than used alone: the weight reaches 0.1 + 0.3 = 0.4 as the
// error goes to 0.
constexpr float kSmoothNear = 0.3f;

// The fourth component is 1 for a position and 0 for a velocity; Move passes each accordingly.
PhysicsKit::Vector4 ToKit(const QvV3d& v, float w) { return {v.x, v.y, v.z, w}; }
QvV3d FromKit(const PhysicsKit::Vector4& v) { return {v.x, v.y, v.z}; }

}  // namespace

const ClassID BaseAirVehicle::s_classId = "BaseAirVehicle";

// The member initialiser leaves the flight matrix all zero, so the axes are set here; GetRight and
// GetAt then answer unit vectors even before the first placement.
BaseAirVehicle::BaseAirVehicle(const AttributePacket* pPacket) : BaseVehicle(pPacket, kTickPriority) {
    m_flightMatrix.right = {1.0f, 0.0f, 0.0f};
    m_flightMatrix.up = {0.0f, 1.0f, 0.0f};
    m_flightMatrix.at = {0.0f, 0.0f, 1.0f};
}

BaseAirVehicle::~BaseAirVehicle() {
    // Gives up the reference this object holds from Create. The phantom is left alone, since the
    // subclass owns it.
    if (m_pCharacterProxy != nullptr) m_pCharacterProxy->RemoveReference();
    m_pCharacterProxy = nullptr;
    m_stateMachineTree.RemoveRoot();
}

bool BaseAirVehicle::QueryInterface(ClassID classId, void** ppInterface) {
    // The pointer comparison settles the usual case without reading the string; the text
    // comparison accepts an equal name stored elsewhere. A null id falls through to the base.
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, s_classId) == 0)) {
        *ppInterface = this;
        return true;
    }
    return BaseVehicle::QueryInterface(classId, ppInterface);
}

void BaseAirVehicle::HandleAttributes(const AttributePacket* pPacket) {
    // The base goes first: a matrix in the packet places the vehicle and resets its motion before
    // the settings below are read.
    BaseVehicle::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    // Indexed by command id, so the order must follow the CMD_ enum. It only names the field when
    // a value is missing.
    [[maybe_unused]] static const char* const kNames[NUM_FLIGHT_SETTINGS] = {
        "maxSpeed", "horizontalAcceleration", "sideDamping", "maxClimbSpeed", "climbAcceleration",
        "maxDescentSpeed", "descentAcceleration", "maxYawRate", "yawAcceleration"};
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // Keeps the id within both kNames and m_settings; other commands are passed over.
        if (id >= NUM_FLIGHT_SETTINGS) continue;
        COMMAND_VALUE(float, value, kNames[id]);
        // Only the top speed is converted: 100 miles per hour is stored as about 44.7 units per
        // second. The yaw rate stays in degrees.
        m_settings[id] = id == CMD_MaxSpeed ? value * kMphToUnits : value;
    }
}

// --- Placement -----------------------------------------------------------------

void BaseAirVehicle::CopyEntityMatrix() {
    // Without an entity matrix the flight matrix keeps its last value. Motion is not touched here,
    // so a plain SetPosition keeps the current velocity.
    if (const QvMatrix* m = GetMatrix()) m_flightMatrix = *m;
}

void BaseAirVehicle::SetPosition(const QvV3d& position) {
    BaseVehicle::SetPosition(position);
    CopyEntityMatrix();
}

void BaseAirVehicle::SetMatrix(const QvMatrix& matrix) {
    BaseVehicle::SetMatrix(matrix);
    CopyEntityMatrix();
}

void BaseAirVehicle::SetMatrixScaled(const QvMatrix& matrix) {
    BaseVehicle::SetMatrixScaled(matrix);
    CopyEntityMatrix();
}

// --- Accessors -----------------------------------------------------------------

float BaseAirVehicle::GetSpeed() { return QvV3dLengthOf(m_velocity); }

float BaseAirVehicle::GetStoppingDistance() {
    const float acceleration = m_settings[CMD_HorizontalAcceleration];
    if (!(acceleration > 0.0f)) return 0.0f;
    const float speed = GetSpeed();
    return 0.5f * speed * speed / acceleration;
}

// Both limits are stored as positive sizes; the downward sign comes from the thrust in
// UpdateVertical.
float BaseAirVehicle::GetMaxVerticalSpeed() const {
    const float climb = m_settings[CMD_MaxClimbSpeed];
    const float descent = m_settings[CMD_MaxDescentSpeed];
    return descent > climb ? descent : climb;
}

// --- Motion --------------------------------------------------------------------

void BaseAirVehicle::ResetMotion() {
    // Cleared before the machine starts, so its first state sees a vehicle at rest.
    // StartStateMachine is pure virtual here, so this must not be called from this class's
    // constructor.
    m_velocity = {0.0f, 0.0f, 0.0f};
    m_acceleration = {0.0f, 0.0f, 0.0f};
    m_smoothedStep = {0.0f, 0.0f, 0.0f};
    m_yawRate = 0.0f;
    StartStateMachine();
}

// The old controller is released even when the same phantom is passed again, so each call with a
// phantom builds a fresh one at that phantom's position.
void BaseAirVehicle::SetPhantom(PhysicsKit::ShapePhantom* pPhantom) {
    m_pPhantom = pPhantom;
    if (m_pCharacterProxy != nullptr) m_pCharacterProxy->RemoveReference();
    m_pCharacterProxy = nullptr;
    if (pPhantom == nullptr) return;
    PhysicsKit::CharacterControllerCinfo info;
    info.shapePhantom = pPhantom;
    info.position = pPhantom->GetTransform().translation;
    m_pCharacterProxy = PhysicsKit::CharacterController::Create(info);
}

void BaseAirVehicle::UpdateFlight(float dt) {
    // Kept from before the three laws run: UpdateHorizontal derives the course from it, and the
    // acceleration below is measured against it.
    const QvV3d before = m_velocity;
    UpdateYaw(dt);
    UpdateVertical(dt);
    UpdateHorizontal(dt, before);
    Move(dt);
    QvMatrix orthonormal;
    // Repeated small rotations let rounding build up in the axes, so they are made orthonormal
    // again each step.
    QvMatrixOrthoNormalize(&orthonormal, &m_flightMatrix);
    m_flightMatrix = orthonormal;
    // Taken after Move, so speed lost to a collision counts too. It is the change over the step,
    // not divided by dt.
    m_acceleration = QvV3dDifference(m_velocity, before);
    // Sent last, so the state machine sees the position and velocity this step ended with.
    m_stateMachineTree.SendEvent(GetGameTimeMs(), dt, 0);
}

void BaseAirVehicle::UpdateYaw(float dt) {
    const float target = m_input.steering * m_settings[CMD_MaxYawRate];
    const float step = dt * m_settings[CMD_YawAcceleration];
    // Within one step the rate snaps to the target instead of swinging around it. With target 45
    // and step 6, a rate of 30 becomes 36 and a rate of 42 becomes 45.
    if (std::fabs(target - m_yawRate) < step)
        m_yawRate = target;
    else
        m_yawRate += target > m_yawRate ? step : -step;
    // About the world's up, in the vehicle's own frame: the position stays.
    const QvV3d up{0.0f, 1.0f, 0.0f};
    QvMatrixRotate(&m_flightMatrix, &up, dt * m_yawRate, qvCOMBINE_PRE);
}

void BaseAirVehicle::UpdateVertical(float dt) {
    const float thrust = m_input.thrustY;
    float& speed = m_velocity.y;
    if (thrust == 0.0f) {
        // No thrust: the vertical speed settles to 0 from either side.
        if (speed < 0.0f) {
            // Stopping a descent takes the climb acceleration and stopping a climb the descent
            // one, as each pushes the opposite way. The clamp stops the speed from crossing 0.
            speed += dt * m_settings[CMD_ClimbAcceleration];
            if (speed > 0.0f) speed = 0.0f;
        } else {
            speed -= dt * m_settings[CMD_DescentAcceleration];
            if (speed < 0.0f) speed = 0.0f;
        }
    } else if (thrust > 0.0f) {
        ZU_ASSERT_MSG(thrust >= 0.0f && thrust <= 1.0f, "verticalThrust >= 0.0f && verticalThrust <= 1.0f");
        const float acceleration = m_settings[CMD_ClimbAcceleration];
        const float limit = thrust * m_settings[CMD_MaxClimbSpeed];
        speed += dt * acceleration * thrust;
        // Speed above the limit is worked off gradually, not cut. With thrust 0.5, acceleration
        // 10, top climb 8 and dt 0.1 the limit is 4: 3.8 rises to 4.3 and is trimmed to 4, while 6
        // becomes 6.5 and then 5.5.
        if (speed > limit) speed -= std::fmin(speed - limit, dt * acceleration);
    } else {
        ZU_ASSERT_MSG(thrust < 0.0f && thrust >= -1.0f, "verticalThrust < 0.0f && verticalThrust >= -1.0f");
        const float acceleration = m_settings[CMD_DescentAcceleration];
        // Thrust is negative here, so the limit and the speed step are too, and the comparison
        // below is mirrored.
        const float limit = thrust * m_settings[CMD_MaxDescentSpeed];
        speed += dt * acceleration * thrust;
        if (speed < limit) speed += std::fmin(limit - speed, dt * acceleration);
    }
}

void BaseAirVehicle::UpdateHorizontal(float dt, const QvV3d& before) {
    const float acceleration = m_settings[CMD_HorizontalAcceleration];
    const float maxStep = dt * acceleration;
    const QvV3d desired = QvV3dScaled({m_input.thrustX, 0.0f, m_input.thrustZ}, m_settings[CMD_MaxSpeed]);
    QvV3d h{m_velocity.x, 0.0f, m_velocity.z};
    QvV3d d = QvV3dDifference(desired, h);
    const float error = QvV3dLengthOf(d);
    // Without an acceleration every error counts as far.
    const float f = acceleration > 0.0f ? std::fmin(error / acceleration, 1.0f) : 1.0f;
    // The step shrinks as the error does, easing the vehicle onto the desired velocity. With
    // acceleration 10, dt 0.02 and error 5, f is 0.5, the step is 0.1 long and the weight below is
    // 0.25. The test also avoids dividing by a zero error.
    if (error > kTiny) d = QvV3dScaled(d, f * maxStep / error);
    const float weight = kSmoothFar + kSmoothNear * (1.0f - f);
    m_smoothedStep = QvV3dSum(m_smoothedStep, QvV3dScaled(QvV3dDifference(d, m_smoothedStep), weight));
    h = QvV3dSum(h, m_smoothedStep);

    // Side damping: what moves across the intended course is taken away.
    QvV3d course = QvV3dSum(before, desired);
    course.y = 0.0f;
    const float courseSq = QvV3dDot(course, course);
    // Subtracting the projection onto the course leaves the sideways part. With no course to speak
    // of, all of the velocity counts as sideways, so damping brings a hovering vehicle to rest.
    const QvV3d across = courseSq > kFltEpsilon
                             ? QvV3dDifference(h, QvV3dScaled(course, QvV3dDot(h, course) / courseSq))
                             : h;
    const float acrossLength = QvV3dLengthOf(across);
    const float damping = dt * m_settings[CMD_SideDamping];
    // The tiny bound also guards the division below when the damping is 0. Otherwise a fixed
    // amount goes each step: a sideways speed of 2 with damping 0.5 drops to 1.5.
    if (acrossLength < damping || acrossLength < kTiny)
        h = QvV3dDifference(h, across);
    else
        h = QvV3dDifference(h, QvV3dScaled(across, damping / acrossLength));
    m_velocity.x = h.x;
    m_velocity.z = h.z;
}

void BaseAirVehicle::Move(float dt) {
    if (m_pPhantom == nullptr || m_pCharacterProxy == nullptr) {
        m_flightMatrix.pos = QvV3dSum(m_flightMatrix.pos, QvV3dScaled(m_velocity, dt));
        return;
    }
    ZU_ASSERT_MSG(m_pPhantom->GetWorld() != nullptr, "m_pPhantom->isAddedToWorld()");
    // The flight matrix is the authority: it may have been placed or turned since the last step,
    // so controller and phantom are both brought to it before integrating.
    m_pCharacterProxy->SetPosition(ToKit(m_flightMatrix.pos, 1.0f));
    PhysicsKit::Transform transform;
    QvMatrixToHkRotation(m_flightMatrix, transform.rotation);
    transform.translation = ToKit(m_flightMatrix.pos, 1.0f);
    m_pPhantom->SetTransform(transform);
    m_pCharacterProxy->SetLinearVelocity(ToKit(m_velocity, 0.0f));
    PhysicsKit::StepInfo step;
    step.deltaTime = dt;
    step.invDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
    // Contacts and ground surface from the previous step must be gone before Integrate fills the
    // collectors again.
    m_castCollector.Reset();
    m_castCollector.m_pGroundSurface = nullptr;
    m_startCollector.Reset();
    m_startCollector.m_pGroundSurface = nullptr;
    m_pCharacterProxy->Integrate(step, m_castCollector, m_startCollector);
    m_flightMatrix.pos = FromKit(m_pCharacterProxy->GetPosition());
    // Read back so that velocity lost against an obstacle stays lost; the next step's laws start
    // from what the controller allowed.
    m_velocity = FromKit(m_pCharacterProxy->GetLinearVelocity());
}
