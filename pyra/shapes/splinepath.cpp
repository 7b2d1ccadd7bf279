// Spline path evaluation.
#include "pyra/shapes/splinepath.h"

#include "common/assert.h"
#include "pyra/shapes/shaperesource.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"

namespace {

// Serves both as the longest strip handed to the glue and as the batch size in ShapeNodes_Draw, so
// a full batch goes out as a single strip.
constexpr int32_t kStripPoints = 32;

}  // namespace

void SplinePath_AddRef(SplinePath* path) {
    if (path != nullptr) ++path->refs;
}

// Only counts down; reaching 0 frees nothing here. The test after the assert keeps the count from
// going negative where asserts do not stop the program.
void SplinePath_Release(SplinePath* path) {
    if (path == nullptr) return;
    ZU_ASSERT(path->refs > 0);
    if (path->refs > 0) --path->refs;
}

float SplineCam_EvaluateChannelAtTime(const SplineChannel* c, float t) {
    if (c->n == 0 || c->times == nullptr || c->values == nullptr) {
        Pyra::ReportWarning("SplineCam_EvaluateChannelAtTime: no result!\n");
        return 0.0f;
    }
    // A channel with one key is settled by these two tests, so its coefficients are never read.
    if (t <= c->times[0]) return c->values[0];
    if (t >= c->times[c->n - 1]) return c->values[c->n - 1];
    for (uint32_t i = 0; i + 1 < c->n; ++i) {
        // Finds the first segment whose end key lies after t. With keys at 0, 1 and 3 and t = 1.5
        // that is segment 1, its coefficients start at index 4 and dt is 0.5. A t exactly on an
        // inner key belongs to the segment starting there, so the result is that segment's
        // constant term.
        if (!(t < c->times[i + 1])) continue;
        const float* k = c->coefficients + 4 * i;
        const float dt = t - c->times[i];
        return ((k[0] * dt + k[1]) * dt + k[2]) * dt + k[3];
    }
    Pyra::ReportWarning("SplineCam_EvaluateChannelAtTime: no result!\n");
    return 0.0f;
}

void SplinePath_EvaluateAtTime(const SplinePath* path, float t, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = SplineCam_EvaluateChannelAtTime(&path->channels[i], t);
}

void SplinePath_GetTimeRange(const SplinePath* path, float* start, float* end) {
    bool any = false;
    float lo = 0.0f, hi = 0.0f;
    for (const SplineChannel& c : path->channels) {
        if (c.n == 0 || c.times == nullptr) continue;
        const float first = c.times[0], last = c.times[c.n - 1];
        // The first channel with keys sets both bounds, so the initial zeros do not widen the
        // range: channels over 2..4 and 3..7 give 2 and 7.
        lo = !any || first < lo ? first : lo;
        hi = !any || last > hi ? last : hi;
        any = true;
    }
    *start = lo;
    *end = hi;
}

void VFXDrawPolyline(const vec4flt* points, int32_t count, const vec4flt* colour, const mat44flt* matrix) {
    if (count < 2) return;
    // Advancing by 31 repeats the joint point: 70 points go out as strips of 32, 32 and 8,
    // starting at 0, 31 and 62. The loop condition also prevents a final strip of one point when
    // the count is exactly 32.
    for (int32_t first = 0; first + 1 < count; first += kStripPoints - 1) {
        const int32_t n = count - first < kStripPoints ? count - first : kStripPoints;
        VFXGlue_DrawPolyline3D(points + first, n, colour, matrix);
    }
}

void SplinePath_Draw(const SplinePath* path, const vec4flt* colour, const mat44flt* matrix, float scale) {
    float start = 0.0f, end = 0.0f;
    SplinePath_GetTimeRange(path, &start, &end);
    const float step = (end - start) / static_cast<float>(kStripPoints - 1);
    vec4flt points[kStripPoints];
    float t = start;
    // Rounding in the summed t may carry the last sample slightly past the end, where a channel
    // simply answers its last value.
    for (int32_t i = 0; i < kStripPoints; ++i, t += step) {
        float p[3];
        SplinePath_EvaluateAtTime(path, t, p);
        points[i] = {{p[0] * scale, p[1] * scale, p[2] * scale}, 1.0f};
    }
    VFXGlue_DrawPolyline3D(points, kStripPoints, colour, matrix);
}

void ShapeNodes_Draw(const ShapeNode* nodes, int32_t count, const vec4flt* colour, const mat44flt* matrix,
                     float scale) {
    vec4flt batch[kStripPoints];
    int32_t pending = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (nodes[i].kind == ShapeNode::kStripStart && pending > 0) {
            VFXDrawPolyline(batch, pending, colour, matrix);
            pending = 0;
        }
        // A full batch is sent only once another node of the same strip arrives, and its last
        // point is carried over so the line stays joined: 40 nodes give 32 points, then 9. The
        // strip test comes first, so no line is drawn between two strips.
        if (pending == kStripPoints) {
            VFXDrawPolyline(batch, pending, colour, matrix);
            batch[0] = batch[kStripPoints - 1];
            pending = 1;
        }
        const float* p = nodes[i].position;
        batch[pending++] = {{p[0] * scale, p[1] * scale, p[2] * scale}, 1.0f};
    }
    VFXDrawPolyline(batch, pending, colour, matrix);
}
