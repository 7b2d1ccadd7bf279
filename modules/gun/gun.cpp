// Guns: attributes, the clip and the reserve, and the shot.
#include "modules/gun/gun.h"

#include "audio/game/sys/asoundmanager.h"
#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "modules/gun/projectile.h"
#include "modules/gun/weaponfire.h"
#include "modules/item/itemutil.h"
#include "modules/sentient/inventory.h"
#include "modules/sentient/sentient.h"
#include "system/localplayercount.h"

const ClassID Gun::s_classId = "Gun";

namespace {

constexpr const char* kFireMessageFormat = "BasePtrMsgData*";
// While this is null, GetDamageMultiplier leaves the damage upgrades out.
Gun::UpgradeQuery g_upgradeQuery = nullptr;

// Missing or empty text gives id 0 without asking the sound manager.
uint32_t SoundIdFromCommand(const AttributeCommand& cmd) {
    const char* text = cmd.GetAs_QvChar_ptr();
    return text != nullptr && text[0] != '\0' ? Audio_SoundIdFromPath(text) : 0;
}

}  // namespace

void Gun::SetUpgradeQuery(UpgradeQuery query) { g_upgradeQuery = query; }

Gun::Gun(const AttributePacket* pPacket) : Item(pPacket) {
    AddKindFlags(kKindFlags);
    AddUsageFlags(kUsageFlags);
    // A null template makes Fire shoot bullets; only a CMD_ProjectileTemplate attribute turns the
    // gun into a projectile launcher.
    m_projectileTemplate.SetNull();
    // A level's guns load with it: their shots' first links are made now.
    PooledEffectLink::ReserveBlocks();
}

Gun::~Gun() {
    if (m_fireMessage.IsRegistered()) UnRegisterMsg(m_fireMessage);
}

void Gun::HandleAttributes(const AttributePacket* pPacket) {
    Item::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    // Non-player characters choose their gun animations by the item's
    // weapon class, whose values are the animation types.
    const uint32_t weaponClass = GetWeaponClass();
    // Classes above the last animation type become NPCANIMTYPE_NONE, so the cast cannot produce a
    // value past the rocket type.
    m_npcAnimType = weaponClass <= NPCANIMTYPE_ROCKET ? static_cast<NPCAnimType>(weaponClass) : NPCANIMTYPE_NONE;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_FireMessage: {
                const char* name = it->GetAs_QvChar_ptr();
                // The old message is dropped before the new name is looked at, so an empty name
                // leaves the gun without a fire message.
                if (m_fireMessage.IsRegistered()) UnRegisterMsg(m_fireMessage);
                if (name != nullptr && name[0] != '\0') RegisterMsg(m_fireMessage, name, kFireMessageFormat);
                break;
            }
            case CMD_Range: m_range = it->GetAs_QvFloat(); break;
            case CMD_Damage: m_damagePerShot = it->GetAs_QvFloat(); break;
            case CMD_AmmoType: m_primaryAmmoType = it->GetAs_QvUInt32(); break;
            case CMD_ClipSize: m_clipSize = it->GetAs_QvUInt32(); break;
            case CMD_Rounds: m_roundsCarried = it->GetAs_QvUInt32(); break;
            case CMD_MaxRounds: m_maxRounds = it->GetAs_QvUInt32(); break;
            case CMD_UpgradeAmmoType: m_upgradeAmmoType = it->GetAs_QvUInt32(); break;
            case CMD_DamageType: m_damageType = it->GetAs_QvUInt32(); break;
            case CMD_Spread: m_spread = it->GetAs_QvFloat(); break;
            case CMD_ExtraImpactEffect: m_extraImpactEffect = EffectFromCommand(*it); break;
            case CMD_TracerEffect: m_tracerEffect = EffectFromCommand(*it); break;
            case CMD_ProjectileTemplate:
                ZU_ASSERT_MSG(it->GetDataSize() >= sizeof(Guid), "pGuid");
                // Data too short for a Guid keeps the previous template, as reading it would run
                // past the command's data.
                if (it->GetDataSize() >= sizeof(Guid)) m_projectileTemplate = it->GetAs_QVSGUID();
                break;
            case CMD_LaunchSpeed: m_launchSpeed = it->GetAs_QvFloat(); break;
            case CMD_SplashRadius: m_splashRadius = it->GetAs_QvFloat(); break;
            case CMD_SplashDamage: m_splashDamage = it->GetAs_QvFloat(); break;
            case CMD_GravityFactor: m_gravityFactor = it->GetAs_QvFloat(); break;
            case CMD_NearMissSoundA: m_nearMissSoundA = SoundIdFromCommand(*it); break;
            case CMD_NearMissDistanceA: m_nearMissDistanceA = it->GetAs_QvFloat(); break;
            case CMD_NearMissSoundB: m_nearMissSoundB = SoundIdFromCommand(*it); break;
            case CMD_NearMissDistanceB: m_nearMissDistanceB = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
    // Set after the loop because the ammo type command may stand anywhere in the packet.
    m_ammoType = m_primaryAmmoType;
}

