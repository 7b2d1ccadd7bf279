// The combat NPC: its packet, its team, post-spawn, damage and pain, its
// messages, scripted sequences, its tree and the music conditions; and an
// armed guard from a level's packet, hurt and killed.
#include "modules/npc/combatnpc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/report.h"
#include "framework/modules/waypoint/waypoint.h"
#include "modules/gun/gun.h"
#include "modules/npc/npcdebug.h"
#include "modules/npc/npcservices.h"
#include "statemachine/interruptablesm.h"
#include "tests/modules/npc/combatnpcfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::CombatNPCTest;
using TOVU::StateMachineSys::NPCGuardSM;
using TOVU::StateMachineSys::StateMachine;

// Builds combat NPCs from attribute packets through the fixture and checks what they do when
// messages, damage and ticks reach them. MakeNPC writes the packet, creates the NPC, finds it
// again by its instance id and by default sends it the post-spawn message, so a test starts with
// an NPC that is already armed, tracked and registered. State machines come later: the tree is
// built by the first Tick, or by a call that sets a root directly. Tests that look at interrupts
// therefore tick first and fetch the root through Root, which also opens its interrupt mask.
// Models and stored guns must be in place before the NPC is made.
const Guid kRifle(0x60, 0, 0, 1);
// No test stores anything under this id, so a spawn request naming it has to fail.
const Guid kMissing(0x60, 0, 0, 99);

