// The cover fight: the dash to the reserved node, the cycle of idling,
// peeking and shooting from it, the animation choices by gun, node type and
// side, and the exits that free the node.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "modules/cover/coverhintnode.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/npc/knowledgerecord.h"
#include "modules/npc/statemachines/npccoversm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "tests/modules/npc/coverfightfixture.h"
#include "tests/support/configuration.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::RecordingAssertHandler;

// Keeps one NPC at the origin whose own root machine has been removed, so that a test can run a
// single cover machine as the root and see only its effects.
class CoverTest : public test::CoverFightTest {
protected:
    void SetUp() override {
        test::CoverFightTest::SetUp();
        if (HasFatalFailure()) return;
        npc = MakeNPC(1, nullptr, {0, 0, 0});
        ASSERT_NE(npc, nullptr);
        Tick(npc);
        npc->GetStateMachineTree().RemoveRoot();
    }
    void TearDown() override {
        // The machine under test ends while the NPC and the nodes it may hold still exist. npc is
        // null when SetUp stopped early.
        if (npc != nullptr) npc->GetStateMachineTree().RemoveRoot();
        test::CoverFightTest::TearDown();
    }
    // Always makes gun number 1, so a test calls it once and afterwards changes the type on the
    // active gun.
    void ArmWith(Gun::NPCAnimType type, uint32_t clip = 30) {
        Gun* gun = MakeGun(1, clip, 100.0f, false, type);
        ASSERT_NE(gun, nullptr);
        Arm(npc, gun);
    }
    // A machine of the table on the NPC, not yet started.
    template <class Machine>
    Machine* Root(const char* table) {
        // The set-up callback is empty, so the machine enters the tree just as it was created. The
        // result is null when none could be made, and is good only while the machine stays the
        // root: one that ends is gone.
        return RootWith<Machine>(npc, table, [](Machine*) {});
    }
    CombatKnowledge* K() { return npc->GetCombatKnowledge(); }

    CombatNPC* npc = nullptr;
};

TEST_F(CoverTest, PeekAnimationsFollowGunNodeTypeAndSide) {
    CoverHintNode* low = Node(1, {0, 0, 0}, 0);
    CoverHintNode* right = Node(2, {5, 0, 0}, 1);
    CoverHintNode* left = Node(3, {10, 0, 0}, 2);
    CoverHintNode* both = Node(4, {15, 0, 0}, 3);
    CoverHintNode* other = Node(5, {20, 0, 0}, 5);
    ASSERT_TRUE(low && right && left && both && other);
    // Has to be asked before ArmWith, while the NPC still has no gun.
    EXPECT_EQ(CoverPeekSM::GetPeekAnimIndex(npc, low, 0), 0u);  // unarmed
    struct Case {
        Gun::NPCAnimType gun;
        CoverHintNode* node;
        int32_t side;
        const char* anim;
    };
    ArmWith(Gun::NPCANIMTYPE_PISTOL);
    // Only for type 3 does the side decide: 1 peeks left, 2 peeks right. Types 1 and 2 have one
    // peek each and are asked with side 0. Type 5 gets the pistol's over-the-wall peek, with a
    // side given or not and even for a rocket gun.
    for (const Case& c : {Case{Gun::NPCANIMTYPE_PISTOL, low, 0, "peeking_over_wall_crouch_cover_pistol"},
                          Case{Gun::NPCANIMTYPE_PISTOL, right, 0, "pistol_s_aim_peeking_left"},
                          Case{Gun::NPCANIMTYPE_PISTOL, left, 0, "pistol_s_aim_peeking_right"},
                          Case{Gun::NPCANIMTYPE_PISTOL, both, 1, "pistol_s_aim_peeking_left"},
                          Case{Gun::NPCANIMTYPE_PISTOL, both, 2, "pistol_s_aim_peeking_right"},
                          Case{Gun::NPCANIMTYPE_PISTOL, other, 1, "peeking_over_wall_crouch_cover_pistol"},
                          Case{Gun::NPCANIMTYPE_RIFLE, low, 0, "rifle_c_ready_cover_peeking_over"},
                          Case{Gun::NPCANIMTYPE_RIFLE, right, 0, "rifle_s_aim_peeking_left"},
                          Case{Gun::NPCANIMTYPE_RIFLE, both, 2, "rifle_s_aim_peeking_right"},
                          Case{Gun::NPCANIMTYPE_ROCKET, other, 0, "peeking_over_wall_crouch_cover_pistol"}}) {
        // Changing the type of the gun in hand is enough, since the index is worked out anew on
        // each call.
        static_cast<Gun*>(npc->GetActiveGun())->SetNPCAnimType(c.gun);
        const uint32_t i = CoverPeekSM::GetPeekAnimIndex(npc, c.node, c.side);
        ASSERT_LT(i, CoverPeekSM::kNumPeekAnims);
        EXPECT_STREQ(CoverPeekSM::s_peekAnims[i], c.anim) << c.node->GetCoverType() << " side " << c.side;
    }
}

