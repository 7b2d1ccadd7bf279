// The scene manager's visibility pass beside Bullet's dynamic AABB tree:
// - 5,000 boxes in 16 zones (a 4 x 4 grid of 64 x 32 x 64 zones, each a
//   tree of 16 leaves): 250 static world atomics a zone and 1,000 dynamic
//   atomics filed into the leaves their spheres reach;
// - SceneManager::Render for one perspective camera with a counting
//   QpAtomicRender, with no occluder manager (the six frustum planes) and
//   with ten wall occluders ahead of the camera;
// - btDbvt over the same boxes (the dynamic ones as their spheres' boxes):
//   collideKDOP with the same six planes, and collideOCL sorted along the
//   view with the same occluder frusta pruning its descent; each visible
//   leaf is drawn through the same counting QpAtomicRender (and once, for
//   the frustum, only counted).
// One run is one visible set; items per second are visible sets per second.
// Aim: match Bullet, and no allocation in our pass.
#include <benchmark/benchmark.h>

// Bullet's box classification leaves its corner unset on a path the sign
// switch never takes; its inline code is compiled here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <btBulletCollisionCommon.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/countingnew.h"
#include "common/allocator.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/modules/occlusion/occludermgr.h"
#include "system/startup.h"
#include "tools/streamwriter/bspwriter.h"
#include "tools/streamwriter/occwriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

constexpr int kGrid = 4, kWorldPerZone = 250, kDynamic = 1000, kLeafDepth = 4;
constexpr float kZoneSize = 64.0f, kZoneHeight = 32.0f;

uint64_t g_rendered = 0;
QpAtomic* CountRender(QpAtomic* atomic) {
    ++g_rendered;
    return atomic;
}

void* LoadInto(CResourceHandler& handler, std::vector<uint8_t> bytes, const char* type) {
    QvMemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    uint32_t word = 0;
    void* resource = handler.Load("bench", type, "", stream, uint32_t(bytes.size()), &word);
    QvStreamClose(stream, nullptr);
    return resource;
}

bool Meets(const test::BspWriter::Box& a, const test::BspWriter::Box& b) {
    for (int i = 0; i < 3; ++i)
        if (a[size_t(i) + 3] < b[size_t(i)] || b[size_t(i) + 3] < a[size_t(i)]) return false;
    return true;
}

// Splits leaf `node` of the writer down to `depth`, alternating x and z; the
// leaves list the records they meet.
void SplitZone(test::BspWriter& w, uint32_t node, int depth, int axis) {
    const test::BspWriter::Box box = w.nodes[node].extents;
    if (depth == 0) {
        std::vector<uint16_t> list;
        for (size_t r = 0; r < w.records.size(); ++r)
            if (Meets(box, w.records[r])) list.push_back(uint16_t(r));
        w.nodes[node].worldAtomicList = int16_t(w.lists.size());
        w.lists.push_back(list);
        return;
    }
    const int a = axis == 0 ? 0 : 2;
    const float mid = (box[size_t(a)] + box[size_t(a) + 3]) * 0.5f;
    test::BspWriter::Box back = box, front = box;
    back[size_t(a) + 3] = mid;
    front[size_t(a)] = mid;
    const uint32_t b = w.Split(node, back, front);
    SplitZone(w, b, depth - 1, 1 - axis);
    SplitZone(w, b + 1, depth - 1, 1 - axis);
}

// Draws each visible leaf's atomic as our pass does (the same counting
// QpAtomicRender), or with `draw` null only counts it.
struct Counter : btDbvt::ICollide {
    explicit Counter(const std::vector<QpAtomic*>* d) : draw(d) {}
    void Process(const btDbvtNode* leaf) override {
        ++count;
        if (draw != nullptr) QpAtomicRender((*draw)[reinterpret_cast<uintptr_t>(leaf->data)]);
    }
    const std::vector<QpAtomic*>* draw;
    uint64_t count = 0;
};

// collideOCL's policy: a node hidden by one of the view's occluders is not
// entered.
struct OccludedCounter : Counter {
    OccludedCounter(const CullOccluders& o, const std::vector<QpAtomic*>* d) : Counter(d), occluders(o) {}
    bool Descent(const btDbvtNode* node) override {
        const btVector3& lo = node->volume.Mins();
        const btVector3& hi = node->volume.Maxs();
        const AABox box{{lo.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), hi.z()}};
        for (uint32_t o = 0; o < occluders.count; ++o) {
            bool hidden = true;
            for (uint32_t j = 0; j < occluders.numPlanes[o] && hidden; ++j)
                hidden = box.TestPlane(occluders.planes[o][j]) == INSIDE;
            if (hidden) return false;
        }
        return true;
    }
    const CullOccluders& occluders;
};

