// The resample filter over a scripted source, and the voice filter setters:
// pitch with its clamp, high-pass, low-pass, time multiplier and the master
// low-pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/snd/mix/resample.h"
#include "audio/snd/mix/sfilterkinds.h"
#include "audio/snd/mix/timestretch.h"
#include "tests/audio/snd/mixfixture.h"

namespace {

using test::MixTest;
using test::ScriptSource;

// Pulls blocks directly from the resample filter through a small harness, then changes voice
// settings through the mixer fixture. The scripted source hands out a rising ramp, so an output
// value tells which source position it was read from, and the recorded requests show how much
// input a pull consumed. History and phase kept in the filter join one pull to the next, so the
// order of pulls matters. The mixer tests set up a voice, change a setting, and check the filter
// record, the chain links or the mixed samples.
struct Resampler {
    SFILTERRESAMPLE filter{};
    ScriptSource source;
    // The -1 fill marks untouched samples, since the ramp never goes below zero. The largest
    // request here is 4.0 x 512 plus 4 look-ahead frames, 2,052, which fits in 2,100.
    std::vector<float> work = std::vector<float>(2100, -1.0f);
    std::vector<float> out = std::vector<float>(2100, -1.0f);

    explicit Resampler(uint32_t step) {
        SFILTER_resampleinit(&filter.header);
        SFILTER_resamplestep(&filter.header, step);
        // This points into the same object, so a copied Resampler would still pull from the source
        // of the one it was copied from.
        filter.header.input1 = &source.header;
    }
    std::vector<float> Pull(int32_t frames) {
        const int32_t n = SFILTER_resample(&filter.header, frames, work.data(), out.data(), 0);
        EXPECT_EQ(n, frames);
        return std::vector<float>(out.begin(), out.begin() + frames);
    }
};

TEST(ResampleTest, HalfSpeedGivesEachSampleThenTheMidpoint) {
    Resampler r(0x8000);
    const std::vector<float> first = r.Pull(32);
    EXPECT_EQ(r.source.requests, std::vector<int32_t>{20});  // 16 plus the look-ahead
    for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(first[k], static_cast<float>(k) / 2.0f) << k;
    // The filter still holds the four look-ahead frames, so this pull asks for 16 and starts at
    // source position 16.0.
    const std::vector<float> second = r.Pull(32);
    EXPECT_EQ(r.source.requests.back(), 16);
    for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(second[k], static_cast<float>(32 + k) / 2.0f) << k;
    // 32 steps of 0x8000 add up to 0x100000, exactly 16 source frames, so no fraction is left
    // over.
    EXPECT_EQ(r.filter.phase, 0u);
}

TEST(ResampleTest, FractionalStepsCarryTheirPhaseAcrossPulls) {
    // 1.5 source frames per output frame: 16 outputs take 24 frames.
    Resampler r(0x18000);
    std::vector<float> all;
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> block = r.Pull(16);
        all.insert(all.end(), block.begin(), block.end());
    }
    // The block edges matter most: output 16 must be 24.0 and output 32 must be 48.0. Multiples of
    // one half are exact in a float, so plain equality works.
    for (int32_t k = 0; k < 48; ++k) EXPECT_EQ(all[k], 1.5f * static_cast<float>(k)) << k;
    EXPECT_EQ(r.source.requests, (std::vector<int32_t>{28, 24, 24}));

    // 4.0 at 512 frames reads 2,048 frames after the look-ahead.
    Resampler fast(SFILTER_MAXSTEP);
    // This pull plays source frames 0 to 2,047, so the next one has to begin at frame 2,048.
    fast.Pull(512);
    EXPECT_EQ(fast.Pull(512)[0], 2048.0f);
    EXPECT_EQ(fast.source.requests.back(), 2048);
}

