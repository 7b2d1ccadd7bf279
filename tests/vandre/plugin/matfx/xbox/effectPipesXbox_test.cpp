#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/vandre/plugin/matfx/qpmatfxfixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

namespace {

namespace gfx = platform::gfx;

class MatFXPipesTest : public test::MatFXEngineTest {};

TEST_F(MatFXPipesTest, EnablingGivesTheOneNodePipelinesOnce) {
    QxPipeline* atomicPipe = QpMatFXGetXboxPipeline(qpMATFXXBOXATOMICPIPE);
    QxPipeline* sectorPipe = QpMatFXGetXboxPipeline(qpMATFXXBOXSECTORPIPE);
    ASSERT_NE(atomicPipe, nullptr);
    ASSERT_NE(sectorPipe, nullptr);
    EXPECT_NE(atomicPipe, sectorPipe);
    EXPECT_EQ(atomicPipe->pluginId, qpMATFXPLUGINID);
    EXPECT_EQ(sectorPipe->pluginId, qpMATFXPLUGINID);
    EXPECT_EQ(QpMatFXGetXboxPipeline(3), nullptr);
    EXPECT_EQ(_qpMatFXXboxAtomicPipeGet(), atomicPipe);

    QpAtomic* atomic = QpAtomicCreate();
    QxPipeline* pipeline = nullptr;
    ASSERT_EQ(QpMatFXAtomicEnableEffects(atomic), atomic);
    QpAtomicGetPipeline(atomic, &pipeline);
    EXPECT_EQ(pipeline, atomicPipe);
    // Already enabled: the pipeline is not set again.
    QpAtomicSetPipeline(atomic, nullptr);
    ASSERT_EQ(QpMatFXAtomicEnableEffects(atomic), atomic);
    QpAtomicGetPipeline(atomic, &pipeline);
    EXPECT_EQ(pipeline, nullptr);
    QpAtomicDestroy(atomic);
}

TEST_F(MatFXPipesTest, UVTransformsBecomeStageTextureMatrices) {
    QvMatrix matrix = {};
    matrix.right = {2, 3, 9};
    matrix.up = {4, 5, 9};
    matrix.at = {9, 9, 9};
    matrix.pos = {6, 7, 9};
    ApplyAnimTextureMatrix(1, &matrix);
    uint32_t flags = 0;
    QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    EXPECT_EQ(flags, 2u);
    gfx::D3DMATRIX transform = {};
    gfx::D3DDevice_GetTransform(gfx::D3DTS_TEXTURE0 + 1, &transform);
    const float expected[4][4] = {{2, 3, 0, 0}, {4, 5, 0, 0}, {6, 7, 1, 0}, {0, 0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(transform.m[r][c], expected[r][c]) << r << "," << c;

    // Identity-flagged and null matrices change nothing.
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    matrix.flags = qvMATRIXINTERNALIDENTITY;
    ApplyAnimTextureMatrix(2, &matrix);
    ApplyAnimTextureMatrix(2, nullptr);
    QvXboxGetCachedTextureStageState(2, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    EXPECT_EQ(flags, 0u);
}

TEST_F(MatFXPipesTest, EnvironmentMapsWithoutAFrameUseTheBaseMap) {
    QvTexture* texture = MakeTexture("sky", 4, 4, 0xFFFFFFFF);
    ASSERT_TRUE(ApplyEnvMapTextureMatrix(texture, 1, nullptr));
    uint32_t flags = 0, index = 0;
    QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(index, 0x10000u);
    gfx::D3DMATRIX transform = {};
    gfx::D3DDevice_GetTransform(gfx::D3DTS_TEXTURE0 + 1, &transform);
    const float expected[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(transform.m[r][c], expected[r][c]) << r << "," << c;
    QvXboxRenderStateSetTexture(nullptr, 1);
    QvTextureDestroy(texture);
}

TEST_F(MatFXPipesTest, BumpShadersAreCachedEightAtATimeOldestOut) {
    // Nine formats: float positions and normals, and each texture-coordinate
    // type with and without pre-light colours.
    std::vector<QpXboxVtxFmtDesc> formats;
    for (uint32_t preLit = 0; preLit < 2; ++preLit)
        for (uint32_t uv = 1; uv < qpCOMPTYPEMAX; ++uv)
            formats.push_back(qpCOMPTYPEFLOAT | qpCOMPTYPEFLOAT << qpXBVTXFMTNORMSHIFT |
                              uv << qpXBVTXFMTTEXCOORDSHIFT | preLit << qpXBVTXFMTPRELITSHIFT);
    formats.resize(9);
    std::vector<uint32_t> handles;
    for (QpXboxVtxFmtDesc format : formats) {
        handles.push_back(BumpMapGetVertexShader(format));
        EXPECT_NE(handles.back(), 0u) << std::hex << format;
    }
    // The ninth took the first one's place; the rest are still there.
    EXPECT_EQ(BumpMapGetVertexShader(formats[1]), handles[1]);
    EXPECT_EQ(BumpMapGetVertexShader(formats[8]), handles[8]);
    const uint32_t again = BumpMapGetVertexShader(formats[0]);
    EXPECT_NE(again, 0u);
    EXPECT_NE(BumpMapGetVertexShader(formats[1]), handles[1]);  // the next oldest went for it
}

}  // namespace