TEST_F(CoverTest, TheTwoSidedPeekSideFollowsTheRecordedTarget) {
    CoverHintNode* both = Node(1, {0, 0, 0}, 3);
    ASSERT_NE(both, nullptr);
    test::TestCharacter* enemy = MakeCharacter(2, {0, 0, 12}, 9);
    ASSERT_NE(enemy, nullptr);
    K()->SetTargetEntity(enemy);
    KnowledgeRecord* r = K()->GetTargetRecord();
    ASSERT_NE(r, nullptr);
    const QvV3d side = both->GetSideDirection();
    // The 5 along z is the same in both placements and only the side part changes sign. With a
    // side direction of (1, 0, 0) the record sits at (3, 0, 5) and then at (-3, 0, 5). The enemy
    // itself stays at (0, 0, 12), so the answer has to come from the record.
    r->m_position = {side.x * 3.0f, 0.0f, side.z * 3.0f + 5.0f};
    EXPECT_EQ(CoverSM::ChoosePeekSide(both, npc), CoverSM::SIDE_ONE);
    r->m_position = {-side.x * 3.0f, 0.0f, -side.z * 3.0f + 5.0f};
    EXPECT_EQ(CoverSM::ChoosePeekSide(both, npc), CoverSM::SIDE_TWO);
}

TEST_F(CoverTest, AMissingNodeIsReportedAndNeverFollowed) {
    RecordingAssertHandler asserts;
    EXPECT_EQ(CoverSM::ChoosePeekSide(nullptr, npc), CoverSM::SIDE_ONE);
    QvV3d out{1, 2, 3};
    CoverSM::GetExposedPosition(nullptr, npc, out);
    // The output keeps its starting value, which shows that the call returned before writing to
    // it.
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_STREQ(CoverIdleSM::GetIdleAnim(npc, nullptr), "unarmed_s_waiting");
    const std::vector<std::string> texts = Messages(asserts);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "pNode && pNPC"), test::Reported(2));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "pNode"), test::Reported(1));
}

