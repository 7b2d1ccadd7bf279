/*
 * Checks that an indexed point draw is accepted while its highest index lies inside the bound
 * vertex buffer and refused once it does not. One buffer is filled and bound once, then index
 * lists of nine lengths carry a single high index through every position. A running count of
 * accepted draws ties both halves together, so a refused draw that was recorded anyway would show.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/gfx/gfxfixture.h"

namespace {

using namespace gfxtest;

using IndexBoundTest = DeviceTest;

// An indexed draw is bounded by its highest index wherever that index lies
// in the list (whole groups of eight, the tail, both) and whatever its value,
// those from 0x8000 up included.
TEST_F(IndexBoundTest, HighestIndexAnywhereBoundsTheDraw) {
    constexpr uint32_t kVertices = 0x8000;  // indices 0 to 0x7FFF lie inside
    gfx::D3DVertexBuffer* buffer = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(kVertices * 12, 0, 0, 0, &buffer), gfx::D3D_OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(buffer, 0, 0, &p, 0), gfx::D3D_OK);
    for (uint32_t v = 0; v < kVertices; ++v) {
        // x holds the vertex's own number, so a drawn vertex tells which index fetched it; 32767
        // is exact as a float.
        const float xyz[3] = {static_cast<float>(v), 0.0f, 0.0f};
        std::memcpy(p + 12 * v, xyz, 12);
    }
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ), gfx::D3D_OK);
    gfx::D3DDevice_SetStreamSource(0, buffer, 12);

    size_t drawn = 0;
    for (const uint32_t count : {1u, 3u, 7u, 8u, 9u, 16u, 23u, 24u, 41u}) {
        for (uint32_t at = 0; at < count; ++at) {
            SCOPED_TRACE(testing::Message() << count << " indices, the highest at " << at);
            std::vector<uint16_t> indices(count, 1);
            indices[at] = kVertices - 1;
            ASSERT_EQ(gfx::D3DDevice_DrawIndexedVertices(gfx::D3DPT_POINTLIST, count, indices.data()), gfx::D3D_OK);
            ASSERT_EQ(device_.draws.size(), ++drawn);
            ASSERT_EQ(device_.draws.back().vertices.size(), count);
            EXPECT_EQ(device_.draws.back().vertices[at].reg[0][0], static_cast<float>(kVertices - 1));
            // As signed 16-bit values these are -32768, -32767 and -1, below the filler index 1,
            // so a signed maximum would miss them.
            for (const uint16_t past : {uint16_t{0x8000}, uint16_t{0x8001}, uint16_t{0xFFFF}}) {
                indices[at] = past;
                const uint32_t reports = device_.ReportCount();
                EXPECT_EQ(gfx::D3DDevice_DrawIndexedVertices(gfx::D3DPT_POINTLIST, count, indices.data()),
                          gfx::D3DERR_INVALIDCALL)
                    << "index " << past;
                ExpectRefused(reports, "lie outside its buffer's memory");
            }
        }
    }
    EXPECT_EQ(device_.draws.size(), drawn);
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    gfx::D3DResource_Release(buffer);
}

}  // namespace
