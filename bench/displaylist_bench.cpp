// Routing a frame's atomics through a camera's display list, in one run with
// a plain loop doing the same ordering work:
// - DisplayList: N atomics a layer rendered through the display-list render
//   callback into layer 1 (as added) and layer 3 (by distance, descending),
//   the two layers executed with a no-op draw, and the list reset;
// - PlainSort: the same atomics' data pushed into two per-layer vectors,
//   each std::sort-ed by (priority, address), walked and cleared.
// Aim: the display list within the plain loop's time up to 512 a layer;
// 1,024 a layer (2,048 a frame) is reported.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/startedengine.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

namespace {

int32_t NoDraw(void* pData) {
    benchmark::DoNotOptimize(pData);
    return 1;
}

QpAtomic* Collect(QpAtomic* atomic, void* data) {
    static_cast<std::vector<QpAtomic*>*>(data)->push_back(atomic);
    return atomic;
}

// An engine with the render data and the display list attached, a current
// camera holding a 15-layer list, and 2 x N atomics on frames spread in
// front of it: the first N in layer 1, the rest in layer 3.
class Scene {
public:
    explicit Scene(int32_t perLayer) {
        const QvEngineOpenArgs args = {0};
        started = QvEngineInit(&bench::heapTable, 0, 0) && QpWorldPluginAttach() && GeometryRenderDataPluginAttach() &&
                  TOVU::QpDisplayListPluginAttach() && QvEngineOpen(&args) && QvEngineStart();
        if (!started) return;
        camera = QvCameraCreate();
        QvCameraSetFrame(camera, QvFrameCreate());
        raster = QvRasterCreate(64, 48, 0, qvRASTERTYPECAMERA);
        zraster = QvRasterCreate(64, 48, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zraster);
        list = TOVU::QpDisplayListCreate(15, 0, 64);
        TOVU::QpDisplayListSetLayerSortOrder(list, 3, TOVU::QpDisplayListSortDescending);
        QpDisplayListSetOnCamera(camera, list);
        clump = models::SharedGeometryClump(2 * perLayer);
        QpClumpForAllAtomics(clump, Collect, &atomics);
        // Layer 3 uses its own geometry: the render data is per geometry.
        QpGeometry* far = QpGeometryCreate(3, 1, 0);
        for (size_t i = 0; i < atomics.size(); ++i) {
            if (i >= size_t(perLayer)) QpAtomicSetGeometry(atomics[i], far, 0);
            const QvV3d at = {float(i % 37), float(i % 11), 5.0f + float(i % 101)};
            QvFrameTranslate(QpAtomicGetFrame(atomics[i]), &at, qvCOMBINE_REPLACE);
            GeometryRenderData* data = GetAtomicRenderData(atomics[i]);
            data->execute = NoDraw;
            data->priority = uint8_t(i % 7);
            if (i >= size_t(perLayer)) data->flags = GeometryRenderData::FLAG_LAYER_DISTANCE;
            SetAtomicRenderLayer(atomics[i]);
        }
        QpGeometryDestroy(far);
        for (QpAtomic* atomic : atomics) QvFrameGetLTM(QpAtomicGetFrame(atomic));
        QvCameraBeginUpdate(camera);
    }
    ~Scene() {
        if (!started) return;
        QvCameraEndUpdate(camera);
        TOVU::QpDisplayListReset(list);
        TOVU::QpDisplayListDestroy(list);
        QpClumpDestroy(clump);
        QvFrame* frame = QvCameraGetFrame(camera);
        QvCameraSetFrame(camera, nullptr);
        QvFrameDestroy(frame);
        QvCameraDestroy(camera);
        QvRasterDestroy(raster);
        QvRasterDestroy(zraster);
        QvEngineStop();
        QvEngineClose();
        QvEngineTerm();
    }
    bool started = false;
    QvCamera* camera = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zraster = nullptr;
    TOVU::QpDisplayList* list = nullptr;
    QpClump* clump = nullptr;
    std::vector<QpAtomic*> atomics;
};

void DisplayList(benchmark::State& state) {
    Scene scene(static_cast<int32_t>(state.range(0)));
    if (!scene.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) {
        for (QpAtomic* atomic : scene.atomics) DisplayListAtomicRenderCallBack(atomic);
        TOVU::QpDisplayListExecute(scene.list, 1);
        TOVU::QpDisplayListExecute(scene.list, 3);
        TOVU::QpDisplayListReset(scene.list);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.atomics.size()));
}

struct Item {
    uint32_t priority;
    QpAtomic* atomic;
};

void PlainSort(benchmark::State& state) {
    Scene scene(static_cast<int32_t>(state.range(0)));
    if (!scene.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<Item> layers[2];
    const QvV3d eye = QvFrameGetLTM(QvCameraGetFrame(scene.camera))->pos;
    for (auto _ : state) {
        for (QpAtomic* atomic : scene.atomics) {
            const GeometryRenderData* data = GetAtomicRenderData(atomic);
            if (data->layer == GeometryRenderData::DISTANCE_LAYER) {
                QvV3d c = QpAtomicGetBoundingSphere(atomic)->center;
                QvV3dTransformPoint(&c, &c, QvFrameGetLTM(QpAtomicGetFrame(atomic)));
                QvV3d d;
                QvV3dSub(&d, &c, &eye);
                layers[1].push_back({uint32_t(QvV3dLength(&d) * 10.0f), atomic});
            } else {
                layers[0].push_back({data->priority, atomic});
            }
        }
        for (std::vector<Item>& layer : layers) {
            std::sort(layer.begin(), layer.end(), [](const Item& a, const Item& b) {
                return a.priority != b.priority ? a.priority < b.priority : a.atomic < b.atomic;
            });
            for (const Item& item : layer) NoDraw(item.atomic);
            layer.clear();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.atomics.size()));
}

BENCHMARK(DisplayList)->Arg(64)->Arg(256)->Arg(512)->Arg(1000)->Arg(1024);
BENCHMARK(PlainSort)->Arg(64)->Arg(256)->Arg(512)->Arg(1000)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
