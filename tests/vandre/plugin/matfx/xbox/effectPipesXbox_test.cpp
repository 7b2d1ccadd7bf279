/*
 * Checks the parts the material-effects passes are built from, namely pipelines, texture matrices,
 * bump programs and the vertex-shader cache, without drawing anything. Each test calls a helper
 * directly, then reads back the cached stage states, the device's transform or the returned
 * object. Tests that involve a frame use a second fixture, which makes a turned camera current,
 * because the matrix then depends on that camera. Texture stages and the current camera are shared
 * state, so a test that binds a texture empties the stage before destroying it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/vandre/plugin/matfx/qpmatfxfixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/plugin/matfx/xbox/effectShadersXbox.h"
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
    // A number that names no pipeline gives null.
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

// A 2D transform uses only x and y of right, up and pos; the nines mark what must be left out. pos
// lands in the third row because the device extends a coordinate pair to (u, v, 1). So u' = 2u +
// 4v + 6 and v' = 3u + 5v + 7, and (1, 1) becomes (12, 15).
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
    // The matrix keeps its other values, so the flag alone must stop it from being applied.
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
    // Takes a range of -1 to 1 to texture space with v turned over: u = 0.5x + 0.5 and v = 0.5 -
    // 0.5y, so (0, 1) lands on (0.5, 0), the top middle. The offset sits in the fourth row, not
    // the third as for UV transforms, because the input here has three components.
    const float expected[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(transform.m[r][c], expected[r][c]) << r << "," << c;
    // Empties the stage first, so that it does not go on holding a destroyed texture.
    QvXboxRenderStateSetTexture(nullptr, 1);
    QvTextureDestroy(texture);
}

TEST_F(MatFXPipesTest, TheBumpProgramFollowsModulationEnvironmentAndFrameBufferAlpha) {
    QvTexture* sky = MakeTexture("sky", 4, 4, 0xFFFFFFFF);
    // Both bits are needed for a modulated program: the second row sets 0x08 alone and still
    // expects the plain one.
    constexpr uint32_t modulated = 0x08 | 0x40;
    // Frame-buffer alpha matters only together with an environment. The first row asks for it
    // without one and gets plain BUMP.
    const struct {
        uint32_t flags;
        bool env, fba;
        QpMatFXXboxPixelShader expected;
    } cases[] = {
        {0x04, false, true, qpMATFXPSBUMP},         {0x04 | 0x08, false, false, qpMATFXPSBUMP},
        {modulated, false, false, qpMATFXPSBUMPMOD}, {0x04, true, false, qpMATFXPSBUMPENV},
        {0x04, true, true, qpMATFXPSBUMPENVFBA},     {modulated, true, false, qpMATFXPSBUMPENVMOD},
        {modulated, true, true, qpMATFXPSBUMPENVMODFBA},
    };
    for (const auto& c : cases) {
        const gfx::D3DPixelShader* shader = _qpXboxMatFXGetBumpMapPixelShader(c.flags, c.env ? sky : nullptr, c.fba);
        ASSERT_NE(shader, nullptr);
        // The shader is a device object, so it is recognised by comparing the whole definition it
        // was made from with the expected one.
        EXPECT_EQ(std::memcmp(shader->pPSDef, &_qpMatFXXboxPixelShaderDefinition(c.expected),
                              sizeof(gfx::D3DPIXELSHADERDEF)),
                  0)
            << std::hex << c.flags << " " << c.env << c.fba;
    }
    QvTextureDestroy(sky);
}

// The camera turned a quarter about y, made current for the pass.
class MatFXEnvironmentTest : public MatFXPipesTest {
protected:
    void SetUp() override {
        MatFXPipesTest::SetUp();
        camera = QvCameraCreate();
        cameraFrame = QvFrameCreate();
        QvCameraSetFrame(camera, cameraFrame);
        const QvV3d yAxis = {0, 1, 0};
        QvFrameRotate(cameraFrame, &yAxis, 90, qvCOMBINE_REPLACE);
        // The camera is made current by writing the global directly, with no camera update begun.
        // TearDown therefore has to clear it by hand.
        QVSRCGLOBAL(curCamera) = camera;
        texture = MakeTexture("sky", 4, 4, 0xFFFFFFFF);
    }
    // Undoes SetUp in a fixed order: the stage lets go of the texture before it is destroyed, and
    // the global is cleared before the camera goes, so neither is left pointing at freed memory.
    // The base fixture comes last.
    void TearDown() override {
        QvXboxRenderStateSetTexture(nullptr, 2);
        QvTextureDestroy(texture);
        QVSRCGLOBAL(curCamera) = nullptr;
        QvCameraDestroy(camera);
        QvFrameDestroy(cameraFrame);
        MatFXPipesTest::TearDown();
    }
    static gfx::D3DMATRIX Transform(uint32_t stage) {
        gfx::D3DMATRIX transform = {};
        gfx::D3DDevice_GetTransform(gfx::D3DTS_TEXTURE0 + stage, &transform);
        return transform;
    }
    // The inverse is an estimate good to about 1/4096.
    static void ExpectRows(const gfx::D3DMATRIX& m, const float (&expected)[4][4]) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-3f) << r << "," << c;
    }
    QvCamera* camera = nullptr;
    QvFrame* cameraFrame = nullptr;
    QvTexture* texture = nullptr;
};

TEST_F(MatFXEnvironmentTest, AFrameTurnsTheMapAsSeenFromTheCamera) {
    const QvMatrix* cam = QvFrameGetLTM(cameraFrame);
    // A frame turned as the camera is: P is the identity, its first row
    // negated, through the base map.
    QvFrame* frame = QvFrameCreate();
    const QvV3d yAxis = {0, 1, 0}, far = {5, 6, 7};
    QvFrameRotate(frame, &yAxis, 90, qvCOMBINE_REPLACE);
    QvFrameTranslate(frame, &far, qvCOMBINE_POST);  // position plays no part
    ASSERT_TRUE(ApplyEnvMapTextureMatrix(texture, 2, frame));
    ExpectRows(Transform(2), {{-0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}});
    // An unturned frame: P is the camera's own orientation.
    QvFrameSetIdentity(frame);
    ASSERT_TRUE(ApplyEnvMapTextureMatrix(texture, 2, frame));
    // Each row is the camera's axis put through the base map, which scales x by 0.5, y by -0.5 and
    // leaves z. The first row is negated as well, so right.y ends up positive there.
    ExpectRows(Transform(2), {{-0.5f * cam->right.x, 0.5f * cam->right.y, -cam->right.z, 0},
                              {0.5f * cam->up.x, -0.5f * cam->up.y, cam->up.z, 0},
                              {0.5f * cam->at.x, -0.5f * cam->at.y, cam->at.z, 0},
                              {0.5f, 0.5f, 0, 0}});
    QvFrameDestroy(frame);
}

TEST_F(MatFXEnvironmentTest, CubeMapsReflectAndIgnoreTheFrame) {
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(QvTextureGetRaster(texture));
    ASSERT_NE(ext, nullptr);
    // Marks the raster as a cube by hand, for this call only. It is cleared straight after, so
    // that the texture is destroyed as the plain one it was made as.
    ext->cube = 1;
    QvFrame* frame = QvFrameCreate();
    const QvV3d xAxis = {1, 0, 0};
    // A turn about another axis than the camera's would show in the matrix if the frame were used.
    QvFrameRotate(frame, &xAxis, 30, qvCOMBINE_REPLACE);
    ASSERT_TRUE(ApplyEnvMapTextureMatrix(texture, 2, frame));
    ext->cube = 0;
    uint32_t flags = 0, index = 0;
    QvXboxGetCachedTextureStageState(2, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    QvXboxGetCachedTextureStageState(2, gfx::D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(index, 0x30000u);
    const QvMatrix* cam = QvFrameGetLTM(cameraFrame);
    // The rows are the camera's own axes, the first negated, without the 0.5 scale and offset of
    // the flat map: a cube is looked up by direction, so all three components count.
    ExpectRows(Transform(2), {{-cam->right.x, -cam->right.y, -cam->right.z, 0},
                              {cam->up.x, cam->up.y, cam->up.z, 0},
                              {cam->at.x, cam->at.y, cam->at.z, 0},
                              {0, 0, 0, 1}});
    QvFrameDestroy(frame);
}

TEST_F(MatFXPipesTest, BumpShadersAreCachedEightAtATimeOldestOut) {
    // Nine formats: float positions and normals, and each texture-coordinate
    // type with and without pre-light colours.
    std::vector<QpXboxVtxFmtDesc> formats;
    for (uint32_t preLit = 0; preLit < 2; ++preLit)
        for (uint32_t uv = 1; uv < qpCOMPTYPEMAX; ++uv)
            formats.push_back(qpCOMPTYPEFLOAT | qpCOMPTYPEFLOAT << qpXBVTXFMTNORMSHIFT |
                              uv << qpXBVTXFMTTEXCOORDSHIFT | preLit << qpXBVTXFMTPRELITSHIFT);
    // Keeps exactly one format more than the cache holds. The loops must yield at least nine,
    // which takes five coordinate types, since resize would pad a shorter list with equal zero
    // formats.
    formats.resize(9);
    std::vector<uint32_t> handles;
    for (QpXboxVtxFmtDesc format : formats) {
        handles.push_back(BumpMapGetVertexShader(format));
        EXPECT_NE(handles.back(), 0u) << std::hex << format;
    }
    // The ninth took the first one's place; the rest are still there.
    EXPECT_EQ(BumpMapGetVertexShader(formats[1]), handles[1]);
    EXPECT_EQ(BumpMapGetVertexShader(formats[8]), handles[8]);
    // Asking for the first format again builds it anew and pushes out formats[1], although that
    // one was looked up just above. Age in the cache therefore counts from when a shader was
    // added, not from its last use.
    const uint32_t again = BumpMapGetVertexShader(formats[0]);
    EXPECT_NE(again, 0u);
    EXPECT_NE(BumpMapGetVertexShader(formats[1]), handles[1]);  // the next oldest went for it
}

}  // namespace
