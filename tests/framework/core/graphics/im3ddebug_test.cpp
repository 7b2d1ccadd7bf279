// The immediate-mode debug outlines on the recording device: the box's 24
// coloured vertices, the direction lines, the textured square's states,
// nothing drawn when the transform fails, and goldens of an outline and a
// textured square.
#include "framework/core/graphics/im3ddebug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/framework/core/graphics/helpersfixture.h"
#include "tests/support/gfx/golden.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qplight.h"

namespace gfx = platform::gfx;

namespace {

// Tests check one of two results: the calls recorded in device.draws, or, once the back end is set
// to null, pixels read by Frame. Camera placement and the choice of back end come before Begin,
// which clears the window, opens the camera's update and empties the recorded draws. The update is
// left open for the base fixture's TearDown to end.
class Im3DDebugTest : public test::RenderHelpersTest {
protected:
    // The checker goes before the base TearDown, which takes down the device that the raster
    // needs.
    void TearDown() override {
        if (checker != nullptr) {
            // The raster is unbound first, so that the render state does not keep a pointer to a
            // destroyed raster when a test stops half way.
            _qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, nullptr);
            QvRasterDestroy(checker);
        }
        test::RenderHelpersTest::TearDown();
    }
    // A camera `distance` from the origin along -z looking along +z, or
    // along +z looking back.
    void LookAtOrigin(float distance, bool fromFront = false) {
        // The rotation replaces the frame's matrix and the translation is applied after it, so
        // `back` is a position in world space. For distance 2 with fromFront the camera stands at
        // (0, 0, 2) and looks along -z. Were the translation applied before the rotation, the half
        // turn would carry the camera to (0, 0, -2), facing away from the origin.
        const QvV3d back = {0.0f, 0.0f, fromFront ? distance : -distance};
        const QvV3d up = {0.0f, 1.0f, 0.0f};
        QvFrameRotate(cameraFrame, &up, fromFront ? 180.0f : 0.0f, qvCOMBINE_REPLACE);
        QvFrameTranslate(cameraFrame, &back, qvCOMBINE_POST);
    }
    // An 8 x 8 checker of four colours.
    QvRaster* Checker() {
        // The fixture's one pointer owns the raster and TearDown destroys it, so a test calls this
        // at most once.
        checker = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        uint8_t* pixels = QvRasterLock(checker, 0, qvRASTERLOCKWRITE);
        // A function that returns a value cannot use ASSERT_NE, so a failed lock is recorded here
        // and the loop below tests the pointer again before writing.
        EXPECT_NE(pixels, nullptr);
        const uint32_t colours[4] = {0xFFFFFFFF, 0xFFE03020, 0xFF20C040, 0xFF2040E0};
        // Blocks of 2 x 2 texels share a colour, and the colours step along both axes: x = 5, y =
        // 2 gives (2 + 1) % 4 = 3, the last colour. Rows are found through the stride, which may
        // be wider than 8 * 4 bytes.
        for (int32_t y = 0; y < 8 && pixels != nullptr; ++y)
            for (int32_t x = 0; x < 8; ++x)
                std::memcpy(pixels + y * checker->stride + x * 4, &colours[(x / 2 + y / 2) % 4], 4);
        QvRasterUnlock(checker);
        return checker;
    }
    static test::Image Frame() { return test::CaptureRenderTargetCorner(static_cast<uint32_t>(kSide)); }

    QvRaster* checker = nullptr;
};

