// The switch: uses left and the cooldown, the four kinds through the use
// interface's calls in the use machine's order, reset and toggle messages,
// auto-off, and shots.
#include <gtest/gtest.h>

#include "tests/modules/turret/turretfixture.h"

namespace {

using test::TurretFixture;

// Makes switches of the four kinds, puts them through uses, messages, ticks and damage, and reads
// the result from IsOn and from the log of lamp messages. Use plays a complete use at one clock
// time, so tests that need the state in the middle of a use make the calls themselves. Time moves
// through Later or a tick, and waiting between uses keeps the cooldown from being mistaken for
// another reason to refuse. A log entry names the object its message carried, with "-" for none.
class SwitchTest : public TurretFixture {
protected:
    // No uses command is set here, and without one a switch refuses every use, so tests that want
    // a working switch must add CMD_Uses. The switch also joins `ticked`, which is how TickWorld
    // reaches it.
    Switch* MakeSwitch(uint32_t n, uint32_t kind, const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        Switch* s = Make<Switch>("Switch", n, {0, 0, 2}, [&](test::AttributePacketBuilder& b) {
            b.Section("Switch").U32(Switch::CMD_Kind, kind);
            b.Text(Switch::CMD_OnMsg, "lampOn").Text(Switch::CMD_OffMsg, "lampOff");
            b.Text(Switch::CMD_ResetMsg, "lampReset").Text(Switch::CMD_ToggleMsg, "lampToggle");
            b.Text(Switch::CMD_OnAnim, "on").Text(Switch::CMD_OffAnim, "off");
            if (more) more(b);
        });
        if (s != nullptr) ticked.push_back(s);
        return s;
    }
    void SetUp() override {
        TurretFixture::SetUp();
        // After a fatal failure in the base set-up `messages` may still be null, so the Listen
        // calls must not run.
        if (HasFatalFailure()) return;
        messages->Listen("lampOn");
        messages->Listen("lampOff");
        g_gameTime.gameMs = 10000;
    }
    // One whole use in the use machine's order; false when it may not start.
    bool Use(Switch* s, Sentient* user) {
        // A null user is accepted by both calls, which lets most tests do without a player.
        if (!s->CanBeUsedBy(user) || !s->SetUser(user)) return false;
        const uint32_t now = g_gameTime.gameMs;
        s->OnUseEnter(now);
        s->PlayEnterAnim();
        s->OnUse(now);
        s->PlayUseAnim();
        s->PlayExitAnim();
        s->OnUseExit(now);
        // Frees the switch for the next use; this comes after OnUseExit, so the exit still sees
        // the user.
        s->SetUser(nullptr);
        return true;
    }
    void Later(uint32_t ms) { g_gameTime.gameMs += ms; }
};

TEST_F(SwitchTest, UsesLeftFollowCommandThree) {
    // Leaving the command out means no uses at all, while giving it as 0 means no limit. With 2,
    // the first two tries succeed and the other two are refused.
    const struct {
        bool given;
        int32_t uses;
        int usable;  // uses that succeed out of four
    } cases[] = {{false, 0, 0}, {true, 0, 4}, {true, 2, 2}};
    uint32_t n = 1;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.given << " " << k.uses);
        Switch* s = MakeSwitch(n++, Switch::KIND_TOGGLE, [&](test::AttributePacketBuilder& b) {
            if (k.given) b.U32(Switch::CMD_Uses, uint32_t(k.uses));
        });
        ASSERT_NE(s, nullptr);
        int used = 0;
        // The 300 ms after each try outlasts the default cooldown, so a refused try means the uses
        // have run out.
        for (int i = 0; i < 4; ++i, Later(300)) used += Use(s, nullptr) ? 1 : 0;
        EXPECT_EQ(used, k.usable);
    }
}

TEST_F(SwitchTest, TheCooldownCountsWholeSeconds) {
    Switch* s = MakeSwitch(1, Switch::KIND_TOGGLE, [](test::AttributePacketBuilder& b) {
        b.U32(Switch::CMD_Uses, 0).F32(Switch::CMD_UseCooldown, 1.5f);
    });
    ASSERT_NE(s, nullptr);
    // The fraction is dropped, not rounded: 1.5 s becomes 1000 ms. As the next steps show, exactly
    // 1000 ms is still too early and 1001 is enough.
    EXPECT_EQ(s->GetUseCooldown(), 1000u);
    ASSERT_TRUE(Use(s, nullptr));
    Later(1000);
    EXPECT_FALSE(s->CanBeUsedBy(nullptr));
    Later(1);
    EXPECT_TRUE(s->CanBeUsedBy(nullptr));
}

