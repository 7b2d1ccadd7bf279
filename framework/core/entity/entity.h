#pragma once

// The base of every game object placed in a level. For now it carries only
// the collision id that the physics layer packs into the filter words of the
// entity's physics objects, so that two objects of one entity never collide
// and a query can ignore an entity's objects.
//
// Main thread only.

#include <cstdint>

class Entity {
public:
    // A live entity's id is below 4096 and never -1; 0 means "no entity" to
    // the collision filter.
    explicit Entity(uint32_t collisionId = 0) : m_collisionId(collisionId) {}
    virtual ~Entity() = default;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    uint32_t GetCollisionId() const { return m_collisionId; }

private:
    uint32_t m_collisionId;
};
