// Hand-to-hand fights between two test characters: choosing records,
// engaging defenders, the timing windows, placements, the three machines
// and a grab from start to damage.
#include "modules/sentient/handtohand/handtohand.h"

#include <cmath>

#include "common/rand.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "modules/sentient/handtohand/handtohandmachines.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/support/fixedbody.h"
#include "tools/streamwriter/hthwriter.h"
#include "vandre/src/qvstream.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using namespace TOVU::StateMachineSys;
using Writer = test::HthWriter;

// The animation indexes of the toolkit character's "idle" and "walk".
struct Anims {
    int32_t idle, walk;
};

// Attackers play "walk" (a grab "idle"); defenders survive with "idle" and
// die with "walk".
Writer::Move MoveOf(const Anims& anims, float damage, bool exists = true, uint32_t flags = 0) {
    // -1 as the attacker's animation is what marks a move as nonexistent, so exists = false wins
    // over the grab bit. With flags 1 and exists true the attacker gets "idle".
    Writer::Move move;
    move.damage = damage;
    move.flags = flags;
    move.attackerAnim = !exists ? -1 : (flags & 1) != 0 ? anims.idle : anims.walk;
    move.surviveAnim = anims.idle;
    move.deathAnim = anims.walk;
    return move;
}

// Attacks of type 0: a blow of weight 1, a grab of weight 3; type 2 only for
// player attackers. One combo of three strikes with a finish after strike 1.
Writer FightData(const Anims& anims) {
    // Situation masks admit an attack only if they cover the bits of the situation. Type 2 leaves
    // out 0x002, the bit an attacker who is not a player carries. The weights 1 and 3 of type 0
    // give a running sum of 4, which the draw tests rely on.
    Writer w;
    w.attacks[0] = {{1.0f, 0x3FF, MoveOf(anims, 10)}, {3.0f, 0x3FF, MoveOf(anims, 50, true, 1)}};
    w.attacks[2] = {{1.0f, 0x001 | 0x3FC, MoveOf(anims, 5)}};
    Writer::Combo combo;
    // "walk" lasts about half a second.
    combo.chainOpen = {0.2f, 0.2f};
    // The finish window runs from 0.05 to 0.25 and the chain window opens at 0.2, so between 0.2
    // and 0.25 both are open. Tests for each window and for the overlap depend on these three
    // pairs.
    combo.finishOpen = {0.05f, 0.05f};
    combo.finishClose = {0.25f, 0.25f};
    combo.strikes = {MoveOf(anims, 1), MoveOf(anims, 2), MoveOf(anims, 3)};
    // Finishes pair with strikes by position: the first follows strike 1, the second follows
    // strike 2 and does not exist, so a request after strike 2 can only chain.
    combo.finishes = {MoveOf(anims, 20), MoveOf(anims, 0, false)};
    w.combos = {combo};
    return w;
}

