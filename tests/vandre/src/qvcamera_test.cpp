/*
 * Runs cameras in a started engine, from defaults and setters to frustum, view matrix, cloning and
 * the begin/end update bracket. The frustum and view matrix depend on the attached frame, so tests
 * that read them first synchronise the dirty frames or begin an update, which does it for them.
 * The depth mapping needs no such step and is current after the setters. The fixture's helpers
 * record what they create, and teardown destroys it in an order that respects how the objects
 * refer to each other.
 */
#include "vandre/src/qvcamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvdevice.h"
#include "vandre/src/qvframe.h"

namespace {

constexpr float kEps = 1e-3f;  // plane normals use the unrefined estimate

class QvCameraTest : public test::StartedEngineTest {
protected:
    // An ASSERT that fails inside an update leaves a current camera behind, so that update is
    // ended first. Cameras go before the rasters and frames they refer to, and the engine is shut
    // down last because the destroy calls still need it.
    void TearDown() override {
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        for (QvCamera* camera : cameras) QvCameraDestroy(camera);
        for (QvRaster* raster : rasters) QvRasterDestroy(raster);
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        test::StartedEngineTest::TearDown();
    }

    // A null result is returned but not recorded, so teardown has no null camera to destroy.
    QvCamera* NewCamera() {
        QvCamera* camera = QvCameraCreate();
        if (camera != nullptr) cameras.push_back(camera);
        return camera;
    }

    QvFrame* NewFrame() {
        QvFrame* frame = QvFrameCreate();
        frames.push_back(frame);
        return frame;
    }

    QvRaster* NewRaster(int32_t width, int32_t height, int32_t flags) {
        QvRaster* raster = QvRasterCreate(width, height, 0, flags);
        rasters.push_back(raster);
        return raster;
    }

    // A camera at the origin looking along +z, window (1, 1), near 1, far 10,
    // brought up to date.
    QvCamera* SyncedCamera(int32_t projection, QvV2d window = {1.0f, 1.0f}) {
        QvCamera* camera = NewCamera();
        // The frame comes first so that the later setters have one to mark; without it the sync
        // below would have nothing through which to reach this camera.
        QvCameraSetFrame(camera, NewFrame());
        QvCameraSetProjection(camera, projection);
        QvCameraSetViewWindow(camera, &window);
        QvCameraSetNearClipPlane(camera, 1.0f);
        QvCameraSetFarClipPlane(camera, 10.0f);
        _qvFrameSyncDirty();
        return camera;
    }

