#pragma once

// An entity the physics world moves: it clones the free body "DynamicObject"
// of its physics resource, places it where the entity stands, adds it to the
// world with the first attribute packet, and copies the body's transform into
// the entity every tick. Designer tuning comes through its rigid-body
// wrapper. Projectiles and doors derive from it. Main thread only.

#include <cstdint>

#include "framework/core/entity/entity.h"
#include "physics/rigidbodywrapper.h"

class HavokResourceHeader;

namespace PhysicsKit {
class RigidBody;
}

class DynamicObjectBehavior : public Entity {
public:
    static const ClassID s_classId;  // "DynamicObjectBehavior"
    enum : uint32_t {
        FILTER_LAYER = 8,
        FILTER_MATERIAL = 31,
    };

    // Without physics data the object is a plain entity; without a world or
    // a "DynamicObject" in the data it has no body.
    explicit DynamicObjectBehavior(const AttributePacket* pPacket);
    ~DynamicObjectBehavior() override;

    // The entity's attributes; each placement matrix also teleports the body
    // and stops it; the wrapper's and tuner's settings; the body joins the
    // world with the first packet.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // The tick copies the body's transform into the entity; other messages
    // are not handled.
    void HandleEvents(const CMsg& msg) override;

    PhysicsKit::RigidBody* GetRigidBody() const { return m_pRigidBody; }
    RigidBodyWrapper& GetWrapper() { return m_wrapper; }
    bool IsInWorld() const { return m_inWorld != 0; }

private:
    void RefuseBody(const char* why);
    RigidBodyWrapper m_wrapper;
    PhysicsKit::RigidBody* m_pRigidBody = nullptr;
    uint32_t m_inWorld = 0;
    HavokResourceHeader* m_pPhysicsData = nullptr;
};
