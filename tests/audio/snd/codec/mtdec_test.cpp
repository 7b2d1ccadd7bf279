// The MT decoder on streams from the test bit writer: the header's gains,
// both excitation code states with escapes and zero runs, uncoded blocks,
// half rate, pitch prediction, the lattice synthesis, markers and patches,
// and data that runs short.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/snd/codec/mtdec.h"
#include "tests/audio/snd/codec/codecfixture.h"
#include "tests/audio/snd/codec/mtbitwriter.h"

namespace {

using test::MtBitWriter;

struct DeleteMt {
    void operator()(CMTBLKDecf* d) const { d->Delete(); }
};
using Mt = std::unique_ptr<CMTBLKDecf, DeleteMt>;

// The header's gain table: (g + 1) x 8 grown by 1.04 + f / 1000 per step.
float Gain(int g, int f, int index) {
    float gain = static_cast<float>(g + 1) * 8.0f;
    const float growth = static_cast<float>(f * 0.001 + 1.04);
    for (int i = 0; i < index; ++i) gain *= growth;
    return gain;
}

class MtDecTest : public test::CodecTest {
protected:
    // A decoder reading a header at its next input; plain bit stream unless
    // markers are asked for.
    static Mt Make(bool markers = false) {
        Mt mt(CMTBLKDecf::Create());
        mt->SetPos(0, 0, 1);
        mt->SetMarkerMode(markers ? 1 : 0);
        return mt;
    }
    // Decodes `frames` frames of the writer's bytes, copied to a block of
    // their own size so the sanitizer sees any read past them.
    static std::vector<float> Run(CMTBLKDecf* mt, const std::vector<uint8_t>& bytes, int32_t frames) {
        own.reset(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), own.get());
        EXPECT_EQ(mt->SetInput(own.get(), static_cast<int32_t>(bytes.size()), frames), 0);
        std::vector<float> out(static_cast<size_t>(frames), -9.0f);
        int32_t at = 0;
        while (at < frames) {
            const int32_t n = mt->Decode(out.data() + at, std::min(300, frames - at));
            EXPECT_GT(n, 0);
            if (n <= 0) break;
            at += n;
        }
        return out;
    }
    static inline std::unique_ptr<uint8_t[]> own;
};

// One subframe of values through both code states, escapes and zero runs,
// scaled by the header's gain: with zero coefficients and no pitch gain the
// block is exactly gain x value. Uncoded blocks read 0, -2 and +2.
TEST_F(MtDecTest, ExcitationCodesScaleByTheHeaderGain) {
    const std::vector<int> values = {0, -1, 1, -2, -3, 4, -5, 6, -1, 3, 1, -6, 2, 0, 5, 9, -4};
    MtBitWriter w;
    w.Header(0, 15, 3, 10);
    w.Coefficients(0);
    w.Subframe(108, 0, 5);
    for (int v : values) v == 9 ? w.Escape(9) : w.Value(v);
    w.ZeroRun(10);
    w.Escape(-7);
    w.Value(-2);
    w.Zeros(70);
    w.ZeroRun(30);  // capped at the subframe's end: 9 zeros
    for (int s = 1; s < 4; ++s) {
        w.Subframe(108, 0, 0);
        w.Zeros(108);
    }
    // An uncoded block (k[0] index 32 is at or above the threshold 17).
    w.Coefficients(32);
    w.Subframe(108, 0, 63);
    for (int i = 0; i < 36; ++i) w.Code(i % 3 == 0 ? "0" : i % 3 == 1 ? "10" : "11");
    for (int i = 36; i < 108 * 4; ++i) {
        if (i % 108 == 0) w.Subframe(108, 0, 0);
        w.Code("0");
    }

    Mt mt = Make();
    const std::vector<float> out = Run(mt.get(), w.bytes, 864);
    std::vector<float> expected(864, 0.0f);
    const float g = Gain(3, 10, 5);
    for (size_t i = 0; i < values.size(); ++i) expected[i] = g * static_cast<float>(values[i]);
    expected[27] = g * -7.0f;
    expected[28] = g * -2.0f;
    for (int i = 0; i < 36; ++i) expected[432 + i] = Gain(3, 10, 63) * (i % 3 == 0 ? 0.0f : i % 3 == 1 ? -2.0f : 2.0f);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "sample " << i;
}

