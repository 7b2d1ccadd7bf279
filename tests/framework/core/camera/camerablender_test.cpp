// Camera descriptions and the blender, with recording camera kinds.
#include "framework/core/camera/camerablender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "tests/framework/core/camera/testcameras.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::AttributePacketBuilder;
using test::g_log;
using test::TestCamera;
using test::TestInfo;

// Drives a real CameraBlender by hand, with no manager ticking it. Tests push and pop
// descriptions, advance the shared game clock through Tick, then read slots, weights, the blended
// view and g_log, in which the recording cameras note their starts, updates and deletions. Pushes
// and pops made between ticks change the stack at once, while weights and the removal of replaced
// stack cameras wait for the next Tick. The fixture owns the descriptions made by Make, so a test
// that lets something else delete a description has to create it with new instead.
class CameraBlenderTest : public test::SimManagerTest {
protected:
    // The log and the clock are globals shared between tests, so both are reset before the blender
    // exists. A start time of 1000 ms keeps later sums simple: Tick(500) moves the clock to 1500.
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        g_log.clear();
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = 0.0f;
        blender = std::make_unique<CameraBlender>();
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    }
    // The blender goes first because its stack and its live cameras refer to the descriptions in
    // infos; deleting those first would leave it with dangling pointers during its own
    // destruction. The base fixture is torn down last, mirroring SetUp.
    void TearDown() override {
        blender.reset();
        for (CameraInfo* info : infos) delete info;
        ClearDebugDraw();
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 0);
        test::SimManagerTest::TearDown();
    }
    // The returned pointer stays valid until TearDown and must not be deleted by the test or
    // marked delete-on-pop, since it would then be freed twice.
    TestInfo* Make(const char* name, QvV3d position, QvV3d rotation = {0, 0, 0}, float fov = 1.0f,
                   bool modifier = false) {
        TestInfo* info = new TestInfo(name, position, rotation, fov, modifier);
        infos.push_back(info);
        return info;
    }
    // Advances the game clock and updates.
    void Tick(uint32_t ms) {
        g_gameTime.gameMs += ms;
        g_gameTime.gameDeltaSeconds = static_cast<float>(ms) / 1000.0f;
        blender->Update();
    }
    // Counts occupied slots, not stack entries: a camera that has been cut away still counts until
    // the next update frees it.
    int Live() const {
        int n = 0;
        for (uint32_t i = 0; i < MAX_CAMERA_BLENDS; ++i) n += blender->GetActiveCamera(i).camera != nullptr;
        return n;
    }
    // The cast holds because the cameras in these slots come from TestInfo descriptions. With two
    // cameras of the same name the lowest slot wins. The result for a missing camera lies outside
    // the 0 to 1 range of real weights, so it cannot pass for a faded-out one.
    float WeightOf(const std::string& name) const {
        for (uint32_t i = 0; i < MAX_CAMERA_BLENDS; ++i) {
            const auto& slot = blender->GetActiveCamera(i);
            if (slot.camera != nullptr && static_cast<TestCamera*>(slot.camera)->name == name) return slot.weight;
        }
        return -1.0f;  // no camera
    }
    // Matches a whole entry anywhere in the log, so it says nothing about order or repeats; tests
    // that care about those compare g_log itself.
    bool Logged(const std::string& entry) const {
        return std::find(g_log.begin(), g_log.end(), entry) != g_log.end();
    }

    test::RecordingAssertHandler asserts;
    std::unique_ptr<CameraBlender> blender;
    std::vector<CameraInfo*> infos;
};

