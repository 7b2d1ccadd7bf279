/*
 * Checks the recording device that tests put in place of the real sound device. Constructing one
 * makes Get() return it, and destroying it puts back the device that stood before. While it
 * stands, it answers calls from results scripted beforehand and logs each call as text, so a
 * script has to be set before the calls it steers.
 */
#include "tests/support/recordingsounddevice.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::sound;

TEST(RecordingSoundDevice, LogsCallsAndAnswersWhatTheTestScripts) {
    test::RecordingSoundDevice device;
    EXPECT_EQ(&Get(), &device);
    // The last argument picks the call that fails: the first SetLoop below succeeds, the second
    // fails and the third succeeds again. CreateBuffer leaves it out and fails on its first call.
    device.FailCall("SetLoop", Result::kFailed, 2);
    device.FailCall("CreateBuffer", Result::kOutOfBuffers);
    device.cursors = {36, 72};
    device.playing = {true};

    BufferHandle h = kNoBuffer;
    EXPECT_EQ(Get().CreateBuffer(VoiceClass::kAdpcm, &h), Result::kOutOfBuffers);
    EXPECT_EQ(h, kNoBuffer);
    ASSERT_EQ(Get().CreateBuffer(VoiceClass::kPcm16, &h), Result::kOk);
    const int16_t samples[4] = {};
    EXPECT_EQ(Get().AttachSamples(h, samples, 8), Result::kOk);
    EXPECT_EQ(Get().SetLoop(h, 0, 8), Result::kOk);
    EXPECT_EQ(Get().SetLoop(h, 2, 4), Result::kFailed);
    EXPECT_EQ(Get().SetLoop(h, 2, 4), Result::kOk);
    const BinLevel levels[] = {{2, 0}, {11, -10'000}};
    EXPECT_EQ(Get().SetBinLevels(h, levels, 2), Result::kOk);
    uint32_t cursor = 0;
    bool playing = false;
    // Scripted cursors are used up in turn; the third call finds none left and gets 0.
    for (uint32_t expected : {36u, 72u, 0u}) {
        EXPECT_EQ(Get().GetPlayCursor(h, &cursor), Result::kOk);
        EXPECT_EQ(cursor, expected);
    }
    EXPECT_EQ(Get().IsPlaying(h, &playing), Result::kOk);
    EXPECT_TRUE(playing);
    EXPECT_EQ(Get().IsPlaying(h, &playing), Result::kOk);
    EXPECT_FALSE(playing);
    EffectLocations locations;
    EXPECT_EQ(Get().LoadEffectsProgram(samples, 8, &locations), Result::kOk);
    EXPECT_EQ(locations.second, 6u);

    // A call scripted to fail is logged too, but uses up no handle: the second CreateBuffer hands
    // out 1.
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "CreateBuffer(0)", "CreateBuffer(1)", "AttachSamples(1, data, 8)", "SetLoop(1, 0, 8)",
                                "SetLoop(1, 2, 4)", "SetLoop(1, 2, 4)", "SetBinLevels(1, 2:0, 11:-10000)",
                                "GetPlayCursor(1)", "GetPlayCursor(1)", "GetPlayCursor(1)", "IsPlaying(1)",
                                "IsPlaying(1)", "LoadEffectsProgram(data, 8)"}));
    EXPECT_EQ(device.Count("SetLoop"), 3u);
    ASSERT_EQ(device.attached.size(), 1u);
    EXPECT_EQ(device.attached[0].data, samples);
}

TEST(RecordingSoundDevice, RestoresThePreviousDevice) {
    Device* before = &Get();
    {
        test::RecordingSoundDevice outer;
        {
            // Block scope ends the inner device first, so each one restores its own predecessor.
            test::RecordingSoundDevice inner;
            EXPECT_EQ(&Get(), &inner);
        }
        EXPECT_EQ(&Get(), &outer);
    }
    EXPECT_EQ(&Get(), before);
}

}  // namespace
