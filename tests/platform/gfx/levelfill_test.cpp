#include "platform/gfx/levelfill.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace gfx = platform::gfx;

namespace {

struct Shape {
    uint32_t width, height, pitch;  // pitch 0: tight rows (and every swizzled level)
};

std::string Describe(const gfx::FormatInfo& f, const Shape& s, const gfx::RECT& r, uint32_t mask,
                     uint32_t value) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "format 0x%X %ux%u pitch %u rect {%d,%d,%d,%d} mask 0x%08X value 0x%08X", f.code,
                  s.width, s.height, s.pitch, r.left, r.top, r.right, r.bottom, mask, value);
    return text;
}

// Every fill of every layout the fills take, over a table of rectangles
// (tile-cutting, clipped, empty) and the masks a clear makes, writes exactly
// the bytes the texel-by-texel path writes, and nothing past the level.
TEST(LevelFillTest, RunsMatchTheTexelByTexelPathForEveryFormatRectangleAndMask) {
    const std::vector<gfx::RECT> rects = {
        {0, 0, 16, 16},  // a whole square
        {-100, -100, 1000, 1000},
        {8, 8, 16, 16},  // an aligned quarter
        {1, 1, 7, 5},    // cuts tiles on every side
        {3, 2, 13, 11},
        {5, 0, 6, 32},   // one column
        {0, 5, 32, 6},   // one row
        {7, 7, 8, 8},    // one texel
        {-5, -3, 4, 4},  // partly outside
        {10, 5, 100, 100},
        {20, 3, 40, 9},        // past a wide level's first square
        {100, 100, 200, 200},  // wholly outside
        {-10, -10, -1, -1},
        {3, 3, 3, 8},  // empty
        {4, 4, 2, 2},  // inverted
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    };
    const std::vector<uint32_t> values = {0x5A3C96E1, 0x00000000, 0xFFFFFFFF, 0x01010101};
    std::mt19937 random(7);
    for (uint32_t code = 0; code < 0x100; ++code) {
        const gfx::FormatInfo* format = gfx::FindFormat(code);
        if (format == nullptr || format->layout == gfx::Layout::kCompressed) continue;
        const uint32_t bytes = format->bitsPerTexel / 8;
        std::vector<Shape> shapes;
        if (format->layout == gfx::Layout::kSwizzled)
            shapes = {{16, 16, 0}, {32, 8, 0}, {8, 32, 0}, {1, 1, 0}};
        else
            shapes = {{13, 7, 13 * bytes + 12}, {16, 5, 0}, {1, 1, 0}};
        // The masks a clear makes: channels of a colour format, depth only,
        // stencil only, both, and none.
        std::vector<uint32_t> masks = {0xFFFFFFFF, 0xFFFFFF00, 0x000000FF, 0x0000FFFF, 0};
        for (uint32_t flags :
             {gfx::D3DCLEAR_TARGET, gfx::D3DCLEAR_TARGET_A,
              gfx::D3DCLEAR_TARGET_R | gfx::D3DCLEAR_TARGET_B, gfx::D3DCLEAR_TARGET_G})
            masks.push_back(gfx::ChannelMask(code, flags));
        for (const Shape& shape : shapes) {
            const size_t levelBytes =
                gfx::LevelBytes(*format, shape.width, shape.height, shape.pitch);
            std::vector<uint8_t> start(levelBytes + 64);  // and a guard past the level
            for (uint8_t& b : start) b = static_cast<uint8_t>(random());
            for (const gfx::RECT& rect : rects)
                for (uint32_t mask : masks)
                    for (uint32_t value : values) {
                        std::vector<uint8_t> fast = start, general = start;
                        const bool fastDone =
                            gfx::FillLevelRect(*format, fast.data(), shape.width, shape.height,
                                               shape.pitch, rect, mask, value);
                        const bool generalDone =
                            gfx::FillLevelRectGeneral(*format, general.data(), shape.width,
                                                      shape.height, shape.pitch, rect, mask, value);
                        ASSERT_TRUE(fastDone && generalDone)
                            << Describe(*format, shape, rect, mask, value);
                        ASSERT_EQ(fast, general) << Describe(*format, shape, rect, mask, value);
                    }
        }
    }
}

TEST(LevelFillTest, RefusedLevelsAreLeftAlone) {
    struct Case {
        gfx::D3DFORMAT format;
        uint32_t width, height, pitch;
    };
    const Case cases[] = {
        {gfx::D3DFMT_DXT1, 16, 16, 0},      // compressed
        {gfx::D3DFMT_A8R8G8B8, 12, 16, 0},  // swizzled, a side not a power of two
        {gfx::D3DFMT_L8, 16, 0, 0},
        {gfx::D3DFMT_LIN_A8R8G8B8, 16, 4, 60},  // pitch shorter than a row
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> level(4096, 0xA5);
        const gfx::RECT whole{0, 0, 16, 16};
        const gfx::FormatInfo& f = *gfx::FindFormat(c.format);
        EXPECT_FALSE(
            gfx::FillLevelRect(f, level.data(), c.width, c.height, c.pitch, whole, 0xFFFFFFFF, 0))
            << std::hex << c.format;
        EXPECT_FALSE(gfx::FillLevelRectGeneral(f, level.data(), c.width, c.height, c.pitch, whole,
                                               0xFFFFFFFF, 0))
            << std::hex << c.format;
        EXPECT_EQ(level, std::vector<uint8_t>(4096, 0xA5)) << std::hex << c.format;
    }
}

}  // namespace
