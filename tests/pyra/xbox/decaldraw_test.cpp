// Decals as the device draws them: corner order, colour and the group's
// render states.
#include "pyra/xbox/decalmanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/rasterstates.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "vandre/src/qvrenderstate.h"

namespace {

namespace gfx = platform::gfx;
using Init = DecalManager::ImpactInit;

// Holds the manager and the init block its decals point into. A test sets texture before it calls
// Place, which passes that pointer on.
class DecalDrawTest : public test::EffectDrawTest {
protected:
    // A 2-unit decal 5 ahead of the camera, orange, with this blend mode.
    void Place(uint8_t blendMode) {
        const VFXGuid name = VFXName::FromText("mark");
        std::memcpy(init, name.u.ui8, 16);
        init[Init::kBlendModeAt] = blendMode;
        init[Init::kAlphaRefAt] = 0x40;
        // Pairs of offset and value; the offsets are small enough to be exact as floats. Blue is
        // not listed and stays 0 from the zeroed block, which makes the colour orange.
        const float fields[][2] = {{Init::kSizeAt, 2.0f},      {Init::kColourAt, 1.0f},     {Init::kColourAt + 4, 0.5f},
                                   {Init::kFadeStartAt, 9.0f}, {Init::kMaxAlphaAt, 1.0f}};
        for (const auto& f : fields) std::memcpy(init + static_cast<uint32_t>(f[0]), &f[1], 4);
        mat44flt at;
        mat44flt_Identity(&at);
        at.m[14] = 5.0f;
        decals.AddDecal(texture, &at, init, nullptr, 0);
    }
    // Groups and decals keep a pointer to these bytes, so the block is declared before the manager
    // and outlives it. A second Place rewrites the data of decals already added.
    uint8_t init[80] = {};
    DecalManager decals;
    QvTexture* texture = nullptr;
};

TEST_F(DecalDrawTest, CornersGoInStripOrderWithTheColourAsAlphaRedGreenBlue) {
    texture = AddBandTexture("mark");
    Place(1);
    EXPECT_EQ(DecalManager::RenderCB(nullptr), 1);
    const auto draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].size(), 4u);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        // Alpha 1 and red 1 give FF, green 0.5 gives 127.5 cut to 7F, and blue is 0. The decal has
        // age 0 and a fade start of 9, so it is still at full alpha.
        EXPECT_EQ(draws[0][i].colour, 0xFFFF7F00u) << i;
        EXPECT_EQ(draws[0][i].u, uv[i][0]) << i;
        EXPECT_EQ(draws[0][i].v, uv[i][1]) << i;
    }
    // (-,-) then (+,-): x grows along the first pair, y along the second.
    EXPECT_NE(draws[0][0].x, draws[0][1].x);
    EXPECT_EQ(draws[0][0].x, draws[0][2].x);
    EXPECT_NE(draws[0][0].y, draws[0][2].y);
}

TEST_F(DecalDrawTest, TheGroupsBlendModePicksTheBlendAndEveryStateIsRestored) {
    // A texture without alpha, so that only the mode blends.
    dictionary = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(dictionary);
    texture = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT888));
    QvTextureSetName(texture, "mark");
    QvTexDictionaryAddTexture(dictionary, texture);
    struct Case {
        uint8_t blendMode;
        uint32_t alphaBlend, src, dest;
    } cases[] = {
        {7, 0, 0, 0},
        {0, 1, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE},
        {1, 1, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA},
        {2, 1, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA},
    };
    // The order matters: before[] is read by position below, from 0 for the blend switch to 6 for
    // the depth test.
    const uint32_t states[] = {gfx::D3DRS_ALPHABLENDENABLE, gfx::D3DRS_SRCBLEND, gfx::D3DRS_DESTBLEND,
                               gfx::D3DRS_CULLMODE,         gfx::D3DRS_ALPHAREF, gfx::D3DRS_ZWRITEENABLE,
                               gfx::D3DRS_ZENABLE};
    // The same states as the engine keeps them, restored when the group is done.
    const QvRenderState engineStates[] = {qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATESRCBLEND,
                                          qvRENDERSTATEDESTBLEND,         qvRENDERSTATECULLMODE,
                                          qvRENDERSTATEALPHATESTREFERENCE, qvRENDERSTATEZWRITEENABLE,
                                          qvRENDERSTATEZTESTENABLE,       qvRENDERSTATETEXTURERASTER};
    for (const Case& c : cases) {
        // The previous pass emptied its group, so this decal is the single one drawn, with the
        // mode just written.
        Place(c.blendMode);
        uint32_t before[7];
        for (int i = 0; i < 7; ++i) before[i] = State(states[i]);
        // Zeroed, because a get that writes four bytes would leave the rest of a wider pointer
        // undefined and spoil the comparison below.
        void* engineBefore[8] = {};
        for (int i = 0; i < 8; ++i) QvRenderStateGet(engineStates[i], &engineBefore[i]);
        // Leaves in the log just what Render sets.
        device.log.clear();
        decals.Render();
        ASSERT_EQ(TakeDraws().size(), 1u);
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_ALPHABLENDENABLE, before[0]), c.alphaBlend) << int(c.blendMode);
        // Mode 7 draws without blending, where the factors have no effect, so its zeros in the
        // table are not compared.
        if (c.alphaBlend != 0) {
            EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_SRCBLEND, before[1]), c.src) << int(c.blendMode);
            EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_DESTBLEND, before[2]), c.dest) << int(c.blendMode);
        }
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_CULLMODE, before[3]), gfx::D3DCULL_NONE);
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_ALPHAREF, before[4]), 0x40u);
        // Decals are tested against depth but do not write it: nearer surfaces hide them, and they
        // block nothing drawn later.
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_ZWRITEENABLE, before[5]), 0u);
        EXPECT_NE(StateAtFirstDraw(gfx::D3DRS_ZENABLE, before[6]), 0u);
        for (int i = 0; i < 8; ++i) {
            void* after = nullptr;
            QvRenderStateGet(engineStates[i], &after);
            EXPECT_EQ(after, engineBefore[i]) << int(c.blendMode) << " " << engineStates[i];
        }
        // The decal's group goes once it is empty.
        decals.Groups()[0]->Clear(&decals);
    }
}

}  // namespace
