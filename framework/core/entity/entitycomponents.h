#pragma once

// The clump component an entity builds for a mesh part of its model: a clone
// of the mesh's clump, kept in the level's active world while enabled. It
// comes from the metamodel manager's memory; without it none is made. (The
// rigid-body component of a physics part belongs to the physics layer.)
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "framework/modules/metamodel/entitycallback.h"

struct QpClump;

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
