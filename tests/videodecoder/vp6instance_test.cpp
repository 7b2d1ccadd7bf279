/*
 * Starts decoders of several picture sizes through the shared fixture and checks what start-up
 * leaves behind: plane sizes, the macroblock grid, buffer contents and the allocator's log. Other
 * tests write samples or load a picture into an instance's frames, then use the origins and
 * strides in its postprocessing record to find picture and border samples. Expected sizes are
 * worked out from the picture size plus a border of 48 luma samples, or three macroblocks, on each
 * side. Record layouts are checked mostly at compile time and need no instance.
 */
#include "videodecoder/vp6instance.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <string>

#include "tests/videodecoder/vp6fixture.h"

namespace {

using namespace Vp6;

class Vp6Instance : public vp6test::Vp6Fixture {};

// Only the address is tested, so a null pointer counts as aligned too: 0 leaves no remainder.
bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % kBufferAlignment == 0; }

TEST_F(Vp6Instance, GeometryOfA320By240Decoder) {
    PB_INST* inst = Start(320, 240);
    ASSERT_NE(nullptr, inst);
    // The stride is 320 + 2 * 48 = 416 and the padded height 240 + 2 * 48 = 336, so the Y plane
    // takes 416 * 336 = 139776 bytes. A chroma plane halves both: 208 * 168 = 34944.
    EXPECT_EQ(416u, inst->geometry.yStride);
    EXPECT_EQ(208u, inst->geometry.uvStride);
    EXPECT_EQ(139776u, inst->yPlaneSize);
    EXPECT_EQ(34944u, inst->uvPlaneSize);
    EXPECT_EQ(139776u + 34944u, inst->vOffset);
    // The grid includes the border, 15 + 6 rows by 20 + 6 columns, while totalBlocks counts the
    // picture alone: 20 * 15 macroblocks of 6 blocks.
    EXPECT_EQ(21u, inst->mbRows);
    EXPECT_EQ(26u, inst->mbCols);
    EXPECT_EQ(546u, inst->mbCount);
    EXPECT_EQ(1800u, inst->totalBlocks);
    // Steps in a grid 26 wide: -26 is the macroblock above, -1 the left one, -27 above and left,
    // -52 two rows up. Another picture width changes the numbers.
    const int32_t offsets[12] = {-26, -1, -27, -25, -52, -2, -28, -53, -51, -24, -54, -50};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(offsets[i], inst->mbNeighbourOffsets[i]) << i;
    EXPECT_EQ(70u, inst->cpuBudget);
    EXPECT_EQ(0u, inst->postProcLevel);
    EXPECT_EQ(nullptr, inst->scaledFrame);
    const PP_INST* pp = inst->postProc;
    EXPECT_EQ(48u, pp->ppBorder);
    EXPECT_EQ(48u * 416 + 48, pp->ppYOrigin);
    EXPECT_EQ(inst->uOffset + 24 * 208 + 24, pp->ppUOrigin);
    EXPECT_EQ(inst->vOffset + 24 * 208 + 24, pp->ppVOrigin);
    EXPECT_EQ(1800u, pp->ppTotalBlocks);
    EXPECT_EQ(1u, pp->ppAddNoise);
    // The casts give the braced list a single element type, which a range-for over it needs.
    for (const void* p : {static_cast<const void*>(inst->newFrame), static_cast<const void*>(inst->lastFrame),
                          static_cast<const void*>(inst->goldenFrame), static_cast<const void*>(inst->coeffBlocks),
                          static_cast<const void*>(inst->blockInfo), static_cast<const void*>(inst->residualBlock),
                          static_cast<const void*>(inst->quantizer->yDequant)})
        EXPECT_TRUE(Aligned(p));
    // Buffers are filled: Y 0, chroma 128; every block carries the coded bit.
    EXPECT_EQ(0, inst->lastFrame[0]);
    EXPECT_EQ(0, inst->lastFrame[inst->yPlaneSize - 1]);
    EXPECT_EQ(128, inst->lastFrame[inst->uOffset]);
    EXPECT_EQ(128, inst->goldenFrame[inst->vOffset + inst->uvPlaneSize - 1]);
    for (uint32_t i = 0; i < inst->totalBlocks; ++i) ASSERT_EQ(kBlockInfoCoded, inst->blockInfo[i]);
    EXPECT_EQ(MB_INTRA, inst->mbModes[0]);
}