    // Teardown destroys what these hold. An object a test destroys itself must stay out of them,
    // as the clone does below, or it would be freed twice.
    std::vector<QvCamera*> cameras;
    std::vector<QvRaster*> rasters;
    std::vector<QvFrame*> frames;
};

// The default tolerance suits corners and transformed points; plane normals are less exact and are
// given kEps where they are not axis-exact.
void ExpectV3d(const QvV3d& actual, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(actual.x, x, eps);
    EXPECT_NEAR(actual.y, y, eps);
    EXPECT_NEAR(actual.z, z, eps);
}

TEST_F(QvCameraTest, NewCameraHasTheDefaults) {
    QvCamera* camera = NewCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->object.object.type, 4);
    EXPECT_EQ(QvCameraGetFrame(camera), nullptr);
    EXPECT_FLOAT_EQ(QvCameraGetNearClipPlane(camera), 0.05f);
    EXPECT_FLOAT_EQ(QvCameraGetFarClipPlane(camera), 10.0f);
    EXPECT_FLOAT_EQ(QvCameraGetFogDistance(camera), 5.0f);
    EXPECT_FLOAT_EQ(QvCameraGetViewWindow(camera)->x, 1.0f);
    EXPECT_FLOAT_EQ(QvCameraGetViewWindow(camera)->y, 1.0f);
    EXPECT_FLOAT_EQ(QvCameraGetViewOffset(camera)->x, 0.0f);
    EXPECT_FLOAT_EQ(QvCameraGetViewOffset(camera)->y, 0.0f);
    EXPECT_EQ(QvCameraGetProjection(camera), qvPERSPECTIVE);
    EXPECT_EQ(QvCameraGetRaster(camera), nullptr);
    EXPECT_EQ(QvCameraGetZRaster(camera), nullptr);
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);
    // The camera has to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(camera) % 16, 0u);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvCameraTest, PerspectiveFrustumCornersPlanesAndSpheres) {
    QvCamera* camera = SyncedCamera(qvPERSPECTIVE);
    // The window's half size is multiplied by depth in perspective: 1 at the near plane, 10 at the
    // far plane. Corner 2 is diagonally opposite corner 0, and corner 4 is the far counterpart of
    // corner 0.
    ExpectV3d(camera->frustumCorners[0], 1, 1, 1);
    ExpectV3d(camera->frustumCorners[2], -1, -1, 1);
    ExpectV3d(camera->frustumCorners[4], 10, 10, 10);
    ExpectV3d(camera->frustumPlanes[0].normal, 0, 0, 1);
    // Normals point out of the frustum, and a point is outside when its dot product with the
    // normal exceeds the distance. For the far plane z = 12 gives 12 > 10; for the near plane,
    // with normal -z, z = 0.5 gives -0.5 > -1.
    EXPECT_FLOAT_EQ(camera->frustumPlanes[0].distance, 10.0f);
    ExpectV3d(camera->frustumPlanes[1].normal, 0, 0, -1);
    EXPECT_FLOAT_EQ(camera->frustumPlanes[1].distance, -1.0f);
    // Holds whether the normal's z is positive: 0 for the near plane, 1 for the far plane.
    EXPECT_EQ(camera->frustumPlanes[1].positiveZ, 0);
    EXPECT_EQ(camera->frustumPlanes[0].positiveZ, 1);
    ExpectV3d(camera->frustumBoundBox.sup, 10, 10, 10);
    ExpectV3d(camera->frustumBoundBox.inf, -10, -10, 1);
    // Every side plane leans outwards at 45 degrees.
    for (int i = 2; i < 6; ++i) {
        EXPECT_NEAR(camera->frustumPlanes[i].normal.z, -0.70710678f, kEps) << i;
        // The side planes pass through the camera's position, here the origin, so their distance
        // is 0.
        EXPECT_NEAR(camera->frustumPlanes[i].distance, 0.0f, kEps) << i;
    }

    struct Case {
        QvV3d center;
        float radius;
        int32_t expected;
    };
    // The centre's distance from a plane is weighed against the radius. For (8, 0, 5) the side
    // plane x = z gives (8 - 5) * 0.707 = 2.12, more than the radius 1, so it is outside; (5, 0,
    // 5) lies on that plane and is cut by it.
    const Case cases[] = {
        {{0, 0, 5}, 1, qvFRUSTUMINSIDE},   {{0, 0, 10}, 1, qvFRUSTUMBOUNDARY},
        {{0, 0, 12}, 1, qvFRUSTUMOUTSIDE}, {{0, 0, 0.5f}, 0.25f, qvFRUSTUMOUTSIDE},
        {{5, 0, 5}, 0.5f, qvFRUSTUMBOUNDARY}, {{8, 0, 5}, 1, qvFRUSTUMOUTSIDE},
    };
    for (const Case& c : cases) {
        const QvSphere sphere = {c.center, c.radius};
        EXPECT_EQ(QvCameraFrustumTestSphere(camera, &sphere), c.expected)
            << c.center.x << " " << c.center.z;
    }
}

TEST_F(QvCameraTest, PerspectiveViewMatrixMapsTheWindow) {
    QvCamera* camera = SyncedCamera(qvPERSPECTIVE);
    QvV3d out;
    // Both points are at depth 1, where a division by z changes nothing, so x and y can be read
    // directly as window positions. The centre maps to one half and the corner at +x, +y to 0, so
    // both axes run backwards.
    const QvV3d centre = {0, 0, 1}, corner = {1, 1, 1};
    QvV3dTransformPoint(&out, &centre, QvCameraGetViewMatrix(camera));
    ExpectV3d(out, 0.5f, 0.5f, 1);
    QvV3dTransformPoint(&out, &corner, QvCameraGetViewMatrix(camera));
    ExpectV3d(out, 0, 0, 1);
}

