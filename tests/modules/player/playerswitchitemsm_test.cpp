// The item in hand: the reload and switch start tests, the switch without a
// desired item, the permissions the two give back as a whole group, the
// inventory browser's steps, wrap and commit, and the use requests.
#include "modules/player/combat/playerswitchitemsm.h"

#include <gtest/gtest.h>

#include "modules/player/combat/playerreloadsm.h"
#include "modules/player/combat/playeruseitemsm.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::PlayerFullBodyUseItemSM;
using TOVU::StateMachineSys::PlayerInventoryBrowserSM;
using TOVU::StateMachineSys::PlayerReloadSM;
using TOVU::StateMachineSys::PlayerSwitchItemSM;
using TOVU::StateMachineSys::PlayerUseItemSM;

// Hold leaves the pad state for the next tick to read, which suits tests that run the whole
// player. Fire brings the controllers up to date at once, so a static check such as CanUseItem can
// follow it with no tick in which the player's own machines could act.
class PlayerItemTest : public PlayerFixture {
protected:
    Player* Started() {
        Player* p = MakePlayer(1);
        if (p != nullptr) Ticks(2);
        return p;
    }
    // The right trigger (logical button 5) on the pad from the next update.
    static void Hold(bool held) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogRightTrigger] = held ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    // The same, read by the controllers at once.
    void Fire(bool held) {
        // The order matters: the pad state is set, the input takes it in, and the controllers then
        // read the input. Each call is one controller update, so Fire(true) twice in a row is a
        // press followed by a hold.
        Hold(held);
        input->Update(kFrame);
        controllers->Update();
    }
    static void Send(StateMachine* m, uint32_t id) { m->HandleMessage(GetGameTimeMs(), kFrame, 0, id, nullptr); }
};

TEST_F(PlayerItemTest, AReloadNeedsAnEmptyClipAndRoundsToLoad) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(PlayerReloadSM::CanReload(p)) << "no item";
    const struct {
        uint32_t clip, rounds;
        bool infinite, expected;
    } cases[] = {
        {0, 0, false, false},  // nothing to load
        {0, 0, true, true},    // infinite ammunition
        {3, 3, false, false},  // rounds left in the clip
        {0, 6, false, true},   // empty clip, rounds in reserve
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        Gun* gun = MakeGun(++n, 1, 3, c.rounds, false, p);
        ASSERT_NE(gun, nullptr);
        p->SetActiveItem(gun);
        // Brings a clip that starts full down to the case's count: for {0, 6} a clip of 3 takes
        // three shots and rounds are still left to load, while for {3, 3} the loop does not run.
        while (gun->GetClipAmmo() > c.clip) {
            gun->Fire();
        }
        if (c.infinite) gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
        EXPECT_EQ(PlayerReloadSM::CanReload(p), c.expected) << n;
    }
}

TEST_F(PlayerItemTest, EmptyHandsAndButtonFiveDesireTheFirstGunAndASwitchNeedsADifferentItem) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Fire(true);
    EXPECT_FALSE(PlayerSwitchItemSM::CanSwitchItem(p)) << "no gun to take";
    Gun* first = MakeGun(1, 1, 3, 3, false, p);
    Gun* second = MakeGun(2, 1, 3, 3, false, p);
    ASSERT_TRUE(first && second);
    // The check has a side effect: with empty hands and the button down it sets the desired item
    // itself. The expected gun is read from slot 0 of the inventory, so the test does not rely on
    // the order in which the inventory keeps its guns.
    EXPECT_TRUE(PlayerSwitchItemSM::CanSwitchItem(p));
    EXPECT_EQ(p->GetDesiredItem(), p->GetInventory().GetItem(0));
    // Clears what the check above stored; a desired item left in place could allow the switch on
    // its own and hide the effect of the button.
    p->SetDesiredItem(nullptr);
    Fire(false);
    EXPECT_FALSE(PlayerSwitchItemSM::CanSwitchItem(p)) << "the button is not held";
    p->SetActiveItem(second);
    Fire(true);
    EXPECT_FALSE(PlayerSwitchItemSM::CanSwitchItem(p)) << "the hands are full";
    EXPECT_EQ(p->GetDesiredItem(), nullptr);
    p->SetDesiredItem(second);
    EXPECT_FALSE(PlayerSwitchItemSM::CanSwitchItem(p)) << "already in hand";
    p->SetDesiredItem(first);
    EXPECT_TRUE(PlayerSwitchItemSM::CanSwitchItem(p));
}

