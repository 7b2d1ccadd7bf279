// Debug drawing of the effects library: axes, polylines and wire spheres in
// immediate mode. Vertex arrays are on the stack and bounded: a longer
// polyline is drawn in runs that share their end points, and a sphere takes
// the most segments that fit.
#include <cmath>

#include "pyra/src/glue/vfxglue.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// Fills fixed stack arrays with coloured vertices and sends them in immediate mode, the 3D batches
// through Draw and the 2D ones directly. The state savers are locals made before the first batch,
// so they stay in force over all runs of a polyline. The only state kept between calls is the two
// observer pointers. An observer is handed the stack array itself, so it must copy whatever it
// wants to keep.
constexpr int32_t kPolylineMax = 32;
constexpr int32_t kSphereMaxVertices = 160;
constexpr float kPi = 3.1415925f;
// Blend modes of the effects' blend saver: 1 alpha blends (source alpha,
// inverse source alpha); one outside 0-2 turns vertex alpha off.
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendOpaque = 3;

uint32_t PackColour(const vec4flt* c) {
    // Expects channels from 0 to 1: the factor 255.99 with truncation takes 1.0 to 255 and 0.5 to
    // 127. The mask only cuts off higher bits; it does not clamp.
    auto channel = [](float v) { return static_cast<uint32_t>(v * 255.99f) & 0xFFu; };
    // Alpha (w) is the top byte, then x, y and z, so (1, 0, 0, 1) packs to 0xFFFF0000.
    return channel(c->w) << 24 | channel(c->x) << 16 | channel(c->y) << 8 | channel(c->z);
}

void SetVertex(QvIm3DVertex* v, float x, float y, float z, uint32_t colour) {
    *v = {};
    v->objVertex = {x, y, z};
    v->color = colour;
}

// Four vertices, that is two lines, for each point of segments / 2 + 1 rings; VFXGlue_DrawSphere
// must fill exactly this many.
int32_t SphereVertices(int32_t segments) { return (segments / 2 + 1) * segments * 4; }

VFXDebugDrawObserver g_observer = nullptr;
VFXDebugDraw2DObserver g_observer2D = nullptr;

// One batch: transformed, drawn as the primitive, ended; the observer sees it.
void Draw(QvIm3DVertex* v, int32_t n, QvMatrix* ltm, int32_t primType) {
    // When the transform gives null the batch is dropped: nothing is rendered or ended, and the
    // observer is not told.
    if (QvIm3DTransform(v, static_cast<uint32_t>(n), ltm, 0) == nullptr) return;
    QvIm3DRenderPrimitive(primType);
    QvIm3DEnd();
    if (g_observer != nullptr) g_observer(v, n, primType);
}

}  // namespace

// Answers the old observer so that a caller can put it back afterwards; null turns the reporting
// off.
VFXDebugDrawObserver VFXGlue_SetDebugDrawObserver(VFXDebugDrawObserver observer) {
    const VFXDebugDrawObserver previous = g_observer;
    g_observer = observer;
    return previous;
}

VFXDebugDraw2DObserver VFXGlue_SetDebugDraw2DObserver(VFXDebugDraw2DObserver observer) {
    const VFXDebugDraw2DObserver previous = g_observer2D;
    g_observer2D = observer;
    return previous;
}

// Steps down until the vertices fit: 9 segments need 5 x 9 x 4 = 180, 8 need 5 x 8 x 4 = 160, so 8
// is the largest result for any bigger request. A count below 2 comes back unchanged.
int32_t VFXGlue_SphereSegmentsThatFit(int32_t segments) {
    while (segments > 2 && SphereVertices(segments) > kSphereMaxVertices) --segments;
    return segments;
}

void VFXGlue_DrawAxes(const mat44flt* matrix) {
    QvIm3DVertex v[6];
    // The fourth row is the position; the rows before it are the axes, drawn at their own length,
    // so scale in the matrix shows.
    const float* o = &matrix->m[12];
    for (int axis = 0; axis < 3; ++axis) {
        const float* d = &matrix->m[axis * 4];
        const uint32_t shift = 16 - 8 * static_cast<uint32_t>(axis);  // red, green, blue
        // Each axis runs from dark at the origin to full colour at its tip: the first from
        // 0xFF100000 to 0xFFFF0000.
        SetVertex(&v[axis * 2], o[0], o[1], o[2], 0xFF000000u | 16u << shift);
        SetVertex(&v[axis * 2 + 1], o[0] + d[0], o[1] + d[1], o[2] + d[2], 0xFF000000u | 255u << shift);
    }
    const TextureRasterSaver untextured(nullptr);
    const BlendModeSaver opaque(kBlendOpaque);
    Draw(v, 6, nullptr, qvPRIMTYPELINELIST);
}

