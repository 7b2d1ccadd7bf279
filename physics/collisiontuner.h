#pragma once

// Tunes, contact by contact, how one rigid body answers collisions, from the
// designer's "CollisionTuner" attributes: against bodies that cannot move it
// lifts the body's velocity to a minimum or replaces the body's friction;
// against dynamic objects (layer 8) and vehicle chassis (layer 5) it makes
// the body push as if it were heavier or lighter. Owned by the wheeled
// vehicle and the rigid-body wrapper. Main thread only (contacts are heard
// inside the world step).

#include <cstdint>

#include "platform/physics/kitworld.h"

class AttributePacket;

class CollisionTuner : public PhysicsKit::CollisionListener, public PhysicsKit::EntityListener {
public:
    // The commands of the "CollisionTuner" attribute class.
    enum Command : uint32_t {
        CMD_MASS_SCALING_ON = 0,
        CMD_MASS_FACTOR_LAYER8 = 1,
        CMD_MASS_FACTOR_LAYER5 = 2,
        CMD_FRICTION_OVERRIDE_ON = 3,
        CMD_FRICTION = 4,
        CMD_VELOCITY_LIFT_ON = 5,
        CMD_MIN_VELOCITY_X = 6,
        CMD_MIN_VELOCITY_Y = 7,
        CMD_MIN_VELOCITY_Z = 8,
    };
    static constexpr const char* kClassName = "CollisionTuner";

    // Detached, every switch off and every value 0.
    CollisionTuner() = default;
    // Detaches from a body still attached.
    ~CollisionTuner() override;
    CollisionTuner(const CollisionTuner&) = delete;
    CollisionTuner& operator=(const CollisionTuner&) = delete;

    void ContactPointAdded(PhysicsKit::ContactPointAddedEvent& event) override;
    void ContactPointConfirmed(PhysicsKit::ContactPointConfirmedEvent&) override {}
    void ContactPointRemoved(PhysicsKit::ContactPointRemovedEvent&) override {}

    // Reads the packet's "CollisionTuner" commands 0 to 8; the others, and
    // settings the packet does not name, keep their values.
    void HandleAttributes(const AttributePacket* pPacket);
    // Detaches from the current body (listener removed, reference dropped),
    // then attaches to `pEntity` when not null (listener added, one
    // reference held).
    void SetEntity(PhysicsKit::RigidBody* pEntity);
    PhysicsKit::RigidBody* GetEntity() const { return m_pEntity; }

    // A body being deleted lets the tuner go: its listeners are removed and
    // the tuner forgets it (the body's references are over).
    void EntityDeleted(PhysicsKit::RigidBody* pEntity) override;

    float GetMassFactorLayer8() const { return m_massFactorLayer8; }
    float GetMassFactorLayer5() const { return m_massFactorLayer5; }
    float GetMinVelocityX() const { return m_minVelocityX; }
    float GetMinVelocityY() const { return m_minVelocityY; }
    float GetMinVelocityZ() const { return m_minVelocityZ; }
    float GetFriction() const { return m_friction; }
    bool IsMassScalingOn() const { return m_massScalingOn != 0; }
    bool IsVelocityLiftOn() const { return m_velocityLiftOn != 0; }
    bool IsFrictionOverrideOn() const { return m_frictionOverrideOn != 0; }

private:
    void Detach();

    float m_massFactorLayer8 = 0.0f;
    float m_massFactorLayer5 = 0.0f;
    float m_minVelocityX = 0.0f;
    float m_minVelocityY = 0.0f;
    float m_minVelocityZ = 0.0f;
    float m_friction = 0.0f;
    uint32_t m_massScalingOn = 0;
    uint32_t m_velocityLiftOn = 0;
    uint32_t m_frictionOverrideOn = 0;
    PhysicsKit::RigidBody* m_pEntity = nullptr;
};