TEST(ResampleTest, UnchangedPitchWritesTheSourceStraightIntoTheOutput) {
    Resampler r(SFILTER_UNITYSTEP);
    std::vector<float> all;
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> block = r.Pull(16);
        all.insert(all.end(), block.begin(), block.end());
    }
    for (int32_t k = 0; k < 48; ++k) EXPECT_EQ(all[k], static_cast<float>(k)) << k;  // no gap, no repeat
    EXPECT_EQ(r.source.requests, (std::vector<int32_t>{20, 16, 16}));
    EXPECT_TRUE(std::all_of(r.work.begin(), r.work.end(), [](float x) { return x == -1.0f; }));
}

TEST(ResampleTest, AnInputWithNothingOrAnEndPassesItOnAndDropsTheHistory) {
    for (uint32_t step : {SFILTER_UNITYSTEP, 0x8000u}) {
        for (int32_t result : {0, -1}) {
            Resampler r(step);
            // The first pull gives the filter real samples to remember; without it the zeros
            // expected below would prove little.
            r.Pull(16);
            r.source.dry = true;
            r.source.result = result;
            std::fill(r.out.begin(), r.out.end(), -1.0f);
            EXPECT_EQ(SFILTER_resample(&r.filter.header, 16, r.work.data(), r.out.data(), 0), result);
            // The flag stays set; the loss shows in the four remembered samples, which are now
            // zero.
            EXPECT_EQ(r.filter.primed, 1);
            EXPECT_EQ(std::vector<float>(r.filter.history, r.filter.history + 4), std::vector<float>(4, 0.0f));
            if (step != SFILTER_UNITYSTEP) {
                EXPECT_EQ(r.out[0], -1.0f);  // nothing written
            }
        }
    }
}

TEST_F(MixTest, PitchAboveFourIsClampedWithAWarningPerCall) {
    std::vector<int16_t> data(64, 1);
    StartPcm(0, data.data(), 64);
    const std::string warning = "[SND pitch] Warning - PITCH SET ABOVE SOFTWARE MIXER CAPABILITY, CLAMPING...";
    // Counts over the output gathered so far, so the expected numbers are running totals: 1, 2,
    // then still 2.
    auto warnings = [&] {
        const std::vector<std::string> lines = OutputLines();
        return std::count(lines.begin(), lines.end(), warning);
    };
    const SFILTERRESAMPLE* r = reinterpret_cast<const SFILTERRESAMPLE*>(MIX_voice(0)->resample);
    // 0x50000 is 5.0 in 16.16 fixed point, above the limit of 4.0.
    MIXI_setpitch(0, 0x50000);
    EXPECT_EQ(r->step, SFILTER_MAXSTEP);
    EXPECT_EQ(warnings(), 1);
    MIXI_setpitch(0, 0x50000);
    EXPECT_EQ(warnings(), 2);
    MIXI_setpitch(0, SFILTER_MAXSTEP);
    EXPECT_EQ(warnings(), 2);
    EXPECT_EQ(MIX_voice(0)->resample, &r->header);  // one resample filter per voice
    EXPECT_EQ(Refused([] { MIXI_setpitch(1, 0x10000); }), "MIXI_setpitch - VOICE IS NOT ACTIVE.\n");
}