// Sets up attacker a (team 1, at the origin) and defender d (team 2, three units along z), both
// armed from one shared data image. Tests either drive the units directly or put a machine at a
// character's root with Root and advance it with Tick. Nothing ticks by itself, so the order of
// ticks in a test is the order of events.
class HandToHandFights : public test::SentientTest {
protected:
    void SetUp() override {
        test::SentientTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before its results are used.
        if (HasFatalFailure()) return;
        UseToolkitCharacter(0.0f, true);
        if (HasFatalFailure()) return;
        UseMachines();
        manager = std::make_unique<HandToHandManager>(&smHeap);
        ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(BuildHandToHandStateTables(&smHeap));
        a = MakeCharacter(1, {0, 0, 0}, 1);
        d = MakeCharacter(2, {0, 0, 3}, 2);
        ASSERT_TRUE(a != nullptr && d != nullptr);
        ASSERT_TRUE(a->GetAnimIndex("idle", anims.idle) && a->GetAnimIndex("walk", anims.walk));
        // The moves store animation indexes, so the image can be built only after both lookups
        // above have filled anims.
        image = FightData(anims).Build();
        ASSERT_TRUE(view.Open("fight.hth", image.data(), static_cast<uint32_t>(image.size())));
        Arm(a);
        Arm(d);
    }
    void TearDown() override {
        for (PhysicsKit::RigidBody* body : bodies) {
            // The fixture still holds its reference while the world lets go of the body, so the
            // pointer stays valid through the removal.
            world->RemoveEntity(body);
            body->RemoveReference();
        }
        // The machines go while the characters and the manager still exist, because a machine does
        // work as it is removed, such as clearing its state flag on the character.
        for (test::TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        manager.reset();
        test::SentientTest::TearDown();
    }
    void Arm(test::TestCharacter* c) {
        auto* unit = new HandToHand();
        // The fixture keeps no pointer to the unit and does not delete it; tests get it back
        // through Unit(). Each unit reads the same view, which therefore has to outlive its use by
        // the characters.
        unit->SetData(&view);
        c->AttachHandToHand(unit);
    }
    test::TestCharacter* Fighter(uint32_t n, const QvV3d& at, int team) {
        test::TestCharacter* c = MakeCharacter(n, at, team);
        // A character that could not be made is returned as null and left unarmed, so callers
        // check the result before using it.
        if (c != nullptr) Arm(c);
        return c;
    }
    static HandToHand* Unit(Sentient* c) { return c->GetHandToHand(); }
    // A fixed body of the character on layer 14, as its ragdoll's would be.
    void Body(Entity* owner, const QvV3d& at) {
        auto* sphere = new PhysicsKit::SphereShape(0.2f);
        PhysicsKit::RigidBody* body =
            test::AddFixedBody(world, sphere, at, CollisionFilter::MakeFilterInfo(14, 0, owner->GetCollisionId()), owner);
        // This drops the reference the shape was created with; the body goes on using the shape.
        sphere->RemoveReference();
        // The assertion leaves only this helper, not the calling test, and it keeps null out of
        // bodies, which TearDown dereferences without a check.
        ASSERT_NE(body, nullptr);
        bodies.push_back(body);
    }
    std::vector<PhysicsKit::RigidBody*> bodies;
    // A machine of the table as the character's root, configured before it
    // joins the tree as a parent's child hook would.
    template <class T>
    T* Root(test::TestCharacter* c, const char* table, const std::function<void(T*)>& configure = nullptr) {
        // The pointer is converted to Animated* before it is stored beside its type tag, since a
        // base class part may lie at another address than the whole character.
        TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(c)};
        // The cast is unchecked: T has to be the class that the named table creates.
        auto* m = static_cast<T*>(StateMachineManager::GetSingleton().CreateStateMachineForTable(
            StateMachineManager::GetStateTableIDFromName(table), &params));
        if (m == nullptr) return nullptr;
        if (configure) configure(m);
        // By the time Root returns the machine has already marked its character: tests read the
        // attack and defend flags before the first Tick.
        c->GetStateMachineTree().Insert(0, 1.0f / 30.0f, m, nullptr, false);
        return m;
    }
    // The attacker's combo machine against the defender, who defends against
    // it as its defend machine would.
    HandToHandComboSM* ComboAgainstDefender() {
        // No defend machine runs on d here, so the engagement and the defend flag it would provide
        // are set by hand. The draw of 0 comes last so that the combo choice is the next to use
        // the generator.
        Unit(d)->DefendAgainst(Unit(a));
        d->SetStateFlag(Sentient::STATE_FLAG_HTH_DEFEND);
        NextDrawIs(0);
        return Root<HandToHandComboSM>(a, HandToHandComboSM::kTableName,
                                       [this](HandToHandComboSM* m) { m->SetTarget(Unit(d)); });
    }
    // Seeds the generator so the next draw is `value` (0-32767).
    static void NextDrawIs(int32_t value) {
        // The search ends only when a seed's first draw matches, so value must be one the
        // generator can yield first. The result holds for a single draw: anything else that calls
        // ConsoleRand before the code under test uses it up.
        for (uint32_t seed = 0;; ++seed) {
            ConsoleSRand(seed);
            if (ConsoleRand() == value) {
                // The comparison consumed the draw, so the same seed is set again to make it come
                // next.
                ConsoleSRand(seed);
                return;
            }
        }
    }