class Scene {
public:
    Scene() {
        const QvEngineOpenArgs args = {0};
        started = QvEngineInit(&GlobalHeapEngineMemoryTable, 0, 0) && QpWorldPluginAttach() &&
                  TOVU::QpTOVUAtomicPluginAttach() && QvEngineOpen(&args) && QvEngineStart();
        if (!started) return;
        scene = std::make_unique<SceneManager>();
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int zx = 0; zx < kGrid; ++zx) {
            for (int zz = 0; zz < kGrid; ++zz) {
                test::BspWriter w;
                const float x0 = kZoneSize * float(zx), z0 = kZoneSize * float(zz);
                w.mesh = Guid(uint32_t(zx * kGrid + zz + 1), 0, 0, 0);
                w.AddNode({x0, 0, z0, x0 + kZoneSize, kZoneHeight, z0 + kZoneSize});
                for (int i = 0; i < kWorldPerZone; ++i) {
                    const float s = 0.5f + 2.0f * unit(random);
                    const float x = x0 + (kZoneSize - s) * unit(random), y = (kZoneHeight - s) * unit(random);
                    const float z = z0 + (kZoneSize - s) * unit(random);
                    w.records.push_back({x, y, z, x + s, y + s, z + s});
                    boxes.push_back(w.records.back());
                }
                SplitZone(w, 0, kLeafDepth, 0);
                auto* zone = static_cast<ImportBSPData*>(LoadInto(*scene, w.Build(), "BSP"));
                if (zone == nullptr) {
                    started = false;
                    return;
                }
                for (uint32_t i = 0; i < zone->GetNumWorldAtomics(); ++i) {
                    zone->GetRecords()[i].atomic = NewAtomic();
                    boxAtomics.push_back(zone->GetRecords()[i].atomic);
                }
            }
        }
        const float extent = kZoneSize * kGrid;
        for (int i = 0; i < kDynamic; ++i) {
            QpAtomic* atomic = NewAtomic();
            const float x = extent * unit(random), y = kZoneHeight * unit(random), z = extent * unit(random);
            atomic->boundingSphere = {{x, y, z}, 1.0f};
            QpAtomicSetFrame(atomic, NewFrame());
            scene->AddAtomic(atomic, 0);
            boxAtomics.push_back(atomic);
            boxes.push_back({x - 1, y - 1, z - 1, x + 1, y + 1, z + 1});
        }
        // Frames synchronise before a frame is drawn.
        _qvFrameSyncDirty();
        for (size_t i = 0; i < boxes.size(); ++i) {
            const auto& b = boxes[i];
            tree.insert(btDbvtVolume::FromMM(btVector3(b[0], b[1], b[2]), btVector3(b[3], b[4], b[5])),
                        reinterpret_cast<void*>(i));
        }
        MakeCamera();
        for (uint32_t i = 0; i < 6; ++i) {
            const QvFrustumPlane& p = camera->frustumPlanes[i];
            // Bullet keeps the positive side of n . p + o.
            normals[i] = btVector3(-p.normal.x, -p.normal.y, -p.normal.z);
            offsets[i] = p.distance;
        }
    }
    ~Scene() {
        occluders.reset();
        scene.reset();
        if (camera != nullptr) {
            QvCameraSetFrame(camera, nullptr);
            QvCameraDestroy(camera);
        }
        for (QpAtomic* a : atomics) QpAtomicDestroy(a);
        for (QvFrame* f : frames) QvFrameDestroy(f);
        if (started) {
            QvEngineStop();
            QvEngineClose();
            QvEngineTerm();
        }
    }

    // Ten walls ahead of the camera.
    void AddOccluders() {
        occluders = std::make_unique<OccluderMgr>(&allocator);
        test::OccTableWriter table;
        for (uint32_t i = 0; i < 10; ++i) {
            const float x = 8.0f + 24.0f * float(i);
            table.Add(i + 1, test::OccTableWriter::AABox({x, 0, 40 + 6.0f * float(i % 3)}, {x + 14, 24, 41 + 6.0f * float(i % 3)}));
        }
        occTable = LoadInto(*occluders, table.Build(), "OCC");
    }
    void RemoveOccluders() {
        if (occTable != nullptr) occluders->Unload("OCC", occTable);
        occTable = nullptr;
        occluders.reset();
    }

    bool started = false;
    std::unique_ptr<SceneManager> scene;
    std::unique_ptr<OccluderMgr> occluders;
    void* occTable = nullptr;
    Zu::Allocator::DefaultIAllocator allocator;
    QvCamera* camera = nullptr;
    btDbvt tree;
    btVector3 normals[6];
    btScalar offsets[6];
    std::vector<test::BspWriter::Box> boxes;
    std::vector<QpAtomic*> boxAtomics;  // the atomic of each box, for the peer's drawing

