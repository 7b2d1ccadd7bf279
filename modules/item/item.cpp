// Pick-up items and carried items.
#include "modules/item/item.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/player/playerdebugswitches.h"
#include "modules/sentient/inventory.h"
#include "modules/sentient/sentient.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"

// Gives an entity the states of lying in the world, being carried and being held in the hand.
// PickupItem wraps it in a physics phantom, and a contact with a character leads to the virtual
// PickUp; Item's version moves the entity into an inventory, and Drop brings it back. A lying item
// has no owner, has its phantom in the physics world and belongs to the world-items group. PickUp
// and Drop change all three, and new code that moves items between these states must keep them in
// step. Activate and Deactivate handle only the hand, leaving ownership alone.
const ClassID PickupItem::s_classId = "PickupItem";
const ClassID Item::s_classId = "Item";
const ClassID HandToHandItem::s_classId = "HandToHandItem";

namespace {

PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* pManager = PhysicsManager::GetSingletonPtr();
    return pManager != nullptr ? pManager->GetWorld() : nullptr;
}

}  // namespace

// --- PickupItem --------------------------------------------------------------

PickupItem::PickupItem(const AttributePacket* pPacket) : Animated(pPacket, kItemTickPriority) {
    // An item starts in the world group; Item::PickUp takes it out and Drop puts it back.
    if (GroupManager* groups = GroupManager::GetSingletonPtr()) groups->AddToGroup(this, GROUP_WORLD_ITEMS);
}

PickupItem::~PickupItem() {
    while (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    if (m_renderLinked) UnLinkMsg(iMsgDoRender);
    if (m_pPhantom != nullptr) {
        RemovePhantomFromWorld();
        m_pPhantom->RemoveReference();
        m_pPhantom = nullptr;
    }
    m_pickupHandle.Stop();
    m_idleHandle.Stop();
}

void PickupItem::SetName(const char* name) {
    m_name = name != nullptr ? name : "";
    // Null and empty names both get hash 0 without calling HashString.
    m_nameHash = (name != nullptr && name[0] != '\0') ? HashString(name) : 0;
}

void PickupItem::AddAmount(uint32_t amount) {
    // Added in 64 bits so that a huge amount cannot wrap to a small one. With 25 held and a
    // maximum of 30, adding 10 gives 35, which is cut to 30.
    const uint64_t sum = uint64_t{m_amount} + amount;
    m_amount = sum > m_maxAmount ? m_maxAmount : static_cast<uint32_t>(sum);
}

void PickupItem::SetOwner(Sentient* pOwner) { m_pOwner = pOwner; }

Sentient* PickupItem::GetOwner() const { return m_pOwner.GetPtr(); }

void PickupItem::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    if (pPacket != nullptr) {
        for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
            switch (it->GetCommandId()) {
                case CMD_Name: {
                    const char* name = it->GetAs_QvChar_ptr();
                    ZU_ASSERT_MSG(name != nullptr && name[0] != '\0', "m_name");
                    SetName(name);
                    break;
                }
                case CMD_Amount:
                    m_amount = it->GetAs_QvUInt32();
                    break;
                case CMD_MaxAmount:
                    m_maxAmount = it->GetAs_QvUInt32();
                    break;
                case CMD_IdleEffect:
                    // Stops the effect of the old name; the new one starts after the loop, and
                    // only if the item has no owner.
                    m_idleHandle.Stop();
                    m_idleEffect = EffectFromCommand(*it);
                    break;
                case CMD_PickupEffect:
                    m_pickupHandle.Stop();
                    m_pickupEffect = EffectFromCommand(*it);
                    break;
                default:
                    break;
            }
        }
    }
    // Done after the loop, so the effect and the phantom use the values just read, and done for a
    // null packet too. The phantom is made once; later packets only move it.
    if (GetOwner() == nullptr) StartEffect(m_idleEffect, m_idleHandle);
    if (m_pPhantom == nullptr) CreatePhantom();
    UpdatePhantomPosition();
}