TEST_F(CameraBlenderTest, FirstPushStartsAtOnceAndALinearBlendHandsOver) {
    TestInfo* a = Make("A", {0, 0, 0}, {0, 0, 0}, 1.0f);
    TestInfo* b = Make("B", {10, 0, 0}, {0, 0, 0}, 2.0f);
    EXPECT_FLOAT_EQ(blender->GetFieldOfView(), 0.9599311f);
    // The one-second blend has no effect here: with no earlier view to blend from, A takes full
    // weight immediately. In the log entry the first number follows the player index of the push,
    // and the second is 1 for this first camera but 0 for B, which takes over from another
    // description.
    blender->PushCameraInfo(2, a, 1.0f, CAMERA_BLEND_LINEAR);
    EXPECT_TRUE(Logged("start A 2 1"));
    EXPECT_FLOAT_EQ(blender->GetFieldOfView(), 1.0f);  // copied before any update
    Tick(1000);

    blender->PushCameraInfo(2, b, 1.0f, CAMERA_BLEND_LINEAR);
    EXPECT_TRUE(Logged("start B 2 0"));
    EXPECT_EQ(blender->GetActiveCameraIndex(), 2u);  // A in slot 1, B next in ring order
    // Halfway through B's second the linear curve gives B 0.5 and leaves A 1 - 0.5. The position
    // is then 0 x 0.5 + 10 x 0.5 = 5 and the field of view 1 x 0.5 + 2 x 0.5 = 1.5.
    Tick(500);
    EXPECT_NEAR(WeightOf("A"), 0.5f, 1e-5f);
    EXPECT_NEAR(WeightOf("B"), 0.5f, 1e-5f);
    EXPECT_NEAR(blender->GetPosition().x, 5.0f, 1e-4f);
    EXPECT_NEAR(blender->GetFieldOfView(), 1.5f, 1e-5f);
    // B reaches weight 1 exactly at the end of its duration, and the same update deletes A's
    // camera, whose weight has dropped to nothing.
    Tick(500);
    EXPECT_TRUE(Logged("delete A"));
    EXPECT_FLOAT_EQ(WeightOf("B"), 1.0f);
    EXPECT_FLOAT_EQ(blender->GetPosition().x, 10.0f);
}

TEST_F(CameraBlenderTest, ANewPushMidBlendTakesTheNextSlotAndFadesBothOthers) {
    TestInfo* a = Make("A", {0, 0, 0});
    TestInfo* b = Make("B", {10, 0, 0});
    TestInfo* c = Make("C", {0, 10, 0});
    blender->PushCameraInfo(0, a, 0.0f, CAMERA_BLEND_CUT);
    blender->PushCameraInfo(0, b, 1.0f, CAMERA_BLEND_LINEAR);
    Tick(500);
    // C arrives while A and B both stand at 0.5. From here their weights are scaled down together
    // and B's own blend no longer advances; otherwise B would have gained on A by the next check.
    blender->PushCameraInfo(0, c, 1.0f, CAMERA_BLEND_LINEAR);
    EXPECT_EQ(Live(), 3);
    EXPECT_EQ(blender->GetActiveCameraIndex(), 3u);
    // C is at 0.5, so the two older cameras share the rest: 0.5 x (1 - 0.5) = 0.25 each. The three
    // weights still add up to 1.
    Tick(500);
    EXPECT_NEAR(WeightOf("A"), 0.25f, 1e-5f);
    EXPECT_NEAR(WeightOf("B"), 0.25f, 1e-5f);
    EXPECT_NEAR(WeightOf("C"), 0.5f, 1e-5f);
    Tick(500);
    EXPECT_EQ(Live(), 1);
    EXPECT_FLOAT_EQ(WeightOf("C"), 1.0f);
}

TEST_F(CameraBlenderTest, ACutReplacesTheViewAndFreesTheOldCameraNextUpdate) {
    TestInfo* a = Make("A", {1, 0, 0});
    TestInfo* b = Make("B", {2, 0, 0});
    blender->PushCameraInfo(0, a, 0.0f, CAMERA_BLEND_CUT);
    blender->PushCameraInfo(0, b, -1.0f, CAMERA_BLEND_LINEAR);  // below zero: at once too
    // The replaced camera keeps its slot until an update runs. That update frees it before cameras
    // are updated, which is why the log never shows an update for A.
    EXPECT_EQ(Live(), 2);
    Tick(16);
    EXPECT_EQ(Live(), 1);
    EXPECT_FALSE(Logged("update A"));
    EXPECT_FLOAT_EQ(blender->GetPosition().x, 2.0f);
}

