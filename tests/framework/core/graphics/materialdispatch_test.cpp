// The generic pipeline's material dispatch, checked by the device states of
// each draw: plain, lightmapped, default and multipass materials, cull
// modes, alpha test and two-pass alpha, and the clean-ups between meshes.
#include "framework/core/graphics/materialdispatch.h"

#include <gtest/gtest.h>

#include "framework/core/graphics/qpshader.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/qvimage.h"
#include "tests/framework/core/graphics/renderfixture.h"

namespace {

namespace gfx = platform::gfx;
using test::DrawStates;

// Tests describe a mesh through its material plugin data, its lightmap flags or a render object,
// draw it through the generic pipeline, and read the states captured at each draw. Several put a
// second mesh after the one of interest, because states left over by the first would show up
// there.
class MaterialDispatchTest : public test::FrameworkRenderTest {
protected:
    std::vector<DrawStates> Draw(QpAtomic* atomic) { return DrawThrough(atomic, TOVU::QpShaderGetGenericPipeline()); }
    QvTexture* Plain(const char* name = "base") {
        return Texture(name, 4, [](int32_t, int32_t) { return 0xFF808080u; });
    }
};

TEST_F(MaterialDispatchTest, EachMaterialKindProgramsItsStagesAndCullMode) {
    QvTexture* base = Plain();
    QvTexture* light = Plain("light");
    // The three materials get different cull modes, which serve both as a thing to test and as the
    // tag by which their draws are found again.
    QpMaterial* plain = Material({0, 0, TOVUMaterialPluginData::CULL_CW, 0, nullptr}, base);
    QpMaterial* lit = Material({0, 0, TOVUMaterialPluginData::CULL_CCW, 0, nullptr}, base);
    QpLtMap2MaterialSetFlags(lit, LTMAP2_LIGHTMAPPED | LTMAP2_MODULATE_VERTEX | LTMAP2_DOUBLE_BASE);
    QpMatFXMaterialSetEffects(lit, 4);
    QpMatFXMaterialSetupDualTexture(lit, light, 2, 2);
    auto* subtract = new MaterialRenderDefault;
    subtract->blendMode = MaterialRenderDefault::BLEND_SUBTRACT;
    subtract->SetTexture(base);
    // The material itself has no texture; the base is reached through the render object.
    QpMaterial* byDefault = Material({0, 0, TOVUMaterialPluginData::CULL_NONE, 0, nullptr});
    QpTOVUMaterialSetRenderObject(byDefault, subtract);
    QpAtomic* atomic = Atomic({plain, lit, byDefault});

    const std::vector<DrawStates> draws = Draw(atomic);
    // This has to stop the test on a wrong count, because the lookup below falls back on draws[0].
    ASSERT_EQ(draws.size(), 3u);
    // Meshes draw in the geometry's order: each is known by its cull mode.
    auto drawn = [&](uint32_t cull) {
        // The snapshot is returned by value. When no draw matches, the failure is recorded and the
        // first draw stands in, so the remaining checks still run.
        for (const DrawStates& d : draws)
            if (d.render[gfx::D3DRS_CULLMODE] == cull) return d;
        ADD_FAILURE() << "no draw with cull mode " << cull;
        return draws[0];
    };
    // Plain and textured: texture times diffuse.
    const DrawStates byPlain = drawn(gfx::D3DCULL_CW);
    EXPECT_EQ(byPlain.stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(byPlain.stage[0][gfx::D3DTSS_ALPHAOP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(byPlain.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_DISABLE);
    EXPECT_EQ(byPlain.texture[0], DeviceTexture(base));
    // Lightmapped: lightmap times vertex colour on set 1, base doubled.
    const DrawStates byLightmap = drawn(gfx::D3DCULL_CCW);
    EXPECT_EQ(byLightmap.texture[0], DeviceTexture(light));
    EXPECT_EQ(byLightmap.texture[1], DeviceTexture(base));
    EXPECT_EQ(byLightmap.stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(byLightmap.stage[0][gfx::D3DTSS_TEXCOORDINDEX], 1u);
    EXPECT_EQ(byLightmap.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE2X);
    EXPECT_EQ(byLightmap.stage[1][gfx::D3DTSS_TEXCOORDINDEX], 0u);
    // Default object, subtract: vertex alpha forced on, ZERO / INVSRCCOLOR.
    const DrawStates byObject = drawn(gfx::D3DCULL_NONE);
    // This pair leaves destination * (1 - source) in the frame: a source of 0.5 over 0.8 gives
    // 0.4, and a black source changes nothing.
    EXPECT_EQ(byObject.render[gfx::D3DRS_SRCBLEND], gfx::D3DBLEND_ZERO);
    EXPECT_EQ(byObject.render[gfx::D3DRS_DESTBLEND], gfx::D3DBLEND_INVSRCCOLOR);
    EXPECT_EQ(byObject.render[gfx::D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(byObject.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_DISABLE);
    EXPECT_EQ(byObject.stage[0][gfx::D3DTSS_TEXCOORDINDEX], 0u);
    // Whatever came before, the next mesh finds the blend put back.
    for (const DrawStates& d : {byPlain, byLightmap})
        EXPECT_EQ(d.render[gfx::D3DRS_SRCBLEND], gfx::D3DBLEND_SRCALPHA);
}

TEST_F(MaterialDispatchTest, TheAtomicsDoubleVertexFlagDoublesPlainMaterials) {
    // The material carries no lightmap flags, so a doubled stage can come only from the flag set
    // on the atomic.
    QpAtomic* atomic = Atomic({Material({}, Plain())});
    QpLtMap2AtomicSetFlags(atomic, LTMAP2_DOUBLE_VERTEX);
    const std::vector<DrawStates> draws = Draw(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE2X);
}

TEST_F(MaterialDispatchTest, TwoPassAlphaDrawsTwiceAndTheNextMeshStartsAgain) {
    // The reference of 0x60 splits the texels between the passes. Alpha 0x60 and above passes
    // GREATEREQUAL and writes depth; 0x5F and below passes LESS in the second draw and leaves
    // depth alone. No texel passes both.
    const TOVUMaterialPluginData twoPass = {
        TOVUMaterialPluginData::SHADER_ALPHA_TEST | TOVUMaterialPluginData::SHADER_TWO_PASS_ALPHA, 0x60, 0, 0,
        nullptr};
    QpAtomic* atomic = Atomic({Material(twoPass, Plain()), Material(twoPass, Plain())});
    const std::vector<DrawStates> draws = Draw(atomic);
    ASSERT_EQ(draws.size(), 4u);
    for (int mesh = 0; mesh < 2; ++mesh) {
        // Draws come in pairs per mesh: mesh 1 owns draws 2 and 3. Its first pass has to set
        // GREATEREQUAL and depth writes again, because mesh 0 ended with LESS and no depth writes.
        const DrawStates& first = draws[2 * mesh];
        const DrawStates& second = draws[2 * mesh + 1];
        EXPECT_EQ(first.render[gfx::D3DRS_ALPHATESTENABLE], 1u);
        EXPECT_EQ(first.render[gfx::D3DRS_ALPHAREF], 0x60u);
        EXPECT_EQ(first.render[gfx::D3DRS_ALPHAFUNC], gfx::D3DCMP_GREATEREQUAL) << mesh;
        EXPECT_EQ(first.render[gfx::D3DRS_ZWRITEENABLE], 1u);
        EXPECT_EQ(second.render[gfx::D3DRS_ALPHAFUNC], gfx::D3DCMP_LESS);
        EXPECT_EQ(second.render[gfx::D3DRS_ZWRITEENABLE], 0u);
    }
    // The starting values differ from the expected ones, so a getter that wrote nothing would fail
    // the checks.
    uint32_t func = 0, ref = 1, test = 1;
    QvXboxGetCachedRenderState(gfx::D3DRS_ALPHAFUNC, &func);
    QvXboxGetCachedRenderState(gfx::D3DRS_ALPHAREF, &ref);
    QvXboxGetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, &test);
    EXPECT_EQ(func, gfx::D3DCMP_ALWAYS);
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(test, 0u);
}

TEST_F(MaterialDispatchTest, MultipassFillsFourStagesAndLeavesOutWhatDoesNotFit) {
    QvTexture* base = Plain();
    auto* passes = new MaterialRenderMultipass;
    // The count is set first, since the loop then indexes the passes it provides.
    passes->SetPassCount(4);
    for (uint32_t i = 0; i < 4; ++i) {
        passes->passes[i].blendMode = MaterialRenderPass::MODE_SUBTRACT;
        // The factors run from 0x20 to 0x23, so the texture factor checked below tells which pass
        // supplied it.
        passes->passes[i].factor = static_cast<uint8_t>(0x20 + i);
        passes->SetPassTexture(i, base);
    }
    // Pass 1 lands on stage 2, not stage 1, because pass 0 with its factor takes two stages. That
    // is where the transform is looked for below.
    passes->passes[1].uScale = 2.0f;
    QpMaterial* layered = Material();
    QpTOVUMaterialSetRenderObject(layered, passes);
    QpAtomic* atomic = Atomic({layered, Material({}, base)});
    const std::vector<DrawStates> draws = Draw(atomic);
    ASSERT_EQ(draws.size(), 2u);
    const DrawStates& d = draws[0];
    // Pass 0 with the first factor: ops 18 then 3; passes 1 and 2: op 2;
    // pass 3 finds no stage.
    const uint32_t colorOps[4] = {gfx::D3DTOP_MODULATE, gfx::D3DTOP_SUBTRACT, gfx::D3DTOP_SUBTRACT,
                                  gfx::D3DTOP_SUBTRACT};
    // Stage 0 multiplies the texture by the factor and parks the product in TEMP, which stage 1
    // then names as its second argument. Stages 2 and 3 work straight on their textures.
    const uint32_t results[4] = {gfx::D3DTA_TEMP, gfx::D3DTA_CURRENT, gfx::D3DTA_CURRENT, gfx::D3DTA_CURRENT};
    const uint32_t arg2[4] = {gfx::D3DTA_TFACTOR, gfx::D3DTA_TEMP, gfx::D3DTA_TEXTURE, gfx::D3DTA_TEXTURE};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(d.stage[s][gfx::D3DTSS_COLOROP], colorOps[s]) << s;
        EXPECT_EQ(d.stage[s][gfx::D3DTSS_RESULTARG], results[s]) << s;
        EXPECT_EQ(d.stage[s][gfx::D3DTSS_COLORARG2], arg2[s]) << s;
        // Stage 1 has the base bound as well, although its second argument is TEMP.
        EXPECT_EQ(d.texture[s], DeviceTexture(base)) << s;
    }
    // The device has a single texture factor, and it holds pass 0's 0x20 repeated in all four
    // bytes.
    EXPECT_EQ(d.render[gfx::D3DRS_TEXTUREFACTOR], 0x20202020u);
    // Only pass 1's scale makes a transform (stage 2).
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_TEXTURETRANSFORMFLAGS], gfx::D3DTTFF_DISABLE);
    EXPECT_EQ(d.stage[2][gfx::D3DTSS_TEXTURETRANSFORMFLAGS], 2u);
    // The plain mesh after it finds stages 1 to 3 off again.
    for (int s = 1; s < 4; ++s) EXPECT_EQ(draws[1].stage[s][gfx::D3DTSS_COLOROP], gfx::D3DTOP_DISABLE) << s;
    EXPECT_EQ(draws[1].stage[2][gfx::D3DTSS_TEXTURETRANSFORMFLAGS], gfx::D3DTTFF_DISABLE);
    // The pixel's final colour is taken from CURRENT. Were stage 0 still writing to TEMP, the
    // plain mesh's texture would never reach the screen.
    EXPECT_EQ(draws[1].stage[0][gfx::D3DTSS_RESULTARG], gfx::D3DTA_CURRENT);
}

TEST_F(MaterialDispatchTest, BlendPassesTakeTheirVariantByTextureAlpha) {
    // Neither pass sets a blend mode, so both use the one a new pass starts with, and the
    // textures' alpha makes the difference. The first has no alpha channel; the second has alpha
    // 0x80 in its texels.
    QvTexture* opaque = Texture("opaque", 4, [](int32_t, int32_t) { return 0xFF808080u; }, qvRASTERFORMAT888);
    QvTexture* clear = Texture("clear", 4, [](int32_t, int32_t) { return 0x80808080u; });
    auto* passes = new MaterialRenderMultipass;
    passes->SetPassCount(2);
    passes->SetPassTexture(0, opaque);
    passes->SetPassTexture(1, clear);
    QpMaterial* layered = Material();
    QpTOVUMaterialSetRenderObject(layered, passes);
    const std::vector<DrawStates> draws = Draw(Atomic({layered}));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);  // op 0
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLORARG2], gfx::D3DTA_DIFFUSE);
    // This operation weighs by the texel's alpha: at 0x80, about half the texture and half of what
    // the second argument supplies.
    EXPECT_EQ(draws[0].stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_BLENDTEXTUREALPHA);  // op 9
}

}  // namespace

