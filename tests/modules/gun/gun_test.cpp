// Guns, ammunition pick-ups, grenades and projectiles on the shooting range:
// the clip and the reserve, the shot and its message, absorbed guns, the
// damage multiplier; pick-ups consumed even when full; throws from a stack,
// flight, contacts, fuse and pick-up; projectile launch, homing, life end,
// rings and contacts; and one end-to-end round of each.
#include "modules/gun/gun.h"

#include <cmath>

#include "framework/core/camera/cameramanager.h"
#include "modules/gun/weaponfire.h"
#include "modules/item/projectilecollisionlistener.h"
#include "modules/player/playerdebug.h"
#include "modules/sentient/inventory.h"
#include "physics/contactqueue.h"
#include "system/localplayercount.h"
#include "tests/modules/gun/weaponsfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::DamageProbe;
using test::TestCharacter;

// This id ties three places together: StoreRocket stores a creation packet under it, MakeGun
// writes it into a projectile gun, and the tests pass it to ProjectileFireInfo. A test that fires
// a projectile therefore calls StoreRocket first.
const Guid kRocket(0x60C, 0, 0, 1);

// Tests fill this by position, so {15, 22, 100} means clip, rounds and maximum. Reordering the
// fields would silently change what those tests build.
struct GunSetup {
    uint32_t clip = 15;
    uint32_t rounds = 1000;
    uint32_t maxRounds = 1000;
    uint32_t upgrade = 0xFFFFFFFFu;
    float damage = 20.0f;
    const char* message = nullptr;
    bool projectile = false;
    bool withMaxRounds = true;  // false: the packet names no maximum
};

class GunTest : public test::WeaponsTest {
protected:
    // Attribute ids count within their section: id 0 is the name under PickupItem, the use delay
    // under Item and the fire message under Gun. The primary ammunition type is 5 throughout,
    // which is why the tests ask the store for type 5.
    Gun* MakeGun(uint32_t n, const GunSetup& s, const char* name = "pistol", const QvV3d& at = {0, 1, 0}) {
        test::AttributePacketBuilder b = Packet("Gun", n, at);
        b.Section("PickupItem").Text(0, name);
        b.Section("Item").F32(0, 0.0f);  // no use delay
        b.Section("Gun").F32(2, s.damage).U32(3, 5).U32(4, s.clip).U32(5, s.rounds);
        // Leaving the attribute out is not the same as writing 0, so the case without a maximum
        // needs its own flag.
        if (s.withMaxRounds) b.U32(6, s.maxRounds);
        b.U32(7, s.upgrade);
        b.F32(1, 30.0f).U32(8, 4);
        if (s.message != nullptr) b.Text(0, s.message);
        // Ids 12 to 15 are the projectile's stored packet, launch speed 15, splash radius 2 and
        // splash damage 50. The projectile gun test reads these values back from the launched
        // projectile.
        if (s.projectile) {
            b.Command(12, test::GuidBytes(kRocket).data(), 16);
            b.F32(13, 15.0f).F32(14, 2.0f).F32(15, 50.0f).F32(16, 0.0f);
        }
        return Make<Gun>(b, n);
    }
    // A projectile's stored creation packet (not created on arrival).
    void StoreRocket(float lifeTime = 10.0f) {
        test::AttributePacketBuilder b;
        b.Create("Projectile").Instance(kRocket).CreationFlags(0);
        b.Section("CSystemCommands").Command(0, test::GuidBytes(test::kBallData).data(), 16);
        b.Section("Projectile").F32(0, lifeTime).Command(1, test::GuidBytes(test::EffectGuid(2)).data(), 16);
        b.Command(2, test::GuidBytes(test::EffectGuid(3)).data(), 16);
        Create(b);
    }
    // In the Grenade section, 1 is the throw distance, 2 the impact damage, 3 the throw speed, 4
    // the splash radius, 5 the splash damage, 7 the damage type and 8 the fuse time. The expected
    // numbers in the grenade tests come from these values.
    Grenade* MakeGrenade(uint32_t n, uint32_t amount, const QvV3d& at, float radius = 3.0f, bool physics = true) {
        test::AttributePacketBuilder b = Packet("Grenade", n, at, physics);
        b.Section("PickupItem").Text(0, "frag").U32(2, 5).U32(1, amount);
        b.Section("Item").F32(0, 0.0f);
        b.Section("Grenade").F32(1, 8.0f).F32(2, 30.0f).F32(3, 4.0f).F32(4, radius).F32(5, 60.0f);
        b.U32(7, 12).F32(8, 2.5f).Command(9, test::GuidBytes(test::EffectGuid(2)).data(), 16);
        b.Command(10, test::GuidBytes(test::EffectGuid(3)).data(), 16);
        return Make<Grenade>(b, n);
    }
    static ContactRecord At(const QvV3d& p) {
        return ContactRecord{{p.x, p.y, p.z, 0}, {0, 1, 0, 0}, nullptr, nullptr};
    }
    // Contacts carry the record's address as a plain word, so the record must outlive the
    // OnContact call. Tests without a contact point pass 0 instead.
    static uintptr_t Word(const ContactRecord& r) { return reinterpret_cast<uintptr_t>(&r); }
    // Deletion is only queued: the entity is linked to the delete message and stays readable until
    // that message's handlers are deleted. Tests can therefore still inspect an exploded grenade
    // or projectile.
    static bool Marked(CEventHandler* h) { return h->IsLinkedToMsg(CEventHandler::iMsgDeleteEntity); }
    // Sends the running tick to one handler only, so nothing else advances. The time step is
    // whatever the test has put in g_gameTime.
    static void Tick(CEventHandler* h) { CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), h); }
    // The at vector is the direction in which a gun with this matrix shoots. The callers keep
    // right equal to up cross at, for example (0, 0, -1) for a muzzle along +x.
    static QvMatrix AsMatrix(const QvV3d& right, const QvV3d& up, const QvV3d& at, const QvV3d& pos) {
        QvMatrix m{};
        m.right = right;
        m.up = up;
        m.at = at;
        m.pos = pos;
        return m;
    }
};

