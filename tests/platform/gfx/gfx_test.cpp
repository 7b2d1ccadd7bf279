/*
 * Exercises the simulated graphics device: a video memory arena handed out as offsets, a frame
 * buffer that Present fills, and a present interval. The fixture opens a 64 KiB arena before each
 * of its tests and closes it afterwards. Blocks are named by offset, and VideoMemory turns an
 * offset and a length into a pointer only while both lie inside one live block; Present depends on
 * the same containment. Expected sizes rest on a 128-byte granule, the first of which is reserved.
 */
#include "platform/gfx/gfx.h"

#include <gtest/gtest.h>

#include <cstring>

namespace gfx = platform::gfx;

namespace {

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gfx::Open(64 * 1024)); }
    // Runs even when a test has closed the device itself, so Close has to accept a second call.
    void TearDown() override { gfx::Close(); }
};

TEST_F(GfxTest, BlocksAreAlignedZeroedAndNeverAtOffsetZero) {
    const uint32_t a = gfx::AllocVideoMemory(1);
    const uint32_t b = gfx::AllocVideoMemory(300, 1024);
    ASSERT_NE(a, gfx::kNoVideoMemory);
    ASSERT_NE(b, gfx::kNoVideoMemory);
    EXPECT_EQ(a % gfx::kVideoMemoryAlignment, 0u);
    EXPECT_EQ(b % 1024, 0u);
    // Sizes round up to 128: 1 becomes 128 and 300 becomes 384. Space skipped to reach the 1024
    // boundary is not counted.
    EXPECT_EQ(gfx::VideoMemoryInUse(), 128u + 384u);

    uint8_t* bytes = gfx::VideoMemory(b, 300);
    ASSERT_NE(bytes, nullptr);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xAB, 300);
    // A block given back and taken again is zeroed again.
    EXPECT_TRUE(gfx::FreeVideoMemory(b));
    // The freed range is the first that fits, so the same offset returns. That makes the next
    // check meaningful: byte 299 held 0xAB before.
    EXPECT_EQ(gfx::AllocVideoMemory(300, 1024), b);
    EXPECT_EQ(gfx::VideoMemory(b, 300)[299], 0);

    // Bad sizes, alignments and offsets.
    EXPECT_EQ(gfx::AllocVideoMemory(0), gfx::kNoVideoMemory);
    EXPECT_EQ(gfx::AllocVideoMemory(64, 3000), gfx::kNoVideoMemory);
    // The full arena size can't fit, because the first granule is never handed out.
    EXPECT_EQ(gfx::AllocVideoMemory(64 * 1024), gfx::kNoVideoMemory);
    // Rounding this size up to the granule in 32 bits would wrap to 0, so it must be refused
    // before it can look tiny.
    EXPECT_EQ(gfx::AllocVideoMemory(UINT32_MAX), gfx::kNoVideoMemory);
    EXPECT_FALSE(gfx::FreeVideoMemory(gfx::kNoVideoMemory));
    // Only the start of a block can be freed, not an offset inside it.
    EXPECT_FALSE(gfx::FreeVideoMemory(a + 4));
}

TEST_F(GfxTest, PointersOnlyInsideOneLiveBlock) {
    const uint32_t a = gfx::AllocVideoMemory(256);
    const uint32_t b = gfx::AllocVideoMemory(256);
    // The blocks must touch, otherwise the later two-byte request would run into free space
    // instead of a live neighbour.
    ASSERT_EQ(b, a + 256);
    EXPECT_NE(gfx::VideoMemory(a, 256), nullptr);
    EXPECT_NE(gfx::VideoMemory(a + 255, 1), nullptr);
    EXPECT_EQ(gfx::VideoMemory(a + 255, 2), nullptr);  // runs into the next block
    // Offset plus length overflows 32 bits here; a wrapped sum would seem to end inside the block.
    EXPECT_EQ(gfx::VideoMemory(a, UINT32_MAX), nullptr);
    EXPECT_EQ(gfx::VideoMemory(gfx::kNoVideoMemory, 1), nullptr);
    EXPECT_EQ(gfx::VideoMemory(b + 512, 1), nullptr);  // free space
    EXPECT_TRUE(gfx::FreeVideoMemory(a));
    EXPECT_EQ(gfx::VideoMemory(a, 1), nullptr);
    EXPECT_FALSE(gfx::FreeVideoMemory(a));
}

