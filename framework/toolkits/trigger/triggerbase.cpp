// The trigger volume entity: attributes, the phantom, firing, touch tracking,
// persistence and debug drawing.
#include "framework/toolkits/trigger/triggerbase.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/collisionfilter.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

namespace {

const char* const kMsgFormat = "BasePtrMsgData*";

// Null while there is no physics manager, so callers check the result before they use it.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

}  // namespace

CEventId iMsgTrigger;
CEventId iMsgReverseTrigger;

const ClassID TriggerBase::s_classId = "TriggerBase";

TriggerBase::TriggerBase(const AttributePacket* pPacket) : Entity(pPacket) {
    QvMatrixSetIdentity(&m_volumeMatrix);
    // The entity's own-matrix pointer refers to the volume matrix, so the two are one placement
    // and a write to one is seen through the other.
    m_pOwnMatrix = &m_volumeMatrix;
    // Needed before HandleAttributes, which looks up the stored state under this id.
    if (pPacket != nullptr) m_instanceId = GetInstanceId(pPacket);
    RegisterMsg(iMsgTrigger, "iMsgTrigger", kMsgFormat);
    RegisterMsg(iMsgReverseTrigger, "iMsgReverseTrigger", kMsgFormat);
}

TriggerBase::~TriggerBase() {
    // The stored state is written only when the flags ask for it, and those flags may themselves
    // have come from an earlier stored record.
    if ((m_persistentData.flags & FLAG_PERSISTENT) != 0) StoreState();
    delete m_pTouchRecord;
    m_pTouchRecord = nullptr;
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    if (m_pPhantom != nullptr) {
        // The phantom leaves the world first; then the reference held since CreateVolume is given
        // up.
        RemovePhantomFromWorld();
        m_pPhantom->RemoveReference();
        m_pPhantom = nullptr;
    }
    // The true argument marks the messages this trigger listens to, which must be unlinked before
    // they are unregistered. The false ones are only registered here, for sending or for the
    // scheduler.
    DropMsg(m_toggleMsg, true);
    DropMsg(m_enableMsg, true);
    DropMsg(m_disableMsg, true);
    DropMsg(m_triggerMsg, false);
    DropMsg(iMsgTrigger, false);
    DropMsg(iMsgReverseTrigger, false);
    DropMsg(m_reverseMsg, false);
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    // A firing still waiting in the scheduler must not reach a dead trigger;
    // dropping it also deletes its data.
    if (EventScheduler* scheduler = EventScheduler::GetSingletonPtr()) scheduler->RemoveEventsForHandler(this);
}

void TriggerBase::StoreState() {
    EntityDataManager* data = EntityDataManager::GetSingletonPtr();
    ZU_CHECK(data, );
    // Any count but 0, negative ones included, is written as a record of count and flags. A count
    // of 0 leaves an empty block under the removed id instead.
    if (m_persistentData.count != 0) {
        EntityDataManager::DataBlock* pChunk = data->FindData(m_instanceId, PERSISTENT_DATA_ID);
        if (pChunk == nullptr) pChunk = data->AllocData(sizeof(PersistentData), m_instanceId, PERSISTENT_DATA_ID);
        // A block found from an earlier store is overwritten in place, so its size has to match
        // the record exactly.
        ZU_CHECK(pChunk && (pChunk->GetSize() == sizeof(PersistentData)), );
        uint8_t* bytes = pChunk->GetData();
        // Count at byte 0 and flags at byte 4, the layout HandleAttributes reads back; change both
        // places together.
        std::memcpy(bytes, &m_persistentData.count, 4);
        std::memcpy(bytes + 4, &m_persistentData.flags, 4);
        return;
    }
    if (data->FindData(m_instanceId, EntityDataManager::kRemovedDataId) != nullptr) return;
    EntityDataManager::DataBlock* pChunk = data->AllocData(0, m_instanceId, EntityDataManager::kRemovedDataId);
    ZU_ASSERT(pChunk);
}

void TriggerBase::DropMsg(CEventId& id, bool linked) {
    if (!id.IsRegistered()) return;
    if (linked && IsLinkedToMsg(id)) UnLinkMsg(id);
    UnRegisterMsg(id);
}

// With link set, the trigger also receives the message (toggle, enable, disable). Without it the
// name is only registered, so that SendOn can send it.
void TriggerBase::RegisterTriggerMsg(CEventId& id, const char* name, bool link) {
    ZU_CHECK(name, );
    // A repeated command replaces the earlier message.
    DropMsg(id, true);
    if (link)
        RegisterAndLinkMsgAtPriority(id, name, kMsgFormat, EVENT_PRIORITY_DEFAULT);
    else
        RegisterMsg(id, name, kMsgFormat);
}

