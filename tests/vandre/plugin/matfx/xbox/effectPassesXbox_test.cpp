// The environment, black, dual and multitexture passes, checked by the
// device states of each draw of a cube drawn through the material-effects
// pipeline, and an environment material drawn whole.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/drawstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/plugin/matfx/xbox/matfxdrawfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

namespace gfx = platform::gfx;

// Render-state ids with two uses: they index the render array of a recorded draw and name a state
// to read from the cache.
constexpr uint32_t SRCBLEND = gfx::D3DRS_SRCBLEND, DESTBLEND = gfx::D3DRS_DESTBLEND;

class MatFXPassesTest : public test::MatFXDrawTest {
protected:
    void SetUp() override {
        MatFXDrawTest::SetUp();
        Look({32, 32, 29.5f}, 0);
    }
    // All 16 x 16 texels get the same colour, so a check never depends on where a face samples.
    // Tests whose base has an alpha below 255 pass qvRASTERFORMAT8888 in place of the default.
    QvTexture* Texture(const char* name, uint32_t argb, int32_t format = qvRASTERFORMAT888) {
        return MatFXDrawTest::Texture(name, 16, [argb](int32_t, int32_t) { return argb; }, format);
    }
    // A cube whose one material has the effect; the material's texture is
    // `base` (none for null). Pre-lit and modulated by its material colour,
    // less the flags dropped.
    QpMaterial* Cube(uint32_t effect, QvTexture* base, uint32_t dropFlags = 0, QvRGBA colour = {255, 255, 255, 255}) {
        QpMaterial* material = QpMaterialCreate();
        if (base != nullptr) QpMaterialSetTexture(material, base);
        QpMaterialSetColor(material, &colour);
        EXPECT_EQ(QpMatFXMaterialSetEffects(material, effect), material);
        QpGeometry* geometry = models::UnitCubeGeometry(material);
        // Gives up the creator's hold once the geometry has been built with the material. Tests go
        // on with the pointer Material() returns after the atomic is placed.
        QpMaterialDestroy(material);
        // The colour flag is added before dropFlags is cleared, so a caller that drops
        // qpGEOMETRYMATERIALCOLOR gets an unmodulated cube. The other order would put the flag
        // back.
        geometry->flags = (geometry->flags | qpGEOMETRYMATERIALCOLOR) & ~dropFlags;
        // The colours are written even when qpGEOMETRYPRELIT is dropped, so the array must exist
        // in the cube as built. Their alpha of 255 leaves transparency to the material and the
        // texture.
        for (int32_t v = 0; v < geometry->numVertices; ++v) geometry->preLitColors[v] = {200, 200, 200, 255};
        PlaceAtomic(geometry);
        return Material();
    }
    // The states of every draw of the cube.
    std::vector<test::DrawStates> Record() {
        // Each call renders once, so the vector holds the draws of a single Render() in the order
        // they were made: index 0 is the base pass and index 1 the second pass, where there is
        // one.
        return Recorded([this] { Render(); });
    }
    // Reads the driver's cache as it stands now, not a recorded draw. Tests call it before
    // Record() to save a value and after it to see that the pass put the value back.
    static uint32_t Cached(uint32_t state) {
        uint32_t value = 0;
        QvXboxGetCachedRenderState(state, &value);
        return value;
    }
};

// A level is the coefficient x 255, truncated: 0.003 x 255 = 0.765 gives 0, so sky would add
// nothing and must not cost a texture stage. The draw is known as the default pass by the lack of
// MULTIPLYADD on stage 1, which the one-pass environment uses.
TEST_F(MatFXPassesTest, AnEnvironmentLevelOfZeroOrNoTextureDrawsTheDefaultPass) {
    QvTexture* sky = Texture("sky", 0xFF4080C0);
    QpMaterial* material = Cube(qpMATFXEFFECTENV, Texture("base", 0xFFFFFFFF));
    for (QvTexture* env : {static_cast<QvTexture*>(nullptr), sky}) {
        // The round without a texture has to come first, because the second leaves sky on the same
        // material. Its coefficient of 0.5 is well above zero, so only the missing texture can
        // bring the default pass.
        if (env == nullptr)
            ASSERT_EQ(QpMatFXMaterialSetEnvMapCoefficient(material, 0.5f), material);
        else
            ASSERT_EQ(QpMatFXMaterialSetupEnvMap(material, env, nullptr, false, 0.003f), material);
        const std::vector<test::DrawStates> draws = Record();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NE(draws[0].texture[0], DeviceTexture(sky));
        EXPECT_NE(draws[0].stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MULTIPLYADD);
    }
}