// --- guns -----------------------------------------------------------------------------

TEST_F(GunTest, TakingAGunFillsTheStoreOnceAndTheClipFromIt) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    // Of the 22 rounds, 15 fill the clip and 7 stay in the store.
    Gun* gun = MakeGun(1, {15, 22, 100});
    ASSERT_TRUE(c && gun);
    EXPECT_EQ(gun->GetAmmoType(), 5u);  // the primary type after the packet
    EXPECT_EQ(gun->GetFlags() & Gun::kKindFlags, Gun::kKindFlags);
    ASSERT_TRUE(gun->PickUp(c, false));
    EXPECT_EQ(gun->GetClipAmmo(), 15u);
    EXPECT_EQ(c->GetAmmoStore().GetCount(5), 7u);
    EXPECT_FLOAT_EQ(c->GetAmmoStore().GetDamage(5), 20.0f);
    // The gun has handed over its rounds, so nothing is left on it that could be added to a store
    // a second time.
    EXPECT_EQ(gun->GetRoundsCarried(), 0u);
    EXPECT_FALSE(gun->PickUp(c, false));  // owned: refused
    EXPECT_EQ(gun->GetTotalAmmo(), 22u);

    // A gun whose packet names no maximum keeps every round it carries:
    // a full clip and the rest in the store, ready for the next reloads.
    TestCharacter* d = MakeCharacter(2, {3, 0, 0});
    // The 0 for the maximum never reaches the packet, because withMaxRounds is switched off on the
    // next line.
    GunSetup noMax{15, 22, 0};
    noMax.withMaxRounds = false;
    Gun* second = MakeGun(2, noMax);
    ASSERT_TRUE(d && second);
    ASSERT_TRUE(second->PickUp(d, false));
    EXPECT_EQ(second->GetClipAmmo(), 15u);
    EXPECT_EQ(d->GetAmmoStore().GetCount(5), 7u);
    // One shot leaves 14 in the clip, so the reload takes a single round and the store drops from
    // 7 to 6.
    second->Fire();
    EXPECT_TRUE(second->CanReload());
    second->Reload();
    EXPECT_EQ(second->GetClipAmmo(), 15u);
    EXPECT_EQ(d->GetAmmoStore().GetCount(5), 6u);
}

// The values are the store count and clip before the reload, whether ammunition is infinite, and
// the clip and store count expected afterwards.
struct ReloadCase {
    const char* what;
    uint32_t store, clipBefore;
    bool infinite;
    uint32_t clipAfter, storeAfter;
};

TEST_F(GunTest, ReloadMovesWhatTheClipLacksOrWhatTheStoreHas) {
    // A finite reload moves the smaller of what the clip lacks and what the store holds: with 10
    // of 15 in the clip and 2 in the store it moves 2, giving 12 and 0. With infinite ammunition
    // the clip is filled and the store keeps its 4.
    const ReloadCase cases[] = {
        {"10 in the store, 3 missing", 10, 12, false, 15, 7},
        {"2 in the store, 5 missing", 2, 10, false, 12, 0},
        {"infinite: full without the store", 4, 3, true, 15, 4},
        {"nothing in the store", 0, 3, false, 3, 0},
    };
    uint32_t n = 1;
    for (const ReloadCase& k : cases) {
        TestCharacter* c = MakeCharacter(n, {float(n) * 3, 0, 0});
        // Fifteen rounds go entirely into the clip. Firing down to clipBefore then sets the clip,
        // and the store is set separately below.
        Gun* gun = MakeGun(n, {15, 15, 100});
        ASSERT_TRUE(c && gun && gun->PickUp(c, false)) << k.what;
        ++n;
        while (gun->GetClipAmmo() > k.clipBefore) gun->Fire();
        AmmoStore& store = c->GetAmmoStore();
        // Emptying the entry first makes the count exactly k.store, whatever the pick-up left
        // there.
        store.Remove(5, store.GetCount(5));
        store.Add(5, 20.0f, k.store, 100);
        if (k.infinite) gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
        EXPECT_EQ(gun->CanReload(), k.infinite || k.store != 0) << k.what;
        gun->Reload();
        EXPECT_EQ(gun->GetClipAmmo(), k.clipAfter) << k.what;
        EXPECT_EQ(store.GetCount(5), k.storeAfter) << k.what;
    }
}

TEST_F(GunTest, UpgradeAmmunitionFallsBackToThePrimaryWhenSpent) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    // Picking it up splits the 40 rounds into 15 in the clip and 25 in the store. The upgrade type
    // is 9.
    Gun* gun = MakeGun(1, {15, 40, 100, 9});
    ASSERT_TRUE(c && gun && gun->PickUp(c, false));
    AmmoStore& store = c->GetAmmoStore();
    EXPECT_FALSE(gun->SwitchAmmoType(77));  // neither primary nor upgrade
    EXPECT_FALSE(gun->SwitchAmmoType(5));   // already in use
    store.Add(9, 50.0f, 4, 20);
    ASSERT_TRUE(gun->SwitchAmmoType(9));  // the clip's 15 go back to the primary stock
    // The 25 in the store plus the 15 returned from the clip make 40. The new clip holds just 4,
    // all the type 9 rounds there are.
    EXPECT_EQ(store.GetCount(5), 40u);
    EXPECT_EQ(gun->GetClipAmmo(), 4u);
    EXPECT_EQ(gun->GetAmmoType(), 9u);
    while (gun->HasAmmoInClip()) gun->Fire();
    gun->Reload();  // no upgrade rounds left: back to the primary, reloaded from it
    EXPECT_EQ(gun->GetAmmoType(), 5u);
    EXPECT_EQ(gun->GetClipAmmo(), 15u);
    // The fallback reload takes 15 of the 40 primary rounds.
    EXPECT_EQ(store.GetCount(5), 25u);
}

