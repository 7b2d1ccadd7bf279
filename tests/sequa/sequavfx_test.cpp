// Sequence effects over the real effects library and animated entities:
// creation by name and on a bone, the keyed transform, stops, screen
// placement and the pool of 128.
#include "sequa/sequavfx.h"

#include <gtest/gtest.h>

#include <vector>

#include "pyra/src/tfxsequencer.h"
#include "tests/sequa/countingnew.h"
#include "tests/sequa/sequaobjectsfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/bynamecalls.h"

namespace {

using test::sequa::Bytes;
using test::sequa::Key3;
using test::sequa::Key4;
using test::sequa::KeyArray;
using test::sequa::PutF32;

// Gives 13 bytes, a filler and three floats. Callers pass data() + 1 to reach the x.
Bytes Position(float x, float y, float z) {
    Bytes out;
    // One byte ahead, so that the floats lie off their alignment as they may in a bin.
    out.push_back(0);
    for (float f : {x, y, z}) PutF32(out, f);
    return out;
}

// Adds a named sequence bin to the shared fixture, since the warnings quote the bin's name, and
// keeps a record of the creations asked of the effects library by name. That record tells a start
// that never reached the library from one that reached it and failed.
class SequaVfxTest : public test::SequaObjectsTest {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void SetUp() override {
        // The base set-up comes first: it readies the library with its one effect and empties the
        // pools that Made() draws from.
        SequaObjectsTest::SetUp();
        bin.mName = "intro";
        sequence.mpSequenceBin = &bin;
    }
    // Takes an object from the pool and gives it the id 3. An empty pool is reported as a failure
    // here, and the null is handed on to the caller.
    SequaVfx* Made(const char* name, const Bytes& position) {
        SequaVfx* vfx = allocSequaVfx();
        EXPECT_NE(vfx, nullptr);
        if (vfx != nullptr) vfx->init(&sequence, 3, name, position.data() + 1);
        return vfx;
    }
    static const std::vector<Pyra::ByNameCall>& Calls() { return Pyra::GetByNameCalls(); }
    // Only for an effect that is running: the handle is followed without a check, so tests look at
    // IsNull() first.
    static const mat44flt& Transform(const SequaVfx* vfx) { return vfx->mVfxHandle.Get()->matrix; }

