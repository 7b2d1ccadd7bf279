/*
 * Runs the Xbox driver's immediate-mode 2D draws against a test device that records them, and
 * checks what reached it. The fixture supplies six numbered vertices, so the order of a draw can
 * be read back from the x values of the last recorded one. One test turns recording off and looks
 * at rasterised pixels instead. The others cover the vertex programs, the state and constants that
 * a draw loads, and the calls that must fail without drawing.
 */
#include "vandre/driver/xbox/qvxbim2d.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"

namespace gfx = platform::gfx;

namespace {

// The started device, and six vertices whose x is their number.
class QvXbIm2DTest : public test::XbStartedDeviceTest {
protected:
    void SetUp() override {
        test::XbStartedDeviceTest::SetUp();
        // The number is also the low byte of the colour, which is blue: vertex 5 gets 0xFF000005.
        // A colour that reaches the device can therefore be traced to its vertex, just as x can.
        for (int32_t i = 0; i < 6; ++i)
            vertices[i] = {static_cast<float>(i), 10.0f * i, 0.5f, 1.0f,
                           0xFF000000u | static_cast<uint32_t>(i), 0.0f, 0.0f};
    }

    // The x of each vertex of the last draw, which here is the vertex's number.
    std::vector<int> LastOrder() const {
        // Call this only after a draw has been recorded, since back() on an empty list is
        // undefined. The conversion to int loses nothing for the whole numbers 0 to 5.
        std::vector<int> order;
        for (const gfx::Vertex& v : device.draws.back().vertices)
            order.push_back(static_cast<int>(v.reg[0][0]));
        return order;
    }
    std::vector<std::string> Asserts() const { return AssertTexts(); }

    QvError error;
    QvIm2DVertex vertices[6] = {};
};

TEST_F(QvXbIm2DTest, StartMakesThreeProgramsAndStopDeletesThem) {
    _qvXbIm2DRenderClose();
    EXPECT_EQ(device.Calls("D3DDevice_DeleteVertexShader").size(), 3u);
    // A second close has nothing left to delete, so the count must stay at three rather than rise
    // to six.
    _qvXbIm2DRenderClose();
    EXPECT_EQ(device.Calls("D3DDevice_DeleteVertexShader").size(), 3u);
    EXPECT_TRUE(_qvXbIm2DRenderOpen());
    // Three and not six: the log is expected to hold the creations of this reopening only.
    EXPECT_EQ(device.Calls("D3DDevice_CreateVertexShader").size(), 3u);
}

TEST_F(QvXbIm2DTest, DrawsGoToTheDeviceInDrawingOrder) {
    // The last two arguments are vertex numbers and are used in the order given, so 4 then 1 must
    // not arrive as 1 then 4.
    EXPECT_TRUE(_qvXbIm2DRenderLine(vertices, 6, 4, 1));
    EXPECT_EQ(device.draws.back().primitive, gfx::D3DPT_LINELIST);
    EXPECT_EQ(LastOrder(), (std::vector<int>{4, 1}));

    EXPECT_TRUE(_qvXbIm2DRenderTriangle(vertices, 6, 5, 0, 3));
    EXPECT_EQ(device.draws.back().primitive, gfx::D3DPT_TRIANGLELIST);
    EXPECT_EQ(LastOrder(), (std::vector<int>{5, 0, 3}));

    // Without indices the draw takes the first five vertices as they are stored, and vertex 5 is
    // left out.
    EXPECT_TRUE(_qvXbIm2DRenderPrimitive(qvPRIMTYPETRIFAN, vertices, 5));
    EXPECT_EQ(device.draws.back().primitive, gfx::D3DPT_TRIANGLEFAN);
    EXPECT_EQ(LastOrder(), (std::vector<int>{0, 1, 2, 3, 4}));

    // Index 2 occurs twice and must produce two vertices, so five indices give five output
    // vertices. The last index picks vertex 5, whose blue of 5 is the 5 / 255 checked below on
    // output vertex 4.
    const uint16_t indices[] = {2, 1, 0, 2, 5};
    EXPECT_TRUE(_qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPEPOLYLINE, vertices, 6, indices, 5));
    EXPECT_EQ(device.draws.back().primitive, gfx::D3DPT_LINESTRIP);
    EXPECT_EQ(LastOrder(), (std::vector<int>{2, 1, 0, 2, 5}));
    // Colour in register 1 as red, green, blue, alpha.
    EXPECT_EQ(device.draws.back().vertices[4].reg[1][2], 5.0f / 255.0f);

