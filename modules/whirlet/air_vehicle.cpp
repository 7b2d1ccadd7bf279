// The gadget's flight model: yaw slew, vertical and horizontal rules, the
// proxy step with its impact measure and support check.
#include "modules/whirlet/air_vehicle.h"

#include <cmath>

#include "common/assert.h"
#include "vandre/src/qvmatrix.h"

// Turns one tick's controls into a velocity, then into a new matrix position. Update turns the
// matrix first, so the horizontal rules push along the turned axes. UpdateVertical replaces the
// part of m_velocity along up and UpdateHorizontal the part across it; each keeps the other's
// share. Integrate hands the result to the character proxy and takes back what contacts left of
// it, so m_velocity starts the next step already corrected.
const ClassID AirVehicle::s_classId = "AirVehicle";

namespace {

// Compared with squared lengths: a direction shorter than about 0.000345 counts as zero.
constexpr float kFltEpsilon = 1.1920929e-7f;

// One horizontal component braked linearly; a short one is zeroed at once.
QvV3d Brake(const QvV3d& component, float brake) {
    // With a brake of 0.5, length 3 is scaled by 2.5 / 3, while length 0.3 becomes zero instead of
    // reversing. The cut below also keeps the division away from tiny lengths.
    const float length = QvV3dLengthOf(component);
    const float braked = std::fabs(length) < brake ? 0.0f : length - brake;
    if (length > AirVehicle::kComponentCut) return QvV3dScaled(component, braked / length);
    return {0.0f, 0.0f, 0.0f};
}

// w is 1 for positions and 0 for velocities and directions.
PhysicsKit::Vector4 ToKit(const QvV3d& v, float w) { return {v.x, v.y, v.z, w}; }
QvV3d FromKit(const PhysicsKit::Vector4& v) { return {v.x, v.y, v.z}; }

}  // namespace

QvV3d AirVehicleProjection(const QvV3d& v, const QvV3d& d) {
    const float dd = QvV3dDot(d, d);
    if (std::fabs(dd) < kFltEpsilon) return {0.0f, 0.0f, 0.0f};
    // Dividing by d . d lets d have any usable length: v = (3, 4, 0) on d = (0, 2, 0) gives 8 / 4
    // = 2, hence (0, 4, 0).
    return QvV3dScaled(d, QvV3dDot(v, d) / dd);
}

QvV3d AirVehiclePerpendicular(const QvV3d& v, const QvV3d& d) {
    const float dd = QvV3dDot(d, d);
    // A degenerate d yields zero, not v, so the two parts then no longer add up to v.
    if (std::fabs(dd) < kFltEpsilon) return {0.0f, 0.0f, 0.0f};
    return QvV3dDifference(v, AirVehicleProjection(v, d));
}

AirVehicle::AirVehicle() {
    m_castCollector.hits.reserve(kReservedContacts);
    m_startCollector.hits.reserve(kReservedContacts);
}

AirVehicle::~AirVehicle() {
    if (m_pCharacterProxy != nullptr) m_pCharacterProxy->RemoveReference();
    m_pCharacterProxy = nullptr;
}

void AirVehicle::HandleAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        // Indexed by command id, so the order must match the CMD_ enum: id 4 writes m_riseAccel. A
        // field whose command is absent keeps its value.
        float* const fields[] = {&m_maxHorizontalSpeed, &m_horizontalAccel, &m_horizontalDecel, &m_maxRiseSpeed,
                                 &m_riseAccel,          &m_maxDescentSpeed, &m_descentAccel,    &m_sinkSpeed,
                                 &m_sinkAccel,          &m_maxYawRate,      &m_yawAccel};
        const uint32_t id = it->GetCommandId();
        if (id < sizeof fields / sizeof fields[0]) *fields[id] = it->GetAs_QvFloat();
    }
}

void AirVehicle::SetPhantom(PhysicsKit::ShapePhantom* pPhantom) {
    m_pPhantom = pPhantom;
    if (pPhantom == nullptr) {
        if (m_pCharacterProxy != nullptr) m_pCharacterProxy->RemoveReference();
        m_pCharacterProxy = nullptr;
        return;
    }
    ZU_ASSERT_MSG(!m_pCharacterProxy, "!m_pCharacterProxy");
    // Past a failed assert the old proxy is still released, so it is replaced and its reference is
    // not lost.
    if (m_pCharacterProxy != nullptr) m_pCharacterProxy->RemoveReference();
    PhysicsKit::CharacterControllerCinfo info;
    info.shapePhantom = pPhantom;
    // Just a starting point: Integrate sets the position from the matrix before each step.
    info.position = pPhantom->GetTransform().translation;
    m_pCharacterProxy = PhysicsKit::CharacterController::Create(info);
}

