// Spline path evaluation.
#include "pyra/shapes/splinepath.h"

#include "common/assert.h"
#include "pyra/src/pyradebug.h"

void SplinePath_AddRef(SplinePath* path) {
    if (path != nullptr) ++path->refs;
}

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
    if (t <= c->times[0]) return c->values[0];
    if (t >= c->times[c->n - 1]) return c->values[c->n - 1];
    for (uint32_t i = 0; i + 1 < c->n; ++i) {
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
        lo = !any || first < lo ? first : lo;
        hi = !any || last > hi ? last : hi;
        any = true;
    }
    *start = lo;
    *end = hi;
}