TEST_F(QvCameraTest, ParallelFrustumAndViewMatrix) {
    QvCamera* camera = SyncedCamera(qvPARALLEL);
    ExpectV3d(camera->frustumCorners[0], 1, 1, 1);
    // Without perspective the far corner keeps the near corner's x and y.
    ExpectV3d(camera->frustumCorners[4], 1, 1, 10);
    // Planes 2 and 4 face -x and +x. Both have distance 1 since each lies one unit from the axis
    // along its own normal.
    ExpectV3d(camera->frustumPlanes[2].normal, -1, 0, 0, kEps);
    EXPECT_NEAR(camera->frustumPlanes[2].distance, 1.0f, kEps);
    ExpectV3d(camera->frustumPlanes[4].normal, 1, 0, 0, kEps);
    EXPECT_NEAR(camera->frustumPlanes[4].distance, 1.0f, kEps);

    QvCamera* wide = SyncedCamera(qvPARALLEL, {2.0f, 2.0f});
    QvV3d out;
    // With a half width of 2 the mapping is x' = 0.5 - x / 4, so 2 gives 0 and -2 gives 1. Depth 5
    // passes through and does not affect x.
    const QvV3d right = {2, 0, 5}, left = {-2, 0, 5};
    QvV3dTransformPoint(&out, &right, QvCameraGetViewMatrix(wide));
    ExpectV3d(out, 0, 0.5f, 5);
    QvV3dTransformPoint(&out, &left, QvCameraGetViewMatrix(wide));
    ExpectV3d(out, 1, 0.5f, 5);
}

TEST_F(QvCameraTest, DepthMappingPlacesClipPlanesJustInsideTheScreenRange) {
    const float n = QvIm2DGetNearScreenZ(), f = QvIm2DGetFarScreenZ();
    for (int32_t projection : {qvPERSPECTIVE, qvPARALLEL}) {
        // This camera has no frame and is never synchronised, so the mapping read below must come
        // from the setters alone.
        QvCamera* camera = NewCamera();
        QvCameraSetProjection(camera, projection);
        QvCameraSetNearClipPlane(camera, 2.0f);
        QvCameraSetFarClipPlane(camera, 50.0f);
        const bool persp = projection == qvPERSPECTIVE;
        // Perspective depth is linear in 1/z, parallel depth in z itself. Near 2 and far 50
        // therefore enter as 0.5 and 0.02, or as 2 and 50.
        const float zn = persp ? 1.0f / 2.0f : 2.0f, zf = persp ? 1.0f / 50.0f : 50.0f;
        // Both clip planes are moved inwards by a ten-thousandth of the screen range. With a range
        // of 0 to 1 they would land on 0.0001 and 0.9999.
        EXPECT_NEAR(camera->zScale * zn + camera->zShift, n + 0.0001f * (f - n), 1e-5f);
        EXPECT_NEAR(camera->zScale * zf + camera->zShift, f - 0.0001f * (f - n), 1e-5f);
    }
}

TEST_F(QvCameraTest, SettersMarkTheFrameExceptFogDistance) {
    QvCamera* camera = NewCamera();
    QvFrame* frame = NewFrame();
    QvCameraSetFrame(camera, frame);
    // Attaching the frame leaves it marked; syncing clears that, so a mark seen later comes from
    // the setter under test.
    _qvFrameSyncDirty();
    ASSERT_EQ(QvFrameDirty(frame), 0u);
    QvCameraSetFogDistance(camera, 7.0f);
    EXPECT_EQ(QvFrameDirty(frame), 0u);
    EXPECT_FLOAT_EQ(QvCameraGetFogDistance(camera), 7.0f);
    QvCameraSetNearClipPlane(camera, 0.5f);
    EXPECT_NE(QvFrameDirty(frame), 0u);
}

