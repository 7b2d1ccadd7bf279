#pragma once

// Contact callbacks for game code, held back until the world step is over.
// Listeners that only rewrite a contact (the terrain listener) run inside the
// step as plain kit listeners; a game listener derives from
// QueuedCollisionListener instead: the kit's calls inside the step are copied
// into one queue, and the physics manager delivers them in order after the
// step, when the listener may query the world or remove bodies and entities.
// An event is dropped when what it speaks of is gone by then: the body that
// fired it is out of the world, the listener was detached from it or
// destroyed, or a body of the contact has left the world.
//
// Main thread only. The queue holds one reference on each body an event
// names until the event is delivered or dropped.

#include <cstdint>

#include "platform/physics/kitworld.h"

class QueuedCollisionListener;

struct QueuedContactEvent {
    enum Kind : uint8_t { kAdded, kConfirmed, kRemoved };
    Kind kind;
    QueuedCollisionListener* listener;
    PhysicsKit::RigidBody* callbackFiredFrom;
    const PhysicsKit::Collidable* collidableA;
    const PhysicsKit::Collidable* collidableB;
    PhysicsKit::ShapeKey shapeKeyA;  // added events only; else the invalid key
    PhysicsKit::ShapeKey shapeKeyB;
    PhysicsKit::ContactPoint contactPoint;  // removed events: zero
    PhysicsKit::ContactPointProperties properties;
};

class QueuedCollisionListener : public PhysicsKit::CollisionListener {
public:
    // Drops the listener's events still queued.
    ~QueuedCollisionListener() override;

    // After the step, in the order the kit reported them.
    virtual void ContactAdded(const QueuedContactEvent&) {}
    virtual void ContactConfirmed(const QueuedContactEvent&) {}
    virtual void ContactRemoved(const QueuedContactEvent&) {}

private:
    void ContactPointAdded(PhysicsKit::ContactPointAddedEvent& event) final;
    void ContactPointConfirmed(PhysicsKit::ContactPointConfirmedEvent& event) final;
    void ContactPointRemoved(PhysicsKit::ContactPointRemovedEvent& event) final;
};

// Delivers every queued event whose bodies are still in `world` (the physics
// manager calls it after each step); new events queued meanwhile wait for
// the next delivery.
void DeliverQueuedContacts(const PhysicsKit::World* world);
// Drops every queued event (the manager, before the world goes).
void ClearQueuedContacts();
size_t GetQueuedContactCount();
