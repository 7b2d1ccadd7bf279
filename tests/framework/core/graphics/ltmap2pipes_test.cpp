// The lightmap pipelines' render callback, checked by the device states of
// each draw: the lit and unlit paths, the material's lightmap flags, stage
// programmes set once per pixel-shader change, and what is restored.
#include "framework/core/graphics/ltmap2pipes.h"

#include <gtest/gtest.h>

#include "framework/core/graphics/ltmap2.h"
#include "platform/gfx/rasterstates.h"
#include "tests/framework/core/graphics/renderfixture.h"
#include "vandre/driver/xbox/qvxbcache.h"

namespace {

namespace gfx = platform::gfx;
using test::DrawStates;

// Materials built by Lightmapped go into an atomic, Draw sends it through the lightmap pipeline,
// and the result holds one snapshot of the device states per draw. Cached looks at the other side,
// what the driver believes is set once the atomic is done, which is how the tests see the
// restoring.
class LightmapPipelineTest : public test::FrameworkRenderTest {
protected:
    // The base SetUp comes first because textures need the running engine. Both use the 888
    // format, which has no alpha, so blending in the unlit test has to come from the material's
    // colour.
    void SetUp() override {
        test::FrameworkRenderTest::SetUp();
        base = Texture("base", 4, [](int32_t, int32_t) { return 0xFF808080u; }, qvRASTERFORMAT888);
        light = Texture("light", 4, [](int32_t, int32_t) { return 0xFF404040u; }, qvRASTERFORMAT888);
    }
    // A lightmapped material of the flags, colour and (optional) lightmap.
    QpMaterial* Lightmapped(uint16_t flags, QvRGBA colour = {255, 255, 255, 255}, bool withLightmap = true) {
        QpMaterial* material = Material({}, base);
        QpMaterialSetColor(material, &colour);
        // The lightmapped flag is set even when no lightmap follows, which gives a mesh that takes
        // the lightmap path with nothing to bind.
        QpLtMap2MaterialSetFlags(material, static_cast<uint16_t>(LTMAP2_LIGHTMAPPED | flags));
        if (withLightmap) {
            // The effect is chosen before its dual texture is set up, since the set-up fills in
            // data belonging to that effect.
            QpMatFXMaterialSetEffects(material, 4);
            QpMatFXMaterialSetupDualTexture(material, light, 2, 2);
        }
        return material;
    }
    QpAtomic* Unprelit(QpAtomic* atomic) {
        QpGeometry* geometry = QpAtomicGetGeometry(atomic);
        // Clearing this one bit selects the unlit path; the other geometry flags stay as they
        // were.
        QpGeometrySetFlags(geometry, QpGeometryGetFlags(geometry) & ~uint32_t{qpGEOMETRYPRELIT});
        return atomic;
    }
    std::vector<DrawStates> Draw(QpAtomic* atomic) {
        return DrawThrough(atomic, TOVU::QpShaderGetLightmapAtomicPipeline());
    }
    static uint32_t Cached(uint32_t stage, uint32_t type) {
        uint32_t value = 0;
        QvXboxGetCachedTextureStageState(stage, type, &value);
        return value;
    }

