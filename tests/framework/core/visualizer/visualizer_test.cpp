// The render visualizer over a small world: the countdown and gathering
// through "VisualizerCycleTarget", the selection and wrap rules, the camera
// message and the geometry counts.
#include "framework/core/visualizer/visualizer.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "tests/support/resourceload.h"
#include "tools/streamwriter/bspwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "framework/toolkits/world/clumphelper.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

using test::AttributePacketBuilder;

// Answers the visualizer's question with its world, and keeps the camera
// messages' eye and angles.
class WorldAnswer : public CEventHandler {
public:
    WorldAnswer() {
        RegisterMsg(cycle, "VisualizerCycleTarget", "QvUInt32");
        RegisterMsg(camera, "SwitchToVisualizerMode", "QvUInt32");
        LinkMsg(cycle, nullptr);
        LinkMsg(camera, nullptr);
    }
    ~WorldAnswer() override {
        UnLinkMsg(cycle);
        UnLinkMsg(camera);
        UnRegisterMsg(cycle);
        UnRegisterMsg(camera);
    }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id == GetMsgId(cycle)) {
            // The receiver answers in the message's data word.
            const_cast<CMsg&>(msg).Data = reinterpret_cast<uintptr_t>(world);
        } else if (msg.Id == GetMsgId(camera)) {
            const float* d = reinterpret_cast<const float*>(msg.Data);
            sent.push_back(std::vector<float>(d, d + 6));
        }
    }
    QpWorld* world = nullptr;
    std::vector<std::vector<float>> sent;
    CEventId cycle, camera;
};

class VisualizerTest : public test::SimManagerTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUAtomicPluginAttach());
    }
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Visualizer", CreateFromPacket<Visualizer>, sizeof(Visualizer));
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        answer = std::make_unique<WorldAnswer>();
    }
    void TearDown() override {
        sim.reset();
        answer.reset();
        for (QpClump* c : clumps) {
            QpWorldRemoveClump(world, c);
            QpClumpDestroy(c);
        }
        if (world != nullptr) QpWorldDestroy(world);
        test::SimManagerTest::TearDown();
    }
    // A clump of `n` atomics at the position.
    QpClump* AddClump(int32_t n, float x, float y, float z) {
        QpClump* clump = models::SharedGeometryClump(n);
        const QvV3d at{x, y, z};
        QvFrameTranslate(QpClumpGetFrame(clump), &at, qvCOMBINE_REPLACE);
        QpWorldAddClump(world, clump);
        // Atomics join their world sectors when their frames synchronise.
        _qvFrameSyncDirty();
        clumps.push_back(clump);
        return clump;
    }
    Visualizer* Make() {
        AttributePacketBuilder b;
        b.Create("Visualizer").Instance(test::kGuidA).CreationFlags(1).Section("Visualizer");
        const std::vector<uint8_t> bytes = b.Build();
        return static_cast<Visualizer*>(sim->CreateEntityFromPacket(test::AsPacket(bytes), 0));
    }
    static void Tick(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t(i)));
    }
    QpWorld* world = nullptr;
    std::vector<QpClump*> clumps;
    std::unique_ptr<WorldAnswer> answer;
};

