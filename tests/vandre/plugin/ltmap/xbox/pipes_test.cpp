// The lightmap render paths, checked by the device states of each draw of a
// lightmapped world sector, and sectors drawn whole.
#include "vandre/plugin/ltmap/xbox/pipes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/drawstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/plugin/ltmap/qpltmap.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/qpmaterial.h"

namespace {

namespace gfx = platform::gfx;

// Comes to 0x20084: the number of coordinate sets, 2, in the bits from 16 up, and two format flags
// below. The lightmap is sampled with the second set, index 1.
constexpr uint32_t twoSets = 2u << 16 | 0x04 | 0x80;
// Format flag that lets the material colour into the draw.
constexpr uint32_t modulate = 0x40;

// Each test calls MakeLitWorld before it renders or records, as both draw sectors[0]. A test that
// builds several worlds in a loop destroys each one itself and clears the pointers to it.
class LtMapPipesTest : public test::XbGoldenTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpLtMapPluginAttach());
    }
    // A world of four sectors with two coordinate sets; sector 0 has a
    // 4 x 4 checkerboard lightmap and the lightmap pipeline, and every
    // material the base texture.
    void MakeLitWorld(uint32_t format, QvRGBA colour = {255, 255, 255, 255}) {
        models::BspWorldSpec spec;
        spec.format = format | twoSets;
        sectors = MakeWorld(spec);
        ASSERT_EQ(sectors.size(), 4u);
        // Squares of 8 texels: (0,0) gives 0xFF4060A0 and (8,0) gives 0xFFE0C080.
        base = Texture("base", 64, [](int32_t x, int32_t y) { return (x / 8 + y / 8) & 1 ? 0xFFE0C080u : 0xFF4060A0u; });
        struct Setup {
            QvTexture* texture;
            QvRGBA colour;
        } setup = {base, colour};
        QpWorldForAllMaterials(
            world,
            [](QpMaterial* m, void* data) {
                auto* s = static_cast<Setup*>(data);
                QpMaterialSetTexture(m, s->texture);
                QpMaterialSetColor(m, &s->colour);
                return m;
            },
            &setup);
        QvRaster* raster = QvRasterCreate(4, 4, 0, QpLtMapGetRasterFormat());
        lightMap = QvTextureSetName(QvTextureCreate(raster), "lm");
        _qpLtMapClearLightMap(lightMap, nullptr);
        QvTextureSetFilterMode(lightMap, 1);
        // The sector takes over the texture's reference, so lightMap may be used as long as the
        // world lives.
        ASSERT_EQ(QpLtMapWorldSectorSetLightMap(sectors[0], lightMap), sectors[0]);
        // Set by hand because the lightmap was too; a sector read from a stream gets this pipeline
        // with its lightmap.
        QpWorldSectorSetPipeline(sectors[0], QpLtMapGetPlatformWorldSectorPipeline());
        Look({16, 16, -6}, 0);
    }
    test::Image Render() {
        return Draw([](void* s) { QpWorldSectorRender(static_cast<QpWorldSector*>(s)); }, sectors[0]);
    }
    std::vector<test::DrawStates> Record() {
        return Recorded([this] { Render(); });
    }

    std::vector<QpWorldSector*> sectors;
    QvTexture* base = nullptr;
    QvTexture* lightMap = nullptr;  // the sector's
};