TEST_F(CombatNPCTest, APacketGivesTheDefaultsAndEachCommandItsMember) {
    // No commands are written for this NPC, yet it has had its post-spawn message, so the values
    // below are those left after that step and not just the constructor's.
    CombatNPC* plain = MakeNPC(1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetHealth(), 100.0f);
    EXPECT_EQ(plain->GetMaxHealth(), 100.0f);
    // The threshold is negative by default, so any accumulated amount exceeds it: the damage table
    // below gets pain from a single hit of 30 with this value.
    EXPECT_EQ(plain->GetPainThreshold(), -1.0f);
    EXPECT_EQ(plain->GetPainAccumulator(), 0.0f);
    EXPECT_EQ(plain->GetTeam(), Sentient::GetTeamOneGroup());
    EXPECT_TRUE(groups->IsGroupMember(plain, Sentient::GetTeamOneGroup()));
    EXPECT_TRUE(plain->GetPatrolGraphId()->IsNull());
    EXPECT_EQ(plain->GetWayPointId(), 0u);
    EXPECT_FALSE(plain->GetKillMsg().IsRegistered());
    EXPECT_FALSE(plain->IsDead());
    EXPECT_EQ(plain->GetCombatKnowledge()->GetEvaluationFlags(),
              uint32_t{CombatKnowledge::EVALUATE_ENEMIES | CombatKnowledge::EVALUATE_TARGET});
    EXPECT_EQ(plain->GetCombatKnowledge()->GetOwner(), plain);
    EXPECT_EQ(plain->GetCombatPerception()->GetOwner(), plain);
    EXPECT_TRUE(plain->GetCombatPerception()->IsHearingLinked());
    // The default half-angle is a quarter turn, so the default view spans 180 degrees and the
    // stored cosine is about zero.
    EXPECT_FLOAT_EQ(plain->GetCombatPerception()->GetCosViewHalfAngle(), std::cos(1.5707964f));
    // Every interface answers its own part.
    EXPECT_EQ(Base::QueryInterface(plain, "CombatNPC"), plain);
    EXPECT_EQ(Base::QueryInterface(plain, "NPC"), plain);
    EXPECT_EQ(Base::QueryInterface(plain, "CombatKnowledge"), plain->GetCombatKnowledge());
    // The two base-class names are compared with a cast pointer, because a base part may sit at
    // another address than the object that contains it.
    EXPECT_EQ(Base::QueryInterface(plain, "Knowledge"), static_cast<Knowledge*>(plain->GetCombatKnowledge()));
    EXPECT_EQ(Base::QueryInterface(plain, "CombatPerception"), plain->GetCombatPerception());
    EXPECT_EQ(Base::QueryInterface(plain, "IPerception"), static_cast<IPerception*>(plain->GetCombatPerception()));
    EXPECT_EQ(Base::QueryInterface(plain, "IFocusObject"), plain->GetFocus());

    const Guid graph(0x6A, 0, 0, 7);
    CombatNPC* full = MakeNPC(2, [&](test::AttributePacketBuilder& b) {
        b.Text(CombatNPC::CMD_KillMsg, "npcKill").Text(CombatNPC::CMD_DeathMsg, "npcDeath");
        b.Command(CombatNPC::CMD_PatrolGraph, G(graph).data(), 16).Text(CombatNPC::CMD_WayPoint, "hold");
        // Flags 3 sets bits 0 and 1, and the spawn flags value 1 sets bit 0. Both have effects
        // during post-spawn that are checked further down.
        b.F32(CombatNPC::CMD_Health, 55.0f).U32(CombatNPC::CMD_Flags, 3).U32(CombatNPC::CMD_SpawnFlags, 1);
        b.F32(CombatNPC::CMD_PainThreshold, 20.0f).Text(CombatNPC::CMD_AlertMsg, "npcAlert");
        // No expectation reads command 77. It stands between known commands and sections to show
        // that the values around it still arrive.
        b.U32(CombatNPC::CMD_AlertMsgArmed, 1).U32(77, 5);
        b.Section("IPerception").U32(IPerception::CMD_Flags, IPerception::PERCEPTION_DEAF);
        b.Section("CombatPerception").F32(CombatPerception::CMD_HearingRange, 50.0f);
        b.F32(CombatPerception::CMD_ViewAngle, 90.0f).F32(CombatPerception::CMD_CloseRange, 2.5f);
        b.Section("NPC").Text(NPC::CMD_Name, "Guard07");
    });
    ASSERT_NE(full, nullptr);
    EXPECT_STREQ(full->GetName(), "Guard07");
    EXPECT_EQ(full->GetHealth(), 55.0f);
    // The packet's health sets the maximum as well: 55 for both, not 55 out of the default 100.
    EXPECT_EQ(full->GetMaxHealth(), 55.0f);
    EXPECT_EQ(*full->GetPatrolGraphId(), graph);
    EXPECT_EQ(full->GetWayPointId(), WaypointSystem::NameToID("hold"));
    EXPECT_EQ(full->GetFlags(), 3u);
    EXPECT_EQ(full->GetSpawnFlags(), 1u);
    EXPECT_EQ(full->GetPainThreshold(), 20.0f);
    // Flag bit 1 starts the accumulator at the threshold; spawn flag 0 reveals and alerts.
    EXPECT_EQ(full->GetPainAccumulator(), 20.0f);
    EXPECT_EQ(full->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
    EXPECT_TRUE(full->GetKillMsg().IsRegistered());
    // The NPC listens to its kill message, since receiving it is what kills it. The death message
    // is one it sends, so it is registered but not linked.
    EXPECT_TRUE(full->IsLinkedToMsg(full->GetKillMsg()));
    EXPECT_TRUE(full->GetDeathMsg().IsRegistered());
    EXPECT_FALSE(full->IsLinkedToMsg(full->GetDeathMsg()));
    // The alert went out when the post-spawn alerted it, and disarmed itself.
    EXPECT_EQ(full->GetAlertMsgArmed(), 0u);
    const CombatPerception* p = full->GetCombatPerception();
    EXPECT_TRUE(p->IsDeaf());
    EXPECT_FALSE(p->IsBlind());
    // Deafness also drops the hearing link that the plain NPC above has.
    EXPECT_FALSE(p->IsHearingLinked());
    EXPECT_EQ(p->GetHearingRange(), 50.0f);
    // The packet gives the full view angle in degrees while perception keeps the cosine of half of
    // it: 90 becomes 45 degrees, and a cosine of about 0.707.
    EXPECT_FLOAT_EQ(p->GetCosViewHalfAngle(), std::cos(45.0f * 0.017453292f));
    EXPECT_EQ(p->GetCloseRange(), 2.5f);
}

TEST_F(CombatNPCTest, ACommandWithoutItsTextOrGuidIsSkippedWithAReport) {
    ReportInit();
    test::RecordingReportTarget reports;
    ReportAddTarget(3, &reports);
    // Four characters with no terminating zero: the reader must go by the command's size and not
    // run past its end looking for one.
    const char unterminated[4] = {'k', 'i', 'l', 'l'};
    const uint32_t shortGuid = 7;
    CombatNPC* npc = MakeNPC(1, [&](test::AttributePacketBuilder& b) {
        // The second command carries 4 bytes where a GUID takes 16. The numbers in the expected
        // reports are the command ids, 0 for the kill message and 4 for the weapon, not positions
        // in the packet.
        b.Command(CombatNPC::CMD_KillMsg, unterminated, 4).Command(CombatNPC::CMD_Weapon, &shortGuid, 4);
        b.F32(CombatNPC::CMD_Health, 30.0f);
    });
    // Comes before the first ASSERT, which would leave the test at once, because the recorder was
    // handed over by address and is a local.
    ReportInit();
    ASSERT_NE(npc, nullptr);
    EXPECT_FALSE(npc->GetKillMsg().IsRegistered());
    EXPECT_TRUE(npc->GetWeaponGuid().IsNull());
    EXPECT_EQ(npc->GetHealth(), 30.0f);  // the commands after them still count
    EXPECT_NE(reports.Text().find("CombatNPC: command 0 carries no text; skipped"), std::string::npos);
    EXPECT_NE(reports.Text().find("CombatNPC: command 4 carries no GUID; skipped"), std::string::npos);
}

TEST_F(CombatNPCTest, TheTeamCommandMovesTheNPCBetweenTeamGroupsAndDecidesHostility) {
    // The packet's team value is a small index, while GetTeam answers with a group id, so the two
    // are paired here instead of compared directly.
    struct Case { uint32_t value; int32_t group; };
    const Case cases[] = {{0, Sentient::GetTeamOneGroup()},
                          {1, Sentient::GetTeamTwoGroup()},
                          {2, Sentient::GetTeamPlayerGroup()},
                          {3, Sentient::GetTeamOneGroup()}};  // ignored: stays where it was built
    const int32_t teams[] = {Sentient::GetTeamOneGroup(), Sentient::GetTeamTwoGroup(), Sentient::GetTeamPlayerGroup()};
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = MakeNPC(n++, [&](test::AttributePacketBuilder& b) { b.U32(CombatNPC::CMD_Team, c.value); });
        ASSERT_NE(npc, nullptr);
        EXPECT_EQ(npc->GetTeam(), c.group) << c.value;
        // Checks the groups the NPC must not be in as well: a move that joined the new team
        // without leaving the old one would fail here.
        for (int32_t team : teams) EXPECT_EQ(groups->IsGroupMember(npc, team), team == c.group) << c.value;
        EXPECT_EQ(npc->GetHostility(npc), 0.0f);
    }
    // The numbers follow the case order: 1 had value 0 (team one), 2 had value 1 (team two), and 4
    // had the ignored value 3, so it is on team one with the first and not hostile to it.
    CombatNPC* a = Find<CombatNPC>(Guid(0xC, 0, 0, 1));
    CombatNPC* d = Find<CombatNPC>(Guid(0xC, 0, 0, 4));
    CombatNPC* b = Find<CombatNPC>(Guid(0xC, 0, 0, 2));
    test::TestCharacter* player = MakeCharacter(9, {3, 0, 0});
    ASSERT_TRUE(a && b && d && player);
    EXPECT_EQ(a->GetHostility(d), 0.0f);
    EXPECT_EQ(d->GetHostility(a), 0.0f);
    EXPECT_EQ(a->GetHostility(b), 1.0f);
    // Hostility does not need two NPCs: an ordinary test character also counts as an enemy of a
    // team-one NPC.
    EXPECT_EQ(a->GetHostility(player), 1.0f);
}

