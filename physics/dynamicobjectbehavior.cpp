// Dynamic objects: entities driven by a rigid body of their own.
#include "physics/dynamicobjectbehavior.h"

#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/mainloop/mainloop.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

constexpr uint16_t kTickPriority = 0x8000;

// Looked up afresh at each use rather than kept, since the manager or its world can be absent at
// construction, at a later packet or at destruction. Callers must handle null.
PhysicsKit::World* CurrentWorld() {
    PhysicsManager* physics = PhysicsManager::GetSingletonPtr();
    return physics != nullptr ? physics->GetWorld() : nullptr;
}

}  // namespace

const ClassID DynamicObjectBehavior::s_classId = "DynamicObjectBehavior";

DynamicObjectBehavior::DynamicObjectBehavior(const AttributePacket* pPacket) : Entity(pPacket) {
    // The later steps rely on this pointer: a body exists only if it was cloned from this data, so
    // code that has found m_pRigidBody set may use m_pPhysicsData without a check.
    m_pPhysicsData = FindPhysicsData(pPacket);
    if (m_pPhysicsData == nullptr) {
        RefuseBody("no physics data");
        return;
    }
    // Linked before the world and the clone are checked, so the link exists exactly when there is
    // physics data. The destructor unlinks on that same condition; an early return placed above
    // this line would break the pairing.
    LinkMsg(iMsgRunningTick, nullptr, kTickPriority);
    if (CurrentWorld() == nullptr) return;
    // The data's object of that name may be of any class: only a rigid body serves.
    PhysicsKit::ReferencedObject* pClone = m_pPhysicsData->CloneObject("DynamicObject");
    // The class is checked before the static_cast below, which checks nothing itself. A clone of
    // another class is owned here too, so its reference is given back before the refusal.
    if (pClone == nullptr || !pClone->GetClass().IsA(PhysicsKit::RigidBody::s_class)) {
        if (pClone != nullptr) pClone->RemoveReference();
        RefuseBody("no rigid body \"DynamicObject\" in its physics data");
        return;
    }
    m_pRigidBody = static_cast<PhysicsKit::RigidBody*>(pClone);
    const QvMatrix* pMatrix = GetMatrix();
    // Without a matrix the body keeps the transform it was cloned with.
    if (pMatrix != nullptr) {
        PhysicsKit::Quaternion rotation;
        QvMatrixToHkQuaternion(*pMatrix, rotation);
        PhysicsKit::Vector4 position;
        QvV3dToHkVector4(GetPosition(), position);
        m_pRigidBody->SetPositionAndRotation(position, rotation);
    }
    m_pRigidBody->GetCollidable()->SetCollisionFilterInfo(
        CollisionFilter::MakeFilterInfo(FILTER_LAYER, FILTER_MATERIAL, 0));
    m_wrapper.SetRigidBody(m_pRigidBody);
    PhysicsProperty::SetEntityPtr(*m_pRigidBody, this);
}

// Damaged or missing data leaves the object placed but without a body: said
// once, naming the object, and its placements then move only the entity.
void DynamicObjectBehavior::RefuseBody(const char* why) {
    guidstr_t text;
    ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Dynamic object", InqInstanceId()->ToString(text).c_str(),
                       "%s; it has no body", why);
}

// Undoes the constructor in reverse: the message link, the wrapper's hold on the body, the body's
// place in the world, and last the reference to the clone.
DynamicObjectBehavior::~DynamicObjectBehavior() {
    if (m_pPhysicsData != nullptr) UnLinkMsg(iMsgRunningTick);
    if (m_pRigidBody == nullptr) return;
    m_wrapper.SetRigidBody(nullptr);
    PhysicsKit::World* pWorld = CurrentWorld();
    ZU_ASSERT_MSG(pWorld != nullptr, "theWorld");
    // The world is asked, not m_inWorld: a body that never got a packet, or has left the world
    // since, must not be removed from it.
    if (pWorld != nullptr && m_pRigidBody->GetWorld() == pWorld) pWorld->RemoveEntity(m_pRigidBody);
    // The clone is this object's own, world or not.
    m_pRigidBody->RemoveReference();
    m_pRigidBody = nullptr;
}

void DynamicObjectBehavior::HandleAttributes(const AttributePacket* pPacket) {
    Entity::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    // Matrices are applied in packet order, so with two of them in one packet the last decides
    // where the object stands.
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        QvMatrix given;
        if (!it->GetAs_QvMatrix(&given)) continue;
        QvMatrix matrix;
        // The given matrix may carry scale or skew, which a rotation quaternion cannot express.
        // Entity and body both take the cleaned matrix, so they agree.
        QvMatrixOrthoNormalize(&matrix, &given);
        SetMatrix(matrix);
        if (m_pRigidBody == nullptr) continue;
        PhysicsKit::Vector4 position;
        QvV3dToHkVector4(matrix.pos, position);
        PhysicsKit::Quaternion rotation;
        QvMatrixToHkQuaternion(matrix, rotation);
        m_pRigidBody->SetPositionAndRotation(position, rotation);
        const PhysicsKit::Vector4 still{0.0f, 0.0f, 0.0f, 0.0f};
        m_pRigidBody->SetLinearVelocity(still);
        m_pRigidBody->SetAngularVelocity(still);
    }
    // Runs after the placements and before the body joins the world, so the first packet's
    // settings reach the wrapper before the body is added.
    m_wrapper.HandleAttributes(pPacket);
    // Tried again with every packet until a world exists; m_inWorld then keeps a later packet from
    // adding the body twice.
    if (!m_inWorld && m_pRigidBody != nullptr) {
        PhysicsKit::World* pWorld = CurrentWorld();
        if (pWorld != nullptr) {
            pWorld->AddEntity(m_pRigidBody);
            m_pPhysicsData->FixUpBackPointers();
            m_inWorld = 1;
        }
    }
}

bool DynamicObjectBehavior::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        if (ppInterface != nullptr) *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

void DynamicObjectBehavior::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick) || m_pRigidBody == nullptr) return;
    QvMatrix matrix;
    // The body is the source of truth here: a matrix set on the entity alone lasts only until the
    // next tick, which is why HandleAttributes moves the body as well.
    HkTransformToQvMatrix(*m_pRigidBody, matrix);
    SetMatrix(matrix);
}