TEST_F(MixTest, VoiceFiltersComeRetuneAndGoWithTheirSettings) {
    std::vector<int16_t> data(64, 1);
    StartPcm(0, data.data(), 64);
    const MIXVOICE* v = MIX_voice(0);
    MIX_sethighpass(0, 0);  // nothing to remove
    EXPECT_EQ(v->highpass, nullptr);
    MIX_sethighpass(0, 1000);
    const SNDFILTER* high = v->highpass;
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->priority, 80);
    EXPECT_FLOAT_EQ(reinterpret_cast<const SFILTERFIR*>(high)->fir.wlow, 2.0f * 1000.0f / 48000.0f);
    MIX_sethighpass(0, 12000);
    // The address is unchanged, so a second setting retunes the existing filter; 2 x 12000 / 48000
    // gives 0.5.
    EXPECT_EQ(v->highpass, high);
    EXPECT_FLOAT_EQ(reinterpret_cast<const SFILTERFIR*>(high)->fir.wlow, 0.5f);

    MIX_setlowpass(0, 0.5f);
    const SFILTERLOWPASS1* low = reinterpret_cast<const SFILTERLOWPASS1*>(v->lowpass);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->header.priority, 40);
    EXPECT_EQ(low->a, 0.5f);  // c = round(48,000 x 0.5) / 48,000
    EXPECT_EQ(low->b, 0.5f);
    MIX_setlowpass(0, 0.25f);
    EXPECT_EQ(&low->header, v->lowpass);
    EXPECT_EQ(low->b, 0.25f);
    // The chain starts at the lowest priority number and follows input1 upward: 40, then 80, then
    // the resample filter. Samples travel the other way.
    EXPECT_EQ(v->chain, v->lowpass);
    EXPECT_EQ(v->lowpass->input1, v->highpass);
    EXPECT_EQ(v->highpass->input1, v->resample);
    Slice(16);  // the chain plays through both

    // 1.0 and 0 are the neutral settings; reaching them unlinks the filters and clears the voice's
    // pointers.
    MIX_setlowpass(0, 1.0f);
    MIX_sethighpass(0, 0);
    EXPECT_EQ(v->lowpass, nullptr);
    EXPECT_EQ(v->highpass, nullptr);
    EXPECT_EQ(v->chain, v->resample);
    const std::pair<const char*, void (*)()> inactive[] = {
        {"MIX_sethighpass - VOICE IS NOT ACTIVE.\n", [] { MIX_sethighpass(1, 100); }},
        {"MIX_setlowpass - VOICE IS NOT ACTIVE.\n", [] { MIX_setlowpass(1, 0.5f); }},
        {"MIX_settimemult - VOICE IS NOT ACTIVE.\n", [] { MIX_settimemult(1, 4096); }},
    };
    for (auto [message, call] : inactive) EXPECT_EQ(Refused(call), message);
}

TEST_F(MixTest, TimeMultiplierReachesTheStretchFilterOnly) {
    std::vector<int16_t> data(64, 7);
    MIX_playinit(1, 8, 1, data.data(), nullptr, nullptr, 1, 64, 0, 0, 0, 0, 0, 0);
    MIX_settimemult(1, 2048);  // nothing to forward to
    // 64 frames in segments of 16.
    static const uint8_t stretchData[] = {1, 8, 0, 0, 0, 64, 0, 0, 0, 0, 0};
    MIX_playinit(2, 8, 1, data.data(), nullptr, stretchData, 1, 64, 0, 0, 0, 0, 0, 0);
    MIX_settimemult(2, 6000);
    // 4096 stands for 1.0, so 6000 becomes 1.46484375.
    EXPECT_EQ(reinterpret_cast<const SFILTERTIMESTRETCH*>(MIX_voice(2)->stretch)->ratio, 6000.0f / 4096.0f);
    MIX_settimemult(2, 4096);
    MIXI_setpitch(2, SFILTER_UNITYSTEP);
    SNDMIX_setdrygain(2, 0, 1.0f);
    MIX_play(2);
    auto out = Slice(16);
    EXPECT_EQ(out[0], std::vector<int16_t>(16, 7));
}

TEST_F(MixTest, MasterLowPassFiltersEveryChannelUntilRemoved) {
    Reconfigure(2, 0);
    std::vector<int16_t> data(64, 1000);
    StartPcm(0, data.data(), 64, 0, 63);
    MIX_setmasterlowpass(0.25f);
    ASSERT_NE(g_mix.masterlowpass[0], nullptr);
    ASSERT_NE(g_mix.masterlowpass[1], nullptr);
    auto out = Slice(16);
    EXPECT_EQ(out[0][0], 250);  // c = 0.25
    EXPECT_EQ(out[0][1], 438);  // 0.75 x 250 + 250 = 437.5, to even
    MIX_setmasterlowpass(0.25f);  // retunes in place
    MIX_setmasterlowpass(1.0f);
    EXPECT_EQ(g_mix.masterlowpass[0], nullptr);
    // The first sample is already back at 1000, so no trace of the filter's slow rise is left
    // after removal.
    EXPECT_EQ(Slice(16)[0], std::vector<int16_t>(16, 1000));
}

}  // namespace