// Style 1 asks for the base texture, 2 for the lightmap and 3 for both. Pre-lit worlds add the
// vertex colour to the lightmap on stage 0, so in style 3 the base texture moves to stage 1, where
// it multiplies the sum; without pre-lighting it stays on stage 0 and the lightmap follows on
// stage 1.
TEST_F(LtMapPipesTest, TheStyleLightingAndPreLightingChooseThePath) {
    const struct {
        uint32_t style, format;
        bool lightMapOnStage0, baseOnStage0, baseOnStage1;
        uint32_t op0, op1;
    } cases[] = {
        // A: the base texture alone.
        {1, 0, false, true, false, gfx::D3DTOP_SELECTARG1, gfx::D3DTOP_DISABLE},
        // B: the lightmap alone, or plus the vertex colour when pre-lit.
        {2, 0, true, false, false, gfx::D3DTOP_SELECTARG1, gfx::D3DTOP_DISABLE},
        {2, qpWORLDPRELIT, true, false, false, gfx::D3DTOP_ADD, gfx::D3DTOP_DISABLE},
        // C: texture x lightmap; D: (lightmap + vertex colour) x texture.
        {3, 0, false, true, false, gfx::D3DTOP_SELECTARG1, gfx::D3DTOP_MODULATE},
        {3, qpWORLDPRELIT, true, false, true, gfx::D3DTOP_ADD, gfx::D3DTOP_MODULATE},
    };
    for (const auto& c : cases) {
        MakeLitWorld(c.format);
        QpLtMapSetRenderStyle(c.style, nullptr);
        const std::vector<test::DrawStates> draws = Record();
        ASSERT_EQ(draws.size(), 1u) << c.style << " " << c.format;
        const test::DrawStates& d = draws[0];
        EXPECT_EQ(d.stage[0][gfx::D3DTSS_COLOROP], c.op0) << c.style << " " << c.format;
        EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLOROP], c.op1) << c.style << " " << c.format;
        if (c.lightMapOnStage0) {
            EXPECT_EQ(d.texture[0], DeviceTexture(lightMap));
        }
        if (c.lightMapOnStage0) {
            // The lightmap needs the second coordinate set on whichever stage it is bound, here
            // stage 0, in path C stage 1.
            EXPECT_EQ(d.stage[0][gfx::D3DTSS_TEXCOORDINDEX], 1u);
        }
        if (c.baseOnStage0) {
            EXPECT_EQ(d.texture[0], DeviceTexture(base));
        }
        if (c.baseOnStage1) {
            EXPECT_EQ(d.texture[1], DeviceTexture(base));
        }
        if (c.style == 3 && c.baseOnStage0) {
            EXPECT_EQ(d.texture[1], DeviceTexture(lightMap));
            EXPECT_EQ(d.stage[1][gfx::D3DTSS_TEXCOORDINDEX], 1u);
        }
        // Paths C and D forget the stage 1 texture, so the next bind of it
        // reaches the device.
        gfx::D3DBaseTexture* cached = nullptr;
        QvXboxGetCachedTexture(1, &cached);
        if (c.style == 3) {
            EXPECT_EQ(cached, nullptr);
        }
        QpWorldDestroy(world);
        // The next round makes a new world, so neither the fixture nor the engine may keep a
        // pointer to the destroyed one.
        world = nullptr;
        QVSRCGLOBAL(currentWorld) = nullptr;
    }
}

TEST_F(LtMapPipesTest, MaterialAlphaComesThroughTheFactorInTheBaseTexturePath) {
    MakeLitWorld(0, {255, 255, 255, 128});
    QpLtMapSetRenderStyle(qpLTMAPSTYLEBASETEXTURE, nullptr);
    const std::vector<test::DrawStates> draws = Record();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_ALPHAOP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_ALPHAARG2], gfx::D3DTA_TFACTOR);
    // The factor is packed as alpha, red, green, blue: 128 and three times 255 give 0x80FFFFFF. An
    // alpha below 255 also turns blending on.
    EXPECT_EQ(draws[0].render[gfx::D3DRS_TEXTUREFACTOR], 0x80FFFFFFu);
    EXPECT_EQ(draws[0].render[gfx::D3DRS_ALPHABLENDENABLE], 1u);
}