// The base has no alpha and the material-colour flag is dropped, so neither a second draw nor a
// combiner program is needed: two fixed-function stages do the work.
TEST_F(MatFXPassesTest, AnOpaqueEnvironmentMaterialTakesOnePass) {
    QvTexture* base = Texture("base", 0xFFFFFFFF);
    QvTexture* sky = Texture("sky", 0xFF4080C0);
    QpMaterial* material = Cube(qpMATFXEFFECTENV, base, qpGEOMETRYMATERIALCOLOR);
    ASSERT_EQ(QpMatFXMaterialSetupEnvMap(material, sky, nullptr, false, 0.5f), material);
    const std::vector<test::DrawStates> draws = Record();
    ASSERT_EQ(draws.size(), 1u);
    const test::DrawStates& d = draws[0];
    EXPECT_EQ(d.texture[0], DeviceTexture(base));
    EXPECT_EQ(d.texture[1], DeviceTexture(sky));
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    // MULTIPLYADD gives arg0 + arg1 x arg2. With arg0 the current colour and arg2 the texture
    // factor, the environment is scaled by its level and added to the result of stage 0.
    EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MULTIPLYADD);
    EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLORARG0], gfx::D3DTA_CURRENT);
    EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLORARG2], gfx::D3DTA_TFACTOR);
    // The alpha operation passes one argument through, so the environment adds to the colour but
    // not to the alpha.
    EXPECT_EQ(d.stage[1][gfx::D3DTSS_ALPHAOP], gfx::D3DTOP_SELECTARG2);
    EXPECT_EQ(d.render[gfx::D3DRS_TEXTUREFACTOR], 0x7F7F7F7Fu);  // 0.5 x 255 truncated
    EXPECT_EQ(d.render[gfx::D3DRS_COLORVERTEX], 1u);
    // Afterwards stage 1 is off and unbound.
    uint32_t op = 0;
    // These read the cache after Record() has returned, while d is a snapshot from the draw
    // itself. A stage left on here would carry the environment into whatever is drawn next.
    QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
    gfx::D3DBaseTexture* bound = nullptr;
    QvXboxGetCachedTexture(1, &bound);
    EXPECT_EQ(bound, nullptr);
}

// A material colour other than white on modulated geometry brings in the combiner programs.
// Constant 0 carries the colour, {255, 128, 64, 255} as 0xFFFF8040, and constant 1 the level in
// each channel: 0.25 x 255 = 63.75, truncated to 63 or 0x3F.
TEST_F(MatFXPassesTest, AModulatedEnvironmentMaterialUsesTheModEnvPrograms) {
    QvTexture* sky = Texture("sky", 0xFF4080C0);
    for (QvTexture* base : {Texture("base", 0xFFFFFFFF), static_cast<QvTexture*>(nullptr)}) {
        QpMaterial* material = Cube(qpMATFXEFFECTENV, base, 0, {255, 128, 64, 255});
        ASSERT_EQ(QpMatFXMaterialSetupEnvMap(material, sky, nullptr, true, 0.25f), material);
        const std::vector<test::DrawStates> draws = Record();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].pixelShader,
                  _qpXboxMatFXGetPixelShader(base != nullptr ? qpMATFXPSMODENV : qpMATFXPSMODENVONLY));
        EXPECT_EQ(draws[0].render[gfx::D3DRS_PSCONSTANT0_0], 0xFFFF8040u);
        EXPECT_EQ(draws[0].render[gfx::D3DRS_PSCONSTANT1_0], 0x3F3F3F3Fu);
        // With a base the environment sits on stage 1. Without one it moves down to stage 0, so
        // the two programs read it from different stages.
        EXPECT_EQ(draws[0].texture[base != nullptr ? 1 : 0], DeviceTexture(sky));
        // A pixel shader left set would override the texture-stage operations of later
        // fixed-function draws.
        EXPECT_EQ(QvXboxGetCurrentPixelShader(), nullptr);
        // Each round places a new cube. Without this the next round would draw the old one too and
        // record more than one draw.
        RemoveAtomic();
    }
}