    std::unique_ptr<HandToHandManager> manager;
    Anims anims{-1, -1};
    // The view reads records in place from these bytes, so they must not be resized or freed while
    // it is in use.
    std::vector<uint8_t> image;
    HthView view;
    test::TestCharacter* a = nullptr;
    test::TestCharacter* d = nullptr;
};

TEST_F(HandToHandFights, TheSituationSaysWhoFightsWhomWithWhatInHand) {
    // Only d becomes a player, so the two directions of the same fight give different flags.
    d->player = true;
    EXPECT_EQ(Unit(a)->GetSituationFlags(Unit(d)), 0x002u | 0x004u | 0x010u | 0x080u);
    EXPECT_EQ(Unit(d)->GetSituationFlags(Unit(a)), 0x001u | 0x008u | 0x010u | 0x080u);
    // Without an opponent neither 0x004 nor 0x008 is set, while the attacker's own bits stay as
    // they were.
    EXPECT_EQ(Unit(a)->GetSituationFlags(nullptr), 0x002u | 0x010u | 0x080u);
    // Type 2 is for player attackers only.
    EXPECT_FALSE(Unit(a)->StartAttack(Unit(d), 2));
    // The situation of d is 0x099, wholly covered by the type 2 mask 0x3FD. That of a is 0x096,
    // whose 0x002 the mask lacks.
    EXPECT_TRUE(Unit(d)->StartAttack(Unit(a), 2));
}

TEST_F(HandToHandFights, TheWeightedDrawPicksByRunningSumsAndSkipsGrabsWithoutAnOpponent) {
    // These records are compared with what PickAttack returns; a default HthAttack stands for no
    // choice.
    const HthAttack blow = view.GetAttack(0, 0), grab = view.GetAttack(0, 1);
    const struct {
        int32_t draw;
        bool opponent;
        HthAttack expected;
    } cases[] = {
        {0, true, blow},           // r = 0 < 1
        {8191, true, blow},        // r just under 1 of 4
        {8192, true, grab},        // r just over 1
        {32766, true, grab},       // r just under 4
        {32767, true, HthAttack()},  // r equal to the sum chooses nothing
        {32766, false, blow},      // only the blow is a candidate
    };
    // The draw is scaled as r = draw / 32767 * sum of weights. With the sum 4, 8191 gives 0.9999
    // and stays on the blow, while 8192 gives 1.00003 and moves on to the grab. Without an
    // opponent the sum is 1, so 32766 gives 0.99997 and still lands on the blow.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.draw);
        NextDrawIs(k.draw);
        EXPECT_EQ(Unit(a)->PickAttack(k.opponent ? Unit(d) : nullptr, 0), k.expected);
    }
    // The types run from 0 to 5, so 6 has no list and is refused.
    EXPECT_FALSE(Unit(a)->StartAttack(Unit(d), 6));
    EXPECT_FALSE(Unit(a)->StartAttack(Unit(d), 1));  // an empty list
}

