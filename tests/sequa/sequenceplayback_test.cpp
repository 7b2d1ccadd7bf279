// A sequence's operations over the real actors, camera and effects: what
// the operations create, how actorWait holds, which object an identifier
// addresses, and that the stop hands everything back to its pool.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "sequa/sequaactor.h"
#include "sequa/sequacamera.h"
#include "sequa/sequavfx.h"
#include "sequa/sequence.h"
#include "tests/sequa/countingnew.h"
#include "tests/sequa/sequaobjectsfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::Words;
using test::sequa::Cat;
using test::sequa::GuidWords;


constexpr GuidWords kActor = {{0xA, 0, 0, 1}};

BinWriter& ActorCreate(BinWriter& w) {
    return w.Op(SequenceBin::OP_ACTOR_CREATE, Cat(BinWriter::Guid(kActor), Words({0, 0, 0, 0})));
}
// Of the conditions used below, 0 holds while the actor is moving, 1 holds until its animation is
// done, and 2 lets a newly created actor's sequence pass.
BinWriter& ActorWait(BinWriter& w, uint32_t condition) {
    return w.Op(SequenceBin::OP_ACTOR_WAIT, Cat(BinWriter::Guid(kActor), Words({condition})));
}
BinWriter& VfxCreate(BinWriter& w, int32_t id) {
    return w.Op(SequenceBin::OP_VFX_CREATE,
                Cat(Cat(Words({static_cast<uint32_t>(id)}), BinWriter::Name("spark", 64)), Bytes(12, 0)));
}

// Plays bins directly on a sequence, with no instance between, so that its lists of actors,
// cameras and effects can be read while it runs.
class SequencePlaybackTest : public test::SequaObjectsTest {
protected:
    // Operations up to the first wait have run when this returns. The ASSERT leaves only this
    // function, so callers that depend on the start test isActive themselves.
    void Play(Sequence& s, const BinWriter& writer) {
        images.push_back(test::sequa::MasterWriter().Add(writer).Build());
        masters.emplace_back(images.back().data(), images.back().size(), "objects.seq");
        SequenceMaster& master = masters.back();
        ASSERT_TRUE(master.isValid());
        master.fixUp();
        SequenceStartInfo info;
        s.start(info, master.getSequenceBin(0));
    }
    // The master is built over the image's bytes and the sequence plays a bin inside them, so
    // neither may move meanwhile; a deque does not move its elements on a push. Declared before
    // the masters, the images are also destroyed after them.
    std::deque<Bytes> images;
    std::deque<SequenceMaster> masters;
};