bool Gun::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Item::QueryInterface(classId, ppInterface);
}

bool Gun::PickUp(Sentient* pOwner, bool playEffect) {
    ZU_CHECK(pOwner, false);
    // A merged gun has no owner any more but is marked for deletion, so the second test is what
    // keeps it from being picked up again.
    if (HasOwner() || IsMarkedForDeletion(*this)) return false;
    return Item::PickUp(pOwner, playEffect);
}

void Gun::Use(uint8_t flag) {
    // An empty clip ends here quietly, before Fire's own check would report it. Nothing is
    // reloaded on this path.
    if (m_ammoInClip == 0 || !IsReadyToUse()) return;
    Fire();
    StartEffect(m_useEffect, m_useHandle);
    Item::Use(flag);
}

// Any of the pointers may be null; only the parts asked for are written.
void Gun::GetMuzzleFrame(QvV3d* pPosition, QvV3d* pAt, QvV3d* pRight, QvV3d* pUp) {
    if (pPosition != nullptr) *pPosition = GetPosition();
    if (pAt != nullptr) *pAt = GetAt();
    if (pRight != nullptr) *pRight = GetRight();
    if (pUp != nullptr) *pUp = GetUp();
}

// The factors stack by multiplication: a focused player with both upgrades gets the product of all
// three. The upgrades count only for a player in a multiplayer game, while focus counts for any
// owner.
float Gun::GetDamageMultiplier(Sentient* pOwner) const {
    float multiplier = 1.0f;
    if (pOwner == nullptr) return multiplier;
    if (pOwner->IsStateFlagSet(kFocusStateFlag)) multiplier = kFocusDamageMultiplier;
    if (LocalPlayerCount::IsMultiplayer() && Base::QueryInterface(pOwner, "Player") != nullptr &&
        g_upgradeQuery != nullptr) {
        if (g_upgradeQuery(pOwner, kDamageUpgradeA)) multiplier *= kDamageUpgradeAMultiplier;
        if (g_upgradeQuery(pOwner, kDamageUpgradeB)) multiplier *= kDamageUpgradeBMultiplier;
    }
    return multiplier;
}

// Works out the shot's frame, fires a projectile or a bullet, then takes one round and sends the
// fire message. The caller must make sure that the clip is not empty.
void Gun::Fire() {
    ZU_CHECK(m_ammoInClip, );
    Sentient* pOwner = GetOwner();
    QvV3d position{}, direction{}, right{}, up{};
    // With a target the shot runs from the gun's position to the owner's aim point; otherwise it
    // follows the muzzle frame.
    if (pOwner != nullptr && pOwner->HasTarget()) {
        position = GetPosition();
        QvV3d aim{};
        pOwner->GetAimPoint(aim);
        direction = QvV3dDifference(aim, GetMatrix()->pos);
        up = GetUp();
        // Not normalised: the spread along it grows with the aim distance.
        right = QvV3dCross(direction, up);
    } else {
        GetMuzzleFrame(&position, &direction, &right, &up);
    }
    const float multiplier = GetDamageMultiplier(pOwner);
    if (!m_projectileTemplate.IsNull()) {
        // The multiplier scales only the direct damage; the splash damage goes in as configured.
        ProjectileFireInfo shot(pOwner, this, 1, m_range, multiplier * m_damagePerShot, &position, direction, &right,
                                &up, m_spread, m_spread, m_damageType, m_ammoType, m_projectileTemplate,
                                m_launchSpeed, m_gravityFactor, m_splashRadius, m_splashDamage, 0, false, nullptr,
                                0.0f, 0.0f);
        SetLastProjectile(shot.Fire());
    } else {
        // A bullet takes its damage from the ammo store's entry for the loaded type, not from
        // m_damagePerShot, so without a store it does 0. The gun's own figure reaches the store
        // through AddToInventory.
        const float damage = Store() != nullptr ? Store()->GetDamage(m_ammoType) * multiplier : 0.0f;
        BulletFireInfo shot(pOwner, this, 1, m_range, damage, 0, 0xFFFFFFFFu, &position, direction, &right, &up,
                            m_spread, m_spread, m_damageType, m_ammoType, &m_tracerEffect, &m_extraImpactEffect,
                            m_nearMissSoundA, m_nearMissSoundB, m_nearMissDistanceA, m_nearMissDistanceB);
        shot.Fire();
    }
    // The check at the top guarantees at least one round, so the unsigned count cannot wrap.
    --m_ammoInClip;
    if (m_fireMessage.IsRegistered()) {
        // With a scheduler the message goes through it with zero delay; without one it is sent
        // directly.
        if (EventScheduler* scheduler = EventScheduler::GetSingletonPtr())
            scheduler->SendDelayedMsg(m_fireMessage, nullptr, 0.0f, 0, false);
        else
            CEventHandler::SendMsgIfLinked(CMsg(m_fireMessage, uintptr_t{0}));
    }
}

