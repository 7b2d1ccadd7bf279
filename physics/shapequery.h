#pragma once

// A free-standing collision volume with its own transform, tested against
// the physics world at once without being added to it: which objects it
// touches (Execute) or comes near (GetClosestPoints). The world's collision
// filter applies with the volume's filter word. A query can follow a frame of
// its entity.
//
// Main thread only, between world steps. Failures assert and do nothing: a
// query without a shape, following a frame without an entity, a sphere query
// whose shape is not a sphere.

#include <cstdint>

#include "platform/physics/kitworld.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

class Entity;

class ShapeQueryBase {
public:
    // Identity transform, no shape, no entity.
    ShapeQueryBase();
    // Drops the shape reference.
    virtual ~ShapeQueryBase();
    ShapeQueryBase(const ShapeQueryBase&) = delete;
    ShapeQueryBase& operator=(const ShapeQueryBase&) = delete;

    // Holds one reference on the new shape and drops the old one's; the same
    // shape again changes nothing.
    void SetShape(const PhysicsKit::Shape* shape);
    void SetPosition(const QvV3d& position);
    void SetRotation(const QvMatrix& matrix);
    void SetEntity(Entity* entity) { mp_Entity = entity; }
    Entity* GetEntity() const { return mp_Entity; }

    // Resolves a frame of the entity for the two Follow calls.
    void QueryFrame(const char* frame);
    void FollowFramePosition();
    void FollowFrameMatrix();

    // Every object that penetrates the volume, one pair each (the collector
    // is reset first).
    void Execute(const PhysicsKit::CollisionInput& input, PhysicsKit::CdBodyPairCollector& collector);
    // The closest points within the input's tolerance (the collector is reset
    // first, its early-out distance back to the largest float).
    void GetClosestPoints(const PhysicsKit::CollisionInput& input, PhysicsKit::CdPointCollector& collector);

    // The volume in (r, g, b), or yellow when the collector holds pairs.
    virtual void DrawDebug(const PhysicsKit::AllCdBodyPairCollector& collector, uint8_t r, uint8_t g, uint8_t b);

    PhysicsKit::Collidable& GetCollidable() { return m_Collidable; }
    const PhysicsKit::Transform& GetTransform() const { return m_motion; }

protected:
    // The world to query; asserts and gives null without a shape.
    PhysicsKit::World* GetQueryWorld() const;

    PhysicsKit::Transform m_motion;
    PhysicsKit::Collidable m_Collidable;
    Entity* mp_Entity = nullptr;
    uint32_t m_frameQuery = 0;  // the entity's FrameQuery word
};

class SphereShapeQuery : public ShapeQueryBase {
public:
    explicit SphereShapeQuery(const PhysicsKit::SphereShape* sphere);
    // Changes the shared sphere: the radius holds for every user of the shape.
    void SetRadius(float radius);
    // A wire ellipsoid of the radius, then the boxes of what was touched.
    void DrawDebug(const PhysicsKit::AllCdBodyPairCollector& collector, uint8_t r, uint8_t g, uint8_t b) override;

private:
    PhysicsKit::SphereShape* GetSphere() const;
};
