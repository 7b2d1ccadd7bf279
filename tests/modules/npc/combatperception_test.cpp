// The combat perception: the hearing filter, what each sound type gives,
// sight classes, lines of sight with reciprocity and standing positions,
// and the movement, fire and friend clearance tests.
#include "modules/npc/combatperception.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modules/gun/gun.h"
#include "modules/npc/combatnpc.h"
#include "statemachine/interruptablesm.h"
#include "tests/modules/npc/sensesfixture.h"

namespace {

using test::SensesTest;

// Sounds are sent at set distances and radii, and the time of the last sound heard tells whether
// each got through. Deafness is then switched on and off over a sound that is otherwise well
// within hearing.
TEST_F(SensesTest, TheHearingFilterIsStrictAndARadiusBelowEpsilonIsNone) {
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    const CombatPerception* p = npc->GetCombatPerception();
    struct Case {
        float distance, radius;
        bool heard;
    };
    // A radius of -1 leaves the NPC's own limit, where 300 is already too far and 299.5 is heard.
    // A real radius narrows it: 6 is outside 5, and 4.9 inside. Zero and 1e-8 count as no radius,
    // so 100 and 5 are heard, but 1.1920929e-7 is float epsilon itself, not below it, and so shuts
    // out a sound at 0.5.
    const Case cases[] = {{300.0f, -1.0f, false}, {299.5f, -1.0f, true}, {6.0f, 5.0f, false}, {4.9f, 5.0f, true},
                          {100.0f, 0.0f, true},   {0.5f, 1.1920929e-7f, false}, {5.0f, 1e-8f, true}};
    uint32_t second = 1;
    for (const Case& c : cases) {
        // Each case has its own second, from 2 to 8, so a time left by an earlier sound cannot
        // pass for this one.
        SetSeconds(float(++second));
        Sound(3, nullptr, {c.distance, 0, 0}, c.radius);
        EXPECT_EQ(p->GetLastSoundTime() == Now(), c.heard) << c.distance << " " << c.radius;
    }
    npc->GetCombatPerception()->SetDeaf(true);
    // The last case was heard at second 8, so -1 here comes from going deaf, before any further
    // sound is sent.
    EXPECT_EQ(p->GetLastSoundTime(), -1.0f);
    Sound(3, nullptr, {1, 0, 0});
    EXPECT_EQ(p->GetLastSoundTime(), -1.0f);
    npc->GetCombatPerception()->SetDeaf(false);
    Sound(3, nullptr, {1, 0, 0});
    EXPECT_EQ(p->GetLastSoundTime(), Now());
}

TEST_F(SensesTest, EachSoundTypeGivesItsDisturbanceKindAndNotice) {
    struct Case {
        uint32_t type, kind, alert;
        bool record;  // a record of the source, never sensed
    };
    // Kind and alert are separate results: types 6 and 4 only raise the alert to 1, types 1 and 7
    // give alarming kinds and alert 2, and type 12 goes straight to 4 although its kind, 3, is not
    // an alarming one.
    const Case cases[] = {
        {1, 10, 2, true},   // gunfire by a foe: noted, alarmed
        {6, 2, 1, false},   // an enemy heard: only an existing record moves
        {7, 11, 2, true},   // suspicious (an alarming kind): noted when never sensed
        {12, 3, 4, true},   // reported: combat, placed unsensed
        {4, 3, 1, false},   // any other type: the disturbance only
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        // A new NPC for each case, 100 apart, so no record or alert carries over and the radius of
        // 30 below does not reach the earlier ones. The foe stands 20 behind, within that radius.
        CombatNPC* npc = MakeNPC(n, nullptr, {100.0f * float(n), 0, 0});
        test::TestCharacter* foe = MakeCharacter(n, {100.0f * float(n), 0, -20}, 1);
        ++n;
        ASSERT_TRUE(npc && foe);
        Tick(npc);
        auto* root = Root(npc);
        ASSERT_NE(root, nullptr);
        // The sound interrupt is put in the root's mask before the sound is sent; the flag is
        // tested at the end of the case.
        root->AddInterruptMask(CombatPerception::INTERRUPT_SOUND);
        SetSeconds(3.0f);
        Sound(c.type, foe, foe->GetPosition(), 30.0f);
        CombatKnowledge* k = npc->GetCombatKnowledge();
        ASSERT_NE(k->GetDisturbance(), nullptr) << c.type;
        EXPECT_EQ(k->GetDisturbance()->GetKind(), c.kind) << c.type;
        EXPECT_EQ(k->GetAlertState(), c.alert) << c.type;
        const KnowledgeRecord* r = k->FindRecord(foe);
        EXPECT_EQ(r != nullptr, c.record) << c.type;
        if (r != nullptr) {
            // The record exists but is not valid, which is how an enemy known only by sound is
            // told from one that was sensed.
            EXPECT_FALSE(r->IsValid()) << c.type;
        }
        EXPECT_EQ(npc->GetCombatPerception()->GetLastSound().m_info[0], c.type);
        EXPECT_EQ(npc->GetCombatPerception()->GetLastSoundTime(), Now());
        EXPECT_TRUE(root->TestFlags(CombatPerception::INTERRUPT_SOUND)) << c.type;
    }
}

TEST_F(SensesTest, AnNPCDoesNotHearItselfNorRecordItselfFromATeamMatesFire) {
    Model();
    const Guid rifle(0x60, 0, 0, 1);
    StoreGun(rifle);
    CombatNPC* npc = MakeNPC(1, [&](test::AttributePacketBuilder& b) { b.Command(CombatNPC::CMD_Weapon, G(rifle).data(), 16); });
    CombatNPC* mate = MakeNPC(2, nullptr, {4, 0, 0});
    ASSERT_TRUE(npc && mate && npc->GetActiveGun());
    CombatKnowledge* k = npc->GetCombatKnowledge();
    // The source here is the gun, not the NPC, so the filter has to trace a gun back to its
    // holder. The next sound names the NPC directly.
    Sound(CombatPerception::SOUND_GUNFIRE, npc->GetActiveGun(), npc->GetPosition());
    Sound(CombatPerception::SOUND_SUSPICIOUS, npc, npc->GetPosition());
    EXPECT_EQ(k->GetDisturbanceCount(), 0u);
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM});
    EXPECT_EQ(npc->GetCombatPerception()->GetLastSoundTime(), -1.0f);

    // The team-mate holds this NPC as its target (as a stale record can).
    mate->GetCombatKnowledge()->AddRecord()->Note(mate, npc);
    // Noting a record does not by itself choose a target; the evaluation does, and the gunfire
    // below depends on that target.
    mate->GetCombatKnowledge()->EvaluateEnemies();
    ASSERT_EQ(mate->GetCombatKnowledge()->GetTargetEntity(), npc);
    // Taken before the shot, so that the mate's own fire can be shown to add nothing to its count.
    const uint32_t mateHeard = mate->GetCombatKnowledge()->GetDisturbanceCount();
    Sound(CombatPerception::SOUND_GUNFIRE, mate, mate->GetPosition());
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});  // a team-mate's fire
    // A team-mate's gunfire also points to the enemy it is shooting at. Here that target is the
    // listener, which must not become its own enemy.
    EXPECT_FALSE(k->HasEnemies());                                           // but no record of itself
    EXPECT_EQ(mate->GetCombatKnowledge()->GetDisturbanceCount(), mateHeard);  // and the mate ignores its own
}

