/*
 * Checks the texture format code from three sides: texel order in swizzled images, decoding of
 * single texels against values worked out by hand, and agreement between two decoders. Swizzling
 * is pinned down first by fixed SwizzleIndex results, then by round trips between XGSwizzleRect
 * and XGUnswizzleRect; the later P8 decoding test builds its input with XGSwizzleRect. DecodeLevel
 * must deliver A8R8G8B8 texels in linear row order whatever the source layout. The last test
 * compares it with DecodeLevelGeneral over each format that FindFormat knows, so the general path
 * serves as the reference.
 */
#include "platform/gfx/formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace gfx = platform::gfx;

namespace {

// Bits of x and y alternate from the lowest, x first, until the smaller side has none left. For
// (1, 4) in 2 x 8, x0 gives 1, y0 and y1 give nothing and y2 lands on bit 3, so the index is 1 + 8
// = 9.
TEST(SwizzleTest, MapInterleavesUpToTheSmallerSideThenTakesTheLonger) {
    struct Case {
        uint32_t x, y, width, height, index;
    };
    for (const Case c : {
             Case{1, 0, 4, 4, 1},
             Case{0, 1, 4, 4, 2},
             Case{2, 0, 4, 4, 4},
             Case{3, 3, 4, 4, 15},
             // 8 x 2: x0 y0 interleave, then x1 x2 follow.
             Case{2, 0, 8, 2, 4},
             Case{4, 0, 8, 2, 8},
             Case{0, 1, 8, 2, 2},
             Case{7, 1, 8, 2, 15},
             // 2 x 8: y1 y2 follow.
             Case{0, 2, 2, 8, 4},
             Case{1, 4, 2, 8, 9},
             // 1 x N: the index is y.
             Case{0, 5, 1, 8, 5},
         })
        EXPECT_EQ(gfx::SwizzleIndex(c.x, c.y, c.width, c.height), c.index)
            << c.x << "," << c.y << " in " << c.width << "x" << c.height;
}

// Null rectangle and null point stand for the whole image placed at its origin. The linear side
// has tight rows, so its pitch is width times bytes per texel.
TEST(SwizzleTest, WholeAndPartialRoundTrips) {
    struct Case {
        uint32_t width, height, bytes;
    };
    for (const Case c :
         {Case{8, 8, 4}, Case{16, 4, 2}, Case{4, 32, 1}, Case{1, 16, 4}, Case{16, 1, 2}}) {
        std::vector<uint8_t> linear(c.width * c.height * c.bytes);
        // Counting from 1 makes neighbouring bytes differ, so a misplaced texel shows. The largest
        // case, 8 x 8 x 4, has 256 bytes and so holds each byte value once.
        std::iota(linear.begin(), linear.end(), uint8_t{1});
        std::vector<uint8_t> swizzled(linear.size()), back(linear.size());
        ASSERT_TRUE(gfx::XGSwizzleRect(linear.data(), c.width * c.bytes, nullptr, swizzled.data(),
                                       c.width, c.height, nullptr, c.bytes));
        // With a side of 1 no bits interleave, so swizzled and linear order are the same and the
        // images would be equal.
        if (c.width > 1 && c.height > 1) {
            EXPECT_NE(swizzled, linear);
        }
        ASSERT_TRUE(gfx::XGUnswizzleRect(swizzled.data(), c.width, c.height, nullptr, back.data(),
                                         c.width * c.bytes, nullptr, c.bytes));
        EXPECT_EQ(back, linear) << c.width << "x" << c.height;
    }
}

// In 8 x 4 the index bits are x0 y0 x1 y1 x2, so (5, 1) is 1 + 2 + 16 = 19. The other three texels
// go to 22, 25 and 28: each falls in a different 2 x 2 tile, so a plain row copy could not pass.
TEST(SwizzleTest, SubRectangleLandsAtItsPointAndNothingElseChanges) {
    // A 2 x 2 block of 32-bit texels into an 8 x 4 swizzled image at (5, 1).
    const uint32_t block[4] = {0xA, 0xB, 0xC, 0xD};
    std::vector<uint32_t> image(32, 0xEE);
    const gfx::RECT rect{0, 0, 2, 2};
    const gfx::POINT point{5, 1};
    ASSERT_TRUE(gfx::XGSwizzleRect(block, 8, &rect, image.data(), 8, 4, &point, 4));
    EXPECT_EQ(image[gfx::SwizzleIndex(5, 1, 8, 4)], 0xAu);
    EXPECT_EQ(image[gfx::SwizzleIndex(6, 1, 8, 4)], 0xBu);
    EXPECT_EQ(image[gfx::SwizzleIndex(5, 2, 8, 4)], 0xCu);
    EXPECT_EQ(image[gfx::SwizzleIndex(6, 2, 8, 4)], 0xDu);
    // The image has 32 texels and the block covers 4, so 28 must keep their fill value.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xEEu), 28);

    uint32_t out[4] = {};
    // Right and bottom are exclusive: 5 to 7 and 1 to 3 select 2 x 2 texels. The output pitch of 8
    // bytes is two 32-bit texels.
    const gfx::RECT from{5, 1, 7, 3};
    const gfx::POINT origin{0, 0};
    ASSERT_TRUE(gfx::XGUnswizzleRect(image.data(), 8, 4, &from, out, 8, &origin, 4));
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(block, block + 4));
}