TEST_F(CameraBlenderTest, StackRules) {
    TestInfo* a = Make("A", {0, 0, 0});
    TestInfo* b = Make("B", {0, 0, 0});
    // The entry directly below the top is not pushed again; the top itself is.
    blender->PushCameraInfo(0, a, 0.0f, 0);
    blender->PushCameraInfo(0, b, 0.0f, 0);
    // The stack is A, B at this point and A lies directly below the top, so the push is skipped
    // and the top index stays 1. Pushing B, the top itself, is accepted and gives A, B, B.
    blender->PushCameraInfo(0, a, 0.0f, 0);
    EXPECT_EQ(blender->GetStackTop(), 1);
    blender->PushCameraInfo(0, b, 0.0f, 0);
    EXPECT_EQ(blender->GetStackTop(), 2);
    // Null is ignored; a full stack drops the push; both assert.
    blender->PushCameraInfo(0, nullptr, 0.0f, 0);
    blender->PopCameraInfo(0, nullptr, 0.0f, 0, 0);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"cameraInfo", "cameraInfo"}));
    // Three entries are on the stack, so five of these seven pushes fill indices 3 to 7 and the
    // last two are refused. With the two null calls above that makes four assertions. A new
    // description per push keeps the duplicate rule out of the count.
    for (int i = 0; i < 7; ++i) blender->PushCameraInfo(0, Make("more", {0, 0, 0}), 0.0f, 0);
    EXPECT_EQ(blender->GetStackTop(), 7);
    EXPECT_EQ(asserts.reports.size(), test::Reported(4));  // two pushes past the eighth entry
    // Popping what is not on the stack does nothing.
    TestInfo* absent = Make("X", {0, 0, 0});
    blender->PopCameraInfo(0, absent, 0.0f, 0, 0);
    EXPECT_EQ(blender->GetStackTop(), 7);
}

TEST_F(CameraBlenderTest, ANonInterruptableTopKeepsNewEntriesUnderIt) {
    TestInfo* base = Make("Base", {1, 0, 0});
    TestInfo* locked = Make("Locked", {2, 0, 0});
    TestInfo* waiting = Make("Waiting", {3, 0, 0});
    AttributePacketBuilder packet;
    // The lock comes from the description's attribute 0. The value 7 sets it here, 1 does so in
    // the registered class test, and 0 leaves a description interruptable.
    packet.Create("CameraInfo").Instance(test::kGuidA).Section("CameraInfo").U32(0, 7);
    const std::vector<uint8_t> bytes = packet.Build();
    locked->HandleAttributes(test::AsPacket(bytes));
    ASSERT_TRUE(locked->IsNonInterruptable());

    blender->PushCameraInfo(0, base, 0.0f, 0);
    blender->PushCameraInfo(0, locked, 0.0f, 0);
    Tick(16);
    g_log.clear();
    // The new entry is inserted at index 1 and the locked one moves up to index 2. Since the top
    // has not changed, no camera starts and the view stays with the locked description.
    blender->PushCameraInfo(0, waiting, 0.0f, 0);
    EXPECT_TRUE(g_log.empty());  // nothing starts
    EXPECT_EQ(blender->GetStackEntry(1), waiting);
    EXPECT_EQ(blender->GetStackEntry(2), locked);
    // Under a locked top the duplicate check reaches one entry deeper than usual, because new
    // entries land below the top. Had either push been accepted, the top index would be 3.
    blender->PushCameraInfo(0, waiting, 0.0f, 0);  // already just below the top
    blender->PushCameraInfo(0, base, 0.0f, 0);     // two below the top
    EXPECT_EQ(blender->GetStackTop(), 2);
    Tick(16);
    EXPECT_FLOAT_EQ(blender->GetPosition().x, 2.0f);

    // Removing the lock exposes the entry that was waiting beneath it, and that entry starts its
    // camera only now.
    blender->PopCameraInfo(0, locked, 0.0f, 0, 0);
    EXPECT_TRUE(Logged("start Waiting 0 0"));
    Tick(16);
    EXPECT_FLOAT_EQ(blender->GetPosition().x, 3.0f);
}

