// The command words of each writer, the inline array's runs, and runs that
// overflow their reservation or are refused.
#include "pyra/xbox/pushbuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/gfx/gfxfixture.h"
#include "tests/support/configuration.h"

namespace {

namespace gfx = platform::gfx;

// Copies the float's bit pattern without converting it, so expected words can be compared exactly:
// Bits(1) is 0x3F800000, not 1.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The word count sits from bit 18 up and the method in the low bits: 1 << 18 | 0x17FC. The
// writers' headers below are built the same way, so 0x000818D0 is two words to 0x18D0.
constexpr uint32_t kBegin = 0x000417FC;  // one word to 0x17FC

class PushBufferTest : public gfxtest::DeviceTest {
protected:
    test::RecordingAssertHandler asserts;
};

TEST_F(PushBufferTest, EachWriterWritesItsMethodAndWords) {
    {
        // Each writer costs one header word plus its data: 3 for two floats, 5 for four floats, 2
        // for packed bytes. The caller leaves out the opening and closing pairs, which is why 15 +
        // 4 words are reserved below.
        PushBuffer pb(kPushTriangleStrip, 3 + 5 + 5 + 2);
        pb.SetVertexData2f(10, 1.0f, 2.0f);
        pb.SetVertexData4f(-1, 1.0f, 2.0f, 3.0f, 4.0f);
        pb.SetVertexData4f(0, 5.0f, 6.0f, 7.0f, 8.0f);
        pb.SetVertexData4ub(3, 0x11223344);
        EXPECT_TRUE(pb.Good());
    }
    // The run is only looked at after the block, because pb writes the closing pair and commits
    // when it goes out of scope.
    ASSERT_EQ(device_.pushes.size(), 1u);
    const std::vector<uint32_t> want = {
        kBegin, 6,
        0x000818D0, Bits(1), Bits(2),                          // register 10's two floats
        0x00101518, Bits(1), Bits(2), Bits(3), Bits(4),       // the position
        0x00101A00, Bits(5), Bits(6), Bits(7), Bits(8),       // register 0's four floats
        0x0004194C, 0x11223344,                                // register 3's bytes
        kBegin, 0};
    EXPECT_EQ(device_.pushes[0], want);
    EXPECT_EQ(device_.pushReserved, std::vector<uint32_t>{15 + 4});
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(PushBufferTest, InlineArraysCutIntoRunsOf2047Words) {
    struct Case {
        uint32_t words, vertices;
        // The expected split. With 14 words to a vertex a run holds 2047 / 14 = 146 vertices (2044
        // words), since a vertex is never split between runs; 300 vertices therefore give 146 +
        // 146 + 8.
        std::vector<uint32_t> runs;
    } cases[] = {{14, 300, {146, 146, 8}}, {14, 146, {146}}, {14, 147, {146, 1}}, {4, 10, {10}}};
    for (const Case& c : cases) {
        device_.pushes.clear();
        device_.pushReserved.clear();
        {
            InlineArray ia(kPushQuadList, c.words, c.vertices);
            EXPECT_EQ(ia.verticesPerRun, 2047 / c.words);
            for (uint32_t v = 0; v < c.vertices; ++v) {
                uint32_t* w = ia.NextVertex();
                ASSERT_NE(w, nullptr);
                for (uint32_t i = 0; i < c.words; ++i) w[i] = v;
            }
        }
        ASSERT_EQ(device_.pushes.size(), 1u);
        const std::vector<uint32_t>& run = device_.pushes[0];
        // One header for each run, the vertex data, and the opening and closing pairs: 3 + 4200 +
        // 4 = 4207 words for the first case.
        EXPECT_EQ(device_.pushReserved[0], c.runs.size() + c.words * c.vertices + 4);
        ASSERT_EQ(run.size(), device_.pushReserved[0]);
        size_t at = 2;
        uint32_t vertex = 0;
        for (uint32_t n : c.runs) {
            // A full run of 146 vertices has the header 0x40000000 | 2044 << 18 | 0x1818 =
            // 0x5FF01818.
            EXPECT_EQ(run[at], 0x40000000u | (n * c.words) << 18 | 0x1818) << c.vertices;
            // Each vertex was filled with its own index, so a run's first data word shows that no
            // vertex was lost or repeated at the cut: 0, 146 and 292 in the first case.
            EXPECT_EQ(run[at + 1], vertex);
            at += 1 + n * c.words;
            vertex += n;
        }
        EXPECT_EQ(run[at], kBegin);
        EXPECT_EQ(run[at + 1], 0u);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(PushBufferTest, AnOverrunReportsOnceWritesNothingMoreAndStillEnds) {
    {
        PushBuffer pb(kPushTriangleStrip, 4);
        pb.SetVertexData2f(0, 1.0f, 2.0f);
        pb.SetVertexData2f(1, 3.0f, 4.0f);  // one word short
        pb.SetVertexData4ub(2, 7);          // would fit, but the run has overrun
        // The failure sticks: after one refused writer the later ones store nothing, and only
        // register 0's words remain between the two pairs.
        EXPECT_FALSE(pb.Good());
    }
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("depth check"), std::string::npos);
        EXPECT_NE(asserts.reports[0].message.find("pPush+3 <= pPushEnd"), std::string::npos);
    }
    ASSERT_EQ(device_.pushes.size(), 1u);
    EXPECT_EQ(device_.pushes[0], (std::vector<uint32_t>{kBegin, 6, 0x00081880, Bits(1), Bits(2), kBegin, 0}));
}

TEST_F(PushBufferTest, RegistersOutsideTheRangeAreRefused) {
    {
        // Ten words are more than the five this writer needs, so the one report has to come from
        // the register check. 16 is the first register past the range.
        PushBuffer pb(kPushPointList, 10);
        pb.SetVertexData4f(16, 0, 0, 0, 0);
    }
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("r>=-1 && r<=15"), std::string::npos);
    }
    ASSERT_EQ(device_.pushes.size(), 1u);
    EXPECT_EQ(device_.pushes[0], (std::vector<uint32_t>{kBegin, 1, kBegin, 0}));
}

TEST_F(PushBufferTest, ARefusedRunWritesAndCommitsNothing) {
    // A push left open by hand makes the device refuse the reservations that follow.
    uint32_t* open = gfx::D3DDevice_BeginPush(4);
    ASSERT_NE(open, nullptr);
    {
        PushBuffer pb(kPushTriangleStrip, 3);
        EXPECT_FALSE(pb.Good());
        pb.SetVertexData2f(0, 1.0f, 2.0f);
    }
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    {
        InlineArray ia(kPushQuadList, 14, 8);
        EXPECT_EQ(ia.NextVertex(), nullptr);
    }
    EXPECT_EQ(asserts.reports.size(), test::Reported(2));  // one for the refused run, none for its vertices
    EXPECT_EQ(gfx::D3DDevice_EndPush(open), gfx::D3D_OK);
    // The single call is the one made by hand above. The refused runs must not end a push in their
    // destructors, or they would close this one.
    EXPECT_EQ(device_.Calls("D3DDevice_EndPush").size(), 1u);
}

TEST_F(PushBufferTest, TheViewportHelperSetsDepthZeroToOne) {
    Glue_SetViewport(8, 4, 16, 12);
    gfx::D3DVIEWPORT8 vp{};
    ASSERT_EQ(gfx::D3DDevice_GetViewport(&vp), gfx::D3D_OK);
    EXPECT_EQ(vp.X, 8u);
    EXPECT_EQ(vp.Y, 4u);
    EXPECT_EQ(vp.Width, 16u);
    EXPECT_EQ(vp.Height, 12u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
}

}  // namespace
