#include "vandre/tool/2d/qz2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/qvengine.h"

namespace {

using Qz2dStateTest = test::Toolkit2dTest;

Qz2dToolkitState& State() { return qz2dToolkitState; }

TEST_F(Qz2dStateTest, OpenSetsTheStateFromTheCamera) {
    const Qz2dToolkitState& s = State();
    EXPECT_FLOAT_EQ(s.viewWidth, 1.0f);
    EXPECT_FLOAT_EQ(s.viewHeight, 0.75f);
    EXPECT_FLOAT_EQ(s.rasterWidth, 640.0f);
    float x, y, w, h;
    ASSERT_TRUE(Qz2dDeviceGetMetric(&x, &y, &w, &h));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(w, 1.3333334f);
    EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(s.flatness, 0.5f);
    EXPECT_EQ(s.layerDepth, 1.0f);
    EXPECT_EQ(s.flattenDepth, 7);
    EXPECT_EQ(s.ctmTop, 0);
    EXPECT_NE(s.ctmStack[0], nullptr);
    EXPECT_EQ(s.ctmStack[1], nullptr);
    for (int i = 0; i < qz2dSTRIPINDICES; ++i) ASSERT_EQ(s.stripIndices[i], i);
    EXPECT_EQ(Qz2dDeviceGetCamera(), camera);
    EXPECT_NE(s.scratchPath, nullptr);
    EXPECT_NE(s.vertexBuffer, nullptr);
}

TEST_F(Qz2dStateTest, MetricFillsTheView) {
    ASSERT_TRUE(Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f));
    EXPECT_EQ(State().ctmTop, 0);
    const QvV3d origin = Map(0.0f, 0.0f), corner = Map(640.0f, 480.0f);
    EXPECT_NEAR(origin.x, 0.5f, 1e-6f);
    EXPECT_NEAR(origin.y, -0.375f, 1e-6f);
    EXPECT_NEAR(corner.x, -0.5f, 1e-6f);
    EXPECT_NEAR(corner.y, 0.375f, 1e-6f);

    // One pixel is one metric unit here; the view's corner is the origin.
    QvV2d xStep, yStep, corner2d;
    ASSERT_TRUE(Qz2dDeviceGetStep(&xStep, &yStep, &corner2d));
    EXPECT_NEAR(xStep.x, 1.0f, 1e-4f);
    EXPECT_NEAR(xStep.y, 0.0f, 1e-6f);
    EXPECT_NEAR(yStep.y, 1.0f, 1e-4f);
    EXPECT_NEAR(corner2d.x, 0.0f, 1e-4f);
    EXPECT_NEAR(corner2d.y, 0.0f, 1e-4f);
    EXPECT_NEAR(_qz2dGetTolerance(), 0.25f, 1e-5f);  // half a pixel, squared

    // The CTM acts before the metric.
    Qz2dCTMPush();
    Qz2dCTMTranslate(320.0f, 240.0f);
    Qz2dCTMScale(2.0f, 2.0f);
    const QvV3d centre = Map(0.0f, 0.0f), moved = Map(10.0f, 0.0f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.x, -20.0f / 640.0f, 1e-6f);
    EXPECT_NEAR(_qz2dGetTolerance(), 0.0625f, 1e-6f);
    Qz2dCTMPop();
}