// A gun no character took has no store: nothing to reload from, damage 0.
TEST_F(GunTest, AGunWithoutAStoreCountsNoReserve) {
    // The default setup carries 1000 rounds, yet the clip stays empty: rounds become usable only
    // when a character's store receives them.
    Gun* gun = MakeGun(1, {});
    DamageProbe* target = MakeProbe(1, {5, 1, 0});
    ASSERT_TRUE(gun && target);
    EXPECT_FALSE(gun->HasReserveAmmo());
    EXPECT_FALSE(gun->CanReload());
    gun->Reload();
    EXPECT_EQ(gun->GetClipAmmo(), 0u);
    gun->Use(0);  // an empty clip fires nothing
    EXPECT_TRUE(target->damage.empty());
    {
        // Scoped to this block, so the one report expected from GetTotalAmmo is counted here on
        // its own.
        test::RecordingAssertHandler noStore;
        EXPECT_EQ(gun->GetTotalAmmo(), 0u);
        ASSERT_EQ(noStore.reports.size(), test::Reported(1));
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(noStore.reports[0].message, "m_pAmmoStore");
        }
    }
    // Infinite ammunition does not consult the store, so even an unowned gun can fill its clip.
    gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
    gun->Reload();
    EXPECT_EQ(gun->GetClipAmmo(), 15u);
    // Carried, but its type has no entry in the store: bullets of damage 0.
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    Gun* unknown = MakeGun(2, {15, 10, 10, 9}, "smg");
    ASSERT_TRUE(c && unknown && unknown->PickUp(c, false));
    // The store holds no rounds of type 9, so this option is what lets the gun fire after the
    // switch.
    unknown->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
    ASSERT_TRUE(unknown->SwitchAmmoType(9));
    unknown->SetMatrix(AsMatrix({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}));
    unknown->Fire();
    // The bullet still hits and is delivered as damage; only its amount is 0.
    ASSERT_EQ(target->damage.size(), 1u);
    EXPECT_FLOAT_EQ(target->damage[0].m_fDamage, 0.0f);
}

TEST_F(GunTest, ASecondGunOfTheSameNameIsAbsorbed) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    // The pick-up puts 15 of the 20 rounds in the clip and 5 in the store, and the shot below
    // lowers the clip to 14.
    Gun* first = MakeGun(1, {15, 20, 40});
    Gun* second = MakeGun(2, {15, 30, 40});
    ASSERT_TRUE(c && first && second);
    ASSERT_TRUE(first->PickUp(c, false));
    first->Fire();
    EXPECT_EQ(c->GetAmmoStore().GetCount(5), 5u);
    EXPECT_TRUE(second->PickUp(c, false));
    EXPECT_EQ(c->GetAmmoStore().GetCount(5), 35u);  // 5 + 30, within the maximum
    EXPECT_EQ(first->GetClipAmmo(), 14u);             // not refilled
    EXPECT_TRUE(Marked(second));
    // The second gun gives up its rounds without ever being carried, so the inventory still counts
    // one item.
    EXPECT_EQ(second->GetOwner(), nullptr);
    EXPECT_EQ(c->GetInventory().CountItems(), 1u);
    EXPECT_FALSE(second->PickUp(c, false));  // marked for deletion
}

// Bullets hurt with the store's damage; after the shot the fire message goes
// to every linked handler.
TEST_F(GunTest, UseFiresFromTheClipAndBroadcastsTheFireMessage) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    Gun* gun = MakeGun(1, {15, 30, 100, 0xFFFFFFFFu, 12.0f, "pistolFired"});
    // The probe stands on the +x axis at the height of the muzzle, so only the second of the two
    // shots can reach it.
    DamageProbe* target = MakeProbe(1, {10, 1, 0});
    ASSERT_TRUE(c && gun && target && gun->PickUp(c, false));
    std::string log;
    test::LoggingHandler listener("l", &log);
    listener.Link(gun->GetFireMessage());
    gun->SetMatrix(AsMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}));  // muzzle along +z
    gun->Use(0);
    EXPECT_TRUE(target->damage.empty());
    // The message goes out although this shot hit nothing.
    EXPECT_EQ(log, "l:pistolFired ");
    gun->SetMatrix(AsMatrix({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}));  // along +x
    gun->Use(0);
    ASSERT_EQ(target->damage.size(), 1u);
    EXPECT_FLOAT_EQ(target->damage[0].m_fDamage, 12.0f);
    EXPECT_EQ(target->damage[0].m_pDamager.Get(), gun);
    EXPECT_EQ(target->damage[0].m_damageType, 4u);
    // Both shots cost a round, the miss included: 15 - 2 = 13.
    EXPECT_EQ(gun->GetClipAmmo(), 13u);
}

