// The rasteriser's primitives and pixels: assembly of every primitive
// type, clipping (eye, near and far planes, guard band), the top-left-rule
// scan with perspective-correct attributes, and the per-pixel tests,
// fog, blending and writes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cwchar>
#include <type_traits>

#include <emmintrin.h>
#include <immintrin.h>

#include "platform/gfx/rasterimpl.h"

namespace platform::gfx {

namespace {

// A span of one colour. The C library's wide fill is a 32-bit fill whose
// large runs avoid reading the lines they overwrite, so a flat fill costs
// what clearing the memory does (a copy from a filled row, or plain stores,
// also read every line first).
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
void FillSpan(uint32_t* dst, size_t count, uint32_t value) {
    std::wmemset(reinterpret_cast<wchar_t*>(dst), static_cast<wchar_t>(value), count);
}

// Pixels beyond the clip rectangle that a primitive may reach before it is
// clipped: keeps fixed-point edge arithmetic far from overflow.
constexpr float kGuardBand = 2048.0f;
constexpr float kMinimumW = 1e-12f;
// No screen coordinate past this reaches the scan (well beyond the guard band).
constexpr double kMaximumScreen = 1 << 20;
// Sub-pixel precision of the scan (4 bits).
constexpr int kSubBits = 4;
constexpr float kSubScale = 1 << kSubBits;
// The scan samples pixel px at px + 0.5, but the device's pixel centres are
// at integer coordinates (what the font metrics' and pictures' "texel + 0.5"
// coordinates assume): every screen position moves by this much as it is
// placed on the scan's grid, so coverage of whole-pixel shapes is the same
// and attributes are sampled at the integer centres.
constexpr double kPixelCentre = 0.5;

// The stored depths a test against one depth z passes, as the range lo..hi
// or (invert) everything outside it.
struct DepthRange {
    uint32_t lo, hi;
    bool invert;
    bool Passes(uint32_t stored) const { return (stored - lo <= hi - lo) != invert; }
};

// A triangle's three edges as they bound its rows. Each edge bounds a
// row's span on one side by a floor division whose numerator moves by a
// fixed amount a row: stepped by its quotient and remainder, one division
// a triangle instead of a row. kind: 1 left (xl), -1 right (xr), 0 flat
// (inside while q >= 0, the sign kept as q with a divisor of 1). The
// quotients and remainders are stepped without branches.
struct EdgeWalk {
    int kind[3];
    int64_t q[3], r[3], divisor[3], dq[3], dr[3];
    // The current row's span within px0..px1 (false when it has none), and
    // a step to the next row.
    inline __attribute__((always_inline)) bool Next(int64_t px0, int64_t px1, int64_t* left, int64_t* right) {
        int64_t xl = px0, xr = px1;
        bool outside = false;
        for (int e = 0; e < 3; ++e) {
            if (kind[e] > 0)
                xl = std::max(xl, q[e]);
            else if (kind[e] < 0)
                xr = std::min(xr, q[e]);
            else
                outside = outside || q[e] < 0;
            r[e] += dr[e];
            const bool carry = r[e] >= divisor[e];
            q[e] += dq[e] + carry;
            r[e] -= carry ? divisor[e] : 0;
        }
        *left = xl;
        *right = xr;
        return !outside && xl <= xr;
    }
};

// Fills the rows py0..py1 of a one-colour triangle, a span a row, where
// kLefts of its edges bound a row on the left, kRights on the right and
// the rest are flat. The edges are copied out of the walk sorted by kind, so
// each row steps them in registers and takes its span without a choice per
// edge; the spans are those EdgeWalk::Next gives.
template <int kLefts, int kRights>
void FillRows(const EdgeWalk& walk, int64_t py0, int64_t py1, int64_t px0, int64_t px1, uint32_t* rows,
              size_t pitch, uint32_t value) {
    struct Edge {
        int64_t q, r, divisor, dq, dr;
    };
    Edge sorted[3];
    int n = 0;
    for (int kind : {1, -1, 0})
        for (int e = 0; e < 3; ++e)
            if (walk.kind[e] == kind)
                sorted[n++] = {walk.q[e], walk.r[e], walk.divisor[e], walk.dq[e], walk.dr[e]};
    Edge a = sorted[0], b = sorted[1], c = sorted[2];
    for (int64_t py = py0; py <= py1; ++py) {
        int64_t xl = px0, xr = px1;
        bool outside = false;
        // Written out for each edge, so that every edge stays in registers.
        auto bound = [&]<int kEdge>(Edge& d) {
            if constexpr (kEdge < kLefts)
                xl = std::max(xl, d.q);
            else if constexpr (kEdge < kLefts + kRights)
                xr = std::min(xr, d.q);
            else
                outside = outside || d.q < 0;
            d.r += d.dr;
            const bool carry = d.r >= d.divisor;
            d.q += d.dq + carry;
            d.r -= carry ? d.divisor : 0;
        };
        bound.template operator()<0>(a);
        bound.template operator()<1>(b);
        bound.template operator()<2>(c);
        if (!outside && xl <= xr)
            FillSpan(rows + static_cast<size_t>(py) * pitch + xl, static_cast<size_t>(xr - xl + 1), value);
    }
}

// The fill of FillRows for the walk's edges, or null where they are none of
// its forms (two edges on one side and one on the other, or one each and a
// flat one).
using FillRowsFunction = void (*)(const EdgeWalk&, int64_t, int64_t, int64_t, int64_t, uint32_t*, size_t, uint32_t);
FillRowsFunction FillRowsFor(const EdgeWalk& walk) {
    int lefts = 0, rights = 0;
    for (int e = 0; e < 3; ++e) {
        lefts += walk.kind[e] > 0;
        rights += walk.kind[e] < 0;
    }
    if (lefts == 2 && rights == 1) return FillRows<2, 1>;
    if (lefts == 1 && rights == 2) return FillRows<1, 2>;
    if (lefts == 1 && rights == 1) return FillRows<1, 1>;
    return nullptr;
}

// What the rows of one span share, worked out once a triangle, and the
// loop over its rows chosen for the span's states: each row sets only its
// own starts (and cy).
struct SpanRow {
    uint8_t* depth;   // the row's first depth texel, or null
    uint8_t* colour;  // the row's first colour texel, or null
    bool constantZ, depthWrite;
    uint32_t z, depthFunc;
    DepthRange range;  // for a constant z
    float z0, zx, zy, fx, cy, zScale;
    uint32_t packed, writeMask, blendOp;
    __m128 source, destFactor;
    const uint32_t (*table)[256];  // the blend's bytes (null: worked out a pixel at a time)
    bool blendByEight;             // blended eight pixels a step (AVX2, one depth or none)
    // Where row 0 starts in each buffer, and the buffers' pitches.
    uint8_t* depthBase;
    uint8_t* colourBase;
    uint32_t depthPitch, colourPitch, depthBytes;
    float fy;
    void (*run)(const SpanRow&, EdgeWalk walk, int64_t py0, int64_t py1, int64_t px0, int64_t px1);
};
// `pixels`: the triangle's bounding box, which decides whether a blend table pays.
SpanRow PrepareSpanRows(Rasteriser::Frame& f, const Rasteriser::Frame::Span& span, int64_t pixels);

// A clip plane: dot(plane, pos) >= 0 keeps.
struct Plane {
    float x, y, z, w;
};

double Distance(const Plane& p, const ShadedVertex& v) {
    return p.x * v.pos[0] + p.y * v.pos[1] + p.z * v.pos[2] + p.w * v.pos[3];
}

ShadedVertex Lerp(const ShadedVertex& a, const ShadedVertex& b, double t) {
    ShadedVertex r;
    for (int i = 0; i < 4; ++i) r.pos[i] = a.pos[i] + (b.pos[i] - a.pos[i]) * t;
    const float ft = static_cast<float>(t);
    for (uint32_t i = 0; i < kAttrCount; ++i) r.attr[i] = a.attr[i] + (b.attr[i] - a.attr[i]) * ft;
    r.pointSize = a.pointSize;
    return r;
}

// Where the edge from a to b crosses a plane (distances da and db of
// opposite signs), stepped from the inside end: from the far end the step
// is near 1 and far-off coordinates cancel to nothing.
ShadedVertex Cut(const ShadedVertex& a, double da, const ShadedVertex& b, double db) {
    return da >= 0 ? Lerp(a, b, da / (da - db)) : Lerp(b, a, db / (db - da));
}

bool Finite(const ShadedVertex& v) {
    return std::isfinite(v.pos[0]) && std::isfinite(v.pos[1]) && std::isfinite(v.pos[2]) &&
           std::isfinite(v.pos[3]);
}

// Sutherland-Hodgman against every plane; polygons stay small (3 + planes).
void ClipPolygon(std::vector<ShadedVertex>& poly, std::vector<ShadedVertex>& next,
                 const Plane* planes, size_t planeCount) {
    for (size_t p = 0; p < planeCount && !poly.empty(); ++p) {
        next.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const ShadedVertex& a = poly[i];
            const ShadedVertex& b = poly[(i + 1) % poly.size()];
            const double da = Distance(planes[p], a), db = Distance(planes[p], b);
            if (da >= 0) next.push_back(a);
            if ((da >= 0) != (db >= 0)) next.push_back(Cut(a, da, b, db));
        }
        poly.swap(next);
    }
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }


bool SameColours(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c) {
    constexpr size_t kBytes = sizeof(float) * kAttrFog;
    return std::memcmp(a.attr, b.attr, kBytes) == 0 && std::memcmp(a.attr, c.attr, kBytes) == 0;
}

}  // namespace

// ------------------------------------------------------------ assembly

void Rasteriser::Frame::DrawPrimitive(uint32_t primitive, const std::vector<ShadedVertex>& v) {
    const size_t n = v.size();
    // Flat shading takes the colours of the primitive's first vertex.
    auto provoke = [&](const ShadedVertex& p) {
        flatDiffuse = {p.attr[kAttrDiffuse], p.attr[kAttrDiffuse + 1], p.attr[kAttrDiffuse + 2],
                       p.attr[kAttrDiffuse + 3]};
        flatSpecular = {p.attr[kAttrSpecular], p.attr[kAttrSpecular + 1],
                        p.attr[kAttrSpecular + 2], p.attr[kAttrSpecular + 3]};
    };
    auto tri = [&](size_t a, size_t b, size_t c, size_t provoking) {
        provoke(v[provoking]);
        Triangle(v[a], v[b], v[c]);
    };
    auto line = [&](size_t a, size_t b) {
        provoke(v[a]);
        Line(v[a], v[b]);
    };
    switch (primitive) {
        case D3DPT_POINTLIST:
            for (size_t i = 0; i < n; ++i) Point(v[i]);
            break;
        case D3DPT_LINELIST:
            for (size_t i = 0; i + 1 < n; i += 2) line(i, i + 1);
            break;
        case D3DPT_LINESTRIP:
        case D3DPT_LINELOOP:
            for (size_t i = 0; i + 1 < n; ++i) line(i, i + 1);
            if (primitive == D3DPT_LINELOOP && n > 2) line(n - 1, 0);
            break;
        case D3DPT_TRIANGLELIST:
            for (size_t i = 0; i + 2 < n; i += 3) tri(i, i + 1, i + 2, i);
            break;
        case D3DPT_TRIANGLESTRIP:
            // Odd triangles swap their first two vertices to keep the winding.
            for (size_t i = 0; i + 2 < n; ++i)
                if (i % 2 == 0)
                    tri(i, i + 1, i + 2, i);
                else
                    tri(i + 1, i, i + 2, i);
            break;
        case D3DPT_TRIANGLEFAN:
        case D3DPT_POLYGON:
            for (size_t i = 1; i + 1 < n; ++i) tri(0, i, i + 1, 0);
            break;
        case D3DPT_QUADLIST:
            for (size_t i = 0; i + 3 < n; i += 4) {
                tri(i, i + 1, i + 2, i);
                tri(i, i + 2, i + 3, i);
            }
            break;
        case D3DPT_QUADSTRIP:
            for (size_t i = 0; i + 3 < n; i += 2) {
                tri(i, i + 1, i + 3, i);
                tri(i, i + 3, i + 2, i);
            }
            break;
        default:
            break;
    }
}

namespace {

// The planes every primitive is clipped against: in front of the eye,
// between the near and far depths, and inside the guard band.
size_t ClipPlanes(const int32_t rect[4], float zNear, float zFar, Plane out[7]) {
    const float x0 = static_cast<float>(rect[0]) - kGuardBand;
    const float y0 = static_cast<float>(rect[1]) - kGuardBand;
    const float x1 = static_cast<float>(rect[2]) + kGuardBand;
    const float y1 = static_cast<float>(rect[3]) + kGuardBand;
    out[0] = {0, 0, 0, 1};  // w >= kMinimumW, folded into the test below
    out[1] = {0, 0, 1, -zNear};
    out[2] = {0, 0, -1, zFar};
    out[3] = {1, 0, 0, -x0};
    out[4] = {-1, 0, 0, x1};
    out[5] = {0, 1, 0, -y0};
    out[6] = {0, -1, 0, y1};
    return 7;
}

}  // namespace

// ------------------------------------------------------------ triangles

