#pragma once

// The component interface: one shown piece of an entity (a model of a
// metamodel state, or the entity's single mesh). Components hang their frame
// under the frame they were made for and are destroyed through the deleting
// destructor. Metamodel instances hold and clone components without knowing
// entities, so the interface lives with them. Main thread only.

#include <cstdint>

struct QvFrame;

class IEntityCallback {
public:
    // The component's kind (ClumpComponent::TYPE_ID, RigidBodyComponent::TYPE_ID).
    virtual uint32_t GetTypeId() const = 0;
    virtual ~IEntityCallback() = default;
    // A copy hanging under `pParentFrame`, or null.
    virtual IEntityCallback* Clone(QvFrame* pParentFrame) = 0;
    // The owner moved.
    virtual void Update() = 0;
    virtual void Enable() {}
    virtual void Disable() {}
    virtual bool IsEnabled() const { return false; }
};