TEST_F(SequencePlaybackTest, OperationsCreateObjectsAndTheEndHandsThemBack) {
    MakeAnimated(1);
    BinWriter w;
    w.stopEffectsOnEnd = 1;
    ActorCreate(w);
    VfxCreate(w, 1);
    VfxCreate(w, 1);
    w.Op(SequenceBin::OP_VFX_CONTROL, Words({1, 0}));
    // An action the format does not know does nothing, silently.
    w.Op(SequenceBin::OP_VFX_CONTROL, Words({1, 3}));
    w.CameraCreate(7);
    ActorWait(w, 2);
    w.Wait(1.0f);
    Play(sequence, w);
    ASSERT_TRUE(sequence.isActive());
    EXPECT_EQ(sequence.mNumActors, 1);
    EXPECT_NE(sequence.findActor(Guid(0xA, 0, 0, 1)), nullptr);
    EXPECT_EQ(sequence.mNumCameras, 1);
    EXPECT_TRUE(sequence.hasCamera());
    EXPECT_EQ(sequence.findCamera(7), sequence.mpCameras);
    // The newer of the two effects with one identifier is the one addressed.
    ASSERT_EQ(sequence.mNumVfx, 2);
    // New effects go to the head of the list and a lookup takes the first match, so the control
    // operation with action 0 reached only the second effect; the older one behind it still has no
    // handle.
    EXPECT_EQ(sequence.findVfx(1), sequence.mpVfx);
    EXPECT_FALSE(sequence.mpVfx->mVfxHandle.IsNull());
    EXPECT_TRUE(sequence.mpVfx->mpNext->mVfxHandle.IsNull());
    game.Take();

    sequence.tick(1.0f);
    EXPECT_FALSE(sequence.isActive());
    EXPECT_EQ(sequence.mNumActors + sequence.mNumCameras + sequence.mNumVfx, 0);
    EXPECT_EQ(sequence.mpActors, nullptr);
    EXPECT_EQ(numFreeSequaActors(), 32u);
    EXPECT_EQ(numFreeSequaCameras(), 1u);
    EXPECT_EQ(numFreeSequaVfx(), 128u);
    const std::string calls = game.Take();
    EXPECT_NE(calls.find("onActorDispossessed"), std::string::npos) << calls;
    // The stop must be the last call of all, after the actor was given up: rfind has to land
    // exactly one name's length before the end.
    EXPECT_EQ(calls.rfind("onSequenceStop"), calls.size() - std::string("onSequenceStop").size()) << calls;
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SequencePlaybackTest, ActorWaitHoldsUntilItsConditionHolds) {
    struct Case {
        uint32_t condition;
        uint32_t holdingFlags;
        uint32_t passingFlags;
    };
    // The two conditions work in opposite ways: 0 holds while a flag is set, 1 holds until a flag
    // is set.
    for (const Case& c : {Case{0, SequaActor::ACTOR_MOVING, 0}, Case{1, 0, SequaActor::ACTOR_ANIM_DONE}}) {
        SCOPED_TRACE(c.condition);
        MakeAnimated(1);
        BinWriter w;
        ActorCreate(w);
        // Ends exactly on the first tick: the walk reaches actorWait before
        // the actor's own tick can change the flags set below.
        w.Wait(0.1f);
        ActorWait(w, c.condition);
        Bytes seconds;
        test::sequa::PutF32(seconds, 0.5f);
        // Serves as the probe: the letter box call appears only once the walk has got past
        // actorWait.
        w.Op(SequenceBin::OP_LETTER_BOX, Cat(Words({1}), seconds));
        w.Wait(9.0f);
        sequence.reset();
        Play(sequence, w);
        SequaActor* actor = sequence.findActor(Guid(0xA, 0, 0, 1));
        ASSERT_NE(actor, nullptr);
        // Only the two tested bits are replaced; the actor's other flags stay as the start left
        // them.
        const uint32_t kept = actor->mActorFlags & ~(SequaActor::ACTOR_MOVING | SequaActor::ACTOR_ANIM_DONE);
        actor->mActorFlags = kept | c.holdingFlags;
        game.Take();
        sequence.tick(0.1f);
        EXPECT_EQ(game.Take().find("letterBoxIn"), std::string::npos);
        actor->mActorFlags = kept | c.passingFlags;
        sequence.tick(0.1f);
        const std::string passed = game.Take();
        EXPECT_NE(passed.find("letterBoxIn 0.5"), std::string::npos) << passed;
        sequence.stop();
        ResetPools();
        game.Take();
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SequencePlaybackTest, ASecondSequenceGetsNoCamera) {
    BinWriter w;
    w.CameraCreate(1);
    w.Wait(9.0f);
    Play(sequence, w);
    ASSERT_TRUE(sequence.hasCamera());
    Sequence other;
    // The pool holds a single camera, which the first sequence keeps. The second start reports
    // this and goes on without one.
    Play(other, w);
    EXPECT_TRUE(other.isActive());
    EXPECT_FALSE(other.hasCamera());
    EXPECT_EQ(other.mpCameras, nullptr);
    EXPECT_EQ(Messages(), test::Reported({"ERROR : Sequence::cameraCreate : Unable to create camera"}));
    other.stop();
    sequence.stop();
    EXPECT_EQ(numFreeSequaCameras(), 1u);
}

// Past the start (the camera's description and a spawned entity are the
// only allocations there), playing a sequence allocates nothing: the walk,
// its waits and every object's tick. (The stop deletes the description,
// which the test's allocator records.)
TEST_F(SequencePlaybackTest, PlaybackAllocatesNothingAfterItsStart) {
    MakeAnimated(1);
    BinWriter w;
    ActorCreate(w);
    w.ActorTranslate(kActor, {{0, 0, 0, 0}, {2, 5, 0, 0}});
    VfxCreate(w, 2);
    w.Op(SequenceBin::OP_VFX_CONTROL, Words({2, 0}));
    w.CameraCreate(1);
    w.CameraFov(1, {{0, 40}, {2, 60}});
    // The waits add up to 1.3 seconds, eight of 0.1 and one of 0.5, so by 1.0 all eight events
    // have passed and the bin still runs. The actor and camera keys reach to 2 seconds and so stay
    // in use throughout.
    for (int i = 0; i < 8; ++i) {
        w.Wait(0.1f);
        w.ScriptEvent(1, "beat");
    }
    w.Wait(0.5f);
    // Recorded calls are gathered as text, which could allocate and spoil the count.
    game.recording = false;
    Play(sequence, w);
    ASSERT_TRUE(sequence.isActive());
    ASSERT_FALSE(sequence.mpVfx->mVfxHandle.IsNull());
    const unsigned long before = test::CountedAllocations();
    ASSERT_GT(before, 0u) << "the counting operators are in place";
    while (sequence.isActive() && sequence.getTime() < 1.0f) sequence.tick(1.0f / 30.0f);
    // Compared before the end is reached, because the stop itself touches the allocator.
    EXPECT_EQ(test::CountedAllocations(), before);
    while (sequence.isActive() && sequence.getTime() < 2.0f) sequence.tick(1.0f / 30.0f);
    EXPECT_FALSE(sequence.isActive()) << "the sequence ends";
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
