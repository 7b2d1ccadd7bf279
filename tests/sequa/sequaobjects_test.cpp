// A steady tick of every kind of sequence object, all tracks running,
// allocates nothing.
#include <gtest/gtest.h>

#include <vector>

#include "sequa/sequaactor.h"
#include "sequa/sequacamera.h"
#include "sequa/sequascreeneffects.h"
#include "sequa/sequavfx.h"
#include "tests/sequa/countingnew.h"
#include "tests/sequa/sequaobjectsfixture.h"

namespace {

using test::sequa::Bytes;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::Key4;
using test::sequa::KeyArray;

using SequaObjectsAllocationTest = test::SequaObjectsTest;

// The allocation count is read after one warm-up tick and again after a hundred more, with four
// actors, a camera, eight effects and the screen effects all ticking in between.
TEST_F(SequaObjectsAllocationTest, ASteadyTickOfEveryObjectAllocatesNothing) {
    const Bytes positions = KeyArray<Key3>({{0, 0, 0, 0}, {10, 50, 1, 2}});
    vec4flt q;
    QuatFromAngleY(2.0f, &q);
    const Bytes rotations = KeyArray<Key4>({{0, 0, 0, 0, 1}, {10, q.x, q.y, q.z, q.w}});
    const Bytes values = KeyArray<Key1>({{0, 0}, {10, 1}});
    const Bytes lens = KeyArray<Key4>({{0, 0, 0, 1, 35}, {10, 0, 0, 0, 45}});
    const Bytes origin(13, 0);

    std::vector<SequaActor*> actors;
    for (uint32_t n = 1; n <= 4; ++n) {
        MakeAnimated(n);
        SequaActor* actor = allocSequaActor();
        ASSERT_TRUE(actor->initActor(Guid(0xA, 0, 0, n), &sequence, 1.0f, false, false));
        actor->setTranslateKeys(2, positions.data());
        actor->setRotateKeys(2, rotations.data());
        actor->setHeadTrackKeys(2, positions.data());
        actor->setLipSyncKeys(0.5f, 2, values.data());
        TargetPositionParams target{};
        vec4flt_Set(100, 0, 0, 1, &target.mPosition);
        target.mArrivalRadius = 1.0f;
        target.mGroundFollow = true;
        actor->setTargetPosition(target);
        actors.push_back(actor);
    }
    SequaCamera* camera = allocSequaCamera();
    camera->initCamera(&sequence, 1, 0);
    camera->setTranslateKeys(2, positions.data());
    camera->setRotateKeys(2, rotations.data());
    camera->setFovKeysSampled(2, lens.data());
    sequence.mpCameras = camera;
    std::vector<SequaVfx*> effects;
    for (int i = 0; i < 8; ++i) {
        SequaVfx* vfx = allocSequaVfx();
        vfx->init(&sequence, i, "spark", origin.data());
        vfx->setTranslateKeys(2, positions.data());
        vfx->setRotateKeys(2, rotations.data());
        vfx->start();
        // A null handle would leave the later ticks with no effect to move, and an unchanged count
        // would then prove little.
        ASSERT_FALSE(vfx->mVfxHandle.IsNull());
        effects.push_back(vfx);
    }
    SequaScreenEffects& screen = sequence.mScreenEffects;
    screen.setBlurAmountKeys(2, values.data());
    screen.setBlurColourKeys(2, positions.data());
    screen.setFocusDistanceKeys(2, values.data());
    // Recorded calls would take memory of their own and be counted against the objects.
    game.recording = false;
    game.castRayHit = true;

    auto tick = [&](float dt) {
        for (SequaActor* actor : actors) actor->tick(dt);
        camera->tick(dt);
        for (SequaVfx* vfx : effects) vfx->tick(dt);
        screen.tick(dt);
    };
    // Whatever the first tick sets up falls before the baseline. The step of zero leaves the keys
    // at their start.
    tick(0.0f);
    const unsigned long before = test::CountedAllocations();
    // With a counter stuck at zero the equality below would hold whatever the ticks did.
    ASSERT_GT(before, 0u) << "the counting operators are in place";
    // 100 steps of 1/60 come to about 1.67, well short of the last keys at 10, so the keyed tracks
    // are still running on the last step.
    for (int i = 0; i < 100; ++i) tick(1.0f / 60.0f);
    EXPECT_EQ(test::CountedAllocations(), before);
    EXPECT_TRUE(Messages().empty());
    // Idle objects would allocate nothing either. An actor still on its way to x = 100 and a blur
    // colour still running show that the loop had work to do.
    EXPECT_NE(actors[0]->mActorFlags & SequaActor::ACTOR_MOVING, 0u);
    EXPECT_TRUE(screen.isRunning(SequaScreenEffects::TRACK_BLUR_COLOUR));

    for (SequaActor* actor : actors) actor->dispossess();
    camera->endCamera();
    freeSequaCamera(camera);
    // The camera's slot has gone back to the pool, so the sequence must not go on pointing at it.
    sequence.mpCameras = nullptr;
}

}  // namespace
