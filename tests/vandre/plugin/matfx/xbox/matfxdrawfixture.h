#pragma once

// The world device test rasterising, with the material-effects plug-in
// attached: one turned atomic at a time placed in front of the camera and
// drawn through the plug-in's pipeline, with textures of known pixels; all
// destroyed after the test.

#include <cstdint>

#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace test {

class MatFXDrawTest : public XbGoldenTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpMatFXPluginAttach());
    }
    void SetUp() override {
        XbGoldenTest::SetUp();
        ASSERT_EQ(MakeWorld(models::BspWorldSpec{}).size(), 4u);
    }
    void TearDown() override {
        RemoveAtomic();
        XbGoldenTest::TearDown();
    }
    // The geometry (its reference taken over) on an atomic with effects
    // enabled, turned and placed at (32, 32, 32) in the world.
    void PlaceAtomic(QpGeometry* geometry) {
        ASSERT_NE(geometry, nullptr);
        atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        QpGeometryDestroy(geometry);
        ASSERT_EQ(QpMatFXAtomicEnableEffects(atomic), atomic);
        atomicFrame = QvFrameCreate();
        const QvV3d yAxis = {0, 1, 0}, xAxis = {1, 0, 0}, at = {32, 32, 32};
        QvFrameRotate(atomicFrame, &yAxis, 35, qvCOMBINE_REPLACE);
        QvFrameRotate(atomicFrame, &xAxis, 25, qvCOMBINE_POST);
        QvFrameTranslate(atomicFrame, &at, qvCOMBINE_POST);
        QpAtomicSetFrame(atomic, atomicFrame);
        QpWorldAddAtomic(world, atomic);
    }
    void RemoveAtomic() {
        if (atomic == nullptr) return;
        QpWorldRemoveAtomic(world, atomic);
        QpAtomicSetFrame(atomic, nullptr);
        QpAtomicDestroy(atomic);
        QvFrameDestroy(atomicFrame);
        atomic = nullptr;
    }
    Image Render() {
        _qvFrameSyncDirty();
        return XbGoldenTest::Draw([](void* a) { QpAtomicRender(static_cast<QpAtomic*>(a)); }, atomic);
    }
    QpMaterial* Material() { return QpGeometryGetMaterial(QpAtomicGetGeometry(atomic), 0); }

    QpAtomic* atomic = nullptr;
    QvFrame* atomicFrame = nullptr;
};

}  // namespace test
