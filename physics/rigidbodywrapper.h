#pragma once

// The designer's tuning of one loose physics object: reads the
// "RigidBodyWrapper" attributes (deactivation, motion type, start
// velocities, damping, mass, centre of mass, friction and restitution),
// applies them to the owner's rigid body, and owns the body's collision
// tuner. A member of the dynamic-object behaviour. Main thread only.

#include <cstdint>

#include "physics/collisiontuner.h"
#include "platform/physics/kitmath.h"
#include "platform/physics/kitworld.h"

class AttributePacket;

class RigidBodyWrapper {
public:
    enum Command : uint32_t {
        CMD_DEACTIVATOR = 0,
        CMD_SET_MOTION_TYPE = 1,
        CMD_MOTION_TYPE = 2,
        CMD_SET_VELOCITIES = 3,
        CMD_LINEAR_VELOCITY = 4,
        CMD_ANGULAR_VELOCITY = 5,
        CMD_SET_DAMPING = 6,
        CMD_LINEAR_DAMPING = 7,
        CMD_ANGULAR_DAMPING = 8,
        CMD_SET_MASS = 9,
        CMD_MASS = 10,
        CMD_USE_CENTER_OF_MASS = 11,
        CMD_CENTER_OF_MASS = 12,
        CMD_SET_MATERIAL = 13,
        CMD_FRICTION = 14,
        CMD_RESTITUTION = 15,
    };
    static constexpr const char* kClassName = "RigidBodyWrapper";

    // No body; settings a packet never names keep these defaults: every
    // switch off, mass 1, damping 0, friction 0.5, restitution 0.4, spatial
    // deactivation, dynamic motion.
    RigidBodyWrapper() = default;
    // Lets the body go.
    virtual ~RigidBodyWrapper();
    RigidBodyWrapper(const RigidBodyWrapper&) = delete;
    RigidBodyWrapper& operator=(const RigidBodyWrapper&) = delete;

    // Reads the packet's "RigidBodyWrapper" commands; when any was read,
    // applies the settings (with the centre of mass when command 11 or 12
    // was read); passes the packet to the tuner. Only the first pass may
    // change the motion type.
    virtual void HandleAttributes(const AttributePacket* pPacket);
    // Lets the previous body go and holds one reference on the new one;
    // a body records its centre of mass as the initial one and gets the
    // settings (without a centre of mass); the tuner follows the body.
    virtual void SetRigidBody(PhysicsKit::RigidBody* pBody);

    PhysicsKit::RigidBody* GetRigidBody() const { return m_pBody; }
    CollisionTuner& GetTuner() { return m_tuner; }
    bool IsLinearVelocityPending() const { return m_linearVelocityPending != 0; }
    bool IsAngularVelocityPending() const { return m_angularVelocityPending != 0; }

private:
    void Apply(const PhysicsKit::Vector4* pCenterOfMass);

    float m_mass = 1.0f;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    float m_friction = 0.5f;
    float m_restitution = 0.4f;
    uint32_t m_setMotionType = 0;
    uint32_t m_setVelocities = 0;
    uint32_t m_setDamping = 0;
    uint32_t m_setMass = 0;
    uint32_t m_useCenterOfMass = 0;
    uint32_t m_setMaterial = 0;
    PhysicsKit::Vector4 m_centerOfMass;
    PhysicsKit::Vector4 m_initialCenterOfMass;
    uint32_t m_motionType = PhysicsKit::MOTION_DYNAMIC;
    uint32_t m_deactivatorType = PhysicsKit::DEACTIVATOR_SPATIAL;
    uint32_t m_linearVelocityPending = 0;
    PhysicsKit::Vector4 m_linearVelocity;
    uint32_t m_angularVelocityPending = 0;
    PhysicsKit::Vector4 m_angularVelocity;
    uint32_t m_attributesRead = 0;
    uint32_t m_firstPassDone = 0;
    PhysicsKit::RigidBody* m_pBody = nullptr;
    CollisionTuner m_tuner;
};
