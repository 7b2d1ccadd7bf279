#include "vandre/tool/2d/qz2dfill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/gfx/golden.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// A path and a brush, the metric one unit a pixel, and the camera inside an update.
class Qz2dFillTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f);
        path = Qz2dPathCreate();
        brush = Qz2dBrushCreate();
        ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
        device.draws.clear();
    }
    void TearDown() override {
        QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        Qz2dPathDestroy(path);
        Qz2dBrushDestroy(brush);
        test::Toolkit2dTest::TearDown();
    }
    static const QvIm3DVertex& Vertex(int i) { return qz2dToolkitState.vertexBuffer[i]; }
    static void ExpectAt(const QvIm3DVertex& v, float x, float y, const char* what) {
        EXPECT_NEAR(v.objVertex.x, x, 1e-5f) << what;
        EXPECT_NEAR(v.objVertex.y, y, 1e-5f) << what;
        EXPECT_EQ(v.objVertex.z, 1.0f) << what;
    }
    void SetFourColours() {
        Qz2dBrushSetRGBA(brush, &c1, &c2, &c3, &c4);
    }

    const QvRGBA c1 = {255, 0, 0, 255}, c2 = {0, 255, 0, 255}, c3 = {0, 0, 255, 255},
                 c4 = {255, 255, 0, 128};
    static constexpr uint32_t k1 = 0xFFFF0000u, k2 = 0xFF00FF00u, k3 = 0xFF0000FFu, k4 = 0x80FFFF00u;
    Qz2dPath* path = nullptr;
    Qz2dBrush* brush = nullptr;
};

TEST_F(Qz2dFillTest, StrokeIsABandAlongTheNormalsShiftedByTheInset) {
    Qz2dPathMoveto(path, 10.0f, 10.0f);
    Qz2dPathLineto(path, 20.0f, 10.0f);  // normal (0, -1)
    Qz2dBrushSetWidth(brush, 2.0f);
    ASSERT_EQ(Qz2dPathStroke(path, brush), path);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].primitive, static_cast<uint32_t>(gfx::D3DPT_TRIANGLESTRIP));
    ASSERT_EQ(device.draws[0].vertices.size(), 4u);
    ExpectAt(Vertex(0), 10.0f, 11.0f, "minus side");
    ExpectAt(Vertex(1), 10.0f, 9.0f, "plus side");
    ExpectAt(Vertex(3), 20.0f, 9.0f, "end");
    EXPECT_EQ(device.draws[0].vertices[1].reg[0][1], 9.0f);  // what the device got

    Qz2dPathInset(path, 0.5f);
    Qz2dPathStroke(path, brush);
    ExpectAt(Vertex(0), 10.0f, 11.5f, "minus 1.5");
    ExpectAt(Vertex(1), 10.0f, 9.5f, "plus 0.5");
}

TEST_F(Qz2dFillTest, LongStrokesCutAt254VerticesRepeatingThePair) {
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    for (int i = 1; i < 200; ++i) Qz2dPathLineto(path, static_cast<float>(i), (i % 2) * 3.0f);
    Qz2dPathStroke(path, brush);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].vertices.size(), 254u);
    EXPECT_EQ(device.draws[1].vertices.size(), 148u);
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(device.draws[1].vertices[k].reg[0][c], device.draws[0].vertices[252 + k].reg[0][c]);

    // A fill of as many nodes continues its strip with the last two vertices.
    Qz2dPathEmpty(path);
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    for (int i = 1; i < 300; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 300.0f;
        Qz2dPathLineto(path, 100.0f * std::sin(a), 100.0f - 100.0f * std::cos(a));
    }
    Qz2dPathClose(path);
    device.draws.clear();
    Qz2dPathFill(path, brush);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].vertices.size(), 254u);
    EXPECT_EQ(device.draws[1].vertices.size(), 2u + 301u - 254u);
    EXPECT_EQ(device.draws[1].vertices[1].reg[0][0], device.draws[0].vertices[253].reg[0][0]);
}

