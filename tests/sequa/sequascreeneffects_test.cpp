// The screen-effect tracks of a sequence: seven tracks delivered in order,
// the last value at a track's end, the focus distance to the cameras, and
// what runs without the interface.
#include "sequa/sequascreeneffects.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "sequa/sequacamera.h"
#include "sequa/sequence.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/sequa/recordingsequainterface.h"
#include "tools/sequawriter/masterwriter.h"

namespace {

using test::sequa::Bytes;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::KeyArray;

// Drives the screen effects that live inside a sequence and reads the result from two recorders,
// one for interface calls and one for reported assertions. The key buffers are members because the
// tracks read them on later ticks, so they have to last as long as the test.
class SequaScreenEffectsTest : public ::testing::Test {
protected:
    SequaScreenEffects& effects() { return sequence.mScreenEffects; }
    // Empties the record as it reads, so each check sees only what was reported since the one
    // before. Take() does the same for the interface calls.
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        asserts.reports.clear();
        return texts;
    }
    std::string Take() {
        std::string all = game.Calls();
        game.calls.clear();
        return all;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingSequaInterface game;
    Sequence sequence;
    // Both ramps last one second, which makes expected values easy to work out: at time t the
    // amount is 10 * t and the colour is (t, t / 2, t / 4).
    const Bytes amounts = KeyArray<Key1>({{0, 0}, {1, 10}});
    const Bytes colours = KeyArray<Key3>({{0, 0, 0, 0}, {1, 1, 0.5f, 0.25f}});
};

TEST_F(SequaScreenEffectsTest, TheSequenceOwnsItsScreenEffectsIdle) {
    // The flag word, the owner, then the seven tracks.
    static_assert(offsetof(SequaScreenEffects, mFlags) == 0);
    // The owner pointer starts one pointer size in, so the flag word takes a whole pointer's room
    // whatever its own width.
    static_assert(offsetof(SequaScreenEffects, mpSequence) == sizeof(void*));
    static_assert(offsetof(SequaScreenEffects, mTracks) == 2 * sizeof(void*));
    static_assert(sizeof(SequaScreenEffects) == 2 * sizeof(void*) + 7 * sizeof(Interpolator));
    EXPECT_EQ(effects().mpSequence, &sequence);
    EXPECT_EQ(effects().mFlags, 0u);
    effects().tick(0.5f);
    EXPECT_EQ(Take(), "");
}

TEST_F(SequaScreenEffectsTest, SevenTracksDeliverInTheirOrderAndTheirLastValueAtTheEnd) {
    // The setters run in the reverse of the expected delivery order, so the order seen below can
    // only come from tick().
    effects().setFocusColourKeys(2, colours.data());
    effects().setFocusDistanceKeys(2, amounts.data());
    effects().setFocusAmountKeys(2, amounts.data());
    effects().setBloomColourKeys(2, colours.data());
    effects().setBloomAmountKeys(2, amounts.data());
    effects().setBlurColourKeys(2, colours.data());
    effects().setBlurAmountKeys(2, amounts.data());
    // One bit for each of the seven running tracks: 0x7F is the low seven bits.
    EXPECT_EQ(effects().mFlags, 0x7Fu);
    effects().tick(0.6f);
    // At 0.6 the amounts are 6 and the colours 0.6, 0.3, 0.15. Six calls come from seven tracks,
    // since the focus distance goes to cameras and not to the interface.
    EXPECT_EQ(Take(), "setScreenBlurAmount 6; setScreenBlurColour 0.6 0.3 0.15; setScreenBloomAmount 6; "
                      "setScreenBloomColour 0.6 0.3 0.15; setScreenFocusAmount 6; setScreenFocusColour 0.6 0.3 0.15");
    // The keys end inside this tick: their last values go out, then the
    // tracks are idle and the effects hold them.
    effects().tick(0.6f);
    // The time would be 1.2, past the last key at 1, and the values stop at that key instead of
    // running beyond it.
    EXPECT_EQ(Take(), "setScreenBlurAmount 10; setScreenBlurColour 1 0.5 0.25; setScreenBloomAmount 10; "
                      "setScreenBloomColour 1 0.5 0.25; setScreenFocusAmount 10; setScreenFocusColour 1 0.5 0.25");
    EXPECT_EQ(effects().mFlags, 0u);
    effects().tick(0.6f);
    EXPECT_EQ(Take(), "");

    // One key: delivered once; setting a track again restarts it.
    const Bytes one = KeyArray<Key1>({{0, 3}});
    effects().setBloomAmountKeys(1, one.data());
    effects().tick(0.0f);
    effects().tick(0.1f);
    effects().setBlurAmountKeys(2, amounts.data());
    // The blur amount ended at 10 earlier. Set again, it counts from zero, so half a second gives
    // 5.
    effects().tick(0.5f);
    EXPECT_EQ(Take(), "setScreenBloomAmount 3; setScreenBlurAmount 5");
    EXPECT_TRUE(effects().isRunning(SequaScreenEffects::TRACK_BLUR_AMOUNT));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SequaScreenEffectsTest, TheFocusDistanceGoesToEveryCameraAlsoWithoutTheInterface) {
    const Bytes distances = KeyArray<Key1>({{0, 0.1f}, {1, 5}});
    // No camera: the track runs and delivers nothing.
    effects().setFocusDistanceKeys(2, distances.data());
    effects().tick(0.5f);
    EXPECT_EQ(Take(), "");
    SequaCamera newer, older;
    sequence.mpCameras = &newer;
    newer.mpNext = &older;
    // The cameras form a list through mpNext, and the null link ends the walk over them.
    older.mpNext = nullptr;
    // The first run has already reached 0.5. Setting the keys again takes the track back to 0,
    // where the value is 0.1.
    effects().setFocusDistanceKeys(2, distances.data());
    effects().tick(0.0f);
    EXPECT_EQ(newer.mFocusDistance, 10.0f);  // below a quarter
    // The interface is taken away for a single tick and put back before the checks, as the last
    // tick needs it again.
    SequaInterface::smpInterface = nullptr;
    effects().setFocusAmountKeys(2, amounts.data());
    effects().tick(0.5f);
    SequaInterface::smpInterface = &game;
    // Halfway between the keys: 0.1 + 0.5 * (5 - 0.1) = 2.55.
    EXPECT_FLOAT_EQ(newer.mFocusDistance, 2.55f);
    EXPECT_FLOAT_EQ(older.mFocusDistance, 2.55f);
    EXPECT_EQ(Messages(), test::Reported({"SequaScreenEffects::tick : SequaInterface not set"}));
    // The amount track ran on without a receiver.
    effects().tick(0.5f);
    EXPECT_EQ(Take(), "setScreenFocusAmount 10");
}

TEST_F(SequaScreenEffectsTest, LargeKeyCountsAreReportedAndCutTo16Bits) {
    // 65538 cut to 16 bits is 2, which is just what the buffer holds, so the track stays within
    // its keys.
    effects().setBlurColourKeys(65536 + 2, colours.data());
    EXPECT_EQ(Messages(), test::Reported({"numKeys < 65536"}));
    EXPECT_EQ(effects().mTracks[SequaScreenEffects::TRACK_BLUR_COLOUR].mNumKeys, 2u);
    // A second init() drops a track that is still set, both its bit in the flags and its keys.
    effects().init(&sequence);
    EXPECT_EQ(effects().mFlags, 0u);
    EXPECT_FALSE(effects().mTracks[SequaScreenEffects::TRACK_BLUR_COLOUR].hasKeys());
}

}  // namespace