bool TriggerBase::QueryInterface(ClassID classId, void** ppInterface) {
    // The pointer comparison settles the usual case; the string comparison catches the same name
    // held at another address.
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, s_classId) == 0)) {
        *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

// Works in a fixed order: placement, stored state, the trigger's own commands, then the volume.
// The volume comes last because its shape and whether it belongs in the world depend on the
// commands.
void TriggerBase::HandleAttributes(const AttributePacket* pPacket) {
    Entity::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    bool hasVolume = false;
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        // A command too short for a matrix counts as having no data and is skipped. The data may
        // be unaligned, hence the byte copy below. With several matrices the last one wins.
        const void* pUnalignedMat = it->GetDataSize() >= CSystemCommands::MATRIX_SIZE ? it->GetAs_void_ptr() : nullptr;
        ZU_ASSERT(pUnalignedMat);
        if (pUnalignedMat == nullptr) continue;
        std::memcpy(&m_volumeMatrix, pUnalignedMat, sizeof(QvMatrix));
        QvMatrixOptimize(&m_volumeMatrix, nullptr);
        hasVolume = true;
    }

    const PersistentData* pStored = nullptr;
    PersistentData stored = {0, 0};
    if (EntityDataManager* data = EntityDataManager::GetSingletonPtr()) {
        EntityDataManager::DataBlock* pChunk = data->FindData(m_instanceId, PERSISTENT_DATA_ID);
        // A block of another size is ignored, and the packet's values apply as on a first load.
        if (pChunk != nullptr && pChunk->GetSize() == sizeof(PersistentData)) {
            std::memcpy(&stored.count, pChunk->GetData(), 4);
            std::memcpy(&stored.flags, pChunk->GetData() + 4, 4);
            pStored = &stored;
        }
    }

    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Toggle: RegisterTriggerMsg(m_toggleMsg, it->GetAs_QvChar_ptr(), true); break;
            case CMD_Enable: RegisterTriggerMsg(m_enableMsg, it->GetAs_QvChar_ptr(), true); break;
            case CMD_Disable: RegisterTriggerMsg(m_disableMsg, it->GetAs_QvChar_ptr(), true); break;
            case CMD_VolumeType: m_volumeType = it->GetAs_QvUInt32(); break;
            case CMD_TriggerMsg: RegisterTriggerMsg(m_triggerMsg, it->GetAs_QvChar_ptr(), false); break;
            case CMD_Delay: m_delay = it->GetAs_QvFloat(); break;
            case CMD_Count:
                // The stored count beats the packet's: a trigger authored with 3 firings that was
                // stored with 1 left comes back with 1. Without this command in the packet, the
                // stored count is not applied.
                m_persistentData.count = pStored != nullptr ? pStored->count : it->GetAs_QvInt32();
                break;
            case CMD_ReverseMsg: RegisterTriggerMsg(m_reverseMsg, it->GetAs_QvChar_ptr(), false); break;
            case CMD_Flags:
                m_persistentData.flags = pStored != nullptr ? pStored->flags : it->GetAs_QvUInt32();
                // The link is checked first because the command can come again; HandleEvents
                // removes it once the flag is found cleared.
                if ((m_persistentData.flags & FLAG_DEBUG_DRAW) != 0 && !IsLinkedToMsg(iMsgDoRender))
                    LinkMsg(iMsgDoRender, nullptr, EVENT_PRIORITY_DEFAULT);
                break;
            case CMD_TouchMode:
                m_touchMode = it->GetAs_QvUInt32();
                // The touch record exists only in this mode. Asking for the mode again keeps the
                // record and the touches in it.
                if (m_touchMode == TOUCH_ON_LEAVE) {
                    if (m_pTouchRecord == nullptr) m_pTouchRecord = new TouchRecord;
                } else {
                    delete m_pTouchRecord;
                    m_pTouchRecord = nullptr;
                    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
                }
                break;
            case CMD_RetriggerInterval: m_retriggerInterval = it->GetAs_QvFloat(); break;
            default: break;
        }
    }

    if (hasVolume) {
        CreateVolume();
        // CreateVolume puts the phantom into the world whatever the flags say, so a disabled
        // trigger takes it out again here.
        if (!IsEnabled()) RemovePhantomFromWorld();
    }
}