TEST_F(HandToHandFights, AGrabEngagesTheDefenderAtOnceAndBothPassThroughEachOther) {
    std::vector<uint32_t> defends;
    d->onMessage = [&](const CMsg& msg) {
        if (msg.Id == GetMsgId(iMsgHTHDefend)) defends.push_back(1);
    };
    // A draw of 32766 gives r = 3.9999, beyond the blow's weight of 1, and so selects the grab.
    NextDrawIs(32766);
    ASSERT_TRUE(Unit(a)->StartAttack(Unit(d), 0));
    EXPECT_TRUE(Unit(a)->GetCurrentMove().IsGrab());
    // A grab already knows its defender, so it does not search for someone to hit as a blow does.
    EXPECT_FALSE(Unit(a)->IsCollisionEnabled());
    EXPECT_EQ(defends.size(), 1u);
    EXPECT_EQ(Unit(d)->GetOpponent(), Unit(a));
    // The defender takes over the attacker's attack and move records, from which it later gets its
    // damage and animations.
    EXPECT_EQ(Unit(d)->GetCurrentMove(), Unit(a)->GetCurrentMove());
    EXPECT_EQ(Unit(d)->GetAttack(), Unit(a)->GetAttack());
    // The exemption must hold in both filters: each character lists the other's collision id.
    ASSERT_EQ(a->GetCollisionFilter()->ignoreCount, 1u);
    EXPECT_EQ(a->GetCollisionFilter()->ignoreIds[0], d->GetCollisionId());
    ASSERT_EQ(d->GetCollisionFilter()->ignoreCount, 1u);
    EXPECT_EQ(d->GetCollisionFilter()->ignoreIds[0], a->GetCollisionId());
    // Both sides have to end. After the defender's EndMachine and the attacker's ResetMove, both
    // ignore lists are empty again and the attacker has no opponent.
    Unit(d)->EndMachine();
    Unit(a)->ResetMove();
    EXPECT_EQ(a->GetCollisionFilter()->ignoreCount, 0u);
    EXPECT_EQ(d->GetCollisionFilter()->ignoreCount, 0u);
    EXPECT_EQ(Unit(a)->GetOpponent(), nullptr);
}

TEST_F(HandToHandFights, ABlowStrikesAHostileUnitOnceAndIgnoresFriends) {
    // On team 1 like the attacker and within 0.2 of it, so only its team can keep it from being
    // struck.
    test::TestCharacter* friendly = Fighter(3, {0.2f, 0, 0}, 1);
    ASSERT_NE(friendly, nullptr);
    NextDrawIs(0);
    ASSERT_TRUE(Unit(a)->StartAttack(nullptr, 0));
    EXPECT_TRUE(Unit(a)->IsCollisionEnabled());
    // Nothing in reach: no one is engaged.
    Unit(a)->Update(0, 1.0f / 30.0f);
    EXPECT_EQ(Unit(a)->GetNumStruck(), 0u);
    // The bodies have to be where the blow looks, so the hand's position is taken from the
    // character's current pose.
    QvV3d hand;
    FrameQuery q;
    a->QueryFrame(q, "r_handTAG");
    a->GetFramePosition(hand, q);
    // Character bodies on layer 14 where the hand is: the defender's and a
    // friend's.
    Body(d, hand);
    // The friend's sphere has radius 0.2 and its centre is 0.1 from the hand, so it overlaps the
    // hand just as the defender's does.
    Body(friendly, {hand.x, hand.y, hand.z + 0.1f});
    // The defender stays in reach for three updates, yet the count must stop at 1: a unit already
    // struck by this move is not struck again.
    for (int i = 0; i < 3; ++i) Unit(a)->Update(0, 1.0f / 30.0f);
    EXPECT_EQ(Unit(a)->GetNumStruck(), 1u);
    EXPECT_EQ(Unit(a)->GetOpponent(), Unit(d));
    EXPECT_EQ(Unit(d)->GetOpponent(), Unit(a));
    EXPECT_EQ(Unit(friendly)->GetOpponent(), nullptr);
}