TEST_F(PlayerItemTest, ASwitchWithoutADesiredItemAssertsAndChangesNothingAndBothGiveEveryLowerBodyBitBack) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Gun* gun = MakeGun(1, 1, 3, 3, false, p);
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    *p->GetLowerBodyInfo() = 0x15;
    PlayerSwitchItemSM* sw = MakeMachine<PlayerSwitchItemSM>(p);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(*p->GetLowerBodyInfo(), 0u);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerSwitchItemSM::STATE_FLAG_SWITCHING));
    {
        test::RecordingAssertHandler asserts;
        Send(sw, PlayerSwitchItemSM::kSwitchMsg_Start);
        if constexpr (test::kReportsChecks) {
            ASSERT_EQ(asserts.reports.size(), 1u);
            EXPECT_EQ(asserts.reports[0].message, "desiredItem");
        }
    }
    EXPECT_EQ(p->GetActiveItem(), gun);
    EXPECT_FALSE(p->IsSecondarySlotBusy(0)) << "nothing drawn";
    delete sw;
    // The group held 0x15 before the machine was built and holds 0xFF now: the destructor sets all
    // eight bits and does not restore the earlier value, so a permission withheld before a switch
    // does not stay withheld after it.
    EXPECT_EQ(*p->GetLowerBodyInfo(), 0xFFu);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerSwitchItemSM::STATE_FLAG_SWITCHING));
    *p->GetLowerBodyInfo() = 0x3;
    delete MakeMachine<PlayerReloadSM>(p);
    EXPECT_EQ(*p->GetLowerBodyInfo(), 0xFFu);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerReloadSM::STATE_FLAG_RELOADING));
}

TEST_F(PlayerItemTest, TheDrawFollowsTheDesiredItemAndTheHands) {
    EXPECT_STREQ(PlayerSwitchItemSM::DrawAnimFor(4, true), "unarmed_s_drawbelt_grenade");
    EXPECT_STREQ(PlayerSwitchItemSM::DrawAnimFor(1, true), "pistol_s_aim_draw_hip_switch");
    EXPECT_STREQ(PlayerSwitchItemSM::DrawAnimFor(0, false), "pistol_s_aim_draw_hip");
}

TEST_F(PlayerItemTest, TheBrowserStepsAndWrapsBothWaysAndCommitsOnlyAnotherItem) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    // The browser stays outside the player's tree and is not ticked, so the messages alone move it
    // and its timed commit plays no part. The test owns it and deletes it at the end.
    PlayerInventoryBrowserSM* browser = MakeMachine<PlayerInventoryBrowserSM>(p);
    ASSERT_NE(browser, nullptr);
    // An empty inventory shows nothing and commits nothing.
    Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Next);
    EXPECT_EQ(p->GetBrowseItem(), nullptr);
    Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Previous);
    Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Commit);
    EXPECT_EQ(p->GetDesiredItem(), nullptr);

    Gun* guns[3] = {MakeGun(1, 1, 3, 3, false, p), MakeGun(2, 1, 3, 3, false, p), MakeGun(3, 1, 3, 3, false, p)};
    ASSERT_TRUE(guns[0] && guns[1] && guns[2]);
    const Inventory& inventory = p->GetInventory();
    // The slots expected after four steps: with nothing shown the first step goes to 0, not 1,
    // then come 1 and 2, and the fourth wraps from the last slot to 0.
    const uint32_t next[] = {0, 1, 2, 0};
    for (uint32_t i : next) {
        Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Next);
        EXPECT_EQ(p->GetBrowseItem(), inventory.GetItem(i)) << i;
        EXPECT_EQ(browser->GetBrowseItem(), inventory.GetItem(i));
    }
    Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Previous);
    EXPECT_EQ(p->GetBrowseItem(), inventory.GetItem(2)) << "back from the first shows the last";
    Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Commit);
    EXPECT_EQ(p->GetDesiredItem(), inventory.GetItem(2));

    // The reset starts from the desired item, else the active one.
    p->SetActiveItem(static_cast<Item*>(inventory.GetItem(1)));
    // The last commit left slot 2 as the desired item, and the reset would start there; clearing
    // it makes the active item in slot 1 the start.
    p->SetDesiredItem(nullptr);
    Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Reset);
    EXPECT_EQ(browser->GetBrowseItem(), inventory.GetItem(1));
    Send(browser, PlayerInventoryBrowserSM::kBrowseMsg_Commit);
    EXPECT_EQ(p->GetDesiredItem(), nullptr) << "the active item is not switched to";
    EXPECT_EQ(p->GetBrowseItem(), nullptr);
    delete browser;
}