// One machine goes through all the set-ups, so whatever a set-up leaves alone still holds the
// value of the one before, and the order of the blocks matters.
TEST_F(CoverTest, BlindAndPeekFireTriplesMoveTheGunForASideOneBlindShot) {
    ArmWith(Gun::NPCANIMTYPE_RIFLE);
    CoverHintNode* right = Node(1, {0, 0, 0}, 1);  // open to side 1
    CoverHintNode* left = Node(2, {5, 0, 0}, 2);   // open to side 2
    CoverHintNode* low = Node(3, {10, 0, 0}, 0);
    ASSERT_TRUE(right && left && low);

    // The node is set before the machine is made because the machine starts as it is inserted.
    K()->SetCoverNode(right);
    auto* shot = Root<CoverShotSM>(CoverShotSM::kTableName);
    ASSERT_NE(shot, nullptr);
    shot->SetupBlindFire();
    EXPECT_STREQ(shot->GetToFireAnim(), "rifle_s_ready_blind_shoot_right");
    EXPECT_STREQ(shot->GetFireAnim(), "rifle_s_ready_blind_shoot_right_shoot");
    EXPECT_STREQ(shot->GetFromFireAnim(), "rifle_s_ready_blind_shoot_right_shoot_to_idle");
    EXPECT_FALSE(shot->IsGunInRightHand());
    // For the same node the blind clips are named right and the peek clips left. The peek set-up
    // must also put the gun back in the right hand, which the blind one had just taken it from.
    shot->SetupPeekFire();
    EXPECT_STREQ(shot->GetToFireAnim(), "rifle_s_aim_peekshoot_peek_left");
    EXPECT_STREQ(shot->GetFromFireAnim(), "rifle_s_aim_peekshoot_duckback_left");
    EXPECT_TRUE(shot->IsGunInRightHand());

    K()->SetCoverNode(left);
    // Both the node and the gun type change under the running machine; the next set-up has to pick
    // up the two of them.
    static_cast<Gun*>(npc->GetActiveGun())->SetNPCAnimType(Gun::NPCANIMTYPE_PISTOL);
    shot->SetupBlindFire();
    EXPECT_STREQ(shot->GetFireAnim(), "pistol_s_ready_blind_shoot_left_shoot");
    EXPECT_TRUE(shot->IsGunInRightHand());
    shot->SetupPeekFire();
    EXPECT_STREQ(shot->GetFireAnim(), "pistol_s_aim_peekshoot_shoot_right");

    // Over a low wall only the loop changes.
    K()->SetCoverNode(low);
    shot->SetupBlindFire();
    // The fire clip is the low wall's own, while the to-fire clip is still the one that the peek
    // set-up for the left node chose.
    EXPECT_STREQ(shot->GetFireAnim(), "pistol_c_ready_cover_blind_shoot_over_shoot");
    EXPECT_STREQ(shot->GetToFireAnim(), "pistol_s_aim_peekshoot_peek_right");

    // Without a gun type the set-up is reported and changes nothing.
    static_cast<Gun*>(npc->GetActiveGun())->SetNPCAnimType(Gun::NPCANIMTYPE_NONE);
    RecordingAssertHandler asserts;
    // The fire clip expected next is the low wall's from the blind set-up above, so a refused
    // set-up must return before it touches any name.
    shot->SetupPeekFire();
    EXPECT_STREQ(shot->GetFireAnim(), "pistol_c_ready_cover_blind_shoot_over_shoot");
    EXPECT_EQ(Messages(asserts), test::Reported({"gt != Gun::NPCANIMTYPE_NONE"}));
}

TEST_F(CoverTest, TheFireWindowEndsTheShotMachineAndFreesTheNode) {
    ArmWith(Gun::NPCANIMTYPE_RIFLE);
    CoverHintNode* low = Node(1, {0, 0, 0}, 0);
    ASSERT_NE(low, nullptr);
    K()->SetCoverNode(low);
    auto* shot = Root<CoverShotSM>(CoverShotSM::kTableName);
    ASSERT_NE(shot, nullptr);
    const float start = Now();
    // The window is 16 s from the machine's start: at 16.0 s it may still fire, at 16.1 s it must
    // stop. The time is passed in, so these two calls do not move the game clock.
    EXPECT_FALSE(shot->ShouldStopFiring(start + 16.0f));
    EXPECT_TRUE(shot->ShouldStopFiring(start + 16.1f));
    // No target: the machine hides and idles until the window is over.
    int ticks = 0;
    while (npc->GetRootStateMachine() == shot && ticks++ < 700) TickFor(npc, 0.033f);
    // At 0.033 s a pass, 700 passes come to about 23 s, well past the window, so a machine that
    // never ends fails here instead of hanging the test. It may be gone by now, so its pointer is
    // only compared, never followed.
    EXPECT_NE(npc->GetRootStateMachine(), static_cast<StateMachine*>(shot));
    EXPECT_GT(Now() - start, 16.0f);
    // The reservation is held in two places, the NPC's knowledge and the node, and both have to be
    // cleared for another NPC to take the node.
    EXPECT_EQ(K()->GetCoverNode(), nullptr);
    EXPECT_FALSE(low->InUse());
}

TEST_F(CoverTest, TheIdleSettlesOnTheNodeThenEnds) {
    ArmWith(Gun::NPCANIMTYPE_RIFLE);
    // A little ahead of the NPC at the origin, so the idle has a distance to settle.
    CoverHintNode* low = Node(1, {0, 0, 0.2f}, 0);
    ASSERT_NE(low, nullptr);
    K()->SetCoverNode(low);
    auto* idle = Root<CoverIdleSM>(CoverIdleSM::kTableName);
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(npc->IsStateFlagSet(7));  // crouched behind the low wall
    // TicksUntilGone gives -1 if the machine is still the root after 120 ticks, about 4 s, so a
    // positive count means that it ended by itself.
    EXPECT_EQ(TicksUntilGone(npc, idle, 120) > 0, true);
    EXPECT_EQ(K()->GetCoverNode(), low);  // an idle that ends keeps the node
}