bool PickupItem::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}

void PickupItem::HandleEvents(const CMsg& msg) {
    Animated::HandleEvents(msg);
    // The render link exists while the phantom lies in the world; a placed
    // item whose packet marked it shows its phantom there.
    if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgDoRender) &&
        (GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_CONFIGURED) != 0)
        DrawPhantom();
}

void PickupItem::DrawPhantom() {
    if (!IsPhantomInWorld()) return;
    const PhysicsKit::Vector4 at = m_pPhantom->GetTransform().translation;
    QvMatrix box;
    QvMatrixSetIdentity(&box);
    // The sphere has no direction, so the box is aligned with the world axes and scaled by the
    // radius, whatever the item's rotation.
    box.right.x = box.up.y = box.at.z = m_phantomRadius;
    box.pos = {at.x, at.y, at.z};
    DebugDrawOrientedBox(&box, 255, 255, 255);
}

// This and the two matrix setters each move the phantom as well; placing the item by another route
// would leave the area that reacts to touch behind.
void PickupItem::SetPosition(const QvV3d& position) {
    Animated::SetPosition(position);
    UpdatePhantomPosition();
}

void PickupItem::SetMatrix(const QvMatrix& matrix) {
    Animated::SetMatrix(matrix);
    UpdatePhantomPosition();
}

void PickupItem::SetMatrixScaled(const QvMatrix& matrix) {
    Animated::SetMatrixScaled(matrix);
    UpdatePhantomPosition();
}

bool PickupItem::OnContact(Entity* pOther, uint32_t, uintptr_t) {
    // PickUp is virtual, so the same touch feeds the ammunition store for an AmmoItem and fills
    // the inventory for an Item. Contacts with anything but a Sentient do nothing.
    if (Sentient* pCharacter = Base::QueryInterface<Sentient>(pOther, Sentient::s_classId)) PickUp(pCharacter, true);
    return true;
}

void PickupItem::StartEffect(const VFXGuid& name, VFXHandle& handle) {
    // A null name returns before the Stop below, so an effect already running on the handle goes
    // on.
    if (name.IsNull()) return;
    QvMatrix m = *GetMatrix();
    handle.Stop();
    Create_ByName(&handle, name, &m, 0, this, -1);
}

void PickupItem::CreatePhantom() {
    if (m_pPhantom != nullptr) {
        ReportDefaultPrintf("Item \"%s\" already has a pick-up phantom; a second is not made\n", GetName());
        return;
    }
    const QvMatrix& m = *GetMatrix();
    const float rightLength = std::sqrt(m.right.x * m.right.x + m.right.y * m.right.y + m.right.z * m.right.z);
    // Half the length of the right axis: an item scaled so that this axis is 2 long gets a radius
    // of 1.
    float radius = 0.5f * rightLength;
    // Written as a negated comparison because a NaN fails every comparison and so lands here too;
    // infinity needs the separate test.
    if (!(radius >= kMinPhantomRadius) || !std::isfinite(radius)) {
        ReportDefaultPrintf("Item \"%s\" is placed with a degenerate matrix; its pick-up phantom gets radius %g\n",
                            GetName(), static_cast<double>(kMinPhantomRadius));
        radius = kMinPhantomRadius;
    }
    auto* pSphere = new PhysicsKit::SphereShape(radius);
    PhysicsKit::Transform t = PhysicsKit::Transform::Identity();
    t.translation = {m.pos.x, m.pos.y, m.pos.z, 1.0f};
    m_pPhantom = new PhysicsKit::SimpleShapePhantom(
        pSphere, t, CollisionFilter::MakeFilterInfo(kPhantomLayer, kPhantomMaterial, GetCollisionId()));
    m_phantomRadius = radius;
    // Set before the phantom enters the world, so a contact can be traced back to this item from
    // the start.
    PhysicsProperty::SetEntityPtr(*m_pPhantom, this);
    // The phantom keeps its own reference on the sphere.
    pSphere->RemoveReference();
    AddPhantomToWorld();
}