    QvTexture* base = nullptr;
    QvTexture* light = nullptr;
};

TEST_F(LightmapPipelineTest, PrelitMeshesAddOrMultiplyTheVertexColourAndDoubleTheBase) {
    struct Case {
        uint16_t flags;
        uint32_t stage0, stage1;
    };
    // Stage 0 joins lightmap and vertex colour, and stage 1 multiplies by the base. For a lightmap
    // of 0.25, a vertex colour of 0.5 and a base of 0.5, the rows give (0.25 + 0.5) * 0.5 = 0.375,
    // then 0.25 * 0.5 * 0.5 = 0.0625, then 0.75 * 0.5 * 2 = 0.75.
    const Case cases[] = {
        {0, gfx::D3DTOP_ADD, gfx::D3DTOP_MODULATE},
        {LTMAP2_MODULATE_VERTEX, gfx::D3DTOP_MODULATE, gfx::D3DTOP_MODULATE},
        {LTMAP2_DOUBLE_BASE, gfx::D3DTOP_ADD, gfx::D3DTOP_MODULATE2X},
    };
    for (const Case& c : cases) {
        const std::vector<DrawStates> draws = Draw(Atomic({Lightmapped(c.flags)}));
        ASSERT_EQ(draws.size(), 1u);
        const DrawStates& d = draws[0];
        EXPECT_EQ(d.stage[0][gfx::D3DTSS_COLOROP], c.stage0) << c.flags;
        EXPECT_EQ(d.stage[0][gfx::D3DTSS_COLORARG2], gfx::D3DTA_DIFFUSE);
        EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLOROP], c.stage1) << c.flags;
        // The coordinate sets are crossed: the lightmap sits on stage 0 but reads set 1, while the
        // base on stage 1 reads set 0.
        EXPECT_EQ(d.stage[0][gfx::D3DTSS_TEXCOORDINDEX], 1u);
        EXPECT_EQ(d.stage[1][gfx::D3DTSS_TEXCOORDINDEX], 0u);
        EXPECT_EQ(d.texture[0], DeviceTexture(light));
        EXPECT_EQ(d.texture[1], DeviceTexture(base));
        EXPECT_EQ(d.stage[2][gfx::D3DTSS_COLOROP], gfx::D3DTOP_DISABLE);  // white material colour
    }
    // Put back after the last mesh.
    EXPECT_EQ(Cached(0, gfx::D3DTSS_COLOROP), gfx::D3DTOP_MODULATE);
    // A stage 1 left on would add a second texture to whatever draws next, and crossed coordinate
    // sets would make an ordinary texture read the lightmap's.
    EXPECT_EQ(Cached(1, gfx::D3DTSS_COLOROP), gfx::D3DTOP_DISABLE);
    EXPECT_EQ(Cached(0, gfx::D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(Cached(1, gfx::D3DTSS_TEXCOORDINDEX), 1u);
}

TEST_F(LightmapPipelineTest, UnlitMeshesTakeTheMaterialAlphaThroughTheFactor) {
    const std::vector<DrawStates> draws =
        Draw(Unprelit(Atomic({Lightmapped(LTMAP2_DOUBLE_BASE, {255, 255, 255, 128})})));
    ASSERT_EQ(draws.size(), 1u);
    const DrawStates& d = draws[0];
    // Without vertex colours the lightmap passes through stage 0 unchanged, and only the alpha is
    // multiplied by the factor.
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_SELECTARG1);
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_ALPHAOP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_ALPHAARG2], gfx::D3DTA_TFACTOR);
    // The factor is packed as ARGB: the alpha 128 is 0x80 in the top byte, above a white that
    // leaves colour untouched.
    EXPECT_EQ(d.render[gfx::D3DRS_TEXTUREFACTOR], 0x80FFFFFFu);
    EXPECT_EQ(d.render[gfx::D3DRS_ALPHABLENDENABLE], 1u);  // vertex alpha for the material's alpha
    EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE2X);
}

TEST_F(LightmapPipelineTest, ConsecutiveMeshesWithoutPixelShadersSetTheProgrammeOnce) {
    // Programmed separately, the two materials would differ at stage 0, MODULATE against ADD, so
    // equal operations prove that the second mesh inherited the first one's programme.
    const std::vector<DrawStates> draws =
        Draw(Atomic({Lightmapped(LTMAP2_MODULATE_VERTEX), Lightmapped(0, {255, 255, 255, 255}, false)}));
    ASSERT_EQ(draws.size(), 2u);
    // The first mesh's programme stays for the second (no shader change),
    // which binds no lightmap.
    for (const DrawStates& d : draws) EXPECT_EQ(d.stage[0][gfx::D3DTSS_COLOROP], draws[0].stage[0][gfx::D3DTSS_COLOROP]);
    // Either mesh may draw first, so the one without a lightmap is found by its empty stage 0. If
    // both were empty, index 0 is taken and the last check fails on the other.
    const int withoutLightmap = draws[0].texture[0] == nullptr ? 0 : 1;
    EXPECT_EQ(draws[withoutLightmap].texture[0], nullptr);
    EXPECT_EQ(draws[1 - withoutLightmap].texture[0], DeviceTexture(light));
}

}  // namespace