// If both layers went into one pass, the frame-buffer blend would scale the environment by the
// base's alpha of 0x80 as well, to about half. A second draw that adds to the frame keeps the
// environment's strength apart from the base's transparency.
TEST_F(MatFXPassesTest, ABaseWithAlphaDrawsTheEnvironmentAgainAdditivelyWithBlackFog) {
    QvTexture* sky = Texture("sky", 0xFF4080C0);
    QpMaterial* material = Cube(qpMATFXEFFECTENV, Texture("base", 0x80FFFFFF, qvRASTERFORMAT8888));
    ASSERT_EQ(QpMatFXMaterialSetupEnvMap(material, sky, nullptr, false, 0.5f), material);
    // Fog and depth writes are given values that the second draw has to change, so that both the
    // change and its undoing can be seen. A fog colour already black would prove nothing.
    QvXboxSetCachedRenderState(gfx::D3DRS_FOGENABLE, 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_FOGCOLOR, 0xFF808080);
    QvXboxSetCachedRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    // Saved before Record(), as these are the values the pass must restore whatever they were.
    const uint32_t src = Cached(SRCBLEND), dest = Cached(DESTBLEND), lighting = Cached(gfx::D3DRS_LIGHTING);
    const std::vector<test::DrawStates> draws = Record();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(draws[0].render[gfx::D3DRS_ZWRITEENABLE], 1u);
    const test::DrawStates& second = draws[1];
    EXPECT_EQ(second.texture[0], DeviceTexture(sky));
    // The second draw takes its colour from the factor, 0.5 x 255 = 127.5 truncated to 0x7F, and
    // the sky texture on stage 0. The base plays no part in it and stage 1 is off.
    EXPECT_EQ(second.stage[0][gfx::D3DTSS_COLORARG1], gfx::D3DTA_TFACTOR);
    EXPECT_EQ(second.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_DISABLE);
    EXPECT_EQ(second.render[gfx::D3DRS_TEXTUREFACTOR], 0x7F7F7F7Fu);
    // The first draw has already written the cube's depth, so the second leaves the depth buffer
    // as it is.
    EXPECT_EQ(second.render[gfx::D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(second.render[gfx::D3DRS_LIGHTING], 0u);
    // Fog blends a pixel towards the fog colour, and this draw is added to one already fogged.
    // Grey fog would be added a second time, whereas black fades the addition to nothing with
    // distance.
    EXPECT_EQ(second.render[gfx::D3DRS_FOGCOLOR], 0u);
    EXPECT_EQ(second.render[SRCBLEND], gfx::D3DBLEND_SRCALPHA);
    EXPECT_EQ(second.render[DESTBLEND], gfx::D3DBLEND_ONE);
    EXPECT_EQ(second.render[gfx::D3DRS_ALPHABLENDENABLE], 1u);
    // What the second draw changed is put back.
    EXPECT_EQ(Cached(gfx::D3DRS_FOGCOLOR), 0xFF808080u);
    EXPECT_EQ(Cached(gfx::D3DRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(Cached(gfx::D3DRS_LIGHTING), lighting);
    EXPECT_EQ(Cached(SRCBLEND), src);
    EXPECT_EQ(Cached(DESTBLEND), dest);
}

// With no light on the mesh the base texture would come out black, so it is not bound at all:
// stage 0 holds either sky or nothing. The material's alpha still counts and travels in the
// factor.
TEST_F(MatFXPassesTest, LitMeshesWithoutLightsDrawBlackPlusTheirEnvironment) {
    QvTexture* sky = Texture("sky", 0xFF4080C0);
    // Lit, not pre-lit, and nothing lights it: the black pass.
    QpMaterial* material = Cube(qpMATFXEFFECTENV, Texture("base", 0xFFFFFFFF), qpGEOMETRYPRELIT, {255, 255, 255, 200});
    // The top byte of each factor is the material alpha, 200 = 0xC8, and the rest is the
    // environment level: 0.5 gives 0x7F per channel. In the last row sky is still set, but 0.003
    // truncates to 0 and the pass goes back to plain black.
    const struct {
        QvTexture* env;
        float coefficient;
        uint32_t op, factor;
    } cases[] = {
        {nullptr, 0.5f, gfx::D3DTOP_SELECTARG2, 0xC8000000},
        {sky, 0.5f, gfx::D3DTOP_MODULATE, 0xC87F7F7F},
        {sky, 0.003f, gfx::D3DTOP_SELECTARG2, 0xC8000000},
    };
    for (const auto& c : cases) {
        if (c.env == nullptr)
            ASSERT_EQ(QpMatFXMaterialSetEnvMapCoefficient(material, c.coefficient), material);
        else
            ASSERT_EQ(QpMatFXMaterialSetupEnvMap(material, c.env, nullptr, false, c.coefficient), material);
        const std::vector<test::DrawStates> draws = Record();
        ASSERT_EQ(draws.size(), 1u);
        // SELECTARG2 passes on a single argument, whereas MODULATE multiplies two, which brings in
        // the sky texture.
        EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLOROP], c.op) << c.coefficient;
        EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_ALPHAARG2], gfx::D3DTA_TFACTOR);
        EXPECT_EQ(draws[0].render[gfx::D3DRS_TEXTUREFACTOR], c.factor) << c.coefficient;
        EXPECT_EQ(draws[0].texture[0], c.op == gfx::D3DTOP_MODULATE ? DeviceTexture(sky) : nullptr);
        EXPECT_EQ(draws[0].render[gfx::D3DRS_ALPHABLENDENABLE], 1u);  // alpha 200
    }
}