TEST_F(Im3DDebugTest, ABoxOutlineIsTwelveLinesBetweenEightColouredCorners) {
    Begin();
    // With the first corner at 1 and the second at 0, a vertex's coordinates equal its red, green
    // and blue: (1, 0, 0) must be pure red. A corner paired with another's colour therefore shows
    // in the strings below.
    const BoundingBox box = {{1, 1, 1}, {0, 0, 0}};
    EXPECT_TRUE(Im3DDrawBoxOutline(&box));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].primitive, static_cast<uint32_t>(gfx::D3DPT_LINELIST));
    const std::vector<std::string> v = Vertices(device.draws[0]);
    // This stops the test on a short draw, since the fixed indices below reach up to 23.
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v[0], "0,0,0 #FF000000");   // corner 0: the second corner, black
    EXPECT_EQ(v[1], "1,0,0 #FFFF0000");
    EXPECT_EQ(v[5], "0,1,0 #FF00FF00");
    EXPECT_EQ(v[9], "0,0,1 #FF0000FF");
    EXPECT_EQ(v[14], "1,1,1 #FFFFFFFF");  // corner 6: the first corner, white
    EXPECT_EQ(v[23], "0,0,1 #FF0000FF");
    // Every edge runs along one axis.
    for (size_t i = 0; i < v.size(); i += 2) {
        const gfx::Vertex& a = device.draws[0].vertices[i];
        const gfx::Vertex& b = device.draws[0].vertices[i + 1];
        int differing = 0;
        // Register 0 holds the position. A count of 0 would be a line without length, and 2 or 3 a
        // diagonal across a face or through the box.
        for (int axis = 0; axis < 3; ++axis) differing += a.reg[0][axis] != b.reg[0][axis] ? 1 : 0;
        EXPECT_EQ(differing, 1) << "edge " << i / 2;
    }
    EXPECT_EQ(_qvIm3DGetPool()->elements, nullptr);  // the batch is over: no pointer to the stack is kept
}

TEST_F(Im3DDebugTest, DirectionLinesRunAlongTheAtAxis) {
    QpLight* light = QpLightCreate(qpLIGHTSPOT);
    QvFrame* lightFrame = QvFrameCreate();
    const QvV3d at = {1, 2, 3};
    QvFrameTranslate(lightFrame, &at, qvCOMBINE_REPLACE);
    QpLightSetFrame(light, lightFrame);
    // The far plane, not the length argument, sets where the camera's line ends: lengths 2 and 100
    // both give an end at z = 50. The light has no such plane and uses its length, from z = 3 to 3
    // + 2 = 5.
    QvCameraSetFarClipPlane(camera, 50.0f);
    Begin();
    EXPECT_TRUE(Im3DDrawLightDirection(light, 2.0f));
    EXPECT_TRUE(Im3DDrawCameraDirection(camera, 2.0f));
    EXPECT_TRUE(Im3DDrawCameraDirection(camera, 100.0f));
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(Vertices(device.draws[0]), (std::vector<std::string>{"1,2,3 #FFFF0000", "1,2,5 #FF0000FF"}));
    EXPECT_EQ(Vertices(device.draws[1]), (std::vector<std::string>{"0,0,0 #FF00FF00", "0,0,50 #FF0000FF"}));
    EXPECT_EQ(Vertices(device.draws[2]), Vertices(device.draws[1]));  // the length is not used
    // The light lets go of the frame before the frame is destroyed, so it is not left pointing at
    // freed memory.
    QpLightSetFrame(light, nullptr);
    QvFrameDestroy(lightFrame);
    QpLightDestroy(light);
}

TEST_F(Im3DDebugTest, SphereAndClumpBoxesOutlineTheBoxesAroundSpheres) {
    QpClump* clump = Clump({{{0, 0, 0}, 1}, {{5, 0, 0}, 2}});
    Begin();
    const QvSphere sphere = {{0, 0, 0}, 0.5f};
    EXPECT_TRUE(Im3DDrawSphereBox(&sphere));
    ASSERT_EQ(device.draws.size(), 1u);
    // Vertex 14 is the white corner, the one at centre plus radius on all three axes: 0 + 0.5
    // here.
    EXPECT_EQ(Vertices(device.draws[0])[14], "0.5,0.5,0.5 #FFFFFFFF");
    Im3DDrawClumpBoxes(clump);
    // The draws were not emptied after the sphere's box, so the count is that one plus one for
    // each of the clump's two atomics.
    ASSERT_EQ(device.draws.size(), 3u);
    std::vector<std::string> whites = {Vertices(device.draws[1])[14], Vertices(device.draws[2])[14]};
    // Sorting keeps the test independent of the order in which the clump hands out its atomics.
    // The second sphere's corner is 5 + 2 = 7 along x and 0 + 2 along y and z.
    std::sort(whites.begin(), whites.end());
    EXPECT_EQ(whites, (std::vector<std::string>{"1,1,1 #FFFFFFFF", "7,2,2 #FFFFFFFF"}));
}

