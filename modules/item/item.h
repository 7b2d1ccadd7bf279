#pragma once

// Things characters collect, carry and use. A PickupItem lies in the world
// with a sphere phantom (layer 10) through which a touching character picks
// it up, an amount up to a maximum, an idle effect while it lies there and
// a pick-up effect. An Item adds what carried equipment needs: kind and
// usage flags, a use delay, the hand it is held in while it is its owner's
// active item, the merging of like items (equal names) and the splitting of
// a stack. Items are reached through the virtual interface below.
//
// While its phantom lies in the world an item takes the render message; one
// whose packet set the attribute-handler flag draws its phantom then.
//
// Preconditions (picking up an owned item, dropping an unowned one,
// splitting more than the stack, a second phantom) are refused and reported
// in every build. A matrix too small for a phantom gets the minimum radius,
// reported. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "common/string.h"
#include "framework/toolkits/animation/animated.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"

class Sentient;
namespace PhysicsKit {
class SimpleShapePhantom;
}

class PickupItem : public Animated {
public:
    static const ClassID s_classId;  // "PickupItem"
    static constexpr uint16_t kItemTickPriority = 0x4000;
    static constexpr uint32_t kPhantomLayer = 10;
    static constexpr uint32_t kPhantomMaterial = 31;
    static constexpr uint32_t GROUP_WORLD_ITEMS = 11;
    // Radius of the phantom of an item whose matrix has no usable scale.
    static constexpr float kMinPhantomRadius = 0.01f;
    enum : uint32_t { CMD_Name = 0, CMD_Amount = 1, CMD_MaxAmount = 2, CMD_IdleEffect = 3, CMD_PickupEffect = 4 };

    explicit PickupItem(const AttributePacket* pPacket);
    ~PickupItem() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    void SetPosition(const QvV3d& position) override;
    void SetMatrix(const QvMatrix& matrix) override;
    void SetMatrixScaled(const QvMatrix& matrix) override;
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override;

    virtual bool CanBeDropped() { return false; }
    virtual void Drop() {}
    virtual bool CanBePickedUp() { return false; }
    virtual bool PickUp(Sentient* /*pOwner*/, bool /*playEffect*/) { return false; }
    virtual void SetOwner(Sentient* pOwner);

    uint32_t GetAmount() const { return m_amount; }
    uint32_t GetMaxAmount() const { return m_maxAmount; }
    void SetAmount(uint32_t amount) { m_amount = amount < m_maxAmount ? amount : m_maxAmount; }
    void AddAmount(uint32_t amount);
    void RemoveAmount(uint32_t amount) { m_amount = amount < m_amount ? m_amount - amount : 0; }
    void SetMaxAmount(uint32_t max) { m_maxAmount = max; }
    const char* GetName() const { return m_name.c_str(); }
    uint32_t GetNameHash() const { return m_nameHash; }
    void SetName(const char* name);
    Sentient* GetOwner() const;

    void AddPhantomToWorld();
    void RemovePhantomFromWorld();
    bool IsPhantomInWorld() const;
    // The phantom's sphere radius; 0 without a phantom.
    float GetPhantomRadius() const { return m_pPhantom != nullptr ? m_phantomRadius : 0.0f; }
    PhysicsKit::SimpleShapePhantom* GetPhantom() const { return m_pPhantom; }

protected:
    void StartEffect(const VFXGuid& name, VFXHandle& handle);
    void CreatePhantom();
    // A white box as large as the phantom's radius, at the phantom.
    void DrawPhantom();
    void UpdatePhantomPosition();

    SafePtr<Sentient> m_pOwner;
    VFXGuid m_idleEffect{};
    VFXHandle m_idleHandle;
    VFXGuid m_pickupEffect{};
    VFXHandle m_pickupHandle;
    String m_name;
    uint32_t m_nameHash = 0;
    uint32_t m_amount = 1;
    uint32_t m_maxAmount = 1;
    PhysicsKit::SimpleShapePhantom* m_pPhantom = nullptr;
    float m_phantomRadius = 0.0f;
    bool m_renderLinked = false;
};