TEST_F(HandToHandFights, TheWindowsOpenOnlyAfterAStrikeOfTheCombo) {
    NextDrawIs(0);
    ASSERT_TRUE(Unit(a)->StartCombo(Unit(d)));
    // No strike yet: neither window reads anything.
    EXPECT_FALSE(Unit(a)->IsChainWindowOpen());
    EXPECT_FALSE(Unit(a)->IsFinishWindowOpen());
    // The windows are measured on the time of the playing animation. No machine runs here to start
    // it, so the test does.
    ASSERT_TRUE(a->SetAnimation("walk", false, false));
    Unit(a)->NextComboStrike();
    EXPECT_EQ(Unit(a)->GetStrikeCount(), 1u);
    EXPECT_FALSE(Unit(a)->IsChainWindowOpen());  // t = 0, opens after 0.2
    for (int i = 0; i < 7; ++i) Tick(a);
    const float t = a->GetAnimTimeInCycle();
    // The expected values come from the time actually reached, not from a count of ticks. Both
    // ends of the finish window are exclusive.
    EXPECT_EQ(Unit(a)->IsChainWindowOpen(), t > 0.2f) << t;
    EXPECT_EQ(Unit(a)->IsFinishWindowOpen(), t > 0.05f && t < 0.25f) << t;
    // NextComboStrike advances without asking the windows; holding requests to them is left to the
    // caller.
    Unit(a)->NextComboStrike();
    Unit(a)->NextComboStrike();
    EXPECT_EQ(Unit(a)->GetStrikeCount(), 3u);
    // Strike 3 is the last, with no chain time and no finish of its own, so both windows stay
    // shut.
    EXPECT_FALSE(Unit(a)->IsChainWindowOpen());
    EXPECT_FALSE(Unit(a)->IsFinishWindowOpen());
}

TEST_F(HandToHandFights, DefendersStandInFrontOfTheirAttackerFacingItOrAway) {
    NextDrawIs(32766);
    ASSERT_TRUE(Unit(a)->StartAttack(Unit(d), 0));
    QvV3d p, dir;
    Unit(a)->GetAttackerPlacement(p, dir);
    EXPECT_NEAR(dir.z, 1.0f, 1e-5f);  // toward the defender at z = 3
    Unit(d)->GetDefenderPlacement(p, dir);
    const QvV3d at = a->GetPosition();
    // The placement is measured from the attacker, not from where the defender stands: z is 0 +
    // 1.1, although d is at 3.
    EXPECT_NEAR(p.z, at.z + 1.1f, 1e-5f);
    EXPECT_NEAR(dir.z, -1.0f, 1e-5f);  // facing the attacker
    // With the opponent gone there is nobody to turn to, and the placement falls back to the
    // direction the attacker already faces.
    Unit(a)->ResetMove();
    Unit(a)->GetAttackerPlacement(p, dir);
    EXPECT_NEAR(dir.z, a->GetAt().z, 1e-5f);
}

TEST_F(HandToHandFights, AGrabFromStartToDamage) {
    // The defender's own code: iMsgHTHDefend starts its defence.
    d->onMessage = [this](const CMsg& msg) {
        if (msg.Id == GetMsgId(iMsgHTHDefend) && d->GetStateMachineTree().GetRoot() == nullptr)
            Root<HandToHandDefendSM>(d, HandToHandDefendSM::kTableName);
    };
    // 100 is above the grab's 50, so the defender survives.
    d->health = 100.0f;
    NextDrawIs(32766);
    auto* attack = Root<HandToHandAttackSM>(a, HandToHandAttackSM::kTableName,
                                            [this](HandToHandAttackSM* m) { m->SetTarget(Unit(d)); });
    ASSERT_NE(attack, nullptr);
    EXPECT_TRUE(a->IsStateFlagSet(Sentient::STATE_FLAG_HTH_ATTACK));
    const QvV3d attacker = a->GetPosition();
    // The attacker ticks first: its grab sends the message that gives d its defend machine, which
    // the following Tick(d) then runs.
    Tick(a);
    EXPECT_EQ(Unit(d)->GetOpponent(), Unit(a));  // engaged by the grab
    Tick(d);
    EXPECT_TRUE(d->IsStateFlagSet(Sentient::STATE_FLAG_HTH_DEFEND));
    // The fighters' own movement code sets their velocity each tick before
    // the machines add theirs (here: standing still).
    for (int i = 0; i < 7; ++i) {
        for (Sentient* c : {static_cast<Sentient*>(a), static_cast<Sentient*>(d)})
            c->GetCharacterProxy()->SetVelocity({0, 0, 0});
        Tick(a);
        Tick(d);
    }
    // Both turned into place within 0.16 s: the defender 1.1 in front of
    // the attacker, facing it.
    const QvV3d dp = d->GetPosition();
    EXPECT_NEAR(dp.z - attacker.z, 1.1f, 0.05f);
    EXPECT_NEAR(d->GetAt().z, -1.0f, 1e-3f);
    EXPECT_NEAR(a->GetAt().z, 1.0f, 1e-3f);
    // The survive animation (index 0, "idle") and the blow's damage.
    EXPECT_TRUE(d->IsAnimPlayingIndex(anims.idle));
    // The defence ran for several ticks but may deal its damage only once.
    ASSERT_EQ(d->damage.size(), 1u);
    EXPECT_EQ(d->damage[0].m_fDamage, 50.0f);
    EXPECT_EQ(d->damage[0].m_damageType, uint32_t{DAMAGE_TYPE_HANDTOHAND});
    EXPECT_EQ(d->damage[0].m_pInstigator.Get(), a);
}

