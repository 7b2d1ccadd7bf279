// Impulses for dynamic objects.
#include "framework/toolkits/world/helpers/dynamicobject.h"

#include "common/assert.h"
#include "framework/core/entity/base.h"
#include "physics/dynamicobjectbehavior.h"
#include "platform/physics/kitworld.h"

namespace {

// Finds an object's physics behaviour by asking it for an interface by class id, and pushes the
// rigid body behind it. The yes/no test and the impulse call share this one query, so they agree
// on which objects count as dynamic.
DynamicObjectBehavior* AsDynamicObject(Base* pBase) {
    ZU_CHECK_MSG(pBase != nullptr, nullptr, "pBase");
    void* pInterface = nullptr;
    if (!pBase->QueryInterface(DynamicObjectBehavior::s_classId, &pInterface)) return nullptr;
    return static_cast<DynamicObjectBehavior*>(pInterface);
}

}  // namespace

bool IsDynamicObject(Base* pBase) { return AsDynamicObject(pBase) != nullptr; }

DynamicObjectBehavior* ApplyDynamicObjectImpulses(Base* pBase, const QvV3d& linear, const QvV3d& angular) {
    DynamicObjectBehavior* pBehavior = AsDynamicObject(pBase);
    if (pBehavior == nullptr) return nullptr;
    // A behaviour without a body is still returned below, so a non-null answer does not prove that
    // an impulse was applied.
    if (PhysicsKit::RigidBody* body = pBehavior->GetRigidBody()) {
        body->ApplyLinearImpulse({linear.x, linear.y, linear.z});
        body->ApplyAngularImpulse({angular.x, angular.y, angular.z});
    }
    return pBehavior;
}
