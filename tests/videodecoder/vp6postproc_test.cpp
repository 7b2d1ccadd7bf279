// The postprocessing levels, deringing, the loop-filter pass and grain, and
// postprocessing through the decoder's output.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/videodecoder/vp6frametestkit.h"
#include "tests/videodecoder/vp6ppkit.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6routines.h"

namespace {

using namespace Vp6;

// Counts the kernel calls per block address while a test runs.
std::map<const uint8_t*, int> g_strong, g_mild;
int g_verticalEdges = 0, g_horizontalEdges = 0;

void CountStrong(PP_INST*, const uint8_t* s, uint8_t*, int32_t, uint32_t, const int32_t*) { ++g_strong[s]; }
void CountMild(PP_INST*, const uint8_t* s, uint8_t*, int32_t, uint32_t, const int32_t*) { ++g_mild[s]; }
void CountVertical(PP_INST*, uint8_t*, int32_t, const int32_t*) { ++g_verticalEdges; }
void CountHorizontal(PP_INST*, uint8_t*, int32_t, const int32_t*) { ++g_horizontalEdges; }

class Vp6PostProc : public vp6test::PostProcFixture {
protected:
    void TearDown() override {
        SetupPostProcRoutines();
        g_strong.clear();
        g_mild.clear();
        g_verticalEdges = g_horizontalEdges = 0;
        vp6test::PostProcFixture::TearDown();
    }
    bool Run(uint32_t version, uint32_t level, uint32_t q, const std::vector<uint8_t>& info = {}) {
        m_info = info.empty() ? std::vector<uint8_t>(4 * size_t{m_pp->ppTotalBlocks}, 0) : info;
        return RunPostProcessing(m_pp, version, 0, level, q, m_source.data(), m_dest.data(), m_info.data(), 4, 1);
    }
    std::vector<uint8_t> m_info;
};

TEST_F(Vp6PostProc, LevelsThatLeaveTheDestinationAlone) {
    PP_INST* pp = Make(32, 32, 40);
    for (uint32_t b = 0; b < pp->ppTotalBlocks; ++b) ASSERT_EQ(40u, pp->ppBlockQIndex[b]);  // the first frame's
    std::vector<uint8_t> info(4 * size_t{pp->ppTotalBlocks}, 0);
    info[4 * 3] = 1;
    info[4 * 20] = 1;
    info[4 * 21] = 2;  // another bit than the coded one
    EXPECT_FALSE(Run(6, 0, 10, info));
    EXPECT_FALSE(Run(6, 1, 10, info));
    for (uint8_t v : m_dest) ASSERT_EQ(0, v);
    for (uint32_t b = 0; b < pp->ppTotalBlocks; ++b)
        ASSERT_EQ(b == 3 || b == 20 ? 10u : 40u, pp->ppBlockQIndex[b]) << b;
    // Levels 2 and 3, and 4 to 7 of the newest versions, refresh nothing.
    for (uint32_t level : {2u, 3u, 4u, 5u, 6u, 7u}) {
        info[4 * 5] = 1;
        EXPECT_TRUE(Run(6, level, 12, info)) << level;
        EXPECT_EQ(40u, pp->ppBlockQIndex[5]) << level;
    }
    EXPECT_TRUE(Run(3, 5, 12, info));
    EXPECT_EQ(12u, pp->ppBlockQIndex[5]);
    EXPECT_EQ(100, Y(m_dest, 7, 7));  // a flat picture stays flat
}

TEST_F(Vp6PostProc, DeringingPassesByVarianceAndLevel) {
    struct Case {
        uint32_t level;
        int32_t variance;    // of luma block 0 and chroma block 0
        int32_t neighbour;   // of the luma block below and the chroma block right
        int strong, mild;    // luma block 0's passes
        int chromaStrong;
    };
    // Version 6: LOW 384, HIGH 2304, VERY 2880, NEIGHBOUR 5760.
    const Case cases[] = {
        {5, 3000, 6000, 1, 0, 1}, {6, 3000, 6000, 3, 0, 1}, {6, 3000, 5760, 1, 0, 1}, {6, 2500, 0, 1, 0, 1},
        {6, 1000, 0, 0, 1, 0},    {6, 384, 0, 0, 0, 0},     {6, 6000, 0, 1, 0, 3},    {5, 6000, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        PP_INST* pp = Make(32, 32, 0);
        g_postProc.reduceRingingBlockStrong = CountStrong;
        g_postProc.reduceRingingBlockMild = CountMild;
        pp->ppVersion = 6;
        pp->ppLevel = c.level;
        std::fill(pp->ppBlockVariance, pp->ppBlockVariance + pp->ppTotalBlocks, 0);
        pp->ppBlockVariance[0] = c.variance;
        pp->ppBlockVariance[4] = c.neighbour;  // below block 0
        pp->ppBlockVariance[16] = c.variance;  // U block 0
        pp->ppBlockVariance[17] = c.neighbour;
        ReduceRingingFrame(pp, m_dest.data(), m_dest.data());
        const uint8_t* luma0 = m_dest.data() + pp->ppYOrigin;
        const uint8_t* chroma0 = m_dest.data() + pp->ppUOrigin;
        EXPECT_EQ(c.strong, g_strong[luma0]) << c.level << " " << c.variance << " " << c.neighbour;
        EXPECT_EQ(c.mild, g_mild[luma0]) << c.level << " " << c.variance;
        EXPECT_EQ(c.chromaStrong, g_strong[chroma0]) << c.level << " " << c.variance;
        g_strong.clear();
        g_mild.clear();
        FreeInstance(m_instance);
        m_instance = nullptr;
        SetupPostProcRoutines();
    }
}

TEST_F(Vp6PostProc, LoopFilterPassOnOneBlockColumnOfChroma) {
    PP_INST* pp = Make(16, 32, 0);
    g_postProc.loopFilterVerticalEdge = CountVertical;
    g_postProc.loopFilterHorizontalEdge = CountHorizontal;
    pp->ppVersion = 6;
    LoopFilterPass(pp, m_source.data(), m_dest.data());
    // Luma 2 x 4 blocks: one vertical edge per row, two horizontal per later
    // row; chroma 1 x 2 blocks each: one horizontal edge, no vertical one.
    EXPECT_EQ(4, g_verticalEdges);
    EXPECT_EQ(6 + 1 + 1, g_horizontalEdges);
    EXPECT_EQ(100, Y(m_dest, 15, 31));
    EXPECT_EQ(100, U(m_dest, 7, 15));
}

TEST_F(Vp6PostProc, GrainDistributionAndBounds) {
    int8_t dist[256];
    EXPECT_EQ(256u, BuildGrainDistribution(63, dist));
    std::map<int, int> counts;
    for (int8_t v : dist) ++counts[v];
    EXPECT_EQ((std::map<int, int>{{-3, 1}, {-2, 14}, {-1, 62}, {0, 102}, {1, 62}, {2, 14}, {3, 1}}), counts);
    const int amplitudes[][2] = {{0, 5}, {15, 5}, {16, 4}, {43, 4}, {44, 3}, {63, 3}};
    for (const auto& a : amplitudes) {
        BuildGrainDistribution(static_cast<uint32_t>(a[0]), dist);
        EXPECT_EQ(-a[1], dist[0]) << a[0];
    }
    EXPECT_NEAR(0.398942, NormalDensity(1.0, 0.0, 0.0), 1e-6);

    // White and black areas stay inside 0..255 (no wrap), and a plane wider
    // than the noise table reads only inside it.
    const uint32_t width = 2100, height = 3;
    for (uint8_t fill : {uint8_t{0}, uint8_t{255}}) {
        std::vector<uint8_t> plane(size_t{width} * height, fill);
        AddPlaneGrain(plane.data(), width, height, width, 0);
        for (uint8_t v : plane) {
            if (fill == 0)
                ASSERT_LE(v, 10);
            else
                ASSERT_GE(v, 245);
        }
    }
}

// Through the decoder: every level on progressive and interlaced streams,
// the clamp branch, and the picture handed out.
TEST_F(Vp6PostProc, TheDecoderOutputsThePostprocessedPicture) {
    for (uint32_t interlaced : {0u, 1u}) {
        for (uint32_t level = 0; level <= 9; ++level) {
            Start(48, 32);
            VP6_SetParameter(m_instance, 8, 1);  // deinterlace
            VP6_SetParameter(m_instance, 0, level);
            if (level == 9) m_instance->postProcLevel = 10;  // above 8: as 2
            VP6_SetParameter(m_instance, 5, 16);
            VP6_SetParameter(m_instance, 6, 20);
            vp6test::FrameWriter writer;
            vp6test::FrameSyntax key = vp6test::KeyFrame(2, 3, 120);
            key.fields.interlaced = interlaced;
            key.macroblocks.resize(6);
            for (auto& mb : key.macroblocks) mb.interlaced = interlaced;
            const vp6test::Bytes frame = writer.Write(key);
            ASSERT_EQ(0, VP6_DecodeFrameToYUV(m_instance, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0));
            YUV_FRAME_DESC out;
            VP6_GetOutputFrame(m_instance, &out);
            const bool written = level >= 2 || (level == 0 && interlaced);
            uint8_t* base = written ? m_instance->postProcFrame : m_instance->lastFrame;
            ASSERT_NE(nullptr, base) << level;
            EXPECT_EQ(base + m_instance->postProc->ppYOrigin, out.yPlane) << interlaced << " " << level;
            for (int32_t y = 0; y < out.yHeight; ++y)
                for (int32_t x = 0; x < out.yWidth; ++x) {
                    const int v = out.yPlane[size_t(y) * out.yStride + x];
                    if (written) {
                        ASSERT_TRUE(v >= 16 && v <= 235) << level << " " << x << "," << y << " " << v;
                    }
                }
            FreeInstance(m_instance);
            m_instance = nullptr;
        }
    }
}

}  // namespace
