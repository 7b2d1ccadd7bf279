#pragma once

// The rigid-body component an entity builds for a physics ("HKO") part of its
// model: the first rigid body of a physics resource, kept in the physics world
// and moved with its frame. It comes from the metamodel manager's memory;
// without it none is made. The entity reaches it only through the hook the
// physics manager installs (CreateRigidBodyComponent). Main thread only.

#include <cstddef>
#include <cstdint>

#include "framework/modules/metamodel/entitycallback.h"

class Entity;
class HavokResourceHeader;

namespace PhysicsKit {
class RigidBody;
}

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

// The entity's maker of physics parts: a new RigidBodyComponent of the
// resource object (a HavokResourceHeader), the frame and the entity.
IEntityCallback* CreateRigidBodyComponent(void* pResourceObject, QvFrame* pFrame, Entity* pEntity);
