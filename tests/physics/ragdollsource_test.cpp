/*
 * Plays a ragdoll through an animation view's custom callbacks and checks the poses and modes that
 * come back. MakeRagdoll builds the ragdoll and installs the callbacks on the view; Pose then
 * evaluates the node for a pair of times. Evaluating marks the ragdoll as driven, and
 * DeactivateUndrivenRagdoll takes out one that was not marked since ClearRagdollDriven. So the
 * order within a frame is clear, evaluate, deactivate.
 */
#include "physics/ragdoll/ragdollsource.h"

#include <gtest/gtest.h>

#include <memory>

#include "rt_cct/highlevel/chrcntleval.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdoubles.h"
#include "tests/support/ragdollbiped.h"
#include "tests/support/recording.h"

using namespace PhysicsKit;

namespace {

// Whether failed assertions reach the assert handler (not in Final).
// The custom node's side of the hookup over a view that holds only its
// ragdoll (no owner: the root stays where the ragdoll has it).
class RagdollHookupTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        world = new World(WorldCinfo{});
        view = std::make_unique<AnimViewInfo>();
        // The pool outlives a test, and one test below drains it: without a reset here a later one
        // would get no frame.
        ChrCntl_ResetFramePool();
    }
    void TearDown() override {
        // The ragdoll was built on the world, so it goes before the test gives up its world
        // reference.
        ragdoll.reset();
        world->RemoveReference();
        KitTest::TearDown();
    }
    void MakeRagdoll(bool withObjects = true) {
        std::vector<ReferencedObject*> objects = withObjects ? test::MakeBiped() : std::vector<ReferencedObject*>{};
        source = new test::FakeSource(true);
        ragdoll = std::make_unique<Ragdoll>(world, source, objects, Vector4{0, 0, 0, 1});
        // The ragdoll is built by now and keeps the objects alive; only the creator's references
        // end here.
        for (ReferencedObject* o : objects) o->RemoveReference();
        view->m_Ragdoll = ragdoll.get();
        InstallRagdollCallbacks(view.get());
    }
    AnimFrame* Pose(float curTime, float prevTime) {
        return view->customEvaluate(view.get(), nullptr, nullptr, curTime, prevTime, 0, 1.0f);
    }

    World* world = nullptr;
    std::unique_ptr<AnimViewInfo> view;
    std::unique_ptr<Ragdoll> ragdoll;
    test::FakeSource* source = nullptr;
    test::RecordingAssertHandler asserts;
};

TEST_F(RagdollHookupTest, NodeStartFreesTheRagdollWithoutAStepAndGivesItsLocalPose) {
    MakeRagdoll();
    EXPECT_EQ(view->customLength(view.get(), nullptr, nullptr), 600.0f);
    AnimFrame* frame = Pose(0.0f, 0.0f);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ragdoll->GetMode(), Ragdoll::MODE_FREE);
    EXPECT_TRUE(ragdoll->IsDrivenByAnimation());
    EXPECT_EQ(frame->root.quat.w, 1.0f);
    EXPECT_EQ(frame->root.translation.y, 0.0f);
    for (int i = 0; i < 13; ++i) {
        const QsTransform local = ragdoll->GetAnimationLocalPose(i);
        EXPECT_EQ(frame->bones[i].translation.y, local.translation.y) << i;
        EXPECT_EQ(frame->bones[i].quat.w, local.rotation.w) << i;
        EXPECT_EQ(frame->bones[i].scale.x, 1.0f) << i;
    }
    // The pelvis lies at the hip's bind position, its parent the root.
    EXPECT_NEAR(frame->bones[0].translation.y, 1.0f, 1e-5f);
}

TEST_F(RagdollHookupTest, UndrivenUpdateTakesTheRagdollOutAndARestartPutsItBack) {
    MakeRagdoll();
    Pose(0.0f, 0.0f);
    for (RigidBody* rb : ragdoll->GetRigidBodies()) rb->SetPosition(rb->GetPosition() + Vector4{0, -0.7f, 0});
    // The mark is cleared, but the Pose after it sets it again, so the deactivation that follows
    // leaves the ragdoll free. The pelvis then reads 1.0 - 0.7 = 0.3.
    ClearRagdollDriven(ragdoll.get());
    Pose(2.0f, 1.0f);  // a step of 1 / 59.94 s reads the moved bodies back
    DeactivateUndrivenRagdoll(ragdoll.get());
    EXPECT_EQ(ragdoll->GetMode(), Ragdoll::MODE_FREE);
    EXPECT_NEAR(ragdoll->GetAnimationLocalPose(0).translation.y, 0.3f, 1e-3f);

    // Re-entering the node while free restarts from the character's pose.
    Pose(0.0f, 0.0f);
    EXPECT_NEAR(ragdoll->GetRigidBodies()[0]->GetPosition().y, 1.0f, 1e-5f);

    ClearRagdollDriven(ragdoll.get());
    DeactivateUndrivenRagdoll(ragdoll.get());  // no node played it
    EXPECT_EQ(ragdoll->GetMode(), Ragdoll::MODE_INACTIVE);
    EXPECT_TRUE(world->GetEntities().empty());
    ClearRagdollDriven(nullptr);
    DeactivateUndrivenRagdoll(nullptr);
}

TEST_F(RagdollHookupTest, NoPoseWithoutARagdollItsBodiesOrAPoseBuffer) {
    // Called directly, since customEvaluate is installed only by MakeRagdoll.
    EXPECT_EQ(RagdollPoseCallback(view.get(), nullptr, nullptr, 1, 0, 0, 1), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{"viewInfo->m_Ragdoll"});
    }
    MakeRagdoll(false);
    EXPECT_EQ(Pose(1.0f, 0.0f), nullptr);
    // The view's plain pointer is cleared before the ragdoll it names is destroyed.
    view->m_Ragdoll = nullptr;
    ragdoll.reset();
    MakeRagdoll();
    // With the pool empty no pose can be handed out. The mode must stay inactive, so the lack of a
    // frame has to be noticed before the ragdoll is activated.
    while (ChrCntl_AllocFrame() != nullptr) {}
    EXPECT_EQ(Pose(1.0f, 0.0f), nullptr);
    EXPECT_EQ(ragdoll->GetMode(), Ragdoll::MODE_INACTIVE) << "the ragdoll is not touched";
}

}  // namespace
