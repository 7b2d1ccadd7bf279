// The multiplayer player made from packets in the running program: its
// target registration and aim point, the damage per attacker, the gun
// switch on pick-up; and the armour and health pickup it collects.
#include "modules/multiplayer/multiplayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules/gun/gun.h"
#include "modules/multiplayer/mppickup.h"
#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/settings/playersettings.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/sentient/damagedata.h"
#include "tests/modules/placedobjectsfixture.h"

namespace {

using test::MatrixAt;

// The fixture makes players, guns and pickups from attribute packets and delivers damage as a
// message to the victim; the tests then call the objects directly and read back their health,
// damage and target records. The number n names an object, so it has to differ within a test, and
// Delete takes the same number. Player indices follow the order of creation: the first player made
// gets index 0. Objective metrics are shared between tests, so a test that scores resets them
// before and after.
class MultiplayerTest : public test::PlacedObjectsTest {
protected:
    // Health 50 of 100, armour 0 of 100.
    Multiplayer* MakePlayer(uint32_t n) {
        // Health starts below its maximum so that a test can see both a gain and the cap. A failed
        // creation gives null, which is left to the calling test to check.
        Multiplayer* p = Make<Multiplayer>("Multiplayer", n, MatrixAt(0, 0, 0), [](test::AttributePacketBuilder& b) {
            b.Section("PlayerSettings")
                .F32(PlayerSettings::CMD_InitialHealth, 50.0f)
                .F32(PlayerSettings::CMD_MaxHealth, 100.0f)
                .F32(PlayerSettings::CMD_InitialArmour, 0.0f)
                .F32(PlayerSettings::CMD_MaxArmour, 100.0f);
        });
        // Goes out after each player made, so a test with three players sends it three times.
        CEventHandler::SendMsg(CMsg(iMsgPostSpawnInitialize));
        return p;
    }
    // The rounds become the carrier's reserve on pick-up. The ammo type, 1, has to match the one
    // removed from the store in the gun test.
    Gun* MakeGun(uint32_t n, uint32_t rounds) {
        return Make<Gun>("Gun", n, MatrixAt(0, 0, 0), [&](test::AttributePacketBuilder& b) {
            b.U32(Gun::CMD_AmmoType, 1).U32(Gun::CMD_ClipSize, 5).U32(Gun::CMD_Rounds, rounds).U32(Gun::CMD_MaxRounds, 99);
        });
    }
    // The damage data lives on this stack frame and the message carries only a view of it, so it
    // is valid for the length of the send. A null attacker stands for damage that no entity dealt.
    static void Damage(Player* victim, Entity* attacker, float amount) {
        DamageData d(attacker, nullptr, amount, 1, nullptr, nullptr, nullptr, nullptr, 0);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), victim);
    }
    // Flags and amounts are set separately, so a pickup can carry an amount that its flag does not
    // enable.
    MPPickup* MakePickup(uint32_t n, bool armour, float armourAmount, bool health, float healthAmount) {
        return Make<MPPickup>("MPPickup", n, MatrixAt(0, 0, 0), [&](test::AttributePacketBuilder& b) {
            b.U32(MPPickup::CMD_GivesArmor, armour).F32(MPPickup::CMD_Armor, armourAmount);
            b.U32(MPPickup::CMD_GivesHealth, health).F32(MPPickup::CMD_Health, healthAmount);
        });
    }
};

TEST_F(MultiplayerTest, ItIsATargetAimedAlongItsOwnUpAxis) {
    // The count is compared with its value before the player, so targets registered elsewhere do
    // not matter.
    const uint32_t before = TargetingManager::GetSingleton().GetTargetCount();
    Multiplayer* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Base::QueryInterface<Multiplayer>(p, Multiplayer::s_classId), p);
    EXPECT_EQ(Base::QueryInterface<Player>(p, Player::s_classId), static_cast<Player*>(p));
    EXPECT_EQ(TargetingManager::GetSingleton().GetTargetCount(), before + 1);
    // Tilted on its side: up is the world's x axis.
    QvMatrix tilted = MatrixAt(1, 2, 3);
    // Right and up are turned together about the z axis, which keeps the matrix a plain rotation.
    tilted.right = {0, -1, 0};
    tilted.up = {1, 0, 0};
    p->SetMatrix(tilted);
    // The point starts at the player's position and should end 1.2 along the player's own up: x is
    // 1 + 1.2 = 2.2 and y stays 2. Along the world's up it would be y that grew, to 3.2.
    QvV3d point = {1, 2, 3};
    Multiplayer::GetAimPoint(p, nullptr, 0, &point);
    EXPECT_NEAR(point.x, 2.2f, 1e-5f);
    EXPECT_NEAR(point.y, 2.0f, 1e-5f);
    EXPECT_NEAR(point.z, 3.0f, 1e-5f);
    Delete(1);
    EXPECT_EQ(TargetingManager::GetSingleton().GetTargetCount(), before);
}