TEST_F(Qz2dStateTest, StackHoldsThirtyTwoLevelsMadeOnFirstUse) {
    // A slot whose matrix cannot be made refuses the push and keeps the level.
    const QvFreeListAllocFunction alloc = QVSRCGLOBAL(objectAlloc);
    QVSRCGLOBAL(objectAlloc) = [](QvFreeList*, uint32_t) -> void* { return nullptr; };
    EXPECT_FALSE(Qz2dCTMPush());
    QVSRCGLOBAL(objectAlloc) = alloc;
    EXPECT_EQ(State().ctmTop, 0);
    EXPECT_EQ(State().ctmStack[1], nullptr);

    for (int i = 1; i < qz2dCTMSTACKDEPTH; ++i) {
        EXPECT_EQ(State().ctmStack[i], nullptr) << i;
        ASSERT_TRUE(Qz2dCTMPush()) << i;
    }
    EXPECT_EQ(State().ctmTop, 31);
    EXPECT_FALSE(Qz2dCTMPush());
    EXPECT_EQ(State().ctmTop, 31);
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    EXPECT_FALSE(_qz2dCTMPush(&m));
    EXPECT_FALSE(_qz2dCTMSet(&m));
    for (int i = 1; i < qz2dCTMSTACKDEPTH; ++i) ASSERT_TRUE(Qz2dCTMPop()) << i;
    EXPECT_FALSE(Qz2dCTMPop());
    EXPECT_EQ(State().ctmTop, 0);
    EXPECT_NE(State().ctmStack[31], nullptr);  // kept until close

    // _qz2dCTMPush puts the given matrix first; _qz2dCTMSet replaces.
    Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f);
    Qz2dCTMTranslate(100.0f, 0.0f);
    const QvV3d scale = {2.0f, 2.0f, 1.0f};
    QvMatrixScale(&m, &scale, qvCOMBINE_REPLACE);
    ASSERT_TRUE(_qz2dCTMPush(&m));
    EXPECT_NEAR(Map(10.0f, 0.0f).x, Map(0.0f, 0.0f).x - 20.0f / 640.0f, 1e-6f);
    EXPECT_NEAR(Map(0.0f, 0.0f).x, 0.5f - 100.0f / 640.0f, 1e-6f);
    ASSERT_TRUE(_qz2dCTMSet(&m));
    EXPECT_NEAR(Map(0.0f, 0.0f).x, 0.5f, 1e-6f);
    EXPECT_TRUE(_qz2dCTMGetWinding());  // 2D x runs along -x of view space
    Qz2dCTMScale(-1.0f, 1.0f);
    EXPECT_FALSE(_qz2dCTMGetWinding());
}

TEST_F(Qz2dStateTest, CachesRebuildAfterChangesAndTheWorldMatrixEveryTime) {
    QvMatrix* m = _qz2dCTMGet();
    ASSERT_NE(m, nullptr);
    // A poisoned cache survives queries: nothing changed.
    State().ctmToCamera.pos.x = 99.0f;
    EXPECT_EQ(_qz2dCTMGet()->pos.x, 99.0f);
    _qz2dGetTolerance();
    State().tolerance = 7.0f;
    EXPECT_EQ(_qz2dGetTolerance(), 7.0f);
    Qz2dCTMSetIdentity();
    EXPECT_EQ(_qz2dCTMGet()->pos.x, 0.5f);
    EXPECT_NE(_qz2dGetTolerance(), 7.0f);

    // The camera's frame is read on every request.
    const QvV3d move = {0.0f, 0.0f, 10.0f};
    QvFrameTranslate(QvCameraGetFrame(camera), &move, qvCOMBINE_REPLACE);
    EXPECT_EQ(_qz2dCTMGet()->pos.z, 10.0f);
    const float before = _qz2dGetTolerance();
    EXPECT_TRUE(Qz2dDeviceSetLayerDepth(2.0f));
    EXPECT_NEAR(_qz2dCTMGet()->pos.x, 1.0f, 1e-6f);  // the plane is twice as far
    EXPECT_NEAR(_qz2dGetTolerance(), before, 1e-9f);  // the same pixels in CTM units
}