TEST_F(CameraBlenderTest, PopsBelowTheTopRestartTheTopAndDeleteOnPopFreesTheDescription) {
    TestInfo* a = Make("A", {0, 0, 0});
    TestInfo* b = Make("B", {0, 0, 0});
    blender->PushCameraInfo(0, a, 0.0f, 0);
    blender->PushCameraInfo(0, b, 0.0f, 0);
    Tick(16);
    g_log.clear();
    // B is the top before and after this pop, yet it gets a new camera, so the requested blend
    // runs from B's old camera to its new one. B also moves down from index 1 to 0.
    blender->PopCameraInfo(0, a, 0.5f, CAMERA_BLEND_EASE, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"start B 0 1"}));  // a fresh camera for the same top
    EXPECT_EQ(blender->GetStackTop(), 0);

    // A run-time description handed over with delete-on-pop dies on its pop.
    TestInfo* temp = new TestInfo("T", {0, 0, 0});
    temp->SetDeleteOnPop(true);
    blender->PushCameraInfo(0, temp, 0.0f, 0);
    blender->PopCameraInfo(0, temp, 0.0f, 0, 0);
    EXPECT_EQ(blender->GetStackTop(), 0);
    EXPECT_EQ(blender->GetStackEntry(1), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
    // Its camera lives on, printing as an invalid description (the retail
    // build prints no debug text).
    ClearDebugDraw();
    blender->PrintCameraStack();
    if constexpr (test::kDevelopmentTools) {
        EXPECT_NE(GetDebugScreenText().find("<invalid camera info>"), std::string::npos);
    } else {
        EXPECT_EQ(GetDebugScreenText(), "");
    }
}

// A description about to end is let go of at once, during the update too:
// its queued pop becomes a cut to the top where it stood, so a push queued
// after it still blends last; a description only queued leaves nothing;
// its camera is not updated again.
TEST_F(CameraBlenderTest, ADescriptionDroppedDuringTheUpdateIsCutAwayInTheQueuesOrder) {
    TestInfo* a = Make("A", {0, 0, 0});
    TestInfo* c = Make("C", {7, 0, 0});
    TestInfo* shake = Make("M", {0, 0, 0}, {0, 0, 0}, 0.0f, true);
    // Neither b nor d goes into infos, since the callback below deletes both.
    auto* b = new TestInfo("B", {5, 0, 0});
    auto* d = new TestInfo("D", {9, 0, 0});
    blender->PushCameraInfo(0, a, 0.0f, 0);
    blender->PushCameraInfo(0, b, 0.0f, 0);
    blender->PushCameraInfo(0, shake, 0.0f, 0);
    // Frees A's camera, which B's cut replaced, so B and the modifier are the ones left to update
    // in the next tick.
    Tick(16);
    // The modifier's camera updates last, after B's.
    shake->onUpdate = [&] {
        // The modifier stays live and its callback runs again on the later tick, when b has
        // already been deleted; without this return it would use a dead description.
        if (b == nullptr) return;
        // Three actions are queued: pop B, push C, push D. Dropping D erases its push, and
        // dropping B turns the one-second pop into an immediate cut back to A. What runs after the
        // update is therefore the cut to A and then the push of C, which leaves C as the top.
        blender->PopCameraInfo(0, b, 1.0f, CAMERA_BLEND_LINEAR, 0);
        blender->PushCameraInfo(0, c, 0.0f, 0);
        blender->PushCameraInfo(0, d, 0.0f, 0);
        blender->DropCameraInfo(0, d);
        delete d;
        blender->DropCameraInfo(0, b);
        EXPECT_FALSE(blender->HoldsCameraInfo(b));
        delete b;  // as its owner does at once: its camera stays the blender's
        b = nullptr;
    };
    g_log.clear();
    Tick(16);
    // Both starts follow both updates, which shows that the queue waits for the update to end. D
    // has no entry because its push was withdrawn.
    EXPECT_EQ(g_log, (std::vector<std::string>{"update B", "update M", "start A 0 0", "start C 0 0"}));
    ASSERT_EQ(blender->GetStackTop(), 1);
    EXPECT_EQ(blender->GetStackEntry(0), a);
    EXPECT_EQ(blender->GetStackEntry(1), c);
    g_log.clear();
    Tick(16);
    EXPECT_FALSE(Logged("update B"));
    EXPECT_FLOAT_EQ(blender->GetPosition().x, 7.0f);
    EXPECT_TRUE(asserts.reports.empty());
    blender->PopCameraInfo(0, shake, 0.0f, 0, 0);
}