TEST_F(CoverTest, TheCoverMachineDashesTakesTheNodeAndPeeksAfterItsIdle) {
    ArmWith(Gun::NPCANIMTYPE_RIFLE);
    CoverHintNode* low = Node(1, {0, 0, 0.1f}, 0);
    ASSERT_NE(low, nullptr);
    // The destination is handed over as the next node; reaching it is what turns it into the
    // current one.
    K()->SetNextCoverNode(low);
    auto* machine = Root<CoverSM>(CoverSM::kTableName);
    ASSERT_NE(machine, nullptr);
    const float start = Now();
    TickFor(npc, 0.5f);
    // At the node the dash ends: the node is the current one, crouched.
    EXPECT_EQ(K()->GetCoverNode(), low);
    EXPECT_EQ(K()->GetNextCoverNode(), nullptr);
    EXPECT_TRUE(low->InUseBy(npc));
    EXPECT_TRUE(npc->IsStateFlagSet(7));
    // The fixture has none of the cover animations, so each ends at once:
    // the first idle end peeked (no peek time yet), the peek's end set the
    // next one 6 to 12 s on, and until then an idle end shoots.
    EXPECT_GE(machine->GetNextPeekTime(), start + 6.0f);
    // The peek ended at an unknown moment between start and now, so the lower bound counts from
    // start and the upper one from now. Started at 1.0 s and read at 1.5 s, a next peek time from
    // 7.0 to 13.5 s passes.
    EXPECT_LE(machine->GetNextPeekTime(), Now() + 12.0f);
    EXPECT_EQ(StateOf(machine), "CoverShot");
    // Removing the machine gives the node up.
    npc->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(K()->GetCoverNode(), nullptr);
    EXPECT_FALSE(low->InUse());
}

TEST_F(CoverTest, ADestinationTakenByAnotherEndsTheDash) {
    ArmWith(Gun::NPCANIMTYPE_RIFLE);
    // Six metres off, so that the dash is still under way when the node is taken and does not end
    // by arriving.
    CoverHintNode* low = Node(1, {0, 0, 6}, 0);
    ASSERT_NE(low, nullptr);
    K()->SetNextCoverNode(low);
    test::TestCharacter* other = MakeCharacter(3, {6, 0, 6}, 0);
    ASSERT_NE(other, nullptr);
    auto* dash = Root<CoverDashSM>(CoverDashSM::kTableName);
    ASSERT_NE(dash, nullptr);
    // Taken only after the dash has started, so the dash has to notice it while running.
    low->SetInUse(true, other);
    // Set by hand so that its clearing can be seen: the dash must drop both the lost destination
    // and the claim that cover is available.
    K()->SetSituation(CombatKnowledge::SIT_COVER_AVAILABLE);
    EXPECT_GT(TicksUntilGone(npc, dash, 10), 0);
    EXPECT_EQ(K()->GetNextCoverNode(), nullptr);
    EXPECT_FALSE(K()->IsSituationSet(CombatKnowledge::SIT_COVER_AVAILABLE));
}

TEST_F(CoverTest, TheHurdleNeedsAVaultableNodeAndAClearLanding) {
    CoverHintNode* low = Node(1, {0, 0, 0}, 0, CoverHintNode::FLAG_CAN_HURDLE);
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->CanHurdle());
    EXPECT_TRUE(CoverSM::IsHurdleLandingClear(npc, low));
    // A character where the vault lands, 2.7 m beyond the node.
    test::TestCharacter* other = MakeCharacter(3, {0, 0, 2.7432f}, 0);
    ASSERT_NE(other, nullptr);
    Tick(other);
    EXPECT_FALSE(CoverSM::IsHurdleLandingClear(npc, low));
    // The node was made with the hurdle flag, yet the switch alone turns the answer to false.
    low->SetHurdleEnabled(false);
    EXPECT_FALSE(low->CanHurdle());
}

}  // namespace
