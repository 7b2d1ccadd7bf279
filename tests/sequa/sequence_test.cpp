/*
 * Checks the layout and accessors of Sequence, then plays small sequences built in memory and
 * compares the calls, reports and state that come out. A BinWriter is built into a master image, a
 * SequenceMaster checks it and fixes it up, and the resulting bin goes to Sequence::start and then
 * to tick. Calls to the game land in a recording interface and failed checks in a recording
 * handler, and the playback tests compare both as text. The bin is read in place from the image,
 * so the bytes must outlive playback, and a slot is reset before another image is loaded.
 */
#include "sequa/sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sequa/sequainterface.h"
#include "sequa/sequencebin.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/sequa/recordingsequainterface.h"
#include "tools/sequawriter/masterwriter.h"

namespace {

using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::Words;
using test::sequa::Floats;
using test::sequa::Cat;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::KeyArray;
using test::sequa::PutF32;
using test::sequa::PutU32;

// These checks run at compile time, so a wrong layout stops the build. The flags are separate bits
// that can be combined in mFlags; the offsets pin the order of the fields, not their exact
// distances.
TEST(SequenceTest, FlagsAndFieldsInOrder) {
    static_assert(SEQ_ACTIVE == 1 && SEQ_KEEP_WORLD == 2 && SEQ_USE_TRANSFORM == 4 && SEQ_HAS_CAMERA == 8 &&
                  SEQ_STARTING == 16);
    static_assert(offsetof(Sequence, mFlags) == 0);
    static_assert(offsetof(Sequence, mpSequenceBin) < offsetof(Sequence, mpOperation));
    static_assert(offsetof(Sequence, mpOperation) < offsetof(Sequence, mTransform));
    static_assert(offsetof(Sequence, mTransform) % 16 == 0);
    static_assert(offsetof(Sequence, mTransform) < offsetof(Sequence, mTime));
    static_assert(offsetof(Sequence, mTime) < offsetof(Sequence, mWaitTime));
    static_assert(offsetof(Sequence, mWaitTime) < offsetof(Sequence, mNumActors));
    static_assert(offsetof(Sequence, mNumActors) < offsetof(Sequence, mpActors));
    static_assert(offsetof(Sequence, mpActors) < offsetof(Sequence, mNumCameras));
    static_assert(offsetof(Sequence, mNumCameras) < offsetof(Sequence, mpCameras));
    static_assert(offsetof(Sequence, mpCameras) < offsetof(Sequence, mNumVfx));
    static_assert(offsetof(Sequence, mNumVfx) < offsetof(Sequence, mpVfx));
    static_assert(offsetof(Sequence, mpVfx) < offsetof(Sequence, mpOwner));
    static_assert(alignof(Sequence) == 16);
}

// A new slot has no bin, so getDuration must give 0 without following the null pointer, and the
// transform must already be the identity rather than all zeros.
TEST(SequenceTest, AFreeSlot) {
    const Sequence sequence;
    EXPECT_FALSE(sequence.isActive());
    EXPECT_FALSE(sequence.hasCamera());
    EXPECT_FALSE(sequence.hasTransform());
    EXPECT_FALSE(sequence.isStarting());
    EXPECT_EQ(sequence.getSequenceBin(), nullptr);
    EXPECT_EQ(sequence.getFirstCamera(), nullptr);
    EXPECT_EQ(sequence.getTime(), 0.0f);
    EXPECT_EQ(sequence.getDuration(), 0.0f);
    mat44flt identity;
    mat44flt_Identity(&identity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(sequence.getTransform().m[i], identity.m[i]) << i;
}

TEST(SequenceTest, AccessorsReadTheRecord) {
    Sequence sequence;
    struct Flag {
        uint32_t bit;
        bool (Sequence::*get)() const;
    };
    for (const Flag& f : {Flag{SEQ_ACTIVE, &Sequence::isActive}, Flag{SEQ_HAS_CAMERA, &Sequence::hasCamera},
                          Flag{SEQ_USE_TRANSFORM, &Sequence::hasTransform},
                          Flag{SEQ_STARTING, &Sequence::isStarting}}) {
        // Set alone, the bit must turn its getter on; with every other bit set and this one clear,
        // the getter must be off. This catches a getter that tests the wrong bit or just a nonzero
        // mFlags.
        sequence.mFlags = f.bit;
        EXPECT_TRUE((sequence.*f.get)()) << f.bit;
        sequence.mFlags = ~f.bit;
        EXPECT_FALSE((sequence.*f.get)()) << f.bit;
    }
    test::sequa::BinWriter writer;
    writer.duration = 4.5f;
    const test::sequa::Bytes image = test::sequa::MasterWriter().Add(writer).Build();
    SequenceMaster master(image.data(), image.size(), "duration.seq");
    ASSERT_TRUE(master.isValid());
    master.fixUp();
    sequence.mpSequenceBin = master.getSequenceBin(0);
    sequence.mTime = 1.25f;
    EXPECT_EQ(sequence.getDuration(), 4.5f);
    EXPECT_EQ(sequence.getTime(), 1.25f);
}

}  // namespace

namespace {


// A blur whose amount is the time since it was set, up to 100 s: the
// recorded amounts show every advance of the sequence's objects.
BinWriter& Clock(BinWriter& w) {
    // The first array holds time and amount pairs, (0, 0) and (100, 100), so interpolation gives
    // amount = seconds: 0.4 s in, the recorded amount is 0.4.
    const Bytes keys = Cat(KeyArray(std::vector<Key1>{{0, 0}, {100, 100}}),
                           KeyArray(std::vector<Key3>{{0, 0, 0, 0}, {100, 0, 0, 0}}));
    return w.KeyOp(SequenceBin::OP_SCREEN_BLUR, {}, 2, keys);
}

BinWriter& LetterBox(BinWriter& w, uint32_t on, float seconds) {
    return w.Op(SequenceBin::OP_LETTER_BOX, Cat(Words({on}), Floats({seconds})));
}

class PlaybackTest : public ::testing::Test {
protected:
    // Loads the one bin of `writer` and keeps its master.
    SequenceBin* Load(const BinWriter& writer) {
        // The image is a member because the bin points into it. Replacing it ends the bytes under
        // a bin loaded earlier, so the sequence has to let go of that bin before the next Load.
        image = test::sequa::MasterWriter().Add(writer).Build();
        master = std::make_unique<SequenceMaster>(image.data(), image.size(), "playback.seq");
        EXPECT_TRUE(master->isValid());
        master->fixUp();
        SequenceBin* bin = master->getSequenceBin(0);
        EXPECT_NE(bin, nullptr);
        return bin;
    }
    // Keeping the world is the default so that disableWorld and enableWorld stay out of the
    // recorded calls. start makes a first tick of its own, so the operations before the first wait
    // have run when it returns.
    void Start(const BinWriter& writer, uint32_t flags = SEQSTART_KEEP_WORLD) {
        SequenceStartInfo info;
        info.mFlags = flags;
        mat44flt_Identity(&info.mTransform);
        sequence.start(info, Load(writer));
    }
    // The calls since the last look whose names start with one of `names`.
    std::string Take(std::initializer_list<const char*> names = {}) {
        std::string all;
        for (const std::string& call : game.calls) {
            bool wanted = names.size() == 0;
            // Searching back from position 0 can match only there, which makes this a prefix test:
            // "letter" takes both letterBoxIn and letterBoxOut.
            for (const char* n : names) wanted = wanted || call.rfind(n, 0) == 0;
            if (wanted) all += (all.empty() ? "" : "; ") + call;
        }
        // Calls that matched no prefix are dropped as well, so a later look can't find what this
        // one filtered out.
        game.calls.clear();
        return all;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        asserts.reports.clear();
        return texts;
    }