namespace {

TEST_F(MaterialDispatchTest, EnvironmentPassesReadTheReflectionVectorThroughTheFixedMatrix) {
    auto* passes = new MaterialRenderMultipass;
    passes->SetPassCount(2);
    // Pass 0 has no factor here and takes one stage, so the environment pass lands on stage 1,
    // unlike pass 1 in the four-pass test.
    passes->SetPassTexture(0, Plain());
    passes->SetPassTexture(1, Plain("sky"));
    passes->passes[1].flags = MaterialRenderPass::FLAG_ENVIRONMENT;
    passes->passes[1].blendMode = MaterialRenderPass::MODE_ADD;
    QpMaterial* layered = Material();
    QpTOVUMaterialSetRenderObject(layered, passes);
    gfx::D3DMATRIX transform = {};
    const std::vector<DrawStates> draws = DrawThrough(Atomic({layered}), TOVU::QpShaderGetGenericPipeline());
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stage[1][gfx::D3DTSS_TEXCOORDINDEX], gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    EXPECT_EQ(draws[0].stage[1][gfx::D3DTSS_TEXTURETRANSFORMFLAGS], 2u);
    EXPECT_EQ(draws[0].stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_ADD);  // op 1
    // The draw snapshot is not used for the matrix; it is read from the device after the atomic is
    // done, so this relies on the clean-up leaving the matrix itself in place.
    gfx::D3DDevice_GetTransform(gfx::D3DTS_TEXTURE0 + 1, &transform);
    // Vectors multiply from the left, so u = 0.4x + 0.5 and v = -0.4y - 0.5, and z has no part in
    // either. A reflection along +x, (1, 0, 0), reads u = 0.9 and v = -0.5; a unit vector keeps u
    // between 0.1 and 0.9.
    const float expected[4][4] = {{0.4f, 0, 0, 0}, {0, -0.4f, 0, 0}, {0, 0, 0, 0}, {0.5f, -0.5f, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(transform.m[r][c], expected[r][c]) << r << "," << c;
}

TEST_F(MaterialDispatchTest, UntexturedGeometryTakesTheDiffuseAloneOrDoubled) {
    for (const bool doubled : {false, true}) {
        // The atomic is built anew for each round, as its flags and its geometry's are changed
        // below.
        QpAtomic* atomic = Atomic({Material()});
        QpGeometry* geometry = QpAtomicGetGeometry(atomic);
        // Both texture flags have to go, for one or two coordinate sets; either would mark the
        // geometry as textured.
        QpGeometrySetFlags(geometry, QpGeometryGetFlags(geometry) & ~uint32_t{qpGEOMETRYTEXTURED | qpWORLDTEXTURED2});
        if (doubled) QpLtMap2AtomicSetFlags(atomic, LTMAP2_DOUBLE_VERTEX);
        const std::vector<DrawStates> draws = Draw(atomic);
        ASSERT_EQ(draws.size(), 1u);
        // With no texture to multiply by, the doubled case uses ADD where textured meshes use
        // MODULATE2X.
        EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLOROP], doubled ? gfx::D3DTOP_ADD : gfx::D3DTOP_SELECTARG1);
        EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLORARG1], gfx::D3DTA_DIFFUSE);
        EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_ALPHAARG1], gfx::D3DTA_DIFFUSE);
    }
}

TEST_F(MaterialDispatchTest, TheCameraRasterBecomesAnImage) {
    EXPECT_EQ(CreateImageFromCameraRaster(nullptr), nullptr);
    // A new camera has no raster yet, which must give null just as a null camera does.
    QvCamera* bare = QvCameraCreate();
    EXPECT_EQ(CreateImageFromCameraRaster(bare), nullptr);
    QvCameraDestroy(bare);
    QvImage* image = CreateImageFromCameraRaster(camera);
    // The getters below need an image, so a null one ends the test here.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(QvImageGetWidth(image), 640);
    EXPECT_EQ(QvImageGetHeight(image), 480);
    EXPECT_EQ(QvImageGetDepth(image), 32);
    // The image belongs to the caller, who destroys it; the fixture's camera keeps its own raster.
    QvImageDestroy(image);
}

}  // namespace
