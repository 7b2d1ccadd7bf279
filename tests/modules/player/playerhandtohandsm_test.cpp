// Hand to hand and throw: a candidate without combat knowledge always gets
// a combo, the offence hands the opponent to its child and leaves the tree
// when the child ends; a combat NPC at rest with its back to the player gets
// the stealth attack, an alert one or one facing him a combo; the throw
// test's refusals and a whole throw, standing and crouched, with the
// targeting camera following a far target and released. Over fight data
// with real moves: the stealth attack from behind plays its attack of type
// 1, and a combo chains its next strike only on a fresh press inside the
// window, never on a press held into it.
#include "modules/player/handtohand/playerhandtohandsm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "modules/item/throwableitem.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/player/throwitem/playerthrowitemsm.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/sentient/handtohand/handtohandmachines.h"
#include "tests/modules/player/playerfixture.h"
#include "tools/streamwriter/hthwriter.h"

namespace {

using test::PlayerFixture;
using test::TestCharacter;
using TOVU::StateMachineSys::HandToHandAttackSM;
using TOVU::StateMachineSys::HandToHandComboSM;
using TOVU::StateMachineSys::PlayerHandToHandSM;
using TOVU::StateMachineSys::PlayerThrowItemSM;

// A grenade as the throw sees it: an item with the throwable interface.
class TestGrenade : public Item, public IThrowableItem {
public:
    explicit TestGrenade(const AttributePacket* pPacket) : Item(pPacket) { AddUsageFlags(USAGE_DROPPABLE | USAGE_PICKUPABLE); }
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId != nullptr && std::strcmp(classId, IThrowableItem::s_classId) == 0) {
            *ppInterface = static_cast<IThrowableItem*>(this);
            return true;
        }
        return Item::QueryInterface(classId, ppInterface);
    }
    PhysicsKit::RigidBody* GetRigidBody() override { return nullptr; }
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override {
        return Item::OnContact(pOther, word1, word2);
    }
    bool Launch(const QvV3d&, const QvV3d&, bool) override { return true; }
    float GetThrowDistance() override { return 10.0f; }
    float GetThrowSpeed() override { return 10.0f; }
    bool NeedsReshow() override { return false; }
    void Reshow() override {}
};

class PlayerHandToHandTest : public PlayerFixture {
protected:
    // Fight data whose moves play the character's 6-frame play-once clip:
    // attacks of type 0 and 1 (damage 10 and 30) and one combo of three
    // strikes, its chain window open after 0.05 s, with no finishing move.
    void MakeFightData() {
        int32_t anim = -1;
        TestCharacter* model = MakeCharacter(99, {50.0f, 0, 50.0f});
        ASSERT_TRUE(model != nullptr && model->GetAnimIndex("unarmed_s_vault_100cm_fast", anim));
        auto move = [anim](float damage) {
            test::HthWriter::Move m;
            m.damage = damage;
            m.attackerAnim = m.surviveAnim = m.deathAnim = anim;
            return m;
        };
        test::HthWriter w;
        w.attacks[0] = {{1.0f, 0x3FF, move(10)}};
        w.attacks[1] = {{1.0f, 0x3FF, move(30)}};
        test::HthWriter::Combo combo;
        combo.chainOpen = {0.05f, 0.05f};
        combo.strikes = {move(1), move(2), move(3)};
        combo.finishes = {move(0), move(0)};
        combo.finishes[0].attackerAnim = combo.finishes[1].attackerAnim = -1;
        w.combos = {combo};
        fightImage = w.Build();
        ASSERT_TRUE(fightData.Open("fight.hth", fightImage.data(), uint32_t(fightImage.size())));
    }
    // A unit over the fight data for the character (it has no hit-test bones).
    HandToHand* Arm(Sentient* c) {
        test::RecordingAssertHandler bones;
        auto* unit = new HandToHand();
        unit->SetData(&fightData);
        c->AttachHandToHand(unit);
        return c->GetHandToHand();
    }
    // The attack button (the right trigger) pressed or released.
    static void Attack(bool on) { Fire(on); }
    // The player's offence against the candidate on a fresh press.
    PlayerHandToHandSM* StartOffence(Player* p, Entity* candidate) {
        *p->GetLogicalInfo() &= ~0xEu;  // the passive search rests: the candidate stays
        Ticks(2);
        p->SetHandToHandTarget(candidate);
        Attack(true);
        TickAll();
        return static_cast<PlayerHandToHandSM*>(FindMachine(p, PlayerHandToHandSM::kClassID));
    }