// Half rate: a full subframe codes every second sample and leaves the rest
// 0; an interpolated one fills the rest from its neighbours at half gain.
TEST_F(MtDecTest, HalfRateFullAndInterpolated) {
    MtBitWriter w;
    w.Header(1, 15, 7, 0);
    w.Coefficients(0);
    w.Subframe(108, 0, 10);
    w.Put(1, 1);  // odd positions
    w.Put(1, 1);  // full
    for (int i = 0; i < 54; ++i) w.Value(1);
    w.Subframe(108, 0, 10);
    w.Put(0, 1);  // even positions
    w.Put(0, 1);  // interpolated
    for (int i = 0; i < 54; ++i) w.Value(i < 4 ? 1 : 0);
    for (int s = 2; s < 4; ++s) {
        w.Subframe(108, 0, 0);
        w.Put(0, 2);
        w.Zeros(54);
    }
    Mt mt = Make();
    const std::vector<float> out = Run(mt.get(), w.bytes, 432);
    const float g = Gain(7, 0, 10);
    for (int i = 0; i < 108; ++i) ASSERT_EQ(out[i], i % 2 == 1 ? g : 0.0f) << i;
    // Even positions 0, 2, 4, 6 hold 1; odd ones interpolate.
    auto e = [](int j) { return j >= 0 && j <= 6 && j % 2 == 0 ? 1.0f : 0.0f; };
    const float h = g * 0.5f;
    for (int j = 0; j < 12; ++j) {
        const float v = j % 2 == 0 ? e(j)
                                   : 0.59738594f * (e(j - 1) + e(j + 1)) - 0.11459156f * (e(j - 3) + e(j + 3)) +
                                         0.01803268f * (e(j - 5) + e(j + 5));
        EXPECT_EQ(out[108 + j], h * v) << j;
    }
}

// An impulse through one reflection coefficient stepped in over four
// steps (y[n] = x[n] - k0 y[n-1] once stepped), and a pitch lag copying it
// one subframe later at the pitch gain.
TEST_F(MtDecTest, PitchPredictionAndLatticeSynthesis) {
    MtBitWriter w;
    w.Header(0, 0, 0, 0);  // threshold 32: index 20 is coded
    w.Coefficients(20);  // k[0] = -0.619048
    w.Subframe(108, 0, 0);
    w.ZeroRun(50);
    w.Value(1);
    w.Zeros(57);
    w.Subframe(108, 15, 0);  // lag 108, pitch gain 15 x 0.06666667
    w.Zeros(108);
    for (int s = 2; s < 4; ++s) {
        w.Subframe(108, 0, 0);
        w.Zeros(108);
    }
    Mt mt = Make();
    const std::vector<float> out = Run(mt.get(), w.bytes, 432);
    const float step = -0.619048f / 4.0f;
    float k0 = 0.0f;
    for (int i = 0; i < 4; ++i) k0 += step;
    const float g = 8.0f;
    const float pg = 15.0f * 0.06666667f;
    for (int n = 0; n < 50; ++n) ASSERT_EQ(out[n], 0.0f) << n;
    EXPECT_EQ(out[50], g);
    EXPECT_EQ(out[51], -k0 * g);
    float y = out[51];
    for (int n = 52; n < 158; ++n) {
        y = -k0 * y;
        ASSERT_NEAR(out[n], y, 1e-6f * g) << n;
    }
    EXPECT_NEAR(out[158], pg * g + -k0 * out[157], 1e-5f);
}

// The longest lag reaches 39 samples before the history: those read
// silence, the rest the history (the previous block before synthesis).
TEST_F(MtDecTest, LagsBeforeTheHistoryReadSilence) {
    MtBitWriter w;
    w.Header(0, 15, 0, 0);
    w.Coefficients(0, 20);  // k[1] nonzero: the synthesis state is not silent
    for (int s = 0; s < 4; ++s) {
        w.Subframe(108, 0, 0);
        w.Value(1);
        w.Zeros(107);
    }
    w.Coefficients(0, 20);
    w.Subframe(363, 15, 0);
    w.Zeros(108);
    for (int s = 1; s < 4; ++s) {
        w.Subframe(108, 0, 0);
        w.Zeros(108);
    }
    Mt mt = Make();
    const std::vector<float> out = Run(mt.get(), w.bytes, 864);
    ASSERT_NE(out[430], 0.0f);  // the synthesis memory is not silent
    // Before synthesis block 2 is 0 up to sample 39 and pg x 8 there (block
    // 1's sample 108 at history index 0). The synthesis memory rings on, so
    // the samples before 39 must equal the same stream with no pitch gain.
    std::vector<float> silent;
    {
        MtBitWriter q;
        q.Header(0, 15, 0, 0);
        q.Coefficients(0, 20);
        for (int s = 0; s < 4; ++s) {
            q.Subframe(108, 0, 0);
            q.Value(1);
            q.Zeros(107);
        }
        q.Coefficients(0, 20);
        for (int s = 0; s < 4; ++s) {
            q.Subframe(108, 0, 0);
            q.Zeros(108);
        }
        Mt other = Make();
        silent = Run(other.get(), q.bytes, 864);
    }
    for (int i = 432; i < 432 + 39; ++i) ASSERT_EQ(out[i], silent[i]) << i;
    EXPECT_NE(out[432 + 39], silent[432 + 39]);
}