// The NPC at the origin faces +z; its eye is its position.
TEST_F(SensesTest, SightClassesByRangeAndInclusiveCones) {
    CombatNPC* wide = MakeNPC(1);
    // The angles are full cones: 120 gives direct sight up to 60 degrees either side, and 240
    // gives peripheral sight up to 120. The other NPC keeps its defaults.
    CombatNPC* narrow = MakeNPC(2, [](test::AttributePacketBuilder& b) {
        b.Section("CombatPerception").F32(CombatPerception::CMD_ViewAngle, 120.0f);
        b.F32(CombatPerception::CMD_PeripheralAngle, 240.0f);
    }, {50, 0, 0});
    // At 50 and 100 from the two NPCs the foe is beyond their range of 30, so it serves only as
    // the target noted by hand below.
    test::TestCharacter* foe = MakeCharacter(3, {-50, 0, 0}, 1);
    ASSERT_TRUE(wide && narrow && foe);
    using P = CombatPerception;
    // The factor turns degrees into radians. At distance 8, 80 degrees puts the point at about x
    // 7.88 and z 1.39.
    const float s80 = std::sin(80.0f * 0.017453292f), c80 = std::cos(80.0f * 0.017453292f);
    struct Case {
        CombatNPC* npc;
        QvV3d offset;
        bool ignoreRange;
        P::SightClass none, withTarget;
    };
    // With a target, peripheral sight becomes direct, while close and none stay as they are. For
    // the narrow NPC, 80 degrees lies between 60 and 120 and is peripheral; 0.9 radians, about 52
    // degrees, is direct. Straight behind it only nearness helps: 1.4 is close and 1.6 is nothing.
    const Case cases[] = {
        {wide, {0, 0, -5}, false, P::SIGHT_PERIPHERAL, P::SIGHT_DIRECT},  // straight behind
        {wide, {5, 0, 0}, false, P::SIGHT_DIRECT, P::SIGHT_DIRECT},        // beside: the 180-degree cone
        {wide, {0, 0, 30}, false, P::SIGHT_DIRECT, P::SIGHT_DIRECT},       // the range is inclusive
        {wide, {0, 0, 30.01f}, false, P::SIGHT_NONE, P::SIGHT_NONE},
        {wide, {0, 0, 100}, true, P::SIGHT_DIRECT, P::SIGHT_DIRECT},
        {narrow, {0, 0, -1.4f}, false, P::SIGHT_CLOSE, P::SIGHT_CLOSE},
        {narrow, {0, 0, -1.6f}, false, P::SIGHT_NONE, P::SIGHT_NONE},
        {narrow, {8 * s80, 0, 8 * c80}, false, P::SIGHT_PERIPHERAL, P::SIGHT_DIRECT},
        {narrow, {8 * std::sin(0.9f), 0, 8 * std::cos(0.9f)}, false, P::SIGHT_DIRECT, P::SIGHT_DIRECT},
    };
    // The pass without a target must come first, since the records added for the second pass stay.
    for (bool target : {false, true}) {
        if (target) {
            for (CombatNPC* n : {wide, narrow}) {
                n->GetCombatKnowledge()->AddRecord()->Note(n, foe);
                n->GetCombatKnowledge()->EvaluateEnemies();
                ASSERT_EQ(n->GetCombatKnowledge()->GetTargetEntity(), foe);
            }
        }
        int i = 0;
        for (const Case& c : cases) {
            // Offsets are relative to each NPC, as the narrow one stands at x 50.
            const QvV3d point = QvV3dSum(c.npc->GetPosition(), c.offset);
            EXPECT_EQ(c.npc->GetCombatPerception()->ClassifySight(point, c.ignoreRange),
                      target ? c.withTarget : c.none)
                << "case " << i++ << " target " << target;
        }
    }
    EXPECT_FALSE(narrow->GetCombatPerception()->CanSeePoint({50, 0, -1.4f}, false, nullptr));  // close: not seen
    const QvV3d here = narrow->GetPosition();
    // The position passed is where the NPC already stands, so the point becomes visible merely
    // because a standing position is given.
    EXPECT_TRUE(narrow->GetCombatPerception()->CanSeePoint({50, 0, -1.4f}, false, &here));
}