    // Members are destroyed in reverse order: the sequence first, then the master, then the bytes
    // it views, and the two recorders last.
    test::RecordingAssertHandler asserts;
    test::RecordingSequaInterface game;
    Bytes image;
    std::unique_ptr<SequenceMaster> master;
    Sequence sequence;
};

TEST_F(PlaybackTest, ABinThatEndsAtOnceStopsInsideItsStart) {
    Start(BinWriter().End(), 0);
    // The end is met in the tick that start makes itself, so onSequenceStop comes before
    // onSequenceStart. With no keep-world flag the world goes off first and on again in the stop.
    EXPECT_EQ(Take(), "disableWorld; screenBlurEnd 0; screenBloomEnd 0; screenFocusEnd 0; enableWorld; "
                      "onSequenceStop; onSequenceStart");
    EXPECT_FALSE(sequence.isActive());
    EXPECT_FALSE(sequence.isStarting());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PlaybackTest, AKeptWorldIsNeitherSwitchedOffNorOn) {
    Start(LetterBox(BinWriter().Wait(1.0f), 1, 0.5f), SEQSTART_KEEP_WORLD);
    EXPECT_EQ(Take(), "onSequenceStart");
    EXPECT_TRUE(sequence.isActive());
    sequence.tick(1.0f);
    EXPECT_EQ(Take(), "letterBoxIn 0.5; screenBlurEnd 0; screenBloomEnd 0; screenFocusEnd 0; onSequenceStop");
    EXPECT_FALSE(sequence.isActive());
}

// Objects advance by exactly the time that passed, split where each wait
// ends, and the operations after a wait run at its end.
TEST_F(PlaybackTest, TicksSplitWhereWaitsEnd) {
    struct Case {
        const char* name;
        std::vector<float> waits;
        std::vector<float> ticks;
        const char* amounts;
        float waitTime;
    };
    // In the first case the third tick starts at 0.8, advances 0.2 to the wait's end, runs
    // letterBoxIn, then advances the remaining 0.2 to 1.2. mWaitTime is the time already spent in
    // the current wait, here 0.2, not the time left. A wait that ends exactly on the tick isn't
    // split: letterBoxIn comes before the single advance of 0.5.
    const Case cases[] = {
        {"one wait over three ticks", {1.0f}, {0.4f, 0.4f, 0.4f},
         "setScreenBlurAmount 0; setScreenBlurAmount 0.4; setScreenBlurAmount 0.8; setScreenBlurAmount 1; "
         "letterBoxIn 2; setScreenBlurAmount 1.2",
         0.2f},
        {"a wait ending on the tick", {0.5f}, {0.5f},
         "setScreenBlurAmount 0; letterBoxIn 2; setScreenBlurAmount 0.5", 0.5f},
        {"two waits in one tick", {0.1f, 0.1f, 1.0f}, {0.25f},
         "setScreenBlurAmount 0; setScreenBlurAmount 0.1; letterBoxIn 2; setScreenBlurAmount 0.2; "
         "setScreenBlurAmount 0.25",
         0.05f},
        {"a wait of 0 passes in the start tick", {0.0f}, {},
         "letterBoxIn 2; setScreenBlurAmount 0", 0.0f},
        {"a paused tick runs up to the wait", {1.0f}, {0.0f, 0.0f},
         "setScreenBlurAmount 0; setScreenBlurAmount 0; setScreenBlurAmount 0", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinWriter w;
        Clock(w);
        for (size_t i = 0; i < c.waits.size(); ++i) {
            w.Wait(c.waits[i]);
            if (i == 0) LetterBox(w, 1, 2.0f);
        }
        // This wait outlasts every case, so no tick reaches the end operation and mWaitTime is
        // read while a wait is running.
        w.Wait(100.0f);
        sequence.reset();
        Start(w);
        for (float dt : c.ticks) sequence.tick(dt);
        EXPECT_EQ(Take({"setScreenBlurAmount", "letterBox"}), c.amounts);
        EXPECT_NEAR(sequence.mWaitTime, c.waitTime, 1e-6f);
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(PlaybackTest, APlacedSequenceAppliesItsBinsPlacementThenTheRequests) {
    BinWriter w;
    w.position[0] = 1.0f;
    w.position[1] = 2.0f;
    // A quarter turn about Y.
    w.rotation[1] = 0.70710677f;
    w.rotation[3] = 0.70710677f;
    w.Wait(1.0f);
    SequenceStartInfo info;
    info.mFlags = SEQSTART_KEEP_WORLD | SEQSTART_USE_TRANSFORM;
    mat44flt_Identity(&info.mTransform);
    info.mTransform.m[12] = 10.0f;
    sequence.start(info, Load(w));
    const mat44flt& m = sequence.getTransform();
    EXPECT_TRUE(sequence.hasTransform());
    // The 11 shows the order: the bin's placement first, then the request's shift of 10 along X.
    // The other way round, the quarter turn would swing that 10 onto Z and leave m[12] at 1.
    EXPECT_NEAR(m.m[12], 11.0f, 1e-6f);
    EXPECT_NEAR(m.m[13], 2.0f, 1e-6f);
    EXPECT_NEAR(m.m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(m.m[2]), 1.0f, 1e-6f);

    // Unplaced: the identity, whatever the request holds.
    sequence.reset();
    info.mFlags = SEQSTART_KEEP_WORLD;
    // The request still holds its shift of 10; without SEQSTART_USE_TRANSFORM neither it nor the
    // bin's own placement is applied.
    sequence.start(info, master->getSequenceBin(0));
    EXPECT_FALSE(sequence.hasTransform());
    EXPECT_EQ(sequence.getTransform().m[12], 0.0f);
    EXPECT_EQ(sequence.getTransform().m[0], 1.0f);
}

TEST_F(PlaybackTest, InterfaceOperationsInOrder) {
    BinWriter w;
    w.ScriptEvent(3, "hello");
    LetterBox(w, 1, 0.5f);
    LetterBox(w, 0, 0.25f);
    // The payload is the direction, the seconds, three colour values and one last float. The call
    // gets the colour ahead of the seconds, as in "0.1 0.2 0.3 2", and the last float is not
    // passed on.
    w.Op(SequenceBin::OP_SCREEN_FADE, Cat(Words({1}), Floats({2.0f, 0.1f, 0.2f, 0.3f, 1.0f})));
    w.Op(SequenceBin::OP_SCREEN_FADE, Cat(Words({0}), Floats({1.0f, 0.5f, 0.5f, 0.5f, 1.0f})));
    w.KeyOp(SequenceBin::OP_SCREEN_BLOOM, {}, 0, {});
    w.KeyOp(SequenceBin::OP_SCREEN_FOCUS, {}, 0, {});
    w.Op(SequenceBin::OP_CALLBACK, Words({0x12345678}));
    for (uint16_t nop : {SequenceBin::OP_NOP_400, SequenceBin::OP_NOP_700})
        w.Op(nop, Words({0}));
    w.Op(SequenceBin::OP_NOP_701, Words({1, 2, 3}));
    w.Wait(1.0f);
    Start(w);
    EXPECT_EQ(Take({"script", "letter", "screen", "onSequence"}),
              "scriptEvent 3 5 \"hello\"; letterBoxIn 0.5; letterBoxOut 0.25; screenFadeOut 0.1 0.2 0.3 2; "
              "screenFadeIn 0.5 0.5 0.5 1; screenBloomBegin 1 1 0; screenFocusBegin 1 1 0; onSequenceStart");
    EXPECT_TRUE(Messages().empty());
}

// Faulty operations are reported and playback goes on as laid out.
TEST_F(PlaybackTest, FaultyOperationsAreReported) {
    struct Case {
        const char* name;
        std::function<void(BinWriter&)> write;
        // Calls and reports after the start, then after each of two ticks.
        const char* calls;
        std::vector<std::string> reports;
    };
    // A stored 0 is also off the type's rule.
    const std::string zero = "Sequa sequence [bin] operation size is 0";
    // The 12 is the 4-byte operation header plus a flag word and a float of seconds. The zero-size
    // case gives this report and the size report each time the operation runs, at the start and in
    // two ticks, so six in all.
    const std::string offRule = "Sequa sequence [bin] operation 0x500 size is 0, its rule gives 12";
    const std::string noActor = "ERROR : Sequence::tick : actor hasn't been created";
    // Playback moves on by the stored size. Size 0 therefore leads back to the same operation,
    // which runs once more in each tick, while an unknown type is simply stepped over. A held
    // actorWait keeps the objects from advancing, which is why Clock leaves no setScreenBlurAmount
    // there.
    const Case cases[] = {
        {"size 0 holds and repeats",
         [](BinWriter& w) { LetterBox(w, 1, 1.0f).Op(SequenceBin::OP_LETTER_BOX, Cat(Words({1}), Floats({3.0f})), 0); },
         "letterBoxIn 1; letterBoxIn 3; onSequenceStart; letterBoxIn 3; letterBoxIn 3",
         {offRule, zero, offRule, zero, offRule, zero}},
        {"unknown type passed over", [](BinWriter& w) { LetterBox(w.Op(0x999, Words({7})), 1, 1.0f).Wait(9.0f); },
         "letterBoxIn 1; onSequenceStart", {"ERROR : Sequence::tick : Unable to find OpCode function"}},
        {"actorWait without the actor repeats and ticks nothing",
         [](BinWriter& w) { Clock(w).Op(SequenceBin::OP_ACTOR_WAIT, Words({1, 2, 3, 4, 0})); },
         "onSequenceStart", {noActor, noActor, noActor}},
        {"a size off its rule is carried out by the stored size",
         [](BinWriter& w) {
             // One float too many makes the stored size 4 + 4 + 8 = 16. The wait behind it is
             // found by stepping those 16 bytes, not the rule's 12.
             w.Op(SequenceBin::OP_LETTER_BOX, Cat(Words({1}), Floats({1.0f, 0.0f}))).Wait(9.0f);
         },
         "letterBoxIn 1; onSequenceStart", {"Sequa sequence [bin] operation 0x500 size is 16, its rule gives 12"}},
        {"an effect control without the effect",
         [](BinWriter& w) { w.Op(SequenceBin::OP_VFX_CONTROL, Words({5, 3})).Wait(9.0f); }, "onSequenceStart",
         {"ERROR : Sequence::vfxTransform : VFX has not been created"}},
        {"camera keys without the camera",
         [](BinWriter& w) { w.CameraFov(4, {{0, 50}}).Wait(9.0f); }, "onSequenceStart",
         {"ERROR : Sequence::cameraTransform : camera has not been created"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinWriter w;
        c.write(w);
        sequence.reset();
        Start(w);
        sequence.tick(0.5f);
        sequence.tick(0.5f);
        EXPECT_EQ(Take({"letterBox", "onSequence", "setScreenBlurAmount"}), c.calls);
        EXPECT_EQ(Messages(), test::Reported(c.reports));
        EXPECT_TRUE(sequence.isActive());
    }
}

TEST_F(PlaybackTest, WithoutAnInterfaceOrAValidBinNothingStarts) {
    BinWriter w;
    w.Wait(1.0f);
    SequenceBin* bin = Load(w);
    SequenceStartInfo info;
    SequaInterface::smpInterface = nullptr;
    sequence.start(info, bin);
    sequence.stop();
    SequaInterface::smpInterface = &game;
    EXPECT_FALSE(sequence.isActive());
    // Without an interface, start gives up before it takes the bin, so the slot keeps its null.
    // The refused bin further down is stored, though the slot stays inactive.
    EXPECT_EQ(sequence.getSequenceBin(), nullptr);
    EXPECT_EQ(Messages(), test::Reported({"Sequence::start : SequaInterface not set",
                                          "Sequence::stop : SequaInterface not set"}));

    // The bin checked again at the start: its version changed since the load.
    image[SequenceMaster::kHeaderSize + 4 + 12 + 4] = 2;
    sequence.start(info, bin);
    EXPECT_FALSE(sequence.isActive());
    EXPECT_EQ(sequence.getSequenceBin(), bin);
    EXPECT_EQ(Messages(), test::Reported({"Error: Sequence binary data invalid",
                                          "ERROR : Sequence::start : Sequence binary invalid"}));
    EXPECT_EQ(Take(), "");
}

TEST_F(PlaybackTest, ResetMakesAPlayedSlotBlank) {
    Start(Clock(BinWriter().Wait(0.5f)), SEQSTART_USE_TRANSFORM);
    sequence.tick(0.25f);
    sequence.reset();
    // A blank slot is not all zero: SEQ_KEEP_WORLD is set, although this start did not ask to keep
    // the world.
    EXPECT_EQ(sequence.mFlags, SEQ_KEEP_WORLD);
    EXPECT_EQ(sequence.getSequenceBin(), nullptr);
    EXPECT_EQ(sequence.mpOperation, nullptr);
    EXPECT_EQ(sequence.mTime, 0.0f);
    EXPECT_EQ(sequence.mWaitTime, 0.0f);
    EXPECT_FALSE(sequence.mScreenEffects.isRunning(SequaScreenEffects::TRACK_BLUR_AMOUNT));
    // A blank slot's tick does nothing, not even the time.
    sequence.tick(1.0f);
    EXPECT_EQ(sequence.mTime, 0.0f);
    // Only blur calls are compared, because a start without the keep-world flag records calls of
    // its own.
    EXPECT_EQ(Take({"setScreenBlurAmount"}), "");
}

}  // namespace