// The factors multiply: focus gives 4, and the two upgrades 1.1 and 1.2, so all together make
// 5.28. The upgrades count only for a player character and only with more than one local player,
// while focus works for any character.
TEST_F(GunTest, FocusAndBothUpgradesMultiplyTheDamage) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    Gun* gun = MakeGun(1, {});
    ASSERT_TRUE(c && gun);
    EXPECT_FLOAT_EQ(gun->GetDamageMultiplier(c), 1.0f);
    c->SetStateFlag(Gun::kFocusStateFlag);
    EXPECT_FLOAT_EQ(gun->GetDamageMultiplier(c), 4.0f);
    c->player = true;
    Gun::SetUpgradeQuery([](Sentient*, uint32_t) { return true; });
    EXPECT_FLOAT_EQ(gun->GetDamageMultiplier(c), 4.0f) << "a single-player game has no upgrades";
    {
        CameraManager cameras;
        LocalPlayerCount::SetCount(2);
        EXPECT_FLOAT_EQ(gun->GetDamageMultiplier(c), 4.0f * 1.1f * 1.2f);
        c->player = false;
        EXPECT_FLOAT_EQ(gun->GetDamageMultiplier(c), 4.0f) << "upgrades are the players'";
        // The count is global too and must not leak into the next test.
        LocalPlayerCount::Reset();
    }
    Gun::SetUpgradeQuery(nullptr);
}

// --- ammunition pick-ups ---------------------------------------------------------------

TEST_F(GunTest, AnAmmunitionPickUpIsConsumedEvenWhenTheStoreIsFull) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    // After the pick-up the store holds 25 of at most 40, since 15 rounds went into the clip.
    Gun* gun = MakeGun(1, {15, 40, 40, 9});
    ASSERT_TRUE(c && gun && gun->PickUp(c, false));
    // The gun has to be the active item, because the last step expects an ammunition pick-up to
    // switch the active gun's type.
    c->SelectNextItem();
    ASSERT_EQ(c->GetActiveGun(), gun);
    // The offset of 100 keeps these packets' numbers apart from the gun's. Under PickupItem, id 2
    // is the maximum and id 1 the amount; under AmmoItem, id 0 is the damage and id 1 the type.
    const auto makeAmmo = [&](uint32_t n, uint32_t type, uint32_t amount, uint32_t max) {
        test::AttributePacketBuilder b = Packet("AmmoItem", 100 + n, {5, 0, 0});
        b.Section("PickupItem").Text(0, "clip").U32(2, max).U32(1, amount);
        b.Section("AmmoItem").F32(0, 33.0f).U32(1, type);
        return Make<AmmoItem>(b, 100 + n);
    };
    AmmoItem* full = makeAmmo(1, 5, 20, 40);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(c->GetAmmoStore().GetCount(5), 25u);
    // False does not mean that nothing happened: the rounds are taken and the item is marked for
    // deletion, but it never enters the inventory.
    EXPECT_FALSE(full->PickUp(c, true));
    EXPECT_EQ(c->GetAmmoStore().GetCount(5), 40u);  // capped at its maximum: 5 rounds are lost
    EXPECT_TRUE(Marked(full));
    EXPECT_FALSE(full->PickUp(c, true));
    EXPECT_EQ(c->GetInventory().CountItems(), 1u);

    AmmoItem* upgrade = makeAmmo(2, 9, 6, 20);
    ASSERT_NE(upgrade, nullptr);
    upgrade->OnContact(c, 2, 0);  // the pick-up phantom's touch
    EXPECT_EQ(c->GetAmmoStore().GetCount(9), 6u);
    EXPECT_FLOAT_EQ(c->GetAmmoStore().GetDamage(9), 33.0f);
    EXPECT_EQ(gun->GetAmmoType(), 5u) << "switched only with the debug option";

    // The option is looked up while this object exists, so it is created only after the check
    // without it.
    PlayerDebug debug;
    debug.m_flags.Set(PlayerDebug::FLAG_EQUIP_UPGRADE_AMMO);
    AmmoItem* more = makeAmmo(3, 9, 6, 20);
    ASSERT_NE(more, nullptr);
    more->PickUp(c, false);
    EXPECT_EQ(gun->GetAmmoType(), 9u);
    // The two pick-ups give 6 + 6 = 12 rounds of type 9, fewer than a clip of 15, so the switch
    // loads all of them.
    EXPECT_EQ(gun->GetClipAmmo(), 12u);
}

// --- grenades --------------------------------------------------------------------------

TEST_F(GunTest, AStackThrowsOneAndHidesUntilReadied) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    Grenade* stack = MakeGrenade(1, 3, {0, 1, 0});
    ASSERT_TRUE(c && stack && stack->PickUp(c, false));
    c->SelectNextItem();
    ASSERT_EQ(c->GetActiveItem(), stack);
    // Components are switched on first so that the check after the throw shows them being hidden.
    stack->EnableComponents();
    stack->Use(0);
    EXPECT_EQ(stack->GetAmount(), 2u);
    EXPECT_FALSE(stack->IsLive());
    EXPECT_FALSE(stack->AreComponentsEnabled() && stack->GetMetaModelInstance() != nullptr);
    Grenade* thrown = nullptr;
    // The thrown copy answers to the same Guid as the stack, so one lookup may return either. The
    // loop continues from each match and keeps the one that is not the stack.
    for (CAttributeHandler* h = sim->FindEntity(Guid(0xA, 0, 0, 1), nullptr); h != nullptr;
         h = sim->FindEntity(Guid(0xA, 0, 0, 1), h))
        if (h != stack) thrown = static_cast<Grenade*>(h);
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(thrown->IsLive());
    EXPECT_EQ(thrown->GetOwner(), nullptr);
    EXPECT_EQ(thrown->GetThrower(), c);
    EXPECT_EQ(thrown->GetAmount(), 1u);
    ASSERT_NE(thrown->GetRigidBody(), nullptr);
    // A thrown grenade flies keyframed until its first contact with the world, which turns it into
    // a dynamic body.
    EXPECT_EQ(thrown->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_KEYFRAMED);
    EXPECT_EQ(thrown->GetRigidBody()->GetCollidable()->GetCollisionFilterInfo(),
              CollisionFilter::MakeFilterInfo(8, 24, thrown->GetCollisionId()));
    // The throw distance (8) along the character's at (+z) at speed 4: 2 s.
    const PhysicsKit::Vector4 v = thrown->GetRigidBody()->GetLinearVelocity();
    EXPECT_NEAR(v.z, 4.0f, 1e-4f);
    // To come back to launch height after 2 s, the upward speed must be gravity times half the
    // flight time: 9.8 x 1 = 9.8.
    EXPECT_NEAR(v.y, 9.8f, 1e-3f);
    EXPECT_EQ(c->GetInventory().CountItems(), 1u);
    EXPECT_EQ(scheduler->GetNumPending(), 1u);  // the fuse
    EXPECT_FALSE(thrown->CanBePickedUp());
    EXPECT_TRUE(stack->CanBePickedUp());

    // A stack of one throws itself.
    Grenade* single = MakeGrenade(2, 1, {3, 1, 0});
    TestCharacter* d = MakeCharacter(2, {3, 0, 0});
    ASSERT_TRUE(single && d && single->PickUp(d, false));
    // With only one left no copy is made: the item itself goes live and leaves the inventory.
    single->Use(0);
    EXPECT_TRUE(single->IsLive());
    EXPECT_EQ(d->GetInventory().CountItems(), 0u);
}

