// The player's gadget pilot machine over a gadget in the player's hands:
// launch and recall with everything restored, detonation beating recall,
// destruction beating both, and the out-of-range count.
#include "modules/player/whirlet/playerwhirletsm.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/player/whirlet/whirletcamera.h"
#include "tests/modules/whirlet/whirletfixture.h"
#include "tests/support/recording.h"

namespace {

using TOVU::StateMachineSys::PlayerWhirletSM;

class PlayerWhirletTest : public test::WhirletTest {
protected:
    void SetUp() override {
        WhirletTest::SetUp();
        if (HasFatalFailure()) return;
        // The player's character has no gadget animations; their plays report.
        asserts = std::make_unique<test::RecordingAssertHandler>();
    }
    void TearDown() override {
        asserts.reset();
        WhirletTest::TearDown();
    }
    // The pad: right trigger (use item, logical 5) and X (focus, logical 10).
    static void Buttons(bool use, bool recall) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogRightTrigger] = use ? 255 : 0;
        state.analog[platform::input::kAnalogX] = recall ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    // The players' tick, then each gadget's.
    void Frame() {
        TickAll();
        for (Whirlet* g : gadgets) CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), g);
    }
    void Press(bool use, bool recall) {
        Buttons(use, recall);
        Frame();
        Buttons(false, false);
    }
    // Player 1 holding a gadget, then launching it; the machine in "flying".
    Player* Flying(Whirlet*& w) {
        Player* p = MakePlayer(1);
        w = MakeWhirlet(1, {3.0f, 0.2f, 0.0f});
        if (p == nullptr || w == nullptr || !w->PickUp(p, false)) return nullptr;
        p->SetActiveItem(w);
        Frame();
        Frame();
        Press(true, false);
        for (int i = 0; i < 30 && State(p) != "flying"; ++i) Frame();
        return p;
    }
    static PlayerWhirletSM* Machine(Player* p) {
        return static_cast<PlayerWhirletSM*>(FindMachine(p, PlayerWhirletSM::kClassID));
    }
    static std::string State(Player* p) {
        PlayerWhirletSM* m = Machine(p);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    using WhirletTest::State;

    std::unique_ptr<test::RecordingAssertHandler> asserts;
};

TEST_F(PlayerWhirletTest, LaunchFliesUnderTheGadgetCameraAndRecallRestoresThePlayer) {
    Whirlet* w = nullptr;
    Player* p = Flying(w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(LowerBodyState(p), "whirlet");
    ASSERT_EQ(State(p), "flying");
    PlayerWhirletSM* m = Machine(p);
    EXPECT_EQ(m->GetWhirlet(), w) << "the last unit is the item itself";
    ASSERT_NE(m->GetCameraInfo(), nullptr);
    EXPECT_STREQ(m->GetCameraInfo()->GetName(), "Jetpack Camera");
    EXPECT_EQ(*p->GetLogicalInfo() & 63u, 0u);
    EXPECT_NE(State(w), "") << "the gadget runs its own machine";

    Press(false, true);
    for (int i = 0; i < 5 && Machine(p) != nullptr; ++i) Frame();
    EXPECT_EQ(Machine(p), nullptr);
    EXPECT_EQ(*p->GetLogicalInfo() & 63u, 63u);
    EXPECT_EQ(w->GetOwner(), nullptr) << "recalled: the gadget lets the owner go";
    EXPECT_FALSE(w->IsDestroyed());
}

TEST_F(PlayerWhirletTest, DetonateBeatsRecallAndEndsOnceTheGadgetIsGone) {
    Whirlet* w = nullptr;
    Player* p = Flying(w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(State(p), "flying");
    Press(true, true);
    EXPECT_EQ(State(p), "waitForDeath");
    EXPECT_TRUE(w->IsDestroyed());
}

TEST_F(PlayerWhirletTest, DestructionBeatsDetonateAndRecall) {
    Whirlet* w = nullptr;
    Player* p = Flying(w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(State(p), "flying");
    Damage(w, 1.0e6f);
    ASSERT_TRUE(w->IsDestroyed());
    Press(true, true);
    EXPECT_EQ(State(p), "waitForDeath");
}

// Out of range from game time 0 on: the count starts at 0 (a valid time),
// returning into range resets it, and leaving again counts afresh.
TEST_F(PlayerWhirletTest, TheOutOfRangeCountStartsAtZeroAndResetsInRange) {
    Whirlet* w = nullptr;
    Player* p = Flying(w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(State(p), "flying");
    PlayerWhirletSM* m = Machine(p);
    const uint32_t timeout = w->GetOutOfRangeTime();
    ASSERT_GT(timeout, 100u);
    const QvV3d home = w->GetPosition();
    g_gameTime.gameMs = 0u - 33u;  // the next tick runs at 0
    w->SetPosition({home.x + w->GetRange() + 10.0f, home.y, home.z});
    Frame();
    ASSERT_TRUE(m->IsOutOfRangeTimed());
    EXPECT_EQ(m->GetOutOfRangeStartTime(), 0u);
    w->SetPosition(home);
    Frame();
    EXPECT_FALSE(m->IsOutOfRangeTimed());
    w->SetPosition({home.x + w->GetRange() + 10.0f, home.y, home.z});
    Frame();
    const uint32_t restart = m->GetOutOfRangeStartTime();
    EXPECT_EQ(restart, g_gameTime.gameMs);
    while (g_gameTime.gameMs - restart < timeout && State(p) == "flying") Frame();
    EXPECT_EQ(State(p), "waitForDeath");
    EXPECT_GE(g_gameTime.gameMs - restart, timeout);
}

// A resting gadget with a clear view: the camera sits behind and above it
// by its settings, 0.18 further forward, with the field of view in radians.
TEST_F(PlayerWhirletTest, TheGadgetCameraTrailsByItsSettingsWithTheForwardOffset) {
    Whirlet* w = MakeWhirlet(1, {3.0f, 2.0f, 0.0f});
    ASSERT_NE(w, nullptr);
    WhirletCameraInfo info;
    info.SetWhirlet(w);
    WhirletCamera camera(&info);
    camera.SetWhirlet(w);
    camera.Start(0, 0);
    const WhirletCameraParams& s = w->GetCameraParams();
    QvMatrix m;
    w->GetMatrixCopy(m);
    const QvV3d expected = QvV3dSum(QvV3dSum(m.pos, QvV3dScaled(m.at, -s.distance - 0.18f)), QvV3dScaled(m.up, s.height));
    EXPECT_NEAR(camera.GetPosition().x, expected.x, 1e-4f);
    EXPECT_NEAR(camera.GetPosition().y, expected.y, 1e-4f);
    EXPECT_NEAR(camera.GetPosition().z, expected.z, 1e-4f);
    EXPECT_FLOAT_EQ(camera.GetPullIn(), 1.0f);
    EXPECT_NEAR(camera.GetFieldOfView(), s.fieldOfView * 3.14159265f / 180.0f, 1e-6f);
    EXPECT_STREQ(info.GetName(), "Jetpack Camera");
}

}  // namespace
