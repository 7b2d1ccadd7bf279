#pragma once

// Guns: carried items that fire. A gun keeps its clip itself and draws its
// reserve from its owner's ammunition store by ammunition type. A shot is an
// instant-hit bullet, or a projectile when the gun has a projectile
// template. Firing happens through the item use (Use: a round in the clip
// and the use delay passed); after each shot the gun's fire message (when
// its packet named one) goes to every linked handler, without data.
//
// The rounds a gun carries go into the store once, when a character first
// takes it, up to the store's maximum for their type (the first maximum
// given; a gun without one sets no limit); a second gun of a name the character already carries gives its
// rounds and deletes itself. A gun without a store (never taken by a
// character) counts no reserve: it cannot reload and fires bullets of
// damage 0. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/item/item.h"
#include "pyra/shared/vfxguid.h"

class AmmoStore;
class Projectile;

class Gun : public Item {
public:
    static const ClassID s_classId;  // "Gun"
    static constexpr uint32_t kKindFlags = 0x821;
    static constexpr uint32_t kUsageFlags = 0x3;
    enum : uint32_t { OPTION_INFINITE_AMMO = 0x1 };
    // The maximum rounds of a gun whose packet gives none (attribute 6).
    static constexpr uint32_t kNoRoundsLimit = 0xFFFFFFFFu;
    // The animation set an NPC holding the gun plays.
    enum NPCAnimType : uint32_t {
        NPCANIMTYPE_NONE = 0,
        NPCANIMTYPE_PISTOL = 1,
        NPCANIMTYPE_RIFLE = 2,
        NPCANIMTYPE_ROCKET = 3,
    };
    // The owner's state flag that quadruples the damage (the focus states).
    static constexpr uint32_t kFocusStateFlag = 22;
    static constexpr float kFocusDamageMultiplier = 4.0f;
    // Multiplayer damage upgrades of a player: 1 and 2.
    static constexpr uint32_t kDamageUpgradeA = 1;
    static constexpr uint32_t kDamageUpgradeB = 2;
    static constexpr float kDamageUpgradeAMultiplier = 1.1f;
    static constexpr float kDamageUpgradeBMultiplier = 1.2f;
    enum : uint32_t {
        CMD_FireMessage = 0,
        CMD_Range = 1,
        CMD_Damage = 2,
        CMD_AmmoType = 3,
        CMD_ClipSize = 4,
        CMD_Rounds = 5,
        CMD_MaxRounds = 6,
        CMD_UpgradeAmmoType = 7,
        CMD_DamageType = 8,
        CMD_Spread = 9,
        CMD_ExtraImpactEffect = 10,
        CMD_TracerEffect = 11,
        CMD_ProjectileTemplate = 12,
        CMD_LaunchSpeed = 13,
        CMD_SplashRadius = 14,
        CMD_SplashDamage = 15,
        CMD_GravityFactor = 16,
        CMD_NearMissSoundA = 17,
        CMD_NearMissDistanceA = 18,
        CMD_NearMissSoundB = 19,
        CMD_NearMissDistanceB = 20,
    };

    // Whether the player character holds a multiplayer upgrade; the game's
    // multiplayer settings install it (none: no upgrades).
    using UpgradeQuery = bool (*)(Sentient* pPlayer, uint32_t upgrade);
    static void SetUpgradeQuery(UpgradeQuery query);

    explicit Gun(const AttributePacket* pPacket);
    ~Gun() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // Refused when the gun is owned or marked for deletion; asserts "pOwner".
    bool PickUp(Sentient* pOwner, bool playEffect) override;
    void OnPickedUpByPlayer() override { Item::OnPickedUpByPlayer(); }
    void Use(uint8_t flag) override;
    bool AddToInventory(Sentient* pOwner) override;
    bool MergeInto(Sentient* pOwner, Item* pLike) override;