// The source is all zeros and the target all 0x55, so even one byte written before a refusal would
// show in the final comparison.
TEST(SwizzleTest, RefusesSidesThatAreNotPowersOfTwoAndRectanglesOutside) {
    std::vector<uint8_t> a(64 * 4), b(64 * 4, 0x55);
    const std::vector<uint8_t> untouched = b;
    EXPECT_FALSE(gfx::XGSwizzleRect(a.data(), 24, nullptr, b.data(), 6, 8, nullptr, 4));
    const gfx::RECT tooWide{0, 0, 9, 1};
    EXPECT_FALSE(gfx::XGSwizzleRect(a.data(), 64, &tooWide, b.data(), 8, 8, nullptr, 4));
    const gfx::RECT pastTheEdge{7, 0, 9, 2};
    EXPECT_FALSE(gfx::XGUnswizzleRect(a.data(), 8, 8, &pastTheEdge, b.data(), 32, nullptr, 4));
    const gfx::RECT small{0, 0, 2, 2};
    // The rectangle fits the image by itself, but placed at x = 7 it would end at 9 in an 8-wide
    // image. Size and destination have to be checked together.
    const gfx::POINT off{7, 0};
    EXPECT_FALSE(gfx::XGSwizzleRect(a.data(), 8, &small, b.data(), 8, 8, &off, 4));
    EXPECT_FALSE(gfx::XGUnswizzleRect(a.data(), 8, 8, &small, b.data(), 32, nullptr, 0));
    EXPECT_EQ(b, untouched);
}