void Rasteriser::Frame::Triangle(const ShadedVertex& a, const ShadedVertex& b,
                                 const ShadedVertex& c) {
    if (!Finite(a) || !Finite(b) || !Finite(c)) return;
    float zNear = transformed ? 0.0f : std::min(viewportOffset[2], viewportOffset[2] + viewportScale[2]);
    float zFar = transformed ? 1.0f : std::max(viewportOffset[2], viewportOffset[2] + viewportScale[2]);
    Plane planes[7];
    const size_t planeCount = ClipPlanes(clipRect, zNear, zFar, planes);
    planes[0] = {0, 0, 0, 1};
    // A triangle with every vertex inside every plane comes out of the
    // clipping as it went in; most do, and skip its copying.
    bool inside = true;
    for (const ShadedVertex* v : {&a, &b, &c}) {
        inside = inside && v->pos[3] - kMinimumW >= 0;
        for (size_t p = 1; p < planeCount; ++p) inside = inside && Distance(planes[p], *v) >= 0;
    }
    // The eye plane keeps w at kMinimumW or more, so no vertex divides by 0.
    const ShadedVertex* corners[3] = {&a, &b, &c};
    const ShadedVertex* const* vertex = corners;
    size_t vertexCount = 3;
    std::vector<const ShadedVertex*>& clippedCorners = owner.corners_;
    if (!inside) {
        std::vector<ShadedVertex>& poly = owner.polygon_;
        std::vector<ShadedVertex>& next = owner.clipped_;
        poly.assign({a, b, c});
        next.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const ShadedVertex& p = poly[i];
            const ShadedVertex& q = poly[(i + 1) % poly.size()];
            const double dp = p.pos[3] - kMinimumW, dq = q.pos[3] - kMinimumW;
            if (dp >= 0) next.push_back(p);
            if ((dp >= 0) != (dq >= 0)) next.push_back(Cut(p, dp, q, dq));
        }
        poly.swap(next);
        ClipPolygon(poly, next, planes + 1, planeCount - 1);
        clippedCorners.clear();
        for (const ShadedVertex& v : poly) clippedCorners.push_back(&v);
        vertex = clippedCorners.data();
        vertexCount = clippedCorners.size();
    }
    if (vertexCount < 3) return;

    // Screen positions, snapped to the sub-pixel grid.
    using Screen = ScreenVertex;
    std::vector<Screen>& screen = owner.screen_;
    screen.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        const ShadedVertex& v = *vertex[i];
        const double q = 1.0 / v.pos[3];
        const double x = v.pos[0] * q + kPixelCentre, y = v.pos[1] * q + kPixelCentre;
        // Clipping keeps every vertex inside the guard band; rounding that
        // still strays is dropped before it reaches integer arithmetic.
        if (!(std::fabs(x) < kMaximumScreen && std::fabs(y) < kMaximumScreen)) return;
        Screen& s = screen[i];
        s.x = std::llrint(x * kSubScale);
        s.y = std::llrint(y * kSubScale);
        s.fx = static_cast<float>(s.x) / kSubScale;
        s.fy = static_cast<float>(s.y) / kSubScale;
        s.z = static_cast<float>(v.pos[2] * q);
        s.q = static_cast<float>(q);
        s.v = &v;
    }
    const uint32_t attrCount = attrUsed;
    for (size_t k = 1; k + 1 < vertexCount; ++k) {
        const Screen* s[3] = {&screen[0], &screen[k], &screen[k + 1]};
        int64_t area = (s[1]->x - s[0]->x) * (s[2]->y - s[0]->y) -
                       (s[1]->y - s[0]->y) * (s[2]->x - s[0]->x);
        if (area == 0) continue;
        // Positive area is clockwise on the screen; the cull mode names the
        // winding in the device's y-up frame, where the sense flips.
        if (cull != D3DCULL_NONE) {
            const uint32_t winding = area > 0 ? D3DCULL_CCW : D3DCULL_CW;
            const uint32_t culled = frontFace == D3DCULL_CCW ? cull
                                                             : (cull == D3DCULL_CW ? D3DCULL_CCW
                                                                                   : D3DCULL_CW);
            if (winding == culled) continue;
        }
        if (area < 0) {
            std::swap(s[1], s[2]);
            area = -area;
        }
        // Attribute planes over attr/w and 1/w, from vertex 0.
        const float dx1 = s[1]->fx - s[0]->fx, dy1 = s[1]->fy - s[0]->fy;
        const float dx2 = s[2]->fx - s[0]->fx, dy2 = s[2]->fy - s[0]->fy;
        const float det = dx1 * dy2 - dx2 * dy1;
        auto plane = [&](float f0, float f1, float f2, float* ax, float* ay) {
            *ax = ((f1 - f0) * dy2 - (f2 - f0) * dy1) / det;
            *ay = ((f2 - f0) * dx1 - (f1 - f0) * dx2) / det;
        };
        // A value the same at all three corners (same bits, finite) has
        // differences of +0, whatever the value, so its slopes are those of
        // a zero plane; most of a flat-coloured triangle's values are.
        float zeroX, zeroY;
        plane(0.0f, 0.0f, 0.0f, &zeroX, &zeroY);
        auto slopes = [&](float f0, float f1, float f2, float* ax, float* ay) {
            if (std::bit_cast<uint32_t>(f0) == std::bit_cast<uint32_t>(f1) &&
                std::bit_cast<uint32_t>(f0) == std::bit_cast<uint32_t>(f2) && std::isfinite(f0)) {
                *ax = zeroX;
                *ay = zeroY;
            } else {
                plane(f0, f1, f2, ax, ay);
            }
        };
        float qx, qy, zx, zy;
        slopes(s[0]->q, s[1]->q, s[2]->q, &qx, &qy);
        slopes(s[0]->z, s[1]->z, s[2]->z, &zx, &zy);
        float a0[kAttrCount], ax[kAttrCount], ay[kAttrCount];
        for (uint32_t i = 0; i < attrCount; ++i) {
            float f[3];
            for (int j = 0; j < 3; ++j) {
                const float value = flat && i < kAttrFog ? FlatChannel(i) : s[j]->v->attr[i];
                f[j] = value * s[j]->q;
            }
            a0[i] = f[0];
            slopes(f[0], f[1], f[2], &ax[i], &ay[i]);
        }

        // Edges: inside when E >= 0 on a top or left edge, E > 0 otherwise.
        struct Edge {
            int64_t a, b, c;  // E(x, y) = a x + b y + c in sub-pixel units
            int64_t bias;
        };
        auto makeEdge = [&](int e) {
            const Screen& p = *s[e];
            const Screen& q = *s[(e + 1) % 3];
            const int64_t dx = q.x - p.x, dy = q.y - p.y;
            const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
            return Edge{-dy, dx, dy * p.x - dx * p.y, topLeft ? 0 : -1};
        };
        const Edge edges[3] = {makeEdge(0), makeEdge(1), makeEdge(2)};
        const int64_t half = int64_t{1} << (kSubBits - 1);
        int64_t minX = std::min({s[0]->x, s[1]->x, s[2]->x});
        int64_t maxX = std::max({s[0]->x, s[1]->x, s[2]->x});
        int64_t minY = std::min({s[0]->y, s[1]->y, s[2]->y});
        int64_t maxY = std::max({s[0]->y, s[1]->y, s[2]->y});
        const int64_t px0 = std::max<int64_t>(clipRect[0], FloorDiv(minX - half, 1 << kSubBits));
        const int64_t px1 = std::min<int64_t>(clipRect[2] - 1, FloorDiv(maxX - half, 1 << kSubBits) + 1);
        const int64_t py0 = std::max<int64_t>(clipRect[1], FloorDiv(minY - half, 1 << kSubBits));
        const int64_t py1 = std::min<int64_t>(clipRect[3] - 1, FloorDiv(maxY - half, 1 << kSubBits) + 1);
        // A triangle whose every pixel gets one colour and nothing else
        // happens to it is filled row by row at memory speed.
        uint32_t* fillRows = nullptr;
        uint32_t fillValue = 0;
        if (plainPixels && (flat || SameColours(*s[0]->v, *s[1]->v, *s[2]->v))) {
            Colour c;
            float zero[kAttrCount] = {};
            float constant[kAttrCount];
            std::memcpy(constant, s[0]->v->attr, sizeof constant);
            for (uint32_t i = 0; i < kAttrFog && flat; ++i) constant[i] = FlatChannel(i);
            if (Combine(constant, zero, zero, &c)) {
                fillRows = reinterpret_cast<uint32_t*>(colour.base);
                fillValue = Pack(c);
            } else {
                continue;  // killed everywhere
            }
        }
        Span span;
        const bool spanned = fillRows == nullptr && spanPixels &&
                             SetupSpan(a0, ax, ay, s[0]->q, qx, qy, *s[0], zx, zy, &span);
        SpanRow spanRow;
        if (spanned) spanRow = PrepareSpanRows(*this, span, (px1 - px0 + 1) * (py1 - py0 + 1));
        const Planes planes{a0, ax, ay, s[0]->q, qx, qy, s[0]->z, zx, zy, s[0]->fx, s[0]->fy};
        TexturedSpan textured;
        const bool texturedSpanned = fillRows == nullptr && !spanned && texturedSpans &&
                                     SetupTexturedSpan(planes, *s[0], px0, px1, &textured);
        StageLevel stageLevel;
        if (stagePixels && !texturedSpanned && fillRows == nullptr && !spanned) {
            StageSetup& first = stages[0];
            const LevelChoice choice = ChooseLevels(first, first.lodBias);
            stageLevel.level = Level(first, 0, choice.levelA);
            if (stageLevel.level != nullptr && stageLevel.level->texels.empty()) stageLevel.level = nullptr;
            if (stageLevel.level != nullptr) MakeLanes(stageLevel.level);
            stageLevel.linear = choice.Linear();
            stageLevel.border = Unpack4(first.border);
        }
        // Only the pixel-by-pixel path reads these.
        float attr[kAttrCount], dX[kAttrCount], dY[kAttrCount];
        if (fillRows == nullptr && !spanned && !texturedSpanned && !stagePixels && !chainPixels) {
            std::memset(attr, 0, sizeof attr);
            std::memset(dX, 0, sizeof dX);
            std::memset(dY, 0, sizeof dY);
        }
        EdgeWalk walk;
        {
            const int64_t sy = (py0 << kSubBits) + half;
            for (int e = 0; e < 3; ++e) {
                const Edge& edge = edges[e];
                const int64_t step = edge.a << kSubBits;
                const int64_t atZero = edge.a * half + edge.b * sy + edge.c + edge.bias;
                const int64_t rowDelta = edge.b << kSubBits;  // atZero's change a row
                int64_t numerator, delta;
                int64_t& divisor = walk.divisor[e];
                if (step > 0) {
                    walk.kind[e] = 1, divisor = step, numerator = -atZero + step - 1, delta = -rowDelta;
                } else if (step < 0) {
                    walk.kind[e] = -1, divisor = -step, numerator = atZero, delta = rowDelta;
                } else {
                    walk.kind[e] = 0, divisor = 1, numerator = atZero, delta = rowDelta;
                }
                walk.q[e] = FloorDiv(numerator, divisor);
                walk.r[e] = numerator - walk.q[e] * divisor;
                walk.dq[e] = FloorDiv(delta, divisor);
                walk.dr[e] = delta - walk.dq[e] * divisor;
            }
        }
        if (spanned) {
            spanRow.run(spanRow, walk, py0, py1, px0, px1);
            continue;
        }
        if (fillRows != nullptr) {
            if (const FillRowsFunction fill = FillRowsFor(walk)) {
                fill(walk, py0, py1, px0, px1, fillRows, colour.g.pitch / 4, fillValue);
                continue;
            }
        }
        for (int64_t py = py0; py <= py1; ++py) {
            // The row's span: where all three edge functions are inside.
            int64_t xl, xr;
            if (!walk.Next(px0, px1, &xl, &xr)) continue;
            if (fillRows != nullptr) {
                FillSpan(fillRows + static_cast<size_t>(py) * (colour.g.pitch / 4) + xl,
                         static_cast<size_t>(xr - xl + 1), fillValue);
                continue;
            }
            if (texturedSpanned) {
                DrawTexturedSpan(textured, py, xl, xr);
                continue;
            }
            if (stagePixels) {
                ChainRow<true>(planes, stageLevel, py, xl, xr);
                continue;
            }
            if (chainPixels) {
                ChainRow<false>(planes, stageLevel, py, xl, xr);
                continue;
            }
            for (int64_t px = xl; px <= xr; ++px) PlanePixel(planes, px, py, attr, dX, dY);
        }
    }
}

void Rasteriser::Frame::PlanePixel(const Planes& p, int64_t px, int64_t py, float* attr, float* dX,
                                   float* dY) {
    const float cx = static_cast<float>(px) + 0.5f - p.fx;
    const float cy = static_cast<float>(py) + 0.5f - p.fy;
    const int32_t x = static_cast<int32_t>(px), y = static_cast<int32_t>(py);
    const float depth = p.z0 + p.zx * cx + p.zy * cy;
    if (!earlyDepth) {
        PlaneAttributes(p, cx, cy, attr, dX, dY);
        Pixel(x, y, depth, attr, dX, dY);
        return;
    }
    // A pixel the depth or stencil test rejects is never shaded.
    if (!DepthStencil(x, y, depth)) return;
    PlaneAttributes(p, cx, cy, attr, dX, dY);
    Colour c{};
    ShadePixel(attr, dX, dY, &c);
    WritePixel(x, y, c, attr);
}

void Rasteriser::Frame::PlaneAttributes(const Planes& p, float cx, float cy, float* attr, float* dX,
                                        float* dY) const {
    const float q = p.q0 + p.qx * cx + p.qy * cy;
    const float w = 1.0f / q;
    const uint32_t attrCount = attrUsed;
    for (uint32_t i = 0; i < attrCount; ++i) attr[i] = (p.a0[i] + p.ax[i] * cx + p.ay[i] * cy) * w;
    if (needDerivatives)
        for (uint32_t i = kAttrTexture; i < attrCount; ++i) {
            dX[i] = (p.ax[i] - attr[i] * p.qx) * w;
            dY[i] = (p.ay[i] - attr[i] * p.qy) * w;
        }
}

// ------------------------------------------------------------ lines and points

void Rasteriser::Frame::Line(const ShadedVertex& a, const ShadedVertex& b) {
    if (!Finite(a) || !Finite(b)) return;
    const float zNear = transformed ? 0.0f : std::min(viewportOffset[2], viewportOffset[2] + viewportScale[2]);
    const float zFar = transformed ? 1.0f : std::max(viewportOffset[2], viewportOffset[2] + viewportScale[2]);
    Plane planes[7];
    const size_t planeCount = ClipPlanes(clipRect, zNear, zFar, planes);
    planes[0] = {0, 0, 0, 1};
    ShadedVertex p = a, q = b;
    for (size_t i = 0; i < planeCount; ++i) {
        const double bias = i == 0 ? -kMinimumW : 0.0;
        const double dp = Distance(planes[i], p) + bias, dq = Distance(planes[i], q) + bias;
        if (dp < 0 && dq < 0) return;
        if (dp < 0)
            p = Cut(p, dp, q, dq);
        else if (dq < 0)
            q = Cut(p, dp, q, dq);
    }
    const float qp = static_cast<float>(1.0 / p.pos[3]), qq = static_cast<float>(1.0 / q.pos[3]);
    const float x0 = static_cast<float>(p.pos[0] / p.pos[3] + kPixelCentre);
    const float y0 = static_cast<float>(p.pos[1] / p.pos[3] + kPixelCentre);
    const float x1 = static_cast<float>(q.pos[0] / q.pos[3] + kPixelCentre);
    const float y1 = static_cast<float>(q.pos[1] / q.pos[3] + kPixelCentre);
    if (!(std::fabs(x0) < kMaximumScreen && std::fabs(y0) < kMaximumScreen &&
          std::fabs(x1) < kMaximumScreen && std::fabs(y1) < kMaximumScreen))
        return;
    const float dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float length = xMajor ? dx : dy;
    if (length == 0.0f) return;
    // Pixel centres along the major axis from the start up to (not on) the end.
    const float start = xMajor ? x0 : y0, end = xMajor ? x1 : y1;
    // Centres in [start, end) going up, (end, start] going down; the
    // guard band keeps both ends within integer range.
    const int64_t first = length > 0 ? static_cast<int64_t>(std::ceil(start - 0.5f))
                                     : static_cast<int64_t>(std::floor(end - 0.5f)) + 1;
    const int64_t last = length > 0 ? static_cast<int64_t>(std::ceil(end - 0.5f)) - 1
                                    : static_cast<int64_t>(std::floor(start - 0.5f));
    const uint32_t attrCount = attrUsed;
    float attr[kAttrCount], zero[kAttrCount] = {};
    for (int64_t i = first; i <= last; ++i) {
        const float centre = static_cast<float>(i) + 0.5f;
        const float t = (centre - start) / length;
        const float minor = xMajor ? y0 + dy * t : x0 + dx * t;
        const int64_t px = xMajor ? i : static_cast<int64_t>(std::floor(minor));
        const int64_t py = xMajor ? static_cast<int64_t>(std::floor(minor)) : i;
        if (px < clipRect[0] || px >= clipRect[2] || py < clipRect[1] || py >= clipRect[3]) continue;
        // Perspective-correct weight along the line.
        const float wq = (1 - t) * qp + t * qq;
        const float u = t * qq / wq;
        for (uint32_t k = 0; k < attrCount; ++k) {
            const bool constant = flat && k < kAttrFog;
            const float from = constant ? FlatChannel(k) : p.attr[k];
            const float to = constant ? from : q.attr[k];
            attr[k] = from + (to - from) * u;
        }
        const float z = static_cast<float>((1 - t) * p.pos[2] / p.pos[3] + t * q.pos[2] / q.pos[3]);
        Pixel(static_cast<int32_t>(px), static_cast<int32_t>(py), z, attr, zero, zero);
    }
}

void Rasteriser::Frame::Sprite(const ShadedVertex& a) {
    // A square of the sprite's size centred on the point, (0, 0) to (1, 1)
    // on stage 3, at the point's depth and w; never culled.
    const double w = a.pos[3];
    const double half = a.pointSize * 0.5;
    const double x = a.pos[0] / w, y = a.pos[1] / w;
    ShadedVertex corner[4];
    const double dxs[4] = {-half, half, half, -half}, dys[4] = {-half, -half, half, half};
    for (int i = 0; i < 4; ++i) {
        corner[i] = a;
        corner[i].pos[0] = (x + dxs[i]) * w;
        corner[i].pos[1] = (y + dys[i]) * w;
        float* t = corner[i].attr + kAttrTexture + 4 * (kStageCount - 1);
        t[0] = dxs[i] < 0 ? 0.0f : 1.0f;
        t[1] = dys[i] < 0 ? 0.0f : 1.0f;
        t[2] = 0.0f;
        t[3] = 1.0f;
    }
    const uint32_t keep = cull;
    cull = D3DCULL_NONE;
    Triangle(corner[0], corner[1], corner[2]);
    Triangle(corner[0], corner[2], corner[3]);
    cull = keep;
}

