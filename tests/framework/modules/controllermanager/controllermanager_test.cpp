/*
 * Checks the controller manager's configuration stack for each port and its answers about events,
 * buttons and sticks. The tests load small configurations, push them on a port, set virtual pad
 * states and call Tick, which carries those states into the manager before the queries run. The
 * "just" queries compare one tick with the one before it, so the number of ticks between a state
 * and a question matters. Error paths are checked through the report text and, where the
 * configuration reports checks, the recorded asserts.
 */
#include "framework/modules/controllermanager/controllermanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "common/hash.h"
#include "framework/modules/controllermanager/controllereditor.h"
#include "tests/framework/modules/controllermanager/controllerfixture.h"
#include "tests/support/configuration.h"

namespace {

using ::testing::HasSubstr;
namespace pads = platform::input;

class ControllerManagerTest : public test::ControllerFixture {
protected:
    // The second mask is the complement of the first, so buttons other than `button` are ignored
    // and cannot stop "press" from matching. The cast brings the complement back from int to 16
    // bits.
    void LoadScheme(const char* name, uint16_t button) {
        ASSERT_NE(Load(test::ControllerConfigFile(name, {{"press", {test::Buttons(button, static_cast<uint16_t>(~button))}}})),
                  nullptr);
    }
    // Names run from the bottom of the stack to the top, each followed by a space: A below C gives
    // "A C ".
    std::string Stack(uint8_t port) const {
        std::string names;
        for (ControllerEventConfig* c : manager->GetInfo(port).stack) names += std::string(c->GetName()) + " ";
        return names;
    }
    // Ticks the pads and the manager once.
    void Tick() {
        // The pads go first: with the order reversed, Update would work on the state of the
        // previous frame.
        Frame();
        manager->Update();
    }
};

TEST_F(ControllerManagerTest, PushAndNamedPopWorkAnywhereInTheStack) {
    LoadScheme("A", 0x20);
    LoadScheme("B", 0x40);
    LoadScheme("C", 0x80);
    EXPECT_FALSE(manager->PopEventConfig(0, nullptr));
    EXPECT_FALSE(manager->PushEventConfig(0, nullptr));
    EXPECT_FALSE(manager->PushEventConfig(0, "missing"));
    // Ports run from 0 to 3, so 4 is refused although "A" is loaded.
    EXPECT_FALSE(manager->PushEventConfig(4, "A"));
    ASSERT_TRUE(manager->PushEventConfig(0, "A"));
    ASSERT_TRUE(manager->PushEventConfig(0, "B"));
    ASSERT_TRUE(manager->PushEventConfig(0, "C"));
    // B lies between A and C here; taking it out must keep the order of the other two.
    EXPECT_TRUE(manager->PopEventConfig(0, "B"));
    EXPECT_EQ(Stack(0), "A C ");
    EXPECT_FALSE(manager->PopEventConfig(0, "B"));
    EXPECT_THAT(Reports(), HasSubstr("Error: Attempting to remove config B that is not at the top of the config stack.\n"));
    EXPECT_EQ(Stack(0), "A C ");
    EXPECT_TRUE(manager->PopEventConfig(0, "A"));
    EXPECT_EQ(Stack(0), "C ");
    // A null name takes the top entry, whatever it is called. The same call failed above because
    // the stack was empty.
    EXPECT_TRUE(manager->PopEventConfig(0, nullptr));
    EXPECT_FALSE(manager->HasEventConfig(0));
    // Pushes and pops must balance, the refused ones included. TearDown releases leftover
    // references itself, so a leaked one would show only here.
    for (ControllerEventConfig* c : loaded) EXPECT_EQ(c->GetReferenceCount(), 0) << c->GetName();
}

#if !defined(HALDEN_FINAL)
TEST_F(ControllerManagerTest, TheEditorFollowsControllerZerosTop) {
    ControllerEditor editor;
    LoadScheme("A", 0x20);
    LoadScheme("B", 0x40);
    // A push on port 1 must leave the editor without a configuration, since it follows port 0
    // alone.
    manager->PushEventConfig(1, "B");
    EXPECT_EQ(editor.GetConfig(), nullptr);
    manager->PushEventConfig(0, "A");
    EXPECT_STREQ(editor.GetConfig()->GetName(), "A");
    manager->PushEventConfig(0, "B");
    manager->PopEventConfig(0, "B");
    EXPECT_STREQ(editor.GetConfig()->GetName(), "A");
    manager->PopEventConfig(0, nullptr);
    EXPECT_EQ(editor.GetConfig(), nullptr);
    manager->PopEventConfig(1, nullptr);
}
#endif

TEST_F(ControllerManagerTest, MasksAreRemadeOnlyForALargerConfiguration) {
    ASSERT_NE(Load(test::OnFootConfig()), nullptr);  // 12 events
    LoadScheme("small", 0x20);
    manager->PushEventConfig(0, "small");
    EXPECT_EQ(manager->GetInfo(0).eventMask->GetSize(), 1u);
    manager->PushEventConfig(0, "onfoot");
    EXPECT_EQ(manager->GetInfo(0).eventMask->GetSize(), 12u);
    // The address is kept to tell a reused mask from a new one of equal size: "small" needs 1 bit,
    // and the 12-bit mask already there is large enough.
    const Bitmask* kept = manager->GetInfo(0).eventMask.get();
    manager->PushEventConfig(0, "small");
    EXPECT_EQ(manager->GetInfo(0).eventMask.get(), kept);
    manager->PopEventConfig(0, nullptr);
    manager->PopEventConfig(0, nullptr);
    manager->PopEventConfig(0, nullptr);
}

TEST_F(ControllerManagerTest, EventsAnswerPerPortAndForTheSpecialIds) {
    LoadScheme("A", 0x20);
    for (uint32_t j = 0; j < 4; ++j) pads::InsertPad(j);
    Tick();
    for (uint8_t p = 0; p < 4; ++p) ASSERT_TRUE(manager->PushEventConfig(p, "A"));
    const uint32_t press = CommonHash("press");
    // Holds A on the listed ports and releases it on the others, then ticks once so that the ports
    // change in the same frame.
    auto pressOn = [&](std::initializer_list<uint32_t> ports) {
        for (uint32_t j = 0; j < 4; ++j) {
            // A default state for each port makes a call absolute: nothing held by an earlier call
            // carries over.
            pads::PadState state;
            for (uint32_t on : ports)
                if (on == j) state.analog[pads::kAnalogA] = 200;
            Set(j, state);
        }
        Tick();
    };
    pressOn({2});
    EXPECT_TRUE(manager->IsEventHappening(2, press));
    EXPECT_TRUE(manager->IsEventJustTriggered(2, press));
    EXPECT_FALSE(manager->IsEventHappening(1, press));
    // Id 7 is satisfied by a single port. Id 5 needs all four, and id 8 stays false with port 2
    // alone but holds once ports 1 and 2 are both pressed.
    EXPECT_TRUE(manager->IsEventHappening(7, press));
    EXPECT_FALSE(manager->IsEventHappening(8, press));
    EXPECT_FALSE(manager->IsEventHappening(5, press));
    pressOn({1, 2});
    // Port 2 was already held in the previous tick, so only port 1 counts as newly triggered.
    EXPECT_FALSE(manager->IsEventJustTriggered(2, press));
    EXPECT_TRUE(manager->IsEventJustTriggered(1, press));
    EXPECT_TRUE(manager->IsEventHappening(8, press));
    pressOn({0, 1, 2, 3});
    EXPECT_TRUE(manager->IsEventHappening(5, press));
    EXPECT_TRUE(manager->IsButtonDown(5, 13));  // "Right_DPadDown" is A
    EXPECT_FALSE(manager->IsEventHappening(6, press));
    EXPECT_THAT(Reports(), HasSubstr("ControllerManager - Invalid special controller case: 6 is being tested on!\n"));
    // The event is happening on port 0 at this point, so the false answer comes from the third
    // argument, 2.
    EXPECT_FALSE(manager->CheckEventActivity(0, press, 2));
    for (uint8_t p = 0; p < 4; ++p) manager->PopEventConfig(p, nullptr);
    // With its stack empty the port answers false even though A is still held on the pad.
    EXPECT_FALSE(manager->IsEventHappening(0, press));
    if constexpr (test::kReportsChecks) {
        EXPECT_THAT(Asserts(),
                    ::testing::Contains("ControllerManager - WARNING: Player/Entity has no controller configuration defined!"));
    }
}

TEST_F(ControllerManagerTest, LogicalButtonsFollowTheirTable) {
    pads::InsertPad(0);
    Tick();
    pads::PadState state;
    state.analog[pads::kAnalogX] = 255;
    state.buttons = pads::kButtonBack;
    Set(0, state);
    Tick();
    EXPECT_TRUE(manager->IsButtonJustPressed(0, 10));  // "Right_DPadLeft" is X
    EXPECT_TRUE(manager->IsButtonDown(0, 1));          // "Select"
    EXPECT_FALSE(manager->IsButtonDown(0, 0));
    // Logical buttons run from 0 to 15; an index on either side of that range answers false.
    EXPECT_FALSE(manager->TestButton(0, 16, 1));
    EXPECT_FALSE(manager->TestButton(0, -1, 1));
    if constexpr (test::kReportsChecks) {
        EXPECT_THAT(Asserts(), ::testing::Contains("ControllerManager - Error: Invalid button 16 being tested on."));
    }
    Set(0, pads::PadState{});
    Tick();
    EXPECT_TRUE(manager->IsButtonJustReleased(0, 10));
}

TEST_F(ControllerManagerTest, SticksReadWithDeadZonesAndKeepTheirLastAngle) {
    pads::InsertPad(0);
    Tick();
    pads::PadState state;
    state.thumbLX = -32768;  // full left
    Set(0, state);
    Tick();
    EXPECT_FLOAT_EQ(manager->GetStickMagnitude(0, 0), 1.0f);
    // The angle is atan2(-x, -y), with x growing to the right and y downwards: full left is (-1,
    // 0), which gives atan2(1, 0).
    EXPECT_NEAR(manager->GetStickAngle(0, 0), M_PI / 2, 1e-6);  // left is +pi/2
    EXPECT_TRUE(manager->IsStickActive(0, 0));
    EXPECT_TRUE(manager->IsStickIdle(0, 1));
    EXPECT_TRUE(manager->IsStickActive(7, 0));
    EXPECT_FALSE(manager->IsStickActive(5, 0));
    state.thumbLX = -6554;  // -0.2: inside the 0.29 zone
    state.thumbLY = -29491;  // stored +0.9
    Set(0, state);
    Tick();
    // Starting at 9, a value no stick can produce, shows that both outputs are written, the zeroed
    // axis included.
    float x = 9, y = 9;
    manager->GetStickPosition(0, 0, x, y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_NEAR(y, 0.9f, 1e-4);
    state.thumbLY = 0;
    Set(0, state);
    Tick();
    EXPECT_FLOAT_EQ(manager->GetStickMagnitude(0, 0), 0.0f);
    // The stick is now inside the dead zone, so the angle of the last active frame stays. It was
    // taken from the raw axes, x = -0.2 included, although GetStickPosition gave that x as 0:
    // about 2.92 radians.
    EXPECT_NEAR(manager->GetStickAngle(0, 0), std::atan2(0.2, -0.9), 1e-4);
    // Sticks are numbered 0 and 1; higher numbers read as centred and inactive.
    EXPECT_FLOAT_EQ(manager->GetStickMagnitude(0, 2), 0.0f);
    EXPECT_FALSE(manager->IsStickActive(0, 3));
}

TEST_F(ControllerManagerTest, AMissingJoypadIsReportedAndResetsThePortEveryFrame) {
    LoadScheme("A", 0x20);
    ASSERT_TRUE(manager->PushEventConfig(1, "A"));
    // No pad was inserted, so this update finds no joypad for port 1, which has a configuration,
    // and puts its history back to entry 0.
    manager->Update();
    EXPECT_THAT(Reports(), HasSubstr("Controller #1 isn't found! Resetting Controller info for this controller."));
    EXPECT_EQ(manager->GetInfo(1).newest, 0u);
    manager->PopEventConfig(1, nullptr);
}

}  // namespace