    // Lines, triangles and primitives from caller memory with the stride 28;
    // only the indexed draw goes through the dynamic vertex buffer.
    EXPECT_EQ(device.Calls("D3DDevice_DrawVerticesUP"),
              (std::vector<std::string>{"D3DDevice_DrawVerticesUP(2, 2, @, 28)",
                                        "D3DDevice_DrawVerticesUP(5, 3, @, 28)",
                                        "D3DDevice_DrawVerticesUP(7, 5, @, 28)"}));
    // The count here is the five indices, not the six vertices they choose from.
    EXPECT_EQ(device.Calls("D3DDevice_DrawIndexedVertices"),
              std::vector<std::string>{"D3DDevice_DrawIndexedVertices(4, 5, @)"});
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvXbIm2DTest, SetupFollowsTheTextureRasterAndLoadsTheConstants) {
    // The corner is away from the origin and its x and y differ, so the offset expected in
    // constant 1 can be neither a default zero nor a swapped pair.
    const gfx::D3DVIEWPORT8 viewport = {100, 50, 200, 100, 0.0f, 1.0f};
    gfx::D3DDevice_SetViewport(&viewport);
    EXPECT_TRUE(_qvXbIm2DRenderPrimitive(qvPRIMTYPETRILIST, vertices, 3));
    // Kept as the program of an untextured draw, to compare with the one chosen once a raster is
    // set.
    const uint32_t colourOnly = QvXboxGetCurrentVertexShader();
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, gfx::D3DTSS_COLOROP),
              static_cast<uint32_t>(gfx::D3DTOP_SELECTARG1));
    float c[2][4] = {};
    gfx::D3DDevice_GetVertexShaderConstant(0, c, 2);
    EXPECT_EQ(c[0][0], 1.0f);
    EXPECT_EQ(c[0][3], 1.0f);
    EXPECT_EQ(c[1][0], 100.0f);
    EXPECT_EQ(c[1][1], 50.0f);

    QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    // Set through the driver and not on the device, because the draw picks its program and texture
    // stage state from the driver's current texture raster.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, raster));
    EXPECT_TRUE(_qvXbIm2DRenderLine(vertices, 6, 0, 5));
    EXPECT_NE(QvXboxGetCurrentVertexShader(), colourOnly);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, gfx::D3DTSS_COLOROP),
              static_cast<uint32_t>(gfx::D3DTOP_MODULATE));
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, gfx::D3DTSS_ALPHAARG2), 2u);
    // The raster is taken out of the render state before it is destroyed, so that the state is not
    // left pointing at freed memory.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, nullptr));
    QvRasterDestroy(raster);
}

// A vertex at (x, y) lands on target pixel (x, y) wherever the viewport is
// and whatever its size; the viewport only clips.
TEST_F(QvXbIm2DTest, AVertexLandsOnItsTargetPixel) {
    device.SetBackEnd(nullptr);  // rasterise rather than record
    // The quad lies inside both viewports. If positions were relative to the viewport, the second
    // pass would move it by (8, 16), to x 18 to 21 and y 36 to 39, which the 40 by 40 scan below
    // would still see and report.
    for (const gfx::D3DVIEWPORT8 viewport :
         {gfx::D3DVIEWPORT8{0, 0, 640, 480, 0.0f, 1.0f}, gfx::D3DVIEWPORT8{8, 16, 100, 60, 0.0f, 1.0f}}) {
        gfx::D3DDevice_SetViewport(&viewport);
        // The target is cleared to colour 0, so a pixel that is not 0 afterwards was written by
        // the quad.
        gfx::D3DDevice_Clear(0, nullptr, 0xF3, 0, 1.0f, 0);
        // With culling off, the winding of the strip's two triangles cannot decide whether they
        // appear.
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_CULLMODE, 0);
        const float z = QvIm2DGetNearScreenZ();
        QvIm2DVertex quad[4] = {{10, 20, z, 1, 0xFFFFFFFFu, 0, 0},
                                {10, 24, z, 1, 0xFFFFFFFFu, 0, 1},
                                {14, 20, z, 1, 0xFFFFFFFFu, 1, 0},
                                {14, 24, z, 1, 0xFFFFFFFFu, 1, 1}};
        ASSERT_TRUE(_qvXbIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, quad, 4));
        const test::Image frame = test::CaptureRenderTarget();
        std::vector<std::pair<uint32_t, uint32_t>> lit;
        // Pixels are gathered row by row, and the expected list is built in the same order,
        // because the two vectors are compared element by element.
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                if (frame.pixels[y * frame.width + x] != 0) lit.emplace_back(x, y);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        // The right and bottom edges are exclusive: corners at 10 and 14 light columns 10 to 13,
        // and corners at 20 and 24 light rows 20 to 23, which makes 16 pixels.
        for (uint32_t y = 20; y < 24; ++y)
            for (uint32_t x = 10; x < 14; ++x) expected.emplace_back(x, y);
        EXPECT_EQ(lit, expected) << viewport.X;
    }
}