TEST_F(MultiplayerTest, TheTopDamagerIsTheLowestIndexOfTheMostDamage) {
    Multiplayer* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetPlayerIndex(), 0u);
    // With nothing recorded all indices tie at zero, and the lowest wins.
    EXPECT_EQ(p->GetTopDamager(), 0u);
    p->AddDamageFrom(0, 50.0f);  // itself: not recorded
    p->AddDamageFrom(7, 50.0f);  // no such player: ignored
    EXPECT_EQ(p->GetDamageFrom(0), 0.0f);
    p->AddDamageFrom(3, 10.0f);
    EXPECT_EQ(p->GetTopDamager(), 3u);
    // Hits from one player add up: 6 + 4 = 10 equals what index 3 has dealt.
    p->AddDamageFrom(2, 6.0f);
    p->AddDamageFrom(2, 4.0f);
    EXPECT_EQ(p->GetTopDamager(), 2u) << "a tie goes to the lower index";
    // Index 3 now has 10.5 against 10, so the tie is broken.
    p->AddDamageFrom(3, 0.5f);
    EXPECT_EQ(p->GetTopDamager(), 3u);
}

// The damage message feeds the victim's record with the amount before
// armour, from other players only; a death reads it for the assist.
TEST_F(MultiplayerTest, DamageFromPlayersFeedsTheRecordAndTheTopDamagerEarnsTheAssist) {
    ObjectiveManager* objectives = ObjectiveManager::GetInstance();
    ASSERT_NE(objectives, nullptr);
    // The manager outlives the test, so old scores are cleared before counting from zero.
    objectives->ResetAll();
    objectives->Start();
    RegisterDamageMsg();  // the level services' registration
    Multiplayer* victim = MakePlayer(1);
    Multiplayer* killer = MakePlayer(2);
    Multiplayer* helper = MakePlayer(3);
    ASSERT_TRUE(victim && killer && helper);
    ASSERT_EQ(victim->GetPlayerIndex(), 0u);
    ASSERT_EQ(killer->GetPlayerIndex(), 1u);
    ASSERT_EQ(helper->GetPlayerIndex(), 2u);
    // Armour makes the recorded damage differ from the health lost: 50 points arrive below, 20
    // stop at the armour and 30 reach health, which falls from 50 to 20.
    victim->GetHealthRecord()->AddArmour(20.0f);

    Damage(victim, killer, 10.0f);  // all of it on the armour
    Damage(victim, victim, 5.0f);   // its own: not recorded
    Damage(victim, nullptr, 5.0f);  // the world's: nobody's
    Damage(victim, helper, 30.0f);
    EXPECT_EQ(victim->GetDamageFrom(0), 0.0f);
    EXPECT_EQ(victim->GetDamageFrom(1), 10.0f);
    EXPECT_EQ(victim->GetDamageFrom(2), 30.0f);
    ASSERT_EQ(victim->GetHealthRecord()->GetHealth(), 20.0f);

    // Takes the last 20 health. At this moment the record holds 10 for the killer and 30 for the
    // helper, so the helper is on top. Were this blow added before the credit, both would have 30
    // and the tie would go to the killer's lower index.
    Damage(victim, killer, 20.0f);
    ASSERT_TRUE(victim->GetHealthRecord()->IsDead());
    EXPECT_EQ(objectives->GetMetric(eGM_ENEMY_KILLS, 1), 1.0f);
    EXPECT_EQ(objectives->GetMetric(eGM_ASSISTS, 2), 1.0f) << "the most damage besides the killer's";
    EXPECT_EQ(objectives->GetMetric(eGM_ASSISTS, 1), 0.0f);
    EXPECT_EQ(victim->GetDamageFrom(1), 30.0f) << "the killing blow counts after the credit";

    // A kill in one blow: the empty record names index 0, which dealt
    // nothing and is not credited.
    Damage(killer, helper, 100.0f);
    ASSERT_TRUE(killer->GetHealthRecord()->IsDead());
    EXPECT_EQ(objectives->GetMetric(eGM_ENEMY_KILLS, 2), 1.0f);
    EXPECT_EQ(objectives->GetMetric(eGM_ASSISTS, 0), 0.0f);
    objectives->Stop();
    objectives->ResetAll();
    for (uint32_t n : {1u, 2u, 3u}) Delete(n);
    UnregisterDamageMsg();
}