TEST_F(Qz2dFillTest, GradientCornersOfStrokesAndFills) {
    SetFourColours();
    const QvV2d uv1 = {0, 0}, uv2 = {1, 0}, uv3 = {1, 1}, uv4 = {0, 1};
    Qz2dBrushSetUV(brush, &uv1, &uv2, &uv3, &uv4);
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    Qz2dPathLineto(path, 10.0f, 0.0f);
    Qz2dPathLineto(path, 20.0f, 0.0f);
    Qz2dPathStroke(path, brush);
    EXPECT_EQ(Vertex(0).color, k4);  // minus side from the fourth colour...
    EXPECT_EQ(Vertex(4).color, k3);  // ...to the third
    EXPECT_EQ(Vertex(1).color, k1);  // plus side from the first...
    EXPECT_EQ(Vertex(5).color, k2);  // ...to the second
    EXPECT_EQ(Vertex(2).color, 0xBF7F7F7Fu);  // half way, truncated
    EXPECT_EQ(Vertex(5).u, 1.0f);
    EXPECT_EQ(Vertex(0).v, 1.0f);

    // A fill puts the first colour at (min x, min y), then counter-clockwise.
    Qz2dPathEmpty(path);
    Qz2dPathRect(path, 0.0f, 0.0f, 10.0f, 20.0f);
    Qz2dPathFill(path, brush);
    // Zig-zag: last (the start again), first, last but one, second, third.
    const struct {
        float x, y;
        uint32_t colour;
        float u, v;
    } corners[] = {{0, 0, k1, 0, 0}, {0, 0, k1, 0, 0}, {0, 20, k4, 0, 1}, {10, 0, k2, 1, 0}, {10, 20, k3, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        ExpectAt(Vertex(i), corners[i].x, corners[i].y, "corner");
        EXPECT_EQ(Vertex(i).color, corners[i].colour) << i;
        EXPECT_EQ(Vertex(i).u, corners[i].u) << i;
        EXPECT_EQ(Vertex(i).v, corners[i].v) << i;
    }
}

TEST_F(Qz2dFillTest, DegenerateShapesStayFinite) {
    SetFourColours();
    // A stroke of length 0 stays at its start colours.
    Qz2dPathMoveto(path, 5.0f, 5.0f);
    Qz2dPathLineto(path, 5.0f, 5.0f);
    Qz2dPathStroke(path, brush);
    EXPECT_EQ(Vertex(2).color, k4);
    EXPECT_EQ(Vertex(3).color, k1);
    // A fill of no width takes u' = 0: the first and fourth colours only.
    Qz2dPathEmpty(path);
    Qz2dPathMoveto(path, 5.0f, 0.0f);
    Qz2dPathLineto(path, 5.0f, 10.0f);
    Qz2dPathLineto(path, 5.0f, 20.0f);
    Qz2dPathClose(path);
    Qz2dPathFill(path, brush);
    const uint32_t zigzag[4] = {k1, k1, k4, 0xBFFF7F00u};  // the last: v' = 0.5
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Vertex(i).color, zigzag[i]) << i;
}

TEST_F(Qz2dFillTest, FillSkipsOpenSubPaths) {
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    Qz2dPathLineto(path, 10.0f, 0.0f);
    Qz2dPathLineto(path, 10.0f, 10.0f);
    Qz2dPathFill(path, brush);
    EXPECT_TRUE(device.draws.empty());
    Qz2dPathRect(path, 20.0f, 0.0f, 10.0f, 10.0f);
    Qz2dPathOval(path, 40.0f, 0.0f, 10.0f, 10.0f);  // curves: flattened for drawing
    Qz2dPathFill(path, brush);
    EXPECT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(Qz2dPathFill(nullptr, brush), nullptr);
    EXPECT_EQ(Qz2dPathStroke(nullptr, brush), nullptr);
    EXPECT_EQ(device.draws.size(), 2u);
}

TEST_F(Qz2dFillTest, TexturedBrushSetsTextureStatesAndTransformFlags) {
    QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    QvTexture* texture = QvTextureCreate(raster);
    QvTextureSetFilterMode(texture, 2);
    QvTextureSetAddressing(texture, 3);
    Qz2dBrushSetTexture(brush, texture);
    Qz2dPathRect(path, 0.0f, 0.0f, 10.0f, 10.0f);
    Qz2dPathFill(path, brush);
    void* value = nullptr;
    QvRenderStateGet(qvRENDERSTATETEXTURERASTER, &value);
    EXPECT_EQ(value, raster);
    int32_t filter = 0, address = 0;
    QvRenderStateGet(qvRENDERSTATETEXTUREFILTER, &filter);
    QvRenderStateGet(qvRENDERSTATETEXTUREADDRESS, &address);
    EXPECT_EQ(filter, 2);
    EXPECT_EQ(address, 3);
    // The vertices carry u, v: the device got them.
    const uint32_t withUV = QvXboxGetCurrentVertexShader();
    EXPECT_EQ(device.draws.back().vertices[3].reg[9][1], 0.0f);

    Qz2dBrushSetTexture(brush, nullptr);
    Qz2dPathStroke(path, brush);
    QvRenderStateGet(qvRENDERSTATETEXTURERASTER, &value);
    EXPECT_EQ(value, nullptr);
    EXPECT_NE(QvXboxGetCurrentVertexShader(), withUV);
    QvTextureDestroy(texture);
}