TEST_F(PlayerItemTest, TheBrowserRunsUnderThePadAndCommitsAfterHalfASecond) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Gun* a = MakeGun(1, 1, 3, 3, false, p);
    Gun* b = MakeGun(2, 1, 3, 3, false, p);
    ASSERT_TRUE(a && b);
    p->SetActiveItem(a);
    auto press = [](bool down) {
        platform::input::PadState state;
        state.buttons = down ? platform::input::kButtonDpadDown : 0;  // logical button 9
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    };
    press(true);
    TickAll();
    press(false);
    TickAll();
    EXPECT_EQ(p->GetBrowseItem(), b);
    // At about 33 ms a tick, these 12 and the release tick come to some 430 ms since the press,
    // short of 500. The next 8 bring it to about 700 ms, which leaves around six ticks for the
    // draw to put the gun in hand.
    Ticks(12);
    EXPECT_EQ(p->GetActiveItem(), a) << "within half a second";
    Ticks(8);
    EXPECT_EQ(p->GetActiveItem(), b) << "committed, then drawn by the upper body";
    EXPECT_EQ(p->GetBrowseItem(), nullptr);
}

TEST_F(PlayerItemTest, UseRequestsFollowTheButtonTheClipAndTheFullBodyAnimation) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Fire(true);
    EXPECT_FALSE(PlayerUseItemSM::CanUseItem(p)) << "nothing in hand";
    Gun* single = MakeGun(1, 1, 3, 3, false, p);
    Gun* automatic = MakeGun(2, 1, 3, 3, true, p);
    Gun* unarmedClass = MakeGun(3, 0, 3, 3, true, p);
    ASSERT_TRUE(single && automatic && unarmedClass);
    p->SetActiveItem(single);
    EXPECT_TRUE(PlayerUseItemSM::CanUseItem(p)) << "a fresh press";
    // Nothing has updated the controllers since the first Fire, so the check above still saw a new
    // press. This second update with the button down turns it into a hold.
    Fire(true);
    EXPECT_FALSE(PlayerUseItemSM::CanUseItem(p)) << "held: a single-shot gun waits for another press";
    p->SetActiveItem(automatic);
    EXPECT_TRUE(PlayerUseItemSM::CanUseItem(p)) << "held: an automatic gun repeats";
    EXPECT_TRUE(PlayerFullBodyUseItemSM::CanFullBodyUseItem(p));
    p->SetStateFlag(PlayerReloadSM::STATE_FLAG_RELOADING);
    EXPECT_FALSE(PlayerFullBodyUseItemSM::CanFullBodyUseItem(p)) << "not while reloading";
    p->ResetStateFlag(PlayerReloadSM::STATE_FLAG_RELOADING);
    while (automatic->GetClipAmmo() > 0) automatic->Fire();
    EXPECT_FALSE(PlayerUseItemSM::CanUseItem(p)) << "an empty clip";
    p->SetActiveItem(unarmedClass);
    EXPECT_TRUE(PlayerUseItemSM::CanUseItem(p));
    EXPECT_FALSE(PlayerFullBodyUseItemSM::CanFullBodyUseItem(p)) << "class 0 has no whole-body use";
    EXPECT_EQ(PlayerFullBodyUseItemSM::UseAnimFor(0, false), nullptr);
    EXPECT_STREQ(PlayerFullBodyUseItemSM::UseAnimFor(3, true), "rifle_c_aim_cover_shoot");
    EXPECT_STREQ(PlayerFullBodyUseItemSM::UseAnimFor(4, false), "unarmed_s_grenade_idle");
}

// A single-shot gun fires once per press; a second fire functor is refused,
// and then the use does not wait for an event that cannot come.
TEST_F(PlayerItemTest, ASingleShotGunFiresOncePerPressAndARefusedFunctorIsNotWaitedFor) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Gun* gun = MakeGun(1, 1, 6, 6, false, p);
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    Hold(true);
    Ticks(10);
    EXPECT_EQ(gun->GetClipAmmo(), 5u) << "held: one shot";
    Hold(false);
    // The release needs a tick of its own: without one the controllers would not see the button
    // up, and the second Hold(true) would be a continued hold that fires nothing.
    TickAll();
    Hold(true);
    Ticks(10);
    EXPECT_EQ(gun->GetClipAmmo(), 4u) << "a second press: a second shot";
    PlayerFullBodyUseItemSM* use = MakeMachine<PlayerFullBodyUseItemSM>(p);
    ASSERT_NE(use, nullptr);
    int other = 0;
    // Takes the player's fire functor before the machine can. That this succeeds also shows that
    // the two earlier shots left no functor of their own behind.
    ASSERT_TRUE(p->SetFireCCTEventFunctor(&other, [](void* o) { ++*static_cast<int*>(o); }));
    {
        test::RecordingAssertHandler asserts;
        Send(use, PlayerFullBodyUseItemSM::kFullUseMsg_StartAnim);
        EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    }
    // The machine's own functor was refused, so the shot's event will not reach it. Had the flag
    // been set, the use would wait for an event with nothing to clear it.
    EXPECT_EQ(use->GetUseFlags() & PlayerFullBodyUseItemSM::kUseFlag_AwaitUse, 0u);
    delete use;
}