TEST_F(SensesTest, LinesOfSightWallsReciprocityAndStandingPositions) {
    CombatNPC* npc = MakeNPC(1);
    CombatNPC* rival = MakeNPC(2, [](test::AttributePacketBuilder& b) { b.U32(CombatNPC::CMD_Team, 1); }, {0, 0, 10});
    test::TestCharacter* foe = MakeCharacter(3, {6, 0, 10}, 1);
    ASSERT_TRUE(npc && rival && foe);
    CombatPerception* p = npc->GetCombatPerception();
    // Both are seen before the wall exists, so the refusals after it are due to the wall alone.
    EXPECT_TRUE(p->CanSeeEntity(rival, false, nullptr));
    EXPECT_TRUE(p->CanSeeEntity(foe, false, nullptr));
    // The wall crosses both lines: the one to the rival at x 0, and the slanted one to the foe at
    // (6, 0, 10) at x 3 when z is 5.
    Wall({0, 1, 5}, {10, 3, 0.2f});
    EXPECT_FALSE(p->CanSeeEntity(rival, false, nullptr));
    EXPECT_FALSE(p->CanSeeEntity(foe, false, nullptr));
    EXPECT_FALSE(p->CanSeePoint({0, 1, 9}, false, nullptr));
    const QvV3d beyond{0, 0, 8};
    EXPECT_TRUE(p->CanSeePoint({0, 1, 9}, false, &beyond));  // the eye as if standing beyond the wall
    EXPECT_TRUE(p->CanSeeEntity(foe, false, &beyond));

    // A rival watching the NPC is seen through the wall, for half a second.
    SetSeconds(2.0f);
    // The rival is given the NPC as an enemy at the current second, which is what makes it count
    // as watching.
    ASSERT_NE(rival->GetCombatKnowledge()->AddEnemy(npc, 2.0f), nullptr);
    EXPECT_TRUE(p->IsSensedBy(rival));
    EXPECT_TRUE(p->CanSeeEntity(rival, false, nullptr));
    EXPECT_FALSE(p->IsSensedBy(foe));  // no knowledge
    // Blindness outranks being watched, and also hides a point on the near side of the wall.
    p->SetBlind(true);
    EXPECT_FALSE(p->CanSeeEntity(rival, false, nullptr));
    EXPECT_FALSE(p->CanSeePoint({0, 1, 1}, false, nullptr));
    p->SetBlind(false);
    // Blindness is lifted first, so the refusal comes from time alone. Exactly 0.5 after second 2
    // is already too late.
    SetSeconds(2.5f);
    EXPECT_FALSE(p->CanSeeEntity(rival, false, nullptr));
}