TEST_F(Vp6Instance, AWidthNotAMultipleOf16RoundsTheGridUp) {
    ASSERT_NE(nullptr, Start(330, 240));
    // 330 / 16 leaves a remainder, so 21 columns cover the picture, and the six border columns
    // make 27.
    EXPECT_EQ(27u, m_instance->mbCols);
}

TEST_F(Vp6Instance, AllocationsGoThroughTheAllocatorWithAnEmptyChainAnd32Spare) {
    testing::internal::CaptureStdout();
    PB_INST* inst = Start(64, 48);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, inst);
    for (const auto& chain : m_allocator.chains) {
        ASSERT_EQ(1u, chain.size());
        EXPECT_EQ(0u, chain[0].first);
        EXPECT_EQ(0u, chain[0].second);
    }
    // For 64 x 48 that is 160 + 23040 + 2 * 5760 + 32 = 34752 bytes: one stride and 32 bytes
    // beyond the three planes. Exactly three requests must have this size.
    const uint32_t frameBytes = inst->geometry.yStride + inst->yPlaneSize + 2 * inst->uvPlaneSize + 32;
    EXPECT_EQ(3, std::count(m_allocator.sizes.begin(), m_allocator.sizes.end(), frameBytes));
    EXPECT_EQ(m_allocator.sizes[0], sizeof(PB_INST));
    // The whole address is printed, not its low 32 bits.
    char line[64];
    std::snprintf(line, sizeof(line), "alloc %d @ %" PRIxPTR "\n", static_cast<int>(sizeof(PB_INST)),
                  reinterpret_cast<uintptr_t>(inst));
    // Position 0 means the instance's own line opens the output, ahead of anything else printed.
    EXPECT_EQ(0u, printed.find(line));
}

TEST_F(Vp6Instance, AnyFailedAllocationWhileStartingUnwindsEverything) {
    ASSERT_NE(nullptr, Start(64, 48));
    FreeInstance(m_instance);
    m_instance = nullptr;
    // A successful start tells how many requests there are, so the loop below can make the
    // refusals begin at each one in turn. After each refused start the allocator must hold no live
    // block.
    const size_t needed = m_allocator.sizes.size();
    ASSERT_GT(needed, 15u);
    for (size_t fail = 0; fail < needed; ++fail) {
        m_allocator.sizes.clear();
        m_allocator.refuseFrom = fail;
        EXPECT_EQ(nullptr, Start(64, 48)) << fail;
        EXPECT_TRUE(m_allocator.live.empty()) << fail;
    }
    // Refusals are lifted first, so the null result below must come from the size itself: 70000 *
    // 70000 is 4.9 billion, above the 32-bit limit of about 4.29 billion.
    m_allocator.refuseFrom = SIZE_MAX;
    m_allocator.sizes.clear();
    // A size beyond 32-bit buffer sizes is refused rather than wrapped.
    EXPECT_EQ(nullptr, Start(70000, 70000));
}

TEST_F(Vp6Instance, BordersRepeatTheEdgeSamplesOutwards) {
    PB_INST* inst = Start(32, 16);
    ASSERT_NE(nullptr, inst);
    const PP_INST* pp = inst->postProc;
    uint8_t* frame = inst->lastFrame;
    // Values wrap at 256, so row 8 repeats row 0, but neighbouring samples still differ and a
    // border copied from the wrong column shows up.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) frame[pp->ppYOrigin + y * pp->ppYStride + x] = static_cast<uint8_t>(y * 32 + x);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) frame[pp->ppVOrigin + y * pp->ppUVStride + x] = static_cast<uint8_t>(200 + y + x);
    ExtendBorders(inst, frame);
    const uint8_t* y0 = frame + pp->ppYOrigin;
    // Signed strides are needed for the negative indices below; with an unsigned stride, -48 * ys
    // would turn into a huge positive offset on a 64-bit platform.
    const int32_t ys = static_cast<int32_t>(pp->ppYStride);
    EXPECT_EQ(0, y0[-48]);                          // left of the first row
    EXPECT_EQ(31, y0[31 + 48]);                     // right of the first row
    EXPECT_EQ(0, y0[-48 * ys - 48]);                // top-left corner
    EXPECT_EQ(static_cast<uint8_t>(15 * 32 + 31), y0[(15 + 48) * ys + 31 + 48]);  // bottom-right corner
    EXPECT_EQ(5 * 32, y0[5 * ys - 1]);
    const uint8_t* v0 = frame + pp->ppVOrigin;
    const int32_t uvs = static_cast<int32_t>(pp->ppUVStride);
    // The chroma border is 24 samples, half of luma's, and the last V sample is 200 + 7 + 15 =
    // 222.
    EXPECT_EQ(200 + 7 + 15, v0[(7 + 24) * uvs + 15 + 24]);
    EXPECT_EQ(200, v0[-24 * uvs - 24]);
}