private:
    QvFrame* NewFrame() {
        frames.push_back(QvFrameCreate());
        return frames.back();
    }
    QpAtomic* NewAtomic() {
        QpAtomic* atomic = QpAtomicCreate();
        QpAtomicSetRenderCallBack(atomic, CountRender);
        QpAtomicSetFlags(atomic, qpATOMICRENDER);
        atomics.push_back(atomic);
        return atomic;
    }
    // From the near edge of the grid's middle, looking along +z: 70 degrees
    // across both ways, 300 deep.
    void MakeCamera() {
        camera = QvCameraCreate();
        QvFrame* frame = NewFrame();
        QvCameraSetFrame(camera, frame);
        const QvV3d eye = {128.0f, 16.0f, -20.0f};
        QvFrameTranslate(frame, &eye, qvCOMBINE_REPLACE);
        QvFrameGetMatrix(frame)->pos = eye;
        const float a = 35.0f * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
        const QvV3d n[6] = {{0, 0, -1}, {0, 0, 1}, {c, 0, -s}, {-c, 0, -s}, {0, c, -s}, {0, -c, -s}};
        for (int i = 0; i < 6; ++i) {
            QvFrustumPlane& p = camera->frustumPlanes[i];
            p = {};
            p.normal = n[i];
            p.distance = n[i].x * eye.x + n[i].y * eye.y + n[i].z * eye.z;
        }
        camera->frustumPlanes[0].distance = -(eye.z + 1.0f);
        camera->frustumPlanes[1].distance = eye.z + 300.0f;
    }
    std::vector<QpAtomic*> atomics;
    std::vector<QvFrame*> frames;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void RunOurs(benchmark::State& state, bool occluded) {
    Scene& s = TheScene();
    if (!s.started) {
        state.SkipWithError("the scene did not load");
        return;
    }
    if (occluded) s.AddOccluders();
    uint64_t allocating = 0;
    for (auto _ : state) {
        ++QVSRCGLOBAL(renderTick);
        g_rendered = 0;
        const uint64_t before = bench::HeapCalls();
        s.scene->Render(s.camera);
        allocating += bench::HeapCalls() != before;
        benchmark::DoNotOptimize(g_rendered);
    }
    state.counters["visible"] = double(g_rendered);
    state.counters["allocating_passes"] = double(allocating);
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (occluded) s.RemoveOccluders();
}

void BM_SceneRenderFrustum(benchmark::State& state) { RunOurs(state, false); }
void BM_SceneRenderOccluded(benchmark::State& state) { RunOurs(state, true); }

void RunKDOP(benchmark::State& state, bool draw) {
    Scene& s = TheScene();
    if (!s.started) return state.SkipWithError("the scene did not load");
    Counter counter(draw ? &s.boxAtomics : nullptr);
    for (auto _ : state) {
        counter.count = 0;
        g_rendered = 0;
        btDbvt::collideKDOP(s.tree.m_root, s.normals, s.offsets, 6, counter);
        benchmark::DoNotOptimize(counter.count);
    }
    state.counters["visible"] = double(counter.count);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DbvtCollideKDOP(benchmark::State& state) { RunKDOP(state, true); }
void BM_DbvtCollideKDOPCountOnly(benchmark::State& state) { RunKDOP(state, false); }

void BM_DbvtCollideOCL(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.started) return state.SkipWithError("the scene did not load");
    s.AddOccluders();
    CullOccluders occluders;
    const btVector3 view(0, 0, 1);
    uint64_t visible = 0;
    for (auto _ : state) {
        // The occluder frusta of the view, as our pass builds them.
        uint32_t count = 0;
        const OccluderFrustum* frusta = s.occluders->BuildFrusta(&count, s.camera, nullptr, 0);
        occluders.Set(frusta, count);
        OccludedCounter counter(occluders, &s.boxAtomics);
        btDbvt::collideOCL(s.tree.m_root, s.normals, s.offsets, view, 6, counter);
        visible = counter.count;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible);
    state.SetItemsProcessed(int64_t(state.iterations()));
    s.RemoveOccluders();
}

}  // namespace

BENCHMARK(BM_SceneRenderFrustum);
BENCHMARK(BM_DbvtCollideKDOP);
BENCHMARK(BM_DbvtCollideKDOPCountOnly);
BENCHMARK(BM_SceneRenderOccluded);
BENCHMARK(BM_DbvtCollideOCL);
