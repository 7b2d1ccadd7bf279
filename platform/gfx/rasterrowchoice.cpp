// The choice of a triangle's row routine: the one-colour span's colours,
// depth range and blend, the textured span's level and column tables, the
// fast stage's shape, and the routines of the machine's instruction set.
#include <algorithm>
#include <cmath>

#include "platform/gfx/rasterimpl.h"
#include "platform/gfx/rasterrows.h"

namespace platform::gfx {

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
    const uint32_t depthBytes = r.depthBase == nullptr ? 0 : f.depth16 ? 2 : 4;
    // Eight pixels a step take one depth for the span, or none.
    r.byEight = nullptr;
    if (f.blend && depthBytes != 2 && (depthBytes == 0 || span.constantZ))
        r.byEight = f.rows->blendByEight[depthBytes == 4][f.blendOp == D3DBLENDOP_ADD];
    r.run = SpanRowsFor(r, depthBytes, f.blend);
    return r;
}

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

void Rasteriser::Frame::ChooseRoutes() {
    routeCount = 0;
    if (plainPixels) routes[routeCount++] = RowRoute::kFill;
    if (spanPixels) routes[routeCount++] = RowRoute::kSpan;
    if (texturedSpans) routes[routeCount++] = RowRoute::kTexturedSpan;
    routes[routeCount++] = stagePixels ? RowRoute::kStageRows : chainPixels ? RowRoute::kChainRows : RowRoute::kPixels;
    rows = &MachineRows();
}

const RowRoutines& MachineRows() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !BaselineVectorsForced() ? kAvx2Rows : kSse2Rows;
}

StageRowFunction ChooseStageRow(const RowRoutines& rows, bool linear, const Rasteriser::Frame::FastStage& fast) {
    const StageShape shape = fast.scales ? StageShape::kScale : fast.shape;
    return rows.stageRows[StageRowKey(linear, shape, fast.alphaShape)];
}

}  // namespace platform::gfx