void Rasteriser::Frame::Point(const ShadedVertex& a) {
    if (!Finite(a) || !(a.pos[3] >= kMinimumW)) return;
    if (sprites) {
        if (a.pointSize > 0.0f) Sprite(a);
        return;
    }
    const float x = static_cast<float>(a.pos[0] / a.pos[3] + kPixelCentre);
    const float y = static_cast<float>(a.pos[1] / a.pos[3] + kPixelCentre);
    const float z = static_cast<float>(a.pos[2] / a.pos[3]);
    const float zNear = transformed ? 0.0f : std::min(viewportOffset[2], viewportOffset[2] + viewportScale[2]);
    const float zFar = transformed ? 1.0f : std::max(viewportOffset[2], viewportOffset[2] + viewportScale[2]);
    if (!(z >= zNear && z <= zFar)) return;
    // The pixel whose centre (px + 0.5 here) lies in the point's one-pixel
    // square [x - 0.5, x + 0.5), its left and top edges in, as a quad's.
    const float px = std::ceil(x - 1.0f), py = std::ceil(y - 1.0f);
    if (!(px >= static_cast<float>(clipRect[0]) && px < static_cast<float>(clipRect[2]) &&
          py >= static_cast<float>(clipRect[1]) && py < static_cast<float>(clipRect[3])))
        return;
    float zero[kAttrCount] = {};
    Pixel(static_cast<int32_t>(px), static_cast<int32_t>(py), z, a.attr, zero, zero);
}

// ------------------------------------------------------------ pixels

namespace {

uint32_t StencilOp(uint32_t op, uint32_t value, uint32_t ref) {
    switch (op) {
        case D3DSTENCILOP_ZERO:
            return 0;
        case D3DSTENCILOP_REPLACE:
            return ref;
        case D3DSTENCILOP_INCRSAT:
            return value == 0xFF ? 0xFF : value + 1;
        case D3DSTENCILOP_DECRSAT:
            return value == 0 ? 0 : value - 1;
        case D3DSTENCILOP_INVERT:
            return ~value & 0xFF;
        case D3DSTENCILOP_INCR:
            return (value + 1) & 0xFF;
        case D3DSTENCILOP_DECR:
            return (value - 1) & 0xFF;
        default:
            return value;
    }
}

Colour Factor(uint32_t factor, const Colour& src, const Colour& dst, const Colour& constant) {
    switch (factor) {
        case D3DBLEND_ZERO:
            return {0, 0, 0, 0};
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            return {1 - src.r, 1 - src.g, 1 - src.b, 1 - src.a};
        case D3DBLEND_SRCALPHA:
            return {src.a, src.a, src.a, src.a};
        case D3DBLEND_INVSRCALPHA:
            return {1 - src.a, 1 - src.a, 1 - src.a, 1 - src.a};
        case D3DBLEND_DESTALPHA:
            return {dst.a, dst.a, dst.a, dst.a};
        case D3DBLEND_INVDESTALPHA:
            return {1 - dst.a, 1 - dst.a, 1 - dst.a, 1 - dst.a};
        case D3DBLEND_DESTCOLOR:
            return dst;
        case D3DBLEND_INVDESTCOLOR:
            return {1 - dst.r, 1 - dst.g, 1 - dst.b, 1 - dst.a};
        case D3DBLEND_SRCALPHASAT: {
            const float f = std::min(src.a, 1 - dst.a);
            return {f, f, f, 1};
        }
        case D3DBLEND_CONSTANTCOLOR:
            return constant;
        case D3DBLEND_INVCONSTANTCOLOR:
            return {1 - constant.r, 1 - constant.g, 1 - constant.b, 1 - constant.a};
        case D3DBLEND_CONSTANTALPHA:
            return {constant.a, constant.a, constant.a, constant.a};
        case D3DBLEND_INVCONSTANTALPHA:
            return {1 - constant.a, 1 - constant.a, 1 - constant.a, 1 - constant.a};
        default:  // ONE
            return {1, 1, 1, 1};
    }
}

float BlendChannel(uint32_t op, float s, float fs, float d, float fd) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            return s * fs - d * fd;
        case D3DBLENDOP_REVSUBTRACT:
            return d * fd - s * fs;
        case D3DBLENDOP_MIN:
            return std::min(s, d);
        case D3DBLENDOP_MAX:
            return std::max(s, d);
        default:
            return s * fs + d * fd;
    }
}

bool HasAlpha(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_LIN_A8R8G8B8 || f == D3DFMT_A1R5G5B5 ||
           f == D3DFMT_LIN_A1R5G5B5 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_LIN_A4R4G4B4 ||
           f == D3DFMT_LIN_A8B8G8R8 || f == D3DFMT_LIN_B8G8R8A8;
}

uint32_t Load(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

void Store(uint8_t* p, uint32_t v, uint32_t bytes) { std::memcpy(p, &v, bytes); }

}  // namespace

void Rasteriser::Frame::Pixel(int32_t x, int32_t y, float depth, const float* attr, const float* dx,
                              const float* dy) {
    Colour c{};
    if (earlyDepth) {
        if (!DepthStencil(x, y, depth)) return;
        ShadePixel(attr, dx, dy, &c);
    } else {
        if (!ShadePixel(attr, dx, dy, &c) || !DepthStencil(x, y, depth)) return;
    }
    WritePixel(x, y, c, attr);
}

bool Rasteriser::Frame::ShadePixel(const float* attr, const float* dx, const float* dy, Colour* out) {
    Colour& c = *out;  // unused colours still reach an alpha test that always passes
    if (!colourUnused && !Combine(attr, dx, dy, &c)) return false;
    if (specular && combiners == nullptr) {
        c.r = std::min(1.0f, c.r + attr[kAttrSpecular]);
        c.g = std::min(1.0f, c.g + attr[kAttrSpecular + 1]);
        c.b = std::min(1.0f, c.b + attr[kAttrSpecular + 2]);
    }
    return !alphaTest || Compare(alphaFunc, Pack(c) >> 24, alphaRef);
}

bool Rasteriser::Frame::DepthStencil(int32_t x, int32_t y, float depth) {
    if (hasDepth && (depthOn || stencilOn)) {
        uint8_t* texel = depthView.Texel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        const uint32_t old = Load(texel, depthView.bytes);
        const uint32_t z = EncodeDepth(depth);
        const uint32_t oldZ = depth16 ? old & 0xFFFF : old >> 8;
        uint32_t stencil = depth16 ? 0 : old & 0xFF;
        uint32_t newZ = oldZ;
        bool pass = true;
        if (stencilOn && !Compare(stencilFunc, stencilRef & stencilMask, stencil & stencilMask)) {
            stencil = (stencil & ~stencilWriteMask) |
                      (StencilOp(stencilFail, stencil, stencilRef) & stencilWriteMask);
            pass = false;
        } else if (depthOn && !Compare(depthFunc, z, oldZ)) {
            if (stencilOn)
                stencil = (stencil & ~stencilWriteMask) |
                          (StencilOp(stencilZFail, stencil, stencilRef) & stencilWriteMask);
            pass = false;
        } else {
            if (stencilOn)
                stencil = (stencil & ~stencilWriteMask) |
                          (StencilOp(stencilPass, stencil, stencilRef) & stencilWriteMask);
            if (depthWrite) newZ = z;
        }
        const uint32_t updated = depth16 ? newZ : (newZ << 8 | (stencil & 0xFF));
        if (updated != old) Store(texel, updated, depthView.bytes);
        return pass;
    }
    return true;
}

void Rasteriser::Frame::WritePixel(int32_t x, int32_t y, Colour c, const float* attr) {
    // With combiners the final combiner blends fog itself.
    if (fog && combiners == nullptr) {
        const float f = attr[kAttrFog];
        c.r = f * c.r + (1 - f) * fogColour.r;
        c.g = f * c.g + (1 - f) * fogColour.g;
        c.b = f * c.b + (1 - f) * fogColour.b;
    }
    if (writeMask == 0) return;
    const D3DFORMAT format = colour.g.format->code;
    // A8R8G8B8 texels are the packed colour itself.
    const bool argb = format == D3DFMT_A8R8G8B8 || format == D3DFMT_LIN_A8R8G8B8;
    uint8_t* texel = colour.Texel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    uint32_t old = 0;
    if (blend || writeMask != 0xFFFFFFFFu) {
        old = Load(texel, colour.bytes);
        if (!argb) old = DecodeColor(format, old);
    }
    if (blend) {
        Colour dst = Unpack(old);
        if (!HasAlpha(format)) dst.a = 1.0f;
        const Colour fs = Factor(srcBlend, c, dst, blendColour);
        const Colour fd = Factor(destBlend, c, dst, blendColour);
        c = {BlendChannel(blendOp, c.r, fs.r, dst.r, fd.r),
             BlendChannel(blendOp, c.g, fs.g, dst.g, fd.g),
             BlendChannel(blendOp, c.b, fs.b, dst.b, fd.b),
             BlendChannel(blendOp, c.a, fs.a, dst.a, fd.a)};
    }
    const uint32_t value = (Pack(c) & writeMask) | (old & ~writeMask);
    Store(texel, argb ? value : EncodeColor(format, value), colour.bytes);
}

// ------------------------------------------------------------ spans

namespace {


DepthRange RangeFor(uint32_t func, uint32_t z) {
    constexpr uint32_t kAll = 0xFFFFFFFFu;
    constexpr DepthRange kNone{0, kAll, true};
    switch (func) {
        case D3DCMP_NEVER:
            return kNone;
        case D3DCMP_LESS:  // z < stored
            return z == kAll ? kNone : DepthRange{z + 1, kAll, false};
        case D3DCMP_EQUAL:
            return {z, z, false};
        case D3DCMP_LESSEQUAL:
            return {z, kAll, false};
        case D3DCMP_GREATER:  // z > stored
            return z == 0 ? kNone : DepthRange{0, z - 1, false};
        case D3DCMP_NOTEQUAL:
            return {z, z, true};
        case D3DCMP_GREATEREQUAL:
            return {0, z, false};
        default:
            return {0, kAll, false};
    }
}

}  // namespace

bool Rasteriser::Frame::SetupSpan(const float* a0, const float* ax, const float* ay, float q0,
                                  float qx, float qy, const ScreenVertex& origin, float zx,
                                  float zy, Span* out) {
    // Flat planes (zero slopes) give every pixel a0 / q0 exactly, but for
    // the sign of a zero, which nothing after the stage chain tells apart:
    // it only adds, multiplies, clamps and packs. The stage chain reads
    // the colours alone when no stage is textured.
    if (!(qx == 0.0f && qy == 0.0f)) return false;
    for (uint32_t i = 0; i < kAttrFog; ++i)
        if (!(ax[i] == 0.0f && ay[i] == 0.0f)) return false;
    out->z0 = origin.z;
    out->zx = zx;
    out->zy = zy;
    out->fx = origin.fx;
    out->fy = origin.fy;
    out->constantZ = zx == 0.0f && zy == 0.0f;
    out->z = EncodeDepth(origin.z);
    const DepthRange range = RangeFor(depthFunc, out->z);
    out->rangeLo = range.lo, out->rangeHi = range.hi, out->rangeInvert = range.invert;
    if (writeMask == 0) return true;
    const float w = 1.0f / q0;
    float attr[kAttrCount] = {}, zero[kAttrCount] = {};
    for (uint32_t i = 0; i < kAttrFog; ++i) attr[i] = a0[i] * w;
    // The triangles of a draw mostly share their colours: the last one's
    // outcome serves while they are the same bits.
    SpanColours& last = lastSpanColours;
    if (last.valid && std::memcmp(last.attr, attr, sizeof last.attr) == 0) {
        if (!last.drawn) return false;
        out->packed = last.packed;
        std::memcpy(out->source, last.source, sizeof out->source);
        std::memcpy(out->destFactor, last.destFactor, sizeof out->destFactor);
        return true;
    }
    std::memcpy(last.attr, attr, sizeof last.attr);
    last.valid = true;
    Colour c;
    last.drawn = Combine(attr, zero, zero, &c);
    if (!last.drawn) return false;
    out->packed = last.packed = Pack(c);
    if (!blend) return true;
    // Factors that read only the source: the target's colour is never looked at.
    const Colour unread{0, 0, 0, 0};
    const Colour fs = Factor(srcBlend, c, unread, blendColour);
    const Colour fd = Factor(destBlend, c, unread, blendColour);
    const bool plain = blendOp == D3DBLENDOP_MIN || blendOp == D3DBLENDOP_MAX;
    const float sourceLanes[4] = {c.b, c.g, c.r, c.a}, sourceFactor[4] = {fs.b, fs.g, fs.r, fs.a};
    const float destLanes[4] = {fd.b, fd.g, fd.r, fd.a};
    for (int i = 0; i < 4; ++i) {
        out->source[i] = last.source[i] = plain ? sourceLanes[i] : sourceLanes[i] * sourceFactor[i];
        out->destFactor[i] = last.destFactor[i] = destLanes[i];
    }
    return true;
}

namespace {

// BlendChannel and Pack's scaling on a target's channels (0..255, as
// floats) and a source's, as many lanes as the vectors hold: shared by the
// four- and eight-lane blends. Through references, as no wide vector
// passes in registers into or out of this function built for any machine.
template <typename Vector>
inline __attribute__((always_inline)) void BlendScaled(const Vector& bytes, const Vector& source,
                                                       const Vector& destFactor, uint32_t op, Vector& c) {
    const Vector dst = bytes / 255.0f;
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            c = source - dst * destFactor;
            break;
        case D3DBLENDOP_REVSUBTRACT:
            c = dst * destFactor - source;
            break;
        case D3DBLENDOP_MIN:
            c = dst < source ? dst : source;  // as std::min(s, dst)
            break;
        case D3DBLENDOP_MAX:
            c = dst > source ? dst : source;  // as std::max(s, dst)
            break;
        default:
            c = source + dst * destFactor;
            break;
    }
    // Clamp (NaN to 0) and scale for rounding as Pack does.
    const Vector zero{}, one = zero + 1.0f;
    c = c > zero ? c : zero;
    c = c < one ? c : one;
    c = c * 255.0f + 0.5f;
}

// BlendChannel and Pack for all four channels of a target pixel at once
// (lanes b, g, r, a, the pixel's byte order): the same IEEE operations in
// the same order, so the bytes match.
// The blended channels of one pixel, its bytes as four integers in, four
// integers 0..255 out.
inline __attribute__((always_inline)) __m128i BlendChannels(__m128i bytes, __m128 source,
                                                            __m128 destFactor, uint32_t op) {
    __m128 c;
    BlendScaled(_mm_cvtepi32_ps(bytes), source, destFactor, op, c);
    return _mm_cvttps_epi32(c);
}

inline __attribute__((always_inline)) uint32_t BlendPixel(uint32_t old, __m128 source,
                                                         __m128 destFactor, uint32_t op) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(old)), zero), zero);
    const __m128i channels = BlendChannels(bytes, source, destFactor, op);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(channels, zero), zero);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
}

// Four neighbouring pixels blended at once, each as BlendPixel does it.
inline __attribute__((always_inline)) __m128i BlendPixels(__m128i old, __m128 source,
                                                         __m128 destFactor, uint32_t op) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(old, zero), high = _mm_unpackhi_epi8(old, zero);
    const __m128i p0 = BlendChannels(_mm_unpacklo_epi16(low, zero), source, destFactor, op);
    const __m128i p1 = BlendChannels(_mm_unpackhi_epi16(low, zero), source, destFactor, op);
    const __m128i p2 = BlendChannels(_mm_unpacklo_epi16(high, zero), source, destFactor, op);
    const __m128i p3 = BlendChannels(_mm_unpackhi_epi16(high, zero), source, destFactor, op);
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}

// BlendPixel's bytes from a blend table.
inline __attribute__((always_inline)) uint32_t TablePixel(uint32_t old, const uint32_t (*table)[256]) {
    return table[0][old & 0xFF] | table[1][old >> 8 & 0xFF] | table[2][old >> 16 & 0xFF] | table[3][old >> 24];
}

// BlendPixels' from a blend table.
inline __attribute__((always_inline)) __m128i TablePixels(__m128i old, const uint32_t (*table)[256]) {
    alignas(16) uint32_t pixels[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels), old);
    // Built in registers: one wide load of four narrow stores would wait for them all.
    return _mm_setr_epi32(static_cast<int>(TablePixel(pixels[0], table)), static_cast<int>(TablePixel(pixels[1], table)),
                          static_cast<int>(TablePixel(pixels[2], table)), static_cast<int>(TablePixel(pixels[3], table)));
}

}  // namespace