    std::vector<uint8_t> fightImage;
    HthView fightData;

    // A grenade {0xB, 0, 0, 1} in the player's hand.
    TestGrenade* GiveGrenade(Player* p) {
        if (!CClassFactory::IsRegistered("TestGrenade"))
            CClassFactory::Register("TestGrenade", CreateFromPacket<TestGrenade>, sizeof(TestGrenade));
        test::AttributePacketBuilder b;
        b.Create("TestGrenade").Instance(Guid(0xB, 0, 0, 1)).CreationFlags(1);
        b.Section("PickupItem").Text(0, "grenade");
        Create(b);
        auto* grenade = Find<TestGrenade>(Guid(0xB, 0, 0, 1));
        if (grenade == nullptr || !grenade->PickUp(p, false)) return nullptr;
        p->SetActiveItem(grenade);
        return grenade;
    }
    static void Fire(bool on) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogRightTrigger] = on ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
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

TEST_F(PlayerHandToHandTest, AThrowPlaysItsAnimationAndTheTargetingCameraFollowsAFarTargetUntilItEnds) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Player* target = MakePlayer(2, nullptr, {0, 0, 20.0f});
    ASSERT_NE(target, nullptr);
    ASSERT_NE(GiveGrenade(p), nullptr);
    TickAll();
    for (bool crouched : {false, true}) {
        SCOPED_TRACE(crouched ? "crouched" : "standing");
        if (crouched) p->SetStateFlag(Sentient::STATE_FLAG_CROUCHED);
        else p->ResetStateFlag(Sentient::STATE_FLAG_CROUCHED);
        p->SetTarget(target);
        Fire(true);
        TickAll();
        Fire(false);
        ASSERT_EQ(LowerBodyState(p), "throwItem");
        auto* thrower = static_cast<PlayerThrowItemSM*>(FindMachine(p, PlayerThrowItemSM::kClassID));
        ASSERT_NE(thrower, nullptr);
        EXPECT_EQ(p->GetUpperBodyInfo()->Flags() & 15u, 0u);
        TickAll();
        EXPECT_TRUE(p->IsAnimPlaying(crouched ? "unarmed_c_throw_grenade" : "unarmed_s_throw_grenade"));
        ASSERT_NE(thrower->GetTargetingCameraInfo(), nullptr) << "the camera follows the far target";
        if (crouched) {
            // The target dropped mid-throw: the camera goes at once.
            p->SetTarget(nullptr);
            TickAll();
            if (FindMachine(p, PlayerThrowItemSM::kClassID) == thrower) {
                EXPECT_EQ(thrower->GetTargetingCameraInfo(), nullptr);
            }
        }
        for (int i = 0; i < 20 && FindMachine(p, PlayerThrowItemSM::kClassID) != nullptr; ++i) TickAll();
        EXPECT_EQ(FindMachine(p, PlayerThrowItemSM::kClassID), nullptr) << "done with the animation";
        // Reload, switch and pain are back; the item-use layer the body
        // decides again for what is now in the hand.
        EXPECT_EQ(p->GetUpperBodyInfo()->Flags() & 14u, 14u);
        for (int i = 0; i < 5 && LowerBodyState(p) != "idle"; ++i) TickAll();
    }
}