TEST_F(CameraBlenderTest, ChangesDuringTheUpdateRunAfterIt) {
    TestInfo* a = Make("A", {0, 0, 0});
    TestInfo* b = Make("B", {5, 0, 0});
    blender->PushCameraInfo(0, a, 0.0f, 0);
    blender->PushCameraInfo(0, b, 0.0f, 0);
    Tick(16);
    // B pops itself during its update, as an animation that has ended does;
    // the blender holds B until the queued pop has run, and a description
    // whose push is queued from then on.
    TestInfo* d = Make("D", {0, 0, 0});
    // Both pairs of calls are queued, so the stack is untouched while the callback runs. The
    // blender must report queued descriptions as held, or an owner that asks first could delete
    // one that the queue still points to.
    b->onUpdate = [&] {
        blender->PopCameraInfo(0, b, 0.0f, 0, 0);
        g_log.push_back("asked");
        EXPECT_TRUE(blender->HoldsCameraInfo(b));
        EXPECT_FALSE(blender->HoldsCameraInfo(d));
        blender->PushCameraInfo(0, d, 0.0f, 0);
        blender->PopCameraInfo(0, d, 0.0f, 0, 0);
        EXPECT_TRUE(blender->HoldsCameraInfo(d));
    };
    g_log.clear();
    Tick(16);
    EXPECT_FALSE(blender->HoldsCameraInfo(b));
    EXPECT_FALSE(blender->HoldsCameraInfo(d));
    EXPECT_TRUE(blender->HoldsCameraInfo(a));
    // The entry "asked" stands before any start, so nothing was carried out inside the callback.
    // The queue then runs in order: popping B starts A, pushing D starts D, and popping D starts A
    // a second time.
    EXPECT_EQ(g_log, (std::vector<std::string>{"update B", "asked", "start A 0 0", "start D 0 0", "start A 0 0"}));
    b->onUpdate = nullptr;
    // Also clears out the cameras left behind by the queued cuts. With one camera of A remaining,
    // the callback set on A below runs once in its tick and makes five pushes, not ten.
    Tick(16);
    EXPECT_FLOAT_EQ(blender->GetPosition().x, 0.0f);

    // A fifth action in one update asserts and is dropped.
    TestInfo* c[5];
    for (int i = 0; i < 5; ++i) c[i] = Make(("C" + std::to_string(i)).c_str(), {0, 0, 0});
    a->onUpdate = [&] {
        for (TestInfo* info : c) blender->PushCameraInfo(0, info, 0.0f, 0);
    };
    // Four actions fit in the queue, so c[0] to c[3] land on entries 1 to 4 above A and c[4] is
    // lost with a single assertion.
    Tick(16);
    a->onUpdate = nullptr;
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_delayedCameraIdx < MAX_DELAYED_CAMERA_ACTIONS"}));
    EXPECT_EQ(blender->GetStackTop(), 4);
    EXPECT_EQ(blender->GetStackEntry(4), c[3]);
}

