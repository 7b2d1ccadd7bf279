// The XA decoder, bit-exact against the block arithmetic written out here,
// and against the encoder's own reconstruction of what it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/snd/codec/xadec.h"
#include "tests/audio/snd/codec/codecfixture.h"
#include "tools/xaenc/xaenc.h"

namespace {

struct DeleteXa {
    void operator()(CZuXABLKDecf* d) const { d->Delete(); }
};
using Xa = std::unique_ptr<CZuXABLKDecf, DeleteXa>;

class XaDecTest : public test::CodecTest {
protected:
    Xa Make() { return Xa(CZuXABLKDecf::Create()); }

    static std::vector<uint8_t> Block(uint8_t header, int8_t code) {
        int8_t codes[xaenc::kBlockSamples];
        for (int8_t& c : codes) c = code;
        std::vector<uint8_t> out;
        xaenc::AppendBlock(out, header, codes);
        return out;
    }
};

// One block of constant codes from a history of (1000, 0), against the
// predictor written out in float: the four filters, every shift, filters
// past 3 reading as filter 0.
TEST_F(XaDecTest, FiltersAndShiftsMatchThePredictor) {
    const float c1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
    const float c2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};
    for (int header = 0; header < 256; ++header) {
        if (header == 0xEE) continue;
        for (int8_t code : {int8_t{7}, int8_t{-8}, int8_t{-3}}) {
            SCOPED_TRACE(testing::Message() << "header " << header << " code " << int{code});
            const std::vector<uint8_t> data = Block(static_cast<uint8_t>(header), code);
            Xa xa = Make();
            xa->SetHistory(1000.0f, 0.0f);
            ASSERT_EQ(xa->SetInput(data.data(), static_cast<int32_t>(data.size()), 28), 0);
            float out[28];
            ASSERT_EQ(xa->Decode(out, 28), 28);
            const int f = (header >> 4) > 3 ? 0 : header >> 4;
            const int s = header & 15;
            const float value = s <= 12 ? static_cast<float>(code * (1 << (12 - s))) : 0.0f;
            float h1 = 1000.0f, h2 = 0.0f;
            for (int i = 0; i < 28; ++i) {
                const float y = c1[f] * h1 + c2[f] * h2 + value;
                ASSERT_EQ(out[i], y) << "sample " << i;
                h2 = h1;
                h1 = y;
            }
            float g1, g2;
            xa->GetHistory(&g1, &g2);
            EXPECT_EQ(g1, out[27]);
            EXPECT_EQ(g2, out[26]);
        }
    }
    // The two worked values: filter 0 shift 12 codes 7, and filter 1 after 1000.
    Xa xa = Make();
    std::vector<uint8_t> data = Block(0x0C, 7);
    xa->SetInput(data.data(), 15, 28);
    float out[28];
    xa->Decode(out, 28);
    EXPECT_EQ(out[27], 7.0f);
    data = Block(0x1C, 2);
    xa->SetHistory(1000.0f, 0.0f);
    xa->SetInput(data.data(), 15, 28);
    xa->Decode(out, 28);
    EXPECT_EQ(out[0], 939.5f);
}

// A raw block plays its samples and hands the next block its header's
// history, not its last samples.
TEST_F(XaDecTest, RawBlockSetsTheHistory) {
    int16_t samples[28];
    for (int i = 0; i < 28; ++i) samples[i] = static_cast<int16_t>(i * 1000 - 14000);
    std::vector<uint8_t> data;
    xaenc::AppendRawBlock(data, 512, -256, samples);
    const std::vector<uint8_t> next = Block(0x2C, 0);  // filter 2, codes 0
    data.insert(data.end(), next.begin(), next.end());
    Xa xa = Make();
    ASSERT_EQ(xa->SetInput(data.data(), static_cast<int32_t>(data.size()), 56), 0);
    float out[56];
    ASSERT_EQ(xa->Decode(out, 56), 56);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(out[i], samples[i]);
    EXPECT_EQ(out[28], 1.796875f * 512.0f + -0.8125f * -256.0f);
}