namespace {


// The depth-only fill of one depth into a 24-bit depth buffer with every
// test passing: four texels a step, each keeping its stencil byte.
void FillDepth(uint8_t* row, int64_t xl, int64_t xr, uint32_t z) {
    int64_t px = xl;
    const __m128i stencil = _mm_set1_epi32(0xFF), depth = _mm_set1_epi32(static_cast<int>(z << 8));
    for (; px + 3 <= xr; px += 4) {
        auto* texels = reinterpret_cast<__m128i*>(row + static_cast<size_t>(px) * 4);
        const __m128i old = _mm_loadu_si128(texels);
        _mm_storeu_si128(texels, _mm_or_si128(_mm_and_si128(old, stencil), depth));
    }
    for (; px <= xr; ++px) {
        uint8_t* texel = row + static_cast<size_t>(px) * 4;
        uint32_t old;
        std::memcpy(&old, texel, 4);
        const uint32_t value = z << 8 | (old & 0xFF);
        std::memcpy(texel, &value, 4);
    }
}

// EncodeDepth on four depths.
inline __attribute__((always_inline)) __m128i EncodeDepth4(__m128 depth, float zScale) {
    const __m128 clamped = Clamp4(depth, _mm_setzero_ps(), _mm_set1_ps(1.0f));
    const __m128d scale = _mm_set1_pd(zScale), half = _mm_set1_pd(0.5);
    const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(clamped), scale), half));
    const __m128i high =
        _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(clamped, clamped)), scale), half));
    return _mm_unpacklo_epi64(low, high);
}

// Compare on four pairs of depths below 2^24 (so signed compares serve).
inline __attribute__((always_inline)) __m128i Compare4(uint32_t func, __m128i a, __m128i b) {
    const __m128i all = _mm_set1_epi32(-1);
    switch (func) {
        case D3DCMP_NEVER:
            return _mm_setzero_si128();
        case D3DCMP_LESS:
            return _mm_cmpgt_epi32(b, a);
        case D3DCMP_EQUAL:
            return _mm_cmpeq_epi32(a, b);
        case D3DCMP_LESSEQUAL:
            return _mm_xor_si128(_mm_cmpgt_epi32(a, b), all);
        case D3DCMP_GREATER:
            return _mm_cmpgt_epi32(a, b);
        case D3DCMP_NOTEQUAL:
            return _mm_xor_si128(_mm_cmpeq_epi32(a, b), all);
        case D3DCMP_GREATEREQUAL:
            return _mm_xor_si128(_mm_cmpgt_epi32(b, a), all);
        default:
            return all;
    }
}

// A span's blend operation read from its row rather than fixed by the loop.
constexpr uint32_t kAnyBlendOp = 0;

// Four pixels a step of a span, with no depth buffer or a 24-bit one: each
// pixel's test (against one depth, or the plane's encoded four at once),
// depth write, blend and write mask as the one-pixel loop does them.
// Answers where the one-pixel loop goes on.
template <uint32_t kDepthBytes, bool kBlend, uint32_t kOp>
int64_t RunSpanByFour(const SpanRow& r, int64_t xl, int64_t xr) {
    const uint32_t op = kOp != kAnyBlendOp ? kOp : r.blendOp;
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i lo = _mm_set1_epi32(static_cast<int>(r.range.lo));
    const __m128i limit = _mm_set1_epi32(static_cast<int>((r.range.hi - r.range.lo) ^ 0x80000000u));
    const __m128i invert = r.range.invert ? _mm_set1_epi32(-1) : _mm_setzero_si128();
    __m128i depth = _mm_set1_epi32(static_cast<int>(r.z << 8));
    const __m128i stencil = _mm_set1_epi32(0xFF);
    const __m128i mask = _mm_set1_epi32(static_cast<int>(r.writeMask));
    const __m128i packed = _mm_set1_epi32(static_cast<int>(r.packed));
    const __m128 half = _mm_set1_ps(0.5f), fxs = _mm_set1_ps(r.fx), z0 = _mm_set1_ps(r.z0),
                 zx = _mm_set1_ps(r.zx), zyCy = _mm_set1_ps(r.zy * r.cy);
    int64_t px = xl;
    for (; px + 3 <= xr; px += 4) {
        __m128i pass = _mm_set1_epi32(-1);
        if constexpr (kDepthBytes == 4) {
            auto* texels = reinterpret_cast<__m128i*>(r.depth + static_cast<size_t>(px) * 4);
            const __m128i old = _mm_loadu_si128(texels);
            if (r.constantZ) {
                // (stored - lo) <= (hi - lo) unsigned, as a signed compare of
                // both sides with their top bits flipped.
                const __m128i offset = _mm_xor_si128(_mm_sub_epi32(_mm_srli_epi32(old, 8), lo), sign);
                pass = _mm_xor_si128(_mm_xor_si128(_mm_cmpgt_epi32(offset, limit), _mm_set1_epi32(-1)),
                                     invert);
            } else {
                const __m128i columns =
                    _mm_add_epi32(_mm_set1_epi32(static_cast<int>(px)), _mm_setr_epi32(0, 1, 2, 3));
                const __m128 cx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(columns), half), fxs);
                const __m128i z = EncodeDepth4(_mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(zx, cx)), zyCy), r.zScale);
                pass = Compare4(r.depthFunc, z, _mm_srli_epi32(old, 8));
                depth = _mm_slli_epi32(z, 8);
            }
            if (_mm_movemask_epi8(pass) == 0) continue;
            if (r.depthWrite) {
                const __m128i written = _mm_or_si128(_mm_and_si128(old, stencil), depth);
                _mm_storeu_si128(texels, _mm_or_si128(_mm_and_si128(pass, written),
                                                      _mm_andnot_si128(pass, old)));
            }
        }
        auto* texels = reinterpret_cast<__m128i*>(r.colour + static_cast<size_t>(px) * 4);
        const __m128i old = _mm_loadu_si128(texels);
        const __m128i argb = !kBlend              ? packed
                             : r.table != nullptr ? TablePixels(old, r.table)
                                                  : BlendPixels(old, r.source, r.destFactor, op);
        const __m128i value = _mm_or_si128(_mm_and_si128(argb, mask), _mm_andnot_si128(mask, old));
        _mm_storeu_si128(texels,
                         _mm_or_si128(_mm_and_si128(pass, value), _mm_andnot_si128(pass, old)));
    }
    return px;
}

// BlendChannels on two pixels' channels at once (lanes b, g, r, a of each
// half), the same operations in the same order.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendChannels8(__m256i bytes, __m256 source,
                                                                             __m256 destFactor, uint32_t op) {
    __m256 c;
    BlendScaled(_mm256_cvtepi32_ps(bytes), source, destFactor, op, c);
    return _mm256_cvttps_epi32(c);
}

// Eight pixels a step of a blended span with no depth buffer or a 24-bit
// one and one depth for the span: the test, depth write, blend and write
// mask of RunSpanByFour, the blend worked on two pixels' channels a step
// (a blend table's lookups, four a pixel, cost more). Answers where the
// narrower loops go on.
template <uint32_t kDepthBytes, uint32_t kOp>
__attribute__((target("avx2"))) int64_t RunBlendSpanByEight(const SpanRow& r, int64_t xl, int64_t xr) {
    const uint32_t op = kOp != kAnyBlendOp ? kOp : r.blendOp;
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i lo = _mm256_set1_epi32(static_cast<int>(r.range.lo));
    const __m256i limit = _mm256_set1_epi32(static_cast<int>((r.range.hi - r.range.lo) ^ 0x80000000u));
    const __m256i invert = r.range.invert ? all : _mm256_setzero_si256();
    const __m256i depth = _mm256_set1_epi32(static_cast<int>(r.z << 8));
    const __m256i stencil = _mm256_set1_epi32(0xFF);
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(r.writeMask));
    const __m256 source = _mm256_set_m128(r.source, r.source), destFactor = _mm256_set_m128(r.destFactor, r.destFactor);
    // The packs below leave pixels 0, 2, 4, 6, 1, 3, 5, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int64_t px = xl;
    for (; px + 7 <= xr; px += 8) {
        __m256i pass = all;
        if constexpr (kDepthBytes == 4) {
            auto* texels = reinterpret_cast<__m256i*>(r.depth + static_cast<size_t>(px) * 4);
            const __m256i old = _mm256_loadu_si256(texels);
            const __m256i offset = _mm256_xor_si256(_mm256_sub_epi32(_mm256_srli_epi32(old, 8), lo), sign);
            pass = _mm256_xor_si256(_mm256_xor_si256(_mm256_cmpgt_epi32(offset, limit), all), invert);
            if (_mm256_movemask_epi8(pass) == 0) continue;
            if (r.depthWrite)
                _mm256_storeu_si256(
                    texels, _mm256_blendv_epi8(old, _mm256_or_si256(_mm256_and_si256(old, stencil), depth), pass));
        }
        auto* texels = reinterpret_cast<__m256i*>(r.colour + static_cast<size_t>(px) * 4);
        const __m256i old = _mm256_loadu_si256(texels);
        const __m128i low = _mm256_castsi256_si128(old), high = _mm256_extracti128_si256(old, 1);
        const __m256i p01 = BlendChannels8(_mm256_cvtepu8_epi32(low), source, destFactor, op);
        const __m256i p23 = BlendChannels8(_mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)), source, destFactor, op);
        const __m256i p45 = BlendChannels8(_mm256_cvtepu8_epi32(high), source, destFactor, op);
        const __m256i p67 = BlendChannels8(_mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)), source, destFactor, op);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67));
        const __m256i argb = _mm256_permutevar8x32_epi32(packed, order);
        const __m256i value = _mm256_or_si256(_mm256_and_si256(argb, mask), _mm256_andnot_si256(mask, old));
        _mm256_storeu_si256(texels, _mm256_blendv_epi8(old, value, pass));
    }
    return px;
}

template <uint32_t kDepthBytes, bool kColour, bool kBlend, uint32_t kOp>
inline __attribute__((always_inline)) void RunSpanRow(const SpanRow& r, int64_t xl, int64_t xr) {
    const uint32_t op = kOp != kAnyBlendOp ? kOp : r.blendOp;
    if constexpr (kDepthBytes == 4 && !kColour) {
        if (r.constantZ && r.depthWrite && r.range.lo == 0 && r.range.hi == 0xFFFFFFFFu &&
            !r.range.invert) {
            FillDepth(r.depth, xl, xr, r.z);
            return;
        }
    }
    int64_t px = xl;
    if constexpr (kBlend && kDepthBytes != 2)
        if (r.blendByEight) px = RunBlendSpanByEight<kDepthBytes, kOp>(r, xl, xr);
    if constexpr (kColour && kDepthBytes != 2) px = RunSpanByFour<kDepthBytes, kBlend, kOp>(r, px, xr);
    for (; px <= xr; ++px) {
        if constexpr (kDepthBytes != 0) {
            uint8_t* texel = r.depth + static_cast<size_t>(px) * kDepthBytes;
            uint32_t old = 0;
            std::memcpy(&old, texel, kDepthBytes);
            const uint32_t oldZ = kDepthBytes == 2 ? old : old >> 8;
            uint32_t z = r.z;
            bool pass;
            if (r.constantZ) {
                pass = r.range.Passes(oldZ);
            } else {
                const float cx = static_cast<float>(px) + 0.5f - r.fx;
                z = EncodeDepth(r.z0 + r.zx * cx + r.zy * r.cy, r.zScale);
                pass = Compare(r.depthFunc, z, oldZ);
            }
            if (!pass) continue;
            if (r.depthWrite) {
                const uint32_t value = kDepthBytes == 2 ? z : (z << 8 | (old & 0xFF));
                std::memcpy(texel, &value, kDepthBytes);
            }
        }
        if constexpr (kColour) {
            uint8_t* texel = r.colour + static_cast<size_t>(px) * 4;
            uint32_t old = 0;
            if (kBlend || r.writeMask != 0xFFFFFFFFu) std::memcpy(&old, texel, 4);
            const uint32_t argb = !kBlend              ? r.packed
                                  : r.table != nullptr ? TablePixel(old, r.table)
                                                       : BlendPixel(old, r.source, r.destFactor, op);
            const uint32_t value = (argb & r.writeMask) | (old & ~r.writeMask);
            std::memcpy(texel, &value, 4);
        }
    }
}

// Every row of a span: its bounds from the edges, its starts, its pixels.
template <uint32_t kDepthBytes, bool kColour, bool kBlend, uint32_t kOp = kAnyBlendOp>
void RunSpanRows(const SpanRow& shared, EdgeWalk walk, int64_t py0, int64_t py1, int64_t px0, int64_t px1) {
    // A local copy, which the pixel writes cannot reach, keeps its fields in registers.
    SpanRow r = shared;
    for (int64_t py = py0; py <= py1; ++py) {
        int64_t xl, xr;
        if (!walk.Next(px0, px1, &xl, &xr)) continue;
        r.depth = r.depthBase != nullptr ? r.depthBase + static_cast<size_t>(py) * r.depthPitch : nullptr;
        r.colour = r.colourBase != nullptr ? r.colourBase + static_cast<size_t>(py) * r.colourPitch : nullptr;
        r.cy = static_cast<float>(py) + 0.5f - r.fy;
        // Rows of a triangle lie a pitch apart, too far for the hardware to
        // see coming: ask for the next row's start while this one is drawn
        // (a hint, which never faults past the buffer).
        auto prefetch = [](const uint8_t* row, uint32_t pitch, size_t offset) {
            if (row != nullptr)
                _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(row) + pitch + offset),
                             _MM_HINT_T0);
        };
        prefetch(r.depth, r.depthPitch, static_cast<size_t>(xl) * r.depthBytes);
        prefetch(r.colour, r.colourPitch, static_cast<size_t>(xl) * 4);
        RunSpanRow<kDepthBytes, kColour, kBlend, kOp>(r, xl, xr);
    }
}

template <uint32_t kDepthBytes>
auto RunSpanFor(const SpanRow& r, bool blend) -> decltype(SpanRow::run) {
    if (r.colourBase == nullptr) return RunSpanRows<kDepthBytes, false, false>;
    // The usual operation has its own loops, free of the choice per pixel.
    if (blend && r.blendOp == D3DBLENDOP_ADD) return RunSpanRows<kDepthBytes, true, true, D3DBLENDOP_ADD>;
    if (blend) return RunSpanRows<kDepthBytes, true, true>;
    return RunSpanRows<kDepthBytes, true, false>;
}

// The span's shared row state and the loop for the frame's buffers and blending.
SpanRow PrepareSpanRows(Rasteriser::Frame& f, const Rasteriser::Frame::Span& span, int64_t pixels) {
    SpanRow r;
    r.depth = r.colour = nullptr;
    r.depthBase = f.depthOn ? f.depthView.base : nullptr;
    r.colourBase = f.writeMask != 0 ? f.colour.base : nullptr;
    r.depthPitch = f.depthView.g.pitch;
    r.colourPitch = f.colour.g.pitch;
    r.depthBytes = f.depthView.bytes;
    r.constantZ = span.constantZ;
    r.depthWrite = f.depthWrite;
    r.z = span.z;
    r.depthFunc = f.depthFunc;
    r.range = {span.rangeLo, span.rangeHi, span.rangeInvert};
    r.z0 = span.z0;
    r.zx = span.zx;
    r.zy = span.zy;
    r.fx = span.fx;
    r.fy = span.fy;
    r.cy = 0.0f;
    r.zScale = f.zScale;
    r.packed = span.packed;
    r.writeMask = f.writeMask;
    r.blendOp = f.blendOp;
    r.source = _mm_loadu_ps(span.source);
    r.destFactor = _mm_loadu_ps(span.destFactor);
    r.table = nullptr;
    // A table costs what blending a thousand pixels does.
    constexpr int64_t kTablePixels = 4096;
    if (f.blend && r.colourBase != nullptr && pixels >= kTablePixels) {
        Rasteriser::Frame::BlendTable& t = f.blendTable;
        if (!t.valid || t.op != f.blendOp || std::memcmp(t.source, span.source, sizeof t.source) != 0 ||
            std::memcmp(t.destFactor, span.destFactor, sizeof t.destFactor) != 0) {
            std::memcpy(t.source, span.source, sizeof t.source);
            std::memcpy(t.destFactor, span.destFactor, sizeof t.destFactor);
            t.op = f.blendOp;
            for (uint32_t byte = 0; byte < 256; ++byte) {
                uint32_t channels[4];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(channels),
                                 BlendChannels(_mm_set1_epi32(static_cast<int>(byte)), r.source, r.destFactor, t.op));
                for (uint32_t c = 0; c < 4; ++c) t.bytes[c][byte] = channels[c] << (8 * c);
            }
            t.valid = true;
        }
        r.table = t.bytes;
    }
    static const bool avx2 = __builtin_cpu_supports("avx2");
    r.blendByEight = f.blend && avx2 && !BaselineVectorsForced() &&
                    (r.depthBase == nullptr || span.constantZ);
    if (r.depthBase == nullptr)
        r.run = RunSpanFor<0>(r, f.blend);
    else if (f.depth16)
        r.run = RunSpanFor<2>(r, f.blend);
    else
        r.run = RunSpanFor<4>(r, f.blend);
    return r;
}


}  // namespace

}  // namespace platform::gfx