TEST_F(PlayerHandToHandTest, TheStealthAttackFromBehindPlaysAnAttackOfType1AndLeavesWhenItEnds) {
    MakeFightData();
    ASSERT_FALSE(HasFatalFailure());
    Player* p = MakePlayer(1);  // at the origin, facing +z
    CombatNPC* npc = MakeNPC(1, {0, 0, 1.0f}, false);
    ASSERT_TRUE(p != nullptr && npc != nullptr);
    HandToHand* mine = Arm(p);
    HandToHand* its = Arm(npc);
    PlayerHandToHandSM* hth = StartOffence(p, npc);
    ASSERT_NE(hth, nullptr);
    ASSERT_EQ(LowerBodyState(p), "handToHandOffense");
    EXPECT_TRUE(hth->IsStealth());
    EXPECT_STREQ(hth->GetStateName(), "stealth");
    auto* attack = static_cast<HandToHandAttackSM*>(FindMachine(p, HandToHandAttackSM::kClassID));
    ASSERT_NE(attack, nullptr);
    EXPECT_TRUE(attack->IsStarted());
    EXPECT_EQ(mine->GetAttackType(), 1u) << "from behind";
    EXPECT_EQ(mine->GetCurrentMove().GetDamage(), 30.0f);
    EXPECT_EQ(mine->GetOpponent(), its);
    EXPECT_EQ(FindMachine(p, HandToHandComboSM::kClassID), nullptr);
    Attack(false);
    TickAll();
    EXPECT_NE(FindMachine(p, HandToHandAttackSM::kClassID), nullptr) << "the move plays, it does not end at once";
    for (int i = 0; i < 30 && FindMachine(p, PlayerHandToHandSM::kClassID) != nullptr; ++i) TickAll();
    EXPECT_EQ(FindMachine(p, PlayerHandToHandSM::kClassID), nullptr) << "done leaves the tree";
    for (int i = 0; i < 5 && LowerBodyState(p) != "idle"; ++i) TickAll();
    EXPECT_EQ(LowerBodyState(p), "idle");
    // Reload, switch and pain are back; the item-use layer the body decides
    // again for what is in the hand.
    EXPECT_EQ(p->GetUpperBodyInfo()->Flags() & 14u, 14u);
}

TEST_F(PlayerHandToHandTest, AComboChainsItsNextStrikeOnceForEachFreshPressInsideTheWindow) {
    MakeFightData();
    ASSERT_FALSE(HasFatalFailure());
    // press[i]: the attack button during the i-th tick after the offence
    // starts (on a fresh press); the strikes the combo reaches.
    const struct {
        const char* name;
        std::vector<bool> press;
        uint32_t strikes;
    } cases[] = {
        {"held from the start: one press, made before the window, chains nothing", std::vector<bool>(20, true), 1},
        {"released, pressed again inside the window and held", {false, false, true, true, true, true, true, true}, 2},
        {"a fresh press inside each strike's window", {false, false, true, false, true}, 3},
    };
    Player* p = MakePlayer(1);
    TestCharacter* other = MakeCharacter(2, {0, 0, 1.0f}, 1);
    ASSERT_TRUE(p != nullptr && other != nullptr);
    HandToHand* mine = Arm(p);
    HandToHand* its = Arm(other);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerHandToHandSM* hth = StartOffence(p, other);
        ASSERT_NE(hth, nullptr);
        EXPECT_FALSE(hth->IsStealth()) << "no combat knowledge: a combo";
        EXPECT_STREQ(hth->GetStateName(), "combo");
        ASSERT_NE(FindMachine(p, HandToHandComboSM::kClassID), nullptr);
        ASSERT_EQ(mine->GetStrikeCount(), 1u);
        // The struck character defends against the player's unit.
        its->DefendAgainst(mine);
        other->SetStateFlag(Sentient::STATE_FLAG_HTH_DEFEND);
        uint32_t most = mine->GetStrikeCount();
        for (size_t i = 0; i < 40 && FindMachine(p, PlayerHandToHandSM::kClassID) != nullptr; ++i) {
            Attack(i < c.press.size() && c.press[i]);
            TickAll();
            most = std::max(most, mine->GetStrikeCount());
        }
        EXPECT_EQ(most, c.strikes);
        EXPECT_EQ(FindMachine(p, PlayerHandToHandSM::kClassID), nullptr) << "the combo ended";
        other->ResetStateFlag(Sentient::STATE_FLAG_HTH_DEFEND);
        Attack(false);
        for (int i = 0; i < 5 && LowerBodyState(p) != "idle"; ++i) TickAll();
    }
}

}  // namespace