// The encoder's reconstruction is what the decoder plays, whatever the
// request sizes: leftovers carry between calls and history across inputs.
TEST_F(XaDecTest, SplitRequestsAndInputsMatchTheEncoder) {
    constexpr int kBlocks = 12;
    std::vector<int16_t> pcm(kBlocks * 28);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(12000.0 * std::sin(0.05 * i) + 3000.0 * std::sin(0.9 * i));
    std::vector<uint8_t> data;
    std::vector<float> expected(pcm.size());
    xaenc::History history;
    for (int b = 0; b < kBlocks; ++b) xaenc::EncodeBlock(data, pcm.data() + 28 * b, history, expected.data() + 28 * b);

    double noise = 0.0, signal = 0.0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        noise += (expected[i] - pcm[i]) * (expected[i] - pcm[i]);
        signal += static_cast<double>(pcm[i]) * pcm[i];
    }
    EXPECT_GT(10.0 * std::log10(signal / noise), 30.0);

    // Two inputs of 6 blocks, pulled in requests that end inside blocks.
    Xa xa = Make();
    std::vector<float> out(pcm.size() + 8, -1.0f);
    size_t at = 0;
    for (int input = 0; input < 2; ++input) {
        ASSERT_EQ(xa->SetInput(data.data() + input * 6 * 15, 6 * 15, 6 * 28), 0);
        EXPECT_EQ(xa->SetInput(data.data(), 15, 28), -1);  // still has frames
        for (int32_t request : {30, 1, 27, 100, 50}) {
            const int32_t n = xa->Decode(out.data() + at, request);
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(xa->Decode(out.data() + at, 10), 0);
    }
    ASSERT_EQ(at, pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "sample " << i;
}

// A request of 30 frames decodes two blocks and keeps 26 samples waiting.
TEST_F(XaDecTest, ThirtyFramesLeaveTwentySixWaiting) {
    std::vector<uint8_t> data = Block(0x0C, 1);
    const std::vector<uint8_t> second = Block(0x0C, 2);
    data.insert(data.end(), second.begin(), second.end());
    Xa xa = Make();
    xa->SetInput(data.data(), 30, 56);
    float out[56];
    ASSERT_EQ(xa->Decode(out, 30), 30);
    EXPECT_EQ(out[29], 2.0f);
    ASSERT_EQ(xa->Decode(out, 40), 26);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(xa->Decode(out, 40), 0);
}

// Data shorter than its frames: the blocks that fit play, the rest is
// silence, one report for the input, and no read past its bytes (the input
// is copied to its own block so the sanitizer sees any overrun).
TEST_F(XaDecTest, ShortDataIsSilentWithOneReport) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t frames;
        int32_t good;  // samples that decode
    };
    int16_t raw[28] = {};
    std::vector<uint8_t> rawShort;
    xaenc::AppendRawBlock(rawShort, 1, 2, raw);
    rawShort.resize(40);
    std::vector<uint8_t> oneAndPart = Block(0x0C, 3);
    oneAndPart.push_back(0x0C);
    const Case cases[] = {
        {"empty", {}, 28, 0},
        {"raw block cut short", rawShort, 28, 0},
        {"second block cut short", oneAndPart, 84, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.output.clear();
        std::unique_ptr<uint8_t[]> own(new uint8_t[c.bytes.size() + 1]);
        std::copy(c.bytes.begin(), c.bytes.end(), own.get());
        Xa xa = Make();
        ASSERT_EQ(xa->SetInput(own.get(), static_cast<int32_t>(c.bytes.size()), c.frames), 0);
        std::vector<float> out(static_cast<size_t>(c.frames), -1.0f);
        int32_t at = 0;
        while (at < c.frames) {
            const int32_t n = xa->Decode(out.data() + at, 20);
            ASSERT_GT(n, 0);
            at += n;
        }
        for (int32_t i = 0; i < c.good; ++i) EXPECT_EQ(out[i], 3.0f);
        for (int32_t i = c.good; i < c.frames; ++i) ASSERT_EQ(out[i], 0.0f) << i;
        EXPECT_NE(monitor.output.find("CZuXABLKDecf - XA DATA ENDS INSIDE A BLOCK"), std::string::npos);
        EXPECT_EQ(monitor.output.find("CZuXABLKDecf", 1), std::string::npos) << monitor.output;
    }
}

}  // namespace
