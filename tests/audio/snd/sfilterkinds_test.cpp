// The effect network's filter kinds: the FIR low- and band-pass, the
// resonator, gain, all-pass echo, mixer, splitter and source, with the
// series and prime helpers they use.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/snd/mix/sfilterkinds.h"
#include "tests/audio/snd/mixfixture.h"

namespace {

using test::MixTest;
using test::ScriptSource;

// Feeds constants, sines and impulses through single filters, then through a small connected
// network, and compares the output with values worked out by hand. A filter is initialised, given
// its settings and only then run, and its state carries over from one run to the next. Filters
// without an input read the work buffer that Pass fills, while connected ones pull from upstream.
// The echo, mixer and splitter own buffers, which their destroy calls release.
constexpr float kPi = 3.14159265f;

// The frequency is in cycles per sample, so 0.125 at 48,000 Hz is 6,000 Hz and 0.5 is half the
// rate.
std::vector<float> Sine(float cycles, float amplitude, int32_t frames) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) s[i] = amplitude * std::sin(2.0f * kPi * cycles * static_cast<float>(i));
    return s;
}

// Skipping the first `from` samples leaves out the stretch where a filter is still settling.
float Peak(const std::vector<float>& s, int32_t from) {
    float p = 0.0f;
    for (size_t i = static_cast<size_t>(from); i < s.size(); ++i) p = std::max(p, std::fabs(s[i]));
    return p;
}

// Runs a filter with no input over `in` (it works from work into out).
std::vector<float> Pass(SNDFILTER* f, std::vector<float> in) {
    // Both buffers are static and keep their contents between calls, so an input may hold at most
    // 2,048 samples and a filter has to write its silence itself. The alignment is what the echo
    // kernel insists on.
    alignas(16) static float work[2048];
    alignas(16) static float out[2048];
    std::copy(in.begin(), in.end(), work);
    f->process(f, static_cast<int32_t>(in.size()), work, out, 0);
    return std::vector<float>(out, out + in.size());
}

TEST(SFilterKindsTest, FirLowAndBandPassShapeTheirBands) {
    SFILTERFIR low;
    SFILTER_firlowinit(&low.header);
    SFILTER_firlowset(&low.header, 12000, 48000);
    EXPECT_FLOAT_EQ(low.fir.whigh, 0.5f);
    EXPECT_NEAR(Peak(Pass(&low.header, std::vector<float>(64, 1000.0f)), 8), 1000.0f, 0.1f);
    // At exactly 0.5 each sample would land on a zero crossing and the input would be silent; the
    // small offset gives the filter something to reject.
    EXPECT_LT(Peak(Pass(&low.header, Sine(0.5f - 1e-3f, 1000.0f, 64)), 16), 30.0f);  // near half the rate

    SFILTERFIR band;
    SFILTER_firbandinit(&band.header);
    SFILTER_firbandset(&band.header, 9600, 14400, 48000);  // 0.4 .. 0.6 of half the rate
    EXPECT_FLOAT_EQ(band.fir.wlow, 0.4f);
    EXPECT_FLOAT_EQ(band.fir.whigh, 0.6f);
    // The taps are scaled to unit gain at 0 Hz, so the band stands above it.
    EXPECT_NEAR(Peak(Pass(&band.header, std::vector<float>(64, 1000.0f)), 8), 1000.0f, 0.5f);
    const float centre = Peak(Pass(&band.header, Sine(0.125f, 1000.0f, 256)), 32);
    EXPECT_GT(centre, 2000.0f);
    EXPECT_LT(Peak(Pass(&band.header, Sine(0.49f, 1000.0f, 256)), 32), centre / 2.0f);
}

