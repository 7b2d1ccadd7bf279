// The player's gadget pilot machine over a gadget in the player's hands:
// launch and recall with everything restored, detonation beating recall,
// destruction beating both, and the out-of-range count; the gadget camera's
// pull-in, ease-out and snap; and the whole flight from a stack of two.
#include "modules/player/whirlet/playerwhirletsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "modules/player/whirlet/whirletcamera.h"
#include "physics/collisionfilter.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/platform/physics/kitscene.h"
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

// A gadget camera over the gadget, not started, outside any viewport.
struct GadgetView {
    explicit GadgetView(Whirlet* w) {
        info.SetWhirlet(w);
        camera.SetWhirlet(w);
    }
    WhirletCameraInfo info;
    WhirletCamera camera{&info};
};

// A resting gadget with a clear view: the camera sits behind and above it
// by its settings (from the gadget's own position, not the origin), 0.18
// further forward, with the field of view in radians.
TEST_F(PlayerWhirletTest, TheGadgetCameraTrailsByItsSettingsWithTheForwardOffset) {
    Whirlet* w = MakeWhirlet(1, {3.0f, 2.0f, 0.0f});
    ASSERT_NE(w, nullptr);
    GadgetView view(w);
    WhirletCamera& camera = view.camera;
    camera.Start(0, 0);
    const WhirletCameraParams& s = w->GetCameraParams();
    QvMatrix m;
    w->GetMatrixCopy(m);
    const QvV3d at = w->GetPosition();
    ASSERT_NEAR(at.y, 2.0f, 1e-4f);
    const QvV3d expected = QvV3dSum(QvV3dSum(at, QvV3dScaled(m.at, -s.distance - 0.18f)), QvV3dScaled(m.up, s.height));
    EXPECT_NEAR(camera.GetPosition().x, expected.x, 1e-4f);
    EXPECT_NEAR(camera.GetPosition().y, expected.y, 1e-4f);
    EXPECT_NEAR(camera.GetPosition().z, expected.z, 1e-4f);
    EXPECT_FLOAT_EQ(camera.GetPullIn(), 1.0f);
    EXPECT_NEAR(camera.GetFieldOfView(), s.fieldOfView * 3.14159265f / 180.0f, 1e-6f);
    EXPECT_STREQ(view.info.GetName(), "Jetpack Camera");
}

// A fixed box of level geometry (layer 1).
PhysicsKit::RigidBody* Block(PhysicsKit::World& world, const QvV3d& centre, const QvV3d& half) {
    auto* box = new PhysicsKit::BoxShape({half.x, half.y, half.z}, 0.0f);
    PhysicsKit::RigidBody* body = test::AddBody(world, box, test::Point(centre.x, centre.y, centre.z),
                                                PhysicsKit::MOTION_FIXED, CollisionFilter::MakeFilterInfo(1, 0, 0));
    box->RemoveReference();
    return body;
}

// The gadget rests at (3, 2, 0) facing +z, so its wanted camera point is
// (3, 2.25, -1). An obstacle just beside that line stops the camera's box
// but not the ray: the camera pulls in at 12 x the frame time toward the
// free fraction and eases back out at 1 x once it is gone; a wall across
// the line stops the ray too, and the camera jumps to the free fraction.
TEST_F(PlayerWhirletTest, TheGadgetCameraPullsInTwelveTimesFasterThanItEasesOutAndSnapsBehindWalls) {
    Whirlet* w = MakeWhirlet(1, {3.0f, 2.0f, 0.0f});
    ASSERT_NE(w, nullptr);
    GadgetView view(w);
    WhirletCamera& camera = view.camera;
    camera.Start(0, 0);
    ASSERT_FLOAT_EQ(camera.GetPullIn(), 1.0f);
    const QvV3d p{3.0f, 2.0f, 0.0f};
    const QvV3d wanted{3.0f, 2.25f, -1.0f};
    ASSERT_NEAR(w->GetPosition().x, p.x, 1e-4f);
    ASSERT_NEAR(w->GetPosition().y, p.y, 1e-4f);
    constexpr float dt = 1.0f / 30.0f;

    PhysicsKit::RigidBody* beside = Block(*world, {3.13f, 2.0f, -0.5f}, {0.05f, 1.0f, 0.1f});
    ASSERT_NE(beside, nullptr);
    const float free = camera.Cast(p, wanted, nullptr);
    ASSERT_GT(free, 0.1f);
    ASSERT_LT(free, 0.9f);
    camera.Update(dt);
    const float pulled = 1.0f + (free - 1.0f) * 12.0f * dt;
    EXPECT_NEAR(camera.GetPullIn(), pulled, 1e-4f) << "pulled in by 12 x dt, no snap: the ray is clear";
    world->RemoveEntity(beside);
    camera.Update(dt);
    EXPECT_NEAR(camera.GetPullIn(), pulled + (1.0f - pulled) * dt, 1e-4f) << "eased out by 1 x dt";

    PhysicsKit::RigidBody* across = Block(*world, {3.0f, 2.0f, -0.5f}, {1.0f, 1.0f, 0.05f});
    ASSERT_NE(across, nullptr);
    const float blocked = camera.Cast(p, wanted, nullptr);
    ASSERT_LT(blocked, 0.9f);
    camera.Update(dt);
    EXPECT_NEAR(camera.GetPullIn(), blocked, 1e-4f) << "the ray hit: at the free fraction at once";
    world->RemoveEntity(across);
}