TEST_F(Qz2dStateTest, ParallelCameraKeepsTheMappingButScalesTheTolerance) {
    QvCameraSetProjection(camera, qvPARALLEL);
    Qz2dDeviceSetCamera(camera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f);
    const QvV3d before = Map(640.0f, 480.0f);
    const float tolerance = _qz2dGetTolerance();
    QvV2d xStep, yStep, origin;
    Qz2dDeviceGetStep(&xStep, &yStep, &origin);
    ASSERT_TRUE(Qz2dDeviceSetLayerDepth(2.0f));
    const QvV3d after = Map(640.0f, 480.0f);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    QvV2d xStep2, yStep2, origin2;
    Qz2dDeviceGetStep(&xStep2, &yStep2, &origin2);
    EXPECT_EQ(xStep2.x, xStep.x);
    Qz2dDeviceSetFlat(0.25f);  // forces the tolerance to be measured again
    Qz2dDeviceSetFlat(0.5f);
    EXPECT_NEAR(_qz2dGetTolerance(), 4.0f * tolerance, 1e-5f);
}

TEST_F(Qz2dStateTest, RefusalsChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {0.0f, -1.0f, nan}) {
        EXPECT_FALSE(Qz2dDeviceSetFlat(bad));
        EXPECT_FALSE(Qz2dDeviceSetLayerDepth(bad));
    }
    EXPECT_EQ(State().flatness, 0.5f);
    EXPECT_EQ(State().layerDepth, 1.0f);
    EXPECT_TRUE(Asserts().empty());

    // A metric of no size, and one on a full stack (its push would fail and
    // its pop take the caller's level).
    EXPECT_FALSE(Qz2dDeviceSetMetric(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, -1.0f));
    for (int i = 1; i < qz2dCTMSTACKDEPTH; ++i) Qz2dCTMPush();
    Qz2dCTMTranslate(5.0f, 0.0f);
    EXPECT_FALSE(Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f));
    EXPECT_EQ(State().ctmTop, 31);
    EXPECT_EQ(_qz2dCTMGetDirect()->pos.x, 5.0f);
    EXPECT_EQ(AssertTexts(), test::Reported({"w > 0", "h > 0", "ctmTop < 31"}));
    float x, y, w, h;
    Qz2dDeviceGetMetric(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(w, 1.3333334f);
}