// ------------------------------------------------------------ textured spans

namespace platform::gfx {

namespace {


// Pack's channel bytes (as four integers) on lanes b, g, r, a, and the pixel they make.
inline __attribute__((always_inline)) __m128i Channels4(__m128 c) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Saturate4(c), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}
inline uint32_t PackChannels(__m128i channels) {
    const __m128i zero = _mm_setzero_si128();
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(channels, zero), zero)));
}
inline uint32_t Pack4(__m128 c) { return PackChannels(Channels4(c)); }


// A column whose u is not finite: its pixels go through Pixel.
constexpr int32_t kNotFinite = INT32_MIN;


}  // namespace

void Rasteriser::Frame::MakeLanes(const DecodedLevel* level) {
    if (level->lanes.size() == level->texels.size() * 4) return;
    // Levels live in the cache's entries, which the rasteriser owns.
    auto& lanes = const_cast<DecodedLevel*>(level)->lanes;
    lanes.resize(level->texels.size() * 4);
    for (size_t i = 0; i < level->texels.size(); ++i) _mm_storeu_ps(&lanes[i * 4], Unpack4(level->texels[i]));
    owner.cache_->bytes += lanes.size() * 4;
}

bool Rasteriser::Frame::SetupTexturedSpan(const Planes& p, const ScreenVertex& origin,
                                          int64_t columnStart, int64_t columnEnd, TexturedSpan* out) {
    // As for one-colour spans: no perspective, colours flat in every channel.
    if (!(p.qx == 0.0f && p.qy == 0.0f)) return false;
    for (uint32_t i = 0; i < kAttrFog; ++i)
        if (!(p.ax[i] == 0.0f && p.ay[i] == 0.0f)) return false;
    StageSetup& s = stages[0];
    out->planes = p;
    out->fx = origin.fx;
    out->fy = origin.fy;
    out->w = 1.0f / p.q0;
    out->z0 = origin.z;
    out->zx = p.zx;
    out->zy = p.zy;
    out->constantZ = p.zx == 0.0f && p.zy == 0.0f;
    out->z = EncodeDepth(origin.z);
    const uint32_t t = kAttrTexture;
    out->u[0] = p.a0[t], out->u[1] = p.ax[t], out->u[2] = p.ay[t];
    out->v[0] = p.a0[t + 1], out->v[1] = p.ax[t + 1], out->v[2] = p.ay[t + 1];
    // Without perspective the derivatives are the planes' steps (times w)
    // at every pixel whose coordinates are finite, so one level serves all.
    float dX[kAttrCount] = {}, dY[kAttrCount] = {};
    for (uint32_t i = t; i < t + 2; ++i) {
        dX[i] = p.ax[i] * out->w;
        dY[i] = p.ay[i] * out->w;
    }
    out->choice = ChooseLevels(s, StageLod(0, dX, dY) + s.lodBias);
    if (out->choice.levelB != out->choice.levelA && out->choice.between > 0.0f) return false;
    const DecodedLevel* level = Level(s, 0, out->choice.levelA);
    if (level == nullptr || level->texels.empty()) return false;
    MakeLanes(level);
    out->level = level;
    out->border = Unpack4(s.border);
    // u that follows x alone and v y alone: each column's texels and
    // weight, the same on every row, go in a table.
    out->columns = out->u[2] == 0.0f && out->v[1] == 0.0f && columnEnd >= columnStart;
    out->plainColumns = true;
    if (out->columns) {
        out->columnStart = columnStart;
        const size_t count = static_cast<size_t>(columnEnd - columnStart + 1);
        owner.columnTexels_.resize(count * 2);
        owner.columnWeights_.resize(count);
        const bool linear = out->choice.Linear();
        for (size_t col = 0; col < count; ++col) {
            const float cx = static_cast<float>(columnStart + static_cast<int64_t>(col)) + 0.5f - out->fx;
            const float u = (out->u[0] + out->u[1] * cx + 0.0f) * out->w + 0.0f;
            int32_t* pair = &owner.columnTexels_[col * 2];
            if (!std::isfinite(u)) {
                pair[0] = pair[1] = kNotFinite;
                out->plainColumns = false;
                continue;
            }
            const double x = Safe(s.normalised ? double{u} * level->width : double{u});
            const double fx = linear ? x - 0.5 : x, floorX = Floor(fx);
            const int64_t i = static_cast<int64_t>(floorX);
            auto address = [&](int64_t ii) {
                return static_cast<int32_t>(s.address[0] == D3DTADDRESS_CLAMP || s.address[0] == D3DTADDRESS_CLAMPTOEDGE
                                                ? std::clamp<int64_t>(ii, 0, int64_t{level->width} - 1)
                                                : Address(ii, level->width, s.address[0]));
            };
            pair[0] = address(i);
            pair[1] = address(i + 1);
            out->plainColumns = out->plainColumns && pair[0] >= 0 && pair[1] >= 0;
            owner.columnWeights_[col] = static_cast<float>(fx - floorX);
        }
    }
    std::fill(std::begin(out->attr), std::end(out->attr), 0.0f);
    for (uint32_t i = 0; i < kAttrFog; ++i) out->attr[i] = p.a0[i] * out->w;

    const Colour flat[2] = {{out->attr[kAttrDiffuse], out->attr[kAttrDiffuse + 1], out->attr[kAttrDiffuse + 2],
                             out->attr[kAttrDiffuse + 3]},
                            {out->attr[kAttrSpecular], out->attr[kAttrSpecular + 1],
                             out->attr[kAttrSpecular + 2], out->attr[kAttrSpecular + 3]}};
    FastStage& f = out->fast;
    MakeFastStage(flat, &f);
    // The factor a texel-scaling operation multiplies by (false: it does not scale).
    auto scaleOf = [&](uint32_t op, int first, float* by) {
        const int second = first + 1;
        auto plainTexture = [&](int k) { return f.FromTexture(k) && !f.complement[k] && !f.replicate[k]; };
        if ((op == D3DTOP_SELECTARG1 && plainTexture(first)) || (op == D3DTOP_SELECTARG2 && plainTexture(second))) {
            std::fill(by, by + 4, 1.0f);
            return true;
        }
        if (op != D3DTOP_MODULATE || f.FromTexture(first) == f.FromTexture(second)) return false;
        const int texture = f.FromTexture(first) ? first : second;
        if (!plainTexture(texture)) return false;
        _mm_storeu_ps(by, f.constant[texture == first ? second : first]);
        return true;
    };
    float colourScale[4], alphaScale[4];
    f.scales = f.on && scaleOf(f.colourOp, 0, colourScale) && f.alphaOp != D3DTOP_DISABLE &&
               scaleOf(f.alphaOp, 2, alphaScale);
    if (f.scales) f.scale = _mm_setr_ps(colourScale[0], colourScale[1], colourScale[2], alphaScale[3]);
    return true;
}

namespace {

using StageShape = Rasteriser::Frame::FastStage::Shape;
using AlphaShape = Rasteriser::Frame::FastStage::AlphaShape;

// The fast stage's shape: arguments without complement or replicate, an
// operation that the row routines work with nothing left to choose.
void ShapeOf(const Rasteriser::Frame::FastStage& f, StageShape* shape, AlphaShape* alpha) {
    using Source = Rasteriser::Frame::FastStage::Source;
    auto plain = [&](int k, Source source) { return f.source[k] == source && !f.complement[k] && !f.replicate[k]; };
    auto product = [&](int k) {
        return (plain(k, Source::kTexel) && plain(k + 1, Source::kDiffuse)) ||
               (plain(k, Source::kDiffuse) && plain(k + 1, Source::kTexel));
    };
    auto selects = [&](uint32_t op, int k, Source source) {
        return (op == D3DTOP_SELECTARG1 && plain(k, source)) || (op == D3DTOP_SELECTARG2 && plain(k + 1, source));
    };
    *shape = f.colourOp == D3DTOP_MODULATE && product(0) ? StageShape::kModulate
             : selects(f.colourOp, 0, Source::kTexel)    ? StageShape::kTexture
                                                         : StageShape::kAny;
    if (f.alphaOp == D3DTOP_DISABLE && plain(2, Source::kDiffuse))
        *alpha = AlphaShape::kKept;
    else if (f.alphaOp == D3DTOP_MODULATE && product(2))
        *alpha = AlphaShape::kModulate;
    else if (selects(f.alphaOp, 2, Source::kTexel))
        *alpha = AlphaShape::kTexture;
    else if (selects(f.alphaOp, 2, Source::kDiffuse))
        *alpha = AlphaShape::kDiffuse;
    else
        *shape = StageShape::kAny, *alpha = AlphaShape::kModulate;
}

}  // namespace

void Rasteriser::Frame::MakeFastStage(const Colour* flat, FastStage* out, bool texel) const {
    // Stage 0 alone, channel-wise operations, each argument a constant of
    // the triangle or an input that varies over it.
    const StageSetup& s = stages[0];
    FastStage& f = *out;
    f.on = stageCount == 1 && s.resultArg == D3DTA_CURRENT && ChannelWise(s.colourOp) &&
           (s.alphaOp == D3DTOP_DISABLE || ChannelWise(s.alphaOp));
    f.colourOp = s.colourOp;
    f.alphaOp = s.alphaOp;
    f.readsSpecular = false;
    using Source = FastStage::Source;
    const uint32_t args[4] = {s.colourArgs[1], s.colourArgs[2], s.alphaArgs[1], s.alphaArgs[2]};
    for (int k = 0; k < 4; ++k) {
        const uint32_t select = args[k] & D3DTA_SELECTMASK;
        f.complement[k] = (args[k] & D3DTA_COMPLEMENT) != 0;
        f.replicate[k] = (args[k] & D3DTA_ALPHAREPLICATE) != 0;
        // Current is the diffuse before stage 0; an untextured stage reads white.
        const bool colours = select == D3DTA_DIFFUSE || select == D3DTA_CURRENT || select == D3DTA_SPECULAR;
        const Colour white{1, 1, 1, 1};
        Colour c = select == D3DTA_TFACTOR ? factor : Colour{0, 0, 0, 0};  // TEMP starts at 0
        if (select == D3DTA_TEXTURE && flat == nullptr && !texel) c = white;
        if (colours && flat != nullptr) c = flat[select == D3DTA_SPECULAR ? 1 : 0];
        f.source[k] = select == D3DTA_TEXTURE && (flat != nullptr || texel) ? Source::kTexel
                      : !colours || flat != nullptr         ? Source::kConstant
                      : select == D3DTA_SPECULAR            ? Source::kSpecular
                                                            : Source::kDiffuse;
        if (f.complement[k]) c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
        if (f.replicate[k]) c.r = c.g = c.b = c.a;
        f.constant[k] = Lanes(c);
    }
    // A disabled alpha operation keeps the current alpha, unchanged.
    if (s.alphaOp == D3DTOP_DISABLE) {
        f.source[2] = flat != nullptr ? Source::kConstant : Source::kDiffuse;
        f.complement[2] = f.replicate[2] = false;
        if (flat != nullptr) f.constant[2] = Lanes(flat[0]);
    }
    for (int k = 0; k < 4; ++k) f.readsSpecular = f.readsSpecular || f.source[k] == Source::kSpecular;
    ShapeOf(f, &f.shape, &f.alphaShape);
}

__m128 Rasteriser::Frame::SpanTexel(const TexturedSpan& span, float u, float v) const {
    const StageSetup& s = stages[0];
    const DecodedLevel& t = *span.level;
    const double x = Safe(s.normalised ? double{u} * t.width : double{u});
    const double y = Safe(s.normalised ? double{v} * t.height : double{v});
    const float* lanes = t.lanes.data();
    const int64_t width = t.width, height = t.height;
    const uint32_t modeU = s.address[0], modeV = s.address[1];
    auto address = [](int64_t i, int64_t n, uint32_t mode) __attribute__((always_inline)) {
        return mode == D3DTADDRESS_CLAMP || mode == D3DTADDRESS_CLAMPTOEDGE ? std::clamp<int64_t>(i, 0, n - 1)
                                                                            : Address(i, n, mode);
    };
    auto fetch = [&](int64_t a, int64_t b) __attribute__((always_inline)) {
        return a < 0 || b < 0 ? span.border : _mm_loadu_ps(lanes + (static_cast<size_t>(b) * t.width + static_cast<size_t>(a)) * 4);
    };
    if (span.choice.Linear()) {
        const double fx = x - 0.5, fy = y - 0.5;
        const double floorX = Floor(fx), floorY = Floor(fy);
        const int64_t i = static_cast<int64_t>(floorX), j = static_cast<int64_t>(floorY);
        const float tx = static_cast<float>(fx - floorX), ty = static_cast<float>(fy - floorY);
        const int64_t a0 = address(i, width, modeU), a1 = address(i + 1, width, modeU);
        const int64_t b0 = address(j, height, modeV), b1 = address(j + 1, height, modeV);
        return Mix4(Mix4(fetch(a0, b0), fetch(a1, b0), tx), Mix4(fetch(a0, b1), fetch(a1, b1), tx), ty);
    }
    return fetch(address(static_cast<int64_t>(Floor(x)), width, modeU),
                 address(static_cast<int64_t>(Floor(y)), height, modeV));
}

namespace {

// A blend factor that reads only the source (the span draws' factors),
// lanes b, g, r, a: Factor's values, each lane worked as its channel.
inline __attribute__((always_inline)) __m128 SourceFactor(uint32_t factor, __m128 src, __m128 constant) {
    const __m128 one = _mm_set1_ps(1.0f);
    auto alpha = [](__m128 v) __attribute__((always_inline)) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); };
    switch (factor) {
        case D3DBLEND_ZERO:
            return _mm_setzero_ps();
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            return _mm_sub_ps(one, src);
        case D3DBLEND_SRCALPHA:
            return alpha(src);
        case D3DBLEND_INVSRCALPHA:
            return _mm_sub_ps(one, alpha(src));
        case D3DBLEND_CONSTANTCOLOR:
            return constant;
        case D3DBLEND_INVCONSTANTCOLOR:
            return _mm_sub_ps(one, constant);
        case D3DBLEND_CONSTANTALPHA:
            return alpha(constant);
        case D3DBLEND_INVCONSTANTALPHA:
            return _mm_sub_ps(one, alpha(constant));
        default:  // ONE
            return one;
    }
}

