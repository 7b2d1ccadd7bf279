// Bone-to-shape bindings: the lookups.

#include "physics/physicsbinding.h"

namespace {
constexpr uint32_t kBoneInfoRootReference = 2;
}

const PhysicsKit::Shape* PhysicsBinding::GetBoundShape(const PhysicsKit::Collidable*, PhysicsKit::ShapeKey) {
    return nullptr;
}

void PhysicsBinding::GetBoneInfoForObject(uint32_t& boneInfo, const PhysicsKit::ReferencedObject*) const {
    boneInfo = kBoneInfoRootReference;
}