TEST_F(HandToHandFights, ComboRequestsChainOrFinishOnlyInsideTheirWindows) {
    HandToHandComboSM* combo = ComboAgainstDefender();
    ASSERT_NE(combo, nullptr);
    // Strikes and finishes are numbered from 1 in the record, matching the strike count, so
    // GetStrike(1) is the move of the first strike.
    const HthCombo data = view.GetCombo(0);
    Tick(a);
    ASSERT_EQ(Unit(a)->GetStrikeCount(), 1u);
    // Asked before either window opens: dropped.
    auto askAt = [&](float seconds) {
        while (a->GetAnimTimeInCycle() < seconds) Tick(a);
        // Interrupt only places the request; the machine answers it in the tick that follows.
        combo->Interrupt(HandToHandComboSM::INTERRUPT_NEXT_STRIKE);
        Tick(a);
    };
    askAt(0.0f);
    // The early request is not kept for later, or it would start strike 2 as soon as the window
    // opened.
    EXPECT_EQ(Unit(a)->GetStrikeCount(), 1u);
    EXPECT_EQ(Unit(a)->GetCurrentMove(), data.GetStrike(1));
    // Past the finish window, inside the chain window: strike 2.
    askAt(0.35f);
    EXPECT_EQ(Unit(a)->GetStrikeCount(), 2u);
    EXPECT_EQ(Unit(a)->GetCurrentMove(), data.GetStrike(2));
    // No finish after strike 2: the request chains strike 3.
    askAt(0.3f);
    EXPECT_EQ(Unit(a)->GetStrikeCount(), 3u);
    // After strike 3 nothing chains.
    askAt(0.3f);
    EXPECT_EQ(Unit(a)->GetStrikeCount(), 3u);
    EXPECT_EQ(Unit(a)->GetCurrentMove(), data.GetStrike(3));
}

TEST_F(HandToHandFights, AComboRequestInsideBothWindowsFinishes) {
    HandToHandComboSM* combo = ComboAgainstDefender();
    ASSERT_NE(combo, nullptr);
    Tick(a);
    while (a->GetAnimTimeInCycle() < 0.21f) Tick(a);
    // The loop stops at the first tick past 0.21, which must still be below 0.25 for both windows
    // to be open.
    EXPECT_TRUE(Unit(a)->IsChainWindowOpen() && Unit(a)->IsFinishWindowOpen());
    combo->Interrupt(HandToHandComboSM::INTERRUPT_NEXT_STRIKE);
    Tick(a);
    // When both are possible the finish wins over the chain. It does not count as a strike, so the
    // count stays at 1.
    EXPECT_EQ(Unit(a)->GetCurrentMove(), view.GetCombo(0).GetFinish(1));
    EXPECT_EQ(Unit(a)->GetStrikeCount(), 1u);
}

