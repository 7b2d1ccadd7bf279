// The rasteriser's rows four pixels a step, in the baseline instruction
// set (SSE2): one-colour spans, textured spans, and rows of one stage over
// varying colours, each pixel's bytes those of the reference rows.
#include <algorithm>
#include <cmath>

#include "platform/gfx/rasterimpl.h"
#include "platform/gfx/rasterrows.h"

namespace platform::gfx {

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

// Four pixels a step of a span, with no depth buffer or a 24-bit one: each
// pixel's test (against one depth, or the plane's encoded four at once),
// depth write, blend and write mask as the one-pixel loop does them.
// Answers where the one-pixel loop goes on.
template <uint32_t kDepthBytes, bool kBlend, uint32_t kOp>
int64_t RunSpanByFour(const SpanRow& r, int64_t xl, int64_t xr) {
    const uint32_t op = kOp != kAnyBlendOp ? kOp : r.blendOp;
    const DepthRangeLanes<4> range(r.range);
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
                LaneVectors<4>::Ints passes;
                range.Passes(reinterpret_cast<LaneVectors<4>::Words>(old), passes);
                pass = reinterpret_cast<__m128i>(passes);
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

template <uint32_t kDepthBytes, bool kColour, bool kBlend, uint32_t kOp>
HALDEN_LANES void RunSpanRow(const SpanRow& r, int64_t xl, int64_t xr) {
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
        if (r.byEight != nullptr) px = r.byEight(r, xl, xr);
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
SpanRowsFunction SpanRowsWith(const SpanRow& r, bool blend) {
    if (r.colourBase == nullptr) return RunSpanRows<kDepthBytes, false, false>;
    // The usual operation has its own loops, free of the choice per pixel.
    if (blend && r.blendOp == D3DBLENDOP_ADD) return RunSpanRows<kDepthBytes, true, true, D3DBLENDOP_ADD>;
    if (blend) return RunSpanRows<kDepthBytes, true, true>;
    return RunSpanRows<kDepthBytes, true, false>;
}

// A textured row four pixels a step.
template <bool kLinear, StageShape kShape, AlphaShape kAlpha>
struct StageRowSse2 {
    static void Run(const SpanPixels& pixels, const StageRowInputs& in, int64_t xl, int64_t xr) {
        StageRowBody<kLinear, kShape, kAlpha>(pixels, in, xl, xr);
    }
};

}  // namespace

SpanRowsFunction SpanRowsFor(const SpanRow& r, uint32_t depthBytes, bool blend) {
    if (depthBytes == 0) return SpanRowsWith<0>(r, blend);
    return depthBytes == 2 ? SpanRowsWith<2>(r, blend) : SpanRowsWith<4>(r, blend);
}

const RowRoutines kSse2Rows = {StageRowTable<StageRowSse2>(std::make_index_sequence<kStageRowKeys>()), {}};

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
            ChooseStageRow(*rows, span.choice.Linear(), f)(pixels, in, xl, xr);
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
            ChooseStageRow(*rows, level.linear, chainStage)(pixels, in, xl, xr);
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

template void Rasteriser::Frame::ChainRow<true>(const Planes&, const StageLevel&, int64_t, int64_t, int64_t);
template void Rasteriser::Frame::ChainRow<false>(const Planes&, const StageLevel&, int64_t, int64_t, int64_t);

}  // namespace platform::gfx