TEST_F(Qz2dFillTest, ShapeGeometryOfAClosedSquare) {
    SetFourColours();
    Qz2dPathRect(path, 0.0f, 0.0f, 10.0f, 10.0f);
    path->next = path;  // a ring of one
    QpGeometry* geometry = QpGeometryCreate(15, 10, qpGEOMETRYPRELIT | qpGEOMETRYTEXTURED);
    ASSERT_NE(geometry, nullptr);
    int32_t vertices = 0, triangles = 0;
    ASSERT_EQ(_qz2dPathStrokeCreateGeometry(path, brush, geometry, &vertices, &triangles), path);
    EXPECT_EQ(vertices, 10);
    EXPECT_EQ(triangles, 8);
    ASSERT_EQ(_qz2dPathFillCreateGeometry(path, brush, geometry, &vertices, &triangles), path);
    EXPECT_EQ(vertices, 15);
    EXPECT_EQ(triangles, 10);
    ASSERT_NE(brush->material, nullptr);
    const QpTriangle* tris = QpGeometryGetTriangles(geometry);
    for (int t = 0; t < 10; ++t) EXPECT_EQ(QpGeometryTriangleGetMaterial(geometry, &tris[t]), brush->material);
    uint16_t a, b, c;
    QpGeometryTriangleGetVertexIndices(geometry, &tris[1], &a, &b, &c);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 2);
    QpGeometryTriangleGetVertexIndices(geometry, &tris[8], &a, &b, &c);
    EXPECT_GE(a, 10);  // fill triangles index the fill's vertices
    // A gradient brush: its colours are the pre-lit ones, the material white.
    EXPECT_EQ(QpGeometryGetPreLightColors(geometry)[10].green, 0);
    EXPECT_EQ(QpGeometryGetPreLightColors(geometry)[10].red, 255);  // the first colour at (0, 0)
    EXPECT_EQ(QpMaterialGetColor(brush->material)->blue, 255);

    // A flat brush: its colour goes to its material, the pre-lit ones stay white.
    Qz2dBrush* flat = Qz2dBrushCreate();
    Qz2dBrushSetRGBA(flat, &c3, &c3, &c3, &c3);
    vertices = triangles = 0;
    ASSERT_EQ(_qz2dPathFillCreateGeometry(path, flat, geometry, &vertices, &triangles), path);
    EXPECT_EQ(QpMaterialGetColor(flat->material)->red, 0);
    EXPECT_EQ(QpGeometryGetPreLightColors(geometry)[0].red, 255);
    // Too small a geometry is refused.
    vertices = 12;
    EXPECT_EQ(_qz2dPathFillCreateGeometry(path, flat, geometry, &vertices, &triangles), nullptr);
    EXPECT_EQ(vertices, 12);
    path->next = nullptr;
    QpGeometryDestroy(geometry);
    Qz2dBrushDestroy(flat);
}

// Rasterised by the software device into a 64 x 64 window of the frame.
class Qz2dGoldenTest : public Qz2dFillTest {
protected:
    void SetUp() override {
        Qz2dFillTest::SetUp();
        if (HasFatalFailure()) return;
        BeginGoldenView();
    }
    void TearDown() override {
        EndGoldenView();
        Qz2dFillTest::TearDown();
    }
    static test::Image Frame() { return GoldenFrame(); }
};

// Immediate drawing always modulates by the texture stage, which the device
// samples as black while no texture is bound: a white texture shows the
// vertex colours as they are.
TEST_F(Qz2dGoldenTest, GradientFilledRoundRectangle) {
    QvTexture* texture = WhiteTexture();
    ASSERT_NE(texture, nullptr);
    Qz2dBrushSetTexture(brush, texture);
    SetFourColours();
    Qz2dPathRoundRect(path, 6.0f, 10.0f, 52.0f, 40.0f, 12.0f);
    Qz2dPathFill(path, brush);
    EXPECT_TRUE(test::MatchesGolden("qz2d_gradient_roundrect", Frame()));
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    Qz2dBrushSetTexture(brush, nullptr);
    QvTextureDestroy(texture);
}

TEST_F(Qz2dGoldenTest, TexturedStroke) {
    QvRaster* checker = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    uint8_t* pixels = QvRasterLock(checker, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    const uint32_t colours[2] = {0xFFFFFFFF, 0xFFE03020};
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) std::memcpy(pixels + y * checker->stride + x * 4, &colours[(x / 2 + y / 2) % 2], 4);
    QvRasterUnlock(checker);
    QvTexture* texture = QvTextureCreate(checker);
    Qz2dBrushSetTexture(brush, texture);
    const QvV2d uv1 = {0, 0}, uv2 = {4, 0}, uv3 = {4, 1}, uv4 = {0, 1};
    Qz2dBrushSetUV(brush, &uv1, &uv2, &uv3, &uv4);
    Qz2dBrushSetWidth(brush, 10.0f);
    Qz2dPathMoveto(path, 8.0f, 12.0f);
    Qz2dPathCurveto(path, 20.0f, 60.0f, 44.0f, 0.0f, 56.0f, 48.0f);
    Qz2dPathStroke(path, brush);
    EXPECT_TRUE(test::MatchesGolden("qz2d_textured_stroke", Frame()));
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    Qz2dBrushSetTexture(brush, nullptr);
    QvTextureDestroy(texture);
}

}  // namespace
