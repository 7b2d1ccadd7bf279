// The rigid-body wrapper: designer settings applied to a loose body.
#include "physics/rigidbodywrapper.h"

#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"

namespace {

// The three floats of a vector command; a command too short for them is
// reported and leaves the vector as it was.
bool ReadVector(const AttributeCommand& command, PhysicsKit::Vector4& out) {
    const void* data = command.GetAs_void_ptr();
    if (data == nullptr || command.GetDataSize() < 3 * sizeof(float)) {
        return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Attribute packet", RigidBodyWrapper::kClassName,
                                  "command %u holds %u bytes, a vector needs 12", command.GetCommandId(),
                                  command.GetDataSize());
    }
    float v[3];
    // Copying the bytes avoids any demand on how the packet aligns its data.
    std::memcpy(v, data, sizeof(v));
    out = {v[0], v[1], v[2], 0.0f};
    return true;
}

// The parallel-axis term m (|d|^2 E - d d^T), added (sign 1) or removed (-1).
void ShiftInertia(PhysicsKit::Rotation& inertia, float mass, const PhysicsKit::Vector4& d, float sign) {
    // For mass 2 and d = (0, 3, 0), |d|^2 is 9: the x and z diagonal entries change by 18 and the
    // y entry by 2 * (9 - 9) = 0.
    const float dv[3] = {d.x, d.y, d.z};
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    for (int column = 0; column < 3; ++column) {
        // Indexing from x relies on x, y and z lying next to each other in the vector.
        float* c = &inertia.col[column].x;
        for (int row = 0; row < 3; ++row) {
            const float term = (row == column ? lengthSquared : 0.0f) - dv[row] * dv[column];
            c[row] += sign * mass * term;
        }
    }
}

}  // namespace

// Goes through SetRigidBody so that the tuner lets go of the body along with the reference.
RigidBodyWrapper::~RigidBodyWrapper() { SetRigidBody(nullptr); }

