// What drawing asks of the heap once the device is made: a texture's first
// draw decodes into the memory the rasteriser's cache was made with, and a
// span as wide as the target fills the column tables made with it. The
// program's global new is linked in, so that every heap request is counted.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/core/memory/globalheapallocator.h"
#include "tests/platform/gfx/rasterfixture.h"

namespace gfxtest {
namespace {

using RasterHeapTest = RasterTest;

TEST_F(RasterHeapTest, ATexturesFirstDrawTakesNoHeapBlock) {
    auto checker = [](uint32_t x, uint32_t y, uint32_t) { return (x + y) % 2 != 0 ? 0xFFFF0000u : 0xFF0000FFu; };
    gfx::D3DTexture* first = Texture(gfx::D3DFMT_LIN_A8R8G8B8, 16, 16, 1, checker);
    gfx::D3DTexture* later = Texture(gfx::D3DFMT_LIN_A8R8G8B8, 32, 32, 1, checker);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(later, nullptr);
    Clear(0);
    // The draws' own first use: vertices, shading, a narrow textured span.
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    TextureStage0(first);
    Quad(0, 0, 4, 4, 0xFFFFFFFF, 0.5f, 0, 0, 4, 4);
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    TextureStage0(later);
    // A span across the whole target; linear textures are addressed in texels.
    Quad(0, 0, 64, 64, 0xFFFFFFFF, 0.5f, 0, 0, 32, 32);
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - before, 0u);
    // What it drew is the texture's: each texel two pixels wide.
    const test::Image image = Frame();
    EXPECT_EQ(At(image, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(image, 2, 0), 0xFFFF0000u);
    EXPECT_EQ(At(image, 2, 2), 0xFF0000FFu);
}

}  // namespace
}  // namespace gfxtest
