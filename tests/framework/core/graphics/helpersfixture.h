#pragma once

// The rendering helpers' fixture: a started engine with the world attached
// over the recording device, a camera updating into a 64 x 64 window (its
// draws recorded, or rasterised for goldens), and clumps of atomics whose
// world bounding spheres are given directly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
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

    // Each vertex of a draw as "x,y,z #AARRGGBB".
    static std::vector<std::string> Vertices(const platform::gfx::DrawCall& draw) {
        std::vector<std::string> out;
        for (const platform::gfx::Vertex& v : draw.vertices) {
            auto byte = [&](int i) { return static_cast<unsigned>(std::lround(v.reg[platform::gfx::D3DVSDE_DIFFUSE][i] * 255.0f)); };
            char text[96];
            std::snprintf(text, sizeof text, "%g,%g,%g #%02X%02X%02X%02X", static_cast<double>(v.reg[0][0]),
                          static_cast<double>(v.reg[0][1]), static_cast<double>(v.reg[0][2]), byte(3), byte(0), byte(1),
                          byte(2));
            out.push_back(text);
        }
        return out;
    }

    QvCamera* camera = nullptr;
    QvFrame* cameraFrame = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zRaster = nullptr;
    std::vector<QpClump*> clumps;
};

}  // namespace test