bool PickupItem::IsPhantomInWorld() const { return m_pPhantom != nullptr && m_pPhantom->GetWorld() != nullptr; }

void PickupItem::AddPhantomToWorld() {
    // Calling this again for a phantom already in the world does nothing, so it is not added
    // twice.
    if (m_pPhantom == nullptr || IsPhantomInWorld()) return;
    PhysicsKit::World* pWorld = PhysicsWorld();
    ZU_ASSERT_MSG(pWorld, "pWorld");
    if (pWorld == nullptr) return;
    pWorld->AddPhantom(m_pPhantom);
    if (!m_renderLinked) {
        LinkMsg(iMsgDoRender, nullptr, 0x8000);
        m_renderLinked = true;
    }
    // UpdatePhantomPosition ignores moves made while the phantom is out of the world, so after
    // being carried it must catch up here.
    UpdatePhantomPosition();
}

void PickupItem::RemovePhantomFromWorld() {
    if (!IsPhantomInWorld()) return;
    m_pPhantom->GetWorld()->RemovePhantom(m_pPhantom);
    if (m_renderLinked) {
        UnLinkMsg(iMsgDoRender);
        m_renderLinked = false;
    }
}

void PickupItem::UpdatePhantomPosition() {
    if (!IsPhantomInWorld()) return;
    const QvMatrix& m = *GetMatrix();
    m_pPhantom->SetPosition({m.pos.x, m.pos.y, m.pos.z, 1.0f});
}

// --- HandToHandItem ----------------------------------------------------------

bool HandToHandItem::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return PickupItem::QueryInterface(classId, ppInterface);
}

// --- Item --------------------------------------------------------------------

Item::Item(const AttributePacket* pPacket) : PickupItem(pPacket) {
    if (pPacket != nullptr) {
        // Split spawns its copies from this id, so it is kept from the moment the item is made
        // from a packet.
        if (const Guid* pId = InqInstanceId()) m_spawnGuid = *pId;
    }
}

Item::~Item() {
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    m_useHandle.Stop();
    // An item destroyed while carried must leave the inventory and the active slot, or the owner
    // would keep a pointer to a destroyed object.
    if (Sentient* pOwner = GetOwner()) {
        Inventory& inventory = pOwner->GetInventory();
        if (inventory.IndexOf(this) != Inventory::NO_INDEX) inventory.Remove(this);
        pOwner->ClearActiveItemIf(this);
    }
}

void Item::HandleAttributes(const AttributePacket* pPacket) {
    PickupItem::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_UseDelay:
                m_useDelay = it->GetAs_QvFloat();
                break;
            case CMD_Automatic:
                if (it->GetAs_QvUInt32() != 0) m_usageFlags |= USAGE_AUTOMATIC;
                else m_usageFlags &= ~uint32_t{USAGE_AUTOMATIC};
                break;
            case CMD_PlayerWeaponClass:
                m_playerWeaponClass = it->GetAs_QvUInt32();
                break;
            case CMD_WeaponClass:
                m_weaponClass = it->GetAs_QvUInt32();
                break;
            case CMD_FireMode:
                m_fireMode = it->GetAs_QvUInt32();
                break;
            case CMD_UseEffect:
                m_useHandle.Stop();
                m_useEffect = EffectFromCommand(*it);
                break;
            default:
                break;
        }
    }
}

bool Item::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return PickupItem::QueryInterface(classId, ppInterface);
}

bool Item::HasOwner() const { return m_pOwner.GetPtr() != nullptr; }
// Dropping needs an owner and picking up needs none, so in this class the two are never possible
// together; each also needs its usage flag.
bool Item::CanBeDropped() { return HasOwner() && (m_usageFlags & USAGE_DROPPABLE) != 0; }
bool Item::CanBePickedUp() { return !HasOwner() && (m_usageFlags & USAGE_PICKUPABLE) != 0; }