TEST_F(Qz2dStateTest, WithoutACameraTransformsAssertAndFail) {
    EXPECT_FALSE(Qz2dDeviceSetCamera(nullptr));
    EXPECT_EQ(Qz2dDeviceGetCamera(), nullptr);
    debug.reports.clear();
    QvMatrix m;
    EXPECT_EQ(_qz2dCTMGet(), nullptr);
    EXPECT_EQ(Qz2dCTMRead(&m), nullptr);
    EXPECT_FALSE(Qz2dVisible(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_FALSE(Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(_qz2dGetTolerance(), 0.0f);
    for (const std::string& text : AssertTexts()) EXPECT_EQ(text, "qz2dToolkitState.camera");
    EXPECT_EQ(AssertTexts().size(), test::Reported(5));
}

TEST_F(Qz2dStateTest, VisibilityCodesAndClipPath) {
    Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f);
    struct Case {
        float x, y, w, h;
        bool visible;
    } cases[] = {
        {700.0f, 0.0f, 50.0f, 50.0f, false},     // right
        {-100.0f, 0.0f, 50.0f, 50.0f, false},    // left
        {0.0f, 500.0f, 50.0f, 50.0f, false},     // above
        {-10.0f, -10.0f, 700.0f, 500.0f, true},  // contains the view
        {600.0f, 400.0f, 100.0f, 100.0f, true},  // across a corner
        {-100.0f, -100.0f, 90.0f, 600.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qz2dVisible(c.x, c.y, c.w, c.h), c.visible) << c.x << "," << c.y;

    Qz2dPath* path = Qz2dPathCreate();
    Qz2dPathRect(path, 1.0f, 1.0f, 2.0f, 2.0f);
    Qz2dPathMoveto(path, 5.0f, 5.0f);
    ASSERT_TRUE(Qz2dDeviceGetClippath(path));
    EXPECT_EQ(path->next, nullptr);
    EXPECT_EQ(Points(path), (std::vector<std::string>{"0:640,0", "1:640,480", "1:0,480", "1:0,0",
                                                      "1:640,0"}));
    EXPECT_TRUE(path->closed);
    Qz2dPathDestroy(path);
}

QvCamera* g_endedBy = nullptr;
int g_ends = 0;
QvCamera* RecordEnd(QvCamera* c) {
    g_endedBy = c;
    ++g_ends;
    return c;
}
QvCamera* OtherEnd(QvCamera* c) { return c; }

TEST_F(Qz2dStateTest, EndUpdateHookIsKeptPerCameraAndPutBack) {
    QvCamera* first = MakeCamera(320, 240);
    QvCamera* second = MakeCamera(640, 480);
    first->endUpdate = RecordEnd;
    second->endUpdate = OtherEnd;
    ASSERT_TRUE(Qz2dDeviceSetCamera(first));
    EXPECT_EQ(first->endUpdate, PS2CameraEndUpdate2d);
    ASSERT_TRUE(Qz2dDeviceSetCamera(first));  // twice: the hook once, the saved one kept
    g_ends = 0;
    EXPECT_EQ(first->endUpdate(first), first);
    EXPECT_EQ(g_ends, 1);
    EXPECT_EQ(g_endedBy, first);

    // Another camera gets its own callback saved; the first gets its back.
    ASSERT_TRUE(Qz2dDeviceSetCamera(second));
    EXPECT_EQ(first->endUpdate, RecordEnd);
    EXPECT_EQ(second->endUpdate, PS2CameraEndUpdate2d);
    g_ends = 0;
    second->endUpdate(second);
    EXPECT_EQ(g_ends, 0);  // the second never calls the first's callback
    EXPECT_FLOAT_EQ(State().rasterWidth, 640.0f);

    // A camera without a raster changes nothing.
    QvCamera* bare = QvCameraCreate();
    EXPECT_FALSE(Qz2dDeviceSetCamera(bare));
    EXPECT_EQ(Qz2dDeviceGetCamera(), second);
    QvCameraDestroy(bare);

    // Close unbinds and puts the callback back.
    Qz2dClose();
    EXPECT_EQ(second->endUpdate, OtherEnd);
    EXPECT_EQ(Qz2dDeviceGetCamera(), nullptr);
    ASSERT_TRUE(Qz2dOpen(camera));
}

}  // namespace

namespace {

Qz2dPath* g_keptPath = nullptr;
int g_closeHooks = 0;
// Gives back a path kept across frames: the path module is still open.
void ReleaseKeptPath() {
    ++g_closeHooks;
    EXPECT_TRUE(Qz2dPathDestroy(g_keptPath));
    g_keptPath = nullptr;
}
void OtherCloseHook() { ++g_closeHooks; }

TEST_F(Qz2dStateTest, TheCloseHookRunsFirstAndOnce) {
    g_closeHooks = 0;
    g_keptPath = Qz2dPathCreate();
    ASSERT_NE(g_keptPath, nullptr);
    ASSERT_NE(Qz2dPathRect(g_keptPath, 0.0f, 0.0f, 1.0f, 1.0f), nullptr);
    EXPECT_TRUE(Qz2dSetCloseHook(ReleaseKeptPath));
    EXPECT_TRUE(Qz2dSetCloseHook(ReleaseKeptPath));  // already the hook
    EXPECT_FALSE(Qz2dSetCloseHook(OtherCloseHook));   // another is refused
    Qz2dClose();
    EXPECT_EQ(g_closeHooks, 1);
    EXPECT_EQ(g_keptPath, nullptr);
    ASSERT_TRUE(Qz2dOpen(camera));
    // The hook went with the close: the next one is taken, and the fixture's
    // close runs only it.
    EXPECT_TRUE(Qz2dSetCloseHook(OtherCloseHook));
    Qz2dClose();
    EXPECT_EQ(g_closeHooks, 2);
    ASSERT_TRUE(Qz2dOpen(camera));
}

}  // namespace