TEST_F(Vp6Instance, LoadPictureCopiesTheVisibleAreaAndExtendsIt) {
    PB_INST* inst = Start(16, 16);
    ASSERT_NE(nullptr, inst);
    // Luma rows are 20 apart but only 16 wide, so a copy that took the width for the stride would
    // go wrong from row 1 on.
    uint8_t luma[20 * 16], u[8 * 8], v[8 * 8];
    for (int i = 0; i < 20 * 16; ++i) luma[i] = static_cast<uint8_t>(i);
    std::fill(std::begin(u), std::end(u), 60);
    std::fill(std::begin(v), std::end(v), 90);
    YUV_FRAME_DESC picture{16, 16, 20, 8, 8, 8, luma, u, v, luma};
    LoadPicture(inst, &picture, inst->goldenFrame);
    const PP_INST* pp = inst->postProc;
    EXPECT_EQ(luma[3 * 20 + 5], inst->goldenFrame[pp->ppYOrigin + 3 * pp->ppYStride + 5]);
    // Forty samples right of the last column still lies in the 48-wide border, so it must repeat
    // the row's last visible sample, 315 - 256 = 59, and not the padding after it.
    EXPECT_EQ(luma[15 * 20 + 15], inst->goldenFrame[pp->ppYOrigin + 15 * pp->ppYStride + 15 + 40]);
    EXPECT_EQ(60, inst->goldenFrame[pp->ppUOrigin - 1]);
    EXPECT_EQ(90, inst->goldenFrame[pp->ppVOrigin + 7 * pp->ppUVStride + 7]);
}

TEST(Vp6Records, LayoutsKeepTheirFieldOrder) {
    static_assert(sizeof(FRAME_GEOMETRY) == 56);
    static_assert(offsetof(FRAME_GEOMETRY, displayHeight) == 13 * 4);
    static_assert(offsetof(FRAME_GEOMETRY, interlaced) == 11 * 4);
    // Ten words: six sizes, then four addresses (pointer-sized here).
    static_assert(sizeof(YUV_FRAME_DESC) == 6 * sizeof(int32_t) + 4 * sizeof(uint8_t*));
    static_assert(offsetof(YUV_FRAME_DESC, yPlane) == 6 * sizeof(int32_t));
    static_assert(offsetof(YUV_FRAME_DESC, frameBase) == 6 * sizeof(int32_t) + 3 * sizeof(uint8_t*));
    static_assert(offsetof(QUANT_STATE, qValue) == 4 && offsetof(QUANT_STATE, builtForValue) == 8);
    static_assert(offsetof(QUANT_STATE, qTable) == 12);
    // "At least" leaves room for padding before the pointer: 12 + 256 = 268, which 8-byte
    // alignment moves to 272.
    static_assert(offsetof(QUANT_STATE, scanTable) >= offsetof(QUANT_STATE, qTable) + 256);
    static_assert(offsetof(QUANT_STATE, invZigzag) == offsetof(QUANT_STATE, scanTable) + sizeof(void*));
    static_assert(offsetof(QUANT_STATE, uvDequant) == offsetof(QUANT_STATE, yDequant) + sizeof(void*));
    static_assert(offsetof(PP_INST, ppGeometry) == 0);
    static_assert(sizeof(BLOCK_CONTEXT) == 6);
    EXPECT_EQ(sizeof(void*), sizeof(PB_INST::newFrame));
    EXPECT_LT(offsetof(PB_INST, geometry), offsetof(PB_INST, frameDataSize));
}

TEST_F(Vp6Instance, TheBudgetRuleAlwaysLeavesPostprocessingOff) {
    ASSERT_NE(nullptr, Start(16, 16));
    // A nonzero level is set first, so the zero read back shows that ApplyCpuBudget itself cleared
    // it.
    m_instance->postProcLevel = 5;
    ApplyCpuBudget(m_instance, 30);
    EXPECT_EQ(30u, m_instance->cpuBudget);
    EXPECT_EQ(0u, m_instance->postProcLevel);
}

}  // namespace