TEST_F(GunTest, ALiveGrenadeIgnoresItsThrowerBouncesOffTheWorldAndExplodesOnOthers) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestCharacter* other = MakeCharacter(2, {6, 0, 0});
    Grenade* g = MakeGrenade(1, 1, {0, 1, 0});
    ASSERT_TRUE(c && other && g && g->PickUp(c, false));
    // The direction's x of 1 times the throw speed of 4 gives the 4.0 checked next.
    ASSERT_TRUE(g->Launch({0, 1, 0}, {1, 2, 0}, false));  // scaled by the throw speed
    EXPECT_NEAR(g->GetRigidBody()->GetLinearVelocity().x, 4.0f, 1e-5f);
    // The thrower is ignored even while the grenade is live, otherwise it could explode in the
    // hand that releases it.
    g->OnContact(c, 0, 0);
    EXPECT_FALSE(g->HasExploded());
    EXPECT_TRUE(c->damage.empty());
    g->OnContact(nullptr, 0, 0);  // the world: bounce, same speed
    EXPECT_EQ(g->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_SPHERE_INERTIA);
    EXPECT_NEAR(g->GetRigidBody()->GetLinearVelocity().x, 4.0f, 1e-5f);
    // Reading the effect log also empties it, so this call drops what has been recorded so far and
    // the later check sees only the explosion.
    Effects();
    const ContactRecord at = At({5.7f, 1, 0});
    g->OnContact(other, 0, Word(at));
    EXPECT_TRUE(g->HasExploded());
    // The order matters: the direct impact is delivered before the splash, and the character that
    // was hit receives both.
    ASSERT_GE(other->damage.size(), 2u);
    EXPECT_FLOAT_EQ(other->damage[0].m_fDamage, 30.0f);  // the impact
    EXPECT_EQ(other->damage[0].m_pInstigator.Get(), c);
    EXPECT_EQ(other->damage[0].m_pDamager.Get(), g);
    EXPECT_EQ(other->damage[0].m_damageType, 12u);
    EXPECT_GT(other->damage[1].m_fDamage, 0.0f);  // then the splash
    EXPECT_EQ(Effects(), "boom ");
    EXPECT_TRUE(Marked(g));
    g->HandleEvents(CMsg(iMsgGrenadeLifeOver, uintptr_t{0}));  // a later fuse does nothing
    EXPECT_EQ(Effects(), "");
}

TEST_F(GunTest, TheFuseExplodesTheGrenadeWhereItIsAndRadiusMinusOneOnlyShows) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    // The probe's centre is 0.5 from the launch point used below, well inside the splash radius of
    // 3.
    DamageProbe* near = MakeProbe(1, {2, 1, 0}, 0.3f);
    Grenade* g = MakeGrenade(1, 1, {0, 1, 0});
    Grenade* dud = MakeGrenade(2, 1, {0, 1, 0}, -1.0f);
    ASSERT_TRUE(c && near && g && dud && g->PickUp(c, false));
    ASSERT_TRUE(g->Launch({2, 1, 0.5f}, {0, 0, 0}, true));
    EXPECT_FLOAT_EQ(g->GetFuseTime(), 2.5f);
    // The message is delivered by hand, so the test does not have to let 2.5 s pass.
    g->HandleEvents(CMsg(iMsgGrenadeLifeOver, uintptr_t{0}));
    ASSERT_EQ(near->damage.size(), 1u);
    // The splash falls off with the square of distance over radius: 0.5 / 3 squared is about
    // 0.028, so about 58.3 of the 60 points arrive.
    EXPECT_NEAR(near->damage[0].m_fDamage, 60.0f * (1.0f - (0.5f / 3.0f) * (0.5f / 3.0f)), 1e-3f);
    ASSERT_TRUE(dud->PickUp(c, false));
    ASSERT_TRUE(dud->Launch({2, 1, 0}, {0, 0, 1}, true));
    // Both logs are emptied so that the checks below see only the second grenade, whose radius of
    // -1 plays the effect but deals no splash.
    near->damage.clear();
    Effects();
    dud->HandleEvents(CMsg(iMsgGrenadeLifeOver, uintptr_t{0}));
    EXPECT_EQ(Effects(), "boom ");
    EXPECT_TRUE(near->damage.empty());
    EXPECT_TRUE(Marked(dud));
}