TEST_F(VisualizerTest, GathersAfterTwentyTicksAndSelectsTheThirdClump) {
    for (int i = 0; i < 3; ++i) AddClump(2, 10.0f + 10.0f * float(i), 10, 10);
    answer->world = world;
    Visualizer* v = Make();
    ASSERT_NE(v, nullptr);
    Tick(19);
    EXPECT_EQ(v->GetNumClumps(), 0);
    EXPECT_TRUE(answer->sent.empty());
    Tick(1);
    EXPECT_EQ(v->GetNumClumps(), 3);
    // One step in the gathering, one more when the countdown ends.
    EXPECT_EQ(v->GetClumpIndex(), 2);
    EXPECT_EQ(v->GetAtomicIndex(), -1);
    ASSERT_EQ(answer->sent.size(), 2u);
    // The camera frames the clump's sphere from 36 degrees up, turned about.
    QvSphere sphere;
    ASSERT_TRUE(ClumpGetWorldBoundingSphere(v->GetClump(2), &sphere));
    const float d = sphere.radius * 1.25f + 0.5f;
    const std::vector<float>& eye = answer->sent.back();
    EXPECT_FLOAT_EQ(eye[0], sphere.center.x);
    EXPECT_NEAR(eye[1], sphere.center.y + std::sin(0.62831855f) * d, 1e-5f);
    EXPECT_NEAR(eye[2], sphere.center.z + std::cos(0.62831855f) * d, 1e-5f);
    EXPECT_FLOAT_EQ(eye[3], 0.62831855f);
    EXPECT_FLOAT_EQ(eye[4], 3.1415927f);
    EXPECT_FLOAT_EQ(eye[5], 0.0f);
}

TEST_F(VisualizerTest, SelectionWrapsAndAClumpChangeResetsTheAtomic) {
    AddClump(2, 10, 10, 10);
    AddClump(3, 30, 10, 10);
    answer->world = world;
    Visualizer* v = Make();
    Tick(20);
    ASSERT_EQ(v->GetNumClumps(), 2);
    ASSERT_EQ(v->GetClumpIndex(), 0);
    v->SelectClump(-1);
    EXPECT_EQ(v->GetClumpIndex(), 1);
    v->SelectClump(1);
    EXPECT_EQ(v->GetClumpIndex(), 0);
    const int32_t n = QpClumpGetNumAtomics(v->GetClump(0));
    v->SelectAtomic(-1);  // below -1: the last atomic
    EXPECT_EQ(v->GetAtomicIndex(), n - 1);
    v->SelectAtomic(1);  // past the last: the whole clump
    EXPECT_EQ(v->GetAtomicIndex(), -1);
    v->SelectAtomic(1);
    EXPECT_EQ(v->GetAtomicIndex(), 0);
    v->SelectClump(1);
    EXPECT_EQ(v->GetAtomicIndex(), -1);

    // The lines step with wrap; line 2 toggles tracking.
    v->NextLine(-1);
    EXPECT_EQ(v->GetLine(), 2);
    v->ChangeValue(1);
    EXPECT_TRUE(v->GetTrackAtomic());
    v->NextLine(1);
    EXPECT_EQ(v->GetLine(), 0);
}

TEST_F(VisualizerTest, TrackingFramesTheAtomicAndCountsFollowTheSelection) {
    QpClump* clump = AddClump(3, 20, 20, 20);
    answer->world = world;
    Visualizer* v = Make();
    Tick(20);
    ASSERT_EQ(v->GetNumClumps(), 1);
    int32_t materials, triangles;
    v->CountGeometry(&materials, &triangles);
    QpAtomic* first = Visualizer::GetClumpAtomic(clump, 0);
    ASSERT_NE(first, nullptr);
    const QpGeometry* geometry = QpAtomicGetGeometry(first);
    EXPECT_EQ(triangles, 3 * QpGeometryGetNumTriangles(geometry));
    EXPECT_EQ(materials, 3 * QpGeometryGetNumMaterials(geometry));
    EXPECT_EQ(Visualizer::GetClumpAtomic(clump, 3), nullptr);
    EXPECT_EQ(Visualizer::GetClumpAtomic(clump, -1), nullptr);

    v->NextLine(2);  // track atomic
    v->ChangeValue(1);
    v->SelectAtomic(1);  // atomic 0
    v->CountGeometry(&materials, &triangles);
    EXPECT_EQ(triangles, QpGeometryGetNumTriangles(geometry));
    const QvSphere sphere = *QpAtomicGetWorldBoundingSphere(first);
    const float d = sphere.radius * 2.5f + 0.5f;
    EXPECT_FLOAT_EQ(v->GetTargetCentre().x, sphere.center.x);
    EXPECT_NEAR(v->GetCameraOffset().z, std::cos(0.62831855f) * d, 1e-5f);
}

