/*
 * Drives the software sound device from a clock that moves only when a test moves it, so the
 * frames due and the samples in them can be worked out by hand. Most tests attach samples to a
 * voice or the ring, set levels, rate or loop, start it, advance the clock, then read the captured
 * mix or the play cursor, which brings rendering up to the clock. The capture is a queue read
 * oldest first, so frames a test leaves unread come back in its next read. The last tests compare
 * threaded with on-demand rendering and measure the reverb's tail.
 */
#include "platform/sound/softwaredevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/sound/adpcm69.h"
#include "platform/sound/wavefile.h"
#include "platform/kernel/thread.h"
#include "tests/support/decaytime.h"
#include "tests/support/kernelfixture.h"

namespace {

using namespace platform::sound;

// Frames the fixture's capture can hold, one second at 48 kHz. Frames rendered while it is full
// are dropped, so a test has to read or clear before more than this many pile up.
constexpr size_t kCapture = 48'000;

// An open on-demand device under the manual clock, with helpers that play
// caller memory and read the final mix.
class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(device.Open(), Result::kOk); }

    // Creates a voice heard in one bin only, at unity, so its samples reach the mix unscaled. The
    // voice is not started, which leaves room to set loop, rate or filter first. The checks are
    // EXPECTs because ASSERT cannot be used in a function that returns a value.
    BufferHandle Voice(VoiceClass voiceClass, const void* data, uint32_t bytes, uint32_t bin = kBinFrontLeft) {
        BufferHandle h = kNoBuffer;
        EXPECT_EQ(device.CreateBuffer(voiceClass, &h), Result::kOk);
        EXPECT_EQ(device.AttachSamples(h, data, bytes), Result::kOk);
        const BinLevel level{bin, kLevelUnity};
        EXPECT_EQ(device.SetBinLevels(h, &level, 1), Result::kOk);
        return h;
    }
    BufferHandle Pcm(const std::vector<int16_t>& samples, uint32_t bin = kBinFrontLeft) {
        return Voice(VoiceClass::kPcm16, samples.data(), static_cast<uint32_t>(samples.size() * 2), bin);
    }
    // Moves the clock on by exactly `frames` output frames and answers
    // channel `channel` of them.
    std::vector<int16_t> Render(size_t frames, uint32_t channel = kBinFrontLeft) {
        // The clock counts 100 ns units, and a frame lasts 208.33 of them. The target is counted
        // in whole frames from the clock's current frame and its time rounded up, since rounding
        // down would fall one frame short: 208 units give floor(0.998) = 0 frames, 209 give 1.
        // Working from the absolute frame number keeps the rounding from adding up over many
        // calls.
        const int64_t due = clock.Now() * 48'000 / 10'000'000 + static_cast<int64_t>(frames);
        clock.Advance((due * 10'000'000 + 47'999) / 48'000 - clock.Now());
        std::vector<int16_t> mix(frames * 6);
        // Takes the oldest frames in the capture, which are the ones just rendered only if nothing
        // was left unread before. All six channels are consumed, so a test that compares two
        // channels of the same frames has to read the mix itself.
        EXPECT_EQ(device.Capture().Read(CaptureStream::kMix, mix.data(), frames), frames);
        std::vector<int16_t> one(frames);
        for (size_t i = 0; i < frames; ++i) one[i] = mix[i * 6 + channel];
        return one;
    }
    uint32_t Cursor(BufferHandle h) {
        // Starts from a value no test expects, so a call that answers kOk without writing the
        // cursor is noticed.
        uint32_t bytes = 0xDEAD;
        EXPECT_EQ(device.GetPlayCursor(h, &bytes), Result::kOk);
        return bytes;
    }
    bool Playing(BufferHandle h) {
        bool playing = false;
        EXPECT_EQ(device.IsPlaying(h, &playing), Result::kOk);
        return playing;
    }

    // Declared before the device, so the manual clock is in force before the device is constructed
    // and until after it is destroyed.
    test::ManualClock clock;
    SoftwareDevice device{{RenderMode::kOnDemand, kCapture}};
};

// Frame i holds i * step, so an output sample tells which source frame it came from. The product
// has to fit 16 bits for that to hold; the largest used here is 7999 x 4 = 31,996.
std::vector<int16_t> Ramp(size_t frames, int16_t step = 1) {
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(i * step);
    return samples;
}

TEST_F(SoundDeviceTest, ClockDecidesExactlyHowManyFramesRender) {
    EXPECT_EQ(device.RenderedFrames(), 0u);
    // Asking the capture what is available is enough to render what the clock has made due; no
    // explicit render call is needed.
    clock.AdvanceMilliseconds(10);
    EXPECT_EQ(device.Capture().Available(CaptureStream::kMix), 480u);
    // Odd steps never drift: 1,000 steps of 7 units (0.7 us) are 0.7 ms.
    for (int i = 0; i < 1000; ++i) {
        clock.Advance(7);
        device.RenderToClock();
    }
    EXPECT_EQ(device.RenderedFrames(), 480u + 33u);  // floor(48,000 x 0.0107)
    EXPECT_EQ(device.Capture().Available(CaptureStream::kStereo), 513u);
}