TEST_F(QvCameraTest, ArgumentChecksAreReported) {
    QvCamera* camera = NewCamera();
    // Just x is out of range, so the report must name x.
    const QvV2d flat = {0.0f, 1.0f};
    QvCameraSetViewWindow(camera, &flat);
    QvCameraSetNearClipPlane(camera, 0.0f);
    QvRaster* z = NewRaster(64, 16, qvRASTERTYPEZBUFFER);
    QvCameraSetRaster(camera, z);
    // The window is bad as well, but the camera is checked first and the call goes no further: one
    // report, not two.
    QvCameraSetViewWindow(nullptr, &flat);
    const std::vector<std::string> asserts = Asserts();
    const char* expected[] = {
        "viewWindow->x > 0.0f", "nearClip > 0.0f",
        "(raster->cType == qvRASTERTYPECAMERA) || (raster->cType == qvRASTERTYPECAMERATEXTURE)",
        "camera"};
    ASSERT_EQ(asserts.size(), test::Reported(4));
    if constexpr (test::kReportsChecks) {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NE(asserts[i].find(expected[i]), std::string::npos) << asserts[i];
    }
}

TEST_F(QvCameraTest, InvalidProjectionIsAnErrorAndChangesNothing) {
    QvCamera* camera = NewCamera();
    // Moves away from the default perspective first, so that falling back to the default would not
    // pass for leaving the value unchanged.
    QvCameraSetProjection(camera, qvPARALLEL);
    EXPECT_EQ(QvCameraSetProjection(camera, 3), nullptr);
    EXPECT_EQ(QvCameraGetProjection(camera), qvPARALLEL);
    // Unlike the argument checks above, this is reported as an error and leaves an error code to
    // be read.
    EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "Invalid projection type specified"));
    EXPECT_EQ(PendingError().errorCode, E_QV_BADPARAM);
}

TEST_F(QvCameraTest, CloneSharesFrameAndRasters) {
    QvCamera* camera = NewCamera();
    QvFrame* frame = NewFrame();
    QvRaster* buffer = NewRaster(32, 32, qvRASTERTYPECAMERA);
    QvRaster* z = NewRaster(32, 32, qvRASTERTYPEZBUFFER);
    QvCameraSetFrame(camera, frame);
    QvCameraSetRaster(camera, buffer);
    QvCameraSetZRaster(camera, z);
    QvCameraSetFarClipPlane(camera, 30.0f);
    QvCameraSetProjection(camera, qvPARALLEL);

    QvCamera* clone = QvCameraClone(camera);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(QvCameraGetFrame(clone), frame);
    EXPECT_EQ(QvCameraGetRaster(clone), buffer);
    EXPECT_EQ(QvCameraGetZRaster(clone), z);
    EXPECT_FLOAT_EQ(QvCameraGetFarClipPlane(clone), 30.0f);
    EXPECT_EQ(QvCameraGetProjection(clone), qvPARALLEL);
    EXPECT_FLOAT_EQ(clone->zScale, camera->zScale);

    // Destroyed by hand because QvCameraClone does not go through NewCamera. The frame and rasters
    // are shared, so they have to outlive the clone.
    EXPECT_TRUE(QvCameraDestroy(clone));
    EXPECT_EQ(QvCameraGetFrame(camera), frame);
    EXPECT_EQ(QvCameraGetRaster(camera), buffer);
    // The source still syncs through the frame after the clone left it.
    _qvFrameSyncDirty();
    // The sync before this left nothing dirty, so the true result of the next one comes from this
    // mark.
    QvFrameUpdateObjects(frame);
    EXPECT_TRUE(_qvFrameSyncDirty());
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvCameraTest, BeginAndEndUpdateBracketTheCurrentCamera) {
    QvCamera* camera = NewCamera();
    QvFrame* frame = NewFrame();
    QvCameraSetFrame(camera, frame);
    QvCameraSetRaster(camera, NewRaster(64, 48, qvRASTERTYPECAMERA));
    QvCameraSetZRaster(camera, NewRaster(64, 48, qvRASTERTYPEZBUFFER));
    // The near corner is then at z = -5 + 0.05 = -4.95, with x and y at 1 * 0.05 from the default
    // near plane and window.
    const QvV3d move = {0, 0, -5};
    QvFrameTranslate(frame, &move, qvCOMBINE_REPLACE);

    // No explicit sync comes before this; beginning the update does it, as the clean frame and
    // moved corner below show.
    EXPECT_EQ(QvCameraBeginUpdate(camera), camera);
    EXPECT_EQ(QvCameraGetCurrentCamera(), camera);
    // The update brought the camera's frame and frustum up to date.
    EXPECT_EQ(QvFrameDirty(frame), 0u);
    ExpectV3d(camera->frustumCorners[0], 0.05f, 0.05f, -4.95f);

    QvRGBA black = {0, 0, 0, 255};
    // Clearing inside the bracket is reported but still returns the camera, so the return value
    // does not reveal the misuse.
    EXPECT_EQ(QvCameraClear(camera, &black, qvCAMERACLEARIMAGE), camera);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "!inCameraBeginEndUpdate"));

    EXPECT_EQ(QvCameraEndUpdate(camera), camera);
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);
}