// The depth test, shading, depth write and colour write of one span
// pixel, in Pixel's order, into linear buffers (the span draws' states:
// no stencil, alpha test or fog; blending that reads only the source).
// The states are copied in, so the pixel writes (which may alias any
// memory) leave them in registers.
struct SpanPixels {
    uint8_t* depthRow;
    uint8_t* colourRow;
    bool constantZ;
    uint32_t z;  // when constant
    DepthRange range;
    float z0, zx, zy, cy, zScale;
    bool depth16, depthWrite, blend, plain, readOld;
    uint32_t depthFunc, srcBlend, destBlend, blendOp, writeMask;
    __m128 blendColour;  // lanes b, g, r, a
    SpanPixels(const Rasteriser::Frame& frame, int64_t py, bool constant, uint32_t depth, float depth0,
               float depthX, float depthY, float fy)
        : depthRow(frame.depthOn ? frame.depthView.base + static_cast<size_t>(py) * frame.depthView.g.pitch : nullptr),
          colourRow(frame.colour.base + static_cast<size_t>(py) * frame.colour.g.pitch),
          constantZ(constant),
          z(depth),
          range(constant ? RangeFor(frame.depthFunc, depth) : DepthRange{}),
          z0(depth0),
          zx(depthX),
          zy(depthY),
          cy(static_cast<float>(py) + 0.5f - fy),
          zScale(frame.zScale),
          depth16(frame.depth16),
          depthWrite(frame.depthWrite),
          blend(frame.blend),
          plain(frame.blendOp == D3DBLENDOP_MIN || frame.blendOp == D3DBLENDOP_MAX),
          readOld(frame.blend || frame.writeMask != 0xFFFFFFFFu),
          depthFunc(frame.depthFunc),
          srcBlend(frame.srcBlend),
          destBlend(frame.destBlend),
          blendOp(frame.blendOp),
          writeMask(frame.writeMask),
          blendColour(Lanes(frame.blendColour)) {}
    // `shade(&c)` gives the pixel's colour (lanes b, g, r, a), false when killed.
    template <typename Shade>
    inline __attribute__((always_inline)) void Draw(int64_t px, float cx, Shade shade) const {
        uint8_t* depthTexel = nullptr;
        uint32_t oldDepth = 0, depth = z;
        if (depthRow != nullptr) {
            const uint32_t bytes = depth16 ? 2 : 4;
            depthTexel = depthRow + static_cast<size_t>(px) * bytes;
            std::memcpy(&oldDepth, depthTexel, bytes);
            const uint32_t oldZ = depth16 ? oldDepth : oldDepth >> 8;
            bool pass;
            if (constantZ) {
                pass = range.Passes(oldZ);
            } else {
                depth = EncodeDepth(z0 + zx * cx + zy * cy, zScale);
                pass = Compare(depthFunc, depth, oldZ);
            }
            if (!pass) return;
        }
        __m128 c;
        if (!shade(&c)) return;
        if (depthTexel != nullptr && depthWrite) {
            const uint32_t value = depth16 ? depth : (depth << 8 | (oldDepth & 0xFF));
            std::memcpy(depthTexel, &value, depth16 ? 2 : 4);
        }
        uint8_t* texelOut = colourRow + static_cast<size_t>(px) * 4;
        uint32_t old = 0;
        if (readOld) std::memcpy(&old, texelOut, 4);
        uint32_t argb;
        if (blend) {
            const __m128 fs = SourceFactor(srcBlend, c, blendColour);
            const __m128 fd = SourceFactor(destBlend, c, blendColour);
            argb = BlendPixel(old, plain ? c : _mm_mul_ps(c, fs), fd, blendOp);
        } else {
            argb = Pack4(c);
        }
        const uint32_t value = (argb & writeMask) | (old & ~writeMask);
        std::memcpy(texelOut, &value, 4);
    }
    // Draw on four pixels a step from xl, for a shading that kills none
    // (`shade(px, cx, c)` gives the colours of pixels px.. at their cx); answers
    // where the one-pixel loop goes on. A 16-bit depth buffer goes a pixel
    // at a time.
    template <typename Shade>
    inline __attribute__((always_inline)) int64_t DrawByFour(int64_t xl, int64_t xr, float fx, Shade shade) const {
        if (depthRow != nullptr && depth16) return xl;
        const __m128 half = _mm_set1_ps(0.5f), fxs = _mm_set1_ps(fx);
        const __m128i mask = _mm_set1_epi32(static_cast<int>(writeMask)), zero = _mm_setzero_si128();
        const __m128i stencil = _mm_set1_epi32(0xFF);
        int64_t px = xl;
        for (; px + 3 <= xr; px += 4) {
            const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(px)), _mm_setr_epi32(0, 1, 2, 3));
            const __m128 cx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(columns), half), fxs);
            __m128i pass = _mm_set1_epi32(-1), oldDepth = zero, depth = zero;
            uint8_t* depthTexels = nullptr;
            if (depthRow != nullptr) {
                depthTexels = depthRow + static_cast<size_t>(px) * 4;
                oldDepth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthTexels));
                depth = constantZ ? _mm_set1_epi32(static_cast<int>(z))
                                  : EncodeDepth4(_mm_add_ps(_mm_add_ps(_mm_set1_ps(z0), _mm_mul_ps(_mm_set1_ps(zx), cx)),
                                                            _mm_set1_ps(zy * cy)),
                                                 zScale);
                pass = Compare4(depthFunc, depth, _mm_srli_epi32(oldDepth, 8));
                if (_mm_movemask_epi8(pass) == 0) continue;
            }
            __m128 c[4];
            shade(px, cx, c);
            auto select = [&](__m128i value, __m128i old) __attribute__((always_inline)) {
                return _mm_or_si128(_mm_and_si128(pass, value), _mm_andnot_si128(pass, old));
            };
            if (depthTexels != nullptr && depthWrite) {
                const __m128i written = _mm_or_si128(_mm_slli_epi32(depth, 8), _mm_and_si128(oldDepth, stencil));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depthTexels), select(written, oldDepth));
            }
            auto* colourTexels = reinterpret_cast<__m128i*>(colourRow + static_cast<size_t>(px) * 4);
            const __m128i old = _mm_loadu_si128(colourTexels);
            __m128i channels[4];
            if (blend) {
                const __m128i low = _mm_unpacklo_epi8(old, zero), high = _mm_unpackhi_epi8(old, zero);
                const __m128i bytes[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                          _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
                for (int i = 0; i < 4; ++i) {
                    const __m128 fs = SourceFactor(srcBlend, c[i], blendColour);
                    const __m128 fd = SourceFactor(destBlend, c[i], blendColour);
                    channels[i] = BlendChannels(bytes[i], plain ? c[i] : _mm_mul_ps(c[i], fs), fd, blendOp);
                }
            } else {
                for (int i = 0; i < 4; ++i) channels[i] = Channels4(c[i]);
            }
            const __m128i argb = _mm_packus_epi16(_mm_packs_epi32(channels[0], channels[1]),
                                                  _mm_packs_epi32(channels[2], channels[3]));
            const __m128i value = _mm_or_si128(_mm_and_si128(argb, mask), _mm_andnot_si128(mask, old));
            _mm_storeu_si128(colourTexels, select(value, old));
        }
        return px;
    }
};

}  // namespace

namespace {

// Four lanes of floats, 32-bit integers, doubles and their 64-bit masks as
// the compiler's generic vectors: the same source becomes SSE2 code or,
// in a function built for AVX2, one 256-bit register for the doubles.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
using Masks4 = int64_t __attribute__((vector_size(32)));

// A texel index on one axis of four samples and the weight of the next
// texel, as SampleWith works each (Safe, then floor; -0.5 when linear).
template <bool kLinear>
inline __attribute__((always_inline)) void SampleAxis4(__m128 coordinate, bool normalised, double size,
                                                       Ints4* index, Floats4* weight) {
    Doubles4 x = __builtin_convertvector(static_cast<Floats4>(coordinate), Doubles4);
    if (normalised) x = x * size;
    const Doubles4 zero = {0, 0, 0, 0};
    const Masks4 finite = (x - x) == zero;  // inf - inf and NaN are NaN
    x = finite ? x : zero;
    x = x < zero - 1e9 ? zero - 1e9 : x;
    x = zero + 1e9 < x ? zero + 1e9 : x;
    const Doubles4 f = kLinear ? x - 0.5 : x;
    // Truncation, one step down where it rounded up: Floor (in range, so
    // 32-bit integers hold every index and its neighbour).
    Ints4 i = __builtin_convertvector(f, Ints4);
    const Doubles4 t = __builtin_convertvector(i, Doubles4);
    const Masks4 above = t > f;
    i += __builtin_convertvector(above, Ints4);
    *index = i;
    if constexpr (kLinear) *weight = __builtin_convertvector(f - (above ? t - 1.0 : t), Floats4);
}

// Address on four indices (n the side).
inline __attribute__((always_inline)) Ints4 Address4(Ints4 i, int32_t n, uint32_t mode) {
    return AddressOf(i, n, mode);
}

// What a stagePixels row reads, made once a row: the planes it
// interpolates (with their row terms), the level's lanes and addressing,
// and the stage as a fast stage over the texel and the colours.
struct StageRowInputs {
    float q0, qx, qyCy, fx;
    float u0, ux, uyCy, v0, vx, vyCy;
    __m128 cy;
    __m128 diffuse0, diffuseX, diffuseY, specular0, specularX, specularY;
    const float* lanes;
    int32_t width, height;
    double uSize, vSize;
    bool normalised, border;
    uint32_t modeU, modeV;
    __m128 borderLanes;
    const Rasteriser::Frame::FastStage* fast;
};

// The level a row samples, and how.
void SetSampler(const StageSetup& s, const DecodedLevel& l, __m128 border, StageRowInputs* in) {
    in->lanes = l.lanes.data();
    in->width = static_cast<int32_t>(l.width), in->height = static_cast<int32_t>(l.height);
    in->uSize = static_cast<double>(l.width), in->vSize = static_cast<double>(l.height);
    in->normalised = s.normalised;
    in->modeU = s.address[0], in->modeV = s.address[1];
    in->border = in->modeU == D3DTADDRESS_BORDER || in->modeV == D3DTADDRESS_BORDER;
    in->borderLanes = border;
}

// Four pixels' colours (lanes b, g, r, a) at columns cx: ChainRow's
// per-pixel interpolation, sample and stage, each lane the same operations.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
inline __attribute__((always_inline)) void StageColours4(const StageRowInputs& in, __m128 cx, __m128* out) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 w = _mm_div_ps(
        one, _mm_add_ps(_mm_add_ps(_mm_set1_ps(in.q0), _mm_mul_ps(_mm_set1_ps(in.qx), cx)), _mm_set1_ps(in.qyCy)));
    // The stage chain adds its (nil) bump offsets to the coordinates.
    const __m128 u = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(in.u0), _mm_mul_ps(_mm_set1_ps(in.ux), cx)), _mm_set1_ps(in.uyCy)), w),
        zero);
    const __m128 v = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(in.v0), _mm_mul_ps(_mm_set1_ps(in.vx), cx)), _mm_set1_ps(in.vyCy)), w),
        zero);
    Ints4 column, row;
    Floats4 tx = {}, ty = {};
    SampleAxis4<kLinear>(u, in.normalised, in.uSize, &column, &tx);
    SampleAxis4<kLinear>(v, in.normalised, in.vSize, &row, &ty);
    const Ints4 a0 = Address4(column, in.width, in.modeU), b0 = Address4(row, in.height, in.modeV);
    const Ints4 a1 = kLinear ? Address4(column + 1, in.width, in.modeU) : a0;
    const Ints4 b1 = kLinear ? Address4(row + 1, in.height, in.modeV) : b0;
    const Ints4 row0 = b0 * in.width, row1 = b1 * in.width;
    const float* lanes = in.lanes;
    const bool border = in.border;
    const __m128 borderLanes = in.borderLanes;
    auto fetch = [lanes, border, borderLanes](int32_t a, int32_t b, int32_t rowStart) __attribute__((always_inline)) {
        if (border && (a < 0 || b < 0)) return borderLanes;
        return _mm_loadu_ps(lanes + (static_cast<size_t>(rowStart) + static_cast<size_t>(a)) * 4);
    };
    auto lane = [](__m128 x, auto i) __attribute__((always_inline)) {
        return _mm_shuffle_ps(x, x, _MM_SHUFFLE(decltype(i)::value, decltype(i)::value, decltype(i)::value,
                                                decltype(i)::value));
    };
    const Rasteriser::Frame::FastStage& fast = *in.fast;
    auto pixel = [&](auto k) __attribute__((always_inline)) {
        constexpr int i = decltype(k)::value;
        __m128 texel;
        if constexpr (kLinear) {
            texel = Mix4(Mix4(fetch(a0[i], b0[i], row0[i]), fetch(a1[i], b0[i], row0[i]), tx[i]),
                         Mix4(fetch(a0[i], b1[i], row1[i]), fetch(a1[i], b1[i], row1[i]), tx[i]), ty[i]);
        } else {
            texel = fetch(a0[i], b0[i], row0[i]);
        }
        const __m128 cxs = lane(cx, k), ws = lane(w, k);
        auto plane = [&](__m128 a, __m128 ax, __m128 ay) __attribute__((always_inline)) {
            return SwapRedBlue(_mm_mul_ps(_mm_add_ps(_mm_add_ps(a, _mm_mul_ps(ax, cxs)), _mm_mul_ps(ay, in.cy)), ws));
        };
        const __m128 diffuse = plane(in.diffuse0, in.diffuseX, in.diffuseY);
        if constexpr (kShape == StageShape::kAny) {
            const __m128 specular = fast.readsSpecular ? plane(in.specular0, in.specularX, in.specularY) : one;
            out[i] = fast.Combine(texel, diffuse, specular);
        } else if constexpr (kShape == StageShape::kScale) {
            out[i] = Saturate4(_mm_mul_ps(texel, fast.scale));
        } else {
            // The fast stage's operations on these arguments, with nothing left to choose.
            const __m128 product = Saturate4(_mm_mul_ps(texel, diffuse));
            const __m128 rgb = kShape == StageShape::kModulate ? product : Saturate4(texel);
            const __m128 alpha = kAlpha == AlphaShape::kModulate  ? product
                                 : kAlpha == AlphaShape::kTexture ? Saturate4(texel)
                                 : kAlpha == AlphaShape::kDiffuse ? Saturate4(diffuse)
                                                                  : diffuse;
            const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
            out[i] = _mm_or_ps(_mm_andnot_ps(alphaLane, rgb), _mm_and_ps(alphaLane, alpha));
        }
    };
    pixel(std::integral_constant<int, 0>{});
    pixel(std::integral_constant<int, 1>{});
    pixel(std::integral_constant<int, 2>{});
    pixel(std::integral_constant<int, 3>{});
}

// A stagePixels row: four pixels a step through the span writes, the
// last few shaded four at once and written one at a time.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
inline __attribute__((always_inline)) void StageRowBody(const SpanPixels& pixels, const StageRowInputs& in,
                                                        int64_t xl, int64_t xr) {
    int64_t px = pixels.DrawByFour(xl, xr, in.fx, [&](int64_t, __m128 cx, __m128* c) __attribute__((always_inline)) {
        StageColours4<kLinear, kShape, kAlpha>(in, cx, c);
    });
    const __m128 half = _mm_set1_ps(0.5f), fxs = _mm_set1_ps(in.fx);
    for (; px <= xr; px += 4) {
        const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(px)), _mm_setr_epi32(0, 1, 2, 3));
        __m128 c[4];
        StageColours4<kLinear, kShape, kAlpha>(in, _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(columns), half), fxs), c);
        for (int64_t k = 0; k < 4 && px + k <= xr; ++k) {
            const float cx = static_cast<float>(px + k) + 0.5f - in.fx;
            pixels.Draw(px + k, cx, [&](__m128* out) __attribute__((always_inline)) {
                *out = c[k];
                return true;
            });
        }
    }
}

template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
void StageRowSse2(const SpanPixels& pixels, const StageRowInputs& in, int64_t xl, int64_t xr) {
    StageRowBody<kLinear, kShape, kAlpha>(pixels, in, xl, xr);
}

#define HALDEN_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Compare4 on eight pairs.
HALDEN_AVX2 __m256i Compare8(uint32_t func, __m256i a, __m256i b) {
    const __m256i all = _mm256_set1_epi32(-1);
    switch (func) {
        case D3DCMP_NEVER:
            return _mm256_setzero_si256();
        case D3DCMP_LESS:
            return _mm256_cmpgt_epi32(b, a);
        case D3DCMP_EQUAL:
            return _mm256_cmpeq_epi32(a, b);
        case D3DCMP_LESSEQUAL:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), all);
        case D3DCMP_GREATER:
            return _mm256_cmpgt_epi32(a, b);
        case D3DCMP_NOTEQUAL:
            return _mm256_xor_si256(_mm256_cmpeq_epi32(a, b), all);
        case D3DCMP_GREATEREQUAL:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), all);
        default:
            return all;
    }
}

// EncodeDepth4 on eight depths.
HALDEN_AVX2 __m256i EncodeDepth8(__m256 depth, float zScale) {
    const __m256 lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(1.0f);
    const __m256 inside = _mm256_cmp_ps(depth, lo, _CMP_GE_OQ);
    const __m256 low = _mm256_blendv_ps(lo, depth, inside);
    const __m256 clamped = _mm256_blendv_ps(low, hi, _mm256_cmp_ps(depth, hi, _CMP_GT_OQ));
    const __m256d scale = _mm256_set1_pd(zScale), half = _mm256_set1_pd(0.5);
    const __m128i first =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(clamped)), scale), half));
    const __m128i second =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(clamped, 1)), scale), half));
    return _mm256_set_m128i(second, first);
}

// Saturate4 on eight lanes (a NaN lands on 0).
HALDEN_AVX2 __m256 Saturate8(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// Mix4 on two pixels' lanes at once, each half its own weight.
HALDEN_AVX2 __m256 Mix8(__m256 a, __m256 b, __m256 t) { return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t)); }

