// The debug-fly machine on a started player: the step per update for each
// button combination, the proxy of each variant and its restoration, and
// the orbit camera's turn and zoom floor.
#include "modules/player/debugfly/playerdebugflysm.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modules/player/debugfly/debugflycamera.h"
#include "modules/player/playerdebug.h"
#include "physics/characterproxy.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using TOVU::StateMachineSys::PlayerDebugFlySM;

class PlayerDebugFlyTest : public test::PlayerFixture {
protected:
    Player* Flying(int32_t mode, uint32_t n = 1) {
        Player* p = MakePlayer(n, nullptr, {float(n) * 3.0f, 1, 0});
        if (p == nullptr) return nullptr;
        Ticks(2);
        debug.SetDebugFlyMode(mode);
        TickAll();
        return p;
    }
    static PlayerDebugFlySM* Machine(Player* p) {
        return static_cast<PlayerDebugFlySM*>(FindMachine(p, PlayerDebugFlySM::kClassID));
    }
    static void Hold(uint16_t buttons, bool a, bool x) {
        platform::input::PadState state;
        state.buttons = buttons;
        state.analog[platform::input::kAnalogA] = a ? 255 : 0;
        state.analog[platform::input::kAnalogX] = x ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }

    // The switches go before the event handlers close.
    void TearDown() override {
        debugOwner.reset();
        PlayerFixture::TearDown();
    }

    test::RecordingAssertHandler asserts;  // the test character has no idle animation
    std::unique_ptr<PlayerDebug> debugOwner = std::make_unique<PlayerDebug>();
    PlayerDebug& debug = *debugOwner;
};

// Start raises by speed x 0.15 per update, whatever the frame time; A beats
// X; start and back together cancel.
TEST_F(PlayerDebugFlyTest, EachUpdateStepsBySpeedForTheButtonsHeld) {
    Player* p = Flying(PlayerDebug::FLY_NO_COLLISION);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(Machine(p), nullptr);
    namespace P = platform::input;
    const struct {
        uint16_t buttons;
        bool a, x;
        float dt;
        float rise;
    } cases[] = {
        {P::kButtonStart, false, false, kFrame, 0.7f * 0.15f},
        {P::kButtonStart, false, false, kFrame * 3.0f, 0.7f * 0.15f},
        {P::kButtonStart, false, true, kFrame, 3.75f * 0.15f},
        {P::kButtonStart, true, true, kFrame, 0.1f * 0.15f},
        {P::kButtonBack, false, false, kFrame, -0.7f * 0.15f},
        {uint16_t(P::kButtonStart | P::kButtonBack), false, false, kFrame, 0.0f},
    };
    for (const auto& c : cases) {
        Hold(c.buttons, c.a, c.x);
        TickAll(c.dt);  // the pads see the buttons
        const float before = p->GetPosition().y;
        TickAll(c.dt);
        EXPECT_NEAR(p->GetPosition().y - before, c.rise, 1e-4f) << c.buttons << " " << c.a << c.x << " " << c.dt;
    }
}

TEST_F(PlayerDebugFlyTest, TheVariantsSetTheProxyAndSwitchingOffRestoresIt) {
    uint32_t n = 0;
    for (int32_t mode : {PlayerDebug::FLY_TOUCH_TRIGGERS, PlayerDebug::FLY_NO_COLLISION}) {
        Player* p = Flying(mode, ++n);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(Machine(p), nullptr);
        CharacterProxy* proxy = p->GetCharacterProxy();
        EXPECT_EQ(proxy->HasNoGravity(), mode == PlayerDebug::FLY_TOUCH_TRIGGERS) << mode;
        EXPECT_EQ(proxy->IsKinematic(), mode == PlayerDebug::FLY_NO_COLLISION) << mode;
        EXPECT_NE(Machine(p)->GetCameraInfo(), nullptr);
        debug.SetDebugFlyMode(PlayerDebug::FLY_OFF);
        Ticks(2);
        EXPECT_EQ(Machine(p), nullptr);
        EXPECT_FALSE(proxy->HasNoGravity());
        EXPECT_FALSE(proxy->IsKinematic());
        EXPECT_STREQ(p->GetRootStateMachine()->GetStateName(), "main");
    }
}

// A full right stick turns the offset at 135 degrees a second; pushing in
// stops at a squared distance of 0.5 while pulling out always works.
TEST_F(PlayerDebugFlyTest, TheOrbitCameraTurnsPerSecondAndStopsClosingIn) {
    // The viewport's view is at the origin: the offset starts level.
    Player* p = MakePlayer(1, nullptr, {2, 0, 0});
    ASSERT_NE(p, nullptr);
    DebugFlyCameraInfo info;
    info.SetTarget(p);
    DebugFlyCamera camera(&info);
    camera.SetTarget(p);
    camera.Start(0, 0);
    platform::input::PadState state;
    state.thumbRX = -32767;  // negated: a positive turn
    ASSERT_TRUE(platform::input::SetPadState(0, state));
    input->Update(kFrame);
    const QvV3d start = camera.GetOffset();
    camera.Update(0.5f);
    const float turned = std::atan2(camera.GetOffset().x, camera.GetOffset().z) - std::atan2(start.x, start.z);
    EXPECT_NEAR(std::fabs(turned), 2.3561945f * 0.5f * 32767.0f / 32768.0f, 2e-2f);

    state = platform::input::PadState{};
    state.thumbRY = 32767;  // up on the stick: zoom below 1, closing in
    ASSERT_TRUE(platform::input::SetPadState(0, state));
    input->Update(kFrame);
    for (int i = 0; i < 400; ++i) camera.Update(kFrame);
    const float nearSq = QvV3dDot(camera.GetOffset(), camera.GetOffset());
    EXPECT_LE(nearSq, 0.5f);
    EXPECT_GT(nearSq, 0.5f * 0.97f * 0.97f);
}

}  // namespace
