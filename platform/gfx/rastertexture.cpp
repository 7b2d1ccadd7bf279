// The rasteriser's texture stages: which stages run and what they read,
// sampling every format (addressing, filters, mip levels, cube faces), and
// the colour and alpha operations of the stage chain.
#include <algorithm>
#include <cmath>

#include "platform/gfx/rasterimpl.h"

namespace platform::gfx {

namespace {

// One of the checks handed to Stage along with a state number, to tell a usable word from one
// outside its enumeration. Here 0 and 27 both fail.
bool IsOp(uint32_t v) { return v >= D3DTOP_DISABLE && v <= D3DTOP_BUMPENVMAPLUMINANCE; }
// The source must be one of the six registers and no bit beyond the two modifiers may be set: 0x12
// passes, 6 fails on its source and 0x42 on the stray 0x40. StageInputs is indexed by these
// sources, so a looser check could let an index run past them.
bool IsArg(uint32_t v) {
    return (v & D3DTA_SELECTMASK) <= D3DTA_TEMP &&
           (v & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0;
}
bool IsResult(uint32_t v) { return v == D3DTA_CURRENT || v == D3DTA_TEMP; }
bool IsAddress(uint32_t v) { return v >= D3DTADDRESS_WRAP && v <= D3DTADDRESS_CLAMPTOEDGE; }
// Filters count from 0, so an upper bound is enough for an unsigned value.
bool IsFilter(uint32_t v) { return v <= D3DTEXF_ANISOTROPIC; }

// Reads a state word as the float it encodes. Infinities and NaN become 0, so a bad bias or matrix
// entry cannot spread through the coordinate arithmetic: 0x3F800000 gives 1.0, 0x7F800000 gives 0.
float Bits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return std::isfinite(f) ? f : 0.0f;
}

// Masks off the modifiers first, so a complemented texture argument counts as well. It looks at
// all three arguments whatever the operation uses; at worst a texture is set up that nothing
// reads.
bool ReadsTexture(const uint32_t args[3]) {
    for (int i = 0; i < 3; ++i)
        if ((args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
    return false;
}

}  // namespace

// Fills the stage's set-up from the device's states and returns false for a disabled stage. A true
// result says only that the stage runs: its texture may still be unreadable, which Combine sees
// from the textured flag.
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
    // Listed in row order 00, 01, 10, 11, which is not the order of the state numbers. Combine
    // relies on it when it takes bump[2] as the 10 entry.
    const uint32_t bumpStates[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,
                                    D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11};
    for (int i = 0; i < 4; ++i) s->bump[i] = Bits(d.stageStates[stage][bumpStates[i]]);
    s->bumpScale = Bits(d.stageStates[stage][D3DTSS_BUMPENVLSCALE]);
    s->bumpOffset = Bits(d.stageStates[stage][D3DTSS_BUMPENVLOFFSET]);

    // A bump operation takes its offsets from the texel whatever its arguments name, so the
    // texture is needed even if ReadsTexture finds none. Alpha kill needs it for the same reason.
    const bool bumps =
        s->colourOp == D3DTOP_BUMPENVMAP || s->colourOp == D3DTOP_BUMPENVMAPLUMINANCE;
    const bool wanted = bumps || ReadsTexture(s->colourArgs) || ReadsTexture(s->alphaArgs) ||
                        s->alphaKill;
    if (wanted) SetupTexture(stage, s);
    return true;
}

// The rasteriser's level slots hold every level of every face of a stage.
static_assert((D3DFORMAT_MIPMAP_MASK >> D3DFORMAT_MIPMAP_SHIFT) < 16 && kCubeFaceCount == 6 && kStageCount == 4);

// Reads the sampler states, then checks the texture step by step. Each early return comes before
// the textured flag is set, so a failed check leaves the stage running without a texture.
void Rasteriser::Frame::SetupTexture(uint32_t stage, StageSetup* s) {
    s->address[0] = Stage(stage, D3DTSS_ADDRESSU, IsAddress);
    s->address[1] = Stage(stage, D3DTSS_ADDRESSV, IsAddress);
    s->address[2] = Stage(stage, D3DTSS_ADDRESSW, IsAddress);
    s->magFilter = Stage(stage, D3DTSS_MAGFILTER, IsFilter);
    s->minFilter = Stage(stage, D3DTSS_MINFILTER, IsFilter);
    s->mipFilter = Stage(stage, D3DTSS_MIPFILTER, IsFilter);
    s->lodBias = Bits(d.stageStates[stage][D3DTSS_MIPMAPLODBIAS]);
    // Kept as given, even past the last level; ChooseLevels clamps it.
    s->maxLevel = d.stageStates[stage][D3DTSS_MAXMIPLEVEL];
    s->border = d.stageStates[stage][D3DTSS_BORDERCOLOR];
    s->sign = d.stageStates[stage][D3DTSS_COLORSIGN];
    // The texture: readable only when its header and memory check out.
    D3DBaseTexture* texture = d.textures[stage];
    if (texture == nullptr || !d.Describe(texture, &s->geometry)) return;
    const Geometry& g = s->geometry;
    if (g.format->layout == Layout::kDepth && g.pitch == 0) return;
    s->faceBytes = d.FaceBytes(g);
    // One view spans the faces together, so Level can add a face's offset without checking memory
    // again. For a cube it covers six times faceBytes.
    s->data = d.View(texture->Data, s->faceBytes * g.faces);
    if (s->data == nullptr) return;
    s->depthCompare = g.format->layout == Layout::kDepth;
    // YUY2 texels convert to RGB only when asked; otherwise Y, U, V read raw.
    s->variant = g.format->code == D3DFMT_YUY2 && d.renderStates[D3DRS_YUVENABLE] == 1 ? 1 : 0;
    // A palette entry takes 4 bytes, so the view asked for is 128 bytes for 32 entries or 1024 for
    // 256.
    if (g.format->code == D3DFMT_P8) {
        D3DPalette* palette = d.palettes[stage];
        s->paletteEntries = palette == nullptr                         ? 0
                            : (palette->Common & kPaletteCommon32) != 0 ? 32
                                                                        : 256;
        const uint8_t* view =
            palette == nullptr ? nullptr : d.View(palette->Data, s->paletteEntries * 4);
        // Without a readable palette the count drops to 0, which keeps Level from comparing or
        // copying through a null pointer. The stage stays textured.
        if (view == nullptr) s->paletteEntries = 0;
        s->palette = reinterpret_cast<const uint32_t*>(view);
    }
    s->textured = true;
    s->cube = g.faces == kCubeFaceCount;
    // A texture without a pitch takes coordinates from 0 to 1 and may use mip levels; one with a
    // pitch takes them in texels and stays at its base level.
    s->normalised = g.pitch == 0;
    s->levels = g.levels;
    s->faces = g.faces;
    s->decoded = owner.decodedSlots_[stage].data();
    // The slots belong to the rasteriser and outlive this set-up, so pointers left by an earlier
    // texture must be cleared before Level trusts a non-null one.
    std::fill_n(s->decoded, size_t{g.levels} * g.faces, nullptr);
    const uint32_t top = s->levels == 0 ? 0 : s->levels - 1;
    // True when the level of detail cannot alter the result: both filters agree and a single level
    // is reachable. With 3 levels and a maxLevel of 5, min(5, 2) equals the top level 2, so the
    // mip filter has nothing to choose between.
    s->lodFree = s->magFilter == s->minFilter &&
                 (s->mipFilter == D3DTEXF_NONE || !s->normalised || std::min(s->maxLevel, top) == top);
}

// Returns the decoded texels of one level of one face, trying the stage's slot, then the cache
// shared through the owner, then decoding. The result is null when LevelSpan fails. The caller
// must keep face and level within the set-up's counts, since the slot index is not checked.
const DecodedLevel* Rasteriser::Frame::Level(StageSetup& s, uint32_t face, uint32_t level) {
    // A reference, so the assignments below record the result for later pixels. With 5 levels,
    // face 2 and level 3 use slot 2 * 5 + 3 = 13.
    const DecodedLevel*& slot = s.decoded[size_t{face} * s.levels + level];
    if (slot != nullptr) return slot;
    uint64_t offset = 0, bytes = 0;
    // The span is asked for within face 0 and then moved on by whole faces.
    if (!d.LevelSpan(s.geometry, 0, level, &offset, &bytes)) return nullptr;
    offset += s.faceBytes * face;
    const uint8_t* source = s.data + offset;
    const uint32_t width = s.normalised ? LevelSide(s.geometry.width, level) : s.geometry.width;
    const uint32_t height = s.normalised ? LevelSide(s.geometry.height, level) : s.geometry.height;
    // An entry holds the bytes it decoded from: the level, then the palette.
    const size_t paletteBytes = s.paletteEntries * 4;
    // The size is compared first, which keeps both memcmp calls inside raw. Comparing contents
    // catches a texture or palette rewritten in place, where the address and so the key stay the
    // same.
    auto matches = [&](const std::pmr::vector<uint8_t>& raw) {
        return raw.size() == bytes + paletteBytes && std::memcmp(raw.data(), source, bytes) == 0 &&
               (paletteBytes == 0 || std::memcmp(raw.data() + bytes, s.palette, paletteBytes) == 0);
    };
    LevelCache& cache = *owner.cache_;
    // The palette is not part of the key: a changed palette decodes again into the same entry. The
    // variant is, so converted and raw YUY2 readings of the same memory do not displace each
    // other.
    const LevelCache::Key key{source, s.geometry.format->code, width, height, s.geometry.pitch,
                              s.variant};
    auto found = cache.entries.find(key);
    if (found != cache.entries.end() && matches(found->second.raw)) {
        slot = &found->second.level;
        return slot;
    }
    // A changed level (a new picture each frame, say) decodes into the
    // entry's own buffers, which already have its size.
    if (found == cache.entries.end()) found = cache.entries.try_emplace(key).first;
    LevelCache::Entry& entry = found->second;
    // The entry's old size leaves the total before its buffers change, and the new size is added
    // once decoding is over. An early return between the two would put the count out.
    cache.bytes -= LevelCache::Bytes(entry);
    // The lanes belong to the texels about to be replaced, so they must not outlast them.
    entry.level.lanes.clear();
    entry.raw.resize(bytes + paletteBytes);
    std::memcpy(entry.raw.data(), source, bytes);
    if (paletteBytes != 0) std::memcpy(entry.raw.data() + bytes, s.palette, paletteBytes);
    entry.level.width = width;
    entry.level.height = height;
    entry.level.texels.assign(size_t{width} * height, 0);
    // The palette is read from the copy: arena memory holds no alignment promise.
    std::vector<uint32_t>& palette = cache.palette;
    palette.resize(s.paletteEntries);
    if (paletteBytes != 0) std::memcpy(palette.data(), entry.raw.data() + bytes, paletteBytes);
    const bool decoded =
        s.geometry.format->code == D3DFMT_YUY2
            ? DecodeYuy2(source, bytes, width, height, s.geometry.pitch, s.variant == 1,
                         entry.level.texels.data())
            : DecodeLevel(s.geometry.format->code, source, bytes, width, height, s.geometry.pitch,
                          palette.data(), palette.size(), entry.level.texels.data());
    // A level that fails to decode becomes all zeros rather than half-written texels. It stays
    // cached with its source bytes, so the decode is not repeated until those bytes change.
    if (!decoded) std::fill(entry.level.texels.begin(), entry.level.texels.end(), 0u);
    cache.bytes += LevelCache::Bytes(entry);
    slot = &found->second.level;
    return slot;
}

// Compares r with the single texel under (u, v) and returns 1 or 0 in all four channels. The
// filters and mip levels play no part.
Colour Rasteriser::Frame::DepthCompare(StageSetup& s, float u, float v, float r) {
    const Geometry& g = s.geometry;
    const double x = Safe(s.normalised ? double{u} * g.width : double{u});
    const double y = Safe(s.normalised ? double{v} * g.height : double{v});
    // Floor, not truncation, so that -0.25 lands on texel -1 and not on 0, and the address mode
    // sees it as outside. A negative result from Address selects the border colour.
    const int64_t i = Address(static_cast<int64_t>(std::floor(x)), g.width, s.address[0]);
    const int64_t j = Address(static_cast<int64_t>(std::floor(y)), g.height, s.address[1]);
    if (i < 0 || j < 0) return Unpack(s.border);
    const uint32_t bytes = g.format->bitsPerTexel / 8;
    const uint64_t offset = TexelOffset(*g.format, static_cast<uint32_t>(i),
                                        static_cast<uint32_t>(j), g.width, g.height, g.pitch);
    uint32_t word = 0;
    std::memcpy(&word, s.data + offset, bytes);
    const bool wide = bytes == 4;
    // A 32-bit texel keeps its depth in the upper 24 bits: 0x123456AB gives 0x123456.
    const uint32_t stored = wide ? word >> 8 : word & 0xFFFF;
    const double top = wide ? 16777215.0 : 65535.0;
    // The reference is in the units of the stored depth, up to 16777215 or 65535, not from 0 to 1.
    // Clamping first keeps the conversion to an integer in range; adding 0.5 then rounds, so 99.6
    // compares as 100.
    const double clamped = std::clamp(Safe(r), 0.0, top);
    const uint32_t reference = static_cast<uint32_t>(clamped + 0.5);
    const float pass = Compare(d.renderStates[D3DRS_SHADOWFUNC], reference, stored) ? 1.0f : 0.0f;
    return {pass, pass, pass, pass};
}

// Turns a level of detail into a filter, one or two levels and the weight of the second. With base
// 0, top level 5 and a linear mip filter, 2.25 gives levels 2 and 3 with 0.25 between them.
LevelChoice ChooseLevels(const StageSetup& s, float lod) {
    const uint32_t top = s.levels == 0 ? 0 : s.levels - 1;
    const uint32_t base = std::min(s.maxLevel, top);
    // Written as a negation so that NaN counts as magnification and never reaches the integer
    // conversions below.
    const bool magnify = !(lod > 0.0f);
    LevelChoice c{magnify ? s.magFilter : s.minFilter, base, base, 0.0f};
    if (!magnify && s.mipFilter != D3DTEXF_NONE && s.normalised) {
        // The cap keeps the conversion to uint32_t defined for huge values; a texture has fewer
        // than 16 levels, so no level is lost.
        const float l = std::min(lod, 16.0f);
        if (s.mipFilter == D3DTEXF_POINT) {
            // Rounds to the nearest level: 1.4 picks 1 and 1.6 picks 2, counted from base.
            c.levelA = c.levelB = std::min(base + static_cast<uint32_t>(l + 0.5f), top);
        } else {
            const uint32_t whole = static_cast<uint32_t>(l);
            c.levelA = std::min(base + whole, top);
            c.levelB = std::min(c.levelA + 1, top);
            // Past the last level both indices equal top and the fraction is left over; Sample
            // ignores it when the two levels match.
            c.between = l - static_cast<float>(whole);
        }
    }
    return c;
}

// Samples at a given level of detail: a cube direction is first reduced to a face and its
// coordinates, then one or two levels are read and mixed, and last the signed channels are
// reinterpreted. The lanes come back as red, green, blue, alpha.
__m128 Rasteriser::Frame::Sample(StageSetup& s, float u, float v, float w, float lod) {
    uint32_t face = 0;
    if (s.cube) {
        // The major axis picks the face; the other two give its coordinates.
        const float ax = std::fabs(u), ay = std::fabs(v), az = std::fabs(w);
        float sc, tc, ma;
        // Ties go to x, then to y. The direction (1, 0.5, -0.25) picks positive X with sc = 0.25
        // and tc = -0.5, which become u = 0.625 and v = 0.25.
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
        // A zero direction has no major axis; dividing by 1 instead sends it to the centre of the
        // positive X face.
        if (!(ma > 0.0f)) ma = 1.0f;
        u = 0.5f * (sc / ma + 1.0f);
        v = 0.5f * (tc / ma + 1.0f);
    }
    const LevelChoice choice = ChooseLevels(s, lod);
    auto at = [&](uint32_t level) -> __m128 {
        const DecodedLevel* t = s.decoded[size_t{face} * s.levels + level];
        if (t == nullptr) t = Level(s, face, level);
        // A level that cannot be read samples as zero in all channels, alpha included.
        if (t == nullptr || t->texels.empty()) return _mm_setzero_ps();
        return SampleLevel(s, *t, choice.Linear(), u, v);
    };
    __m128 lanes = at(choice.levelA);
    if (choice.levelB != choice.levelA && choice.between > 0.0f)
        lanes = Mix4(lanes, at(choice.levelB), choice.between);
    if (s.sign == 0) return SwapRedBlue(lanes);
    Colour c = FromLanes(lanes);
    const uint32_t signs[4] = {D3DTSIGN_RSIGNED, D3DTSIGN_GSIGNED, D3DTSIGN_BSIGNED,
                               D3DTSIGN_ASIGNED};
    float* channels[4] = {&c.r, &c.g, &c.b, &c.a};
    for (int i = 0; i < 4; ++i)
        if (s.sign & signs[i]) {
            // Recovers the byte after filtering and reads it as signed: 200 becomes -56, about
            // -0.44. Byte 128 is -128, which over 127 falls below -1, hence the clamp.
            const int32_t byte = static_cast<int32_t>(*channels[i] * 255.0f + 0.5f);
            *channels[i] = std::max(-1.0f, static_cast<float>(static_cast<int8_t>(byte)) / 127.0f);
        }
    return LoadColour(c);
}

namespace {

// NaN fails both comparisons and comes out as 0.
float Saturate(float v) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

// A bump offset: the channel's byte as a signed value over 128 (a channel
// already read as signed holds that value over 127).
float BumpOffset(float channel, bool readSigned) {
    if (readSigned) return channel * (127.0f / 128.0f);
    // Byte 192 reads as -64 and gives -0.5; byte 128 gives exactly -1.
    const long byte = std::lround(Saturate(channel) * 255.0f);
    return static_cast<float>(static_cast<int8_t>(static_cast<uint8_t>(byte))) / 128.0f;
}

}  // namespace

// Measures how many texels one pixel step crosses, along the longer of the two screen directions.
// Half the log of the squared length is the log of the length: a step of 4 texels gives 0.5 *
// log2(16) = 2.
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
    // Without a gradient the logarithm would be minus infinity; -16 stands in as strong
    // magnification and still leaves a finite sum with the bias.
    return rho2 > 0.0f ? 0.5f * std::log2(rho2) : -16.0f;
}

__m128 Rasteriser::Frame::StageTexel(uint32_t stage, float u, float v, float w, const float* dx,
                                     const float* dy) {
    StageSetup& s = stages[stage];
    if (s.depthCompare) return LoadColour(DepthCompare(s, u, v, w));
    if (s.lodFree && !s.cube && s.sign == 0) {
        // Sample's result at any level of detail, without choosing again.
        if (!s.fixedReady) {
            // The bias alone is enough here, because lodFree guarantees the same choice for
            // whatever level of detail a pixel would have.
            const LevelChoice choice = ChooseLevels(s, s.lodBias);
            s.fixedLevel = Level(s, 0, choice.levelA);
            if (s.fixedLevel != nullptr && s.fixedLevel->texels.empty()) s.fixedLevel = nullptr;
            s.fixedLinear = choice.Linear();
            // Set even when the level is null, so a failed level is not looked up again for each
            // pixel.
            s.fixedReady = true;
        }
        return s.fixedLevel == nullptr ? _mm_setzero_ps()
                                       : SwapRedBlue(SampleLevel(s, *s.fixedLevel, s.fixedLinear, u, v));
    }
    // Cube and signed textures can be lodFree too; they still need Sample, but the logarithm is
    // skipped.
    const float lod = s.lodFree ? 0.0f : StageLod(stage, dx, dy);
    return Sample(s, u, v, w, lod + s.lodBias);
}

// Runs the stage chain for one pixel. A false result means the pixel is killed, and on the
// fixed-function path out is then left unwritten. A caller that already has stage 0's texel passes
// it as texture0.
bool Rasteriser::Frame::Combine(const float* attr, const float* dx, const float* dy, Colour* out,
                                const Colour* texture0) {
    if (combiners != nullptr) return CombineShader(attr, dx, dy, out);
    StageInputs in;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    in.reg[D3DTA_DIFFUSE] = _mm_loadu_ps(attr + kAttrDiffuse);
    in.reg[D3DTA_SPECULAR] = _mm_loadu_ps(attr + kAttrSpecular);
    // The first stage has no predecessor, so its current colour is the diffuse colour; with no
    // stages at all that colour is the result.
    in.reg[D3DTA_CURRENT] = in.reg[D3DTA_DIFFUSE];
    in.reg[D3DTA_TFACTOR] = LoadColour(factor);
    in.reg[D3DTA_TEMP] = zero;
    float bumpU = 0.0f, bumpV = 0.0f, luminance = 1.0f;
    for (uint32_t stage = 0; stage < stageCount; ++stage) {
        StageSetup& s = stages[stage];
        // A fixed-function stage without a readable texture reads opaque
        // white, so an untextured draw that modulates by its texture keeps
        // its vertex colour.
        __m128& texture = in.reg[D3DTA_TEXTURE];
        texture = one;
        if (s.textured) {
            const float* t = attr + kAttrTexture + 4 * stage;
            texture = stage == 0 && texture0 != nullptr
                          ? LoadColour(*texture0)
                          : StageTexel(stage, t[0] + bumpU, t[1] + bumpV,
                                       s.depthCompare && t[3] != 0.0f ? t[2] / t[3] : t[2], dx, dy);
            texture = WithRgb(texture, _mm_mul_ps(texture, _mm_set1_ps(luminance)));
            // Tested before the stage's operation, so a kill also skips the stages after it.
            if (s.alphaKill && Lane(texture, 3) <= 0.0f) return false;
        }
        // The offsets and luminance have now been used by this stage. Resetting them limits a bump
        // stage's effect to the one stage after it.
        bumpU = bumpV = 0.0f;
        luminance = 1.0f;
        if (s.colourOp == D3DTOP_BUMPENVMAP || s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            // The offsets are signed bytes, u in blue and v in green.
            const float du = BumpOffset(Lane(texture, 2), s.sign & D3DTSIGN_BSIGNED);
            const float dv = BumpOffset(Lane(texture, 1), s.sign & D3DTSIGN_GSIGNED);
            // The matrix is applied by columns: u takes the 00 and 10 entries, v the 01 and 11
            // entries.
            bumpU = s.bump[0] * du + s.bump[2] * dv;
            bumpV = s.bump[1] * du + s.bump[3] * dv;
            if (s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE)
                luminance = Saturate(Lane(texture, 0) * s.bumpScale + s.bumpOffset);
            // A bump stage writes no register, so the current colour passes through it unchanged.
            continue;
        }
        in.reg[s.resultArg == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT] = StageResult(s, in);
    }
    // Whatever a stage left in the temporary register is lost unless a later stage read it.
    StoreColour(in.reg[D3DTA_CURRENT], out);
    return true;
}

}  // namespace platform::gfx