// A pick-up thing that a hand-to-hand fighter holds: nothing picks it up
// or drops it, and it ignores every message. No level places one.
class HandToHandItem : public PickupItem {
public:
    static const ClassID s_classId;  // "HandToHandItem"
    explicit HandToHandItem(const AttributePacket* pPacket) : PickupItem(pPacket) {}
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& /*msg*/) override {}
};

class Item : public PickupItem {
public:
    static const ClassID s_classId;  // "Item"
    enum : uint32_t {
        KIND_GUN = 0x1,
        KIND_CATEGORY_MASK = 0x7,
        USAGE_DROPPABLE = 0x1,
        USAGE_PICKUPABLE = 0x2,
        USAGE_AUTOMATIC = 0x4,
        USAGE_NOT_IN_HAND = 0x8,
        USAGE_NO_MERGE = 0x10,
    };
    enum : uint32_t {
        CMD_UseDelay = 0,
        CMD_Automatic = 1,
        CMD_PlayerWeaponClass = 2,
        CMD_WeaponClass = 3,
        CMD_FireMode = 4,
        CMD_UseEffect = 5,
    };
    static constexpr const char* kHandLocator = "r_handTAG";

    explicit Item(const AttributePacket* pPacket);
    ~Item() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override;

    bool CanBeDropped() override;
    void Drop() override;
    bool CanBePickedUp() override;
    bool PickUp(Sentient* pOwner, bool playEffect) override;

    // The item carrying `amount` units away: this one for the whole stack,
    // else a spawned copy (null when none could be made, the stack reduced).
    virtual Item* Split(uint32_t amount);
    virtual void OnPickedUpByPlayer() {}
    virtual bool HasOwner() const;
    virtual void Use(uint8_t flag);
    virtual float GetUseDelay() const { return m_useDelay; }
    virtual void SetUseDelay(float seconds) { m_useDelay = seconds; }
    virtual bool IsReadyToUse() const;
    virtual bool IsAutomatic() const { return (m_usageFlags & USAGE_AUTOMATIC) != 0; }
    virtual bool AddToInventory(Sentient* pOwner);
    virtual bool MergeInto(Sentient* pOwner, Item* pLike);

    Item* AddKindFlags(uint32_t flags) {
        m_kindFlags |= flags;
        return this;
    }
    Item* AddUsageFlags(uint32_t flags) {
        m_usageFlags |= flags;
        return this;
    }
    uint32_t GetFlags() const { return m_kindFlags; }
    uint32_t GetUsageFlags() const { return m_usageFlags; }
    bool IsGun() const { return (m_kindFlags & KIND_GUN) != 0; }
    uint32_t GetSortKey() const { return m_sortKey; }
    const Guid& GetSpawnGuid() const { return m_spawnGuid; }
    void SetSpawnGuid(const Guid& guid) { m_spawnGuid = guid; }
    uint32_t GetPlayerWeaponClass() const { return m_playerWeaponClass; }
    uint32_t GetWeaponClass() const { return m_weaponClass; }
    uint32_t GetFireMode() const { return m_fireMode; }
    uint32_t GetLastUseTime() const { return m_lastUseTime; }

    // Becoming and ceasing to be the owner's active item (virtual so the
    // character base reaches them without linking the items).
    virtual void Activate();
    virtual void Deactivate();
    // A split copy takes the source's owner (as an entry of its own) and matrix.
    void CopyFrom(Item* pSource);

protected:
    uint32_t m_playerWeaponClass = 1;
    uint32_t m_weaponClass = 1;
    uint32_t m_fireMode = 0;
    VFXGuid m_useEffect{};
    VFXHandle m_useHandle;
    uint32_t m_kindFlags = 0;
    uint32_t m_usageFlags = 0;
    uint32_t m_sortKey = 0;
    float m_useDelay = 0.1f;
    uint32_t m_lastUseTime = 0;
    Guid m_spawnGuid;
    bool m_active = false;
    // Whether Activate linked the tick (else the animated base's link serves).
    bool m_activeTickLinked = false;
};