TEST_F(CombatNPCTest, PostSpawnArmsTheNPCTracksItsBonesAndRegistersItAsATarget) {
    // The NPC's constructor takes the fixture's current character, so the model has to be set
    // before MakeNPC.
    Model();
    StoreGun(kRifle);
    ReportInit();
    test::RecordingReportTarget reports;
    ReportAddTarget(3, &reports);
    CombatNPC* npc = MakeNPC(1, [&](test::AttributePacketBuilder& b) {
        // The weapon exists and the item does not. The failed item must leave a report and still
        // let the rest of the post-spawn finish, which the bone and target checks below depend on.
        b.Command(CombatNPC::CMD_Weapon, G(kRifle).data(), 16).Command(CombatNPC::CMD_Item, G(kMissing).data(), 16);
        b.U32(CombatNPC::CMD_Flags, CombatNPC::FLAG_INFINITE_AMMO);
    }, {2, 0, 0});
    ReportInit();
    ASSERT_NE(npc, nullptr);
    // Post-spawn is a one-time step: the NPC unlinks itself from the message, so a later broadcast
    // cannot arm it twice.
    EXPECT_FALSE(npc->IsLinkedToMsg(iMsgPostSpawnInitialize));
    Item* active = npc->GetActiveItem();
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(active->IsGun());
    EXPECT_EQ(npc->FindGunInInventory(), static_cast<Gun*>(active));
    EXPECT_TRUE(npc->FindGunInInventory()->HasInfiniteAmmo());
    // It comes loaded from the rounds it carried (20, a clip of 5), the rest
    // in the NPC's store.
    EXPECT_EQ(npc->FindGunInInventory()->GetClipAmmo(), 5u);
    EXPECT_EQ(npc->GetAmmoStore().GetCount(npc->FindGunInInventory()->GetAmmoType()), 15u);
    EXPECT_NE(reports.Text().find("CombatNPC::SpawnItem unable to spawn for id"), std::string::npos);
    // Every bone has its frame, and its hit word (the frame without its flag
    // bits) names it; the first bone of a hit word is its index.
    for (uint32_t i = 0; i < CombatNPC::NUM_BONES; ++i) {
        ASSERT_NE(npc->GetBoneFrame(i), 0u) << CombatNPC::s_boneNames[i];
        EXPECT_TRUE(npc->IsHitBone(npc->GetBoneFrame(i) >> 2, int32_t(i))) << CombatNPC::s_boneNames[i];
    }
    EXPECT_EQ(npc->GetHitBoneIndex(npc->GetBoneFrame(CombatNPC::BONE_CHEST) >> 2), int32_t{CombatNPC::BONE_CHEST});
    // A hit word of zero means no bone was hit, and an unknown word gives the same answer, -1. A
    // caller must test for it before using the result as an index.
    EXPECT_EQ(npc->GetHitBoneIndex(0), -1);
    EXPECT_EQ(npc->GetHitBoneIndex(0x7FFF), -1);
    EXPECT_FALSE(npc->IsHitBone(0, 0));
    // A target of the character type; kind 0 aims 1.4 above its position.
    EXPECT_TRUE(targeting->RemoveTarget(npc, CombatNPC::TARGET_TYPE_CHARACTERS));
    QvV3d point{0, 0, 0};
    CombatNPC::AimPointCallback(npc, nullptr, 0, &point);
    EXPECT_FLOAT_EQ(point.y, npc->GetPosition().y + 1.4f);
    // The focus part gives the proxy's position and the head, never past the array.
    QvV3d focus[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    EXPECT_EQ(npc->GetFocus()->GetFocusPoints(focus, 3), 2u);
    // The third slot keeps its 9, which shows that the two points returned are also the limit of
    // what was written.
    EXPECT_FLOAT_EQ(focus[2].x, 9.0f);
    // Declared just before the call with the short array, so that its expected assert is recorded
    // and compared. The call still goes on after the assert and fills the one slot there is.
    test::RecordingAssertHandler asserts;
    QvV3d one[1] = {{9, 9, 9}};
    EXPECT_EQ(npc->GetFocus()->GetFocusPoints(one, 1), 1u);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"maxPoints >= numPoints"}));

    // The player's team is no target; a gun dropped from the inventory loses
    // its infinite rounds and is no longer the NPC's active item, though it
    // lives on, on the floor.
    CombatNPC* friendNpc = MakeNPC(2, [](test::AttributePacketBuilder& b) { b.U32(CombatNPC::CMD_Team, 2); });
    ASSERT_NE(friendNpc, nullptr);
    EXPECT_FALSE(targeting->RemoveTarget(friendNpc, CombatNPC::TARGET_TYPE_CHARACTERS));
    // The pointer is fetched before the drop, because afterwards the inventory no longer gives it.
    Gun* gun = npc->FindGunInInventory();
    ASSERT_NE(gun, nullptr);
    gun->Drop();
    EXPECT_FALSE(gun->HasInfiniteAmmo());
    EXPECT_EQ(gun->GetOwner(), nullptr);
    EXPECT_EQ(npc->FindGunInInventory(), nullptr);
    EXPECT_EQ(npc->GetActiveItem(), nullptr);
}