    SequenceBin bin;
    const Bytes origin = Position(1, 2, 3);
};

TEST(SequaVfxLayout, FieldsFollowTheTransformBaseInOrder) {
    const SequaVfx v;
    EXPECT_TRUE((test::FieldsFollowInOrder<SequaTransformBase>(v, v.mpNext, v.mPlacement, v.mVfxHandle, v.mVfxId,
                                                               v.mpName, v.mpPosition, v.mActorGuid, v.mpBoneName,
                                                               v.mScreenIndex, v.mScreenPosition)));
    // The handle takes no more room than a plain pointer.
    static_assert(sizeof(VFXHandle) == sizeof(void*));
}

// The record of by-name creations is kept only while a test asks for it,
// and keeps a name of the longest kind (23 characters) without a block of
// its own.
TEST_F(SequaVfxTest, ByNameCreationsAreRecordedOnlyWhileAskedAndTakeNoBlockForTheirName) {
    // Counts the blocks taken by start() alone; making the object falls before the first reading.
    const auto blocksToStart = [&](const char* name) {
        SequaVfx* vfx = Made(name, origin);
        const unsigned long before = test::CountedAllocations();
        vfx->start();
        const unsigned long blocks = test::CountedAllocations() - before;
        vfx->stop();
        return blocks;
    };
    // Two names the library lacks, so that both take the same way past the
    // record.
    const unsigned long longName = blocksToStart("abcdefghijklmnopqrstuvw");
    const unsigned long shortName = blocksToStart("abcd");
    // The two starts differ only in the length of the name, so an extra block for the long one
    // would show as a difference.
    EXPECT_EQ(longName, shortName);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_STREQ(Calls()[0].name, "abcdefghijklmnopqrstuvw");
    Pyra::RecordByNameCalls(false);
    blocksToStart("spark");
    // Switching the recording off has also emptied the record of the two earlier calls.
    EXPECT_TRUE(Calls().empty());
    Pyra::RecordByNameCalls(true);
}

TEST_F(SequaVfxTest, StartingCreatesTheEffectOnceAndAgainAfterItEnded) {
    SequaVfx* vfx = Made("spark", origin);
    EXPECT_EQ(vfx->getVfxId(), 3);
    EXPECT_EQ(vfx->mPlacement, SequaVfx::PLACED_IN_WORLD);
    EXPECT_EQ(vfx->mScreenIndex, -1);
    vfx->start();
    // The handle is in use after the first start, so this one does nothing and the library sees
    // one call.
    vfx->start();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_STREQ(Calls()[0].name, "spark");
    EXPECT_EQ(Calls()[0].owner, nullptr);
    EXPECT_EQ(Calls()[0].attachIndex, -1);
    EXPECT_EQ(Calls()[0].pos[2], 3.0f);
    ASSERT_FALSE(vfx->mVfxHandle.IsNull());
    TFXSequencer::Destroy(vfx->mVfxHandle.Get());
    // Destroying the effect clears the handle that pointed to it, and that is what lets the next
    // start create a new one.
    EXPECT_TRUE(vfx->mVfxHandle.IsNull());
    vfx->start();
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_FALSE(vfx->mVfxHandle.IsNull());
    EXPECT_TRUE(Messages().empty());

    // An effect without an init is reported with its sequence.
    SequaVfx* smoke = Made("smoke", origin);
    // The fixture's finder knows only "spark", so the call reaches the library and comes back with
    // nothing.
    smoke->start();
    EXPECT_TRUE(smoke->mVfxHandle.IsNull());
    EXPECT_EQ(Messages(), test::Reported({"ERROR : SequaVfx::start : Unable to create VFX [smoke] in sequence [intro]"}));
    SequaVfx* unnamed = Made(nullptr, origin);
    unnamed->start();
    unnamed->attachToActor(Guid(0xA, 0, 0, 1), "head", {0, 0, 0});
    EXPECT_FALSE(unnamed->placeOnScreen(vec4flt{{0, 0, 0}, 1}));
    EXPECT_EQ(Messages(), test::Reported({"ERROR : SequaVfx::start : VFX name was not set",
                                          "ERROR : SequaVfx::attachToActor : VFX name was not set",
                                          "ERROR : SequaVfx::placeOnScreen : VFX name was not set"}));
    // Two starts of spark and one of smoke make three. The unnamed object gave up before asking
    // the library.
    EXPECT_EQ(Calls().size(), 3u);
}

// Each case ticks half a second before starting, so a keyed effect must appear where its track has
// got to: 5 + 0.5 * 10 = 10. The placed case turns (1, 2, 3) into (3, 2, -1) and moves it by 10
// along x to (13, 2, -1).
TEST_F(SequaVfxTest, TheEffectStartsAtItsKeysOrAtItsPlacedCreationPosition) {
    const Bytes keys = KeyArray<Key3>({{0, 5, 0, 0}, {1, 15, 0, 0}});
    struct Case {
        const char* what;
        bool keyed;
        bool placed;
        float x, y, z;
    } cases[] = {
        {"the creation position", false, false, 1, 2, 3},
        {"the keys at the current time", true, false, 10, 0, 0},
        {"the creation position placed", false, true, 13, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing undoes the placement, which stays on the shared sequence, so the placed case has
        // to be the last in the table.
        if (c.placed) Place();
        SequaVfx* vfx = Made("spark", origin);
        if (c.keyed) vfx->setTranslateKeys(2, keys.data());
        // The tracks run while no effect does.
        vfx->tick(0.5f);
        vfx->start();
        ASSERT_FALSE(vfx->mVfxHandle.IsNull());
        EXPECT_NEAR(Transform(vfx).m[12], c.x, 1e-5f);
        EXPECT_NEAR(Transform(vfx).m[13], c.y, 1e-5f);
        EXPECT_NEAR(Transform(vfx).m[14], c.z, 1e-5f);
        // This holds for the placed case too: the sequence's turn shifts where the effect starts
        // but does not turn the effect itself.
        EXPECT_EQ(Transform(vfx).m[0], 1.0f);
    }
}

TEST_F(SequaVfxTest, TheTickSetsTheTransformOnlyWhenItsTracksChangeIt) {
    SequaVfx* vfx = Made("spark", origin);
    vfx->start();
    TFXSequencer* effect = vfx->mVfxHandle.Get();
    // A marker written behind the object's back. Without keys the tick must leave it there.
    effect->matrix.m[12] = 42.0f;
    vfx->tick(0.1f);
    EXPECT_EQ(effect->matrix.m[12], 42.0f);

    // Translation keys that end before the rotation keys: the effect stays
    // where they left it and goes on turning.
    const Bytes moves = KeyArray<Key3>({{0, 0, 0, 0}, {0.5f, 4, 0, 0}});
    vec4flt a, b;
    QuatFromAngleY(0.0f, &a);
    QuatFromAngleY(1.0f, &b);
    const Bytes turns = KeyArray<Key4>({{0, a.x, a.y, a.z, a.w}, {1, b.x, b.y, b.z, b.w}});
    vfx->setTranslateKeys(2, moves.data());
    vfx->setRotateKeys(2, turns.data());
    vfx->tick(0.25f);
    // Halfway to the key at 0.5, x is halfway to 4.
    EXPECT_NEAR(effect->matrix.m[12], 2.0f, 1e-5f);
    // The time is now 0.75, past the last move but not the last turn.
    vfx->tick(0.5f);
    EXPECT_NEAR(effect->matrix.m[12], 4.0f, 1e-5f);
    EXPECT_NE(vfx->mTransformFlags & SequaTransformBase::TB_TRANSLATION_DONE, 0u);
    const float turnedAt = effect->matrix.m[8];
    vfx->tick(0.25f);
    EXPECT_NEAR(effect->matrix.m[12], 4.0f, 1e-5f);
    // Element 8 of a turn about Y is the sine of the angle. At time 1 the angle is 1, giving about
    // 0.841.
    EXPECT_NEAR(effect->matrix.m[8], std::sin(1.0f), 1e-3f);
    EXPECT_NE(effect->matrix.m[8], turnedAt);

    // The debug display draws the transform's axes.
    SequaVfx::smbDisplayVfxTransformAxis = true;
    vfx->tick(0.1f);
    // The switch is static and so common to all effects; left on, it would add drawing calls to
    // later ticks.
    SequaVfx::smbDisplayVfxTransformAxis = false;
    EXPECT_EQ(game.Calls(), "drawAxes 4 0 0");
    SequaInterface::smpInterface = nullptr;
    // The axes are switched off by now, so the warning about a missing interface does not depend
    // on the debug display.
    vfx->tick(0.1f);
    SequaInterface::smpInterface = &game;
    EXPECT_EQ(Messages(), test::Reported({"SequaVfx::tick : SequaInterface not set"}));
}

TEST_F(SequaVfxTest, StopsReachTheRunningEffectOnly) {
    SequaVfx* vfx = Made("spark", origin);
    // Nothing has been started yet, and both stops must cope with an empty handle.
    vfx->stop();
    vfx->stopEffect();
    vfx->start();
    TFXSequencer* effect = vfx->mVfxHandle.Get();
    vfx->stop();
    EXPECT_NE(effect->flags & kSeqFlag_Stopped, 0u);
    // stop() leaves the effect unreleased; stopEffect() goes further and sets that flag as well.
    EXPECT_EQ(effect->flags & kSeqFlag_Released, 0u);
    vfx->stopEffect();
    EXPECT_NE(effect->flags & kSeqFlag_Released, 0u);
}

// Goes through the ways an attachment can fail, then one that works, then two more refusals: a
// handle already in use and a name the library lacks.
TEST_F(SequaVfxTest, AttachingFindsTheCharactersBoneOrWarns) {
    // The only entity in the test, so the number 9 in the first case finds nobody.
    test::TestAnimated* character = MakeAnimated(1);
    struct Case {
        const char* what;
        uint32_t n;
        const char* bone;
        const char* warning;
    } cases[] = {
        {"no entity", 9, "head", "ERROR : SequaVfx::attachToActor : Unable to find actor for VFX [spark] in sequence [intro]"},
        {"no such bone", 1, "tail",
         "ERROR : SequaVfx::attachToActor : Unable to find bone [tail] for VFX [spark] in sequence [intro]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequaVfx* vfx = Made("spark", origin);
        vfx->attachToActor(Guid(0xA, 0, 0, c.n), c.bone, {1, 2, 3});
        EXPECT_TRUE(vfx->mVfxHandle.IsNull());
        EXPECT_EQ(Messages(), test::Reported({c.warning}));
        // The actor's id is kept even when the attachment fails, while the placement stays as it
        // was.
        EXPECT_EQ(vfx->mActorGuid, Guid(0xA, 0, 0, c.n));
        EXPECT_EQ(vfx->mPlacement, SequaVfx::PLACED_IN_WORLD);
    }
    // Both failures are found before the library is asked, so not one creation is on record.
    EXPECT_TRUE(Calls().empty());

    // The bone "head" is bone 1; the library keeps the effect there at the offset.
    SequaVfx* vfx = Made("spark", origin);
    vfx->attachToActor(Guid(0xA, 0, 0, 1), "head", {1, 2, 3});
    ASSERT_FALSE(vfx->mVfxHandle.IsNull());
    EXPECT_EQ(vfx->mPlacement, SequaVfx::PLACED_ON_BONE);
    EXPECT_STREQ(vfx->mpBoneName, "head");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].owner, character);
    EXPECT_EQ(Calls()[0].attachIndex, 1);
    // The effect is created at zero and the offset (1, 2, 3) is given to it separately, as the
    // checks on its offset show.
    EXPECT_EQ(Calls()[0].pos[0], 0.0f);
    const vec4flt& offset = vfx->mVfxHandle.Get()->offset;
    EXPECT_EQ(offset.x, 1.0f);
    EXPECT_EQ(offset.z, 3.0f);
    // A second attachment leaves the running effect alone.
    vfx->attachToActor(Guid(0xA, 0, 0, 1), "root", {0, 0, 0});
    EXPECT_EQ(Messages(), test::Reported({"ERROR : SequaVfx::attachToActor : Unable to create attached VFX [spark] "
                                          "in sequence [intro], VFX handle in use"}));
    EXPECT_EQ(Calls().size(), 1u);
    // The refused call asked for "root", but the bone name still belongs to the effect that is
    // running.
    EXPECT_STREQ(vfx->mpBoneName, "head");
    SequaVfx* smoke = Made("smoke", origin);
    smoke->attachToActor(Guid(0xA, 0, 0, 1), "head", {0, 0, 0});
    EXPECT_EQ(Messages(), test::Reported({"ERROR : SequaVfx::attachToActor : Unable to create attached VFX [smoke] "
                                          "in sequence [intro]"}));
    // The placement changes to the bone only once the library has delivered an effect.
    EXPECT_EQ(smoke->mPlacement, SequaVfx::PLACED_IN_WORLD);
}

TEST_F(SequaVfxTest, ScreenPlacementsAreRecordedAndMoveNothing) {
    SequaVfx* vfx = Made("spark", origin);
    vfx->start();
    // A copy, not a reference: Transform() returns the live matrix, which would always equal
    // itself.
    const mat44flt before = Transform(vfx);
    vfx->attachToScreen();
    EXPECT_EQ(vfx->mPlacement, SequaVfx::PLACED_ON_SCREEN);
    vfx->attachToScreenIndex(4);
    EXPECT_EQ(vfx->mPlacement, SequaVfx::PLACED_ON_SCREEN);
    // The index 4 passed above does not appear here; the field still has its starting value.
    EXPECT_EQ(vfx->mScreenIndex, -1);
    vfx->tick(0.1f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Transform(vfx).m[i], before.m[i]) << i;
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SequaVfxTest, ThePoolHoldsAHundredAndTwentyEightAndLetsGoOfHandlesWhenFreedOrReset) {
    std::vector<SequaVfx*> all;
    for (int i = 0; i < 128; ++i) all.push_back(allocSequaVfx());
    for (SequaVfx* vfx : all) EXPECT_NE(vfx, nullptr);
    // The 129th request gets null, and the checks after it show that this happens without any
    // report.
    EXPECT_EQ(allocSequaVfx(), nullptr);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(Reported("starved"));
    for (SequaVfx* vfx : {all[0], all[1]}) {
        vfx->init(&sequence, 1, "spark", origin.data() + 1);
        vfx->start();
    }
    // Taken while the handles still lead to the effects, because freeing and resetting empty them.
    TFXSequencer* freed = all[0]->mVfxHandle.Get();
    TFXSequencer* reset = all[1]->mVfxHandle.Get();
    EXPECT_TRUE(freeSequaVfx(all[0]));
    // The effect runs on by itself.
    EXPECT_EQ(freed->ppHandle, nullptr);
    EXPECT_EQ(freed->flags & (kSeqFlag_Stopped | kSeqFlag_Released), 0u);
    // The other 127 are still taken, so the slot just freed is the only one the pool can give.
    EXPECT_EQ(allocSequaVfx(), all[0]);
    // Resets the pool while all its objects are handed out. The effect of all[1] is let go just as
    // by a single free, and all 128 places are open again.
    resetSequaVfxPool();
    EXPECT_EQ(reset->ppHandle, nullptr);
    EXPECT_TRUE(all[1]->mVfxHandle.IsNull());
    EXPECT_EQ(numFreeSequaVfx(), 128u);
}

}  // namespace