TEST_F(GunTest, AGrenadeNotLiveIsPickedUpByAnyone) {
    TestCharacter* thrower = MakeCharacter(1, {0, 0, 0});
    TestCharacter* other = MakeCharacter(2, {9, 0, 0});
    // It lies where the second character stands and was never thrown, so a touch means a pick-up
    // and not an explosion.
    Grenade* g = MakeGrenade(1, 1, {9, 1, 0});
    ASSERT_TRUE(thrower && other && g);
    g->OnContact(nullptr, 0, 0);  // not live, nothing touching: nothing
    g->OnContact(other, 2, 0);
    EXPECT_EQ(g->GetOwner(), other);
}

TEST_F(GunTest, AGrenadeWithoutPhysicsDataCannotBeThrown) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    // Clears earlier reports so that index 0 below is the one made while creating this grenade.
    asserts.reports.clear();
    Grenade* g = MakeGrenade(1, 2, {0, 1, 0}, 3.0f, false);
    ASSERT_TRUE(c && g);
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Grenade has no havok object attached.\n");
    }
    ASSERT_TRUE(g->PickUp(c, false));
    // Without a body the throw is refused before anything is spent, so the stack keeps both
    // grenades and stays with its owner.
    g->Use(0);
    EXPECT_EQ(g->GetAmount(), 2u);
    EXPECT_FALSE(g->IsLive());
    EXPECT_FALSE(g->Launch({0, 1, 0}, {0, 0, 1}, true));
    EXPECT_EQ(g->GetOwner(), c);  // still carried
}

// Contacts reach the grenade after the step, from the queue: here a loose
// crate without an entity, which counts as the world.
TEST_F(GunTest, TheWorldsContactReachesTheGrenadeAfterTheStep) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    Grenade* g = MakeGrenade(1, 1, {0, 1, 0});
    ASSERT_TRUE(c && g && g->PickUp(c, false));
    // The sphere's near side is at z = 5 - 0.4 = 4.6. The grenade starts at 4.55 and moves 3 x
    // 1/60 = 0.05 per step, so contact comes almost at once.
    test::AddSphere(*world, test::Point(0, -0.5f, 5), 0.4f, CollisionFilter::MakeFilterInfo(1, 0, 0));
    ASSERT_TRUE(g->Launch({0, -0.5f, 4.55f}, {0, 0, 3}, true));
    // The change of motion type is the sign that the contact arrived. The limit of 30 steps, half
    // a second, makes a lost contact fail the test instead of hanging it.
    for (int i = 0; i < 30 && g->GetRigidBody()->GetMotionType() == PhysicsKit::MOTION_KEYFRAMED; ++i)
        manager->Step(1.0f / 60.0f);
    EXPECT_EQ(g->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_SPHERE_INERTIA);
    EXPECT_FALSE(g->HasExploded());
}

// A keyframed grenade hears the fixed wall it flies into as the world.
TEST_F(GunTest, AGrenadeBouncesOffAFixedWall) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    Grenade* g = MakeGrenade(1, 1, {0, 1, 0});
    ASSERT_TRUE(c && g && g->PickUp(c, false));
    auto* box = new PhysicsKit::BoxShape({2.0f, 2.0f, 1.0f, 0}, 0.0f);
    test::AddBody(*world, box, test::Point(0, -0.5f, 5.6f), PhysicsKit::MOTION_FIXED,
                  CollisionFilter::MakeFilterInfo(1, 0, 0));
    // The body keeps the shape alive from here on, so the reference from new is given up.
    box->RemoveReference();
    ASSERT_TRUE(g->Launch({0, -0.5f, 4.55f}, {0, 0, 3}, true));
    // Ends at the bounce, or after 60 steps, which is one second of simulated time.
    for (int i = 0; i < 60 && g->GetRigidBody()->GetMotionType() == PhysicsKit::MOTION_KEYFRAMED; ++i)
        manager->Step(1.0f / 60.0f);
    EXPECT_EQ(g->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_SPHERE_INERTIA);
    EXPECT_FALSE(g->HasExploded());
}

// --- projectiles -----------------------------------------------------------------------

TEST_F(GunTest, AProjectileGunSpawnsLaunchesAndRemembersItsProjectile) {
    // The gun names its projectile only by id, so the creation packet has to be stored before the
    // shot.
    StoreRocket();
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    GunSetup s;
    s.projectile = true;
    Gun* gun = MakeGun(1, s);
    ASSERT_TRUE(c && gun && gun->PickUp(c, false));
    gun->SetMatrix(AsMatrix({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}));  // along +x
    // Empties the effect log so that the check for "trail" sees only what the launch plays.
    Effects();
    gun->Fire();
    Projectile* p = gun->GetLastProjectile();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetOwner(), c);
    EXPECT_EQ(p->GetWeapon(), gun);
    EXPECT_FLOAT_EQ(p->GetDamage(), 20.0f);
    EXPECT_FLOAT_EQ(p->GetSplashRadius(), 2.0f);
    EXPECT_FLOAT_EQ(p->GetSplashDamage(), 50.0f);
    EXPECT_FLOAT_EQ(p->GetLaunchSpeed(), 15.0f);
    EXPECT_EQ(p->GetDamageType(), 4u);
    ASSERT_NE(p->GetRigidBody(), nullptr);
    EXPECT_EQ(p->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_KEYFRAMED);
    // The whole launch speed of 15 lies along the muzzle direction, +x.
    EXPECT_NEAR(p->GetRigidBody()->GetLinearVelocity().x, 15.0f, 1e-4f);
    // Its local +z points along the flight.
    const PhysicsKit::Vector4 z = PhysicsKit::Rotation::FromQuaternion(p->GetRigidBody()->GetRotation()).col[2];
    EXPECT_NEAR(z.x, 1.0f, 1e-5f);
    EXPECT_EQ(Effects(), "trail ");
    EXPECT_EQ(p->GetRigidBody()->GetCollidable()->GetCollisionFilterInfo(),
              CollisionFilter::MakeFilterInfo(8, 24, p->GetCollisionId()));
    // The one pending message is the projectile's life end.
    EXPECT_EQ(scheduler->GetNumPending(), 1u);
}

