#pragma once

// A started engine with the framework's atomic extension, a scene manager,
// atomics placed as bare spheres, zone images loaded through the manager,
// and a recording render callback: every QpAtomicRender of a fixture atomic
// is kept in order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/scenemanager/tovuatomic.h"
#include "tests/framework/core/graphics/meshfixture.h"
#include "tests/support/recording.h"
#include "tests/support/resourceload.h"
#include "tools/streamwriter/bspwriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/world/qpclump.h"

namespace test {

inline std::vector<QpAtomic*>& RenderedAtomics() {
    static std::vector<QpAtomic*> rendered;
    return rendered;
}

inline QpAtomic* RecordRender(QpAtomic* atomic) {
    RenderedAtomics().push_back(atomic);
    return atomic;
}

class SceneTest : public MeshEngineTest {
protected:
    void RegisterMeshExtensions() override { ASSERT_TRUE(TOVU::QpTOVUAtomicPluginAttach()); }
    void SetUp() override {
        MeshEngineTest::SetUp();
        ReportAddTarget(0, &reports);
        scene = std::make_unique<SceneManager>();
        RenderedAtomics().clear();
    }
    void TearDown() override {
        for (void* zone : zones) scene->Unload("BSP", zone);
        zones.clear();
        for (QpAtomic* atomic : atomics) {
            scene->RemoveAtomic(atomic);
            QpAtomicDestroy(atomic);
        }
        atomics.clear();
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        frames.clear();
        scene.reset();
        ReportRemoveTarget(0);
        MeshEngineTest::TearDown();
    }

    // An atomic with a frame at the origin and the sphere as its bounds.
    QpAtomic* Sphere(float x, float y, float z, float r) {
        QpAtomic* atomic = QpAtomicCreate();
        QvFrame* frame = QvFrameCreate();
        QpAtomicSetFrame(atomic, frame);
        QpAtomicSetRenderCallBack(atomic, RecordRender);
        Move(atomic, x, y, z, r);
        atomics.push_back(atomic);
        frames.push_back(frame);
        return atomic;
    }
    static void Move(QpAtomic* atomic, float x, float y, float z, float r) {
        atomic->boundingSphere = {{x, y, z}, r};
        atomic->object.object.privateFlags |= qpATOMICPRIVATEWORLDBOUNDDIRTY;
    }
    static TOVUAtomicPluginData* Data(QpAtomic* atomic) { return QpTOVUAtomicGetData(atomic); }
    static std::vector<BSPNode*> NodesOf(QpAtomic* atomic) {
        std::vector<BSPNode*> nodes;
        for (const KdNodeLink* l = Data(atomic)->links; l != nullptr; l = l->next) nodes.push_back(l->node);
        return nodes;
    }

    ImportBSPData* LoadZone(const BspWriter& w, const char* name = "zone") {
        void* zone = LoadResource(*scene, w.Build(), name, "BSP");
        if (zone != nullptr) zones.push_back(zone);
        return static_cast<ImportBSPData*>(zone);
    }
    void UnloadZone(ImportBSPData* zone) {
        scene->Unload("BSP", zone);
        zones.erase(std::find(zones.begin(), zones.end(), zone));
    }
    // A one-leaf zone over the box, with no mesh and no world atomics.
    static BspWriter Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t id = 1) {
        BspWriter w;
        w.mesh = Guid(id, 0, 0, 0);
        w.AddNode({x0, y0, z0, x1, y1, z1});
        return w;
    }

    RecordingAssertHandler asserts;
    RecordingReportTarget reports;
    std::unique_ptr<SceneManager> scene;
    std::vector<void*> zones;
    std::vector<QpAtomic*> atomics;
    std::vector<QvFrame*> frames;
};

}  // namespace test