TEST_F(CameraBlenderTest, APlainDescriptionGivesNoCamera) {
    CameraInfo* plain = new CameraInfo;
    infos.push_back(plain);
    // The base description cannot create a camera, which brings two assertions: one for the failed
    // creation and one for the slot left without a camera. The blender has to carry on with that
    // empty slot.
    blender->PushCameraInfo(0, plain, 0.0f, 0);
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"false", "m_activeCameraList[m_activeCameraIdx].camera"}));
    Tick(16);  // nothing to blend: zero position and field of view
    EXPECT_FLOAT_EQ(blender->GetFieldOfView(), 0.0f);
    void* answer = nullptr;
    EXPECT_TRUE(plain->QueryInterface(CameraInfo::s_classId, &answer));
    EXPECT_EQ(answer, plain);
    EXPECT_STREQ(plain->GetName(), "<undefined>");
}

TEST_F(CameraBlenderTest, AModifierAddsToTheBlendedView) {
    TestInfo* a = Make("A", {1, 2, 3}, {0.2f, 0.0f, 0.0f}, 1.0f);
    TestInfo* shake = Make("Shake", {0.5f, 0, 0}, {0, 0, 0}, 0.25f, true);
    blender->PushCameraInfo(0, a, 0.0f, 0);
    blender->PushCameraInfo(0, shake, 0.0f, 0);
    // A modifier is held beside the stack, not on it: the top index stays 0, while HoldsCameraInfo
    // still has to find it so that its owner does not delete it too early.
    EXPECT_EQ(blender->GetStackTop(), 0);
    EXPECT_NE(blender->GetModifierCamera(), nullptr);
    EXPECT_TRUE(blender->HoldsCameraInfo(shake));
    EXPECT_FALSE(Logged("start Shake 0 1"));  // modifiers are not started
    Tick(16);
    // The modifier is added at full strength and not averaged in: 1 + 0.5 for x and 1 + 0.25 for
    // the field of view.
    EXPECT_FLOAT_EQ(blender->GetPosition().x, 1.5f);
    EXPECT_FLOAT_EQ(blender->GetFieldOfView(), 1.25f);
    EXPECT_NEAR(blender->GetAt().x, 0.2f, 1e-6f);  // no turn: the orientation is kept

    // A turning modifier turns the view in the camera's own frame.
    shake->rotation = {0.0f, 0.3f, 0.0f};
    // The rotation was changed directly on the description, so the live camera has to be told to
    // take over the new settings.
    blender->RefreshSettings();
    Tick(16);
    // The two rotations are combined, not added angle by angle. Turning by 0.3 about an up axis
    // already pitched by 0.2 gives a pitch of about 0.191 and a yaw of about 0.306, hence the wide
    // tolerances.
    EXPECT_NEAR(blender->GetAt().x, 0.2f, 0.02f);
    EXPECT_NEAR(blender->GetAt().y, 0.3f, 0.05f);

    // Unlike a stack camera that has been cut away, the modifier's camera is deleted within the
    // pop itself, with no update needed.
    blender->PopCameraInfo(0, shake, 0.0f, 0, 0);
    EXPECT_EQ(blender->GetModifierCamera(), nullptr);
    EXPECT_FALSE(blender->HoldsCameraInfo(shake));
    EXPECT_TRUE(Logged("delete Shake"));
}

TEST_F(CameraBlenderTest, PrintsTheStackAndTheActiveList) {
    TestInfo* a = Make("Anim Camera", {0, 0, 0});
    blender->PushCameraInfo(0, a, 0.0f, 0);
    ClearDebugDraw();
    blender->PrintCameraStack();
    const std::string text = GetDebugScreenText();
    if constexpr (!test::kDevelopmentTools) {
        EXPECT_EQ(text, "") << "the retail build prints no debug text";
        return;
    }
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the stack. The camera sits in slot 1 because the ring advances before
    // the first slot is used.
    EXPECT_EQ(text.rfind("Camera Stack\n0 Anim Camera\n1 <null>\n", 0), 0u);
    EXPECT_NE(text.find("Active Camera List\n0 0.00 0.00 <null>\n1 1.00 1.00 Anim Camera\n2 0.00 0.00 <null>\n"),
              std::string::npos);
}

