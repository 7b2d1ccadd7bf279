#pragma once

// The two kinds of component an entity builds for its model: a clump
// component (a clone of a mesh's clump, kept in the level's active world
// while enabled) and a rigid-body component (the first rigid body of a
// physics resource, kept in the physics world and moved with its frame).
// Both come from the metamodel manager's memory; without it none is made.
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "framework/core/entity/entitycallback.h"

class Entity;
class HavokResourceHeader;
struct QpClump;

namespace PhysicsKit {
class RigidBody;
}

class ClumpComponent : public IEntityCallback {
public:
    enum : uint32_t { TYPE_ID = 0xB2802C2E };

    // Clones the clump; the clone's frame is the identity, under the parent
    // frame when one is given, and the clone joins the active world.
    ClumpComponent(QpClump* pClump, QvFrame* pParentFrame);
    ~ClumpComponent() override;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pBlock) noexcept;

    uint32_t GetTypeId() const override { return TYPE_ID; }
    IEntityCallback* Clone(QvFrame* pParentFrame) override;
    void Update() override;
    void Enable() override;
    void Disable() override;
    bool IsEnabled() const override;

    QpClump* GetClump() const { return m_pClump; }
    QvFrame* GetFrame() const;

private:
    QpClump* m_pClump = nullptr;
};

class RigidBodyComponent : public IEntityCallback {
public:
    enum : uint32_t {
        TYPE_ID = 0xF8977D71,
        FILTER_LAYER = 8,
        FILTER_MATERIAL = 31,
    };

    // Keeps a clone of the first rigid body of the resource (reported when
    // there is none or it cannot be cloned), filtered on layer 8, naming the
    // entity, in the physics world. The resource's own body stays out of it.
    RigidBodyComponent(const HavokResourceHeader* pHeader, QvFrame* pFrame, Entity* pEntity);
    ~RigidBodyComponent() override;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pBlock) noexcept;

    uint32_t GetTypeId() const override { return TYPE_ID; }
    // Rigid bodies are not copied.
    IEntityCallback* Clone(QvFrame*) override { return nullptr; }
    // Re-places the body at the frame's world position and rotation (its
    // scale left out) with no velocity.
    void Update() override;

    PhysicsKit::RigidBody* GetRigidBody() const { return m_pRigidBody; }

private:
    QvFrame* m_pFrame;
    PhysicsKit::RigidBody* m_pRigidBody = nullptr;
};
