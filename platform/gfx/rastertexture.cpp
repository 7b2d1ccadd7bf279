// The rasteriser's texture stages: which stages run and what they read,
// sampling every format (addressing, filters, mip levels, cube faces), and
// the colour and alpha operations of the stage chain.
#include <algorithm>
#include <cmath>

#include "platform/gfx/rasterimpl.h"

namespace platform::gfx {

namespace {

bool IsOp(uint32_t v) { return v >= D3DTOP_DISABLE && v <= D3DTOP_BUMPENVMAPLUMINANCE; }
bool IsArg(uint32_t v) {
    return (v & D3DTA_SELECTMASK) <= D3DTA_TEMP &&
           (v & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0;
}
bool IsResult(uint32_t v) { return v == D3DTA_CURRENT || v == D3DTA_TEMP; }
bool IsAddress(uint32_t v) { return v >= D3DTADDRESS_WRAP && v <= D3DTADDRESS_CLAMPTOEDGE; }
bool IsFilter(uint32_t v) { return v <= D3DTEXF_ANISOTROPIC; }

float Bits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return std::isfinite(f) ? f : 0.0f;
}

bool ReadsTexture(const uint32_t args[3]) {
    for (int i = 0; i < 3; ++i)
        if ((args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
    return false;
}

}  // namespace

bool Rasteriser::Frame::SetupStage(uint32_t stage, StageSetup* s) {
    *s = StageSetup{};
    s->colourOp = Stage(stage, D3DTSS_COLOROP, IsOp);
    if (s->colourOp == D3DTOP_DISABLE) return false;
    s->enabled = true;
    s->alphaOp = Stage(stage, D3DTSS_ALPHAOP, IsOp);
    const uint32_t colourArgs[3] = {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2};
    const uint32_t alphaArgs[3] = {D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    for (int i = 0; i < 3; ++i) {
        s->colourArgs[i] = Stage(stage, colourArgs[i], IsArg);
        s->alphaArgs[i] = Stage(stage, alphaArgs[i], IsArg);
    }
    s->resultArg = Stage(stage, D3DTSS_RESULTARG, IsResult);
    s->alphaKill = d.stageStates[stage][D3DTSS_ALPHAKILL] == D3DTALPHAKILL_ENABLE;
    const uint32_t bumpStates[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,
                                    D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11};
    for (int i = 0; i < 4; ++i) s->bump[i] = Bits(d.stageStates[stage][bumpStates[i]]);
    s->bumpScale = Bits(d.stageStates[stage][D3DTSS_BUMPENVLSCALE]);
    s->bumpOffset = Bits(d.stageStates[stage][D3DTSS_BUMPENVLOFFSET]);

    const bool bumps =
        s->colourOp == D3DTOP_BUMPENVMAP || s->colourOp == D3DTOP_BUMPENVMAPLUMINANCE;
    const bool wanted = bumps || ReadsTexture(s->colourArgs) || ReadsTexture(s->alphaArgs) ||
                        s->alphaKill;
    if (wanted) SetupTexture(stage, s);
    return true;
}

// The rasteriser's level slots hold every level of every face of a stage.
static_assert((D3DFORMAT_MIPMAP_MASK >> D3DFORMAT_MIPMAP_SHIFT) < 16 && kCubeFaceCount == 6 && kStageCount == 4);

void Rasteriser::Frame::SetupTexture(uint32_t stage, StageSetup* s) {
    s->address[0] = Stage(stage, D3DTSS_ADDRESSU, IsAddress);
    s->address[1] = Stage(stage, D3DTSS_ADDRESSV, IsAddress);
    s->address[2] = Stage(stage, D3DTSS_ADDRESSW, IsAddress);
    s->magFilter = Stage(stage, D3DTSS_MAGFILTER, IsFilter);
    s->minFilter = Stage(stage, D3DTSS_MINFILTER, IsFilter);
    s->mipFilter = Stage(stage, D3DTSS_MIPFILTER, IsFilter);
    s->lodBias = Bits(d.stageStates[stage][D3DTSS_MIPMAPLODBIAS]);
    s->maxLevel = d.stageStates[stage][D3DTSS_MAXMIPLEVEL];
    s->border = d.stageStates[stage][D3DTSS_BORDERCOLOR];
    s->sign = d.stageStates[stage][D3DTSS_COLORSIGN];
    // The texture: readable only when its header and memory check out.
    D3DBaseTexture* texture = d.textures[stage];
    if (texture == nullptr || !d.Describe(texture, &s->geometry)) return;
    const Geometry& g = s->geometry;
    if (g.format->layout == Layout::kDepth && g.pitch == 0) return;
    s->faceBytes = d.FaceBytes(g);
    s->data = d.View(texture->Data, s->faceBytes * g.faces);
    if (s->data == nullptr) return;
    s->depthCompare = g.format->layout == Layout::kDepth;
    // YUY2 texels convert to RGB only when asked; otherwise Y, U, V read raw.
    s->variant = g.format->code == D3DFMT_YUY2 && d.renderStates[D3DRS_YUVENABLE] == 1 ? 1 : 0;
    if (g.format->code == D3DFMT_P8) {
        D3DPalette* palette = d.palettes[stage];
        s->paletteEntries = palette == nullptr                         ? 0
                            : (palette->Common & kPaletteCommon32) != 0 ? 32
                                                                        : 256;
        const uint8_t* view =
            palette == nullptr ? nullptr : d.View(palette->Data, s->paletteEntries * 4);
        if (view == nullptr) s->paletteEntries = 0;
        s->palette = reinterpret_cast<const uint32_t*>(view);
    }
    s->textured = true;
    s->cube = g.faces == kCubeFaceCount;
    s->normalised = g.pitch == 0;
    s->levels = g.levels;
    s->faces = g.faces;
    s->decoded = owner.decodedSlots_[stage].data();
    std::fill_n(s->decoded, size_t{g.levels} * g.faces, nullptr);
    const uint32_t top = s->levels == 0 ? 0 : s->levels - 1;
    s->lodFree = s->magFilter == s->minFilter &&
                 (s->mipFilter == D3DTEXF_NONE || !s->normalised || std::min(s->maxLevel, top) == top);
}

const DecodedLevel* Rasteriser::Frame::Level(StageSetup& s, uint32_t face, uint32_t level) {
    const DecodedLevel*& slot = s.decoded[size_t{face} * s.levels + level];
    if (slot != nullptr) return slot;
    uint64_t offset = 0, bytes = 0;
    if (!d.LevelSpan(s.geometry, 0, level, &offset, &bytes)) return nullptr;
    offset += s.faceBytes * face;
    const uint8_t* source = s.data + offset;
    const uint32_t width = s.normalised ? LevelSide(s.geometry.width, level) : s.geometry.width;
    const uint32_t height = s.normalised ? LevelSide(s.geometry.height, level) : s.geometry.height;
    // An entry holds the bytes it decoded from: the level, then the palette.
    const size_t paletteBytes = s.paletteEntries * 4;
    auto matches = [&](const std::vector<uint8_t>& raw) {
        return raw.size() == bytes + paletteBytes && std::memcmp(raw.data(), source, bytes) == 0 &&
               (paletteBytes == 0 || std::memcmp(raw.data() + bytes, s.palette, paletteBytes) == 0);
    };
    LevelCache& cache = *owner.cache_;
    const LevelCache::Key key{source, s.geometry.format->code, width, height, s.geometry.pitch,
                              s.variant};
    auto found = cache.entries.find(key);
    if (found != cache.entries.end() && matches(found->second.raw)) {
        slot = &found->second.level;
        return slot;
    }
    // A changed level (a new picture each frame, say) decodes into the
    // entry's own buffers, which already have its size.
    if (found == cache.entries.end()) found = cache.entries.emplace(key, LevelCache::Entry{}).first;
    LevelCache::Entry& entry = found->second;
    cache.bytes -= LevelCache::Bytes(entry);
    entry.level.lanes.clear();
    entry.raw.resize(bytes + paletteBytes);
    std::memcpy(entry.raw.data(), source, bytes);
    if (paletteBytes != 0) std::memcpy(entry.raw.data() + bytes, s.palette, paletteBytes);
    entry.level.width = width;
    entry.level.height = height;
    entry.level.texels.assign(size_t{width} * height, 0);
    // The palette is read from the copy: arena memory holds no alignment promise.
    std::vector<uint32_t> palette(s.paletteEntries);
    if (paletteBytes != 0) std::memcpy(palette.data(), entry.raw.data() + bytes, paletteBytes);
    const bool decoded =
        s.geometry.format->code == D3DFMT_YUY2
            ? DecodeYuy2(source, bytes, width, height, s.geometry.pitch, s.variant == 1,
                         entry.level.texels.data())
            : DecodeLevel(s.geometry.format->code, source, bytes, width, height, s.geometry.pitch,
                          palette.data(), palette.size(), entry.level.texels.data());
    if (!decoded) std::fill(entry.level.texels.begin(), entry.level.texels.end(), 0u);
    cache.bytes += LevelCache::Bytes(entry);
    slot = &found->second.level;
    return slot;
}

Colour Rasteriser::Frame::DepthCompare(StageSetup& s, float u, float v, float r) {
    const Geometry& g = s.geometry;
    const double x = Safe(s.normalised ? double{u} * g.width : double{u});
    const double y = Safe(s.normalised ? double{v} * g.height : double{v});
    const int64_t i = Address(static_cast<int64_t>(std::floor(x)), g.width, s.address[0]);
    const int64_t j = Address(static_cast<int64_t>(std::floor(y)), g.height, s.address[1]);
    if (i < 0 || j < 0) return Unpack(s.border);
    const uint32_t bytes = g.format->bitsPerTexel / 8;
    const uint64_t offset = TexelOffset(*g.format, static_cast<uint32_t>(i),
                                        static_cast<uint32_t>(j), g.width, g.height, g.pitch);
    uint32_t word = 0;
    std::memcpy(&word, s.data + offset, bytes);
    const bool wide = bytes == 4;
    const uint32_t stored = wide ? word >> 8 : word & 0xFFFF;
    const double top = wide ? 16777215.0 : 65535.0;
    const double clamped = std::clamp(Safe(r), 0.0, top);
    const uint32_t reference = static_cast<uint32_t>(clamped + 0.5);
    const float pass = Compare(d.renderStates[D3DRS_SHADOWFUNC], reference, stored) ? 1.0f : 0.0f;
    return {pass, pass, pass, pass};
}

LevelChoice ChooseLevels(const StageSetup& s, float lod) {
    const uint32_t top = s.levels == 0 ? 0 : s.levels - 1;
    const uint32_t base = std::min(s.maxLevel, top);
    const bool magnify = !(lod > 0.0f);
    LevelChoice c{magnify ? s.magFilter : s.minFilter, base, base, 0.0f};
    if (!magnify && s.mipFilter != D3DTEXF_NONE && s.normalised) {
        const float l = std::min(lod, 16.0f);
        if (s.mipFilter == D3DTEXF_POINT) {
            c.levelA = c.levelB = std::min(base + static_cast<uint32_t>(l + 0.5f), top);
        } else {
            const uint32_t whole = static_cast<uint32_t>(l);
            c.levelA = std::min(base + whole, top);
            c.levelB = std::min(c.levelA + 1, top);
            c.between = l - static_cast<float>(whole);
        }
    }
    return c;
}

Colour Rasteriser::Frame::Sample(StageSetup& s, float u, float v, float w, float lod) {
    uint32_t face = 0;
    if (s.cube) {
        // The major axis picks the face; the other two give its coordinates.
        const float ax = std::fabs(u), ay = std::fabs(v), az = std::fabs(w);
        float sc, tc, ma;
        if (ax >= ay && ax >= az) {
            face = u >= 0 ? D3DCUBEMAP_FACE_POSITIVE_X : D3DCUBEMAP_FACE_NEGATIVE_X;
            sc = u >= 0 ? -w : w, tc = -v, ma = ax;
        } else if (ay >= az) {
            face = v >= 0 ? D3DCUBEMAP_FACE_POSITIVE_Y : D3DCUBEMAP_FACE_NEGATIVE_Y;
            sc = u, tc = v >= 0 ? w : -w, ma = ay;
        } else {
            face = w >= 0 ? D3DCUBEMAP_FACE_POSITIVE_Z : D3DCUBEMAP_FACE_NEGATIVE_Z;
            sc = w >= 0 ? u : -u, tc = -v, ma = az;
        }
        if (!(ma > 0.0f)) ma = 1.0f;
        u = 0.5f * (sc / ma + 1.0f);
        v = 0.5f * (tc / ma + 1.0f);
    }
    const LevelChoice choice = ChooseLevels(s, lod);
    // Texels are unpacked and mixed four channels at a time (lanes b, g,
    // r, a), each lane as Unpack and Mix would work it.
    auto at = [&](uint32_t level) -> __m128 {
        const DecodedLevel* t = s.decoded[size_t{face} * s.levels + level];
        if (t == nullptr) t = Level(s, face, level);
        if (t == nullptr || t->texels.empty()) return _mm_setzero_ps();
        const double x = Safe(s.normalised ? double{u} * t->width : double{u});
        const double y = Safe(s.normalised ? double{v} * t->height : double{v});
        const uint32_t* texels = t->texels.data();
        const size_t width = t->width;
        // Addressed column a and row b (either -1 for the border).
        auto fetch = [&](int64_t a, int64_t b) __attribute__((always_inline)) {
            return Unpack4(a < 0 || b < 0 ? s.border
                                          : texels[static_cast<size_t>(b) * width + static_cast<size_t>(a)]);
        };
        auto column = [&](int64_t i) { return Address(i, t->width, s.address[0]); };
        auto row = [&](int64_t j) { return Address(j, t->height, s.address[1]); };
        if (choice.Linear()) {
            const double fx = x - 0.5, fy = y - 0.5;
            const double floorX = Floor(fx), floorY = Floor(fy);
            const int64_t i = static_cast<int64_t>(floorX);
            const int64_t j = static_cast<int64_t>(floorY);
            const float tx = static_cast<float>(fx - floorX);
            const float ty = static_cast<float>(fy - floorY);
            const int64_t a0 = column(i), a1 = column(i + 1), b0 = row(j), b1 = row(j + 1);
            return Mix4(Mix4(fetch(a0, b0), fetch(a1, b0), tx), Mix4(fetch(a0, b1), fetch(a1, b1), tx), ty);
        }
        return fetch(column(static_cast<int64_t>(Floor(x))), row(static_cast<int64_t>(Floor(y))));
    };
    __m128 lanes = at(choice.levelA);
    if (choice.levelB != choice.levelA && choice.between > 0.0f)
        lanes = Mix4(lanes, at(choice.levelB), choice.between);
    Colour c = FromLanes(lanes);
    if (s.sign == 0) return c;
    const uint32_t signs[4] = {D3DTSIGN_RSIGNED, D3DTSIGN_GSIGNED, D3DTSIGN_BSIGNED,
                               D3DTSIGN_ASIGNED};
    float* channels[4] = {&c.r, &c.g, &c.b, &c.a};
    for (int i = 0; i < 4; ++i)
        if (s.sign & signs[i]) {
            const int32_t byte = static_cast<int32_t>(*channels[i] * 255.0f + 0.5f);
            *channels[i] = std::max(-1.0f, static_cast<float>(static_cast<int8_t>(byte)) / 127.0f);
        }
    return c;
}

namespace {

// A stage's inputs, indexed by an argument's register (diffuse, current,
// texture, factor, specular, temp), so reading one is a load.
struct StageInputs {
    static_assert(D3DTA_DIFFUSE == 0 && D3DTA_CURRENT == 1 && D3DTA_TEXTURE == 2 && D3DTA_TFACTOR == 3 &&
                  D3DTA_SPECULAR == 4 && D3DTA_TEMP == 5);
    Colour reg[6];
    Colour& diffuse() { return reg[D3DTA_DIFFUSE]; }
    Colour& current() { return reg[D3DTA_CURRENT]; }
    Colour& texture() { return reg[D3DTA_TEXTURE]; }
    const Colour& current() const { return reg[D3DTA_CURRENT]; }
};

// An argument's value; the stage set-up admits only registers 0..5.
inline __attribute__((always_inline)) Colour Argument(uint32_t arg, const StageInputs& in) {
    Colour c = in.reg[arg & D3DTA_SELECTMASK];
    if (arg & D3DTA_COMPLEMENT) c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    if (arg & D3DTA_ALPHAREPLICATE) c.r = c.g = c.b = c.a;
    return c;
}

// One operation on the channels of a colour (`channels` of them: 3 for
// the colour part, the alpha alone as one), chosen once for all of them.
// a1 and a2 are the arguments whole, for the operations that read across
// channels.
template <int kFirst, int kCount>
inline __attribute__((always_inline)) void Operate(uint32_t op, const Colour& c1, const Colour& c2,
                                                   const Colour& c0, const StageInputs& in, Colour* out) {
    const float* a = &c1.r;
    const float* b = &c2.r;
    const float* c = &c0.r;
    float* r = &out->r;
    static_assert(sizeof(Colour) == 4 * sizeof(float));
    auto each = [&](auto f) __attribute__((always_inline)) {
        for (int i = kFirst; i < kFirst + kCount; ++i) r[i] = f(a[i], b[i], c[i]);
    };
    switch (op) {
        // The channel-wise operations, each as ChannelWiseOperate works it.
        case D3DTOP_SELECTARG1:
            each([](float x, float, float) { return x; });
            break;
        case D3DTOP_SELECTARG2:
            each([](float, float y, float) { return y; });
            break;
        case D3DTOP_MODULATE:
            each([](float x, float y, float) { return x * y; });
            break;
        case D3DTOP_MODULATE2X:
            each([](float x, float y, float) { return 2.0f * x * y; });
            break;
        case D3DTOP_MODULATE4X:
            each([](float x, float y, float) { return 4.0f * x * y; });
            break;
        case D3DTOP_ADD:
            each([](float x, float y, float) { return x + y; });
            break;
        case D3DTOP_ADDSIGNED:
            each([](float x, float y, float) { return x + y - 0.5f; });
            break;
        case D3DTOP_ADDSIGNED2X:
            each([](float x, float y, float) { return 2.0f * (x + y - 0.5f); });
            break;
        case D3DTOP_SUBTRACT:
            each([](float x, float y, float) { return x - y; });
            break;
        case D3DTOP_ADDSMOOTH:
            each([](float x, float y, float) { return x + y - x * y; });
            break;
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDCURRENTALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA: {
            const uint32_t source = op == D3DTOP_BLENDDIFFUSEALPHA   ? D3DTA_DIFFUSE
                                    : op == D3DTOP_BLENDCURRENTALPHA ? D3DTA_CURRENT
                                    : op == D3DTOP_BLENDTEXTUREALPHA ? D3DTA_TEXTURE
                                                                     : D3DTA_TFACTOR;
            const float t = in.reg[source].a;
            each([t](float x, float y, float) { return x * t + y * (1 - t); });
            break;
        }
        case D3DTOP_BLENDTEXTUREALPHAPM: {
            const float t = in.reg[D3DTA_TEXTURE].a;
            each([t](float x, float y, float) { return x + y * (1 - t); });
            break;
        }
        case D3DTOP_MODULATEALPHA_ADDCOLOR: {
            const float t = c1.a;
            each([t](float x, float y, float) { return x + t * y; });
            break;
        }
        case D3DTOP_MODULATECOLOR_ADDALPHA: {
            const float t = c1.a;
            each([t](float x, float y, float) { return x * y + t; });
            break;
        }
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: {
            const float t = c1.a;
            each([t](float x, float y, float) { return (1 - t) * y + x; });
            break;
        }
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: {
            const float t = c1.a;
            each([t](float x, float y, float) { return (1 - x) * y + t; });
            break;
        }
        case D3DTOP_DOTPRODUCT3: {
            const float dot = (c1.r - 0.5f) * (c2.r - 0.5f) + (c1.g - 0.5f) * (c2.g - 0.5f) +
                              (c1.b - 0.5f) * (c2.b - 0.5f);
            each([dot](float, float, float) { return 4 * dot; });
            break;
        }
        case D3DTOP_MULTIPLYADD:
            each([](float x, float y, float z) { return z + x * y; });
            break;
        case D3DTOP_LERP:
            each([](float x, float y, float z) { return z * x + (1 - z) * y; });
            break;
        default:  // PREMODULATE and the bump operations pass their first argument
            each([](float x, float, float) { return x; });
            break;
    }
}

float Saturate(float v) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

// A bump offset: the channel's byte as a signed value over 128 (a channel
// already read as signed holds that value over 127).
float BumpOffset(float channel, bool readSigned) {
    if (readSigned) return channel * (127.0f / 128.0f);
    const long byte = std::lround(Saturate(channel) * 255.0f);
    return static_cast<float>(static_cast<int8_t>(static_cast<uint8_t>(byte))) / 128.0f;
}

}  // namespace

float Rasteriser::Frame::StageLod(uint32_t stage, const float* dx, const float* dy) const {
    const StageSetup& s = stages[stage];
    if (!s.normalised || s.cube) return 0.0f;
    const float* tdx = dx + kAttrTexture + 4 * stage;
    const float* tdy = dy + kAttrTexture + 4 * stage;
    const float width = static_cast<float>(s.geometry.width);
    const float height = static_cast<float>(s.geometry.height);
    const float fx = (tdx[0] * width) * (tdx[0] * width) + (tdx[1] * height) * (tdx[1] * height);
    const float fy = (tdy[0] * width) * (tdy[0] * width) + (tdy[1] * height) * (tdy[1] * height);
    const float rho2 = std::max(fx, fy);
    return rho2 > 0.0f ? 0.5f * std::log2(rho2) : -16.0f;
}

Colour Rasteriser::Frame::StageTexel(uint32_t stage, float u, float v, float w, const float* dx,
                                     const float* dy) {
    StageSetup& s = stages[stage];
    if (s.depthCompare) return DepthCompare(s, u, v, w);
    const float lod = s.lodFree ? 0.0f : StageLod(stage, dx, dy);
    return Sample(s, u, v, w, lod + s.lodBias);
}

bool Rasteriser::Frame::Combine(const float* attr, const float* dx, const float* dy, Colour* out,
                                const Colour* texture0) {
    if (combiners != nullptr) return CombineShader(attr, dx, dy, out);
    StageInputs in;
    in.diffuse() = {attr[kAttrDiffuse], attr[kAttrDiffuse + 1], attr[kAttrDiffuse + 2],
                    attr[kAttrDiffuse + 3]};
    in.reg[D3DTA_SPECULAR] = {attr[kAttrSpecular], attr[kAttrSpecular + 1], attr[kAttrSpecular + 2],
                              attr[kAttrSpecular + 3]};
    in.current() = in.diffuse();
    in.reg[D3DTA_TFACTOR] = factor;
    in.reg[D3DTA_TEMP] = {0, 0, 0, 0};
    float bumpU = 0.0f, bumpV = 0.0f, luminance = 1.0f;
    for (uint32_t stage = 0; stage < stageCount; ++stage) {
        StageSetup& s = stages[stage];
        // A fixed-function stage without a readable texture reads opaque
        // white, so an untextured draw that modulates by its texture keeps
        // its vertex colour.
        Colour& texture = in.texture();
        texture = {1, 1, 1, 1};
        if (s.textured) {
            const float* t = attr + kAttrTexture + 4 * stage;
            texture = stage == 0 && texture0 != nullptr
                          ? *texture0
                          : StageTexel(stage, t[0] + bumpU, t[1] + bumpV,
                                       s.depthCompare && t[3] != 0.0f ? t[2] / t[3] : t[2], dx, dy);
            texture.r *= luminance, texture.g *= luminance, texture.b *= luminance;
            if (s.alphaKill && texture.a <= 0.0f) return false;
        }
        bumpU = bumpV = 0.0f;
        luminance = 1.0f;
        if (s.colourOp == D3DTOP_BUMPENVMAP || s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            // The offsets are signed bytes, u in blue and v in green.
            const float du = BumpOffset(texture.b, s.sign & D3DTSIGN_BSIGNED);
            const float dv = BumpOffset(texture.g, s.sign & D3DTSIGN_GSIGNED);
            bumpU = s.bump[0] * du + s.bump[2] * dv;
            bumpV = s.bump[1] * du + s.bump[3] * dv;
            if (s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE)
                luminance = Saturate(texture.r * s.bumpScale + s.bumpOffset);
            continue;
        }
        const Colour c1 = Argument(s.colourArgs[1], in), c2 = Argument(s.colourArgs[2], in),
                     c0 = Argument(s.colourArgs[0], in);
        Colour result;
        Operate<0, 3>(s.colourOp, c1, c2, c0, in, &result);
        result.r = Saturate(result.r);
        result.g = Saturate(result.g);
        result.b = Saturate(result.b);
        if (s.colourOp == D3DTOP_DOTPRODUCT3) {
            result.a = result.r;  // the dot product goes to every channel
        } else if (s.alphaOp == D3DTOP_DISABLE) {
            result.a = in.current().a;
        } else {
            const Colour a1 = Argument(s.alphaArgs[1], in), a2 = Argument(s.alphaArgs[2], in),
                         a0 = Argument(s.alphaArgs[0], in);
            Operate<3, 1>(s.alphaOp, a1, a2, a0, in, &result);
            result.a = Saturate(result.a);
        }
        in.reg[s.resultArg == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT] = result;
    }
    *out = in.current();
    return true;
}

}  // namespace platform::gfx