// The gun an NPC spawns from a level's packet picks the NPC's animation set
// by its weapon class: without one it is a pistol (the class's default).
TEST_F(CombatNPCTest, TheSpawnedGunsWeaponClassChoosesTheNPCsGunAnimations) {
    Model();
    const struct {
        int32_t weaponClass;  // negative: the packet gives none
        uint32_t animType;
    } cases[] = {
        {-1, Gun::NPCANIMTYPE_PISTOL}, {0, Gun::NPCANIMTYPE_NONE},   {1, Gun::NPCANIMTYPE_PISTOL},
        {2, Gun::NPCANIMTYPE_RIFLE},   {3, Gun::NPCANIMTYPE_ROCKET}, {9, Gun::NPCANIMTYPE_NONE},
    };
    uint32_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weaponClass);
        // The gun and the NPC that carries it share the number n, which moves on in the MakeNPC
        // call. Separate ids keep one case from picking up the gun of another.
        const Guid gun(0x6A, 0, 0, n);
        StoreGun(gun, c.weaponClass);
        CombatNPC* npc = MakeNPC(n++, [&](test::AttributePacketBuilder& b) {
            b.Command(CombatNPC::CMD_Weapon, G(gun).data(), 16);
        });
        ASSERT_NE(npc, nullptr);
        ASSERT_NE(npc->FindGunInInventory(), nullptr);
        // Class 9 is beyond the ones with animations and falls back to none, like class 0. A
        // packet without the command gives pistol instead, so leaving it out is not the same as
        // writing 0.
        EXPECT_EQ(npc->GetGunAnimType(), c.animType);
    }
}

TEST_F(CombatNPCTest, ABoneMissingOnTheModelAssertsAndLeavesItsFrameCleared) {
    // Replaces the full model of the other tests with the bare character, before the NPC is made.
    UseToolkitCharacter(0.0f);  // of the sixteen only "m_chest2" and "m_head"
    test::RecordingAssertHandler asserts;
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    // Sixteen tracked bones less the two present make 14 asserts. The exact count shows that the
    // loop carries on after a missing bone and asks for each bone once.
    ASSERT_EQ(asserts.reports.size(), test::Reported(14));
    for (const test::RecordedAssert& a : asserts.reports) EXPECT_EQ(a.message, "DoesBoneExist(s_boneNames[i])");
    for (uint32_t i = 0; i < CombatNPC::NUM_BONES; ++i)
        EXPECT_EQ(npc->GetBoneFrame(i) != 0, i == CombatNPC::BONE_CHEST || i == CombatNPC::BONE_HEAD)
            << CombatNPC::s_boneNames[i];
    // A hit word naming no tracked bone finds none, and a cleared frame is never hit.
    EXPECT_EQ(npc->GetHitBoneIndex(npc->GetBoneFrame(CombatNPC::BONE_CHEST) >> 2), int32_t{CombatNPC::BONE_CHEST});
    EXPECT_FALSE(npc->IsHitBone(npc->GetBoneFrame(CombatNPC::BONE_CHEST) >> 2, 0));
}