// First gathers all settings from the packet and applies them in one go afterwards, so the order
// of commands within a packet hardly matters: a switch may come before or after its values.
void RigidBodyWrapper::HandleAttributes(const AttributePacket* pPacket) {
    ZU_CHECK_MSG(pPacket != nullptr, , "pPacket");
    const PhysicsKit::Vector4* pCenterOfMass = nullptr;
    bool read = false;
    for (AttributeCommandIterator it(pPacket, kClassName); !it.IsFinished(); ++it) {
        // Ids above the last known command are ignored and don't cause the settings to be applied
        // again.
        if (it->GetCommandId() <= CMD_RESTITUTION) read = true;
        switch (it->GetCommandId()) {
            // The packet counts these types from 0 and the kit's enum from 1, so a stored 0
            // becomes 1. The motion type below is shifted the same way.
            case CMD_DEACTIVATOR: m_deactivatorType = it->GetAs_QvUInt32() + 1; break;
            case CMD_SET_MOTION_TYPE: m_setMotionType = it->GetAs_bool(); break;
            case CMD_MOTION_TYPE: m_motionType = it->GetAs_QvUInt32() + 1; break;
            case CMD_SET_VELOCITIES:
                m_setVelocities = it->GetAs_bool();
                // Switching velocities on requests both again, even if the packet brings only one
                // new vector or none.
                if (m_setVelocities) m_linearVelocityPending = m_angularVelocityPending = 1;
                break;
            case CMD_LINEAR_VELOCITY:
                if (ReadVector(*it, m_linearVelocity)) m_linearVelocityPending = 1;
                break;
            case CMD_ANGULAR_VELOCITY:
                if (ReadVector(*it, m_angularVelocity)) m_angularVelocityPending = 1;
                break;
            case CMD_SET_DAMPING: m_setDamping = it->GetAs_bool(); break;
            case CMD_LINEAR_DAMPING: m_linearDamping = it->GetAs_QvFloat(); break;
            case CMD_ANGULAR_DAMPING: m_angularDamping = it->GetAs_QvFloat(); break;
            case CMD_SET_MASS: m_setMass = it->GetAs_bool(); break;
            case CMD_MASS: m_mass = it->GetAs_QvFloat(); break;
            // Both centre of mass commands point at the member, not at a copy, so Apply sees the
            // final value whichever command comes first.
            case CMD_USE_CENTER_OF_MASS:
                m_useCenterOfMass = it->GetAs_bool();
                pCenterOfMass = &m_centerOfMass;
                break;
            case CMD_CENTER_OF_MASS:
                ReadVector(*it, m_centerOfMass);
                pCenterOfMass = &m_centerOfMass;
                break;
            case CMD_SET_MATERIAL: m_setMaterial = it->GetAs_bool(); break;
            case CMD_FRICTION: m_friction = it->GetAs_QvFloat(); break;
            case CMD_RESTITUTION: m_restitution = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
    // Apply does nothing until this is set. It is set even for a packet without settings, so a
    // body that arrives later gets the defaults.
    m_attributesRead = 1;
    if (read) Apply(pCenterOfMass);
    m_tuner.HandleAttributes(pPacket);
    // Set after Apply, since an earlier set would block the motion type in the first pass too. A
    // body given after the first packet therefore keeps its own motion type.
    m_firstPassDone = 1;
}

void RigidBodyWrapper::SetRigidBody(PhysicsKit::RigidBody* pBody) {
    // The new reference is taken before the old one is dropped. If the same body is set again with
    // one reference, the count goes 1, 2, 1 and never reaches 0.
    if (pBody != nullptr) pBody->AddReference();
    if (m_pBody != nullptr) m_pBody->RemoveReference();
    m_pBody = pBody;
    if (m_pBody != nullptr) {
        // Recorded before any setting is applied, because Apply measures its inertia shifts from
        // this point and returns to it when the override is off.
        m_initialCenterOfMass = m_pBody->GetCenterOfMassLocal();
        Apply(nullptr);
    }
    m_tuner.SetEntity(m_pBody);
}

// The steps build on each other: the motion type decides whether mass may change, and the centre
// of mass step reads the mass and inertia left by the mass step.
void RigidBodyWrapper::Apply(const PhysicsKit::Vector4* pCenterOfMass) {
    if (m_pBody == nullptr || !m_attributesRead) return;
    PhysicsKit::RigidBody& body = *m_pBody;
    if (m_setMotionType && !m_firstPassDone) body.SetMotionType(PhysicsKit::MotionType(m_motionType));
    if (uint32_t(body.GetDeactivatorType()) != m_deactivatorType) {
        body.SetDeactivatorType(PhysicsKit::DeactivatorType(m_deactivatorType));
    }
    const PhysicsKit::MotionType motion = body.GetMotionType();
    const bool moves = motion != PhysicsKit::MOTION_FIXED && motion != PhysicsKit::MOTION_KEYFRAMED;
    // A body the solver does not move has no inverse mass to scale, and a
    // mass not above 0 would leave a moving body without one.
    if (m_setMass && moves && m_mass > 0.0f && body.GetMass() > 0.0f) {
        // Inertia grows in proportion to mass: going from mass 4 to 10 multiplies each column by
        // 2.5. The old mass must be read before SetMass replaces it.
        const float scale = m_mass / body.GetMass();
        PhysicsKit::Rotation inertia = body.GetInertiaLocal();
        for (PhysicsKit::Vector4& column : inertia.col) column = column * scale;
        body.SetMass(m_mass);
        body.SetInertiaLocal(inertia);
    }
    if (pCenterOfMass != nullptr) {
        const float mass = body.GetMass();
        PhysicsKit::Rotation inertia = body.GetInertiaLocal();
        // Takes the inertia back to the initial centre before shifting it to the new one, so
        // repeated packets don't pile up terms. With mass 3, moving x from 1 to 2 away from the
        // initial centre changes the y entry by -3 and then +12.
        ShiftInertia(inertia, mass, body.GetCenterOfMassLocal() - m_initialCenterOfMass, -1.0f);
        if (m_useCenterOfMass) {
            ShiftInertia(inertia, mass, *pCenterOfMass - m_initialCenterOfMass, 1.0f);
            body.SetCenterOfMassLocal(*pCenterOfMass);
        } else {
            body.SetCenterOfMassLocal(m_initialCenterOfMass);
        }
        body.SetInertiaLocal(inertia);
    }
    if (m_setVelocities) {
        // Each request sets a velocity once and wakes the body; later calls leave its motion
        // alone. A request made without a body, or with the switch off, stays pending.
        if (m_linearVelocityPending) {
            body.SetLinearVelocity(m_linearVelocity);
            body.Activate();
            m_linearVelocityPending = 0;
        }
        if (m_angularVelocityPending) {
            body.SetAngularVelocity(m_angularVelocity);
            body.Activate();
            m_angularVelocityPending = 0;
        }
    }
    // Damping and the surface values below have no pending mark and are written again on each call
    // while their switch is on.
    if (m_setDamping) {
        body.SetLinearDamping(m_linearDamping);
        body.SetAngularDamping(m_angularDamping);
    }
    if (m_setMaterial) {
        body.SetFriction(m_friction);
        body.SetRestitution(m_restitution);
    }
}