TEST(CameraBlend, Curves) {
    struct Case {
        uint32_t type;
        float t, value;
    };
    // A cut is complete at time 0. Easing at a quarter gives (1 - cos(pi / 4)) / 2 = 0.1464466,
    // and the fast start has covered about 97% by half time. An unknown type such as 9 behaves
    // like the linear curve.
    const Case cases[] = {
        {CAMERA_BLEND_CUT, 0.0f, 1.0f},        {CAMERA_BLEND_LINEAR, 0.3f, 0.3f},
        {CAMERA_BLEND_EASE, 0.5f, 0.5f},       {CAMERA_BLEND_EASE, 0.25f, 0.1464466f},
        {CAMERA_BLEND_FAST_START, 0.5f, 0.9748737f}, {CAMERA_BLEND_FAST_START, 1.0f, 1.0f},
        {9, 0.7f, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.t);
        EXPECT_NEAR(CameraBlendCurve(c.type, c.t), c.value, 1e-5f);
    }
}

TEST(CameraBlend, AngleLerpTakesTheShorterYawArcAndSlerpsRolls) {
    // From 3 to -3 the direct way is 6 radians, but across pi it is 2 pi - 6 = 0.283. Half of that
    // added to 3 gives 3.1416, which may equally come back as -3.1416, hence the absolute value.
    QvV3d out = AngleLerp({0.2f, 3.0f, 0.0f}, {0.4f, -3.0f, 0.0f}, 0.5f);
    EXPECT_NEAR(out.x, 0.3f, 1e-6f);
    EXPECT_NEAR(std::fabs(out.y), 3.1415927f, 1e-4f);  // through pi, not through 0
    out = AngleLerp({0, 1.0f, 0}, {0, 2.0f, 0}, 0.25f);
    EXPECT_NEAR(out.y, 1.25f, 1e-6f);
    // Rolls differ: a spherical mix of the two rotations.
    out = AngleLerp({0, 0, 0}, {0, 0, 1.0f}, 0.5f);
    EXPECT_NEAR(out.z, 0.5f, 1e-4f);
    EXPECT_NEAR(out.x, 0.0f, 1e-4f);
    EXPECT_NEAR(out.y, 0.0f, 1e-4f);
}

TEST_F(CameraBlenderTest, LookAnglesAndTheSettingsChangedFlag) {
    // The outputs start at 9, a value that no check expects, so an output left unwritten would
    // fail the test.
    float yaw = 9, pitch = 9, roll = 9;
    Camera::GetLookAngles({0, 0, 0}, {0, 0, 5}, &yaw, &pitch, &roll);
    EXPECT_NEAR(yaw, 0.0f, 1e-6f);
    EXPECT_NEAR(pitch, 0.0f, 1e-6f);
    EXPECT_NEAR(roll, 0.0f, 1e-6f);
    // The direction is (5, -5, 0): a yaw of atan2(5, 0) = pi / 2 and a downward pitch of atan2(5,
    // 5) = pi / 4. The null argument shows that the roll is optional.
    Camera::GetLookAngles({0, 5, 0}, {5, 0, 0}, &yaw, &pitch, nullptr);
    EXPECT_NEAR(yaw, 1.5707964f, 1e-5f);
    EXPECT_NEAR(pitch, 0.7853982f, 1e-5f);  // looking down is a positive pitch
    Camera::GetLookAngles({1, 1, 1}, {1, 1, 1}, &yaw, &pitch, &roll);  // no direction: no NaN
    EXPECT_FALSE(std::isnan(yaw) || std::isnan(pitch));

    // The flag lives in the manager, so a manager must exist before the packet is handled. The
    // packet raises it even though it leaves the description interruptable. Destroy at the end is
    // needed because this fixture's TearDown does not remove the singleton.
    CameraManager::Create();
    TestInfo* a = Make("A", {0, 0, 0});
    EXPECT_FALSE(CameraManager::GetSingleton().GetSettingsChanged());
    AttributePacketBuilder packet;
    packet.Create("CameraInfo").Instance(test::kGuidA).Section("CameraInfo").U32(0, 0);
    const std::vector<uint8_t> bytes = packet.Build();
    a->HandleAttributes(test::AsPacket(bytes));
    EXPECT_TRUE(CameraManager::GetSingleton().GetSettingsChanged());
    EXPECT_FALSE(a->IsNonInterruptable());
    CameraManager::Destroy();
}