TEST_F(CombatNPCTest, DamageHurtsAndPainAccumulatesUnderEveryRule) {
    Model();
    // One row is one hit on a fresh NPC. Going by the row names, type 2 is a hand-to-hand blow and
    // type 4 a bullet. The attacker flag belongs to the shooter, the other switches to the victim
    // or the debug settings.
    struct Case {
        const char* what;
        float health, threshold;
        uint32_t flags;
        float amount;
        uint32_t type;
        bool headShot, attackerFlag, noDamage, noDamageNoPain, hthOnly, scripted;
        float healthAfter;
        bool pain;
    };
    // Pain comes when the accumulated damage passes the threshold: 30 stays below 50 and gives
    // none, while flag value 2 starts the sum at 50, so a hit of 1 is enough. The killing head
    // shot takes all 100 health for an amount of 5, and a killed NPC shows no pain.
    const Case cases[] = {
        {"default threshold", 100, -1, 0, 30, 1, false, false, false, false, false, false, 70, true},
        {"below the threshold", 100, 50, 0, 30, 1, false, false, false, false, false, false, 70, false},
        {"pain at start", 100, 50, 2, 1, 1, false, false, false, false, false, false, 99, true},
        {"head shot kills", 100, -1, 0, 5, 4, true, true, false, false, false, false, 0, false},
        {"head shot by a plain attacker", 100, -1, 0, 5, 4, true, false, false, false, false, false, 95, true},
        {"dead from its packet", 0, -1, 0, 30, 1, false, false, false, false, false, false, 0, false},
        {"no damage still pains", 100, -1, 0, 30, 1, false, false, true, false, false, false, 100, true},
        {"no damage and no pain", 100, -1, 0, 30, 1, false, false, false, true, false, false, 100, false},
        {"hand-to-hand only refuses bullets", 100, -1, 0, 30, 4, false, false, false, false, true, false, 100, false},
        {"hand-to-hand only takes blows", 100, -1, 0, 30, 2, false, false, false, false, true, false, 70, false},
        {"a blow never pains", 100, -1, 0, 30, 2, false, false, false, false, false, false, 70, false},
        {"scripted", 100, -1, 0, 30, 1, false, false, false, false, false, true, 100, false},
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = MakeNPC(n, [&](test::AttributePacketBuilder& b) {
            b.F32(CombatNPC::CMD_Health, c.health).F32(CombatNPC::CMD_PainThreshold, c.threshold);
            b.U32(CombatNPC::CMD_Flags, c.flags);
        });
        test::TestCharacter* attacker = MakeCharacter(100 + n, {5, 0, 0});
        ++n;
        ASSERT_TRUE(npc && attacker) << c.what;
        // The flag is the attacker's, so the same 5-point head shot from an unflagged one leaves
        // 95 health and causes ordinary pain.
        if (c.attackerFlag) attacker->SetStateFlag(CombatNPC::STATE_FLAG_HEAD_SHOT_KILLS);
        npc->SetHandToHandDamageOnly(c.hthOnly);
        npc->SetInScriptedSequence(c.scripted);
        Tick(npc);  // builds the tree
        // Fetching the root also sets its interrupt mask, and it has to happen before the damage,
        // or the pain bit would not be accepted.
        auto* root = Root(npc);
        ASSERT_NE(root, nullptr) << c.what;
        // Made for the two rows that need it and destroyed at the end of the iteration, so its
        // switches do not carry over to the next row.
        std::unique_ptr<NPCDebug> debug;
        if (c.noDamage || c.noDamageNoPain) {
            debug = std::make_unique<NPCDebug>();
            debug->SetNoDamage(c.noDamage);
            debug->SetNoDamageNoPain(c.noDamageNoPain);
        }
        // The head's hit word is its frame without the two low flag bits. Zero stands for a hit on
        // no particular bone.
        const uint32_t hit = c.headShot ? npc->GetBoneFrame(CombatNPC::BONE_HEAD) >> 2 : 0;
        Damage(npc, c.amount, c.type, attacker, hit);
        EXPECT_FLOAT_EQ(npc->GetHealth(), c.healthAfter) << c.what;
        EXPECT_EQ(root->TestFlags(CombatNPC::INTERRUPT_PAIN), c.pain) << c.what;
        // The knowledge learns of any damage to a living NPC, also when refused.
        const bool told = c.health > 0.0f && !c.noDamageNoPain;
        EXPECT_EQ(npc->GetCombatKnowledge()->GetAlertState() == CombatKnowledge::ALERT_COMBAT, told) << c.what;
        // The last damage time is negative until the first damage is noted, so zero already counts
        // as a real time.
        EXPECT_EQ(npc->GetCombatKnowledge()->GetLastDamageTime() >= 0.0f, told) << c.what;
    }
}