TEST_F(HandToHandFights, ADefenderWhoseHealthEqualsTheDamageDiesAndANewBlowReevaluates) {
    NextDrawIs(32766);
    ASSERT_TRUE(Unit(a)->StartAttack(Unit(d), 0));  // the grab: 50 damage
    // Health equal to the damage already means death: 50 against 50 picks the death animation.
    d->health = 50.0f;
    ASSERT_NE(Root<HandToHandDefendSM>(d, HandToHandDefendSM::kTableName), nullptr);
    Tick(d);
    EXPECT_TRUE(d->IsAnimPlayingIndex(anims.walk));  // the death animation
    ASSERT_EQ(d->damage.size(), 1u);
    EXPECT_EQ(d->damage[0].m_fDamage, 50.0f);
    // Damage that kills carries no instigator, unlike the damage of a survived blow further down.
    EXPECT_EQ(d->damage[0].m_pInstigator.Get(), nullptr);
    d->GetStateMachineTree().RemoveRoot();
    EXPECT_FALSE(d->IsStateFlagSet(Sentient::STATE_FLAG_HTH_DEFEND));

    // Survives a blow of 50 with 60, then a new blow of 10 arrives while hit.
    d->damage.clear();
    // The test character records damage without lowering its health. If 50 were taken off these
    // 60, the later blow of 10 would meet a health of 10 and kill.
    d->health = 60.0f;
    ASSERT_TRUE(Unit(a)->StartAttack(Unit(d), 0));
    auto* defend = Root<HandToHandDefendSM>(d, HandToHandDefendSM::kTableName);
    ASSERT_NE(defend, nullptr);
    Tick(d);
    ASSERT_EQ(d->damage.size(), 1u);
    EXPECT_EQ(d->damage[0].m_pInstigator.Get(), a);
    NextDrawIs(0);
    // With no opponent only the blow is a candidate, and it engages nobody by itself, so
    // DefendAgainst stands in for the hit.
    ASSERT_TRUE(Unit(a)->StartAttack(nullptr, 0));
    Unit(d)->DefendAgainst(Unit(a));
    defend->Interrupt(HandToHandDefendSM::INTERRUPT_NEW_BLOW);
    // Two ticks are allowed for the machine to leave its current reaction and evaluate the new
    // blow.
    Tick(d);
    Tick(d);
    ASSERT_EQ(d->damage.size(), 2u);
    EXPECT_EQ(d->damage[1].m_fDamage, 10.0f);
    EXPECT_TRUE(d->IsAnimPlayingIndex(anims.idle));
}

TEST_F(HandToHandFights, TheManagerLoadsHthResourcesAndFindsThemByGuid) {
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    auto upload = [](const char* name, const Guid& id, const char* type, std::vector<uint8_t> bytes) {
        // The block points into the lambda's own copy of the bytes, which is gone when it returns,
        // so a loaded resource can't depend on them.
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        void* object = CResourceManager::UpLoad(name, &id, type, "", stream, static_cast<uint32_t>(bytes.size()));
        QvStreamClose(stream, nullptr);
        return object;
    };
    const Guid good(0x77, 1, 0, 0), bad(0x77, 2, 0, 0);
    ASSERT_NE(upload("fists", good, "HTH", image), nullptr);
    const HthView* found = manager->FindData(good);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetAttackCount(0), 2u);
    EXPECT_NE(found->GetImage(), image.data());  // its own copy, unchanged
    EXPECT_EQ(std::vector<uint8_t>(found->GetImage(), found->GetImage() + found->GetSize()), image);
    std::vector<uint8_t> broken = image;
    // Byte 12 is the low byte of the array's little-endian offset. With 2 there the offset is no
    // multiple of 4, whatever its other bytes hold.
    broken[12] = 2;  // attack array 0 misaligned
    EXPECT_EQ(upload("broken", bad, "HTH", broken), nullptr);
    EXPECT_NE(reports.Text().find("Hand-to-hand data broken: attack array 0: misaligned offset."), std::string::npos)
        << reports.Text();
    // A refused upload leaves nothing behind to be found under its Guid.
    EXPECT_EQ(manager->FindData(bad), nullptr);
    EXPECT_EQ(manager->FindData(Guid(0x77, 3, 0, 0)), nullptr);
    CResourceManager::RemoveAll();
    // Removing the resources also takes them out of the manager's lookup, so found must not be
    // used from here on.
    EXPECT_EQ(manager->FindData(good), nullptr);
    // The target is a local object and has to be unregistered before it goes out of scope.
    ReportRemoveTarget(0);
}