TEST_F(Im3DDebugTest, TheTexturedSquareSetsItsStatesAndClearsOnlyTheTexture) {
    Begin();
    const QvV3d centre = {0, 0, 2};
    // The size is half a side: 0.5 around the centre gives corners at plus and minus 0.5, at the
    // centre's own z. The two triangles are P0 P1 P2 and P0 P2 P3, sharing the diagonal from P0 to
    // P2.
    EXPECT_TRUE(Im3DDrawTexturedSquare(Checker(), &centre, 0.5f));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].primitive, static_cast<uint32_t>(gfx::D3DPT_TRIANGLELIST));
    EXPECT_EQ(Vertices(device.draws[0]),
              (std::vector<std::string>{"0.5,0.5,2 #FFFFFFFF", "0.5,-0.5,2 #FFFFFFFF", "-0.5,-0.5,2 #FFFFFFFF",
                                        "0.5,0.5,2 #FFFFFFFF", "-0.5,-0.5,2 #FFFFFFFF", "-0.5,0.5,2 #FFFFFFFF"}));
    EXPECT_EQ(device.draws[0].vertices[0].reg[9][0], 1.0f);  // P0's u and v
    EXPECT_EQ(device.draws[0].vertices[0].reg[9][1], 1.0f);
    EXPECT_EQ(device.draws[0].vertices[2].reg[9][0], 0.0f);
    // Starting from the checker makes the check count: a getter that left the variable alone would
    // not yield null.
    QvRaster* texture = checker;
    EXPECT_TRUE(QvRenderStateGet(qvRENDERSTATETEXTURERASTER, &texture));
    EXPECT_EQ(texture, nullptr);
    const struct {
        QvRenderState state;
        uint32_t value;
    } kept[] = {{qvRENDERSTATEZTESTENABLE, 1},  {qvRENDERSTATEZWRITEENABLE, 1}, {qvRENDERSTATETEXTUREADDRESSU, 3},
                {qvRENDERSTATETEXTUREFILTER, 2}, {qvRENDERSTATESRCBLEND, 2},     {qvRENDERSTATEDESTBLEND, 1}};
    // These states are still in force after the call, so code that draws next and needs other
    // values has to set them itself.
    for (const auto& k : kept) {
        uint32_t value = 0;
        EXPECT_TRUE(QvRenderStateGet(k.state, &value));
        EXPECT_EQ(value, k.value) << k.state;
    }
}

TEST_F(Im3DDebugTest, AFailedTransformDrawsNothing) {
    QxPipeline* failing = QxPipelineCreate();  // never unlocked: it cannot run
    ASSERT_NE(failing, nullptr);
    QvIm3DSetTransformPipeline(failing);
    Begin();
    const BoundingBox box = {{1, 1, 1}, {0, 0, 0}};
    EXPECT_FALSE(Im3DDrawBoxOutline(&box));
    const QvV3d centre = {0, 0, 2};
    // The square's return value is not checked; what is required is that no draw reaches the
    // device.
    Im3DDrawTexturedSquare(Checker(), &centre, 0.5f);
    EXPECT_TRUE(device.draws.empty());
    // The immediate mode goes back to its default pipeline before the failing one is destroyed, as
    // it would otherwise hold a dangling pointer through TearDown.
    QvIm3DSetTransformPipeline(nullptr);
    _qxPipelineDestroy(failing);
    // The failures were wanted here, so anything they reported is dropped before tear-down.
    debug.reports.clear();
}

TEST_F(Im3DDebugTest, GoldenOfABoxOutline) {
    // The back end is changed before Begin, so that the clear is rasterised too and the golden has
    // its background.
    device.SetBackEnd(nullptr);  // rasterise
    LookAtOrigin(2.2f);
    Begin();
    // The extents differ on all three axes and the box is off centre, so a swapped axis or a
    // flipped sign changes the picture.
    const BoundingBox box = {{0.8f, 0.6f, 0.7f}, {-0.6f, -0.8f, -0.5f}};
    ASSERT_TRUE(Im3DDrawBoxOutline(&box));
    EXPECT_TRUE(test::MatchesGolden("im3d_box_outline", Frame()));
}

TEST_F(Im3DDebugTest, GoldenOfATexturedSquare) {
    device.SetBackEnd(nullptr);
    LookAtOrigin(2.0f, true);
    Begin();
    // The square spans -0.8 to 1.0 in x and -1.0 to 0.8 in y. Being off centre, it shows a
    // mirrored view as well as a mirrored texture.
    const QvV3d centre = {0.1f, -0.1f, 0.0f};
    ASSERT_TRUE(Im3DDrawTexturedSquare(Checker(), &centre, 0.9f));
    EXPECT_TRUE(test::MatchesGolden("im3d_textured_square", Frame()));
}

}  // namespace