// The expected output equals the input sample for sample, which holds because unity gain and the
// default 48 kHz rate need neither scaling nor interpolation. The 20 frames past the end have to
// be silent, not a repeat of the last sample.
TEST_F(SoundDeviceTest, PcmVoicePlaysItsSamplesAtUnityAndOneShotEndsAtCursorZero) {
    const std::vector<int16_t> samples = Ramp(100, 300);
    BufferHandle h = Pcm(samples);
    ASSERT_EQ(device.Start(h, false), Result::kOk);
    EXPECT_TRUE(Playing(h));
    const std::vector<int16_t> out = Render(120);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(out[i], samples[i]) << i;
    for (size_t i = 100; i < 120; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_FALSE(Playing(h));
    EXPECT_EQ(Cursor(h), 0u);
    // Starting again plays from the start.
    ASSERT_EQ(device.Start(h, false), Result::kOk);
    EXPECT_EQ(Render(3), (std::vector<int16_t>{0, 300, 600}));
}

// Pins the end of a one-shot to a single output frame: still playing one frame before the count in
// the table, stopped with the cursor at 0 on it. The odd rates sit just past a whole number. At
// 33,333 the voice stands at source frame 144 x 33,333 / 48,000 = 99.999 after 144 frames, still
// inside its 100, so it takes a 145th.
TEST_F(SoundDeviceTest, OneShotStopsOnTheOutputFrameItRunsOut) {
    const std::vector<int16_t> pcm = Ramp(100);
    const std::vector<uint8_t> adpcm(3 * kAdpcmBlockBytes);
    struct Case {
        VoiceClass voiceClass;
        uint32_t rate;
        size_t frames;  // ceil(source frames x 48,000 / rate)
    } cases[] = {{VoiceClass::kPcm16, 48'000, 100},
                 {VoiceClass::kPcm16, 96'000, 50},
                 {VoiceClass::kPcm16, 33'333, 145},
                 {VoiceClass::kPcm16, 191'983, 26},
                 {VoiceClass::kAdpcm, 96'000, 96},
                 {VoiceClass::kAdpcm, 22'050, 418}};
    for (const Case& c : cases) {
        // The 108 bytes are three blocks of 36, each decoding to 64 frames, so the voice has 192
        // source frames. At 22,050 they last 192 x 48,000 / 22,050 = 417.96 output frames, rounded
        // up to 418.
        BufferHandle h = c.voiceClass == VoiceClass::kPcm16 ? Pcm(pcm) : Voice(c.voiceClass, adpcm.data(), 108);
        ASSERT_EQ(device.SetRate(h, c.rate), Result::kOk);
        ASSERT_EQ(device.Start(h, false), Result::kOk);
        Render(c.frames - 1);
        EXPECT_TRUE(Playing(h)) << c.rate;
        Render(1);
        EXPECT_FALSE(Playing(h)) << c.rate;
        EXPECT_EQ(Cursor(h), 0u);
        ASSERT_EQ(device.ReleaseBuffer(h), Result::kOk);
    }
}

TEST_F(SoundDeviceTest, LoopsRepeatTheirRegionSeamlessly) {
    const std::vector<int16_t> samples = Ramp(100, 10);
    BufferHandle region = Pcm(samples, kBinFrontLeft);
    BufferHandle whole = Pcm(samples, kBinFrontRight);
    // Loop start and length are given in bytes, two to a mono 16-bit frame. Playback still begins
    // at frame 0 and runs into the region, so frames 0..19 are heard once and 20..59 repeat.
    ASSERT_EQ(device.SetLoop(region, 40, 80), Result::kOk);  // frames 20..59
    ASSERT_EQ(device.Start(region, true), Result::kOk);
    ASSERT_EQ(device.Start(whole, true), Result::kOk);
    // 300 frames are exactly 62,500 clock units, so the division loses nothing and no rounding up
    // is needed.
    clock.Advance(300 * 10'000'000LL / 48'000);
    std::vector<int16_t> mix(300 * 6);
    ASSERT_EQ(device.Capture().Read(CaptureStream::kMix, mix.data(), 300), 300u);
    for (size_t i = 0; i < 300; ++i) {
        // The first pass covers frames 0..59; after it the position wraps within the 40 looped
        // frames. Output frame 60 is source frame 20 again, and frame 299 is 20 + 239 % 40 = 59.
        const size_t inRegion = i < 60 ? i : 20 + (i - 60) % 40;
        ASSERT_EQ(mix[i * 6 + kBinFrontLeft], samples[inRegion]) << i;
        ASSERT_EQ(mix[i * 6 + kBinFrontRight], samples[i % 100]) << i;
    }
    EXPECT_EQ(Cursor(region), 2u * (20 + (300 - 60) % 40));
    EXPECT_TRUE(Playing(region));
}

TEST_F(SoundDeviceTest, AdpcmVoiceDecodesBlocksInPlaceAndLoopsOnBlocks) {
    // Three blocks of a slow ramp; the voice must give exactly the decoder's frames.
    std::vector<uint8_t> blocks(3 * kAdpcmBlockBytes);
    AdpcmState state;
    const std::vector<int16_t> ramp = Ramp(192, 50);
    // The encoder's state runs on from block to block, so the blocks form one continuous ramp. The
    // voice is then compared with the decoder's output and not with the ramp, which keeps the
    // codec's own loss out of the test.
    for (size_t b = 0; b < 3; ++b) EncodeAdpcmBlock(&ramp[b * 64], state, &blocks[b * kAdpcmBlockBytes]);
    std::vector<int16_t> decoded(192);
    for (size_t b = 0; b < 3; ++b) DecodeAdpcmBlock(&blocks[b * kAdpcmBlockBytes], &decoded[b * 64]);

    BufferHandle h = Voice(VoiceClass::kAdpcm, blocks.data(), static_cast<uint32_t>(blocks.size()));
    ASSERT_EQ(device.SetLoop(h, 36, 72), Result::kOk);  // blocks 1 and 2
    ASSERT_EQ(device.Start(h, true), Result::kOk);
    const std::vector<int16_t> out = Render(400);
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(out[i], decoded[i < 192 ? i : 64 + (i - 192) % 128]) << i;
    // 400 frames in: frame 64 + 208 % 128 = 144, in block 2.
    EXPECT_EQ(Cursor(h), 72u);
}

// Checks that the position keeps its fraction from one render to the next, at both ends of the
// accepted rates and between them, and that samples between source frames are interpolated.
TEST_F(SoundDeviceTest, RateAdvancesExactlyAndInterpolatesLinearly) {
    const std::vector<int16_t> samples = Ramp(8000, 4);
    for (uint32_t rate : {188u, 22'050u, 24'000u, 44'100u, 96'000u, 191'983u}) {
        BufferHandle h = Pcm(samples);
        ASSERT_EQ(device.SetRate(h, rate), Result::kOk);
        ASSERT_EQ(device.Start(h, true), Result::kOk);
        for (uint64_t frames = 480; frames <= 1440; frames += 480) {
            clock.AdvanceMilliseconds(10);
            // The cursor is the whole part of the exact position, in bytes. At rate 188 the three
            // checks stand at 1.88, 3.76 and 5.64 frames, so the last gives frame 5, byte 10;
            // dropping the fraction at each 10 ms step would give frame 3. Even the fastest rate
            // reaches only frame 5,759 of 8,000, so no case gets as far as the loop.
            EXPECT_EQ(Cursor(h), 2 * (rate * frames / 48'000 % 8000)) << rate << " after " << frames;
        }
        ASSERT_EQ(device.ReleaseBuffer(h), Result::kOk);
    }
    // The loop above read cursors only and left 6 x 1,440 = 8,640 frames in the capture. Without
    // this the Render below would be handed those instead of its own.
    device.Capture().Clear();
    // At half rate each second frame lies halfway between two samples.
    BufferHandle h = Pcm(samples);
    ASSERT_EQ(device.SetRate(h, 24'000), Result::kOk);
    ASSERT_EQ(device.Start(h, true), Result::kOk);
    EXPECT_EQ(Render(6), (std::vector<int16_t>{0, 2, 4, 6, 8, 10}));
}

TEST_F(SoundDeviceTest, PauseAndResumeKeepTheCursor) {
    const std::vector<int16_t> samples = Ramp(1000);
    BufferHandle h = Pcm(samples);
    ASSERT_EQ(device.Start(h, false), Result::kOk);
    Render(100);
    ASSERT_EQ(device.Pause(h), Result::kOk);
    EXPECT_FALSE(Playing(h));
    // Output time goes on while the voice is paused: 50 silent frames are rendered, yet the cursor
    // stays at frame 100, byte 200, and playback picks up at exactly that sample.
    EXPECT_EQ(Render(50), std::vector<int16_t>(50, 0));
    EXPECT_EQ(Cursor(h), 200u);
    ASSERT_EQ(device.Resume(h), Result::kOk);
    EXPECT_TRUE(Playing(h));
    EXPECT_EQ(Render(2), (std::vector<int16_t>{100, 101}));
    // Resume of a stopped voice and Pause of one that ended change nothing.
    ASSERT_EQ(device.Stop(h), Result::kOk);
    EXPECT_EQ(device.Resume(h), Result::kOk);
    EXPECT_FALSE(Playing(h));
    EXPECT_EQ(device.Pause(h), Result::kOk);
    // Two more frames were heard after the resume, so the cursor is at 102 x 2 = 204. Stop left it
    // there, unlike a one-shot that runs out, whose cursor goes back to 0.
    EXPECT_EQ(Cursor(h), 204u);
}

TEST_F(SoundDeviceTest, AllVoicesOfBothClassesMixAndA177thIsRefused) {
    const std::vector<int16_t> pcm(64, 100);
    std::vector<uint8_t> adpcm(kAdpcmBlockBytes);
    // Starting the encoder at the signal's own level, 100, spares the block a climb from 0. The
    // decoded frames stay small enough for 88 copies of them to be added up without saturating.
    AdpcmState state{100, 0};
    const std::vector<int16_t> level(64, 100);
    EncodeAdpcmBlock(level.data(), state, adpcm.data());
    std::vector<int16_t> decoded(64);
    DecodeAdpcmBlock(adpcm.data(), decoded.data());

    std::vector<BufferHandle> handles;
    for (uint32_t i = 0; i < kMaxVoiceBuffers; ++i) {
        // Alternates the classes, so half of the buffers are PCM and half ADPCM and both draw on
        // the one limit.
        handles.push_back(i % 2 ? Pcm(pcm) : Voice(VoiceClass::kAdpcm, adpcm.data(), kAdpcmBlockBytes));
        ASSERT_EQ(device.Start(handles.back(), true), Result::kOk);
    }
    EXPECT_EQ(device.LiveVoiceBuffers(), kMaxVoiceBuffers);
    BufferHandle extra = 77;
    EXPECT_EQ(device.CreateBuffer(VoiceClass::kPcm16, &extra), Result::kOutOfBuffers);
    // A refused create leaves the caller's handle variable as it was.
    EXPECT_EQ(extra, 77u);
    const std::vector<int16_t> out = Render(64);
    // The sum is exact because it stays below full scale: 88 x 100 from the PCM voices and about
    // as much from the ADPCM ones, some 17,600 against a limit of 32,767.
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(out[i], 88 * 100 + 88 * decoded[i]) << i;
    // A released buffer makes room again; its old handle names nothing.
    ASSERT_EQ(device.ReleaseBuffer(handles[5]), Result::kOk);
    EXPECT_EQ(device.Stop(handles[5]), Result::kBadHandle);
    EXPECT_EQ(device.CreateBuffer(VoiceClass::kPcm16, &extra), Result::kOk);
    // The new buffer can exist only because one was released, yet it gets a different handle. A
    // stale handle therefore cannot act on the buffer that took the freed place.
    EXPECT_NE(extra, handles[5]);
}

TEST_F(SoundDeviceTest, BinLevelsScaleByTheDecibelRuleAndEffectSendsAreDropped) {
    const std::vector<int16_t> samples(64, 10'000);
    BufferHandle h = Pcm(samples);
    // Levels are hundredths of a decibel, so the gain is 10^(level / 2000). For samples of 10,000,
    // -600 gives 5011.9, rounded to 5012, and -1 gives 9988.5, which comes out as 9988; -10,000 is
    // silence. The bins are listed in channel order, which lets the expected values be indexed by
    // bin.
    const BinLevel levels[] = {{kBinFrontLeft, 0},     {kBinFrontRight, -600},   {kBinCenter, -2000},
                               {kBinLowFrequency, -10'000}, {kBinBackLeft, -1},  {kBinBackRight, -6000},
                               {kBinEffectSend0, 0},   {kBinEffectSend1, 0}};
    ASSERT_EQ(device.SetBinLevels(h, levels, 8), Result::kOk);
    ASSERT_EQ(device.Start(h, true), Result::kOk);
    clock.AdvanceMilliseconds(1);
    std::vector<int16_t> mix(48 * 6);
    ASSERT_EQ(device.Capture().Read(CaptureStream::kMix, mix.data(), 48), 48u);
    const int16_t expected[6] = {10'000, 5012, 1000, 0, 9988, 10};
    for (size_t c = 0; c < 6; ++c) EXPECT_EQ(mix[47 * 6 + c], expected[c]) << "bin " << c;
    int32_t stored = 1;
    // A send level adds nothing to the six channels here, but it is kept and can be read back. The
    // variable starts at 1 so that the expected 0 has to come from the device.
    EXPECT_TRUE(device.BinLevelOf(h, kBinEffectSend1, &stored));
    EXPECT_EQ(stored, 0);
}

TEST_F(SoundDeviceTest, EnvelopeIsStoredAndUnityAlwaysPlaysAtFullLevel) {
    const std::vector<int16_t> samples(64, 1234);
    BufferHandle h = Pcm(samples);
    Envelope stored;
    ASSERT_TRUE(device.EnvelopeOf(h, &stored));
    // These are the values a new buffer starts with; a default-constructed Envelope, set again
    // further down, is the unity one that plays samples unchanged.
    EXPECT_EQ(stored.envelope, 1u);
    EXPECT_EQ(stored.mode, 2u);
    EXPECT_EQ(stored.sustain, 255u);
    Envelope other;
    other.mode = 1;
    other.attack = 9;
    other.sustain = 100;
    ASSERT_EQ(device.SetEnvelope(h, other), Result::kOk);
    ASSERT_TRUE(device.EnvelopeOf(h, &stored));
    EXPECT_EQ(stored.attack, 9u);
    EXPECT_EQ(stored.sustain, 100u);
    ASSERT_EQ(device.SetEnvelope(h, Envelope{}), Result::kOk);
    ASSERT_EQ(device.Start(h, true), Result::kOk);
    EXPECT_EQ(Render(4), std::vector<int16_t>(4, 1234));
}

// Feeds a constant 10,000 and compares the rise with the step response of a one-pole filter, 1 -
// (1 - a)^(n + 1) after frame n. That curve follows from the cutoff alone, so it checks how
// coefficients map to frequencies as well as the filter's form.
TEST_F(SoundDeviceTest, LowPassIsAOnePoleAtTheCoefficientsFrequency) {
    const std::vector<int16_t> samples(480, 10'000);
    struct Case {
        uint32_t mode, coefficient;
        double cutoff;  // 0: unfiltered
    } cases[] = {{1, 33'181, 32.0}, {1, 33'181 + 4096 * 5, 1024.0}, {1, 0, 0}, {2, 40'000, 0}};
    for (const Case& c : cases) {
        device.Capture().Clear();
        BufferHandle h = Pcm(samples);
        ASSERT_EQ(device.SetLowPass(h, c.mode, c.coefficient, 65535), Result::kOk);
        ASSERT_EQ(device.Start(h, true), Result::kOk);
        const std::vector<int16_t> out = Render(20);
        // With a = 1 the power below is 0 and the expected output is the input itself, which
        // covers the unfiltered cases. At 1024 Hz a is about 0.125, so the first frame is near
        // 1,254; at 32 Hz it is near 42.
        const double a = c.cutoff == 0 ? 1.0 : 1.0 - std::exp(-2 * M_PI * c.cutoff / 48'000);
        for (size_t n = 0; n < 20; ++n) {
            const double expected = 10'000 * (1 - std::pow(1 - a, static_cast<double>(n + 1)));
            ASSERT_NEAR(out[n], expected, 1.0) << c.coefficient << " frame " << n;
        }
        ASSERT_EQ(device.ReleaseBuffer(h), Result::kOk);
    }
}

TEST_F(SoundDeviceTest, BadRequestsFailAndChangeNothing) {
    const std::vector<int16_t> samples = Ramp(100);
    std::vector<uint8_t> blocks(2 * kAdpcmBlockBytes);
    BufferHandle pcm = Pcm(samples);
    BufferHandle adpcm = Voice(VoiceClass::kAdpcm, blocks.data(), 72);
    // Gives the buffer settings that differ from the defaults, so that a refused request which
    // still changed or reset something would show in the checks at the end. Byte 20 is frame 10.
    ASSERT_EQ(device.SetPlayCursor(pcm, 20), Result::kOk);
    ASSERT_EQ(device.SetLoop(pcm, 10, 20), Result::kOk);
    ASSERT_EQ(device.SetRate(pcm, 30'000), Result::kOk);
    BufferHandle released = Pcm(samples);
    ASSERT_EQ(device.ReleaseBuffer(released), Result::kOk);
    const BinLevel tooLoud{kBinFrontLeft, 1}, tooQuiet{kBinFrontLeft, -10'001}, bin6{6, 0}, bin13{13, 0};
    // Nine entries that are each acceptable, bin 0 at level 0, so only their number can be the
    // reason for the refusal.
    const BinLevel nine[9] = {};
    BufferHandle unused = kNoBuffer;
    // The calls run while the array is being initialised, in the order written, so all of the bad
    // requests have been made before the buffers are looked at again. Many cases sit right at a
    // limit: rates 187 and 191,984 lie one outside the accepted range, and a loop of 102 bytes
    // from 100 ends 2 past the 200 attached.
    struct Case {
        const char* name;
        Result result;
        Result expected;
    } cases[] = {
        {"attach null", device.AttachSamples(adpcm, nullptr, 36), Result::kBadArgument},
        {"attach empty", device.AttachSamples(adpcm, blocks.data(), 0), Result::kBadArgument},
        {"attach part block", device.AttachSamples(adpcm, blocks.data(), 40), Result::kBadArgument},
        {"attach odd bytes", device.AttachSamples(pcm, samples.data(), 7), Result::kBadArgument},
        {"cursor at size", device.SetPlayCursor(pcm, 200), Result::kBadArgument},
        {"cursor half sample", device.SetPlayCursor(pcm, 3), Result::kBadArgument},
        {"cursor mid block", device.SetPlayCursor(adpcm, 18), Result::kBadArgument},
        {"cursor null", device.GetPlayCursor(pcm, nullptr), Result::kBadArgument},
        {"loop past end", device.SetLoop(pcm, 100, 102), Result::kBadArgument},
        {"loop half sample", device.SetLoop(pcm, 1, 10), Result::kBadArgument},
        {"loop empty", device.SetLoop(pcm, 10, 0), Result::kBadArgument},
        {"loop mid block", device.SetLoop(adpcm, 0, 40), Result::kBadArgument},
        {"rate low", device.SetRate(pcm, 187), Result::kBadArgument},
        {"rate high", device.SetRate(pcm, 191'984), Result::kBadArgument},
        {"level above 0", device.SetBinLevels(pcm, &tooLoud, 1), Result::kBadArgument},
        {"level below silent", device.SetBinLevels(pcm, &tooQuiet, 1), Result::kBadArgument},
        {"bin 6", device.SetBinLevels(pcm, &bin6, 1), Result::kBadArgument},
        {"bin 13", device.SetBinLevels(pcm, &bin13, 1), Result::kBadArgument},
        {"nine bins", device.SetBinLevels(pcm, nine, 9), Result::kBadArgument},
        {"low-pass word", device.SetLowPass(pcm, 1, 70'000, 0), Result::kBadArgument},
        {"unknown handle", device.Start(12345, true), Result::kBadHandle},
        {"no handle", device.SetRate(kNoBuffer, 48'000), Result::kBadHandle},
        {"released handle", device.SetPlayCursor(released, 0), Result::kBadHandle},
        {"headroom bin", device.SetMixBinHeadroom(7, 0), Result::kBadArgument},
        {"create null", device.CreateBuffer(VoiceClass::kPcm16, nullptr), Result::kBadArgument},
        {"create class", device.CreateBuffer(static_cast<VoiceClass>(2), &unused), Result::kBadArgument},
    };
    // The name and the result's text tell which row failed, since one line checks them all.
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name << ": " << ResultName(c.result);
    // The buffers are as they were: cursor 20, loop 10..30 bytes, rate 30,000, bins unchanged.
    EXPECT_EQ(Cursor(pcm), 20u);
    int32_t level = 1;
    ASSERT_TRUE(device.BinLevelOf(pcm, kBinFrontLeft, &level));
    EXPECT_EQ(level, kLevelUnity);
    ASSERT_EQ(device.Start(pcm, true), Result::kOk);
    // Frames 10, then each step of 30,000/48,000 within the loop 5..14.
    const std::vector<int16_t> out = Render(16);
    EXPECT_EQ(out[0], 10);
    // Each frame moves on by 0.625. After eight the position is 10 + 5 = 15, the end of the loop,
    // and goes back to 5; with the loop lost, the last frame would be near 19.
    for (int16_t v : out) EXPECT_TRUE(v >= 5 && v <= 14) << v;
}

// Uses a six-channel ring of 100 frames, 12 bytes each. The ring at the output rate has to pass
// through the mix unchanged, including where it wraps, which is why the raw ring capture and the
// mix are compared as a whole.
TEST_F(SoundDeviceTest, WithNoVoiceTheMixIsTheRingBitForBitAndTheRingWraps) {
    std::vector<int16_t> ring(100 * 6);
    // The multiplier is odd, so the 600 samples all differ and spread over the 16-bit range; a
    // shifted, swapped or scaled sample would not match.
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int16_t>(static_cast<int32_t>((i * 7919) % 65536) - 32768);
    BufferHandle h = kNoBuffer;
    ASSERT_EQ(device.CreateRing(48'000, &h), Result::kOk);
    BufferHandle second = kNoBuffer;
    // The device has one ring at a time, so a second is refused as out of buffers.
    EXPECT_EQ(device.CreateRing(48'000, &second), Result::kOutOfBuffers);
    ASSERT_EQ(device.AttachSamples(h, ring.data(), 1200), Result::kOk);
    // The ring only loops and keeps the rate it was created with. These requests are answered with
    // kNotApplicable, since the handle itself is good.
    EXPECT_EQ(device.Start(h, false), Result::kNotApplicable);
    EXPECT_EQ(device.SetRate(h, 24'000), Result::kNotApplicable);
    const BinLevel fifth{5, 0}, eleventh{kBinEffectSend0, 0};
    EXPECT_EQ(device.SetBinLevels(h, &fifth, 1), Result::kOk);
    EXPECT_EQ(device.SetBinLevels(h, &eleventh, 1), Result::kBadArgument);
    ASSERT_EQ(device.Start(h, true), Result::kOk);
    // 250 frames take 52,083.33 units. The division drops the fraction, which would leave only 249
    // frames due, and the added unit carries the clock past the 250th.
    clock.Advance(250 * 10'000'000LL / 48'000 + 1);
    // 250 frames go twice round the 100 and 50 further, at 12 bytes a frame.
    EXPECT_EQ(Cursor(h), 50u * 12);
    std::vector<int16_t> raw(250 * 6), mix(250 * 6);
    ASSERT_EQ(device.Capture().Read(CaptureStream::kRing, raw.data(), 250), 250u);
    ASSERT_EQ(device.Capture().Read(CaptureStream::kMix, mix.data(), 250), 250u);
    EXPECT_EQ(raw, mix);
    for (size_t i = 0; i < 250 * 6; ++i) ASSERT_EQ(raw[i], ring[i % 600]) << i;
}

// Separates the two captures of a ring at half the output rate: the mix holds 24 interpolated
// frames, while the ring stream holds each source frame taken, once and as it was.
TEST_F(SoundDeviceTest, RingAtAnotherRateIsSteppedAndConsumedOnce) {
    std::vector<int16_t> ring(10 * 6);
    for (size_t f = 0; f < 10; ++f)
        for (size_t c = 0; c < 6; ++c) ring[f * 6 + c] = static_cast<int16_t>(f * 100 + c);
    BufferHandle h = kNoBuffer;
    ASSERT_EQ(device.CreateRing(24'000, &h), Result::kOk);
    ASSERT_EQ(device.AttachSamples(h, ring.data(), 120), Result::kOk);
    ASSERT_EQ(device.Start(h, true), Result::kOk);
    const std::vector<int16_t> out = Render(24, 1);
    for (size_t i = 0; i < 24; ++i) {
        // Two output frames fall on each source frame, the second halfway to the next. The
        // neighbour wraps with the ring: output 19 lies between frames 9 and 0, so channel 1 gives
        // (901 + 1) / 2 = 451.
        const size_t f = (i / 2) % 10, next = (f + 1) % 10;
        const int32_t expected = i % 2 ? (ring[f * 6 + 1] + ring[next * 6 + 1]) / 2 : ring[f * 6 + 1];
        ASSERT_EQ(out[i], expected) << i;
    }
    std::vector<int16_t> raw(12 * 6);
    // Asks for more than there is, so the answer of 12 shows that 24 output frames took exactly 12
    // from the ring.
    ASSERT_EQ(device.Capture().Read(CaptureStream::kRing, raw.data(), 20), 12u);
    for (size_t f = 0; f < 12; ++f) ASSERT_EQ(raw[f * 6], ring[(f % 10) * 6]) << f;
    // Twelve frames into a ring of ten is frame 2, byte 24.
    EXPECT_EQ(Cursor(h), 2u * 12);
}

TEST_F(SoundDeviceTest, StereoDownmixAndSaturation) {
    const std::vector<int16_t> quiet(64, 1000), loud(64, 30'000);
    // These three bins make up the left stereo channel: the front at full level, centre and back
    // each at 0.7071. The handles are not kept, so the voices play until the device goes.
    for (uint32_t bin : {kBinFrontLeft, kBinCenter, kBinBackLeft}) ASSERT_EQ(device.Start(Pcm(quiet, bin), true), Result::kOk);
    for (uint32_t bin : {kBinFrontRight, kBinBackRight}) {
        // Two voices in each right bin push the sum past 16 bits; it has to stop at the limit, not
        // wrap round to a negative sample.
        ASSERT_EQ(device.Start(Pcm(loud, bin), true), Result::kOk);
        ASSERT_EQ(device.Start(Pcm(loud, bin), true), Result::kOk);
    }
    clock.AdvanceMilliseconds(1);
    int16_t mix[6], stereo[2];
    ASSERT_EQ(device.Capture().Read(CaptureStream::kMix, mix, 1), 1u);
    ASSERT_EQ(device.Capture().Read(CaptureStream::kStereo, stereo, 1), 1u);
    EXPECT_EQ(mix[kBinFrontRight], 32767);  // 60,000 saturated
    EXPECT_EQ(stereo[0], 2414);             // 1000 + 707.1 + 707.1
    EXPECT_EQ(stereo[1], 32767);
}

TEST_F(SoundDeviceTest, CaptureDropsAndCountsOverrunsAndWritesWave) {
    // A second device on the same clock with room for 100 frames, so that an overrun takes only
    // 150. The fixture's own device stays idle.
    SoftwareDevice small({RenderMode::kOnDemand, 100});
    ASSERT_EQ(small.Open(), Result::kOk);
    const std::vector<int16_t> samples = Ramp(1000);
    BufferHandle h = kNoBuffer;
    ASSERT_EQ(small.CreateBuffer(VoiceClass::kPcm16, &h), Result::kOk);
    ASSERT_EQ(small.AttachSamples(h, samples.data(), 2000), Result::kOk);
    const BinLevel level{kBinFrontRight, 0};
    ASSERT_EQ(small.SetBinLevels(h, &level, 1), Result::kOk);
    ASSERT_EQ(small.Start(h, false), Result::kOk);
    clock.Advance(150 * 10'000'000LL / 48'000 + 1);
    EXPECT_EQ(small.Capture().Available(CaptureStream::kMix), 100u);
    EXPECT_EQ(small.Capture().Dropped(CaptureStream::kMix), 50u);

    test::TempDrives drives;
    const std::string path = drives.HostPath('T', "mix.wav");
    // Writing the file takes nothing out of the capture: the read after it still gets all 100
    // frames, and these serve as the expected contents of the file.
    ASSERT_TRUE(small.Capture().WriteWav(CaptureStream::kMix, path));
    std::vector<int16_t> oldest(100 * 6);
    ASSERT_EQ(small.Capture().Read(CaptureStream::kMix, oldest.data(), 100), 100u);
    EXPECT_EQ(oldest[99 * 6 + 1], 99);  // the newest frames were the ones dropped
    const std::string image = drives.Read('T', "mix.wav");
    Pcm16Wave wave;
    std::string error;
    // Parsing the file back checks its header and samples together, without comparing raw bytes.
    ASSERT_TRUE(ParsePcm16Wave(reinterpret_cast<const uint8_t*>(image.data()), image.size(), wave, error)) << error;
    EXPECT_EQ(wave.channels, 6);
    EXPECT_EQ(wave.rate, 48'000u);
    EXPECT_EQ(wave.samples, oldest);
    // Clearing resets the count of dropped frames as well as the frames themselves.
    small.Capture().Clear();
    EXPECT_EQ(small.Capture().Dropped(CaptureStream::kMix), 0u);
    EXPECT_FALSE(small.Capture().WriteWav(CaptureStream::kMix, drives.HostPath('T', "no/such/dir/x.wav")));
}

TEST_F(SoundDeviceTest, EffectsStateReadsBackAsWritten) {
    const uint8_t program[3] = {1, 2, 3};
    EffectLocations locations{9, 9};
    // An empty program and a null one are both refused; the good call overwrites the 9s the
    // locations started with.
    EXPECT_EQ(device.LoadEffectsProgram(program, 0, &locations), Result::kBadArgument);
    EXPECT_EQ(device.LoadEffectsProgram(nullptr, 3, &locations), Result::kBadArgument);
    ASSERT_EQ(device.LoadEffectsProgram(program, 3, &locations), Result::kOk);
    EXPECT_EQ(locations.first, 0u);
    EXPECT_EQ(locations.second, 6u);

    const ListenerParameters hallway{-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f};
    ASSERT_EQ(device.SetReverbParameters(hallway), Result::kOk);
    // The reals are compared for equality because they are only stored and read back, with no
    // arithmetic in between.
    const ListenerParameters back = device.ReverbParameters();
    EXPECT_EQ(back.room, -1000);
    EXPECT_EQ(back.roomHF, -300);
    EXPECT_EQ(back.decayTime, 1.49f);
    EXPECT_EQ(back.decayHFRatio, 0.59f);
    EXPECT_EQ(back.reflections, -1219);
    EXPECT_EQ(back.reflectionsDelay, 0.007f);
    EXPECT_EQ(back.reverb, 441);
    EXPECT_EQ(back.reverbDelay, 0.011f);
    EXPECT_EQ(back.hfReference, 5000.0f);

    // Levels are fixed point with 8,388,607 as 1.0, so 4,194,303 is 0.49999994, within the
    // tolerance of 0.5. The write at offset 36 that follows has to leave the level alone.
    ASSERT_EQ(device.WriteEffectParameter(3, kEffectLevelOffset, 4'194'303), Result::kOk);  // 0.5
    ASSERT_EQ(device.WriteEffectParameter(kVoiceChatEffect, kEffectLevelOffset, 8'388'607), Result::kOk);
    ASSERT_EQ(device.WriteEffectParameter(3, 36, 0), Result::kOk);
    EXPECT_NEAR(device.EffectLevel(3), 0.5, 1e-6);
    EXPECT_EQ(device.EffectLevel(kVoiceChatEffect), 1.0);
    EXPECT_EQ(device.EffectParameter(3, kEffectLevelOffset), 4'194'303u);
    // Three ways out of range: effect 8 is past the last, offset 33 is not on a word, and
    // kEffectParameterBytes is the first offset past the end.
    EXPECT_EQ(device.WriteEffectParameter(8, 32, 1), Result::kBadArgument);
    EXPECT_EQ(device.WriteEffectParameter(2, 33, 1), Result::kBadArgument);
    EXPECT_EQ(device.WriteEffectParameter(2, kEffectParameterBytes, 1), Result::kBadArgument);

    ASSERT_EQ(device.SetMixBinHeadroom(kBinEffectSend1, 3), Result::kOk);
    EXPECT_EQ(device.MixBinHeadroom(kBinEffectSend1), 3u);
    EXPECT_EQ(device.MixBinHeadroom(kBinCenter), 0u);
}

// Follows a handle across a release and a new open. Reopening must not revive it, although the
// device object is the same; kNotOpen also answers an Open of a device already open.
TEST(SoundDevice, ClosedDeviceRefusesAndReleaseEndsEveryHandle) {
    test::ManualClock clock;
    SoftwareDevice device({RenderMode::kOnDemand, 0});
    BufferHandle h = kNoBuffer;
    EXPECT_EQ(device.CreateBuffer(VoiceClass::kPcm16, &h), Result::kNotOpen);
    EXPECT_EQ(device.Release(), Result::kNotOpen);
    ASSERT_EQ(device.Open(), Result::kOk);
    EXPECT_EQ(device.Open(), Result::kNotOpen);
    ASSERT_EQ(device.CreateBuffer(VoiceClass::kPcm16, &h), Result::kOk);
    ASSERT_EQ(device.Release(), Result::kOk);
    ASSERT_EQ(device.Open(), Result::kOk);
    EXPECT_EQ(device.Stop(h), Result::kBadHandle);
    EXPECT_EQ(device.LiveVoiceBuffers(), 0u);
}

// One scenario, rendered by whoever renders: the results depend on the clock alone.
std::vector<int16_t> PlayScenario(SoftwareDevice& device, bool waitForThread) {
    // Static, so the samples outlive each call and all runs play the same memory.
    static const std::vector<int16_t> samples = Ramp(2000, 13);
    EXPECT_EQ(device.Open(), Result::kOk);
    BufferHandle h = kNoBuffer;
    EXPECT_EQ(device.CreateBuffer(VoiceClass::kPcm16, &h), Result::kOk);
    EXPECT_EQ(device.AttachSamples(h, samples.data(), 4000), Result::kOk);
    const BinLevel levels[] = {{kBinFrontLeft, -300}, {kBinBackRight, 0}};
    EXPECT_EQ(device.SetBinLevels(h, levels, 2), Result::kOk);
    EXPECT_EQ(device.SetRate(h, 33'333), Result::kOk);
    EXPECT_EQ(device.Start(h, true), Result::kOk);
    // Eight steps of 5 ms, 240 frames each, 1,920 in all. At 33,333 the voice reaches about source
    // frame 1,333 of 2,000, so the scenario tests resampling and levels without looping.
    for (uint64_t step = 1; step <= 8; ++step) {
        platform::kernel::AdvanceClock(5 * platform::kernel::kClockUnitsPerMillisecond);
        if (waitForThread) {
            // The thread renders each 5 ms block by itself; nothing here renders.
            bool rendered = false;
            // Waits for the thread to finish this block before moving the clock on, so it meets
            // the steps one at a time. The number of tries is bounded, so a thread that stalls
            // fails the test and does not hang it.
            for (int i = 0; i < 20'000 && !rendered; ++i) {
                rendered = device.RenderedFrames() == step * 240;
                if (!rendered) platform::kernel::SleepMilliseconds(1);
            }
            EXPECT_TRUE(rendered) << "block " << step;
        }
    }
    std::vector<int16_t> mix(8 * 240 * 6);
    // On demand, nothing in the loop waits for frames, and this read has to deliver them all. The
    // thread has rendered them in eight blocks by now, and the samples still have to agree.
    EXPECT_EQ(device.Capture().Read(CaptureStream::kMix, mix.data(), 8 * 240), 8u * 240);
    EXPECT_EQ(device.RenderedFrames(), 8u * 240);
    EXPECT_EQ(device.Release(), Result::kOk);
    return mix;
}

TEST(SoundDevice, RunsRepeatAndTheThreadFollowsTheManualClock) {
    std::vector<int16_t> first, second, threaded;
    {
        // Each run has its own scope, so its device and clock are gone before the next run starts
        // from a fresh clock.
        test::ManualClock clock;
        SoftwareDevice device({RenderMode::kOnDemand, 4096});
        first = PlayScenario(device, false);
    }
    {
        test::ManualClock clock;
        SoftwareDevice device({RenderMode::kOnDemand, 4096});
        second = PlayScenario(device, false);
    }
    {
        test::ManualClock clock;
        SoftwareDevice device({RenderMode::kThread, 4096});
        threaded = PlayScenario(device, true);
        EXPECT_FALSE(device.IsOpen());
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, threaded);
    // Three silent runs would also be equal, so this makes sure that something was heard.
    EXPECT_NE(first, std::vector<int16_t>(first.size(), 0));
}

}  // namespace

namespace {

using test::Rt60;

TEST_F(SoundDeviceTest, EffectSendFeedsTheReverbWhoseTailDecaysAtTheDecayTime) {
    // Returns at full level on effects 2..5.
    for (uint32_t e = kFirstReturnEffect; e <= kLastReturnEffect; ++e)
        ASSERT_EQ(device.WriteEffectParameter(e, kEffectLevelOffset, kEffectLevelFullScale), Result::kOk);
    // A single full-scale sample: whatever comes out after it is the reverb's response and nothing
    // of the voice itself.
    std::vector<int16_t> impulse(64, 0);
    impulse[0] = 32767;
    {
        // Silent until the listener parameters are set.
        BufferHandle h = Pcm(impulse, kBinEffectSend0);
        ASSERT_EQ(device.Start(h, false), Result::kOk);
        EXPECT_EQ(Render(4800), std::vector<int16_t>(4800, 0));
        ASSERT_EQ(device.ReleaseBuffer(h), Result::kOk);
    }
    // Puts the room and both reflection levels at -10,000, silence on the scale used for bins, so
    // that the reverb returns nothing.
    const ListenerParameters off{-10000, -10000, 0, 1.0f, 1.0f, -10000, 0, -10000, 0, 0, 0, 5000};
    struct Case {
        const char* name;
        ListenerParameters p;
    } presets[] = {
        {"generic", {-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000}},
        {"cave", {-1000, 0, 0, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100, 100, 5000}},
        {"room", {-1000, -454, 0, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100, 100, 5000}},
    };
    for (const Case& c : presets) {
        ASSERT_EQ(device.SetReverbParameters(c.p), Result::kOk);
        BufferHandle h = Pcm(impulse, kBinEffectSend0);
        ASSERT_EQ(device.Start(h, false), Result::kOk);
        std::vector<int16_t> out;
        // Half as long again as the decay time leaves enough tail to measure. It is taken in
        // pieces because the capture holds only 48,000 frames and the cave needs about 209,500.
        for (size_t left = static_cast<size_t>(c.p.decayTime * 48'000 * 1.5); left > 0;) {
            const size_t piece = std::min<size_t>(left, 24'000);
            const std::vector<int16_t> part = Render(piece);
            out.insert(out.end(), part.begin(), part.end());
            left -= piece;
        }
        // The reverb returns to the front and back channels only. Each of these calls renders one
        // more frame, after the part that is measured.
        for (uint32_t bin : {kBinCenter, kBinLowFrequency}) EXPECT_EQ(Render(1, bin), std::vector<int16_t>{0});
        // Allows a fifth either way: the generic preset's 1.49 s may measure from about 1.19 to
        // 1.79 s.
        EXPECT_NEAR(Rt60(out), c.p.decayTime, 0.2 * c.p.decayTime) << c.name;
        // Nothing before the reflections' delay.
        const size_t quiet = static_cast<size_t>(c.p.reflectionsDelay * 48'000);
        for (size_t i = 0; i < quiet; ++i) ASSERT_EQ(out[i], 0) << c.name << " " << i;
        // Turns the reverb off and lets half a second pass, so that one preset's tail cannot leak
        // into the next one's quiet start and measured decay.
        ASSERT_EQ(device.SetReverbParameters(off), Result::kOk);
        Render(24'000);  // what is left of the tail
        ASSERT_EQ(device.ReleaseBuffer(h), Result::kOk);
    }

    // A preset whose every real is NaN is drawn as the shortest, driest
    // room: the tail dies away instead of the output sticking at full scale.
    {
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        // Any ordered comparison with NaN is false, so such a value can slip through a plain range
        // check, and once inside a feedback path it stays there. The integer levels are ordinary
        // ones, so the reverb is really at work here.
        ASSERT_EQ(device.SetReverbParameters({-1000, -100, 0, nan, nan, -2602, nan, 200, nan, nan, nan, nan}),
                  Result::kOk);
        BufferHandle damaged = Pcm(impulse, kBinEffectSend0);
        ASSERT_EQ(device.Start(damaged, false), Result::kOk);
        const std::vector<int16_t> out = Render(48'000);
        EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{-32768}), 0);
        // The last 100 ms of the second have to be exactly silent, so the tail has ended and not
        // merely stayed below full scale.
        EXPECT_EQ(std::vector<int16_t>(out.end() - 4800, out.end()), std::vector<int16_t>(4800, 0));
        ASSERT_EQ(device.SetReverbParameters(off), Result::kOk);
        ASSERT_EQ(device.ReleaseBuffer(damaged), Result::kOk);
    }

    // Off (type 0) returns nothing, and bin 12 sends nowhere.
    BufferHandle h = Pcm(impulse, kBinEffectSend0);
    ASSERT_EQ(device.Start(h, false), Result::kOk);
    EXPECT_EQ(Render(4800), std::vector<int16_t>(4800, 0));
    // The voice above ended after 64 of the 4,800 frames, all while the reverb was off. With a
    // working preset now set, only the new voice could cause sound, and its bin does not reach the
    // reverb.
    ASSERT_EQ(device.SetReverbParameters(presets[0].p), Result::kOk);
    BufferHandle twelve = Pcm(impulse, kBinEffectSend1);
    ASSERT_EQ(device.Start(twelve, false), Result::kOk);
    EXPECT_EQ(Render(4800), std::vector<int16_t>(4800, 0));
}

}  // namespace