void VFXGlue_DrawPolyline3D(const vec4flt* points, int32_t n, const vec4flt* colour, const mat44flt* matrix) {
    if (points == nullptr || n < 2) return;
    QvMatrix ltm;
    if (matrix != nullptr) VFXGlue_Mat44ToMatrix(&ltm, matrix);
    const uint32_t packed = PackColour(colour);
    QvIm3DVertex v[kPolylineMax];
    const TextureRasterSaver untextured(nullptr);
    const BlendModeSaver blended(kBlendAlpha);
    // Each run starts at the last point of the one before.
    for (int32_t start = 0; start < n - 1; start += kPolylineMax - 1) {
        // With 40 points the runs are 0 to 31 and 31 to 39. Stopping before the last point means
        // that a run never has fewer than two points.
        const int32_t count = n - start < kPolylineMax ? n - start : kPolylineMax;
        for (int32_t i = 0; i < count; ++i) {
            const vec4flt& p = points[start + i];
            SetVertex(&v[i], p.x, p.y, p.z, packed);
        }
        Draw(v, count, matrix != nullptr ? &ltm : nullptr, qvPRIMTYPEPOLYLINE);
    }
}

void VFXGlue_DrawSphere(const vec4flt* centre, float radius, const vec4flt* colour, int32_t segments) {
    const int32_t s = VFXGlue_SphereSegmentsThatFit(segments);
    // Below 2 segments r would be 0, and the angle phi divides by it.
    if (s < 2) return;
    const int32_t r = s / 2;
    const uint32_t packed = PackColour(colour);
    QvIm3DVertex v[kSphereMaxVertices];
    const TextureRasterSaver untextured(nullptr);
    const BlendModeSaver opaque(kBlendOpaque);
    auto point = [&](int32_t k, int32_t j, QvIm3DVertex* out) {
        // phi goes from the top pole (k = 0) down to the bottom one (k = r), theta around the y
        // axis.
        const float phi = static_cast<float>(k) * kPi / static_cast<float>(r);
        const float theta = 2.0f * static_cast<float>(j) * kPi / static_cast<float>(s);
        SetVertex(out, centre->x + radius * std::sin(phi) * std::cos(theta), centre->y + radius * std::cos(phi),
                  centre->z + radius * std::sin(phi) * std::sin(theta), packed);
    };
    for (int32_t k = 0; k <= r; ++k) {
        for (int32_t j = 0; j < s; ++j) {
            // With 8 segments the last block starts at 4 x (4 x 8 + 7) = 156 and ends at 159, the
            // array's last entry.
            QvIm3DVertex* q = &v[4 * (k * s + j)];
            point(k, j, q);
            if (k == 0) {
                // The top ring has no ring above it and all its points are the pole, so its lines
                // collapse to that point. They are still written, because Draw is given the full
                // count.
                q[1] = q[2] = q[3] = v[0];
                continue;
            }
            // The first line joins the point to the ring above, the second to its neighbour on the
            // same ring.
            point(k - 1, j, q + 1);
            point(k, j, q + 2);
            // Point 0 takes s - 1 as its neighbour, which closes the ring.
            point(k, j == 0 ? s - 1 : j - 1, q + 3);
        }
    }
    Draw(v, SphereVertices(s), nullptr, qvPRIMTYPELINELIST);
}

void VFXGlue_DrawPolyline2D(const float* points, int32_t n, const vec4flt* colour) {
    if (points == nullptr || n < 2) return;
    const uint32_t packed = PackColour(colour);
    QvIm2DVertex v[kPolylineMax];
    const TextureRasterSaver untextured(nullptr);
    const BlendModeSaver blended(kBlendAlpha);
    const RenderStateSaver noDepthTest(qvRENDERSTATEZTESTENABLE, 0);
    const RenderStateSaver noDepthWrite(qvRENDERSTATEZWRITEENABLE, 0);
    // 63 points make two full runs, 0 to 31 and 31 to 62.
    for (int32_t start = 0; start < n - 1; start += kPolylineMax - 1) {
        const int32_t count = n - start < kPolylineMax ? n - start : kPolylineMax;
        for (int32_t i = 0; i < count; ++i) {
            const float* p = &points[2 * (start + i)];
            v[i] = {p[0], p[1], 0.0f, 1.0f, packed, 0.0f, 0.0f};
        }
        QvIm2DRenderPrimitive(qvPRIMTYPEPOLYLINE, v, count);
        if (g_observer2D != nullptr) g_observer2D(v, count);
    }
}