// SampleAxis4 on eight samples, worked in float where that gives the same
// indices and weights: the side (when scaled) a power of two, so x = u *
// side has no rounding; every |x| below 2^22, so the clamps change nothing
// and the floor is exact; and x - 0.5 without rounding (its error, found
// by the two-sum steps, 0). The fraction's one float subtraction then
// rounds the exact value once, as the double form's conversion does.
// False when a lane falls outside: the double form works the eight.
template <bool kLinear>
HALDEN_AVX2 bool SampleAxis8(__m256 coordinate, bool scaled, float side, Ints4 index[2], Floats4 weight[2]) {
    const __m256 x = scaled ? _mm256_mul_ps(coordinate, _mm256_set1_ps(side)) : coordinate;
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    __m256 exact = _mm256_cmp_ps(magnitude, _mm256_set1_ps(4194304.0f), _CMP_LT_OQ);  // NaN: false
    __m256 f = x;
    if constexpr (kLinear) {
        const __m256 minusHalf = _mm256_set1_ps(-0.5f);
        f = _mm256_add_ps(x, minusHalf);
        const __m256 back = _mm256_sub_ps(f, x);
        const __m256 error =
            _mm256_add_ps(_mm256_sub_ps(x, _mm256_sub_ps(f, back)), _mm256_sub_ps(minusHalf, back));
        exact = _mm256_and_ps(exact, _mm256_cmp_ps(error, _mm256_setzero_ps(), _CMP_EQ_OQ));
    }
    if (_mm256_movemask_ps(exact) != 0xFF) return false;
    const __m256 floor = _mm256_floor_ps(f);
    const __m256i i = _mm256_cvttps_epi32(floor);
    std::memcpy(index, &i, sizeof i);
    if constexpr (kLinear) {
        const __m256 t = _mm256_sub_ps(f, floor);
        std::memcpy(weight, &t, sizeof t);
    }
    return true;
}

// The texel indices of one tap on four pixels (column a, row b, each -1
// for the border colour) as offsets into the level, -1 for the border.
inline __attribute__((always_inline)) Ints4 TexelOffsets(Ints4 a, Ints4 b, int32_t width, bool border) {
    const Ints4 at = b * width + a;
    return border ? (((a < 0) | (b < 0)) ? Ints4{} - 1 : at) : at;
}

// A tap's texel at one offset (lanes b, g, r, a), and at pixels i and
// i + 4 of eight (the offsets of pixels 0 .. 3 and of 4 .. 7).
HALDEN_AVX2 __m128 FetchTexel(const float* lanes, int32_t offset, bool border, __m128 borderLanes) {
    if (border && offset < 0) return borderLanes;
    return _mm_loadu_ps(lanes + static_cast<size_t>(offset) * 4);
}
HALDEN_AVX2 __m256 FetchPair(const float* lanes, const Ints4* offsets, int i, bool border, __m128 borderLanes) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(FetchTexel(lanes, offsets[0][i], border, borderLanes)),
                                FetchTexel(lanes, offsets[1][i], border, borderLanes), 1);
}

// The texel at an offset and the next one along its row (lanes b, g, r, a each).
HALDEN_AVX2 __m256 FetchSideBySide(const float* lanes, int32_t offset) {
    return _mm256_loadu_ps(lanes + static_cast<size_t>(offset) * 4);
}

// Eight 32-bit pixels of a row, or (not `whole`) those of `inside` alone.
HALDEN_AVX2 __m256i LoadPixels(const uint8_t* at, bool whole, __m256i inside) {
    return whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                 : _mm256_maskload_epi32(reinterpret_cast<const int*>(at), inside);
}
HALDEN_AVX2 void StorePixels(uint8_t* at, bool whole, __m256i inside, __m256i value) {
    if (whole)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(at), inside, value);
}

// Pixels px .. px + 7 of a stagePixels row whose stage is one of the
// shapes with nothing left to choose, unblended, over no depth buffer or
// a 24-bit one: every step of StageColours4 and DrawByFour on eight
// pixels, the colour channels each in a register across the pixels, so
// every byte is the one-pixel path's. Answers where the four-pixel
// routine goes on.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha, bool kBorder>
__attribute__((target("avx2"))) int64_t StageRowByEight(const SpanPixels& pixels, const StageRowInputs& in,
                                                        int64_t xl, int64_t xr) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 fxs = _mm256_set1_ps(in.fx), half = _mm256_set1_ps(0.5f);
    const __m256 q0 = _mm256_set1_ps(in.q0), qx = _mm256_set1_ps(in.qx), qyCy = _mm256_set1_ps(in.qyCy);
    const __m256 u0 = _mm256_set1_ps(in.u0), ux = _mm256_set1_ps(in.ux), uyCy = _mm256_set1_ps(in.uyCy);
    const __m256 v0 = _mm256_set1_ps(in.v0), vx = _mm256_set1_ps(in.vx), vyCy = _mm256_set1_ps(in.vyCy);
    // The diffuse planes per channel in the texel's order b, g, r, a (the
    // planes hold r, g, b, a), with their row terms as the four-pixel form
    // multiplies them.
    __m256 diffuse0[4], diffuseX[4], diffuseYCy[4], scale[4];
    const __m128 dyCy = _mm_mul_ps(in.diffuseY, in.cy);
    constexpr int kPlaneLane[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) {
        diffuse0[c] = _mm256_set1_ps(Lane(in.diffuse0, kPlaneLane[c]));
        diffuseX[c] = _mm256_set1_ps(Lane(in.diffuseX, kPlaneLane[c]));
        diffuseYCy[c] = _mm256_set1_ps(Lane(dyCy, kPlaneLane[c]));
        scale[c] = kShape == StageShape::kScale ? _mm256_set1_ps(Lane(in.fast->scale, c)) : one;
    }
    const float* lanes = in.lanes;
    constexpr bool border = kBorder;
    const __m128 borderLanes = in.borderLanes;
    const int32_t width = in.width, height = in.height;
    const uint32_t modeU = in.modeU, modeV = in.modeV;
    // Sides that scale a coordinate without rounding.
    const bool floatAxes = !in.normalised || ((width & (width - 1)) == 0 && (height & (height - 1)) == 0);
    uint8_t* const depthRow = pixels.depthRow;
    uint8_t* const colourRow = pixels.colourRow;
    const bool constantZ = pixels.constantZ, depthWrite = pixels.depthWrite;
    const uint32_t depthFunc = pixels.depthFunc;
    const float zScale = pixels.zScale;
    const __m256 z0 = _mm256_set1_ps(pixels.z0), zx = _mm256_set1_ps(pixels.zx),
                 zyCy = _mm256_set1_ps(pixels.zy * pixels.cy);
    const __m256i flatDepth = _mm256_set1_epi32(static_cast<int>(pixels.z));
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(pixels.writeMask));
    const __m256i stencil = _mm256_set1_epi32(0xFF);
    const __m256i end = _mm256_set1_epi32(static_cast<int>(xr + 1));
    int64_t px = xl;
    // The last few pixels too, their lanes past the span neither read nor
    // written (masked loads and stores: the row may end the buffer). Their
    // colours are worked on addressed texels all the same, as the
    // four-pixel routine works its last step.
    for (; px <= xr; px += 8) {
        const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(px)),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const bool whole = px + 7 <= xr;
        const __m256i inside = _mm256_cmpgt_epi32(end, columns);
        const __m256 cx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(columns), half), fxs);
        __m256i pass = inside, oldDepth = _mm256_setzero_si256(), depth = oldDepth;
        uint8_t* depthTexels = nullptr;
        if (depthRow != nullptr) {
            depthTexels = depthRow + static_cast<size_t>(px) * 4;
            oldDepth = LoadPixels(depthTexels, whole, inside);
            depth = constantZ ? flatDepth
                              : EncodeDepth8(_mm256_add_ps(_mm256_add_ps(z0, _mm256_mul_ps(zx, cx)), zyCy), zScale);
            pass = _mm256_and_si256(inside, Compare8(depthFunc, depth, _mm256_srli_epi32(oldDepth, 8)));
            if (_mm256_movemask_epi8(pass) == 0) continue;
        }
        // StageColours4's coordinates, 1 / q and texel indices.
        const __m256 w = _mm256_div_ps(one, _mm256_add_ps(_mm256_add_ps(q0, _mm256_mul_ps(qx, cx)), qyCy));
        const __m256 u = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(u0, _mm256_mul_ps(ux, cx)), uyCy), w),
                                       zero);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(v0, _mm256_mul_ps(vx, cx)), vyCy), w),
                                       zero);
        Ints4 column[2], row[2];
        Floats4 tx[2] = {}, ty[2] = {};
        if (!floatAxes || !SampleAxis8<kLinear>(u, in.normalised, static_cast<float>(width), column, tx)) {
            SampleAxis4<kLinear>(_mm256_castps256_ps128(u), in.normalised, in.uSize, &column[0], &tx[0]);
            SampleAxis4<kLinear>(_mm256_extractf128_ps(u, 1), in.normalised, in.uSize, &column[1], &tx[1]);
        }
        if (!floatAxes || !SampleAxis8<kLinear>(v, in.normalised, static_cast<float>(height), row, ty)) {
            SampleAxis4<kLinear>(_mm256_castps256_ps128(v), in.normalised, in.vSize, &row[0], &ty[0]);
            SampleAxis4<kLinear>(_mm256_extractf128_ps(v, 1), in.normalised, in.vSize, &row[1], &ty[1]);
        }
        Ints4 o00[2], o10[2], o01[2], o11[2];
        Ints4 apart = {};  // not 0: some pixel's next column or row is not the next texel
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const Ints4 a0 = Address4(column[h], width, modeU), b0 = Address4(row[h], height, modeV);
            const Ints4 a1 = kLinear ? Address4(column[h] + 1, width, modeU) : a0;
            const Ints4 b1 = kLinear ? Address4(row[h] + 1, height, modeV) : b0;
            o00[h] = TexelOffsets(a0, b0, width, border), o10[h] = TexelOffsets(a1, b0, width, border);
            o01[h] = TexelOffsets(a0, b1, width, border), o11[h] = TexelOffsets(a1, b1, width, border);
            apart |= (a1 - a0 - 1) | (b1 - b0 - 1);
        }
        // Without a border, each pixel's two texels of a row side by side
        // in the level (no wrap or clamp between them) come in one load.
        const __m128i apartBits = reinterpret_cast<__m128i>(apart);
        const bool sideBySide = kLinear && !border && _mm_testz_si128(apartBits, apartBits);
        __m256 texel[4];
        __m256 txs, tys;
        std::memcpy(&txs, tx, sizeof txs);
        std::memcpy(&tys, ty, sizeof tys);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            if constexpr (kLinear) {
                const __m256i spread = _mm256_setr_epi32(i, i, i, i, i + 4, i + 4, i + 4, i + 4);
                const __m256 txi = _mm256_permutevar8x32_ps(txs, spread), tyi = _mm256_permutevar8x32_ps(tys, spread);
                if (sideBySide) {
                    // Texels (a0, b) and (a1, b) of pixels i and i + 4, then
                    // regrouped as FetchPair gives them.
                    const __m256 upperI = FetchSideBySide(lanes, o00[0][i]),
                                 upperJ = FetchSideBySide(lanes, o00[1][i]);
                    const __m256 lowerI = FetchSideBySide(lanes, o01[0][i]),
                                 lowerJ = FetchSideBySide(lanes, o01[1][i]);
                    const __m256 top = Mix8(_mm256_permute2f128_ps(upperI, upperJ, 0x20),
                                            _mm256_permute2f128_ps(upperI, upperJ, 0x31), txi);
                    const __m256 bottom = Mix8(_mm256_permute2f128_ps(lowerI, lowerJ, 0x20),
                                               _mm256_permute2f128_ps(lowerI, lowerJ, 0x31), txi);
                    texel[i] = Mix8(top, bottom, tyi);
                } else {
                    const __m256 top = Mix8(FetchPair(lanes, o00, i, border, borderLanes),
                                            FetchPair(lanes, o10, i, border, borderLanes), txi);
                    const __m256 bottom = Mix8(FetchPair(lanes, o01, i, border, borderLanes),
                                               FetchPair(lanes, o11, i, border, borderLanes), txi);
                    texel[i] = Mix8(top, bottom, tyi);
                }
            } else {
                texel[i] = FetchPair(lanes, o00, i, border, borderLanes);
            }
        }
        // Pixels (0, 4), (1, 5), (2, 6), (3, 7) to channels b, g, r, a across pixels 0 .. 7.
        const __m256 t0 = _mm256_unpacklo_ps(texel[0], texel[1]), t1 = _mm256_unpacklo_ps(texel[2], texel[3]);
        const __m256 t2 = _mm256_unpackhi_ps(texel[0], texel[1]), t3 = _mm256_unpackhi_ps(texel[2], texel[3]);
        const __m256 channel[4] = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
                                   _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
        __m256i argb = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            const __m256 diffuse =
                _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(diffuse0[c], _mm256_mul_ps(diffuseX[c], cx)), diffuseYCy[c]), w);
            const __m256 product = Saturate8(_mm256_mul_ps(channel[c], diffuse));
            __m256 out;
            if constexpr (kShape == StageShape::kScale) {
                out = Saturate8(_mm256_mul_ps(channel[c], scale[c]));
            } else if (c < 3) {
                out = kShape == StageShape::kModulate ? product : Saturate8(channel[c]);
            } else {
                out = kAlpha == AlphaShape::kModulate  ? product
                      : kAlpha == AlphaShape::kTexture ? Saturate8(channel[c])
                      : kAlpha == AlphaShape::kDiffuse ? Saturate8(diffuse)
                                                       : diffuse;
            }
            // Channels4: every value lands on 0 .. 255, so the packs are shifts.
            const __m256i bytes = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(Saturate8(out), _mm256_set1_ps(255.0f)), half));
            argb = _mm256_or_si256(argb, _mm256_slli_epi32(bytes, 8 * c));
        }
        if (depthTexels != nullptr && depthWrite) {
            const __m256i written = _mm256_or_si256(_mm256_slli_epi32(depth, 8), _mm256_and_si256(oldDepth, stencil));
            StorePixels(depthTexels, whole, inside, _mm256_blendv_epi8(oldDepth, written, pass));
        }
        uint8_t* colourTexels = colourRow + static_cast<size_t>(px) * 4;
        const __m256i old = LoadPixels(colourTexels, whole, inside);
        const __m256i value = _mm256_or_si256(_mm256_and_si256(argb, mask), _mm256_andnot_si256(mask, old));
        StorePixels(colourTexels, whole, inside, _mm256_blendv_epi8(old, value, pass));
    }
    return px;
}

#undef HALDEN_AVX2

template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
__attribute__((target("avx2"))) void StageRowAvx2(const SpanPixels& pixels, const StageRowInputs& in, int64_t xl,
                                                  int64_t xr) {
    if constexpr (kShape != StageShape::kAny) {
        if (!pixels.blend && !(pixels.depthRow != nullptr && pixels.depth16))
            xl = in.border ? StageRowByEight<kLinear, kShape, kAlpha, true>(pixels, in, xl, xr)
                           : StageRowByEight<kLinear, kShape, kAlpha, false>(pixels, in, xl, xr);
    }
    StageRowBody<kLinear, kShape, kAlpha>(pixels, in, xl, xr);
}

using StageRowFunction = void (*)(const SpanPixels&, const StageRowInputs&, int64_t, int64_t);

template <bool kAvx2, bool kLinear, StageShape kShape, AlphaShape kAlpha>
StageRowFunction StageRowFor() {
    if constexpr (kAvx2)
        return StageRowAvx2<kLinear, kShape, kAlpha>;
    else
        return StageRowSse2<kLinear, kShape, kAlpha>;
}

template <bool kAvx2, bool kLinear, StageShape kShape>
StageRowFunction StageRowForAlpha(AlphaShape alpha) {
    switch (alpha) {
        case AlphaShape::kModulate:
            return StageRowFor<kAvx2, kLinear, kShape, AlphaShape::kModulate>();
        case AlphaShape::kTexture:
            return StageRowFor<kAvx2, kLinear, kShape, AlphaShape::kTexture>();
        case AlphaShape::kDiffuse:
            return StageRowFor<kAvx2, kLinear, kShape, AlphaShape::kDiffuse>();
        default:
            return StageRowFor<kAvx2, kLinear, kShape, AlphaShape::kKept>();
    }
}

template <bool kAvx2, bool kLinear>
StageRowFunction StageRowForShape(StageShape shape, AlphaShape alpha) {
    switch (shape) {
        case StageShape::kModulate:
            return StageRowForAlpha<kAvx2, kLinear, StageShape::kModulate>(alpha);
        case StageShape::kTexture:
            return StageRowForAlpha<kAvx2, kLinear, StageShape::kTexture>(alpha);
        case StageShape::kScale:
            return StageRowFor<kAvx2, kLinear, StageShape::kScale, AlphaShape::kModulate>();
        default:
            return StageRowFor<kAvx2, kLinear, StageShape::kAny, AlphaShape::kModulate>();
    }
}