void TriggerBase::CreateVolume() {
    const QvMatrix& m = m_volumeMatrix;
    PhysicsKit::Transform transform;
    QvV3dToHkVector4(m.pos, transform.translation);
    PhysicsKit::Shape* pShape = nullptr;
    if (m_volumeType == VOLUME_BOX) {
        // The matrix axes carry the full widths of the box: a right axis of length 4 gives a half
        // extent of 2.
        const PhysicsKit::Vector4 halfExtents(0.5f * QvV3dLength(&m.right), 0.5f * QvV3dLength(&m.up),
                                              0.5f * QvV3dLength(&m.at));
        PhysicsKit::BoxShape* pBox = new PhysicsKit::BoxShape(halfExtents, kBoxConvexRadius);
        ZU_CHECK(pBox, );
        // Only the box needs a rotation. The axis lengths went into the half extents, so they are
        // not part of the placement.
        QvMatrixToHkRotation(m, transform.rotation);
        pShape = pBox;
    } else {
        // Reached for every volume type other than the box. The right axis alone sets the size, so
        // length 4 gives radius 2 and the lengths of up and at do not matter.
        PhysicsKit::SphereShape* pSphere = new PhysicsKit::SphereShape(0.5f * QvV3dLength(&m.right));
        ZU_CHECK(pSphere, );
        pShape = pSphere;
    }

    // The kit's phantom keeps its shape for life: a rebuilt volume gets a new
    // phantom in place of the old one.
    if (m_pPhantom != nullptr) {
        RemovePhantomFromWorld();
        m_pPhantom->RemoveReference();
        m_pPhantom = nullptr;
    }
    PhysicsKit::SimpleShapePhantom* pTmp = new PhysicsKit::SimpleShapePhantom(
        pShape, transform, CollisionFilter::MakeFilterInfo(PHANTOM_LAYER, PHANTOM_MATERIAL, 0));
    ZU_ASSERT(pTmp);
    if (pTmp != nullptr) {
        // Set before SetPhantom adds the phantom to the world, so contacts can be traced to this
        // trigger from the start.
        PhysicsProperty::SetEntityPtr(*pTmp, this);
        SetPhantom(pTmp);
    }
    // Gives up the creation reference; the phantom holds the shape from here on.
    pShape->RemoveReference();
}

void TriggerBase::SetPhantom(PhysicsKit::SimpleShapePhantom* pPhantom) {
    if (pPhantom == nullptr) {
        RemovePhantomFromWorld();
        return;
    }
    // Takes over the caller's reference and does not release a phantom held before, which is why
    // CreateVolume lets go of the old one first.
    m_pPhantom = pPhantom;
    AddPhantomToWorld();
}

void TriggerBase::AddPhantomToWorld() {
    // A phantom that is in a world already is left alone, so repeated calls add it once.
    if (m_pPhantom == nullptr || m_pPhantom->GetWorld() != nullptr) return;
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_CHECK(pWorld, );
    pWorld->AddPhantom(m_pPhantom);
}

void TriggerBase::RemovePhantomFromWorld() {
    if (m_pPhantom == nullptr || m_pPhantom->GetWorld() == nullptr) return;
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_CHECK(pWorld, );
    pWorld->RemovePhantom(m_pPhantom);
}

