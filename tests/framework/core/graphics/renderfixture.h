#pragma once

// A started engine on the software device with the framework's render
// extensions (material records, dynamic lighting, LtMap2, display lists,
// shader plug-in) and the material-effects and skin plug-ins, and atomics of one mesh
// per material drawn through a chosen pipeline with every draw's device
// states recorded.

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/materialrender.h"
#include "tests/support/gfx/drawstates.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace test {

class FrameworkRenderTest : public XbGoldenTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        ASSERT_TRUE(TOVU::QpGeometryFlagPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUMaterialPluginAttach());
        ASSERT_TRUE(TOVU::QpDynamicLightingPluginAttach());
        ASSERT_TRUE(GeometryRenderDataPluginAttach());
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
        ASSERT_TRUE(TOVU::QpShaderPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUAtomicPluginAttach());
        ASSERT_TRUE(TOVU::QpLtMap2PluginAttach());
    }
    void TearDown() override {
        for (QpAtomic* atomic : atomics) {
            QvFrame* frame = QpAtomicGetFrame(atomic);
            QpAtomicSetFrame(atomic, nullptr);
            if (frame != nullptr) QvFrameDestroy(frame);
            QpAtomicDestroy(atomic);
        }
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        XbGoldenTest::TearDown();
    }
    // A textured material of the given framework record.
    QpMaterial* Material(TOVUMaterialPluginData data = {}, QvTexture* texture = nullptr) {
        QpMaterial* material = materials.emplace_back(QpMaterialCreate());
        QpMaterialSetTexture(material, texture);
        *QpTOVUMaterialGetData(material) = data;
        return material;
    }
    // A grid atomic of one mesh per material, 4 units ahead of the camera;
    // `side` vertices a side (0: one more than the materials).
    QpAtomic* Atomic(const std::vector<QpMaterial*>& meshMaterials, int32_t side = 0) {
        const int32_t count = static_cast<int32_t>(meshMaterials.size());
        QpGeometry* geometry = models::GridGeometry(side != 0 ? side : count + 1, meshMaterials.data(), count);
        QpAtomic* atomic = atomics.emplace_back(QpAtomicCreate());
        QpAtomicSetGeometry(atomic, geometry, 0);
        QpGeometryDestroy(geometry);
        QvFrame* frame = QvFrameCreate();
        const QvV3d ahead = {0, 0, 4};
        QvFrameTranslate(frame, &ahead, qvCOMBINE_REPLACE);
        QpAtomicSetFrame(atomic, frame);
        return atomic;
    }
    // The draws of the atomic through the pipeline's node, camera current.
    std::vector<DrawStates> DrawThrough(QpAtomic* atomic, QxPipeline* pipeline) {
        QpAtomicSetPipeline(atomic, pipeline);
        return Recorded([&] {
            EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
            AtomicDefaultRenderCallBack(atomic);
            QvCameraEndUpdate(camera);
        });
    }

    RecordingAssertHandler asserts;
    std::vector<QpAtomic*> atomics;
    std::vector<QpMaterial*> materials;
};

}  // namespace test
