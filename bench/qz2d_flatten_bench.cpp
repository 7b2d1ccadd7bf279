// Curve flattening: 10,000 cubic Béziers in a 640 x 480 pixel space,
// flattened at a tolerance of 0.5 pixel by the 2D toolkit (one unit a pixel)
// and, beside it on the same curves, by two peers:
// - Cairo's cairo_copy_path_flat at the same tolerance, which walks the path
//   twice (once to count, once to fill, flattening every curve each time)
//   and allocates the copy it returns;
// - a plain bisection flattener written here, with the toolkit's rule (each
//   control point within the tolerance of the chord, at most 2^7 lines a
//   curve), flattening each curve once into one reused point buffer.
// The toolkit does more than the plain flattener for each line: it keeps
// the line's normal, the running length (a square root and a division) and
// the joint with the line before, which its stroking reads. Counter
// "segments": the lines each makes of the curves (the toolkit and the plain
// flattener make the same ones).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/startedengine.h"
#include "tests/support/rastercamera.h"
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
        camera = test::CreateRasterCamera(640, 480);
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
        test::DestroyRasterCamera(camera);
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

// The toolkit's rule on plain points: split at the midpoint until both
// control points lie within the tolerance (squared) of the chord.
struct Point {
    float x, y;
};

bool Passes(const Point& c, const Point& p0, const Point& d, float dd, float tolerance) {
    const float vx = c.x - p0.x, vy = c.y - p0.y;
    const float vd = vx * d.x + vy * d.y;
    return (vx * vx + vy * vy - tolerance) * dd < vd * vd;
}

void Bisect(std::vector<Point>& out, const Point& p0, const Point& c1, const Point& c2, const Point& p3,
            int depth, float tolerance) {
    if (--depth >= 0) {
        const Point d = {p3.x - p0.x, p3.y - p0.y};
        const float dd = d.x * d.x + d.y * d.y;
        if (!Passes(c1, p0, d, dd, tolerance) || !Passes(c2, p0, d, dd, tolerance)) {
            const Point m = {(c1.x + c2.x) * 0.5f, (c1.y + c2.y) * 0.5f};
            const Point l1 = {(p0.x + c1.x) * 0.5f, (p0.y + c1.y) * 0.5f};
            const Point r2 = {(c2.x + p3.x) * 0.5f, (c2.y + p3.y) * 0.5f};
            const Point l2 = {(l1.x + m.x) * 0.5f, (l1.y + m.y) * 0.5f};
            const Point r1 = {(r2.x + m.x) * 0.5f, (r2.y + m.y) * 0.5f};
            const Point mid = {(l2.x + r1.x) * 0.5f, (l2.y + r1.y) * 0.5f};
            Bisect(out, p0, l1, l2, mid, depth, tolerance);
            Bisect(out, mid, r1, r2, p3, depth, tolerance);
            return;
        }
    }
    out.push_back(p3);
}

void BM_PlainFlatten(benchmark::State& state) {
    constexpr int kDepth = 7;
    const float tolerance = kTolerance * kTolerance;
    std::vector<Point> flat;
    flat.reserve(size_t{kCurves} << kDepth);
    int64_t segments = 0;
    for (auto _ : state) {
        segments = 0;
        for (const Curve& c : Curves()) {
            flat.clear();
            flat.push_back({c.x[0], c.y[0]});
            Bisect(flat, {c.x[0], c.y[0]}, {c.x[1], c.y[1]}, {c.x[2], c.y[2]}, {c.x[3], c.y[3]}, kDepth,
                   tolerance);
            segments += static_cast<int64_t>(flat.size()) - 1;
            benchmark::DoNotOptimize(flat.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.SetItemsProcessed(state.iterations() * kCurves);
}

BENCHMARK(BM_Qz2dFlatten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoCopyPathFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFlatten)->Unit(benchmark::kMillisecond);

}  // namespace