// Marker mode: 0xEE before a block patches it with raw samples; a patch of
// count 0 only moves the marker; a patch that does not fit its block is
// skipped with a report.
TEST_F(MtDecTest, MarkersApplyPatchesAndSkipBadOnes) {
    MtBitWriter w;
    w.Byte(0xEE);
    w.Header(0, 15, 0, 0);
    w.SilentBlock();
    w.Big16(10);  // patch: start 10, 3 samples
    w.Big16(3);
    for (int v : {100, -200, 300}) w.Big16(v);
    w.Byte(0xEE);
    w.SilentBlock();
    w.Big16(0);  // count 0
    w.Big16(0);
    w.Byte(0xEE);
    w.SilentBlock();
    w.Big16(430);  // 430 + 3 passes the block
    w.Big16(3);
    for (int v : {1, 2, 3}) w.Big16(v);
    w.Byte(0x00);
    w.SilentBlock();
    w.Byte(0x00);

    Mt mt = Make(true);
    const std::vector<float> out = Run(mt.get(), w.bytes, 4 * 432);
    std::vector<float> expected(4 * 432, 0.0f);
    expected[10] = 100.0f;
    expected[11] = -200.0f;
    expected[12] = 300.0f;
    EXPECT_EQ(out, expected);
    EXPECT_NE(monitor.output.find("CMTBLKDecf - MT PATCH OF 3 SAMPLES AT 430 DOES NOT FIT ITS BLOCK, SKIPPED."),
              std::string::npos);
    EXPECT_EQ(monitor.output.find("ENDS INSIDE"), std::string::npos) << monitor.output;
}

// Data short of its frames decodes the blocks that fit and silence after,
// with one report, never reading past the input; frames beyond the input's
// count are not delivered; an escape stops at 32 bits with a report.
TEST_F(MtDecTest, ShortDataRequestsAndLongEscapes) {
    struct Case {
        const char* name;
        bool markers;
        int cut;  // bytes dropped from the end
        const char* report;
    };
    const Case cases[] = {
        {"plain stream cut inside the second block", false, 3, "MT DATA ENDS INSIDE A BLOCK"},
        {"patch past the input", true, 0, "MT DATA ENDS INSIDE A PATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.output.clear();
        MtBitWriter w;
        if (c.markers) w.Byte(0x00);
        w.Header(0, 15, 0, 0);
        w.Coefficients(0);
        w.Subframe(108, 0, 0);
        w.Value(1);
        w.Zeros(107);
        for (int s = 1; s < 4; ++s) {
            w.Subframe(108, 0, 0);
            w.Zeros(108);
        }
        if (c.markers) {
            w.Byte(0xEE);
            w.SilentBlock();
            w.Big16(0);
            w.Big16(100);  // 100 samples promised, 2 given
            w.Big16(5);
        } else {
            w.SilentBlock();
        }
        std::vector<uint8_t> bytes = w.bytes;
        bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
        Mt mt = Make(c.markers);
        const std::vector<float> out = Run(mt.get(), bytes, 3 * 432);
        EXPECT_EQ(out[0], 8.0f);
        for (int i = 1; i < 3 * 432; ++i) ASSERT_EQ(out[i], 0.0f) << i;
        const size_t at = monitor.output.find(c.report);
        EXPECT_NE(at, std::string::npos) << monitor.output;
        EXPECT_EQ(monitor.output.find("CMTBLKDecf", at), std::string::npos) << monitor.output;
    }

    // Frames past the input's count: the first call delivers what is left.
    MtBitWriter w;
    w.Header(0, 15, 0, 0);
    w.Coefficients(0);
    w.Subframe(108, 0, 0);
    w.Escape(1, 40);  // 40 ones: stops after 32
    w.Zeros(100);
    Mt mt = Make();
    // Zero bytes after it keep the misread rest of the block inside the data.
    own.reset(new uint8_t[w.bytes.size() + 256]());
    std::copy(w.bytes.begin(), w.bytes.end(), own.get());
    ASSERT_EQ(mt->SetInput(own.get(), static_cast<int32_t>(w.bytes.size() + 256), 100), 0);
    std::vector<float> out(500);
    EXPECT_EQ(mt->Decode(out.data(), 500), 100);
    EXPECT_EQ(mt->Decode(out.data(), 500), 0);
    EXPECT_EQ(out[0], 8.0f * 39.0f);  // 7 + 32
    EXPECT_NE(monitor.output.find("CMTBLKDecf - MT ESCAPE CODE LONGER THAN 32 BITS."), std::string::npos);
}

}  // namespace
