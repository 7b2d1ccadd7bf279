#pragma once

// A shape-query collector that answers whether the volume touches a body of
// any entity outside an ignore list: it stops the query at the first such
// body and keeps nothing, so a query allocates nothing. Bodies without an
// entity (level geometry) never block. Main thread only.

#include <cstdint>

#include "physics/physicsproperty.h"
#include "platform/physics/kitquery.h"

class Entity;

class EntityBlockCollector : public PhysicsKit::CdBodyPairCollector {
public:
    // `probe` is the query's own collidable; the list is read, not copied.
    EntityBlockCollector(const PhysicsKit::Collidable* probe, Entity* const* ignored, uint32_t count)
        : m_probe(probe), m_ignored(ignored), m_count(count) {}
    void AddCdBodyPair(const PhysicsKit::CdBody& a, const PhysicsKit::CdBody& b) override {
        const PhysicsKit::Collidable* other = a.rootCollidable == m_probe ? b.rootCollidable : a.rootCollidable;
        Entity* pEntity = PhysicsProperty::GetEntityFromCollidable(other);
        if (pEntity == nullptr) return;
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_ignored[i] == pEntity) return;
        blocked = true;
        m_earlyOut = true;
    }
    void Reset() override {
        PhysicsKit::CdBodyPairCollector::Reset();
        blocked = false;
    }
    bool blocked = false;

private:
    const PhysicsKit::Collidable* m_probe;
    Entity* const* m_ignored;
    uint32_t m_count;
};