TEST_F(QvCameraTest, BeginUpdateWithoutFrameBufferFailsWithoutTheDevice) {
    QvCamera* camera = NewCamera();
    QvCameraSetFrame(camera, NewFrame());
    // A missing frame buffer is caught by an assertion, while a missing frame, further down, sets
    // an error code. After either failure there is no current camera, so no end call is due.
    EXPECT_EQ(QvCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "camera->frameBuffer"));

    // A frame buffer but no frame: nothing to place the view with.
    QvCamera* loose = NewCamera();
    QvCameraSetRaster(loose, NewRaster(16, 16, qvRASTERTYPECAMERA));
    EXPECT_EQ(QvCameraBeginUpdate(loose), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOFRAME);
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);
}

TEST_F(QvCameraTest, CameraFrameMustBeOrthonormal) {
    QvCamera* camera = NewCamera();
    QvFrame* frame = NewFrame();
    QvCameraSetFrame(camera, frame);
    QvCameraSetRaster(camera, NewRaster(16, 16, qvRASTERTYPECAMERA));

    // Orthonormal rows without the flags: a message at most once per run.
    QvMatrix* m = QvFrameGetMatrix(frame);
    QvMatrixUpdate(m);
    // The matrix was changed through its pointer, so the frame is told separately that its objects
    // need updating.
    QvFrameUpdateObjects(frame);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
        QvCameraEndUpdate(camera);
    }
    // At most one and not exactly one: an earlier update in the same run may already have used up
    // the message.
    EXPECT_LE(Messages().size(), 1u);
    EXPECT_TRUE(Asserts().empty());

    // Doubling x gives the first row length 2, so the axes are still perpendicular but no longer
    // all of unit length.
    const QvV3d stretch = {2, 1, 1};
    QvFrameScale(frame, &stretch, qvCOMBINE_REPLACE);
    // Drops the reports of the first half, since OnlyReport expects a single one.
    debug.reports.clear();
    ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "TRUE == CameraFrameIsOrthonormal"));
    // The stretched frame was reported but the update began all the same, so it has to be ended.
    QvCameraEndUpdate(camera);
}

TEST_F(QvCameraTest, ClearChecksItsArguments) {
    QvCamera* camera = NewCamera();
    QvCameraSetRaster(camera, NewRaster(16, 16, qvRASTERTYPECAMERA));
    // A colour is required when the image is among the things to clear; with the z flag alone, as
    // below, null is accepted.
    EXPECT_EQ(QvCameraClear(camera, nullptr, qvCAMERACLEARIMAGE), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "color || ((~clearMode) & qvCAMERACLEARIMAGE)"));
    debug.reports.clear();
    EXPECT_EQ(QvCameraClear(camera, nullptr, qvCAMERACLEARZ), camera);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvCameraTest, PluginDataIsConstructedAndValidated) {
    QvCamera* camera = NewCamera();
    EXPECT_TRUE(QvCameraValidatePlugins(camera));
    // Registration waits for a closed module.
    EXPECT_EQ(QvCameraRegisterPlugin(4, 0x1234, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "!cameraModule.numInstances"));
}

}  // namespace