TEST_F(CombatNPCTest, DeathSendsTheDeathMessageAndTheKillMessageKills) {
    CombatNPC* npc = MakeNPC(1, [](test::AttributePacketBuilder& b) {
        b.Text(CombatNPC::CMD_KillMsg, "killGuard").Text(CombatNPC::CMD_DeathMsg, "guardDied");
        b.F32(CombatNPC::CMD_Health, 40.0f);
    });
    test::TestCharacter* listener = MakeCharacter(2, {4, 0, 0});
    ASSERT_TRUE(npc && listener);
    int deaths = 0;
    // The listener may receive other messages too, so the count goes up just for the id of this
    // NPC's death message.
    listener->onMessage = [&](const CMsg& m) { deaths += m.Id == GetMsgId(npc->GetDeathMsg()); };
    listener->LinkMsg(const_cast<CEventId&>(npc->GetDeathMsg()), nullptr);
    Damage(npc, 10.0f);
    EXPECT_EQ(deaths, 0);
    // From 40 health the hit above leaves 30, so the death counted next comes from the kill
    // message and not from wounds.
    CEventHandler::SendMsgToEventHandler(CMsg(npc->GetKillMsg(), uintptr_t{0}), npc);
    EXPECT_TRUE(npc->IsDead());
    EXPECT_EQ(deaths, 1);
    // Dead: no further damage, no second death.
    Damage(npc, 10.0f);
    EXPECT_EQ(npc->GetHealth(), 0.0f);
    EXPECT_EQ(deaths, 1);
    // The listener lives until TearDown, while its callback refers to the local count, so the link
    // is removed before that count goes out of scope.
    listener->UnLinkMsg(const_cast<CEventId&>(npc->GetDeathMsg()));
}

TEST_F(CombatNPCTest, TheAlertMessageGoesOnceWhileArmedWhenTheKnowledgeLeavesCalm) {
    CombatNPC* npc = MakeNPC(1, [](test::AttributePacketBuilder& b) {
        b.Text(CombatNPC::CMD_AlertMsg, "guardAlerted").U32(CombatNPC::CMD_AlertMsgArmed, 1);
    });
    test::TestCharacter* listener = MakeCharacter(2, {4, 0, 0});
    ASSERT_TRUE(npc && listener);
    int alerts = 0;
    listener->onMessage = [&](const CMsg& m) { alerts += m.Id == GetMsgId(npc->GetAlertMsg()); };
    listener->LinkMsg(const_cast<CEventId&>(npc->GetAlertMsg()), nullptr);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    // Setting calm on an NPC that has not been alerted must not use up the one armed message.
    k->SetAlertState(CombatKnowledge::ALERT_CALM);
    EXPECT_EQ(alerts, 0);
    k->SetAlertState(CombatKnowledge::ALERT_SUSPICIOUS);
    k->SetAlertState(CombatKnowledge::ALERT_COMBAT);
    k->SetAlertState(CombatKnowledge::ALERT_CALM);
    // Leaves calm a second time. The first departure, to suspicious, sent the message and cleared
    // the armed value, so the count stays at 1.
    k->SetAlertState(CombatKnowledge::ALERT_ALARMED);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(npc->GetAlertMsgArmed(), 0u);
    listener->UnLinkMsg(const_cast<CEventId&>(npc->GetAlertMsg()));
}