// Starting is a step of one second: the pull-in stops at the free fraction
// rather than passing it (which would put the camera beyond the gadget).
TEST_F(PlayerWhirletTest, AGadgetCameraStartedBesideAnObstacleStopsAtTheFreeFraction) {
    Whirlet* w = MakeWhirlet(1, {3.0f, 2.0f, 0.0f});
    ASSERT_NE(w, nullptr);
    PhysicsKit::RigidBody* beside = Block(*world, {3.13f, 2.0f, -0.5f}, {0.05f, 1.0f, 0.1f});
    ASSERT_NE(beside, nullptr);
    GadgetView view(w);
    WhirletCamera& camera = view.camera;
    const float free = camera.Cast({3.0f, 2.0f, 0.0f}, {3.0f, 2.25f, -1.0f}, nullptr);
    ASSERT_LT(free, 0.9f);
    camera.Start(0, 0);
    EXPECT_NEAR(camera.GetPullIn(), free, 1e-4f);
    EXPECT_LT(camera.GetPosition().z, 0.0f) << "still behind the gadget";
    world->RemoveEntity(beside);
}

// The whole flight: from a stack of two in the player's hands one gadget
// takes off under the gadget camera, flies forward on the stick and is
// recalled; the player keeps the other, stands idle and sees his own view.
TEST_F(PlayerWhirletTest, OneGadgetOfAStackLaunchesFliesOnTheStickAndIsRecalled) {
    Player* p = MakePlayer(1);
    Whirlet* stack = MakeWhirlet(1, {3.0f, 0.2f, 0.0f}, [](test::AttributePacketBuilder& b) {
        b.Section("PickupItem").U32(Item::CMD_Amount, 2).U32(Item::CMD_MaxAmount, 2);
    });
    ASSERT_TRUE(p != nullptr && stack != nullptr);
    ASSERT_EQ(stack->GetAmount(), 2u);
    ASSERT_TRUE(stack->PickUp(p, false));
    p->SetActiveItem(stack);
    Frame();
    Frame();
    Press(true, false);
    for (int i = 0; i < 30 && State(p) != "flying"; ++i) Frame();
    ASSERT_EQ(LowerBodyState(p), "whirlet");
    ASSERT_EQ(State(p), "flying");
    PlayerWhirletSM* m = Machine(p);
    Whirlet* flown = m->GetWhirlet();
    ASSERT_NE(flown, nullptr);
    if (std::find(gadgets.begin(), gadgets.end(), flown) == gadgets.end()) gadgets.push_back(flown);
    EXPECT_NE(flown, stack) << "a unit split off the stack";
    EXPECT_EQ(stack->GetAmount(), 1u);
    EXPECT_EQ(p->GetActiveItem(), static_cast<Item*>(stack));
    ASSERT_NE(m->GetCameraInfo(), nullptr);
    EXPECT_STREQ(m->GetCameraInfo()->GetName(), "Jetpack Camera");

    // The left stick forward flies it along its heading.
    const QvV3d start = flown->GetPosition();
    platform::input::PadState forward;
    forward.thumbLY = 32767;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(platform::input::SetPadState(0, forward));
        Frame();
    }
    const QvV3d moved = QvV3dDifference(flown->GetPosition(), start);
    EXPECT_GT(std::sqrt(moved.x * moved.x + moved.z * moved.z), 0.5f) << "the stick reaches the gadget";
    EXPECT_EQ(State(p), "flying");

    Press(false, true);
    for (int i = 0; i < 10 && Machine(p) != nullptr; ++i) Frame();
    EXPECT_EQ(Machine(p), nullptr);
    for (int i = 0; i < 5 && LowerBodyState(p) != "idle"; ++i) Frame();
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_EQ(*p->GetLogicalInfo() & 63u, 63u);
    EXPECT_EQ(flown->GetOwner(), nullptr) << "recalled: the gadget lets the owner go";
    EXPECT_EQ(p->GetActiveItem(), static_cast<Item*>(stack)) << "the other stays in hand";
    EXPECT_EQ(stack->GetAmount(), 1u);
}

}  // namespace