TEST_F(HandToHandFights, TheFinishWindowIsShownOverTheOpponentWhileOpen) {
    SetSystemFlag(0, 1);  // debug drawing on
    Unit(a)->SetShowFinishWindow(true);
    NextDrawIs(0);
    ASSERT_TRUE(Unit(a)->StartCombo(Unit(d)));
    ASSERT_TRUE(a->SetAnimation("walk", false, false));
    Unit(a)->NextComboStrike();
    // With collision off, Update does not look for units to strike, which leaves the window text
    // as its part under test.
    Unit(a)->SetCollision(false);
    auto shown = [] {
        int count = 0;
        for (const DebugDrawRecord& r : GetDebugDrawRecords())
            if (r.shape == DebugDrawKind::Text3D && r.text == "Finish Move Window") ++count;
        return count;
    };
    // Records accumulate between calls, so each count starts from a cleared list.
    ClearDebugDraw();
    Unit(a)->Update(0, 1.0f / 30.0f);  // t = 0: closed
    EXPECT_EQ(shown(), 0);
    while (a->GetAnimTimeInCycle() < 0.1f) Tick(a);
    ClearDebugDraw();
    Unit(a)->Update(0, 1.0f / 30.0f);
    ASSERT_EQ(shown(), test::kDevelopmentTools ? 1 : 0) << "Final draws nothing";
    // In a build without the tools the list may be empty, and back() on an empty list is
    // undefined.
    if constexpr (test::kDevelopmentTools) {
        QvV3d centre;
        d->GetCentre(centre);
        EXPECT_EQ(GetDebugDrawRecords().back().from.z, centre.z);
    }
    ClearDebugDraw();
    // The flag is global and would otherwise stay on for later tests.
    SetSystemFlag(0, 0);
}

TEST_F(HandToHandFights, MoreThan128CandidatesAreCappedAndReportedOnce) {
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    Writer many;
    for (int i = 0; i < 130; ++i) many.attacks[4].push_back({1.0f, 0x3FF, MoveOf(anims, float(i))});
    const std::vector<uint8_t> bytes = many.Build();
    HthView manyView;
    ASSERT_TRUE(manyView.Open("many.hth", bytes.data(), static_cast<uint32_t>(bytes.size())));
    Unit(a)->SetData(&manyView);
    for (int i = 0; i < 2; ++i) {
        // With 128 weights of 1, r = 32766 / 32767 * 128 = 127.996, which falls on index 127. Had
        // all 130 counted, r would be 129.996 and the pick index 129.
        NextDrawIs(32766);  // the last of the 128 considered
        EXPECT_EQ(Unit(a)->PickAttack(Unit(d), 4), manyView.GetAttack(4, 127));
    }
    size_t count = 0;
    for (size_t at = reports.Text().find("more than 128 attacks"); at != std::string::npos;
         at = reports.Text().find("more than 128 attacks", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    // manyView and its bytes are local, so the unit is pointed back at the fixture's view before
    // they are destroyed.
    Unit(a)->SetData(&view);
    ReportRemoveTarget(0);
}

TEST_F(HandToHandFights, AMachineOutlivingItsUnitEndsWithoutIt) {
    ASSERT_NE(Root<HandToHandDefendSM>(d, HandToHandDefendSM::kTableName), nullptr);
    EXPECT_TRUE(d->IsStateFlagSet(Sentient::STATE_FLAG_HTH_DEFEND));
    d->AttachHandToHand(nullptr);  // the unit goes first
    // The machine's ending must not reach for the unit, which is no longer attached. The flag
    // belongs to the character and still has to be cleared.
    d->GetStateMachineTree().RemoveRoot();
    EXPECT_FALSE(d->IsStateFlagSet(Sentient::STATE_FLAG_HTH_DEFEND));
}

}  // namespace
