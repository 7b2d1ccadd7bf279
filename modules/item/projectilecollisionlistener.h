#pragma once

// Turns the contacts of a thrown or fired object's body into OnContact calls
// on the object: the other side's entity (null for the world or anything
// without one), detail word 0, and the contact record's address. Contacts
// arrive after the physics step, from the contact queue, so the object may
// explode, query the world and delete itself from its hook. A listener whose
// owner is gone does nothing. Main thread only.

#include "common/safeptr.h"
#include "physics/contactqueue.h"

class Entity;

// What OnContact receives (its word2 is this record's address), built on
// the listener's stack for each new contact point.
struct ContactRecord {
    float position[4];
    float normal[4];
    const PhysicsKit::Collidable* collidableA;
    const PhysicsKit::Collidable* collidableB;
};

class ProjectileCollisionListener : public QueuedCollisionListener {
public:
    explicit ProjectileCollisionListener(Entity* pOwner) : m_pOwner(pOwner) {}
    void ContactAdded(const QueuedContactEvent& event) override;

private:
    SafePtr<Entity> m_pOwner;
};
