// The rasteriser's primitives: assembly of every primitive type, clipping
// (eye, near and far planes, guard band), and the top-left-rule set-up of
// a triangle's attribute planes and edges, whose rows the routine chosen
// for the draw then takes; lines and points a pixel at a time.
#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/gfx/rasterimpl.h"
#include "platform/gfx/rasterrows.h"

namespace platform::gfx {

namespace {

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
        // Each row's span, where all three edge functions are inside, to `draw`.
        auto eachRow = [&](auto draw) __attribute__((always_inline)) {
            for (int64_t py = py0; py <= py1; ++py) {
                int64_t xl, xr;
                if (walk.Next(px0, px1, &xl, &xr)) draw(py, xl, xr);
            }
        };
        const Planes planes{a0, ax, ay, s[0]->q, qx, qy, s[0]->z, zx, zy, s[0]->fx, s[0]->fy};
        // The draw's routes in order, until one takes the triangle.
        for (uint32_t route = 0; route < routeCount; ++route) {
            switch (routes[route]) {
                case RowRoute::kFill: {
                    // Every pixel gets one colour and nothing else happens to
                    // it: filled row by row at memory speed.
                    if (!flat && !SameColours(*s[0]->v, *s[1]->v, *s[2]->v)) continue;
                    Colour c;
                    float zero[kAttrCount] = {};
                    float constant[kAttrCount];
                    std::memcpy(constant, s[0]->v->attr, sizeof constant);
                    for (uint32_t i = 0; i < kAttrFog && flat; ++i) constant[i] = FlatChannel(i);
                    if (!Combine(constant, zero, zero, &c)) break;  // killed everywhere
                    FillRowsFor(walk)(walk, py0, py1, px0, px1, reinterpret_cast<uint32_t*>(colour.base),
                                      colour.g.pitch / 4, Pack(c));
                    break;
                }
                case RowRoute::kSpan: {
                    Span span;
                    if (!SetupSpan(a0, ax, ay, s[0]->q, qx, qy, *s[0], zx, zy, &span)) continue;
                    const SpanRow spanRow = PrepareSpanRows(*this, span, (px1 - px0 + 1) * (py1 - py0 + 1));
                    spanRow.run(spanRow, walk, py0, py1, px0, px1);
                    break;
                }
                case RowRoute::kTexturedSpan: {
                    TexturedSpan textured;
                    if (!SetupTexturedSpan(planes, *s[0], px0, px1, &textured)) continue;
                    eachRow([&](int64_t py, int64_t xl, int64_t xr) { DrawTexturedSpan(textured, py, xl, xr); });
                    break;
                }
                case RowRoute::kStageRows: {
                    StageLevel stageLevel;
                    StageSetup& first = stages[0];
                    const LevelChoice choice = ChooseLevels(first, first.lodBias);
                    stageLevel.level = Level(first, 0, choice.levelA);
                    if (stageLevel.level != nullptr && stageLevel.level->texels.empty()) stageLevel.level = nullptr;
                    if (stageLevel.level != nullptr) MakeLanes(stageLevel.level);
                    stageLevel.linear = choice.Linear();
                    stageLevel.border = Unpack4(first.border);
                    eachRow([&](int64_t py, int64_t xl, int64_t xr) { ChainRow<true>(planes, stageLevel, py, xl, xr); });
                    break;
                }
                case RowRoute::kChainRows: {
                    const StageLevel none{};
                    eachRow([&](int64_t py, int64_t xl, int64_t xr) { ChainRow<false>(planes, none, py, xl, xr); });
                    break;
                }
                case RowRoute::kPixels: {
                    float attr[kAttrCount] = {}, dX[kAttrCount] = {}, dY[kAttrCount] = {};
                    eachRow([&](int64_t py, int64_t xl, int64_t xr) {
                        for (int64_t px = xl; px <= xr; ++px) PlanePixel(planes, px, py, attr, dX, dY);
                    });
                    break;
                }
            }
            break;
        }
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

}  // namespace platform::gfx
