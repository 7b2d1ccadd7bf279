#pragma once

// The component interface: one shown piece of an entity (a model of a
// metamodel state, or the entity's single mesh). Components hang their frame
// under the frame they were made for and are destroyed through the deleting
// destructor. Main thread only.

struct QvFrame;

class IEntityCallback {
public:
    virtual ~IEntityCallback() = default;
    // A copy hanging under `pParentFrame`, or null.
    virtual IEntityCallback* Clone(QvFrame* pParentFrame) = 0;
    // The owner moved.
    virtual void Update() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool IsEnabled() const = 0;
};