TEST_F(CombatNPCTest, TheTreeIsTheGuardsUnlessASequenceOrderedTheDefence) {
    // The defending machine is another Part's: any NPC machine stands in for it.
    auto createDefend = [](uint32_t table, void* init) -> StateMachine* {
        return TOVU::StateMachineSys::CreateBoundMachine<TOVU::StateMachineSys::CombatNPCSM>(table, init);
    };
    // The table must exist before the defence is ordered, since InitStateMachine looks it up by
    // name.
    OneStateTable(CombatNPC::kDefendTableName, CombatNPC::kDefendMachineClassId, createDefend, 0);
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    Tick(npc);
    ASSERT_NE(npc->GetRootStateMachine(), nullptr);
    EXPECT_EQ(npc->GetRootStateMachine()->GetClassID(), NPCGuardSM::kClassID);

    // Makes a sequence with the given mode and a waypoint through a packet, as a level would. The
    // number becomes part of its instance id, so it must be unique within the test.
    auto sequence = [&](uint32_t n, uint32_t mode) {
        test::AttributePacketBuilder b;
        b.Create("AIScriptedSequence").Instance(Guid(0x5E, 0, 0, n)).CreationFlags(1);
        b.Section("AIScriptedSequence").U32(AIScriptedSequence::CMD_Mode, mode).Text(AIScriptedSequence::CMD_WayPoint, "wp");
        Create(b);
        return Find<AIScriptedSequence>(Guid(0x5E, 0, 0, n));
    };
    AIScriptedSequence* none = sequence(1, 0);
    AIScriptedSequence* defend = sequence(2, 1);
    AIScriptedSequence* other = sequence(3, 5);
    ASSERT_TRUE(none && defend && other);
    // Mode 0 is accepted but orders nothing, so true here does not mean that the tree will change.
    // Mode 5 is refused, and mode 1 sets the defend flag and takes over the waypoint.
    EXPECT_TRUE(npc->RunAIScriptedSequence(none));
    EXPECT_EQ(npc->GetScriptFlags(), 0u);
    EXPECT_FALSE(npc->RunAIScriptedSequence(other));
    EXPECT_TRUE(npc->RunAIScriptedSequence(defend));
    EXPECT_EQ(npc->GetScriptFlags(), uint32_t{CombatNPC::SCRIPT_FLAG_DEFEND});
    EXPECT_EQ(npc->GetScriptWayPointId(), WaypointSystem::NameToID("wp"));
    // The order only sets a flag; the tree changes when it is built again. That build consumes the
    // flag, so the next InitStateMachine returns to the guard.
    npc->InitStateMachine();
    // The defend class's create function ran on the defend table.
    EXPECT_EQ(npc->GetRootStateMachine()->GetTableID(),
              TOVU::StateMachineSys::StateMachineManager::GetStateTableIDFromName(CombatNPC::kDefendTableName));
    EXPECT_EQ(npc->GetScriptFlags(), 0u);
    npc->InitStateMachine();
    EXPECT_EQ(npc->GetRootStateMachine()->GetClassID(), NPCGuardSM::kClassID);

    test::RecordingAssertHandler asserts;
    // A null sequence is reported by an assert and then refused with false, without being read.
    EXPECT_FALSE(npc->RunAIScriptedSequence(nullptr));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pAISS"}));
}

TEST_F(CombatNPCTest, ASequenceEndsEarlyOnlyForTheReasonsItsMaskNames) {
    // The event picks what happens to the NPC in the switch below, and ends says whether the
    // sequence should be gone afterwards.
    struct Case { const char* what; uint32_t mask; int event; bool ends; };
    // Events: 0 damage, 1 a calm tick, 2 an alarmed tick, 3 a tick sensing the target, 4 a defence.
    const Case cases[] = {
        {"mask 0 ignores damage", 0, 0, false},
        {"damage", CombatNPC::REASON_DAMAGE, 0, true},
        {"a defence is reason 2", CombatNPC::REASON_DAMAGE, 4, true},
        {"a calm tick", CombatNPC::REASON_NOT_CALM, 1, false},
        {"an alarmed tick", CombatNPC::REASON_NOT_CALM, 2, true},
        {"sensing is not reason 8", CombatNPC::REASON_NOT_CALM, 3, false},
        {"sensing", CombatNPC::REASON_TARGET_SENSED, 3, true},
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = MakeNPC(n);
        test::AttributePacketBuilder b;
        b.Create("AIScriptedSequence").Instance(Guid(0x5E, 0, 0, n)).CreationFlags(1);
        b.Section("AIScriptedSequence").U32(AIScriptedSequence::CMD_InterruptMask, c.mask);
        Create(b);
        auto* seq = Find<AIScriptedSequence>(Guid(0x5E, 0, 0, n));
        ++n;
        ASSERT_TRUE(npc && seq) << c.what;
        // Puts the sequence's machine at the root directly, so no tick is needed first, unlike in
        // the tests that wait for the guard's tree.
        npc->StartScriptedSequence(seq, false);
        ASSERT_NE(npc->GetRootStateMachine(), nullptr) << c.what;
        ASSERT_EQ(npc->GetRootStateMachine()->GetClassID(), ScriptedSequenceSM::kClassID) << c.what;
        CombatKnowledge* k = npc->GetCombatKnowledge();
        switch (c.event) {
            case 0: Damage(npc, 1.0f); break;
            case 1: Tick(npc); break;
            case 2: k->SetAlertState(CombatKnowledge::ALERT_ALARMED); Tick(npc); break;
            // Sets the alarmed state as well as the sensed target. With the not-calm mask, alarm
            // alone ends the sequence but this combination does not: sensing is then the reason
            // given, and it needs its own bit in the mask.
            case 3: k->SetSituation(CombatKnowledge::SIT_TARGET_SENSED); k->SetAlertState(CombatKnowledge::ALERT_ALARMED);
                Tick(npc); break;
            // Sent as a message without a tick, and the damage bit in the mask lets it end the
            // sequence just as a hit does.
            case 4: CEventHandler::SendMsgToEventHandler(iMsgHTHDefend, npc); break;
        }
        EXPECT_EQ(npc->GetScriptedSequence() == nullptr, c.ends) << c.what;
        if (c.ends) {
            // An early end must not leave the NPC without a tree: the guard's machine is back at
            // the root by the time the event returns.
            EXPECT_EQ(npc->GetRootStateMachine()->GetClassID(), NPCGuardSM::kClassID) << c.what;
        }
    }
}