TEST(SFilterKindsTest, ResonatorRingsAtItsCentreAndPassesThroughOutsideItsRange) {
    SFILTERRESON r;
    SFILTER_resoninit(&r.header);
    SFILTER_resonset(&r.header, 6000, 100, 256, 48000);
    // The radius is 1 - 100 x pi / 48000, about 0.99346. Raised to the 1,024th power that is near
    // 0.001, which is why the peaks are read from sample 1,024 on.
    EXPECT_NEAR(r.R, 1.0f - 100.0f * kPi / 48000.0f, 1e-6f);
    const float at = Peak(Pass(&r.header, Sine(0.125f, 1000.0f, 2048)), 1024);
    SFILTER_resoninit(&r.header);
    SFILTER_resonset(&r.header, 6000, 100, 256, 48000);
    const float off = Peak(Pass(&r.header, Sine(0.25f, 1000.0f, 2048)), 1024);
    EXPECT_NEAR(at, 1000.0f, 150.0f);
    EXPECT_LT(off, at / 10.0f);

    struct Case {
        int32_t f, bw;
    } passes[] = {{0, 100}, {24000, 100}, {30000, 100}, {6000, 31000}};
    // A centre at 0, at half the rate or above it, or a bandwidth of 31,000, which would put the
    // radius near -1.03, makes the filter copy its input bit for bit.
    for (const Case& c : passes) {
        SFILTER_resoninit(&r.header);
        SFILTER_resonset(&r.header, c.f, c.bw, 256, 48000);
        const std::vector<float> in = Sine(0.1f, 500.0f, 64);
        EXPECT_EQ(Pass(&r.header, in), in) << c.f << " " << c.bw;
    }
}

TEST(SFilterKindsTest, SeriesRootAndPrimeHelpers) {
    for (float x : {-0.9f, -0.5f, 0.0f, 0.3f}) EXPECT_NEAR(SNDI_sqrt1p(x), std::sqrt(1.0f + x), 0.03f) << x;
    EXPECT_EQ(SNDI_isqrt(0), 0);
    EXPECT_EQ(SNDI_isqrt(143), 11);
    EXPECT_EQ(SNDI_isqrt(144), 12);
    struct Case {
        int32_t rate, n, prime;
    } cases[] = {{48000, 3, 149}, {48000, 0, 3}, {8000, -4, 3}, {1000, 4, 5}, {1000, 24, 29}, {1000, 25, 29}};
    // The search starts at rate x n / 1000: 48 x 3 = 144 leads to 149, and 25 leads to 29. Zero
    // and negative lengths give 3.
    for (const Case& c : cases) EXPECT_EQ(SNDI_nextprime(c.rate, c.n), c.prime) << c.rate << " " << c.n;
    // 50 / 16 is 3 in whole numbers, which gives the prime 149, and 149 x 16 = 2,384. The length
    // is thus a multiple of the 16 frames the kernel works in.
    EXPECT_EQ(SFILTER_echolength(48000, 50), 2384);
}

TEST_F(MixTest, EchoAnswersAnImpulseAtItsDelayAndWrapsItsLine) {
    SFILTERECHO e;
    SFILTER_echoinit(&e.header);
    ASSERT_TRUE(SFILTER_echoset(&e.header, 128, 0, 1000));  // g = 64 / 127, 3 x 16 = 48 samples
    ASSERT_EQ(e.length, 48);
    const float g = 64.0f / 127.0f;
    EXPECT_EQ(e.g, g);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.delay) % 16, 0u);
    std::vector<float> in(128, 0.0f);
    in[0] = 1000.0f;
    const std::vector<float> out = Pass(&e.header, in);
    // With g near 0.5039 the impulse comes out as about -503.9 at once, 746.1 after 48 samples and
    // 376.0 after 96.
    EXPECT_NEAR(out[0], -g * 1000.0f, 1e-3f);
    EXPECT_NEAR(out[48], (1.0f - g * g) * 1000.0f, 1e-3f);
    EXPECT_NEAR(out[96], g * (1.0f - g * g) * 1000.0f, 1e-3f);
    EXPECT_NEAR(out[47] + out[49] + out[95], 0.0f, 1e-3f);
    // 128 samples go round the 48-sample line twice, leaving the position at 32.
    EXPECT_EQ(e.position, 128 - 96);
    e.header.destroy(&e.header);
    EXPECT_EQ(e.raw, nullptr);

    // A line the heap cannot hold is refused, not fatal.
    EXPECT_FALSE(SFILTER_echoset(&e.header, 100, 32767, 192000));
    // A failed set leaves no allocation behind, so the same record can be set again below.
    EXPECT_EQ(e.raw, nullptr);

    alignas(16) float buffer[48] = {};
    SFILTER_echoset(&e.header, 100, 0, 1000);
    // Each of these three calls breaks a single rule, so the message shows which check stopped it:
    // 8 frames, a source 4 bytes off, a destination 8 bytes off.
    EXPECT_EQ(Refused([&] { SNDI_echo(&e, 8, buffer, buffer); }), "SNDI_echo - FRAMES NOT A MULTIPLE OF 16.\n");
    EXPECT_EQ(Refused([&] { SNDI_echo(&e, 16, buffer + 1, buffer); }),
              "SNDI_echo - SOURCE NOT A MULTIPLE OF 16 BYTES.\n");
    EXPECT_EQ(Refused([&] { SNDI_echo(&e, 16, buffer, buffer + 2); }),
              "SNDI_echo - DESTINATION NOT A MULTIPLE OF 16 BYTES.\n");
    e.header.destroy(&e.header);
}