// The pairs are the source and destination factors of the dual texture D over the base B. 9,3 is D
// x B + B x D, twice the product, hence MODULATE2X; 2,2 is D + B, hence MULTIPLYADD; 5,6 is D x a
// + B x (1 - a), hence BLENDTEXTUREALPHA. 9,1 and 1,3 each come down to one product.
TEST_F(MatFXPassesTest, DualBlendModesTheCombinersCanDoTakeOnePass) {
    QvTexture* base = Texture("base", 0xFFFFFFFF);
    QvTexture* dual = Texture("dual", 0xFF80FF80);
    const struct {
        uint32_t src, dest, op, arg1;
    } cases[] = {
        {9, 1, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE},
        {1, 3, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE},
        {9, 3, gfx::D3DTOP_MODULATE2X, gfx::D3DTA_TEXTURE},
        {2, 2, gfx::D3DTOP_MULTIPLYADD, gfx::D3DTA_TEXTURE},
        {1, 5, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE | gfx::D3DTA_ALPHAREPLICATE},
        {5, 6, gfx::D3DTOP_BLENDTEXTUREALPHA, gfx::D3DTA_TEXTURE},
    };
    // Dropping the material-colour flag keeps the colour stage out of the way, so the stage
    // numbers below belong to the blend alone. The same material is set up again for every row.
    QpMaterial* material = Cube(qpMATFXEFFECTDUALTEX, base, qpGEOMETRYMATERIALCOLOR);
    for (const auto& c : cases) {
        ASSERT_EQ(QpMatFXMaterialSetupDualTexture(material, dual, c.src, c.dest), material);
        const std::vector<test::DrawStates> draws = Record();
        ASSERT_EQ(draws.size(), 1u) << c.src << "," << c.dest;
        const test::DrawStates& d = draws[0];
        EXPECT_EQ(d.texture[0], DeviceTexture(base));
        EXPECT_EQ(d.texture[1], DeviceTexture(dual));
        EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLOROP], c.op) << c.src << "," << c.dest;
        EXPECT_EQ(d.stage[1][gfx::D3DTSS_COLORARG1], c.arg1);
        EXPECT_EQ(d.stage[1][gfx::D3DTSS_ALPHAOP], gfx::D3DTOP_SELECTARG2);
        EXPECT_EQ(d.stage[1][gfx::D3DTSS_TEXCOORDINDEX], 0u);  // one coordinate set
        // 5,6 is the one row with a source of 5, and it alone runs a third stage after the blend.
        EXPECT_EQ(d.stage[2][gfx::D3DTSS_COLOROP],
                  c.src == 5 ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_DISABLE);
        // Both upper stages must be off again after each round. Later rows reuse the same
        // material, so a stage left over from one blend would show up in the next.
        uint32_t op = 0;
        QvXboxGetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
        QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
    }
}