TEST_F(GunTest, ProjectilesOfOneShotFormARing) {
    StoreRocket();
    // The owner stands 20 units behind the muzzle, out of the way of the shots.
    DamageProbe* owner = MakeProbe(1, {0, 0, -20});
    ASSERT_NE(owner, nullptr);
    const QvV3d origin{0, 1, 0}, right{1, 0, 0}, up{0, 1, 0};
    ProjectileFireInfo shot(owner, nullptr, 3, 10.0f, 5.0f, &origin, {0, 0, 1}, &right, &up, 0, 0, 8, 0, kRocket, 10.0f,
                            1.0f, 1.0f, 1.0f, 0, false, nullptr, 0, 0);
    // Fire returns the last projectile of the shot. From there GetNext leads through the other two
    // and back, so three steps close the ring.
    Projectile* last = shot.Fire();
    ASSERT_NE(last, nullptr);
    Projectile* a = last->GetNext();
    Projectile* b = a->GetNext();
    EXPECT_NE(a, last);
    EXPECT_NE(b, last);
    EXPECT_EQ(b->GetNext(), last);
    // Straight along +z: placed, not turned.
    const PhysicsKit::Quaternion q = last->GetRigidBody()->GetRotation();
    EXPECT_FLOAT_EQ(q.w, 1.0f);
    // One leaves the ring when it goes.
    b->Delete();
    // Delete only queues the entity, and this call carries the deletion out. The projectile then
    // unlinks itself and the remaining two point at each other.
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    EXPECT_EQ(a->GetNext(), last);
    EXPECT_EQ(last->GetNext(), a);
}

TEST_F(GunTest, AProjectileHitsWhatItTouchesButNotItsShooter) {
    StoreRocket();
    TestCharacter* shooter = MakeCharacter(1, {0, 0, 0});
    DamageProbe* hit = MakeProbe(1, {0, 1, 8}, 0.3f);
    // One unit beside the target, so the projectile does not touch it but the splash radius of 2
    // reaches it.
    DamageProbe* near = MakeProbe(2, {1, 1, 8}, 0.3f);
    ASSERT_TRUE(shooter && hit && near);
    const QvV3d origin{0, 1, 0}, right{1, 0, 0}, up{0, 1, 0};
    ProjectileFireInfo shot(shooter, nullptr, 1, 10.0f, 25.0f, &origin, {0, 0, 1}, &right, &up, 0, 0, 8, 0, kRocket,
                            10.0f, 1.0f, 2.0f, 40.0f, 0, false, nullptr, 0, 0);
    Projectile* p = shot.Fire();
    ASSERT_NE(p, nullptr);
    // Touching its own shooter neither explodes the projectile nor hurts the shooter.
    p->OnContact(shooter, 0, 0);
    EXPECT_FALSE(p->HasExploded());
    EXPECT_TRUE(shooter->damage.empty());
    Effects();
    // The side of the probe facing the shot: its centre at 8 less its radius of 0.3. The hit
    // position must come from this record.
    const ContactRecord at = At({0, 1, 7.7f});
    EXPECT_TRUE(p->OnContact(hit, 0, Word(at)));
    EXPECT_TRUE(p->HasExploded());
    ASSERT_GE(hit->damage.size(), 2u);
    EXPECT_FLOAT_EQ(hit->damage[0].m_fDamage, 25.0f);
    EXPECT_FLOAT_EQ(hit->damage[0].m_hitPosition.z, 7.7f);
    EXPECT_EQ(hit->damage[0].m_pInstigator.Get(), shooter);
    ASSERT_EQ(near->damage.size(), 1u);  // the splash
    EXPECT_EQ(Effects(), "boom ");
    EXPECT_TRUE(Marked(p));
    // A further contact before the deletion still deals its direct hit.
    p->OnContact(near, 0, Word(at));
    // One splash from the explosion plus one direct hit. A second explosion would have added
    // another entry.
    EXPECT_EQ(near->damage.size(), 2u);
}

TEST_F(GunTest, LifeEndVanishesOrExplodesAndSplashMinusOneNeverExplodes) {
    StoreRocket(4.0f);
    DamageProbe* owner = MakeProbe(1, {0, 0, -20});
    DamageProbe* near = MakeProbe(2, {0, 1, 1}, 0.3f);
    ASSERT_TRUE(owner && near);
    const QvV3d origin{0, 1, 0}, right{1, 0, 0}, up{0, 1, 0};
    // The shots differ only in their splash radius, so the outcomes below depend on that and on
    // the life end mode.
    const auto fire = [&](float splash) {
        ProjectileFireInfo shot(owner, nullptr, 1, 10.0f, 25.0f, &origin, {0, 0, 1}, &right, &up, 0, 0, 8, 0, kRocket,
                                10.0f, 1.0f, splash, 40.0f, 0, false, nullptr, 0, 0);
        return shot.Fire();
    };
    Projectile* quiet = fire(3.0f);
    ASSERT_NE(quiet, nullptr);
    // The life time comes from the stored packet, not from the shot.
    EXPECT_FLOAT_EQ(quiet->GetLifeTime(), 4.0f);
    Effects();
    quiet->HandleEvents(CMsg(iMsgProjectileLifeOver, uintptr_t{0}));  // mode 2: vanish
    EXPECT_EQ(Effects(), "");
    EXPECT_TRUE(near->damage.empty());
    EXPECT_TRUE(Marked(quiet));

    Projectile* loud = fire(3.0f);
    ASSERT_NE(loud, nullptr);
    // The mode is read when the life ends, so it can still be changed after the launch.
    loud->SetLifeEndMode(Projectile::LIFE_END_EXPLODE);
    loud->HandleEvents(CMsg(iMsgProjectileLifeOver, uintptr_t{0}));
    // The log was last emptied before this projectile was fired, so it holds the launch effect as
    // well as the explosion.
    EXPECT_EQ(Effects(), "trail boom ");
    EXPECT_EQ(near->damage.size(), 1u);

    Projectile* dud = fire(-1.0f);
    ASSERT_NE(dud, nullptr);
    near->damage.clear();
    dud->OnContact(near, 0, 0);
    ASSERT_EQ(near->damage.size(), 1u);  // the direct hit, no splash
    EXPECT_TRUE(dud->HasExploded());
}