bool Item::OnContact(Entity* pOther, uint32_t, uintptr_t) {
    // CanBePickedUp is virtual, and Grenade's version looks only at whether it is live, not at the
    // owner. PickUp therefore tests for an owner itself.
    if (!CanBePickedUp()) return true;
    if (Sentient* pCharacter = Base::QueryInterface<Sentient>(pOther, Sentient::s_classId)) PickUp(pCharacter, true);
    return true;
}

bool Item::PickUp(Sentient* pOwner, bool playEffect) {
    if (pOwner == nullptr || HasOwner()) {
        ReportDefaultPrintf("Item \"%s\": pick-up refused (%s)\n", GetName(),
                            pOwner == nullptr ? "no character" : "already owned");
        return false;
    }
    // The owner is set before the inventory step and taken back if that fails. Phantom,
    // components, group and effects change only afterwards, so a refused item lies in the world as
    // before.
    m_pOwner = pOwner;
    if (!AddToInventory(pOwner)) {
        m_pOwner = nullptr;
        return false;
    }
    pOwner->OnItemAdded(this);
    RemovePhantomFromWorld();
    DisableComponents();
    // The mask holds one bit for each group number; testing it avoids removing an item that is not
    // in the group.
    if (GroupManager* groups = GroupManager::GetSingletonPtr())
        if (GetGroupMask() & (uint64_t{1} << GROUP_WORLD_ITEMS)) groups->RemoveFromGroup(this, GROUP_WORLD_ITEMS);
    if (playEffect) StartEffect(m_pickupEffect, m_pickupHandle);
    m_idleHandle.Stop();
    if (Base::QueryInterface(pOwner, "Player") != nullptr) OnPickedUpByPlayer();
    return true;
}

bool Item::AddToInventory(Sentient* pOwner) {
    Inventory& inventory = pOwner->GetInventory();
    Item* pLike = inventory.FindByName(GetName());
    // Items are alike if they share a name. The flag makes a like item take its own place in the
    // inventory, which CopyFrom relies on.
    if (pLike != nullptr && pLike != this && (m_usageFlags & USAGE_NO_MERGE) == 0) return MergeInto(pOwner, pLike);
    inventory.Add(this);
    return true;
}

bool Item::MergeInto(Sentient*, Item* pLike) {
    // A full stack refuses the item, which makes PickUp fail and leaves the item lying there. A
    // stack of 29 with a maximum of 30 accepts an item of 10 and ends at 30.
    if (pLike->GetAmount() >= pLike->GetMaxAmount()) return false;
    // What exceeds the like item's maximum goes with this item.
    pLike->AddAmount(GetAmount());
    Delete();
    m_pOwner = nullptr;
    return true;
}

void Item::Drop() {
    Sentient* pOwner = GetOwner();
    if (pOwner == nullptr) {
        ReportDefaultPrintf("Item \"%s\": drop refused, it has no owner\n", GetName());
        return;
    }
    Inventory& inventory = pOwner->GetInventory();
    if (inventory.IndexOf(this) != Inventory::NO_INDEX) inventory.Remove(this);
    // Back in the world, the phantom makes the item touchable again, at the place where the item
    // is now.
    AddPhantomToWorld();
    UpdatePhantomPosition();
    pOwner->ClearActiveItemIf(this);
    EnableComponents();
    StartEffect(m_idleEffect, m_idleHandle);
    if (GroupManager* groups = GroupManager::GetSingletonPtr())
        if (!(GetGroupMask() & (uint64_t{1} << GROUP_WORLD_ITEMS))) groups->AddToGroup(this, GROUP_WORLD_ITEMS);
    m_pOwner = nullptr;
}

