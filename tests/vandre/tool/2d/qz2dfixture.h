#pragma once

// The 2D toolkit opened on a 640 x 480 camera whose view window is
// (0.5, 0.375), over a started engine and the recording graphics device;
// closed again (and every block checked back) at the end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvresource.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/world/qpworld.h"

namespace test {

class Toolkit2dTest : public XbStartedDeviceTest {
protected:
    // Shape geometry and its materials are world objects.
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    void SetUp() override {
        XbStartedDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        // Unlocked shapes draw their atomics, which instance into resources.
        ASSERT_TRUE(QvResourcesSetArenaSize(1u << 20));
        camera = MakeCamera(640, 480);
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(Qz2dOpen(camera));
        debug.reports.clear();
    }
    void TearDown() override {
        EXPECT_FALSE(Qz2dClose());
        for (QvCamera* c : cameras) DestroyCamera(c);
        XbStartedDeviceTest::TearDown();
    }

    // A camera with a frame and a frame buffer, destroyed at the end.
    QvCamera* MakeCamera(int32_t width, int32_t height) {
        QvCamera* c = QvCameraCreate();
        if (c == nullptr) return nullptr;
        QvCameraSetFrame(c, QvFrameCreate());
        QvCameraSetRaster(c, QvRasterCreate(width, height, 0, qvRASTERTYPECAMERA));
        const QvV2d window = {0.5f, 0.375f};
        QvCameraSetViewWindow(c, &window);
        cameras.push_back(c);
        return c;
    }
    static void DestroyCamera(QvCamera* c) {
        QvRaster* raster = QvCameraGetRaster(c);
        QvFrame* frame = QvCameraGetFrame(c);
        QvCameraSetRaster(c, nullptr);
        QvCameraSetFrame(c, nullptr);
        if (raster != nullptr) QvRasterDestroy(raster);
        if (frame != nullptr) QvFrameDestroy(frame);
        QvCameraDestroy(c);
    }

    // A 2D point through the 2D-to-world matrix.
    static QvV3d Map(float x, float y) {
        const QvV3d in = {x, y, 0.0f};
        QvV3d out = {};
        if (const QvMatrix* m = _qz2dCTMGet()) QvV3dTransformPoint(&out, &in, m);
        return out;
    }

    // The nodes of a sub-path as "type:x,y" texts.
    static std::vector<std::string> Points(const Qz2dPath* sub) {
        std::vector<std::string> texts;
        const Qz2dPathNode* nodes = _qz2dSubPathNodes(sub);
        for (int32_t i = 0; i < _qz2dSubPathCount(sub); ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "%u:%g,%g", nodes[i].type, nodes[i].pos.x,
                          nodes[i].pos.y);
            texts.push_back(text);
        }
        return texts;
    }

    QvCamera* camera = nullptr;
    std::vector<QvCamera*> cameras;
};

}  // namespace test