// The same 5,6 blend as above, now with a red material colour. The blend already fills stages 0 to
// 2, so the colour, passed as the factor 0xFFFF0000, needs stage 3.
TEST_F(MatFXPassesTest, TheAlphaBlendWithAColourUsesFourStages) {
    QpMaterial* material = Cube(qpMATFXEFFECTDUALTEX, Texture("base", 0xFFFFFFFF), 0, {255, 0, 0, 255});
    ASSERT_EQ(QpMatFXMaterialSetupDualTexture(material, Texture("dual", 0xFF80FF80), 5, 6), material);
    const std::vector<test::DrawStates> draws = Record();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stage[3][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    EXPECT_EQ(draws[0].stage[3][gfx::D3DTSS_COLORARG1], gfx::D3DTA_TFACTOR);
    EXPECT_EQ(draws[0].render[gfx::D3DRS_TEXTUREFACTOR], 0xFFFF0000u);
    uint32_t op = 0;
    QvXboxGetCachedTextureStageState(3, gfx::D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
    // Stage 3 is the last stage the device has, and reaching it must not set off a driver
    // assertion.
    EXPECT_TRUE(AssertTexts().empty());
}

TEST_F(MatFXPassesTest, OtherDualBlendModesDrawTwiceWithTheirFrameBufferBlend) {
    // Fog must fade the second draw towards a colour that leaves the frame alone. Under an
    // additive blend that is black, which adds 0; where the source is multiplied by the frame it
    // is white, which multiplies by 1.
    const struct {
        uint32_t src, dest, srcBlend, destBlend, fog;
    } cases[] = {
        {3, 4, gfx::D3DBLEND_SRCCOLOR, gfx::D3DBLEND_INVSRCCOLOR, 0xFF808080},  // fog unchanged
        {5, 2, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE, 0},                   // adds: black
        {9, 6, gfx::D3DBLEND_DESTCOLOR, gfx::D3DBLEND_INVSRCALPHA, 0xFFFFFFFF}, // multiplies: white
    };
    // A red colour stage on modulated geometry serves both draws.
    QpMaterial* material = Cube(qpMATFXEFFECTDUALTEX, Texture("base", 0xFFFFFFFF), 0, {255, 0, 0, 255});
    QvTexture* dual = Texture("dual", 0xFF80FF80);
    QvXboxSetCachedRenderState(gfx::D3DRS_FOGENABLE, 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_FOGCOLOR, 0xFF808080);
    for (const auto& c : cases) {
        ASSERT_EQ(QpMatFXMaterialSetupDualTexture(material, dual, c.src, c.dest), material);
        // Read again in each round, so every row is checked against the state its own draw started
        // from.
        const uint32_t src = Cached(SRCBLEND), alphaFunc = Cached(gfx::D3DRS_ALPHAFUNC);
        const std::vector<test::DrawStates> draws = Record();
        ASSERT_EQ(draws.size(), 2u) << c.src << "," << c.dest;
        // The first draw applies the red factor to the base on stage 1, and the second does the
        // same for the dual texture. Leaving it out of either would tint only one layer.
        EXPECT_EQ(draws[0].stage[1][gfx::D3DTSS_COLORARG1], gfx::D3DTA_TFACTOR);
        const test::DrawStates& second = draws[1];
        EXPECT_EQ(second.texture[0], DeviceTexture(dual));
        EXPECT_EQ(second.render[SRCBLEND], c.srcBlend);
        EXPECT_EQ(second.render[DESTBLEND], c.destBlend);
        // The second draw lets every texel pass the alpha test, so texels of low alpha in the dual
        // texture still reach the blend.
        EXPECT_EQ(second.render[gfx::D3DRS_ALPHAFUNC], gfx::D3DCMP_ALWAYS);
        EXPECT_EQ(second.render[gfx::D3DRS_ALPHABLENDENABLE], 1u);
        EXPECT_EQ(second.render[gfx::D3DRS_FOGCOLOR], c.fog) << c.src << "," << c.dest;
        EXPECT_EQ(second.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
        EXPECT_EQ(Cached(SRCBLEND), src);
        EXPECT_EQ(Cached(gfx::D3DRS_ALPHAFUNC), alphaFunc);
        EXPECT_EQ(Cached(gfx::D3DRS_FOGCOLOR), 0xFF808080u);
        uint32_t op = 0;
        QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
    }
}

// The effect has two stage records but the multitexture has a single texture. Record 0 is filled
// with values that can be told apart from defaults, and each is then looked for in the recorded
// draw.
TEST_F(MatFXPassesTest, MultitextureStageRecordsSetTheirStagesAndCleanUpResetsAll) {
    QpMaterial* material = Cube(qpMATFXEFFECTNULL, nullptr, 0, {255, 255, 255, 128});
    QpMTEffect* effect = QpXboxMTEffectCreate(2);
    ASSERT_NE(effect, nullptr);
    QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
    config->stages[0] = {};
    config->stages[0].colorOp = gfx::D3DTOP_MODULATE2X;
    config->stages[0].alphaOp = gfx::D3DTOP_SELECTARG1;
    config->stages[0].colorArg1 = gfx::D3DTA_TEXTURE;
    config->stages[0].resultArg = gfx::D3DTA_CURRENT;
    config->stages[0].texCoordIndex = 0;  // its own stage: the material's set
    config->stages[0].textureTransformFlags = 2;
    config->stages[0].textureMatrix[0] = 3;
    config->stages[1] = config->stages[0];
    // A copy of record 0 with its operation off. If the set-up ignored that, stage 1 would show
    // MODULATE2X too.
    config->stages[1].colorOp = gfx::D3DTOP_DISABLE;
    config->finalBlend = {gfx::D3DBLEND_ONE, gfx::D3DBLEND_ONE};
    // This value reaches the device as the texture factor, as the check on D3DRS_TEXTUREFACTOR
    // shows.
    config->miscState = 0x11223344;
    QvTexture* a = Texture("a", 0xFF00FF00);
    ASSERT_EQ(QpMaterialCreateMultiTexture(material, qvID_XBOX, 1), material);
    QpMultiTexture* multi = QpMaterialGetMultiTexture(material, qvID_XBOX);
    QpMultiTextureSetEffect(multi, effect);
    // Gives up the test's own hold. The draw below still reads the stage records, through multi.
    QpMTEffectDestroy(effect);
    QpMultiTextureSetTexture(multi, 0, a);
    // Record 0 names its own stage as coordinate index, so the set chosen here is used: the draw
    // shows index 2 and not 0.
    QpMultiTextureSetCoords(multi, 0, 2);
    const uint32_t src = Cached(SRCBLEND);
    const std::vector<test::DrawStates> draws = Record();
    ASSERT_EQ(draws.size(), 1u);
    const test::DrawStates& d = draws[0];
    EXPECT_EQ(d.texture[0], DeviceTexture(a));
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE2X);
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_TEXCOORDINDEX], 2u);
    EXPECT_EQ(d.stage[0][gfx::D3DTSS_TEXTURETRANSFORMFLAGS], 2u);
    EXPECT_NE(d.stage[1][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE2X);
    EXPECT_EQ(d.render[gfx::D3DRS_TEXTUREFACTOR], 0x11223344u);
    EXPECT_EQ(d.render[SRCBLEND], gfx::D3DBLEND_ONE);  // material alpha 128: the final blend
    EXPECT_EQ(d.render[DESTBLEND], gfx::D3DBLEND_ONE);
    gfx::D3DMATRIX transform = {};
    // Read from the device after the draw is over, so it also shows that the clean-up leaves the
    // matrix in place; only the stage states are reset.
    gfx::D3DDevice_GetTransform(gfx::D3DTS_TEXTURE0, &transform);
    EXPECT_EQ(transform.m[0][0], 3.0f);
    // All four stages are checked although the effect has two. Each must end switched off and with
    // its own number as coordinate index.
    for (uint32_t stage = 0; stage < 4; ++stage) {
        uint32_t op = 0, index = 0;
        QvXboxGetCachedTextureStageState(stage, gfx::D3DTSS_COLOROP, &op);
        QvXboxGetCachedTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, &index);
        EXPECT_EQ(op, gfx::D3DTOP_DISABLE) << stage;
        EXPECT_EQ(index, stage);
    }
    EXPECT_EQ(Cached(SRCBLEND), src);
}

