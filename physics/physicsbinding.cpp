// Bone-to-body bindings: made, initialised and updated, binding nothing yet.

#include "physics/physicsbinding.h"

#include "common/assert.h"
#include "physics/collisionfilter.h"

namespace {
constexpr uint32_t kBoneInfoRootReference = 2;
}

PhysicsBinding* PhysicsBinding::Create(Entity* /*pEntity*/, AnimViewInfo* /*pViewInfo*/, const void* pResource,
                                       const char* name, uint32_t /*word*/, uint32_t layer) {
    if (pResource == nullptr || name == nullptr) return nullptr;
    PhysicsBinding* pBinding = new PhysicsBinding;
    pBinding->m_layer = layer;
    return pBinding;
}

void PhysicsBinding::Initialise(uint32_t collisionId) {
    ZU_ASSERT(!m_initialised);
    if (m_initialised) return;
    m_initialised = true;
    m_filterWord = CollisionFilter::MakeFilterInfo(m_layer, 0, collisionId);
}

const PhysicsKit::Shape* PhysicsBinding::GetBoundShape(const PhysicsKit::Collidable*, PhysicsKit::ShapeKey) {
    return nullptr;
}

void PhysicsBinding::GetBoneInfoForObject(uint32_t& boneInfo, const PhysicsKit::ReferencedObject*) const {
    boneInfo = kBoneInfoRootReference;
}