// The row routine for the machine, the level's filter and the stage.
StageRowFunction ChooseStageRow(bool linear, const Rasteriser::Frame::FastStage& fast) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const StageShape shape = fast.scales ? StageShape::kScale : fast.shape;
    const AlphaShape alpha = fast.alphaShape;
    if (avx2 && !BaselineVectorsForced())
        return linear ? StageRowForShape<true, true>(shape, alpha) : StageRowForShape<true, false>(shape, alpha);
    return linear ? StageRowForShape<false, true>(shape, alpha) : StageRowForShape<false, false>(shape, alpha);
}

}  // namespace

void Rasteriser::Frame::DrawTexturedSpan(const TexturedSpan& span, int64_t py, int64_t xl, int64_t xr) {
    const SpanPixels pixels(*this, py, span.constantZ, span.z, span.z0, span.zx, span.zy, span.fy);
    uint8_t* colourRow = pixels.colourRow;
    const float cy = pixels.cy;
    const float uy = span.u[2] * cy, vy = span.v[2] * cy;
    const FastStage& f = span.fast;
    const float zero[kAttrCount] = {};
    // The stage chain over one pixel's sampled texel (the colours are flat:
    // the fast stage holds them as constants).
    auto combine = [&](__m128 texel, __m128* out) __attribute__((always_inline)) {
        if (f.on) {
            *out = f.Combine(texel, texel, texel);
            return true;
        }
        const Colour sampled = FromLanes(texel);
        Colour combined;
        if (!Combine(span.attr, zero, zero, &combined, &sampled)) return false;
        *out = Lanes(combined);
        return true;
    };
    auto finish = [&](int64_t px, float cx, __m128 texel) __attribute__((always_inline)) {
        pixels.Draw(px, cx, [&](__m128* c) __attribute__((always_inline)) { return combine(texel, c); });
    };
    float attr[kAttrCount], dX[kAttrCount], dY[kAttrCount];
    if (span.columns) {
        // u follows x alone and v y alone: the row's texel rows and weight
        // are worked out once, each column's from the triangle's table (a
        // zero slope changes the coordinates by the sign of a zero at most,
        // which no texel index or weight tells apart).
        const float cx0 = static_cast<float>(xl) + 0.5f - span.fx;
        const float v = (span.v[0] + span.v[1] * cx0 + vy) * span.w + 0.0f;
        if (!std::isfinite(v)) {
            for (int64_t px = xl; px <= xr; ++px) PlanePixel(span.planes, px, py, attr, dX, dY);
            return;
        }
        const StageSetup& s = stages[0];
        const DecodedLevel& t = *span.level;
        const double y = Safe(s.normalised ? double{v} * t.height : double{v});
        const bool linear = span.choice.Linear();
        const double fy = linear ? y - 0.5 : y, floorY = Floor(fy);
        const int64_t j = static_cast<int64_t>(floorY);
        const float ty = static_cast<float>(fy - floorY);
        auto rowOf = [&](int64_t jj) -> const float* {
            const int64_t b = s.address[1] == D3DTADDRESS_CLAMP || s.address[1] == D3DTADDRESS_CLAMPTOEDGE
                                  ? std::clamp<int64_t>(jj, 0, int64_t{t.height} - 1)
                                  : Address(jj, t.height, s.address[1]);
            return b < 0 ? nullptr : t.lanes.data() + static_cast<size_t>(b) * t.width * 4;
        };
        const float* row0 = rowOf(j);
        const float* row1 = linear ? rowOf(j + 1) : row0;
        const int32_t* index = owner.columnTexels_.data();
        const float* weight = owner.columnWeights_.data();
        auto fetch = [&](const float* row, int32_t a) __attribute__((always_inline)) {
            return row == nullptr || a < 0 ? span.border : _mm_loadu_ps(row + static_cast<size_t>(a) * 4);
        };
        if (f.scales && pixels.depthRow == nullptr && !blend && writeMask == 0xFFFFFFFFu && span.plainColumns &&
            row0 != nullptr && row1 != nullptr) {
            // Nothing but the texel times a constant, written, with no border
            // and no stray coordinate (what a picture on a screen quad
            // draws): nothing to branch on.
            uint32_t* out = reinterpret_cast<uint32_t*>(colourRow);
            // Four pixels are packed at once.
            auto channels = [&](int64_t px) __attribute__((always_inline)) {
                const size_t col = static_cast<size_t>(px - span.columnStart);
                const float* t00 = row0 + static_cast<size_t>(index[2 * col]) * 4;
                const float* t01 = row0 + static_cast<size_t>(index[2 * col + 1]) * 4;
                const float* t10 = row1 + static_cast<size_t>(index[2 * col]) * 4;
                const float* t11 = row1 + static_cast<size_t>(index[2 * col + 1]) * 4;
                const __m128 texel =
                    linear ? Mix4(Mix4(_mm_loadu_ps(t00), _mm_loadu_ps(t01), weight[col]),
                                  Mix4(_mm_loadu_ps(t10), _mm_loadu_ps(t11), weight[col]), ty)
                           : _mm_loadu_ps(t00);
                return Channels4(_mm_mul_ps(texel, f.scale));
            };
            int64_t px = xl;
            for (; px + 3 <= xr; px += 4) {
                const __m128i low = _mm_packs_epi32(channels(px), channels(px + 1));
                const __m128i high = _mm_packs_epi32(channels(px + 2), channels(px + 3));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + px), _mm_packus_epi16(low, high));
            }
            for (; px <= xr; ++px) out[px] = PackChannels(channels(px));
            return;
        }
        if (f.on && span.plainColumns && row0 != nullptr && row1 != nullptr) {
            // Every column reads its texels (no border, all finite): four
            // pixels a step through the span writes.
            auto texelAt = [&](int64_t px) __attribute__((always_inline)) {
                const size_t col = static_cast<size_t>(px - span.columnStart);
                const size_t a0 = static_cast<size_t>(index[2 * col]) * 4, a1 = static_cast<size_t>(index[2 * col + 1]) * 4;
                if (!linear) return _mm_loadu_ps(row0 + a0);
                return Mix4(Mix4(_mm_loadu_ps(row0 + a0), _mm_loadu_ps(row0 + a1), weight[col]),
                            Mix4(_mm_loadu_ps(row1 + a0), _mm_loadu_ps(row1 + a1), weight[col]), ty);
            };
            int64_t px = pixels.DrawByFour(xl, xr, span.fx, [&](int64_t first, __m128, __m128* c)
                                                                __attribute__((always_inline)) {
                for (int64_t k = 0; k < 4; ++k) combine(texelAt(first + k), &c[k]);
            });
            for (; px <= xr; ++px) finish(px, static_cast<float>(px) + 0.5f - span.fx, texelAt(px));
            return;
        }
        for (int64_t px = xl; px <= xr; ++px) {
            const size_t col = static_cast<size_t>(px - span.columnStart);
            const int32_t a0 = index[2 * col], a1 = index[2 * col + 1];
            const float cx = static_cast<float>(px) + 0.5f - span.fx;
            if (a0 == kNotFinite) {
                PlanePixel(span.planes, px, py, attr, dX, dY);
                continue;
            }
            const __m128 texel =
                linear ? Mix4(Mix4(fetch(row0, a0), fetch(row0, a1), weight[col]),
                              Mix4(fetch(row1, a0), fetch(row1, a1), weight[col]), ty)
                       : fetch(row0, a0);
            finish(px, cx, texel);
        }
        return;
    }
    if (f.on) {
        // Without perspective u and v follow x along a line, so coordinates
        // finite at both ends of the row are finite between them.
        auto finite = [&](int64_t px) {
            const float cx = static_cast<float>(px) + 0.5f - span.fx;
            return std::isfinite((span.u[0] + span.u[1] * cx + uy) * span.w + 0.0f) &&
                   std::isfinite((span.v[0] + span.v[1] * cx + vy) * span.w + 0.0f);
        };
        if (finite(xl) && finite(xr)) {
            // The textured rows' routine over this span's planes: 1 / q is w
            // at every pixel, and the colours it reads are constants.
            StageRowInputs in{};
            in.q0 = span.planes.q0, in.fx = span.fx;
            in.u0 = span.u[0], in.ux = span.u[1], in.uyCy = uy;
            in.v0 = span.v[0], in.vx = span.v[1], in.vyCy = vy;
            in.cy = _mm_set1_ps(cy);
            SetSampler(stages[0], *span.level, span.border, &in);
            in.fast = &f;
            ChooseStageRow(span.choice.Linear(), f)(pixels, in, xl, xr);
            return;
        }
    }
    for (int64_t px = xl; px <= xr; ++px) {
        const float cx = static_cast<float>(px) + 0.5f - span.fx;
        // Stage 0's coordinates as Pixel gets them, plus the (nil) bump offset.
        const float u = (span.u[0] + span.u[1] * cx + uy) * span.w + 0.0f;
        const float v = (span.v[0] + span.v[1] * cx + vy) * span.w + 0.0f;
        if (!std::isfinite(u) || !std::isfinite(v)) {
            PlanePixel(span.planes, px, py, attr, dX, dY);
            continue;
        }
        finish(px, cx, SpanTexel(span, u, v));
    }
}

template <bool kTextured>
void Rasteriser::Frame::ChainRow(const Planes& p, const StageLevel& level, int64_t py, int64_t xl,
                                 int64_t xr) {
    const SpanPixels pixels(*this, py, false, 0, p.z0, p.zx, p.zy, p.fy);
    const float cy = pixels.cy;
    const uint32_t t = kAttrTexture;
    if constexpr (kTextured) {
        if (chainStage.on && level.level != nullptr) {
            StageRowInputs in;
            in.q0 = p.q0, in.qx = p.qx, in.qyCy = p.qy * cy, in.fx = p.fx;
            in.u0 = p.a0[t], in.ux = p.ax[t], in.uyCy = p.ay[t] * cy;
            in.v0 = p.a0[t + 1], in.vx = p.ax[t + 1], in.vyCy = p.ay[t + 1] * cy;
            in.cy = _mm_set1_ps(cy);
            in.diffuse0 = _mm_loadu_ps(p.a0 + kAttrDiffuse), in.diffuseX = _mm_loadu_ps(p.ax + kAttrDiffuse),
            in.diffuseY = _mm_loadu_ps(p.ay + kAttrDiffuse);
            in.specular0 = _mm_loadu_ps(p.a0 + kAttrSpecular), in.specularX = _mm_loadu_ps(p.ax + kAttrSpecular),
            in.specularY = _mm_loadu_ps(p.ay + kAttrSpecular);
            SetSampler(stages[0], *level.level, level.border, &in);
            in.fast = &chainStage;
            ChooseStageRow(level.linear, chainStage)(pixels, in, xl, xr);
            return;
        }
    }
    const __m128 cys = _mm_set1_ps(cy), factorLanes = LoadColour(factor), one = _mm_set1_ps(1.0f);
    // Local copies, which the pixel writes cannot reach, keep the planes
    // and the fast stage in registers.
    const float q0 = p.q0, qx = p.qx, qy = p.qy, fx = p.fx;
    const __m128 diffuse0 = _mm_loadu_ps(p.a0 + kAttrDiffuse), diffuseX = _mm_loadu_ps(p.ax + kAttrDiffuse),
                 diffuseY = _mm_loadu_ps(p.ay + kAttrDiffuse);
    const __m128 specular0 = _mm_loadu_ps(p.a0 + kAttrSpecular), specularX = _mm_loadu_ps(p.ax + kAttrSpecular),
                 specularY = _mm_loadu_ps(p.ay + kAttrSpecular);
    const FastStage fast = chainStage;
    // PlaneAttributes' arithmetic, four attributes at a time.
    auto plane = [&](__m128 a0, __m128 ax, __m128 ay, __m128 cxs, __m128 ws) __attribute__((always_inline)) {
        return _mm_mul_ps(_mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(ax, cxs)), _mm_mul_ps(ay, cys)), ws);
    };
    // The fast stage's colour at a pixel (its cx and 1 / q on every lane):
    // its states decided once, its operations over the colours (lanes b,
    // g, r, a) and the draw's constants.
    auto fastColour = [&](__m128 cxs, __m128 ws) __attribute__((always_inline)) {
        const __m128 diffuse = SwapRedBlue(plane(diffuse0, diffuseX, diffuseY, cxs, ws));
        const __m128 specular = fast.readsSpecular ? SwapRedBlue(plane(specular0, specularX, specularY, cxs, ws)) : one;
        return fast.Combine(one, diffuse, specular);
    };
    int64_t px = xl;
    if (!kTextured && fast.on) {
        // Four pixels' 1 / q in one division, each lane as the one-pixel form works it.
        const __m128 q0s = _mm_set1_ps(q0), qxs = _mm_set1_ps(qx), qys = _mm_set1_ps(qy * cy);
        px = pixels.DrawByFour(xl, xr, fx, [&](int64_t, __m128 cx, __m128* c) __attribute__((always_inline)) {
            const __m128 w = _mm_div_ps(one, _mm_add_ps(_mm_add_ps(q0s, _mm_mul_ps(qxs, cx)), qys));
            auto lane = [](__m128 v, auto i) __attribute__((always_inline)) {
                return _mm_shuffle_ps(v, v, _MM_SHUFFLE(decltype(i)::value, decltype(i)::value, decltype(i)::value,
                                                        decltype(i)::value));
            };
            c[0] = fastColour(lane(cx, std::integral_constant<int, 0>{}), lane(w, std::integral_constant<int, 0>{}));
            c[1] = fastColour(lane(cx, std::integral_constant<int, 1>{}), lane(w, std::integral_constant<int, 1>{}));
            c[2] = fastColour(lane(cx, std::integral_constant<int, 2>{}), lane(w, std::integral_constant<int, 2>{}));
            c[3] = fastColour(lane(cx, std::integral_constant<int, 3>{}), lane(w, std::integral_constant<int, 3>{}));
        });
        for (; px <= xr; ++px) {
            const float cx = static_cast<float>(px) + 0.5f - fx;
            pixels.Draw(px, cx, [&](__m128* out) __attribute__((always_inline)) {
                *out = fastColour(_mm_set1_ps(cx), _mm_set1_ps(1.0f / (q0 + qx * cx + qy * cy)));
                return true;
            });
        }
        return;
    }
    for (; px <= xr; ++px) {
        const float cx = static_cast<float>(px) + 0.5f - fx;
        pixels.Draw(px, cx, [&](__m128* out) __attribute__((always_inline)) {
            const float w = 1.0f / (q0 + qx * cx + qy * cy);
            const __m128 ws = _mm_set1_ps(w), cxs = _mm_set1_ps(cx);
            const __m128 diffuse = plane(diffuse0, diffuseX, diffuseY, cxs, ws);
            StageInputs in;
            in.reg[D3DTA_DIFFUSE] = in.reg[D3DTA_CURRENT] = diffuse;
            in.reg[D3DTA_SPECULAR] = plane(specular0, specularX, specularY, cxs, ws);
            in.reg[D3DTA_TFACTOR] = factorLanes;
            in.reg[D3DTA_TEMP] = _mm_setzero_ps();
            // Combine's chain: an untextured stage reads white, a bump
            // stage makes no colour (and its offsets reach no texture).
            for (uint32_t stage = 0; stage < stageCount; ++stage) {
                const StageSetup& s = stages[stage];
                if (kTextured && stage == 0) {
                    const float u = (p.a0[t] + p.ax[t] * cx + p.ay[t] * cy) * w;
                    const float v = (p.a0[t + 1] + p.ax[t + 1] * cx + p.ay[t + 1] * cy) * w;
                    // The stage chain adds its (nil) bump offsets to the coordinates.
                    in.reg[D3DTA_TEXTURE] =
                        level.level == nullptr
                            ? _mm_setzero_ps()
                            : SwapRedBlue(SampleLanes(s, *level.level, level.linear, level.border, u + 0.0f, v + 0.0f));
                } else {
                    in.reg[D3DTA_TEXTURE] = one;
                }
                if (s.colourOp == D3DTOP_BUMPENVMAP || s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE) continue;
                in.reg[s.resultArg == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT] = StageResult(s, in);
            }
            *out = SwapRedBlue(in.reg[D3DTA_CURRENT]);
            return true;
        });
    }
}

}  // namespace platform::gfx