// One texel of each colour format (or a block), decoded to A8R8G8B8.
TEST(DecodeTest, HandMadeTexels) {
    // Bytes are listed in memory order, low byte first, so a 16-bit texel {0x1F, 0xF8} reads as
    // 0xF81F. Width and height give the level size; for block formats that is a full 4 x 4 block
    // even though only its first texel is compared.
    struct Case {
        gfx::D3DFORMAT format;
        std::vector<uint8_t> bytes;
        uint32_t width, height;
        uint32_t expected;  // texel (0, 0)
    };
    // Narrow channels widen so that full scale stays full scale: 31 of 31 becomes 0xFF, and a
    // 4-bit 0x8 becomes 0x88. Depth formats come out as opaque grey from their top depth byte, so
    // the D24S8 value 0xC0000007 gives 0xC0 and its stencil 0x07 has no effect.
    const std::vector<Case> cases = {
        {gfx::D3DFMT_LIN_A8R8G8B8, {0x33, 0x22, 0x11, 0x80}, 1, 1, 0x80112233},
        {gfx::D3DFMT_LIN_X8R8G8B8, {0x33, 0x22, 0x11, 0x00}, 1, 1, 0xFF112233},
        {gfx::D3DFMT_LIN_R5G6B5, {0x1F, 0xF8}, 1, 1, 0xFFFF00FF},    // red + blue
        {gfx::D3DFMT_LIN_A1R5G5B5, {0xE0, 0x03}, 1, 1, 0x0000FF00},  // green, no alpha
        {gfx::D3DFMT_LIN_X1R5G5B5, {0x00, 0x7C}, 1, 1, 0xFFFF0000},
        {gfx::D3DFMT_LIN_A4R4G4B4, {0x0F, 0xF0}, 1, 1, 0xFF0000FF},
        {gfx::D3DFMT_LIN_L8, {0x40}, 1, 1, 0xFF404040},
        {gfx::D3DFMT_A8, {0x40}, 1, 1, 0x40FFFFFF},  // alpha alone, white
        {gfx::D3DFMT_LIN_A8B8G8R8, {0x11, 0x22, 0x33, 0x44}, 1, 1, 0x44112233},
        {gfx::D3DFMT_LIN_B8G8R8A8, {0x44, 0x11, 0x22, 0x33}, 1, 1, 0x44112233},
        {gfx::D3DFMT_LIN_D24S8, {0x07, 0x00, 0x00, 0xC0}, 1, 1, 0xFFC0C0C0},
        {gfx::D3DFMT_LIN_D16, {0x00, 0x80}, 1, 1, 0xFF808080},
        // Y 235, U 128, V 128: white; Y 16: black.
        {gfx::D3DFMT_YUY2, {235, 128, 16, 128}, 2, 1, 0xFFFFFFFF},
        // DXT1, c0 red > c1 blue, all indices 0 -> red.
        {gfx::D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, 4, 4, 0xFFFF0000},
        // DXT1, c0 <= c1: index 3 is transparent black.
        {gfx::D3DFMT_DXT1, {0x1F, 0x00, 0x00, 0xF8, 0x03, 0, 0, 0}, 4, 4, 0x00000000},
        // DXT3: explicit alpha 0x8 -> 0x88, colour white.
        {gfx::D3DFMT_DXT3,
         {0x08, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         4,
         4,
         0x88FFFFFF},
        // DXT5: a0 200, a1 100, index 1 -> 100.
        {gfx::D3DFMT_DXT5,
         {200, 100, 0x01, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         4,
         4,
         0x64FFFFFF},
    };
    for (const Case& c : cases) {
        // The fill value is none of the expected colours, so a decoder that returns true without
        // writing texel (0, 0) still fails.
        std::vector<uint32_t> out(c.width * c.height, 0xDEADBEEF);
        ASSERT_TRUE(gfx::DecodeLevel(c.format, c.bytes.data(), c.bytes.size(), c.width, c.height, 0,
                                     nullptr, 0, out.data()))
            << std::hex << c.format;
        EXPECT_EQ(out[0], c.expected) << std::hex << "format 0x" << c.format;
    }
}

TEST(DecodeTest, SwizzledAndPalettisedLevelsComeOutLinear) {
    // A 4 x 2 P8 level whose indices count up in linear order.
    uint8_t linear[8], swizzled[8];
    std::iota(linear, linear + 8, uint8_t{0});
    ASSERT_TRUE(gfx::XGSwizzleRect(linear, 4, nullptr, swizzled, 4, 2, nullptr, 1));
    uint32_t palette[32];
    // Each entry carries its own index in the low byte, so an output texel tells which index was
    // looked up and the expected result is simply its linear position.
    for (uint32_t i = 0; i < 32; ++i) palette[i] = 0xFF000000u | i;
    uint32_t out[8];
    ASSERT_TRUE(gfx::DecodeLevel(gfx::D3DFMT_P8, swizzled, 8, 4, 2, 0, palette, 32, out));
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0xFF000000u | i);
    // An index past the palette reads 0, never past the table.
    swizzled[0] = 200;
    // Swizzled byte 0 is texel (0, 0) for any image size, so the bad index must surface in out[0].
    // The call still succeeds: one index outside the 32 entries does not refuse the level.
    ASSERT_TRUE(gfx::DecodeLevel(gfx::D3DFMT_P8, swizzled, 8, 4, 2, 0, palette, 32, out));
    EXPECT_EQ(out[0], 0u);
}

TEST(DecodeTest, RefusesShortDataUnknownFormatsAndBadSides) {
    uint8_t data[64] = {};
    uint32_t out[64];
    // 4 x 4 texels of 4 bytes need exactly 64 bytes, so 63 is one short. The two calls after this
    // one have enough data, 48 and 24 bytes being needed, and are refused for their width alone.
    EXPECT_FALSE(gfx::DecodeLevel(gfx::D3DFMT_A8R8G8B8, data, 63, 4, 4, 0, nullptr, 0, out));
    EXPECT_FALSE(gfx::DecodeLevel(gfx::D3DFMT_A8R8G8B8, data, 64, 3, 4, 0, nullptr, 0, out));
    EXPECT_FALSE(gfx::DecodeLevel(gfx::D3DFMT_DXT1, data, 64, 12, 4, 0, nullptr, 0, out));
    EXPECT_FALSE(gfx::DecodeLevel(0x99, data, 64, 2, 2, 0, nullptr, 0, out));
    // A linear row of four 32-bit texels takes 16 bytes, so a non-zero pitch of 8 would make rows
    // overlap.
    EXPECT_FALSE(gfx::DecodeLevel(gfx::D3DFMT_LIN_A8R8G8B8, data, 64, 4, 4, 8, nullptr, 0, out));
}

// The decoders fixed per format give what the per-texel path gives: every
// texel value of the 8- and 16-bit formats, and random and edge values of
// the 32-bit ones, in swizzled levels of both shapes and in linear levels
// with padded and tight rows.
TEST(DecodeTest, FixedDecodersMatchTheGeneralPathForEveryFormat) {
    // A fixed seed gives the same data on each run, so a reported mismatch can be reproduced.
    std::mt19937 random(11);
    // Fewer than 256 entries on purpose: 8-bit indices from 100 to 255 run past the table, and
    // both decoders must treat them alike.
    uint32_t palette[100];
    for (uint32_t& entry : palette) entry = random();
    for (uint32_t code = 0; code < 0x100; ++code) {
        const gfx::FormatInfo* format = gfx::FindFormat(code);
        if (format == nullptr) continue;
        const uint32_t bits = format->bitsPerTexel;
        // Colours of single texels, every format code (unknown ones give 0).
        for (uint32_t texel = 0; texel < (bits <= 16 ? 1u << bits : 1u << 16); ++texel) {
            const uint32_t t = bits <= 16 ? texel : static_cast<uint32_t>(random());
            ASSERT_EQ(gfx::DecodeColor(code, t), gfx::DecodeColorGeneral(code, t))
                << std::hex << code << " " << t;
        }
        struct Shape {
            uint32_t width, height, pitch;
        };
        // The swizzled and compressed shapes need power-of-two sides. Linear ones may be odd: 253
        // texels with a pitch of 1032 bytes leave 20 bytes of padding for 32-bit texels and more
        // for narrower ones, while pitch 0 means tight rows.
        std::vector<Shape> shapes;
        if (format->layout == gfx::Layout::kSwizzled || format->layout == gfx::Layout::kCompressed)
            shapes = {{256, 128, 0}, {64, 256, 0}, {1, 1, 0}};
        else
            shapes = {{253, 130, 253 * 4 + 20}, {256, 256, 0}, {1, 1, 0}};
        for (const Shape& s : shapes) {
            const size_t bytes = gfx::LevelBytes(*format, s.width, s.height, s.pitch);
            std::vector<uint8_t> data(bytes);
            for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(random());
            if (bits == 16)  // every value once, in order
                for (size_t i = 0; i + 1 < bytes; i += 2) {
                    // Texel number i / 2 is stored low byte first, and i / 512 is that number
                    // shifted right by 8. The 256 x 256 linear level has 65536 texels, just enough
                    // for all 16-bit values; smaller levels hold the start of the count.
                    data[i] = static_cast<uint8_t>(i / 2);
                    data[i + 1] = static_cast<uint8_t>(i / 512);
                }
            // The first two texels become all zeros and all ones, edge values that random data
            // would hardly produce. A 1 x 1 level has only 4 bytes, hence the size check.
            if (bits == 32 && bytes >= 8) {
                std::memset(data.data(), 0x00, 4);
                std::memset(data.data() + 4, 0xFF, 4);
            }
            // The null table is passed with the same count of 100, so a decoder has to look at the
            // pointer and not only at the count. The casts give both list elements one type, which
            // the loop needs.
            for (const uint32_t* table : {static_cast<const uint32_t*>(palette),
                                          static_cast<const uint32_t*>(nullptr)}) {
                // Different fill values, 1 and 2, make a texel that neither decoder writes count
                // as a mismatch.
                std::vector<uint32_t> fast(size_t{s.width} * s.height, 1),
                    general(fast.size(), 2);
                const bool fastDone = gfx::DecodeLevel(code, data.data(), bytes, s.width, s.height,
                                                       s.pitch, table, 100, fast.data());
                const bool generalDone =
                    gfx::DecodeLevelGeneral(code, data.data(), bytes, s.width, s.height, s.pitch,
                                            table, 100, general.data());
                ASSERT_TRUE(fastDone && generalDone) << std::hex << code << " " << s.width;
                ASSERT_EQ(fast, general) << std::hex << code << " " << s.width << "x" << s.height;
            }
        }
    }
}

}  // namespace