// m_pAmmoStore is a bare pointer into the owner's store, so it is handed out only while
// m_pStoreOwner still gives an owner. Other methods should come through here and expect null.
AmmoStore* Gun::Store() const { return m_pStoreOwner.Get() != nullptr ? m_pAmmoStore : nullptr; }

bool Gun::HasReserveAmmo() const {
    return HasInfiniteAmmo() || (Store() != nullptr && Store()->GetCount(m_ammoType) != 0);
}

bool Gun::HasPrimaryAmmo() const {
    AmmoStore* pStore = Store();
    ZU_ASSERT_MSG(pStore, "m_pAmmoStore");
    // Asks about the primary type even while upgrade rounds are loaded, unlike HasReserveAmmo,
    // which asks about the current type.
    return HasInfiniteAmmo() || (pStore != nullptr && pStore->GetCount(m_primaryAmmoType) != 0);
}

uint32_t Gun::GetTotalAmmo() const {
    AmmoStore* pStore = Store();
    // Without a store the clip alone is the total.
    ZU_CHECK_MSG(pStore, m_ammoInClip, "m_pAmmoStore");
    return pStore->GetCount(m_ammoType) + m_ammoInClip;
}

bool Gun::CanReload() const {
    // A full clip refuses even with infinite ammo.
    if (m_ammoInClip == m_clipSize) return false;
    return HasInfiniteAmmo() || (Store() != nullptr && Store()->GetCount(m_ammoType) != 0);
}

void Gun::Reload() {
    if (HasInfiniteAmmo()) {
        m_ammoInClip = m_clipSize;
    } else if (HasReserveAmmo()) {
        AmmoStore* pStore = Store();
        uint32_t n = pStore->GetCount(m_ammoType);
        // Takes the smaller of the reserve and the free room. With 12 of 30 in the clip, a reserve
        // of 50 gives 18 and fills it; a reserve of 10 gives 10 and leaves 22.
        if (m_clipSize - m_ammoInClip < n) n = m_clipSize - m_ammoInClip;
        pStore->Remove(m_ammoType, n);
        m_ammoInClip += n;
    } else if (m_ammoType == m_upgradeAmmoType) {
        // Upgrade ammo without reserve falls back to the primary type. SwitchAmmoType calls Reload
        // again, but by then the type has changed; if both types are the same it returns false at
        // once, so the two cannot call each other endlessly.
        SwitchAmmoType(m_primaryAmmoType);
    }
}

bool Gun::SwitchAmmoType(uint32_t type) {
    if (type == m_ammoType || (type != m_primaryAmmoType && type != m_upgradeAmmoType)) return false;
    // The loaded rounds go back to the reserve under their old type, so this must happen before
    // m_ammoType changes.
    if (AmmoStore* pStore = Store()) pStore->Add(m_ammoType, pStore->GetDamage(m_ammoType), m_ammoInClip, 0);
    // The clip holds rounds of one type only; without this the old rounds would count as the new
    // type.
    m_ammoInClip = 0;
    m_ammoType = type;
    Reload();
    return true;
}

bool Gun::AddToInventory(Sentient* pOwner) {
    ZU_CHECK(pOwner, false);
    m_pAmmoStore = &pOwner->GetAmmoStore();
    // Both members must be set before Reload below, since Store gives null without the owner.
    m_pStoreOwner = pOwner;
    m_pAmmoStore->Add(m_primaryAmmoType, m_damagePerShot, m_roundsCarried, m_maxRounds);
    // The carried rounds now belong to the store; zeroing them keeps a second call from adding
    // them again.
    m_roundsCarried = 0;
    // Asked before Item::AddToInventory, so that this gun is not found under its own name. When
    // the owner already has a gun of that name, this one brings only its rounds and is not loaded.
    if (pOwner->GetInventory().FindByName(GetName()) == nullptr) Reload();
    return Item::AddToInventory(pOwner);
}

// Moves no rounds itself; AddToInventory is where they pass to the store.
bool Gun::MergeInto(Sentient*, Item*) {
    MarkForDeletion(*this);
    m_pOwner = nullptr;
    return true;
}

void Gun::SetLastProjectile(Projectile* pProjectile) { m_pLastProjectile = pProjectile; }

Projectile* Gun::GetLastProjectile() const {
    // The projectile is held as a Base, so its type is asked for again on each call; null when
    // there is none.
    Base* p = m_pLastProjectile.Get();
    return p != nullptr ? Base::QueryInterface<Projectile>(p, Projectile::s_classId) : nullptr;
}