TEST_F(LtMapPipesTest, TheMaterialColourStageNeedsTheModulateFlag) {
    for (uint32_t flags : {0u, modulate}) {
        // The style stays at its default of 3, so a pre-lit world takes path D, which fills stages
        // 0 and 1 and leaves the material colour to stage 2.
        MakeLitWorld(qpWORLDPRELIT | flags, {255, 0, 0, 255});
        const std::vector<test::DrawStates> draws = Record();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].stage[2][gfx::D3DTSS_COLOROP], flags != 0 ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_DISABLE);
        if (flags != 0) {
            EXPECT_EQ(draws[0].render[gfx::D3DRS_TEXTUREFACTOR], 0xFFFF0000u);
        }
        // Afterwards the stages are the engine's usual ones.
        uint32_t op = 0, index = 0;
        // Reads the cached states after the draw. Stages left changed would carry over into draws
        // that rely on the usual ones.
        QvXboxGetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, &op);
        QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, &index);
        EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
        EXPECT_EQ(index, 1u);
        QpWorldDestroy(world);
        world = nullptr;
        QVSRCGLOBAL(currentWorld) = nullptr;
    }
}

// Three meshes of the sector's own instanced block: fixed function, a
// material shader, fixed function again.
TEST_F(LtMapPipesTest, AShaderMeshBetweenTwoFixedFunctionMeshesRebuildsTheStages) {
    MakeLitWorld(0);
    Render();  // instanced
    ASSERT_NE(sectors[0]->repEntry, nullptr);
    // A copy, so that begin and end can point at the local meshes without touching the sector's
    // own block, which the render above created. The three meshes share its geometry and differ in
    // material alone.
    QxXboxInstancedHeader header = *QxXboxInstancedHeaderOf(sectors[0]->repEntry);
    QpMaterial* shaded = QpMaterialCreate();
    QpMaterialSetTexture(shaded, base);
    gfx::D3DPIXELSHADERDEF definition = {};
    QpXboxPixelShader* shader = QpXboxPixelShaderCreate(&definition);
    ASSERT_NE(shader, nullptr);
    QpXboxMaterialSetPixelShader(shaded, shader);
    QxXboxInstancedMesh meshes[3] = {*header.begin, *header.begin, *header.begin};
    meshes[1].material = shaded;
    header.begin = meshes;
    header.end = meshes + 3;

    test::DrawStateRecorder recorder;
    device.SetBackEnd(&recorder);
    // The callback is called directly, outside the fixture's usual drawing, so the current camera
    // is set by hand for it and taken away afterwards.
    QVSRCGLOBAL(curCamera) = camera;
    device.log.clear();
    _qpLtMapXboxMapCallback(&header, sectors[0], 0, 0x04 | 0x80);
    QVSRCGLOBAL(curCamera) = nullptr;
    device.SetBackEnd(nullptr);
    ASSERT_EQ(recorder.draws.size(), 3u);
    EXPECT_EQ(recorder.draws[0].stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(recorder.draws[1].stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_DISABLE);
    EXPECT_NE(recorder.draws[1].pixelShader, nullptr);
    // The third draw must bring back both the MODULATE stage and the null shader that the second
    // one changed; states set once per sector would fail here.
    EXPECT_EQ(recorder.draws[2].stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(recorder.draws[2].pixelShader, nullptr);
    QpMaterialDestroy(shaded);
    QpXboxPixelShaderDestroy(shader);
}

TEST_F(LtMapPipesTest, ASectorInStyleThreeThroughPathC) {
    // No pre-lighting and the default style 3 lead to path C.
    MakeLitWorld(0);
    EXPECT_TRUE(test::MatchesGolden("ltmap_sector_path_c", Render()));
}

TEST_F(LtMapPipesTest, ASectorInStyleThreeThroughPathD) {
    // Pre-lighting leads to path D, and the modulate flag adds the tint of the material colour on
    // stage 2.
    MakeLitWorld(qpWORLDPRELIT | modulate, {255, 200, 120, 255});
    EXPECT_TRUE(test::MatchesGolden("ltmap_sector_path_d", Render()));
}

}  // namespace