float AirVehicle::GetMaxVerticalSpeed() const {
    return std::fmax(std::fmax(m_maxRiseSpeed, m_maxDescentSpeed), m_sinkSpeed);
}

float AirVehicle::GetMaxSpeed() const {
    const float vertical = GetMaxVerticalSpeed();
    // Both limits can be reached together: vertical 3 and horizontal 4 give 5.
    return std::sqrt(vertical * vertical + m_maxHorizontalSpeed * m_maxHorizontalSpeed);
}

uint32_t AirVehicle::GetContactCount() const {
    return static_cast<uint32_t>(m_castCollector.hits.size() + m_startCollector.hits.size());
}

void AirVehicle::Update(const AirVehicleControls& controls, float dt, QvMatrix& matrix) {
    const QvV3d before = m_velocity;
    UpdateYaw(controls.yaw, dt, matrix);
    UpdateVertical(controls, dt, matrix.up);
    UpdateHorizontal(controls, dt, matrix);
    Integrate(controls, dt, matrix);
    // Taken after Integrate, so it includes speed lost to contacts as well as the controls'
    // effect.
    m_velocityChange = QvV3dDifference(m_velocity, before);
}

void AirVehicle::UpdateYaw(float yaw, float dt, QvMatrix& matrix) {
    const float target = yaw * m_maxYawRate;
    const float step = dt * m_yawAccel;
    // Snapping to the target inside one step stops the rate from swinging around it. With a target
    // of 2 and a step of 0.4, a rate of 1 goes to 1.4 and a rate of 1.8 to 2.
    if (std::fabs(target - m_yawRate) < step)
        m_yawRate = target;
    else
        m_yawRate += target > m_yawRate ? step : -step;
    // Copied, because the call rewrites the matrix that holds up.
    const QvV3d axis = matrix.up;
    QvMatrixRotate(&matrix, &axis, dt * m_yawRate, qvCOMBINE_PRE);
}

void AirVehicle::UpdateVertical(const AirVehicleControls& controls, float dt, const QvV3d& up) {
    // The length has no sign; the dot product below makes falling negative.
    float vs = QvV3dLengthOf(AirVehicleProjection(m_velocity, up));
    if (QvV3dDot(m_velocity, up) < 0.0f) vs = -vs;
    const float thrust = controls.verticalThrust;
    if (thrust > 0.0f) {
        ZU_ASSERT_MSG(controls.verticalThrust >= 0.0f && controls.verticalThrust <= 1.0f,
                      "controlParams.verticalThrust >= 0.0f && controlParams.verticalThrust <= 1.0f");
        vs += dt * m_riseAccel * thrust;
        // The limit holds at once, without easing: 5 with a maximum of 4 becomes 4.
        if (vs > m_maxRiseSpeed) vs = m_maxRiseSpeed;
    } else if (thrust < 0.0f) {
        ZU_ASSERT_MSG(controls.verticalThrust < 0.0f && controls.verticalThrust >= -1.0f,
                      "controlParams.verticalThrust < 0.0f && controlParams.verticalThrust >= -1.0f");
        vs += dt * m_descentAccel * thrust;
        if (vs < -m_maxDescentSpeed) vs = -m_maxDescentSpeed;
    } else if (controls.hover) {
        // Decay towards 0 from either side: the gadget holds its height.
        if (vs < 0.0f) {
            // Stopping at 0 prevents bobbing: -0.3 plus a step of 0.5 would overshoot to 0.2.
            vs += dt * m_riseAccel;
            if (vs > 0.0f) vs = 0.0f;
        } else {
            vs -= dt * m_descentAccel;
            if (vs < 0.0f) vs = 0.0f;
        }
    } else if (vs < -m_sinkSpeed) {
        // Falling faster than the sink speed, it is slowed to that speed; otherwise the branch
        // below pulls it down to it, from a climb too. With sink speed 1 and a step of 0.2, -1.5
        // becomes -1.3 and -0.9 becomes -1.
        vs += dt * m_sinkAccel;
        if (vs > -m_sinkSpeed) vs = -m_sinkSpeed;
    } else {
        vs -= dt * m_sinkAccel;
        if (vs < -m_sinkSpeed) vs = -m_sinkSpeed;
    }
    // Scaling up by vs gives the right speed only while up has unit length.
    m_velocity = QvV3dSum(AirVehiclePerpendicular(m_velocity, up), QvV3dScaled(up, vs));
}