TEST_F(CombatNPCTest, MusicConditionsFollowTheNPCsAlertAndLife) {
    GameMusicEvents music;
    NPCServices::SetMusicConditions(music);
    // The conditions are fetched once and called again after each change, so they must read the
    // NPCs' present state and not a result kept from the start.
    GameMusicCondition fighting = music.GetCondition(1), calm = music.GetCondition(2), allDead = music.GetCondition(3);
    ASSERT_TRUE(fighting && calm && allDead);
    // With no NPCs, all dead and calm both hold, so music that waits for all dead can start in an
    // empty level.
    EXPECT_TRUE(allDead());  // no NPCs at all
    EXPECT_FALSE(fighting());
    EXPECT_TRUE(calm());
    CombatNPC* a = MakeNPC(1);
    CombatNPC* b = MakeNPC(2);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(allDead());
    // One NPC in combat is enough to turn fighting on and calm off, while the other is still calm.
    b->GetCombatKnowledge()->SetAlertState(CombatKnowledge::ALERT_COMBAT);
    EXPECT_TRUE(fighting());
    EXPECT_FALSE(calm());
    // 200 is more than the default 100 health, so one hit kills. The other NPC still lives, which
    // keeps the all-dead condition false until the second hit.
    Damage(a, 200.0f);
    EXPECT_FALSE(allDead());
    Damage(b, 200.0f);
    EXPECT_TRUE(allDead());
}

// A level's guard: its packet names a stored rifle; it spawns armed, is a
// target, thinks under the guard's machine, and dies of its wounds.
TEST_F(CombatNPCTest, AnArmedGuardFromItsPacketIsHurtPainedAndKilled) {
    Model();
    StoreGun(kRifle);
    CombatNPC* guard = MakeNPC(1, [&](test::AttributePacketBuilder& b) {
        b.Command(CombatNPC::CMD_Weapon, G(kRifle).data(), 16).Text(CombatNPC::CMD_KillMsg, "killGuard01");
        b.F32(CombatNPC::CMD_PainThreshold, 15.0f);
    }, {0, 0, 4});
    test::TestCharacter* player = MakeCharacter(2, {0, 0, 0});
    ASSERT_TRUE(guard && player);
    ASSERT_NE(guard->GetActiveGun(), nullptr);
    EXPECT_TRUE(targeting->RemoveTarget(guard, CombatNPC::TARGET_TYPE_CHARACTERS));
    Tick(guard);
    ASSERT_NE(guard->GetRootStateMachine(), nullptr);
    EXPECT_EQ(guard->GetRootStateMachine()->GetClassID(), NPCGuardSM::kClassID);
    EXPECT_STREQ(guard->GetRootStateMachine()->GetMachineName(), "NPCGuardSM");
    // Opens the pain bit in the root's mask, and keeps the pointer to show later that the same
    // machine is still running.
    auto* root = Root(guard);

    Damage(guard, 10.0f, DAMAGE_TYPE_BULLET, player);  // 10 of 15: no pain yet
    EXPECT_FLOAT_EQ(guard->GetHealth(), 90.0f);
    EXPECT_FALSE(root->TestFlags(CombatNPC::INTERRUPT_PAIN));
    EXPECT_EQ(guard->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
    // The second hit brings the sum to 20, past the threshold of 15. Pain is raised and the
    // accumulator returns to 0, so the next pain has to be built up from the start.
    Damage(guard, 10.0f, DAMAGE_TYPE_BULLET, player);
    EXPECT_FLOAT_EQ(guard->GetHealth(), 80.0f);
    EXPECT_TRUE(root->TestFlags(CombatNPC::INTERRUPT_PAIN));
    EXPECT_EQ(guard->GetPainAccumulator(), 0.0f);
    Tick(guard);  // the tree keeps running on its guard machine
    // The pain bit is a request to the running machine: raising it and ticking must not replace
    // the root.
    EXPECT_EQ(guard->GetRootStateMachine(), root);

    CEventHandler::SendMsgToEventHandler(CMsg(guard->GetKillMsg(), uintptr_t{0}), guard);
    EXPECT_TRUE(guard->IsDead());
    // The guard is the sole combat NPC here; the player is a plain test character and does not
    // count.
    EXPECT_TRUE(CombatNPC::AreAllNPCsDead());
}

}  // namespace