Item* Item::Split(uint32_t amount) {
    const bool unlimited = PlayerDebugSwitches::IsFlagSet(PlayerDebugSwitches::FLAG_UNLIMITED_AMMO);
    // Tested before the unlimited switch matters: even then a stack of 2 cannot give 3.
    if (amount > GetAmount()) {
        ReportDefaultPrintf("Item \"%s\": cannot split %u from a stack of %u\n", GetName(), amount, GetAmount());
        return nullptr;
    }
    // Taking the whole stack needs no copy, so the caller gets this item back and must be ready
    // for that. With unlimited ammunition the stack is not reduced and a copy is spawned even for
    // the last one.
    if (!unlimited && amount == GetAmount()) return this;
    if (!unlimited) RemoveAmount(amount);
    SimManager* sim = SimManager::GetSingletonPtr();
    if (sim == nullptr) return nullptr;
    CAttributeHandler* pSpawned = sim->SpawnEntity(m_spawnGuid, sim->GetEntityStream(this));
    Item* pCopy = pSpawned != nullptr ? Base::QueryInterface<Item>(static_cast<Base*>(pSpawned), s_classId) : nullptr;
    if (pCopy == nullptr) return nullptr;
    m_idleHandle.Stop();
    // Gives the copy the id this item was spawned from, so that the copy can itself be split
    // later.
    pCopy->SetSpawnGuid(m_spawnGuid);
    pCopy->SetAmount(amount);
    pCopy->CopyFrom(this);
    // Must follow CopyFrom, whose PickUp disables the components of a copy that gets an owner.
    pCopy->EnableComponents();
    return pCopy;
}

void Item::CopyFrom(Item* pSource) {
    ZU_ASSERT_MSG(pSource, "pSource");
    if (pSource == nullptr) return;
    if (Sentient* pOwner = pSource->GetOwner()) {
        // The copy has the same name as its source, so without the flag PickUp would merge it
        // straight back into the stack it was split from. It is set only for this one call.
        m_usageFlags |= USAGE_NO_MERGE;
        PickUp(pOwner, false);
        m_usageFlags &= ~uint32_t{USAGE_NO_MERGE};
    }
    // Comes after PickUp, when the phantom of an owned copy is out of the world, so only the
    // entity moves to the source's place.
    SetMatrix(*pSource->GetMatrix());
}

void Item::Use(uint8_t) { m_lastUseTime = GetGameTimeMs(); }

bool Item::IsReadyToUse() const {
    // Zero means not used yet, so a new item is ready without waiting for its delay.
    if (m_lastUseTime == 0) return true;
    // Unsigned, so the game clock's wrap-around keeps the difference right.
    const uint32_t elapsed = GetGameTimeMs() - m_lastUseTime;
    // The delay is in seconds and the clock in milliseconds: a delay of 0.5 is over once 500 ms
    // have passed. Last used at 0xFFFFFF00 and asked at 0x100, the item has waited 512 ms.
    return m_useDelay * 1000.0f <= static_cast<float>(elapsed);
}

void Item::Activate() {
    Sentient* pOwner = GetOwner();
    ZU_ASSERT_MSG(pOwner, "m_pOwner");
    if (pOwner == nullptr || (m_usageFlags & USAGE_NOT_IN_HAND)) return;
    BindTo(pOwner, kHandLocator, nullptr);
    EnableComponents();
    // The animated base may tick the item already (at the same priority):
    // then its link serves, and stays when the item is put away.
    m_activeTickLinked = !IsLinkedToMsg(iMsgRunningTick);
    if (m_activeTickLinked) LinkMsg(iMsgRunningTick, nullptr, kItemTickPriority);
    m_active = true;
}

void Item::Deactivate() {
    // Items that are not held in the hand, or not active, have nothing to undo, so a repeated call
    // is harmless.
    if ((m_usageFlags & USAGE_NOT_IN_HAND) || !m_active) return;
    DisableComponents();
    Unbind();
    // Removes only the link that Activate made; if the item was already ticking before,
    // m_activeTickLinked is false and it ticks on.
    if (m_activeTickLinked && IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    m_activeTickLinked = false;
    m_active = false;
}