void TriggerBase::LinkTick() {
    if (!IsLinkedToMsg(iMsgRunningTick)) LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

void TriggerBase::Unbind() {
    Entity::Unbind();
    // In leave mode the tick is still needed to compare touches, and TickTouches drops the link
    // itself when nothing is left to follow.
    if (m_touchMode != TOUCH_ON_LEAVE && IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void TriggerBase::SetBindParent(Entity* pParent, FrameQuery parentQuery, FrameQuery ownQuery) {
    Entity::SetBindParent(pParent, parentQuery, ownQuery);
    LinkTick();
}

void TriggerBase::BindTo(Entity* pParent, const char* parentFrameName, const char* ownFrameName) {
    Entity::BindTo(pParent, parentFrameName, ownFrameName);
    LinkTick();
}

void TriggerBase::UpdateBinding() {
    Entity::UpdateBinding();
    if (m_pPhantom == nullptr) return;
    const QvMatrix* pMat = GetMatrix();
    if (pMat == nullptr) return;
    // Only rotation and position are passed on; the size of the shape stays as CreateVolume built
    // it.
    PhysicsKit::Transform transform;
    QvMatrixToHkRotation(*pMat, transform.rotation);
    QvV3dToHkVector4(pMat->pos, transform.translation);
    m_pPhantom->SetTransform(transform);
}

bool TriggerBase::OnContact(Entity* pOther, uint32_t /*word1*/, uintptr_t /*word2*/) {
    // In leave mode a contact is only noted, and the firing is decided on the running tick. In the
    // other modes the contact tries to fire at once.
    if (m_touchMode == TOUCH_ON_LEAVE) {
        LinkTick();
        AddTouch(pOther);
    } else {
        Fire(pOther);
    }
    return true;
}

void TriggerBase::Fire(Entity* pEntity) {
    if (pEntity == nullptr) return;
    // With an interval of 0.5 s and a firing by A at 1000 ms, A again at 1000 is refused, B at
    // 1000 passes, anyone at 1200 is refused (0.2 s) and anyone at 1600 passes. An interval of 0
    // refuses nobody. The unsigned difference stays right when the game clock wraps.
    const uint32_t now = GetGameTimeMs();
    // Different entities may fire within the same millisecond; one entity,
    // and anyone later, waits for the interval.
    if (m_hasFired && (now != m_lastFireTime || pEntity == m_pLastEntity) &&
        static_cast<float>(now - m_lastFireTime) * 0.001f < m_retriggerInterval)
        return;
    bool passes = true;
    if ((m_persistentData.flags & FLAG_DIRECTION) != 0) {
        QvV3d velocity = {0.0f, 0.0f, 0.0f};
        pEntity->GetVelocity(velocity);
        const QvV3d& at = m_volumeMatrix.at;
        // Only the sign of the dot product matters. With at (0, 0, 1), velocity (3, 0, 2) gives 2
        // and passes, while (3, 0, -2) gives -2 and counts as reverse. An entity at rest gives 0
        // and counts as reverse too.
        passes = velocity.x * at.x + velocity.y * at.y + velocity.z * at.z > 0.0f;
    }
    if (!passes) {
        // With no reverse message, nothing is scheduled and the retrigger wait does not start.
        if (!m_reverseMsg.IsRegistered()) return;
        Schedule(iMsgReverseTrigger, pEntity);
        return;
    }
    Schedule(iMsgTrigger, pEntity);
}

void TriggerBase::Schedule(CEventId& id, Entity* pEntity) {
    // Recorded when the firing is scheduled, not when it is delivered, so the retrigger interval
    // runs from the touch and not from the end of the delay.
    m_pLastEntity = pEntity;
    m_lastFireTime = GetGameTimeMs();
    m_hasFired = true;
    EventScheduler* scheduler = EventScheduler::GetSingletonPtr();
    ZU_CHECK(scheduler, );
    BasePtrMsgData* pData = new BasePtrMsgData(pEntity);
    // The message comes back to this trigger after the delay, and HandleEvents then sends the
    // designer's message. The pointer is converted to its OwnedMsgData base before it becomes an
    // integer, because the integer no longer carries the type and the receiver needs the base
    // address.
    scheduler->SendDelayedMsg(id, this, m_delay, reinterpret_cast<uintptr_t>(static_cast<OwnedMsgData*>(pData)),
                              true);
}

void TriggerBase::AddTouch(Entity* pEntity) {
    ZU_ASSERT(m_pTouchRecord);
    // An entity that makes several contacts in one tick is listed once, so it takes up one of the
    // six places.
    if (m_pTouchRecord == nullptr || pEntity == nullptr || IsTouching(pEntity)) return;
    // Beyond six entities a tick the touch is dropped: the lists never grow.
    ZU_CHECK(m_pTouchRecord->m_numCurEnts < TouchRecord::MAX_ENTS, );
    m_pTouchRecord->m_curEnts[m_pTouchRecord->m_numCurEnts++] = pEntity;
}

bool TriggerBase::IsTouching(Entity* pEnt) const {
    ZU_CHECK(pEnt && m_pTouchRecord, false);
    for (uint32_t i = 0; i < m_pTouchRecord->m_numCurEnts; ++i)
        if (m_pTouchRecord->m_curEnts[i].Get() == pEnt) return true;
    return false;
}

// Fires for entities that were touching last tick and are not now, then makes this tick's list the
// previous one. With A and B before and only B now, A fires and B is kept. If the next tick has no
// contacts, B fires and the tick link is dropped.
void TriggerBase::TickTouches() {
    TouchRecord& record = *m_pTouchRecord;
    for (uint32_t i = 0; i < TouchRecord::MAX_ENTS; ++i) {
        Entity* pEnt = record.m_prevEnts[i].Get();
        // Must come before the lists are moved, since IsTouching searches the current one. Fire
        // still applies the interval and direction tests.
        if (pEnt != nullptr && !IsTouching(pEnt)) Fire(pEnt);
    }
    const bool wasEmpty = record.m_numCurEnts == 0;
    for (uint32_t i = 0; i < TouchRecord::MAX_ENTS; ++i) {
        // Places past the current count are cleared, so no entity from an older tick can fire
        // again.
        record.m_prevEnts[i] = i < record.m_numCurEnts ? record.m_curEnts[i].Get() : nullptr;
        record.m_curEnts[i] = nullptr;
    }
    record.m_numCurEnts = 0;
    // An empty current list means there is nobody left who could leave; the next contact links the
    // tick again.
    if (wasEmpty && IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void TriggerBase::SendOn(CEventId& id, const CMsg& msg) {
    if (id.IsRegistered()) SendMsg(CMsg(id, msg.Data));
    // A firing is used up on delivery, even when no message is registered to send. A count of 1
    // drops to 0 and deletes the trigger; 0 and negative counts stay as they are and never end it.
    // HandleEvents does nothing more after this call.
    if (m_persistentData.count > 0 && --m_persistentData.count == 0) Delete();
}

void TriggerBase::HandleEvents(const CMsg& msg) {
    Entity::HandleEvents(msg);
    // Turned away before the comparisons below, which include designer messages that may never
    // have been registered.
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        if (m_pTouchRecord != nullptr && m_touchMode == TOUCH_ON_LEAVE) TickTouches();
    } else if (msg.Id == GetMsgId(iMsgTrigger)) {
        SendOn(m_triggerMsg, msg);
    } else if (msg.Id == GetMsgId(iMsgReverseTrigger)) {
        SendOn(m_reverseMsg, msg);
    } else if (msg.Id == GetMsgId(m_toggleMsg)) {
        // The phantom follows the state before the switch, so the flag must change after this
        // test.
        if (IsEnabled())
            RemovePhantomFromWorld();
        else
            AddPhantomToWorld();
        m_persistentData.flags ^= FLAG_ENABLED;
    } else if (msg.Id == GetMsgId(m_enableMsg)) {
        // An enable while already enabled changes nothing, and disable below mirrors this.
        if (!IsEnabled()) {
            AddPhantomToWorld();
            m_persistentData.flags |= FLAG_ENABLED;
        }
    } else if (msg.Id == GetMsgId(m_disableMsg)) {
        if (IsEnabled()) {
            RemovePhantomFromWorld();
            m_persistentData.flags &= ~static_cast<uint32_t>(FLAG_ENABLED);
        }
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        // The link ends on the first render message after the flag is gone.
        if ((m_persistentData.flags & FLAG_DEBUG_DRAW) != 0)
            DebugDraw();
        else
            UnLinkMsg(iMsgDoRender);
    }
}

void TriggerBase::DebugDraw() {
    if (IsEnabled())
        DebugDrawVolume(160, 0, 0);
    else
        DebugDrawVolume(0, 0, 128);
}

void TriggerBase::DebugDrawVolume(uint8_t red, uint8_t green, uint8_t blue) {
    if (m_pPhantom == nullptr) return;
    const PhysicsKit::Shape* pShape = m_pPhantom->GetCollidable()->GetShape();
    if (pShape == nullptr) return;
    QvMatrix placed;
    // Placed from the phantom itself, so the drawing shows where the physics volume really is.
    HkTransformToQvMatrix(*m_pPhantom, placed);
    if (pShape->GetType() == PhysicsKit::kShapeBox) {
        const PhysicsKit::Vector4& h = static_cast<const PhysicsKit::BoxShape*>(pShape)->GetHalfExtents();
        QvMatrix box = placed;
        // Undoes the halving in CreateVolume: a half extent of 2 draws an axis of length 4.
        box.right = QvV3dScaled(placed.right, 2.0f * h.x);
        box.up = QvV3dScaled(placed.up, 2.0f * h.y);
        box.at = QvV3dScaled(placed.at, 2.0f * h.z);
        DebugDrawOrientedBox(&box, red, green, blue);
        // Shows the axes of the volume matrix, whose at axis decides the direction test in Fire.
        DebugDrawMatrixAxes(&m_volumeMatrix, 1.0f);
    } else if (pShape->GetType() == PhysicsKit::kShapeSphere) {
        const float radius = static_cast<const PhysicsKit::SphereShape*>(pShape)->GetRadius();
        // The recorded sphere has radius 0.5 before its matrix.
        QvMatrix sphere;
        QvMatrixSetIdentity(&sphere);
        // Radius 2 gives a scale of 4, and 4 times the base radius of 0.5 is 2 again.
        sphere.right.x = sphere.up.y = sphere.at.z = 2.0f * radius;
        sphere.pos = placed.pos;
        QvMatrixUpdate(&sphere);
        DebugDrawSphere(&sphere, red, green, blue);
    }
}
