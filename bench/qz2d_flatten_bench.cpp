// Curve flattening: 10,000 cubic Béziers in a 640 x 480 pixel space,
// flattened at a tolerance of 0.5 pixel by the 2D toolkit (one unit a pixel)
// and, beside it on the same curves, by Cairo's cairo_copy_path_flat at the
// same tolerance. Counter "segments": the lines each makes of the curves.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/startedengine.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

constexpr int kCurves = 10000;
constexpr float kTolerance = 0.5f;

struct Curve {
    float x[4], y[4];
};

// The same curves for both sides: ends anywhere on the screen, control
// points within 200 pixels of them.
const std::vector<Curve>& Curves() {
    static const std::vector<Curve> curves = [] {
        std::mt19937 random(2026);
        std::uniform_real_distribution<float> sx(0.0f, 640.0f), sy(0.0f, 480.0f), near(-200.0f, 200.0f);
        std::vector<Curve> made(kCurves);
        for (Curve& c : made) {
            c.x[0] = sx(random), c.y[0] = sy(random);
            c.x[3] = sx(random), c.y[3] = sy(random);
            c.x[1] = c.x[0] + near(random), c.y[1] = c.y[0] + near(random);
            c.x[2] = c.x[3] + near(random), c.y[2] = c.y[3] + near(random);
        }
        return made;
    }();
    return curves;
}

// The toolkit on a 640 x 480 camera with the metric one unit a pixel, and a
// path of one sub-path a curve.
struct Toolkit {
    bench::StartedEngine engine;
    QvCamera* camera = nullptr;
    Qz2dPath* path = nullptr;
    bool ready = false;

    Toolkit() {
        if (!engine.started) return;
        camera = QvCameraCreate();
        QvCameraSetFrame(camera, QvFrameCreate());
        QvCameraSetRaster(camera, QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA));
        const QvV2d window = {0.5f, 0.375f};
        QvCameraSetViewWindow(camera, &window);
        if (!Qz2dOpen(camera)) return;
        Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f);
        Qz2dDeviceSetFlat(kTolerance);
        path = Qz2dPathCreate();
        for (const Curve& c : Curves()) {
            Qz2dPathMoveto(path, c.x[0], c.y[0]);
            Qz2dPathCurveto(path, c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3]);
        }
        ready = true;
    }
    ~Toolkit() {
        if (path != nullptr) Qz2dPathDestroy(path);
        Qz2dClose();
        if (camera != nullptr) {
            QvRaster* raster = QvCameraGetRaster(camera);
            QvFrame* frame = QvCameraGetFrame(camera);
            QvCameraSetRaster(camera, nullptr);
            QvCameraSetFrame(camera, nullptr);
            QvRasterDestroy(raster);
            QvFrameDestroy(frame);
            QvCameraDestroy(camera);
        }
    }
};

void BM_Qz2dFlatten(benchmark::State& state) {
    static Toolkit toolkit;
    if (!toolkit.ready) {
        state.SkipWithError("the toolkit did not open");
        return;
    }
    int64_t segments = 0;
    for (auto _ : state) {
        segments = 0;
        for (Qz2dPath* sub = toolkit.path; sub != nullptr; sub = sub->next) {
            Qz2dPath* flat = _qz2dScratchPath();
            _qz2dSubPathFlatten(flat, sub);
            segments += _qz2dSubPathCount(flat) - 1;
        }
        benchmark::ClobberMemory();
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.SetItemsProcessed(state.iterations() * kCurves);
}

void BM_CairoCopyPathFlat(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cairo_t* cr = cairo_create(surface);
    cairo_set_tolerance(cr, kTolerance);
    for (const Curve& c : Curves()) {
        cairo_move_to(cr, c.x[0], c.y[0]);
        cairo_curve_to(cr, c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3]);
    }
    int64_t segments = 0;
    for (auto _ : state) {
        cairo_path_t* flat = cairo_copy_path_flat(cr);
        segments = 0;
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length)
            if (flat->data[i].header.type == CAIRO_PATH_LINE_TO) ++segments;
        cairo_path_destroy(flat);
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.SetItemsProcessed(state.iterations() * kCurves);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_Qz2dFlatten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoCopyPathFlat)->Unit(benchmark::kMillisecond);

}  // namespace