TEST_F(SwitchTest, ATimedSwitchGoesOffOnTheFirstTickPastItsAutoOffTime) {
    // The packet gives no auto-off time, so a single tick is enough to turn the switch off.
    Switch* s = MakeSwitch(1, Switch::KIND_TIMED, [](test::AttributePacketBuilder& b) { b.U32(Switch::CMD_Uses, 0); });
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Use(s, nullptr));
    EXPECT_TRUE(s->IsOn());
    EXPECT_FALSE(s->CanBeUsedBy(nullptr)) << "a timed switch that is on cannot be used";
    EXPECT_EQ(messages->log, "lampOn(-) ");
    TickWorld();
    EXPECT_FALSE(s->IsOn());
    EXPECT_EQ(messages->log, "lampOn(-) lampOff(-) ");
}

TEST_F(SwitchTest, AMomentarySwitchIsOnWhileTheUseLasts) {
    Switch* s = MakeSwitch(1, Switch::KIND_MOMENTARY, [](test::AttributePacketBuilder& b) {
        // For this kind the first user animation is played on use and the second on exit.
        b.U32(Switch::CMD_Uses, 0).Text(Switch::CMD_UserAnim0, "press").Text(Switch::CMD_UserAnim1, "release");
    });
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    messages->names = {{"player", p}};
    EXPECT_EQ(s->GetUseMode(), IUsable::USE_MODE_HOLD);
    ASSERT_TRUE(s->CanBeUsedBy(p));
    ASSERT_TRUE(s->SetUser(p));
    // The steps are called one by one because Use would already have run the exit before IsOn
    // could be checked.
    s->OnUseEnter(g_gameTime.gameMs);
    s->OnUse(g_gameTime.gameMs);
    EXPECT_TRUE(s->IsOn());
    EXPECT_STREQ(s->GetUserUseAnim(), "press");
    EXPECT_STREQ(s->GetUserExitAnim(), "release");
    s->OnUseExit(g_gameTime.gameMs);
    EXPECT_FALSE(s->IsOn());
    // The user is still set during OnUseExit, which is why the off message carries the player as
    // well.
    EXPECT_EQ(messages->log, "lampOn(player) lampOff(player) ");
}

TEST_F(SwitchTest, AOneShotSwitchStaysOnUntilReset) {
    Switch* s = MakeSwitch(1, Switch::KIND_ONE_SHOT, [](test::AttributePacketBuilder& b) { b.U32(Switch::CMD_Uses, 0); });
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Use(s, nullptr));
    // Waiting past the cooldown leaves being on as the reason for the refusal below.
    Later(500);
    TickWorld();
    EXPECT_TRUE(s->IsOn());
    EXPECT_FALSE(Use(s, nullptr));
    Send("lampReset", nullptr);
    EXPECT_FALSE(s->IsOn());
    // Succeeds at the same clock time as the refused try, so a refused try starts no cooldown.
    EXPECT_TRUE(Use(s, nullptr));
    EXPECT_EQ(messages->log, "lampOn(-) lampOff(-) lampOn(-) ");
    // Toggle flips it either way, with its message.
    Send("lampToggle", nullptr);
    EXPECT_FALSE(s->IsOn());
}

TEST_F(SwitchTest, AShootableToggleIsUsedByEachHitAndDiesWithItsHealth) {
    Switch* s = MakeSwitch(1, Switch::KIND_TOGGLE, [](test::AttributePacketBuilder& b) {
        b.U32(Switch::CMD_Uses, 0).U32(Switch::CMD_Flags, Switch::FLAG_SHOOTABLE).F32(Switch::CMD_Health, 30.0f);
        b.Text(Switch::CMD_EnableMsg, "lampEnable");
    });
    ASSERT_NE(s, nullptr);
    // Shots come without an attacker here, and the messages they cause carry the switch itself.
    messages->names = {{"switch", s}};
    EXPECT_TRUE(s->IsShootableTargetRegistered());
    EXPECT_TRUE(s->IsUsableTargetRegistered());
    Hurt(s, 10.0f);
    EXPECT_TRUE(s->IsOn());
    Later(300);
    Hurt(s, 10.0f);
    EXPECT_FALSE(s->IsOn());
    Later(300);
    Hurt(s, 15.0f);  // toggled on, then health is gone: off and disabled
    // 30 - 10 - 10 - 15 would be -5; health stops at 0.
    EXPECT_EQ(s->GetHealth(), 0.0f);
    EXPECT_FALSE(s->IsOn());
    EXPECT_FALSE(s->IsEnabled());
    EXPECT_FALSE(s->IsUsableTargetRegistered());
    // The last off message comes from the switch dying, not from a use, so it carries no object.
    EXPECT_EQ(messages->log, "lampOn(switch) lampOff(switch) lampOn(switch) lampOff(-) ");
    Send("lampEnable", nullptr);
    // Rules out the cooldown: enabling brings back the target registration but not the health, and
    // that is what refuses the use.
    Later(300);
    EXPECT_TRUE(s->IsEnabled());
    EXPECT_TRUE(s->IsUsableTargetRegistered());
    EXPECT_FALSE(s->CanBeUsedBy(nullptr)) << "no health, no use";
}

}  // namespace
