// Hand to hand and throw: a candidate without combat knowledge always gets
// a combo, the offence hands the opponent to its child and leaves the tree
// when the child ends; a combat NPC at rest with its back to the player gets
// the stealth attack, an alert one or one facing him a combo; the throw
// test's refusals.
#include "modules/player/handtohand/playerhandtohandsm.h"

#include <gtest/gtest.h>

#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/player/throwitem/playerthrowitemsm.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/sentient/handtohand/handtohandmachines.h"
#include "tests/modules/player/playerfixture.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::HandToHandAttackSM;
using TOVU::StateMachineSys::HandToHandComboSM;
using TOVU::StateMachineSys::PlayerHandToHandSM;
using TOVU::StateMachineSys::PlayerThrowItemSM;

class PlayerHandToHandTest : public PlayerFixture {
protected:
    // A combat NPC {0xC, 0, 0, n} at the position, facing +z or -z.
    CombatNPC* MakeNPC(uint32_t n, const QvV3d& pos, bool facingMinusZ) {
        if (!CClassFactory::IsRegistered("CombatNPC"))
            CClassFactory::Register("CombatNPC", CreateFromPacket<CombatNPC>, sizeof(CombatNPC));
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("CombatNPC").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        auto* npc = Find<CombatNPC>(Guid(0xC, 0, 0, n));
        if (npc == nullptr) return nullptr;
        CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, npc);
        if (facingMinusZ) {
            QvMatrix turned = *npc->GetMatrix();
            turned.at = {0, 0, -1};
            turned.right = {-1, 0, 0};
            npc->SetMatrix(turned);
        }
        return npc;
    }
};

TEST_F(PlayerHandToHandTest, AStealthAttackNeedsACombatNPCAtRestWithItsBackToThePlayer) {
    Player* p = MakePlayer(1);  // at the origin, facing +z
    ASSERT_NE(p, nullptr);
    CombatNPC* away = MakeNPC(1, {0, 0, 1.0f}, false);
    CombatNPC* facing = MakeNPC(2, {1.0f, 0, 1.0f}, true);
    ASSERT_TRUE(away != nullptr && facing != nullptr);
    ASSERT_EQ(away->GetCombatKnowledge()->GetAlertState(), 0u);
    EXPECT_TRUE(PlayerHandToHandSM::CanStealthAttack(p, away));
    EXPECT_FALSE(PlayerHandToHandSM::CanStealthAttack(p, facing)) << "it faces the player";
    away->GetCombatKnowledge()->SetAlertState(1);
    EXPECT_FALSE(PlayerHandToHandSM::CanStealthAttack(p, away)) << "alerted";
    away->GetCombatKnowledge()->SetAlertState(0);
    EXPECT_TRUE(PlayerHandToHandSM::CanStealthAttack(p, away));
}

TEST_F(PlayerHandToHandTest, APlayerCandidateGetsAComboAndTheOffenceLeavesWhenItEnds) {
    Player* p = MakePlayer(1);
    Player* other = MakePlayer(2, nullptr, {0, 0, 1.0f});
    ASSERT_TRUE(p != nullptr && other != nullptr);
    EXPECT_FALSE(PlayerHandToHandSM::CanStealthAttack(p, nullptr));
    EXPECT_FALSE(PlayerHandToHandSM::CanStealthAttack(p, other)) << "no combat knowledge: never a stealth attack";
    TickAll();
    {
        test::RecordingAssertHandler bones;  // the test body has no hit-test bones
        p->AttachHandToHand(new HandToHand());
        other->AttachHandToHand(new HandToHand());
    }
    // A shot that does not repeat carries on into the blow while held.
    Gun* gun = MakeGun(1, 0, 10, 20, false, p);
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    platform::input::PadState state;
    state.analog[platform::input::kAnalogRightTrigger] = 255;
    ASSERT_TRUE(platform::input::SetPadState(0, state));
    p->SetStateFlag(1);
    *p->GetLogicalInfo() &= ~0xEu;  // the passive search rests: the candidate stays
    TickAll();
    p->SetHandToHandTarget(other);
    p->SetStateFlag(1);
    TickAll();
    ASSERT_EQ(LowerBodyState(p), "handToHandOffense");
    auto* hth = static_cast<PlayerHandToHandSM*>(FindMachine(p, PlayerHandToHandSM::kClassID));
    ASSERT_NE(hth, nullptr);
    EXPECT_EQ(p->GetUpperBodyInfo()->Flags() & 15u, 0u);
    TickAll();
    // Either still in its combo or already done with it; never the stealth attack.
    hth = static_cast<PlayerHandToHandSM*>(FindMachine(p, PlayerHandToHandSM::kClassID));
    if (hth != nullptr) {
        EXPECT_FALSE(hth->IsStealth());
        EXPECT_STRNE(hth->GetStateName(), "stealth");
    }
    EXPECT_EQ(FindMachine(p, HandToHandAttackSM::kClassID), nullptr);
    Pad(0, false);
    p->SetHandToHandTarget(nullptr);
    int ticks = 0;
    while (LowerBodyState(p) == "handToHandOffense" && ticks < 200) {
        TickAll();
        ++ticks;
    }
    EXPECT_EQ(FindMachine(p, PlayerHandToHandSM::kClassID), nullptr) << "done leaves the tree";
    EXPECT_EQ(LowerBodyState(p), "idle");
}

TEST_F(PlayerHandToHandTest, AThrowNeedsAThrowableItemAndAFreshPress) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Gun* gun = MakeGun(1, 1, 10, 20, false, p);
    ASSERT_NE(gun, nullptr);
    platform::input::PadState state;
    state.analog[platform::input::kAnalogRightTrigger] = 255;
    ASSERT_TRUE(platform::input::SetPadState(0, state));
    input->Update(kFrame);
    controllers->Update();
    EXPECT_FALSE(PlayerThrowItemSM::CanThrowItem(p, nullptr));
    EXPECT_FALSE(PlayerThrowItemSM::CanThrowItem(p, gun)) << "a gun is not throwable";
    input->Update(kFrame);
    controllers->Update();
    EXPECT_FALSE(PlayerThrowItemSM::CanThrowItem(p, gun)) << "held, not pressed";
}

}  // namespace