void AirVehicle::UpdateHorizontal(const AirVehicleControls& controls, float dt, const QvMatrix& matrix) {
    const QvV3d h0 = AirVehiclePerpendicular(m_velocity, matrix.up);
    // Braking applies under stick input too, so the gain is acceleration minus deceleration: with
    // 10 and 4 over 0.1 s, forward speed 2 becomes 1.6, then 2.6.
    const float brake = dt * m_horizontalDecel;
    // Braked per axis of the flight frame, so a diagonal drift loses speed on both.
    QvV3d h = QvV3dSum(Brake(AirVehicleProjection(h0, matrix.at), brake),
                       Brake(AirVehicleProjection(h0, matrix.right), brake));
    if (controls.forward != 0.0f) h = QvV3dSum(h, QvV3dScaled(matrix.at, controls.forward * m_horizontalAccel * dt));
    if (controls.strafe != 0.0f) h = QvV3dSum(h, QvV3dScaled(matrix.right, controls.strafe * m_horizontalAccel * dt));
    // The cap is on the combined length, so forward plus strafe is no faster than either alone:
    // (6, 8) with a cap of 5 is scaled by 0.5.
    const float hh = QvV3dDot(h, h);
    if (hh != 0.0f && m_maxHorizontalSpeed * m_maxHorizontalSpeed < hh)
        h = QvV3dScaled(h, m_maxHorizontalSpeed / std::sqrt(hh));
    m_velocity = QvV3dSum(AirVehicleProjection(m_velocity, matrix.up), h);
}

void AirVehicle::Integrate(const AirVehicleControls& controls, float dt, QvMatrix& matrix) {
    if (m_pPhantom == nullptr || m_pCharacterProxy == nullptr) {
        // On this path the support and impact results keep their last values.
        matrix.pos = QvV3dSum(matrix.pos, QvV3dScaled(m_velocity, dt));
        return;
    }
    ZU_ASSERT_MSG(m_pPhantom->GetWorld() != nullptr, "m_pPhantom->isAddedToWorld()");
    // Kept because the proxy may change its velocity during the step; the impact is judged by the
    // speed going in.
    const QvV3d handed = m_velocity;
    // The matrix is the authority on position, so a move made between steps carries over to the
    // proxy.
    m_pCharacterProxy->SetPosition(ToKit(matrix.pos, 1.0f));
    m_pCharacterProxy->SetLinearVelocity(ToKit(m_velocity, 0.0f));
    PhysicsKit::StepInfo step;
    step.deltaTime = dt;
    step.invDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
    m_castCollector.Reset();
    m_startCollector.Reset();
    m_pCharacterProxy->Integrate(step, m_castCollector, m_startCollector);
    // Needs the manifold of this step, so it must follow the proxy's Integrate.
    UpdateImpactSpeed(controls.impactThreshold, handed);
    matrix.pos = FromKit(m_pCharacterProxy->GetPosition());
    m_velocity = FromKit(m_pCharacterProxy->GetLinearVelocity());
    const PhysicsKit::Vector4 down = ToKit(QvV3dScaled(matrix.up, -1.0f), 0.0f).Normalized3();
    // Checked after the move, so IsSupported describes the new position.
    m_pCharacterProxy->CheckSupport(down, m_support);
}

void AirVehicle::UpdateImpactSpeed(float threshold, const QvV3d& velocity) {
    // -1 stands for no impact and remains after each early return.
    m_impactSpeed = -1.0f;
    if (threshold < 0.0f) return;
    float vv = QvV3dDot(velocity, velocity);
    // Written as a negated test so that a NaN also becomes 0.
    if (!(vv > kFltEpsilon)) vv = 0.0f;
    // Speed into a surface cannot exceed total speed, so below the threshold no contact needs a
    // look.
    if (threshold * threshold > vv) return;
    const PhysicsKit::RootContact* manifold = m_pCharacterProxy->GetManifold();
    for (int i = 0; i < m_pCharacterProxy->GetManifoldSize(); ++i) {
        // Speed against the normal: falling at 3 onto a normal pointing up gives 3, sliding along
        // the surface gives 0.
        const float s = -QvV3dDot(FromKit(manifold[i].normal), velocity);
        if (s > threshold && s > m_impactSpeed) m_impactSpeed = s;
    }
}
