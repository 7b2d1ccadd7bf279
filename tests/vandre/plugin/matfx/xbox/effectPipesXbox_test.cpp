#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/vandre/plugin/matfx/qpmatfxfixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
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

}  // namespace