TEST_F(MultiplayerTest, APickedUpGunIsMarkedOnlyWhenTheHeldGunHasNoReserve) {
    Multiplayer* p = MakePlayer(1);
    Gun* rifle = MakeGun(10, 20);
    Gun* pistol = MakeGun(11, 0);
    MPPickup* armour = MakePickup(12, true, 5.0f, false, 0.0f);
    ASSERT_TRUE(p && rifle && pistol && armour);
    // Empty hands: a gun is marked, anything else is not.
    p->OnItemAdded(armour);
    EXPECT_EQ(p->GetDesiredItem(), nullptr);
    // The hands are empty, so the pistol is marked although it has no ammunition of its own.
    p->OnItemAdded(pistol);
    EXPECT_EQ(p->GetDesiredItem(), pistol);
    p->SetDesiredItem(nullptr);

    ASSERT_TRUE(rifle->PickUp(p, false));
    p->SetActiveItem(rifle);
    // Clears any mark the rifle's own pick-up left, so the next check sees only what the pistol
    // does.
    p->SetDesiredItem(nullptr);
    ASSERT_TRUE(rifle->HasReserveAmmo());
    p->OnItemAdded(pistol);
    EXPECT_EQ(p->GetDesiredItem(), nullptr);
    // Asks for more than the rifle's 20 rounds to empty the reserve of the type both guns share.
    // The rifle stays in hand; only its reserve changes between the two pistol checks.
    p->GetAmmoStore().Remove(1, 99);
    ASSERT_FALSE(rifle->HasReserveAmmo());
    p->OnItemAdded(pistol);
    EXPECT_EQ(p->GetDesiredItem(), pistol);
    EXPECT_FALSE(p->IsMatchEnded());
}

TEST_F(MultiplayerTest, PickupsGiveArmourAndHealthOnceCappedAndOnlyToPlayers) {
    Multiplayer* p = MakePlayer(1);
    Multiplayer* q = MakePlayer(2);
    ASSERT_TRUE(p && q);
    PlayerHealth* health = p->GetHealthRecord();
    ASSERT_EQ(health->GetHealth(), 50.0f);
    ASSERT_EQ(health->GetArmour(), 0.0f);
    // 50 + 80 would be 130, so the health part has to be cut at 100, while the armour fits whole.
    MPPickup* both = MakePickup(20, true, 30.0f, true, 80.0f);
    // Both amounts are set but both flags are off: it can be picked up and gives nothing.
    MPPickup* none = MakePickup(21, false, 30.0f, false, 30.0f);
    ASSERT_TRUE(both && none);
    EXPECT_TRUE(both->CanBePickedUp());
    EXPECT_TRUE(both->IsArmor() && both->IsHealth());
    EXPECT_TRUE(both->PickUp(p, false));
    EXPECT_EQ(health->GetArmour(), 30.0f);
    EXPECT_EQ(health->GetHealth(), 100.0f) << "capped at the maximum";
    EXPECT_EQ(both->GetOwner(), p);
    // A second taker gets nothing.
    EXPECT_FALSE(both->PickUp(q, false));
    // The pickup has an owner already, so the refusal comes before anything is given.
    EXPECT_EQ(q->GetHealthRecord()->GetHealth(), 50.0f);
    EXPECT_TRUE(none->PickUp(q, false));
    EXPECT_EQ(q->GetHealthRecord()->GetHealth(), 50.0f);
    EXPECT_EQ(q->GetHealthRecord()->GetArmour(), 0.0f);
}

TEST_F(MultiplayerTest, APickupCommandWithoutItsAmountIsReportedAndSkipped) {
    MPPickup* pickup = Make<MPPickup>("MPPickup", 30, MatrixAt(0, 0, 0), [](test::AttributePacketBuilder& b) {
        // The health amount has a command but no data. The armour command after it is still read,
        // and its amount stays unused because its flag is not set.
        b.U32(MPPickup::CMD_GivesHealth, 1).Command(MPPickup::CMD_Health, nullptr, 0).F32(MPPickup::CMD_Armor, 9.0f);
    });
    ASSERT_NE(pickup, nullptr);
    EXPECT_EQ(Asserted("pHealth"), test::Reported(1));
    Multiplayer* p = MakePlayer(1);
    // The pick-up itself succeeds; the health flag is on, but the amount that was skipped adds
    // nothing to the 50.
    EXPECT_TRUE(pickup->PickUp(p, false));
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 50.0f);
    EXPECT_EQ(p->GetHealthRecord()->GetArmour(), 0.0f) << "armour was not asked for";
}

}  // namespace