// Walking, the arms fire: the upper body's use plays the walk's layered
// shot, whose event uses the item, and holds the gun ready afterwards.
TEST_F(PlayerItemTest, WalkingTheUpperBodyFiresTheLayeredShotAndHoldsTheGunReady) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Gun* gun = MakeGun(1, 1, 2, 2, true, p);
    ASSERT_NE(gun, nullptr);
    p->SetDesiredItem(gun);
    Ticks(10);
    ASSERT_EQ(p->GetActiveItem(), gun);
    platform::input::PadState state;
    state.thumbLX = 32767;
    ASSERT_TRUE(platform::input::SetPadState(0, state));
    Ticks(3);
    ASSERT_EQ(LowerBodyState(p), "walkRun");
    // The same state is sent again so that the stick stays over; Hold would send a new state
    // without it.
    state.analog[platform::input::kAnalogRightTrigger] = 255;
    ASSERT_TRUE(platform::input::SetPadState(0, state));
    bool used = false;
    for (int i = 0; i < 30 && gun->GetClipAmmo() > 0; ++i) {
        TickAll();
        // The use machine may be gone by the time the clip is empty, so a sighting in any tick is
        // remembered. The limit of 30 ticks turns a gun that does not fire into a failed
        // expectation instead of an endless loop.
        used = used || FindMachine(p, PlayerUseItemSM::kClassID) != nullptr;
    }
    EXPECT_TRUE(used);
    EXPECT_EQ(gun->GetClipAmmo(), 0u);
    EXPECT_EQ(LowerBodyState(p), "walkRun") << "the legs kept walking";
}

// The idles after a use: the upper body's lasts 1.0 s (or ends at once
// without an animation); the whole body's ends as soon as the player is
// crouched, else after 1.5 s (and the lowering of a standing pistol).
TEST_F(PlayerItemTest, TheUseIdlesEndAfterTheirTimesOrAtOnce) {
    using TOVU::StateMachineSys::PlayerFullBodyUseItemIdleSM;
    using TOVU::StateMachineSys::PlayerUseItemIdleSM;
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    auto* upper = MakeMachine<PlayerUseItemIdleSM>(p);
    ASSERT_NE(upper, nullptr);
    // Once added, the machine is left to the tree, which updates it and drops it when it is done,
    // so the test does not delete it as it does the machines it keeps outside.
    p->GetStateMachineTree().GetRoot()->AddChild(GetGameTimeMs(), kFrame, upper);
    TickAll();
    EXPECT_EQ(FindMachine(p, PlayerUseItemIdleSM::kClassID), nullptr) << "no use-idle animation: done at once";

    p->GetUpperBodyInfo()->SetAnimSet({{nullptr, -1}, {"pistol_s_aim_idle", 0}, {nullptr, -1}});
    upper = MakeMachine<PlayerUseItemIdleSM>(p);
    ASSERT_NE(upper, nullptr);
    p->GetStateMachineTree().GetRoot()->AddChild(GetGameTimeMs(), kFrame, upper);
    // At about 33 ms a tick, 29 ticks are some 970 ms and 32 are some 1070, so the two checks sit
    // on either side of 1.0 s.
    Ticks(29);
    EXPECT_NE(FindMachine(p, PlayerUseItemIdleSM::kClassID), nullptr);
    Ticks(3);
    EXPECT_EQ(FindMachine(p, PlayerUseItemIdleSM::kClassID), nullptr) << "1.0 s, though the idle loops";

    p->SetCrouched(true);
    auto* whole = MakeMachine<PlayerFullBodyUseItemIdleSM>(p);
    ASSERT_NE(whole, nullptr);
    // Bit 0 of the upper body's flags is already clear once the machine is built, before it joins
    // the tree. After it has ended, the low four bits are all set, not just this one.
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 1u, 0u);
    p->GetStateMachineTree().GetRoot()->AddChild(GetGameTimeMs(), kFrame, whole);
    TickAll();
    EXPECT_EQ(FindMachine(p, PlayerFullBodyUseItemIdleSM::kClassID), nullptr) << "crouched: ends on its first update";
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 15u, 15u);
    EXPECT_STREQ(PlayerFullBodyUseItemIdleSM::IdleAnimFor(4, true), "unarmed_c_idle_alert");
    EXPECT_STREQ(PlayerFullBodyUseItemIdleSM::IdleAnimFor(3, false), "rifle_s_aim_idle");
}

}  // namespace