TEST_F(SensesTest, MovementAndFireClearanceSweepThroughTheWorld) {
    Model();
    const Guid rifle(0x60, 0, 0, 1);
    StoreGun(rifle);
    CombatNPC* armed = MakeNPC(1, [&](test::AttributePacketBuilder& b) { b.Command(CombatNPC::CMD_Weapon, G(rifle).data(), 16); });
    CombatNPC* unarmed = MakeNPC(2, nullptr, {20, 0, 0});
    ASSERT_TRUE(armed && unarmed && armed->GetActiveGun());
    // Asked before any wall is built, and on a line of its own at x 20, so nothing but the missing
    // gun can refuse it.
    EXPECT_FALSE(unarmed->GetCombatPerception()->IsLineOfFireClear({20, 1, 10}, 0.2f));  // no gun
    EXPECT_TRUE(armed->GetCombatPerception()->IsLineOfFireClear({0, 1, 10}, 0.2f));
    EXPECT_TRUE(armed->GetCombatPerception()->CanMoveToPosition({0, 0, 8}));
    // Stands at z 5, between the NPC and both goals, at z 8 and z 10.
    Wall({0, 1, 5}, {4, 3, 0.2f});
    EXPECT_FALSE(armed->GetCombatPerception()->IsLineOfFireClear({0, 1, 10}, 0.2f));
    EXPECT_FALSE(armed->GetCombatPerception()->CanMoveToPosition({0, 0, 8}));
    // A sideways step along z 0 stays short of the wall, so only the path taken is blocked, not
    // movement as such.
    EXPECT_TRUE(armed->GetCombatPerception()->CanMoveToPosition({-3, 0, 0}));
}

TEST_F(SensesTest, TeamMatesInLinesOfFire) {
    CombatNPC* npc = MakeNPC(1);
    CombatNPC* mate = MakeNPC(2, nullptr, {0, 0, 5});
    CombatNPC* rival = MakeNPC(3, [](test::AttributePacketBuilder& b) { b.U32(CombatNPC::CMD_Team, 1); }, {0, 0, 12});
    ASSERT_TRUE(npc && mate && rival);
    CombatPerception* p = npc->GetCombatPerception();
    const QvV3d from{0, 1, 0}, to{0, 1, 12};
    EXPECT_FALSE(p->IsLineClearOfFriends(from, to, 0.0f));  // the mate stands in the line
    EXPECT_TRUE(p->IsLineClearOfFriends(from, {0, 1, 3}, 0.0f));  // it stands behind the end
    // The line starts where the mate itself stands and ends at the rival, and neither counts: one
    // is the asker, the other is on another team.
    EXPECT_TRUE(mate->GetCombatPerception()->IsLineClearOfFriends({0, 1, 5}, {0, 1, 12}, 0.0f));  // itself
    mate->SetPosition({4, 0, 5});
    EXPECT_TRUE(p->IsLineClearOfFriends(from, to, 0.0f));
    EXPECT_TRUE(p->IsLineClearOfFriends(from, to, 1.0f));  // standing still, nothing sweeps

    // The NPC's own shot at its target passes a firing team-mate.
    npc->GetCombatKnowledge()->AddRecord()->Note(npc, rival);
    // IsPositionClearOfFriends takes only a position, so the far end of the shot is the target
    // chosen here.
    npc->GetCombatKnowledge()->EvaluateEnemies();
    ASSERT_EQ(npc->GetCombatKnowledge()->GetTargetEntity(), rival);
    mate->SetPosition({0, 0, 5});
    EXPECT_TRUE(p->IsPositionClearOfFriends({0, 0, 0}));  // the mate is not firing
    // The firing flag is the only change between the two answers for the origin.
    mate->SetStateFlag(CombatKnowledge::STATE_FLAG_FIRING);
    EXPECT_FALSE(p->IsPositionClearOfFriends({0, 0, 0}));
    // From x 6 the line to the rival at (0, 0, 12) passes z 5 at x 3.5, well clear of the mate at
    // x 0.
    EXPECT_TRUE(p->IsPositionClearOfFriends({6, 0, 0}));
    npc->SetStateFlag(CombatKnowledge::STATE_FLAG_FIRING);  // its own firing never blocks it
    EXPECT_TRUE(p->IsPositionClearOfFriends({6, 0, 0}));

    // The NPC standing in a firing team-mate's shot.
    mate->GetCombatKnowledge()->AddRecord()->Note(mate, rival);
    mate->GetCombatKnowledge()->EvaluateEnemies();
    // The mate still has its firing flag. From z -5 its shot at the rival at z 12 runs through the
    // origin, and a place 3 to the side is out of it.
    mate->SetPosition({0, 0, -5});
    EXPECT_FALSE(p->IsPositionClearOfFriends({0, 0, 0}));
    EXPECT_TRUE(p->IsPositionClearOfFriends({3, 0, 0}));
}

}  // namespace