    // One shot from the clip; asserts "m_ammoInClip" and fires nothing when
    // the clip is empty.
    void Fire();
    // Each out may be null: the gun's position and axes.
    void GetMuzzleFrame(QvV3d* pPosition, QvV3d* pAt, QvV3d* pRight, QvV3d* pUp);
    void Reload();
    bool SwitchAmmoType(uint32_t type);
    bool CanReload() const;
    bool HasReserveAmmo() const;
    bool HasPrimaryAmmo() const;
    uint32_t GetTotalAmmo() const;
    bool HasAmmoInClip() const { return m_ammoInClip != 0; }
    bool HasInfiniteAmmo() const { return (m_optionFlags & OPTION_INFINITE_AMMO) != 0; }
    uint32_t GetClipAmmo() const { return m_ammoInClip; }
    uint32_t GetClipSize() const { return m_clipSize; }
    uint32_t GetAmmoType() const { return m_ammoType; }
    uint32_t GetPrimaryAmmoType() const { return m_primaryAmmoType; }
    uint32_t GetUpgradeAmmoType() const { return m_upgradeAmmoType; }
    uint32_t GetRoundsCarried() const { return m_roundsCarried; }
    float GetRange() const { return m_range; }
    // What a shot sends: bullets (0) or, with a projectile template, a
    // projectile (1).
    enum : uint32_t { FIREKIND_BULLETS = 0, FIREKIND_PROJECTILE = 1 };
    uint32_t GetFireKind() const { return m_projectileTemplate.IsNull() ? FIREKIND_BULLETS : FIREKIND_PROJECTILE; }
    // What a lead computation needs of the gun's projectiles.
    float GetProjectileSpeed() const { return m_launchSpeed; }
    float GetGravityScale() const { return m_gravityFactor; }
    // No gun data names the set yet: NONE until the owner of the gun's
    // NPC animations sets it.
    NPCAnimType GetNPCAnimType() const { return m_npcAnimType; }
    void SetNPCAnimType(NPCAnimType type) { m_npcAnimType = type; }
    void AddOptionFlags(uint32_t mask) { m_optionFlags |= mask; }
    void RemoveOptionFlags(uint32_t mask) { m_optionFlags &= ~mask; }
    void SetLastProjectile(Projectile* pProjectile);
    Projectile* GetLastProjectile() const;
    CEventId& GetFireMessage() { return m_fireMessage; }
    // The factor on a shot's damage for this owner: focus and upgrades.
    float GetDamageMultiplier(Sentient* pOwner) const;

private:
    // The store while the character that owns it lives: a gun dropped by a
    // character that is gone afterwards has none.
    AmmoStore* Store() const;

    AmmoStore* m_pAmmoStore = nullptr;
    SafePtr<Sentient> m_pStoreOwner;
    float m_splashRadius = 0.0f;
    float m_splashDamage = 0.0f;
    float m_launchSpeed = 0.0f;
    float m_gravityFactor = 1.0f;
    uint32_t m_ammoType = 0xFFFFFFFFu;
    uint32_t m_primaryAmmoType = 0xFFFFFFFFu;
    float m_damagePerShot = 20.0f;
    uint32_t m_ammoInClip = 0;
    uint32_t m_clipSize = 15;
    uint32_t m_roundsCarried = 1000;
    // A gun whose packet names no maximum sets no limit of its own: with 0
    // the store would keep none of the rounds it carries (1000 by default),
    // and an NPC spawned with it could never load or fire it.
    uint32_t m_maxRounds = kNoRoundsLimit;
    uint32_t m_upgradeAmmoType = 0xFFFFFFFFu;
    CEventId m_fireMessage;
    float m_range = 100.0f;
    uint32_t m_damageType = 1;
    Guid m_projectileTemplate;
    SafePtr<Base> m_pLastProjectile;
    float m_spread = 0.0f;
    uint32_t m_optionFlags = 0;
    VFXGuid m_extraImpactEffect{};
    VFXGuid m_tracerEffect{};
    uint32_t m_nearMissSoundA = 0;
    float m_nearMissDistanceA = 0.0f;
    uint32_t m_nearMissSoundB = 0;
    float m_nearMissDistanceB = 0.0f;
    NPCAnimType m_npcAnimType = NPCANIMTYPE_NONE;
};