// The first argument of the set-up and clean-up calls says whether to skip the vertex states: the
// coordinate index and the vertex shader. Both calls of a pair take the same value, and the test
// runs a pair with true and then one with false.
TEST_F(MatFXPassesTest, SkippingVertexStatesLeavesCoordinatesAndVertexShaderAlone) {
    QpMaterial* material = Cube(qpMATFXEFFECTNULL, nullptr);
    QpMTEffect* effect = QpXboxMTEffectCreate(1);
    QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
    config->stages[0] = {};
    config->stages[0].colorOp = gfx::D3DTOP_MODULATE;
    config->stages[0].alphaOp = gfx::D3DTOP_MODULATE;
    config->stages[0].texCoordIndex = 3;  // another stage's: taken as it is
    QpMaterialCreateMultiTexture(material, qvID_XBOX, 1);
    QpMultiTexture* multi = QpMaterialGetMultiTexture(material, qvID_XBOX);
    QpMultiTextureSetEffect(multi, effect);
    QpMTEffectDestroy(effect);
    QxXboxInstancedMesh mesh = {0, 0, 0, nullptr, material, 77};
    // Marker values that differ from those the set-up would write, 77 for the shader and 3 for the
    // index, so any write in the skipping pair shows.
    QvXboxSetCurrentVertexShader(5);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, 1);
    _qpMatFXMTRenderStateSetUp(true, multi, nullptr, &mesh);
    uint32_t index = 0;
    QvXboxGetCachedTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(QvXboxGetCurrentVertexShader(), 5u);
    _qpMatFXMTRenderStateCleanUp(true, multi);
    QvXboxGetCachedTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 1u);

    // The same records without skipping: the index becomes 3 and the shader comes from the mesh.
    // This clean-up puts stage 0 back to index 0, where the skipping one left the 1 alone.
    _qpMatFXMTRenderStateSetUp(false, multi, nullptr, &mesh);
    QvXboxGetCachedTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(QvXboxGetCurrentVertexShader(), 77u);
    _qpMatFXMTRenderStateCleanUp(false, multi);
    QvXboxGetCachedTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 0u);
    // The test never created a shader with handle 77, so it is not left current for what runs
    // next.
    QvXboxSetCurrentVertexShader(0);
}

// A brown base whose alpha keeps the frame buffer's, with a blue
// environment added over it on the second draw.
TEST_F(MatFXPassesTest, AnEnvironmentMaterialDrawnInTwoPasses) {
    QvTexture* sky = Texture("sky", 0xFF0000FF);
    QpMaterial* material = Cube(qpMATFXEFFECTENV, Texture("base", 0xC0C08040, qvRASTERFORMAT8888));
    // The base's alpha of 0xC0 lets about a quarter of the frame show through, and the
    // environment's level is 0.6 x 255 = 153.
    ASSERT_EQ(QpMatFXMaterialSetupEnvMap(material, sky, nullptr, false, 0.6f), material);
    // Compares the finished image, so it covers how the two draws combine, which the state checks
    // above cannot show.
    EXPECT_TRUE(test::MatchesGolden("matfx_env_two_pass", Render()));
}

}  // namespace
