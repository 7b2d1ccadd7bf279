#pragma once

// The rendering helpers' fixture: a started engine with the world attached
// over the recording device, a camera updating into a 64 x 64 window (its
// draws recorded, or rasterised for goldens), and clumps of atomics whose
// world bounding spheres are given directly.

#include <gtest/gtest.h>

#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace test {

class RenderHelpersTest : public XbStartedDeviceTest {
protected:
    static constexpr int32_t kSide = 64;

    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
    }
    void SetUp() override {
        XbStartedDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        camera = QvCameraCreate();
        cameraFrame = QvFrameCreate();
        raster = QvRasterCreate(kSide, kSide, 0, qvRASTERTYPECAMERA);
        zRaster = QvRasterCreate(kSide, kSide, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetFrame(camera, cameraFrame);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zRaster);
        debug.reports.clear();
    }
    void TearDown() override {
        QvIm3DEnd();
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        for (QpClump* clump : clumps) QpClumpDestroy(clump);
        QvCameraSetFrame(camera, nullptr);
        QvCameraDestroy(camera);
        QvFrameDestroy(cameraFrame);
        QvRasterDestroy(zRaster);
        QvRasterDestroy(raster);
        XbStartedDeviceTest::TearDown();
    }

    // Clears the window and starts the camera's update.
    void Begin() {
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(camera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
        device.draws.clear();
        device.log.clear();
    }

    struct Sphere {
        QvV3d centre;
        float radius;
    };
    // A clump with one atomic per sphere, each placed by a frame under the
    // clump's, without geometry; destroyed at the end.
    QpClump* Clump(const std::vector<Sphere>& spheres) {
        QpClump* clump = clumps.emplace_back(QpClumpCreate());
        QvFrame* root = QvFrameCreate();
        QpClumpSetFrame(clump, root);
        for (const Sphere& s : spheres) {
            QpAtomic* atomic = QpAtomicCreate();
            atomic->boundingSphere = {{0.0f, 0.0f, 0.0f}, s.radius};
            QvFrame* frame = QvFrameCreate();
            QvFrameTranslate(frame, &s.centre, qvCOMBINE_REPLACE);
            QvFrameAddChild(root, frame);
            QpAtomicSetFrame(atomic, frame);
            QpClumpAddAtomic(clump, atomic);
        }
        return clump;
    }

    QvCamera* camera = nullptr;
    QvFrame* cameraFrame = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zRaster = nullptr;
    std::vector<QpClump*> clumps;
};

}  // namespace test
