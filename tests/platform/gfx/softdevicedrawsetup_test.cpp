#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/gfx/gfxfixture.h"

namespace {

using namespace gfxtest;

using DrawSetUpTest = DeviceTest;

// An indexed draw is bounded by its highest index wherever that index lies
// in the list (whole groups of eight, the tail, both) and whatever its value,
// those from 0x8000 up included.
TEST_F(DrawSetUpTest, HighestIndexAnywhereBoundsTheDraw) {
    constexpr uint32_t kVertices = 0x8000;  // indices 0 to 0x7FFF lie inside
    gfx::D3DVertexBuffer* buffer = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(kVertices * 12, 0, 0, 0, &buffer), gfx::D3D_OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(buffer, 0, 0, &p, 0), gfx::D3D_OK);
    for (uint32_t v = 0; v < kVertices; ++v) {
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

// The layout a vertex format draws with follows the format bound, across
// switches between formats, a refused format and a handle in between.
TEST_F(DrawSetUpTest, DrawsReadTheLayoutOfTheFormatBound) {
    constexpr uint32_t kColoured = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;
    gfx::D3DVertexBuffer* buffer = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateVertexBuffer(3 * 16, 0, 0, 0, &buffer), gfx::D3D_OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(buffer, 0, 0, &p, 0), gfx::D3D_OK);
    for (uint32_t v = 0; v < 3; ++v) {
        const float xyz[3] = {static_cast<float>(v), 2.0f, 3.0f};
        const uint8_t bgra[4] = {0x99, 0x66, 0x33, 0xFF};
        std::memcpy(p + 16 * v, xyz, 12);
        std::memcpy(p + 16 * v + 12, bgra, 4);
    }
    gfx::D3DDevice_SetStreamSource(0, buffer, 16);
    const uint16_t indices[3] = {2, 0, 1};
    // The red channel a draw decoded: the stored colour's, or the default's
    // when the format has no colour.
    auto drawnRed = [&]() -> float {
        const size_t before = device_.draws.size();
        EXPECT_EQ(gfx::D3DDevice_DrawIndexedVertices(gfx::D3DPT_TRIANGLELIST, 3, indices), gfx::D3D_OK);
        if (device_.draws.size() != before + 1 || device_.draws.back().vertices.size() != 3) return -1.0f;
        EXPECT_EQ(device_.draws.back().vertices[0].reg[0][0], 2.0f);
        return device_.draws.back().vertices[0].reg[3][0];
    };
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ), gfx::D3D_OK);
    const float plain = drawnRed();
    ASSERT_NE(plain, 0x33 / 255.0f);
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(kColoured), gfx::D3D_OK);
    EXPECT_EQ(drawnRed(), 0x33 / 255.0f);
    // A format the device cannot draw is refused and leaves the bound one.
    const uint32_t reports = device_.ReportCount();
    EXPECT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ | 0x1000), gfx::D3DERR_INVALIDCALL);
    ExpectRefused(reports, "neither a live handle nor a vertex format");
    EXPECT_EQ(drawnRed(), 0x33 / 255.0f);
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ), gfx::D3D_OK);
    EXPECT_EQ(drawnRed(), plain);
    ASSERT_EQ(gfx::D3DDevice_SetVertexShader(kColoured), gfx::D3D_OK);
    EXPECT_EQ(drawnRed(), 0x33 / 255.0f);
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    gfx::D3DResource_Release(buffer);
}

}  // namespace