TEST_F(GfxTest, FreedRangesMergeSoLargeBlocksFitAgain) {
    // The arena holds 63.875 KiB after the reserved first granule.
    const uint32_t half = 32 * 1024;
    // The three blocks take 31744 + 1024 + 31744 = 64512 of 65408 bytes, leaving 896 at the end.
    const uint32_t a = gfx::AllocVideoMemory(half - 1024);
    const uint32_t b = gfx::AllocVideoMemory(1024);
    const uint32_t c = gfx::AllocVideoMemory(half - 1024);
    ASSERT_NE(c, gfx::kNoVideoMemory);
    EXPECT_EQ(gfx::AllocVideoMemory(half), gfx::kNoVideoMemory);
    EXPECT_TRUE(gfx::FreeVideoMemory(a));
    EXPECT_TRUE(gfx::FreeVideoMemory(c));
    // The hole at a has 31744 bytes; the one at c joins the free tail for 31744 + 896 = 32640,
    // still 128 short of 32768. Only the block between them keeps the halves apart.
    EXPECT_EQ(gfx::AllocVideoMemory(half), gfx::kNoVideoMemory);
    EXPECT_TRUE(gfx::FreeVideoMemory(b));  // joins both neighbours
    EXPECT_EQ(gfx::AllocVideoMemory(2 * half - 1024), a);
    EXPECT_EQ(gfx::VideoMemoryInUse(), 2 * half - 1024);
}

TEST_F(GfxTest, PresentCopiesTheSurfaceClippedToTheFrame) {
    const uint32_t* frame = gfx::FrameBuffer();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame[0], 0u);

    // A 4 x 2 surface with 8 bytes of padding per row.
    const int32_t pitch = 24;
    const uint32_t surface = gfx::AllocVideoMemory(pitch * 2);
    uint8_t* bytes = gfx::VideoMemory(surface, pitch * 2);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // The pixel encodes its own row and column, so column 2 of row 1 reads 0xFF000102.
            const uint32_t pixel = 0xFF000000u | (y << 8) | x;
            std::memcpy(bytes + y * pitch + x * 4, &pixel, 4);
        }
    ASSERT_TRUE(gfx::Present(surface, 4, 2, pitch));
    EXPECT_EQ(frame[3], 0xFF000003u);
    EXPECT_EQ(frame[gfx::kFrameWidth + 2], 0xFF000102u);
    EXPECT_EQ(frame[4], 0u);
    EXPECT_EQ(frame[2 * gfx::kFrameWidth], 0u);
    EXPECT_EQ(gfx::PresentCount(), 1u);

    // A surface that does not lie in its block, or a closed device, shows nothing.
    EXPECT_FALSE(gfx::Present(surface, 4, 6, pitch));  // past its 128-byte block
    // Seven pixels need 28 bytes, more than the pitch of 24, so rows would overlap.
    EXPECT_FALSE(gfx::Present(surface, 7, 2, pitch));
    EXPECT_FALSE(gfx::Present(surface, -1, 2, pitch));
    EXPECT_EQ(gfx::PresentCount(), 1u);

    // A surface larger than the frame is cut at its edges.
    const uint32_t big = gfx::AllocVideoMemory(700 * 4 * 2);
    ASSERT_NE(big, gfx::kNoVideoMemory);
    // Only the lowest byte of the first pixel is set; the block was zeroed, so the pixel reads
    // 0x11 and the others 0.
    gfx::VideoMemory(big, 4)[0] = 0x11;
    EXPECT_TRUE(gfx::Present(big, 700, 2, 700 * 4));
    EXPECT_EQ(frame[0], 0x11u);
    EXPECT_EQ(frame[gfx::kFrameWidth + 2], 0u);  // the old picture is gone

    gfx::Close();
    EXPECT_EQ(gfx::FrameBuffer(), nullptr);
    EXPECT_FALSE(gfx::Present(big, 1, 1, 4));
    EXPECT_EQ(gfx::AllocVideoMemory(16), gfx::kNoVideoMemory);
}

TEST_F(GfxTest, PresentIntervalIsKept) {
    EXPECT_EQ(gfx::GetPresentInterval(), gfx::PresentInterval::kImmediate);
    gfx::SetPresentInterval(gfx::PresentInterval::kVerticalBlank);
    EXPECT_EQ(gfx::GetPresentInterval(), gfx::PresentInterval::kVerticalBlank);
    EXPECT_EQ(gfx::PresentIntervalChanges(), 1u);
    // Reopening starts afresh.
    gfx::Close();
    // Closing drops the interval and its change count, so neither carries over to the next device.
    ASSERT_TRUE(gfx::Open(4096));
    EXPECT_TRUE(gfx::Open(8192));  // already open: unchanged
    EXPECT_EQ(gfx::GetPresentInterval(), gfx::PresentInterval::kImmediate);
    EXPECT_EQ(gfx::PresentIntervalChanges(), 0u);
    EXPECT_EQ(gfx::AllocVideoMemory(8192), gfx::kNoVideoMemory);
}

// One granule is all reserved, leaving nothing to allocate. No fixture is used, since the device
// has to be closed when Open is called.
TEST(Gfx, TooSmallAVideoMemoryDoesNotOpen) {
    EXPECT_FALSE(gfx::Open(gfx::kVideoMemoryAlignment));
    EXPECT_FALSE(gfx::IsOpen());
}

}  // namespace