TEST_F(MixTest, SplitterFeedsTwoGainsIntoAMixerPullingItsSourceOnce) {
    // source -> splitter -> gain 2 (mixer input 1), gain 3 (mixer input 2).
    ScriptSource source;
    source.start = 1.0f;
    SFILTERSPLITTER split;
    SFILTERGAIN two, three;
    SFILTERMIXER mixer;
    ASSERT_TRUE(SFILTER_splitterinit(&split.header, 16));
    SFILTER_gaininit(&two.header);
    SFILTER_gaininit(&three.header);
    // 256 is unity, so these gains are 2 and 3 and the mixer should give five times the source.
    SFILTER_gainset(&two.header, 512);
    SFILTER_gainset(&three.header, 768);
    ASSERT_TRUE(SFILTER_mixerinit(&mixer.header, 16));
    EXPECT_EQ(Refused([&] { Pass(&mixer.header, std::vector<float>(16)); }),
              "SFILTER_mixer - INTERNAL ERROR, FILTER NETWORK INCOMPLETE.\n");
    EXPECT_EQ(Refused([&] { Pass(&split.header, std::vector<float>(16)); }),
              "SFILTER_splitter - INTERNAL ERROR, FILTER NETWORK INCOMPLETE.\n");
    ASSERT_EQ(SFILTER_connect(&source.header, &split.header, 1, 1), 0);
    ASSERT_EQ(SFILTER_connect(&split.header, &two.header, 1, 1), 0);
    ASSERT_EQ(SFILTER_connect(&split.header, &three.header, 2, 1), 0);
    ASSERT_EQ(SFILTER_connect(&two.header, &mixer.header, 1, 1), 0);
    ASSERT_EQ(SFILTER_connect(&three.header, &mixer.header, 1, 2), 0);
    for (int slice = 0; slice < 3; ++slice) {
        const std::vector<float> out = Pass(&mixer.header, std::vector<float>(32));  // grows both buffers
        for (int i = 0; i < 32; ++i) ASSERT_EQ(out[i], 5.0f * (1.0f + 32.0f * slice + i)) << slice << " " << i;
    }
    // Two consumers ask the splitter for each slice, yet the source sees one request. A second
    // pull would advance the ramp and break the sums above.
    EXPECT_EQ(source.requests, (std::vector<int32_t>{32, 32, 32}));
    EXPECT_EQ(mixer.capacity, 32);
    EXPECT_EQ(split.capacity, 32);
    mixer.header.destroy(&mixer.header);
    split.header.destroy(&split.header);
}

TEST_F(MixTest, SourceReadsItsBufferOnceAndGivesSilencePastItsEnd) {
    SFILTERSRC src;
    SFILTER_srcinit(&src.header);
    EXPECT_EQ(src.header.process, nullptr);
    // Called directly because the process pointer stays null until a buffer is armed.
    EXPECT_EQ(Refused([&] { SFILTER_src(&src.header, 16, nullptr, nullptr, 0); }),
              "SFILTER_src - INTERNAL ERROR, PDATA WAS NULL.\n");
    std::vector<float> send(32);
    for (int i = 0; i < 32; ++i) send[i] = static_cast<float>(i + 1);
    SFILTER_srcarm(&src.header, send.data(), 32);
    EXPECT_EQ(Pass(&src.header, std::vector<float>(16)), std::vector<float>(send.begin(), send.begin() + 16));
    std::vector<float> rest(send.begin() + 16, send.end());
    // After the first 16 samples, 16 are left; the other half of this 32-frame request must be
    // zeros.
    rest.resize(32, 0.0f);
    EXPECT_EQ(Pass(&src.header, std::vector<float>(32)), rest);
}

}  // namespace
