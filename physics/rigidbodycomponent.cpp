// Rigid-body components of entity models.
#include "physics/rigidbodycomponent.h"

#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/metamodel/metamodelinstance.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "vandre/src/qvframe.h"

// Being noexcept, this may return null when the manager has no memory; the new expression then
// skips the constructor and yields null.
void* RigidBodyComponent::operator new(size_t size) noexcept { return MetaModelMgrAlloc(size); }
// The size given back is that of this exact class, and must match what operator new asked for.
void RigidBodyComponent::operator delete(void* pBlock) noexcept {
    MetaModelMgrFree(pBlock, sizeof(RigidBodyComponent));
}

// A failure is reported but doesn't stop construction: the object then exists with a null body,
// which the destructor and Update both allow for.
RigidBodyComponent::RigidBodyComponent(const HavokResourceHeader* pHeader, QvFrame* pFrame, Entity* pEntity)
    : m_pFrame(pFrame) {
    ZU_ASSERT_MSG(m_pFrame != nullptr, "m_pFrame");
    ZU_ASSERT_MSG(pHeader != nullptr, "pHeader");
    HavokObjectList objects;
    if (pHeader != nullptr) pHeader->GetObjects(objects);
    const PhysicsKit::RigidBody* pShared = nullptr;
    for (PhysicsKit::ReferencedObject* pSerializable : objects) {
        ZU_ASSERT_MSG(pSerializable != nullptr, "pSerializable");
        // The search stops at the first rigid body; further bodies and other objects in the
        // resource are not used.
        if (auto* body = dynamic_cast<PhysicsKit::RigidBody*>(pSerializable)) {
            pShared = body;
            break;
        }
    }
    // Also catches a null header, since the list is then empty. The uses of pHeader below depend
    // on this return.
    if (pShared == nullptr) {
        ReportError("No rigidbody found for HKO component?\n");
        return;
    }
    // The resource's body is shared by every entity made from it: each
    // component moves a clone of its own (the clone's one reference).
    const char* name = pHeader->GetObjectName(pShared);
    m_pRigidBody = static_cast<PhysicsKit::RigidBody*>(pHeader->CloneObject(name));
    if (m_pRigidBody == nullptr) {
        ReportError("HKO component: the rigid body '%s' could not be cloned\n", name != nullptr ? name : "");
        return;
    }
    // The filter word and the entity are set before the body enters the world, so it is never in
    // there without them.
    m_pRigidBody->GetCollidable()->SetCollisionFilterInfo(
        CollisionFilter::MakeFilterInfo(FILTER_LAYER, FILTER_MATERIAL, 0));
    PhysicsProperty::SetEntityPtr(*m_pRigidBody, pEntity);
    PhysicsManager* physics = PhysicsManager::GetSingletonPtr();
    // Without a world the clone is still kept, just not simulated; the destructor asks the body
    // itself whether there is a world to leave.
    if (physics != nullptr && physics->GetWorld() != nullptr) physics->GetWorld()->AddEntity(m_pRigidBody);
}

RigidBodyComponent::~RigidBodyComponent() {
    // An empty component (no body in its resource) has nothing to release.
    if (m_pRigidBody == nullptr) return;
    // The body leaves the world before its reference is dropped, as the pointer may no longer be
    // valid afterwards.
    if (PhysicsKit::World* world = m_pRigidBody->GetWorld()) world->RemoveEntity(m_pRigidBody);
    m_pRigidBody->RemoveReference();
    m_pRigidBody = nullptr;
}

// Makes the body follow the frame, overriding whatever the simulation did to it since the last
// call.
void RigidBodyComponent::Update() {
    ZU_CHECK_MSG(m_pFrame != nullptr, , "m_pFrame");
    const QvMatrix* pMat = QvFrameGetLTM(m_pFrame);
    ZU_ASSERT_MSG(pMat != nullptr, "pMat");
    PhysicsManager* physics = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* pWorld = physics != nullptr ? physics->GetWorld() : nullptr;
    ZU_ASSERT_MSG(pWorld != nullptr, "pWorld");
    ZU_ASSERT_MSG(m_pRigidBody != nullptr, "m_pRigidBody");
    // The assertions above only report; this test is what keeps the null pointers from being used,
    // for example in a component whose resource held no body.
    if (pMat == nullptr || pWorld == nullptr || m_pRigidBody == nullptr) return;
    PhysicsKit::Quaternion rotation;
    QvMatrixToHkQuaternion(*pMat, rotation);
    PhysicsKit::Vector4 position;
    QvV3dToHkVector4(pMat->pos, position);
    const PhysicsKit::Vector4 still{0.0f, 0.0f, 0.0f, 1.0f};
    // The body is taken out for the move and added again at the end, so the world meets it at its
    // new place with its velocities already cleared.
    pWorld->RemoveEntity(m_pRigidBody);
    m_pRigidBody->SetPositionAndRotation(position, rotation);
    m_pRigidBody->SetLinearVelocity(still);
    m_pRigidBody->SetAngularVelocity(still);
    pWorld->AddEntity(m_pRigidBody);
}

// Returns null when the manager's memory is used up. The resource pointer is cast without a check,
// so it must really be a HavokResourceHeader.
IEntityCallback* CreateRigidBodyComponent(void* pResourceObject, QvFrame* pFrame, Entity* pEntity) {
    return new RigidBodyComponent(static_cast<const HavokResourceHeader*>(pResourceObject), pFrame, pEntity);
}