// Without room for its life-over message a projectile would fly for ever.
TEST_F(GunTest, AProjectileTheSchedulerCannotTimeEndsAtLaunch) {
    StoreRocket();
    DamageProbe* owner = MakeProbe(1, {0, 0, -20});
    ASSERT_NE(owner, nullptr);
    // The old scheduler is destroyed before the new one is built; assigning directly would have
    // both alive for a moment.
    scheduler.reset();
    scheduler = std::make_unique<EventScheduler>(1);
    CEventId filler;
    CEventHandler::RegisterMsg(filler, "filler", nullptr);
    // Takes the only place in the scheduler for 100 s, so the projectile's life-over message
    // cannot be queued.
    scheduler->SendDelayedMsg(filler, nullptr, 100.0f, 0, false);
    const QvV3d origin{0, 1, 0}, right{1, 0, 0}, up{0, 1, 0};
    ProjectileFireInfo shot(owner, nullptr, 1, 10.0f, 25.0f, &origin, {0, 0, 1}, &right, &up, 0, 0, 8, 0, kRocket,
                            10.0f, 1.0f, 1.0f, 1.0f, 0, false, nullptr, 0, 0);
    Projectile* p = shot.Fire();
    ASSERT_NE(p, nullptr);
    // With no timer to end it later, the projectile is marked for deletion as soon as it is fired.
    // Fire still returns it, so callers may receive one that is already on its way out.
    EXPECT_TRUE(Marked(p));
    EXPECT_TRUE(Reported("life ends now"));
    // The filler message is still pending and has to be dropped before its id is unregistered.
    scheduler->ClearEvents();
    CEventHandler::UnRegisterMsg(filler);
}

TEST_F(GunTest, AHomingProjectileTurnsTowardItsTargetAndFliesStraightWhenItDies) {
    StoreRocket();
    DamageProbe* owner = MakeProbe(1, {0, 0, -20});
    // The target is 45 degrees to the side of the launch direction, much more than one tick can
    // turn, so the turn is held to its limit.
    DamageProbe* target = MakeProbe(2, {10, 1, 10}, 0.3f);
    ASSERT_TRUE(owner && target);
    const QvV3d origin{0, 1, 0}, right{1, 0, 0}, up{0, 1, 0};
    ProjectileFireInfo shot(owner, nullptr, 1, 10.0f, 25.0f, &origin, {0, 0, 1}, &right, &up, 0, 0, 8, 0, kRocket,
                            10.0f, 1.0f, 1.0f, 1.0f, 0, true, target, 2.0f, 0.5f);
    Projectile* p = shot.Fire();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->IsHomingActive());
    // The turn per tick scales with this global step, so the test sets it to a known value.
    g_gameTime.gameDeltaSeconds = 0.1f;
    Tick(p);
    // A turn of 2 x 0.5 x 0.1 = 0.1 rad toward +x, at the same speed.
    const PhysicsKit::Vector4 v = p->GetRigidBody()->GetLinearVelocity();
    EXPECT_NEAR(v.Length3(), 10.0f, 1e-3f);
    // The heading measured from +z toward +x. It is 0 at launch, so the value equals the turn made
    // in this tick.
    EXPECT_NEAR(std::atan2(v.x, v.z), 0.1f, 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);  // homing: no gravity
    target->Delete();
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    // The first tick after the target's deletion switches homing off. The velocity stays as it
    // was, so the projectile neither turns further nor starts to fall in that tick.
    Tick(p);
    EXPECT_FALSE(p->IsHomingActive());
    const PhysicsKit::Vector4 after = p->GetRigidBody()->GetLinearVelocity();
    EXPECT_NEAR(after.x, v.x, 1e-4f);
    EXPECT_NEAR(after.y, 0.0f, 1e-4f);
}

TEST_F(GunTest, AProjectileWithoutHomingFallsUnderItsGravityFactor) {
    StoreRocket();
    DamageProbe* owner = MakeProbe(1, {0, 0, -20});
    ASSERT_NE(owner, nullptr);
    const QvV3d origin{0, 1, 0}, right{1, 0, 0}, up{0, 1, 0};
    ProjectileFireInfo shot(owner, nullptr, 1, 10.0f, 25.0f, &origin, {0, 0, 1}, &right, &up, 0, 0, 8, 0, kRocket,
                            10.0f, 0.5f, 1.0f, 1.0f, 0, false, nullptr, 0, 0);
    Projectile* p = shot.Fire();
    ASSERT_NE(p, nullptr);
    g_gameTime.gameDeltaSeconds = 0.1f;
    Tick(p);
    // Gravity 9.8 x factor 0.5 x 0.1 s = 0.49 downward after one tick.
    EXPECT_NEAR(p->GetRigidBody()->GetLinearVelocity().y, -0.49f, 1e-4f);
}

}  // namespace