TEST_F(CameraBlenderTest, TheRegisteredClassMakesADescriptionFromItsPacket) {
    CameraInfo::RegisterClass();
    AttributePacketBuilder packet;
    packet.Create("CameraInfo").Instance(test::kGuidB).CreationFlags(1).Section("CameraInfo").U32(0, 1);
    const std::vector<uint8_t> bytes = packet.Build();
    CAttributeHandler* made = sim->CreateEntityFromPacket(test::AsPacket(bytes), 0);
    ASSERT_NE(made, nullptr);
    // The packet yields a CAttributeHandler, while the query takes a Base. Going down to
    // CameraInfo and up again lets the compiler adjust the pointer between the two bases; a direct
    // cast between them would not compile.
    CameraInfo* info = Base::QueryInterface<CameraInfo>(static_cast<Base*>(static_cast<CameraInfo*>(made)), CameraInfo::s_classId);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsNonInterruptable());
    EXPECT_FALSE(info->GetDeleteOnPop());
}

TEST_F(CameraBlenderTest, TheManagerRoutesByPlayerAndRefreshesEveryLiveCamera) {
    CameraManager::Create();
    CameraManager& manager = CameraManager::GetSingleton();
    TestInfo* a = Make("A", {1, 0, 0});
    TestInfo* other = Make("Other", {0, 0, 0});
    manager.SetNumViewports(2);
    manager.PushCameraInfo(0, a, 0.0f, 0);
    // One description may serve two players at once: each viewport has its own blender, which
    // starts its own camera for it.
    manager.PushCameraInfo(1, a, 0.0f, 0);
    EXPECT_TRUE(Logged("start A 1 1"));
    manager.UpdateCameras();
    EXPECT_FLOAT_EQ(manager.GetCameraPosition(1)->x, 1.0f);

    // New settings on any description refresh every live camera once.
    a->position = {4, 0, 0};
    AttributePacketBuilder packet;
    packet.Create("CameraInfo").Instance(test::kGuidA).Section("CameraInfo").U32(0, 0);
    const std::vector<uint8_t> bytes = packet.Build();
    // The packet goes to a description that was never pushed, yet A's new position must show in
    // both viewports. The flag belongs to the manager and does not record which description
    // changed; the update that refreshes the cameras also clears it.
    other->HandleAttributes(test::AsPacket(bytes));
    g_gameTime.gameMs += 16;
    manager.UpdateCameras();
    EXPECT_FLOAT_EQ(manager.GetCameraPosition(0)->x, 4.0f);
    EXPECT_FLOAT_EQ(manager.GetCameraPosition(1)->x, 4.0f);
    EXPECT_FALSE(manager.GetSettingsChanged());

    g_log.clear();
    manager.RestartViewportCameras(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"start A 1 1"}));
    EXPECT_FLOAT_EQ(manager.GetFieldOfView(0), 1.0f);

    // Indices past the last viewport assert and change nothing.
    manager.PushCameraInfo(4, a, 0.0f, 0);
    manager.PopCameraInfo(7, a, 0.0f, 0, 0);
    EXPECT_EQ(manager.GetCameraPosition(4), nullptr);
    EXPECT_EQ(manager.GetCameraAt(5), nullptr);
    EXPECT_EQ(manager.GetFieldOfView(4), 0.0f);
    manager.RestartViewportCameras(4);
    EXPECT_EQ(asserts.reports.size(), test::Reported(6));
    EXPECT_EQ(manager.GetBlender(0)->GetStackTop(), 0);
    CameraManager::Destroy();
}

}  // namespace