TEST_F(QvXbIm2DTest, UnknownPrimitiveTypeRaisesAnError) {
    const uint16_t indices[] = {0, 1, 2};
    // The values cover both sides of the range that can be drawn, and the points type, which has a
    // name but is refused here like a number with no meaning.
    for (int32_t type : {0, static_cast<int32_t>(qvPRIMTYPEPOINTS), 7, -1}) {
        EXPECT_FALSE(_qvXbIm2DRenderPrimitive(type, vertices, 3)) << type;
        QvErrorGet(&error);
        EXPECT_EQ(error.errorCode, E_QX_INVALIDPRIMTYPE) << type;
        EXPECT_EQ(error.pluginId, static_cast<uint32_t>(qvDEVICEPLUGINID));
        EXPECT_FALSE(_qvXbIm2DRenderIndexedPrimitive(type, vertices, 3, indices, 3)) << type;
        QvErrorGet(&error);
        EXPECT_EQ(error.errorCode, E_QX_INVALIDPRIMTYPE) << type;
    }
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
        // Four types with two calls each give eight errors. Entries 0 and 1 belong to type 0, so
        // entry 2 is the plain draw with qvPRIMTYPEPOINTS, whose value is the 6 in the text.
        ASSERT_EQ(errors.size(), 8u);
        EXPECT_NE(errors[2].find("Unknown primitive type 6"), std::string::npos) << errors[2];
    }
    EXPECT_TRUE(device.draws.empty());
}

// Draws that would read outside what they are given, or that have too few
// vertices for their primitive, are reported and draw nothing.
TEST_F(QvXbIm2DTest, BadDrawsDrawNothing) {
    const uint16_t good[] = {0, 1, 2};
    // Index 6 is one past the last of the six vertices, the smallest index that must be refused.
    const uint16_t pastTheEnd[] = {0, 1, 6};
    const std::string badIndex = "index >= 0 && index < numVertices";
    // The result of one bad call, with the assertion texts it should raise in a build that reports
    // checks.
    struct Case {
        const char* name;
        bool drawn;
        std::vector<std::string> asserts;
    };
    // The calls run while this array is being initialised. A braced list is evaluated from left to
    // right, so the assertions are raised in the order of the rows, and the comparison below
    // relies on that.
    const Case cases[] = {
        {"line without vertices", _qvXbIm2DRenderLine(nullptr, 6, 0, 1), {"vertices"}},
        {"line index past the end", _qvXbIm2DRenderLine(vertices, 6, 0, 6), {badIndex}},
        {"triangle negative index", _qvXbIm2DRenderTriangle(vertices, 6, -1, 0, 1), {badIndex}},
        {"strip of two", _qvXbIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, vertices, 2),
         {"count >= minVertices"}},
        {"line list of one", _qvXbIm2DRenderPrimitive(qvPRIMTYPELINELIST, vertices, 1),
         {"count >= minVertices"}},
        {"primitive without vertices", _qvXbIm2DRenderPrimitive(qvPRIMTYPELINELIST, nullptr, 2),
         {"vertices"}},
        {"indexed with two indices",
         _qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 6, good, 2),
         {"count >= minVertices"}},
        {"indexed line list with one index",
         _qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPELINELIST, vertices, 6, good, 1),
         {"count >= minVertices"}},
        {"indexed without indices",
         _qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 6, nullptr, 3),
         {"indices"}},
        {"indexed past the end",
         _qvXbIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 6, pastTheEnd, 3),
         {badIndex}},
    };
    if constexpr (test::kReportsChecks) {
        std::vector<std::string> expected;
        for (const Case& c : cases) expected.insert(expected.end(), c.asserts.begin(), c.asserts.end());
        // Comparing the whole list also shows that each bad call raises one assertion and no
        // follow-up ones.
        EXPECT_EQ(Asserts(), expected);
    }
    // These checks stand outside the branch above, so the calls must fail even in a build that
    // does not report checks.
    for (const Case& c : cases) EXPECT_FALSE(c.drawn) << c.name;
    EXPECT_TRUE(device.draws.empty());
}

}  // namespace