TEST_F(VisualizerTest, AnEmptyWorldOrNoAnswerLeavesItInert) {
    Visualizer* v = Make();
    Tick(25);  // nobody answers
    EXPECT_EQ(v->GetNumClumps(), 0);
    EXPECT_NE(reports.Text().find("Cannot get a world"), std::string::npos);
    EXPECT_TRUE(answer->sent.empty());
}

std::vector<QpAtomic*> g_drawn;
QpAtomic* RecordDraw(QpAtomic* atomic) {
    g_drawn.push_back(atomic);
    return atomic;
}

// In visualiser mode the scene pass finds the camera's zone leaf (and so its
// occluders) from the last game camera, while the frustum is the live one;
// the camera is left as it was.
TEST_F(VisualizerTest, TheScenePassCullsWithTheLastGameCameraInVisualiserMode) {
    SceneManager scene;
    CameraManager cameras;
    test::BspWriter w;
    w.mesh = Guid(1, 0, 0, 0);
    w.AddNode({0, 0, 0, 10, 10, 10});
    w.Split(0, {0, 0, 0, 5, 10, 10}, {5, 0, 0, 10, 10, 10});
    auto* zone = static_cast<ImportBSPData*>(test::LoadResource(scene, w.Build(), "zone", "BSP"));
    ASSERT_NE(zone, nullptr);
    QpAtomic* atomic = QpAtomicCreate();
    QvFrame* atomicFrame = QvFrameCreate();
    QpAtomicSetFrame(atomic, atomicFrame);
    atomic->boundingSphere = {{7, 5, 5}, 0.5f};
    QpAtomicSetRenderCallBack(atomic, RecordDraw);
    QpAtomicSetFlags(atomic, qpATOMICRENDER);
    ASSERT_TRUE(scene.AddAtomic(atomic, 0));

    QvCamera* camera = QvCameraCreate();
    QvFrame* frame = QvFrameCreate();
    QvCameraSetFrame(camera, frame);
    // A view of everything: x, y, z within +-100.
    for (uint32_t i = 0; i < 6; ++i) {
        QvFrustumPlane& p = camera->frustumPlanes[i];
        p = {};
        (&p.normal.x)[i / 2] = (i & 1) ? -1.0f : 1.0f;
        p.distance = 100.0f;
    }
    QvFrameGetMatrix(frame)->pos = {2, 5, 5};
    scene.Render(camera);
    EXPECT_EQ(zone->m_pCachedNode, &zone->GetNodes()[1]);
    EXPECT_EQ(g_drawn, std::vector<QpAtomic*>{atomic});

    float eye[6] = {7, 5, 5, 0, 0, 0};
    CEventHandler::SendMsg(CMsg(answer->camera, eye));
    ASSERT_TRUE(cameras.IsVisualizerMode());
    QvFrameGetMatrix(frame)->pos = {7, 5, 5};
    camera->frustumPlanes[0].distance = 3.0f;  // the live view ends at x = 3
    g_drawn.clear();
    ++QVSRCGLOBAL(renderTick);
    scene.Render(camera);
    // The search started from the stored game camera: still the back leaf;
    // the live frustum left the atomic out.
    EXPECT_EQ(zone->m_pCachedNode, &zone->GetNodes()[1]);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(QvFrameGetMatrix(frame)->pos.x, 7.0f);
    EXPECT_EQ(camera->frustumPlanes[0].distance, 3.0f);

    scene.RemoveAtomic(atomic);
    QpAtomicDestroy(atomic);
    QvFrameDestroy(atomicFrame);
    QvCameraSetFrame(camera, nullptr);
    QvCameraDestroy(camera);
    QvFrameDestroy(frame);
    scene.Unload("BSP", zone);
}

}  // namespace
