#pragma once

// The rasteriser's private records, shared by its source files (vertex
// stage, scan and pixels, texture stages).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory_resource>
#include <vector>

#include <xmmintrin.h>

#include "platform/gfx/raster.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdeviceimpl.h"
#include "platform/gfx/vertexprogram.h"

namespace platform::gfx {

struct RowRoutines;

struct Colour {
    float r, g, b, a;
};
static_assert(sizeof(Colour) == 16);

// Attributes interpolated across a primitive: diffuse (4), specular (4),
// fog (1), then four coordinates per texture stage.
inline constexpr uint32_t kAttrDiffuse = 0;
inline constexpr uint32_t kAttrSpecular = 4;
inline constexpr uint32_t kAttrFog = 8;
inline constexpr uint32_t kAttrTexture = 9;
inline constexpr uint32_t kAttrCount = kAttrTexture + 4 * kStageCount;

// A vertex after the vertex stage: homogeneous screen position (x and y in
// pixels times w, z in depth-buffer units times w) and its attributes.
struct ShadedVertex {
    double pos[4];  // double, so that clipping far-off vertices keeps its precision
    float attr[kAttrCount];
    float pointSize;  // pixels, for point sprites
};

// One level of a texture, decoded to A8R8G8B8 texels on first use, in the
// memory of the cache that holds it.
struct DecodedLevel {
    using allocator_type = std::pmr::polymorphic_allocator<std::byte>;
    DecodedLevel() = default;
    explicit DecodedLevel(const allocator_type& memory) : texels(memory), lanes(memory) {}

    uint32_t width = 0, height = 0;
    std::pmr::vector<uint32_t> texels;
    // The texels' channels as floats (b, g, r, a, as Unpack makes them),
    // made once for span drawing so filtering divides nothing per pixel;
    // emptied whenever the texels change.
    std::pmr::vector<float> lanes;
};

// Decoded levels from one draw to the next. An entry keeps a copy of the
// bytes (and palette) it was decoded from and is used only while they are
// unchanged, so writes by any path (locks, draws into the texture, caller
// memory) are always seen. Emptied between draws when past its cap.
// The running vertex program, decoded once and kept while the words it
// was decoded from stay the same.
struct ProgramCache {
    const CompiledVertexProgram& Get(const uint32_t* memory, uint32_t address) {
        const uint32_t* at = memory + size_t{address} * 4;
        if (!valid || address != start || std::memcmp(at, words, size_t{compiled.count} * 16) != 0) {
            CompileVertexProgram(memory, address, &compiled);
            std::memcpy(words, at, size_t{compiled.count} * 16);
            start = address;
            valid = true;
        }
        return compiled;
    }
    CompiledVertexProgram compiled;
    uint32_t words[kProgramSlots * 4];
    uint32_t start = 0;
    bool valid = false;
};

struct LevelCache {
    struct Key {
        const uint8_t* source;
        uint32_t format, width, height, pitch;
        uint32_t variant;  // how the bytes read (YUY2: converted or not)
        auto operator<=>(const Key&) const = default;
    };
    struct Entry {
        using allocator_type = std::pmr::polymorphic_allocator<std::byte>;
        explicit Entry(const allocator_type& memory) : raw(memory), level(memory) {}
        std::pmr::vector<uint8_t> raw;
        DecodedLevel level;
    };
    static constexpr uint64_t kCapBytes = 32u << 20;

    // The entries, their nodes and their buffers are laid one after another
    // in memory made with the cache (calloc'd, so untouched pages cost
    // nothing), room for the cap and half as much again, since the cap is
    // checked between draws: a texture's first draw takes no heap block.
    // Only a draw past the room takes from the heap; emptying the cache
    // starts the room over. It stays below 64 MB: a block that large is what
    // the loaders' fuzz targets refuse as a size read from their input.
    static constexpr size_t kRoomBytes = size_t{kCapBytes} + size_t{kCapBytes} / 2;
    static_assert(kRoomBytes < (size_t{64} << 20), "the level cache's room is one block below 64 MB");
    LevelCache()
        : room(std::calloc(kRoomBytes, 1)),
          memory(room != nullptr ? room : &noRoom, room != nullptr ? kRoomBytes : sizeof noRoom,
                 std::pmr::new_delete_resource()),
          entries(&memory) {}
    ~LevelCache() {
        entries.clear();
        memory.release();
        std::free(room);
    }
    LevelCache(const LevelCache&) = delete;
    LevelCache& operator=(const LevelCache&) = delete;
    void Clear() {
        entries.clear();
        memory.release();
        bytes = 0;
    }

    void* room;
    // Where the room starts when no memory could be had for it.
    alignas(std::max_align_t) unsigned char noRoom[16];
    std::pmr::monotonic_buffer_resource memory;
    std::pmr::map<Key, Entry> entries;
    // A paletted level's palette, copied for alignment.
    std::vector<uint32_t> palette;
    uint64_t bytes = 0;
    static uint64_t Bytes(const Entry& e) {
        return e.raw.size() + (e.level.texels.size() + e.level.lanes.size()) * 4;
    }
};

struct StageSetup {
    bool enabled = false;  // colour operation not DISABLE
    uint32_t colourOp, colourArgs[3], alphaOp, alphaArgs[3], resultArg;
    bool textured = false;  // a readable texture is bound and some argument reads it
    bool cube = false;
    bool normalised = true;  // false: linear formats, addressed in texels
    uint32_t address[3], magFilter, minFilter, mipFilter, maxLevel;
    float lodBias;
    // The sample reads the same level and filter at any level of detail
    // (one filter both ways, one level to read): no derivatives needed.
    bool lodFree = false;
    // For a lod-free 2D stage: its one level (null: reads black) and
    // filter, looked up on the draw's first sample.
    bool fixedReady = false, fixedLinear = false;
    const DecodedLevel* fixedLevel = nullptr;
    uint32_t border;
    uint32_t sign;
    bool alphaKill;
    float bump[4], bumpScale, bumpOffset;
    uint32_t levels = 0, faces = 1;
    Geometry geometry;
    const uint8_t* data = nullptr;  // face 0, level 0
    uint64_t faceBytes = 0;
    const uint32_t* palette = nullptr;
    size_t paletteEntries = 0;
    // face * levels + level; null until used (the rasteriser's slots for
    // the stage, so setting one up allocates nothing).
    const DecodedLevel** decoded = nullptr;
    // A depth format: sampled as a compare of r / q with the stored depth.
    bool depthCompare = false;
    uint32_t variant = 0;
};

// A texel index along one axis, or -1 for the border colour, on one index
// (T int64_t, n of the same) or on a vector of them (T a vector of N, the
// same operations on every lane). Sides that are powers of two (most
// textures) wrap with a mask, which is the same remainder without the
// divisions.
template <typename T, typename N>
inline __attribute__((always_inline)) T AddressOf(T i, N n, uint32_t mode) {
    const bool power = (n & (n - 1)) == 0;
    const T zero{};
    switch (mode) {
        case D3DTADDRESS_WRAP:
            return power ? i & (n - 1) : ((i % n) + n) % n;
        case D3DTADDRESS_MIRROR: {
            const T m = power ? i & (2 * n - 1) : ((i % (2 * n)) + 2 * n) % (2 * n);
            return m < n ? m : 2 * n - 1 - m;
        }
        case D3DTADDRESS_BORDER:
            return ((i < 0) | (i >= n)) ? zero - 1 : i;
        default:  // clamp, clamp to edge
            return i < 0 ? zero : (i > n - 1 ? zero + (n - 1) : i);
    }
}
inline int64_t Address(int64_t i, int64_t n, uint32_t mode) { return AddressOf(i, n, mode); }

// floor for a finite value well inside the 64-bit range, without a call.
inline double Floor(double x) {
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1.0 : t;
}

// Texel coordinates that stay in range for integer conversion: NaN reads 0.
inline double Safe(double x) {
    if (!std::isfinite(x)) return 0.0;
    return std::clamp(x, -1e9, 1e9);
}

// Operations whose every channel reads the same channel of its first two
// arguments alone.
inline bool ChannelWise(uint32_t op) {
    switch (op) {
        case D3DTOP_SELECTARG1:
        case D3DTOP_SELECTARG2:
        case D3DTOP_MODULATE:
        case D3DTOP_MODULATE2X:
        case D3DTOP_MODULATE4X:
        case D3DTOP_ADD:
        case D3DTOP_ADDSIGNED:
        case D3DTOP_ADDSIGNED2X:
        case D3DTOP_SUBTRACT:
        case D3DTOP_ADDSMOOTH:
            return true;
        default:
            return false;
    }
}

// A channel-wise operation on one channel (float) or four (__m128, whose
// lanes take the same IEEE operations in the same order).
template <typename T>
inline __attribute__((always_inline)) T ChannelWiseOperate(uint32_t op, T a, T b) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a;
        case D3DTOP_SELECTARG2:
            return b;
        case D3DTOP_MODULATE:
            return a * b;
        case D3DTOP_MODULATE2X:
            return 2.0f * a * b;
        case D3DTOP_MODULATE4X:
            return 4.0f * a * b;
        case D3DTOP_ADD:
            return a + b;
        case D3DTOP_ADDSIGNED:
            return a + b - 0.5f;
        case D3DTOP_ADDSIGNED2X:
            return 2.0f * (a + b - 0.5f);
        case D3DTOP_SUBTRACT:
            return a - b;
        default:  // ADDSMOOTH
            return a + b - a * b;
    }
}

// Saturate on every lane; a NaN lands on 0 (zero's sign may differ, which
// packing and blending never tell apart).
inline __attribute__((always_inline)) __m128 Saturate4(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// What a sample at one level of detail reads: its filter, and the one or
// two levels it blends `between` of the way.
struct LevelChoice {
    uint32_t filter, levelA, levelB;
    float between;
    bool Linear() const { return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC; }
};
LevelChoice ChooseLevels(const StageSetup& s, float lod);

// The target of a draw, checked and resolved once.
struct TargetView {
    uint8_t* base = nullptr;
    Geometry g;
    uint32_t bytes = 0;  // bytes a texel
    bool linear = false;
    uint8_t* Texel(uint32_t x, uint32_t y) const {
        return base + (linear ? size_t{y} * g.pitch + size_t{x} * bytes
                              : TexelOffset(*g.format, x, y, g.width, g.height, g.pitch));
    }
};

// A clipped vertex on the screen, snapped to the sub-pixel grid.
struct Rasteriser::ScreenVertex {
    int64_t x, y;
    float fx, fy, z, q;
    const ShadedVertex* v;  // the vertex it was projected from
};

struct Rasteriser::Frame {
    Rasteriser& owner;
    SoftDevice::Impl& d;
    explicit Frame(Rasteriser& r) : owner(r), d(r.d_) {}

    // A render state, or its start value (reported once) when `valid` refuses it.
    template <typename Valid>
    uint32_t State(uint32_t state, Valid valid) {
        const uint32_t value = d.renderStates[state];
        if (valid(value)) return value;
        Warn(0, state, value);
        return RenderStateStart(state);
    }
    template <typename Valid>
    uint32_t Stage(uint32_t stage, uint32_t type, Valid valid) {
        const uint32_t value = d.stageStates[stage][type];
        if (valid(value)) return value;
        Warn(1 + stage, type, value);
        return StageStateStart(stage, type);
    }
    float FloatState(uint32_t state) const {
        float f;
        std::memcpy(&f, &d.renderStates[state], 4);
        return f;
    }
    // Kinds of report said once: 0 a render state, 1 + s stage s's state.
    void Warn(uint32_t kind, uint32_t number, uint32_t value);

    using ScreenVertex = Rasteriser::ScreenVertex;
    bool Prepare(const DrawCall& draw);
    void Shade(const Vertex& in, ShadedVertex* out);
    void DrawPrimitive(uint32_t primitive, const std::vector<ShadedVertex>& v);
    void Triangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c);
    void Line(const ShadedVertex& a, const ShadedVertex& b);
    void Point(const ShadedVertex& a);
    // One pixel of a primitive at (x, y) with its interpolated attributes,
    // depth (0..1) and the screen derivatives of the texture coordinates.
    void Pixel(int32_t x, int32_t y, float depth, const float* attr, const float* dx,
               const float* dy);
    // Pixel's steps: the colour (false: killed or failing the alpha
    // test), the depth and stencil tests with their writes (false:
    // rejected), and fog, blending and the write.
    bool ShadePixel(const float* attr, const float* dx, const float* dy, Colour* out);
    bool DepthStencil(int32_t x, int32_t y, float depth);
    void WritePixel(int32_t x, int32_t y, Colour c, const float* attr);
    // No pixel's colour can change whether it is kept (no kill, no alpha
    // test that can fail), so the depth and stencil tests run first and
    // a rejected pixel is never shaded: the same updates, in less time.
    bool earlyDepth = false;
    // The stage chain's colour for one pixel; `texture0`, when given, is
    // stage 0's texel already sampled.
    bool Combine(const float* attr, const float* dx, const float* dy, Colour* out,
                 const Colour* texture0 = nullptr);
    // Texels as lanes r, g, b, a (a Colour's order).
    __m128 Sample(StageSetup& s, float u, float v, float w, float lod);
    const DecodedLevel* Level(StageSetup& s, uint32_t face, uint32_t level);
    bool SetupStage(uint32_t stage, StageSetup* s);
    // The texture part of a stage: readable only when header and memory check out.
    void SetupTexture(uint32_t stage, StageSetup* s);
    // A stage's texel at (u, v, w), its level chosen from the derivatives.
    __m128 StageTexel(uint32_t stage, float u, float v, float w, const float* dx, const float* dy);
    // The level of detail a stage's derivatives give (before its bias).
    float StageLod(uint32_t stage, const float* dx, const float* dy) const;
    Colour DepthCompare(StageSetup& s, float u, float v, float r);
    // The register combiners' colour for one pixel (false: killed).
    bool CombineShader(const float* attr, const float* dx, const float* dy, Colour* out);
    // Fog factor (1 clear, 0 all fog) at a distance.
    float FogFactor(float z) const;
    // Point-sprite size of a vertex at eye distance `distance`.
    float SpriteSize(float size, float distance) const;
    void Sprite(const ShadedVertex& a);

    // ---- resolved state
    bool transformed = false;  // positions already in screen space (rhw)
    bool programmed = false;   // a vertex program makes the positions
    const CompiledVertexProgram* program = nullptr;  // set when programmed
    const D3DPIXELSHADERDEF* combiners = nullptr;  // null: the stage chain
    uint32_t textureModes[kStageCount] = {};
    bool sprites = false, spriteScale = false, hasPointSize = false;
    float spriteSize = 1, spriteMin = 0, spriteMax = 1, spriteA = 1, spriteB = 0, spriteC = 0;
    bool hasNormal = false, hasDiffuse = false, hasSpecular = false;
    float world[4][4], worldView[4][4], normalMatrix[3][3], clip[4][4];
    float viewportScale[3], viewportOffset[3];
    float zScale = 0;
    int32_t clipRect[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 (exclusive)
    bool lighting = false, specular = false, localViewer = false, normalise = false;
    uint32_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    Colour ambient{};
    struct Light {
        D3DLIGHT8 l;
        float pos[3], dir[3];  // in camera space
        float cosHalfTheta, cosHalfPhi;
    };
    std::vector<Light> lights;
    bool fog = false;
    uint32_t fogMode = 0;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    Colour fogColour{};
    // The combiners' constants, unpacked once a draw: c0 and c1 of each
    // general stage, then the final combiner's two.
    Colour stageConstants[kCombinerStages][2]{};
    Colour finalConstants[2]{};
    // The combiner definition decoded once a draw: each input's register,
    // channels, mapping and sign, each portion's outputs, scale and bias.
    struct CombinerInput {
        uint8_t reg;
        uint8_t channels;  // 0 its own, 1 its alpha, 2 its blue, on every lane
        uint8_t map;
        float sign;
    };
    struct CombinerPortion {
        CombinerInput in[4];
        bool abDot, cdDot, mux;
        float scale, bias;
        uint8_t out[3];  // ab, cd, sum (PS_REG_ZERO: dropped)
    };
    struct CompiledCombiners {
        uint32_t count = 0;
        CombinerPortion rgb[kCombinerStages], alpha[kCombinerStages];
        bool finalPlain = false;  // no final combiner: r0 clamped
        bool finalFog = false;
        CombinerInput abcd[4], e, f, g;
        __m128 constants[kCombinerStages][2], finalConstants[2], fogColour;
    } compiledCombiners;
    void CompileCombiners();
    bool flat = false;
    uint32_t cull = 0, frontFace = 0;
    StageSetup stages[kStageCount];
    uint32_t stageCount = 0;  // stages up to the first disabled one
    uint32_t texCoordIndex[kStageCount], texGen[kStageCount], texFlags[kStageCount];
    float texMatrix[kStageCount][4][4];
    Colour factor{};
    uint32_t factorRaw = 0;
    // per-pixel
    bool alphaTest = false;
    uint32_t alphaFunc = 0, alphaRef = 0;
    bool depthOn = false, depthWrite = false, depth16 = false;
    uint32_t depthFunc = 0;
    bool stencilOn = false;
    uint32_t stencilFunc = 0, stencilRef = 0, stencilMask = 0, stencilWriteMask = 0;
    uint32_t stencilFail = 0, stencilZFail = 0, stencilPass = 0;
    bool blend = false;
    uint32_t srcBlend = 0, destBlend = 0, blendOp = 0;
    Colour blendColour{};
    uint32_t writeMask = 0;  // A8R8G8B8 bits written
    // Nothing reads the pixel's colour: no colour is written and no test or
    // kill depends on it, so only depth and stencil are updated.
    bool colourUnused = false;
    TargetView colour, depthView;
    bool hasColour = false, hasDepth = false;
    // Pixels get their combined colour written unchanged into linear
    // A8R8G8B8: no tests, fog, blending, mask or texture reads.
    bool plainPixels = false;
    uint32_t attrUsed = kAttrTexture;  // attributes the pixels read
    bool needDerivatives = false;
    // Pixels whose colour, when it is one over a triangle, can be worked
    // out once: the stage chain reads no texture, nothing but depth is
    // tested, no fog or specular is added, and blending (if any) weighs
    // the source by factors that do not read the target, into linear
    // A8R8G8B8 (or no colour at all). Such triangles are drawn a span at a
    // time with the same arithmetic as Pixel, so every pixel is the same.
    bool spanPixels = false;
    uint32_t EncodeDepth(float depth) const { return platform::gfx::EncodeDepth(depth, zScale); }
    // What a span draws: the triangle's one colour and its depth plane.
    struct Span {
        float z0, zx, zy, fx, fy;  // depth = z0 + zx cx + zy cy, c from (fx, fy)
        bool constantZ;
        uint32_t z;        // the encoded depth when constant
        uint32_t rangeLo, rangeHi;  // the stored depths z passes against (or, inverted, fails)
        bool rangeInvert;
        uint32_t packed;   // the colour written unblended
        float source[4];   // blended: s * fs (s for MIN, MAX), lanes b, g, r, a
        float destFactor[4];
    };
    // Sets up a span for a triangle whose attribute planes (from a0, ax,
    // ay and the 1/w plane q0, qx, qy) are flat in every channel the
    // stage chain reads; false when they are not, or it is killed.
    bool SetupSpan(const float* a0, const float* ax, const float* ay, float q0, float qx, float qy,
                   const ScreenVertex& origin, float zx, float zy, Span* out);
    // The colours SetupSpan last worked out, and from which flat colours.
    struct SpanColours {
        bool valid = false, drawn = false;
        float attr[kAttrFog];
        uint32_t packed = 0;
        float source[4] = {}, destFactor[4] = {};
    } lastSpanColours;
    // A blended span's target pixels as each byte comes out of the blend
    // (the source and factors are the same at every pixel, so a channel's
    // result depends on its old byte alone): made for a large triangle,
    // kept while the next one blends the same.
    struct BlendTable {
        bool valid = false;
        float source[4], destFactor[4];
        uint32_t op;
        uint32_t bytes[4][256];  // [channel][old byte]: the new byte, in its place
    } blendTable;
    // A triangle's attribute planes (over 1/w), its 1/w and depth planes,
    // all from its first corner.
    struct Planes {
        const float *a0, *ax, *ay;
        float q0, qx, qy, z0, zx, zy, fx, fy;
    };
    // The pixel at (px, py) of a triangle, interpolated and drawn by Pixel.
    void PlanePixel(const Planes& p, int64_t px, int64_t py, float* attr, float* dX, float* dY);
    // Draws that textured spans would take but for perspective or varying
    // colours, with one stage whose level and filter cannot change: each
    // pixel is interpolated, sampled and combined as Pixel does it, with
    // the level looked up once a triangle (null reads black).
    bool stagePixels = false;
    // Draws that one-colour spans would take but for perspective or
    // varying colours (no stage reads a texture, the colour is written):
    // each pixel is interpolated and combined as Pixel does it.
    bool chainPixels = false;
    struct StageLevel {
        const DecodedLevel* level = nullptr;  // its lanes made
        bool linear = false;
        __m128 border;
    };
    // A row of a stagePixels (kTextured) or chainPixels triangle: the
    // per-pixel path's depth test, interpolation, stage chain and write,
    // with every state it branches on decided for the draw.
    template <bool kTextured>
    void ChainRow(const Planes& p, const StageLevel& level, int64_t py, int64_t xl, int64_t xr);
    // A level's texels as float lanes (b, g, r, a), made once.
    void MakeLanes(const DecodedLevel* level);
    // The attributes (and derivatives) at (cx, cy) from the triangle's origin.
    void PlaneAttributes(const Planes& p, float cx, float cy, float* attr, float* dX, float* dY) const;
    // Triangles whose only varying input is stage 0's texture, mapped
    // without perspective, are drawn a span at a time: the level and
    // filter are chosen once, and each pixel samples, combines and writes
    // with the same arithmetic as Pixel. Otherwise as spanPixels.
    bool texturedSpans = false;
    // The stage chain as a few vector operations: one stage whose
    // arguments are constants of the triangle or inputs that vary over it
    // (stage 0's texel, lanes b, g, r, a, for a textured span; the
    // diffuse and specular colours, in the same lanes, for chainPixels),
    // under an operation that treats channels apart.
    struct FastStage {
        enum Source : uint8_t { kConstant, kTexel, kDiffuse, kSpecular };
        bool on = false;
        uint32_t colourOp, alphaOp;  // alphaOp DISABLE: the alpha is argument 2's, unclamped
        // Arguments 1 and 2 of the colour (0, 1) and the alpha (2, 3); a
        // constant has its complement and replicate applied.
        Source source[4];
        bool complement[4], replicate[4];
        __m128 constant[4];
        bool readsSpecular = false;
        // Every lane the texel times a constant (a select of the texel is
        // a product with 1, the same value): `scale`.
        bool scales = false;
        __m128 scale;
        // The stage as the textured row routines specialise it: the texel
        // times the diffuse colour or the texel alone on the colour
        // channels, and where the alpha comes from (kAny: none of these;
        // kScale, which a row takes where `scales`: the texel times `scale`).
        enum class Shape : uint8_t { kAny, kModulate, kTexture, kScale };
        enum class AlphaShape : uint8_t { kModulate, kTexture, kDiffuse, kKept };
        Shape shape = Shape::kAny;
        AlphaShape alphaShape = AlphaShape::kModulate;
        bool FromTexture(int k) const { return source[k] == kTexel; }
        // The stage's colour (lanes b, g, r, a) from the inputs that vary.
        inline __attribute__((always_inline)) __m128 Combine(__m128 texel, __m128 diffuse,
                                                             __m128 specular) const {
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
            auto argument = [&](int k) __attribute__((always_inline)) {
                if (source[k] == kConstant) return constant[k];
                __m128 a = source[k] == kTexel ? texel : source[k] == kDiffuse ? diffuse : specular;
                if (complement[k]) a = _mm_sub_ps(one, a);
                if (replicate[k]) a = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3));
                return a;
            };
            const __m128 rgb = Saturate4(ChannelWiseOperate(colourOp, argument(0), argument(1)));
            const __m128 alpha = alphaOp == D3DTOP_DISABLE
                                     ? argument(2)
                                     : Saturate4(ChannelWiseOperate(alphaOp, argument(2), argument(3)));
            return _mm_or_ps(_mm_andnot_ps(alphaLane, rgb), _mm_and_ps(alphaLane, alpha));
        }
    };
    // Stage 0 as a fast stage (`on` false where it does not fit): over the
    // flat colours `flat` (diffuse, specular) and a varying texel, or with
    // `flat` null over varying colours and an untextured stage's white.
    // `texel`: with `flat` null, stage 0's texel varies too (a stagePixels
    // draw) instead of reading white.
    void MakeFastStage(const Colour* flat, FastStage* f, bool texel = false) const;
    // The fast stage of a chainPixels or stagePixels draw.
    FastStage chainStage;
    struct TexturedSpan {
        float fx, fy, w;
        float z0, zx, zy;
        bool constantZ;
        uint32_t z;
        float u[3], v[3];  // stage 0's u / w and v / w planes: at origin, x and y steps
        const DecodedLevel* level;  // its lanes made
        __m128 border;
        LevelChoice choice;
        FastStage fast;
        // Texels and weights a column in the rasteriser's tables, from
        // columnStart (u follows x alone, v y alone).
        bool columns;
        int64_t columnStart;
        bool plainColumns;  // every column reads two texels (no border, all finite)
        float attr[kAttrCount];  // the flat colours, for the general combine
        Planes planes;  // for a pixel whose coordinates are not finite
    };
    // Sets up a textured span for a triangle (false: it has perspective,
    // varying colours, a blend of two levels or no readable level).
    // Columns columnStart..columnEnd bound the triangle.
    bool SetupTexturedSpan(const Planes& planes, const ScreenVertex& origin, int64_t columnStart,
                           int64_t columnEnd, TexturedSpan* out);
    void DrawTexturedSpan(const TexturedSpan& span, int64_t py, int64_t xl, int64_t xr);
    // Stage 0's texel at (u, v) as the span samples it (lanes b, g, r, a).
    __m128 SpanTexel(const TexturedSpan& span, float u, float v) const;
    // How a triangle's rows are drawn: the routes the draw's states allow,
    // chosen as it starts and tried in order as each triangle is set up (a
    // route refuses a triangle whose planes it cannot take); the last takes
    // every triangle. With them, the row routines of the machine's
    // instruction set.
    enum class RowRoute : uint8_t { kFill, kSpan, kTexturedSpan, kStageRows, kChainRows, kPixels };
    RowRoute routes[4] = {RowRoute::kPixels};
    uint32_t routeCount = 1;
    const RowRoutines* rows = nullptr;
    void ChooseRoutes();
    Colour flatDiffuse{}, flatSpecular{};
    // Channel `attr` (diffuse or specular) of the flat colours.
    float FlatChannel(uint32_t attr) const {
        const Colour& c = attr < kAttrSpecular ? flatDiffuse : flatSpecular;
        const float channels[4] = {c.r, c.g, c.b, c.a};
        return channels[attr % 4];
    }
};

// Inline: the samplers unpack every texel they read.
inline Colour Unpack(uint32_t argb) {
    return {static_cast<float>(argb >> 16 & 0xFF) / 255.0f, static_cast<float>(argb >> 8 & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}
// Four channels at once, lanes b, g, r, a (a target pixel's byte order):
// each lane takes the same IEEE operations in the same order as the
// one-channel forms, so the results are the same bits.
// A texel's channels as Unpack reads them.
inline __attribute__((always_inline)) __m128 Unpack4(uint32_t argb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(argb)), zero), zero);
    return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
}
// t of the way from a to b on each lane, for vectors of any width (through
// references, as no wide vector passes in registers into or out of this
// function built for any machine).
template <typename Vector>
inline __attribute__((always_inline)) void Mix(const Vector& a, const Vector& b, const Vector& t, Vector& mixed) {
    mixed = a + (b - a) * t;
}
inline __attribute__((always_inline)) __m128 Mix4(__m128 a, __m128 b, float t) {
    __m128 mixed;
    Mix(a, b, _mm_set1_ps(t), mixed);
    return mixed;
}
inline __attribute__((always_inline)) __m128 Lanes(const Colour& c) { return _mm_setr_ps(c.b, c.g, c.r, c.a); }
inline __attribute__((always_inline)) Colour FromLanes(__m128 v) {
    float l[4];
    _mm_storeu_ps(l, v);
    return {l[2], l[1], l[0], l[3]};
}
// v > hi ? hi : (v >= lo ? v : lo) on every lane (NaN reads lo), as the
// one-channel clamps work it.
inline __attribute__((always_inline)) __m128 Clamp4(__m128 v, __m128 lo, __m128 hi) {
    const __m128 inside = _mm_cmpge_ps(v, lo);
    const __m128 low = _mm_or_ps(_mm_and_ps(inside, v), _mm_andnot_ps(inside, lo));
    const __m128 above = _mm_cmpgt_ps(v, hi);
    return _mm_or_ps(_mm_and_ps(above, hi), _mm_andnot_ps(above, low));
}
// Colours as lanes r, g, b, a.
inline __attribute__((always_inline)) __m128 LoadColour(const Colour& c) { return _mm_loadu_ps(&c.r); }
inline __attribute__((always_inline)) void StoreColour(__m128 v, Colour* c) { _mm_storeu_ps(&c->r, v); }
// Lanes b, g, r, a to r, g, b, a and back (the same swap both ways).
inline __attribute__((always_inline)) __m128 SwapRedBlue(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
}
// `value`'s first three lanes over `reg`'s, its last lane kept.
inline __attribute__((always_inline)) __m128 WithRgb(__m128 reg, __m128 value) {
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_or_ps(_mm_and_ps(rgb, value), _mm_andnot_ps(rgb, reg));
}
inline __attribute__((always_inline)) float Lane(__m128 v, int i) {
    float l[4];
    _mm_storeu_ps(l, v);
    return l[i];
}

// Clamps each channel to 0..1 before encoding (so no float overflows).
inline uint32_t PackChannel(float c) {
    // NaN compares false both ways and lands on 0.
    const float clamped = c > 1.0f ? 1.0f : (c >= 0.0f ? c : 0.0f);
    return static_cast<uint32_t>(clamped * 255.0f + 0.5f);
}
inline uint32_t Pack(const Colour& c) {
    return PackChannel(c.a) << 24 | PackChannel(c.r) << 16 | PackChannel(c.g) << 8 | PackChannel(c.b);
}
inline bool Compare(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return a < b;
        case D3DCMP_EQUAL:
            return a == b;
        case D3DCMP_LESSEQUAL:
            return a <= b;
        case D3DCMP_GREATER:
            return a > b;
        case D3DCMP_NOTEQUAL:
            return a != b;
        case D3DCMP_GREATEREQUAL:
            return a >= b;
        default:
            return true;
    }
}

// A stage's inputs, indexed by an argument's register (diffuse, current,
// texture, factor, specular, temp), so reading one is a load; lanes r, g,
// b, a, each taking the one-channel operations in the same order.
struct StageInputs {
    static_assert(D3DTA_DIFFUSE == 0 && D3DTA_CURRENT == 1 && D3DTA_TEXTURE == 2 && D3DTA_TFACTOR == 3 &&
                  D3DTA_SPECULAR == 4 && D3DTA_TEMP == 5);
    __m128 reg[6];
};

// An argument's value; the stage set-up admits only registers 0..5.
inline __attribute__((always_inline)) __m128 Argument(uint32_t arg, const StageInputs& in) {
    __m128 c = in.reg[arg & D3DTA_SELECTMASK];
    if (arg & D3DTA_COMPLEMENT) c = _mm_sub_ps(_mm_set1_ps(1.0f), c);
    if (arg & D3DTA_ALPHAREPLICATE) c = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3));
    return c;
}

// One operation on every channel of its arguments (a1 first, a2 second, a0
// third); the operations that read across channels take them from a1 and a2.
inline __attribute__((always_inline)) __m128 Operate(uint32_t op, __m128 a1, __m128 a2, __m128 a0,
                                                     const StageInputs& in) {
    const __m128 one = _mm_set1_ps(1.0f);
    auto blend = [&](float t) __attribute__((always_inline)) {
        return _mm_add_ps(_mm_mul_ps(a1, _mm_set1_ps(t)), _mm_mul_ps(a2, _mm_set1_ps(1 - t)));
    };
    switch (op) {
        case D3DTOP_BLENDDIFFUSEALPHA:
            return blend(Lane(in.reg[D3DTA_DIFFUSE], 3));
        case D3DTOP_BLENDCURRENTALPHA:
            return blend(Lane(in.reg[D3DTA_CURRENT], 3));
        case D3DTOP_BLENDTEXTUREALPHA:
            return blend(Lane(in.reg[D3DTA_TEXTURE], 3));
        case D3DTOP_BLENDFACTORALPHA:
            return blend(Lane(in.reg[D3DTA_TFACTOR], 3));
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return _mm_add_ps(a1, _mm_mul_ps(a2, _mm_set1_ps(1 - Lane(in.reg[D3DTA_TEXTURE], 3))));
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return _mm_add_ps(a1, _mm_mul_ps(_mm_shuffle_ps(a1, a1, _MM_SHUFFLE(3, 3, 3, 3)), a2));
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return _mm_add_ps(_mm_mul_ps(a1, a2), _mm_shuffle_ps(a1, a1, _MM_SHUFFLE(3, 3, 3, 3)));
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1 - Lane(a1, 3)), a2), a1);
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, a1), a2), _mm_shuffle_ps(a1, a1, _MM_SHUFFLE(3, 3, 3, 3)));
        case D3DTOP_DOTPRODUCT3: {
            float x[4], y[4];
            _mm_storeu_ps(x, a1);
            _mm_storeu_ps(y, a2);
            const float dot = (x[0] - 0.5f) * (y[0] - 0.5f) + (x[1] - 0.5f) * (y[1] - 0.5f) +
                              (x[2] - 0.5f) * (y[2] - 0.5f);
            return _mm_set1_ps(4 * dot);
        }
        case D3DTOP_MULTIPLYADD:
            return _mm_add_ps(a0, _mm_mul_ps(a1, a2));
        case D3DTOP_LERP:
            return _mm_add_ps(_mm_mul_ps(a0, a1), _mm_mul_ps(_mm_sub_ps(one, a0), a2));
        default:
            // The channel-wise operations; PREMODULATE and the bump
            // operations pass their first argument.
            return ChannelWise(op) ? ChannelWiseOperate(op, a1, a2) : a1;
    }
}

// A stage's colour and alpha operations over its inputs (not the bump
// operations, which make no colour).
inline __attribute__((always_inline)) __m128 StageResult(const StageSetup& s, const StageInputs& in) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 c1 = Argument(s.colourArgs[1], in), c2 = Argument(s.colourArgs[2], in),
                 c0 = Argument(s.colourArgs[0], in);
    const __m128 rgb = Clamp4(Operate(s.colourOp, c1, c2, c0, in), zero, one);
    __m128 alpha;
    if (s.colourOp == D3DTOP_DOTPRODUCT3) {
        alpha = rgb;  // the dot product goes to every channel
    } else if (s.alphaOp == D3DTOP_DISABLE) {
        alpha = in.reg[D3DTA_CURRENT];
    } else {
        const __m128 a1 = Argument(s.alphaArgs[1], in), a2 = Argument(s.alphaArgs[2], in),
                     a0 = Argument(s.alphaArgs[0], in);
        alpha = Clamp4(Operate(s.alphaOp, a1, a2, a0, in), zero, one);
    }
    return WithRgb(alpha, rgb);
}

// A 2D sample of one decoded level at (u, v), lanes b, g, r, a: the texels
// (from `fetch(column, row)`, either -1 for the border) mixed four
// channels at a time, each lane as the one-channel mix would work it.
template <typename Fetch>
inline __attribute__((always_inline)) __m128 SampleWith(const StageSetup& s, const DecodedLevel& t, bool linear,
                                                        float u, float v, Fetch fetch) {
    const double x = Safe(s.normalised ? double{u} * t.width : double{u});
    const double y = Safe(s.normalised ? double{v} * t.height : double{v});
    auto column = [&](int64_t i) __attribute__((always_inline)) { return Address(i, t.width, s.address[0]); };
    auto row = [&](int64_t j) __attribute__((always_inline)) { return Address(j, t.height, s.address[1]); };
    if (linear) {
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
}

// The texels unpacked as Unpack reads them.
inline __attribute__((always_inline)) __m128 SampleLevel(const StageSetup& s, const DecodedLevel& t,
                                                         bool linear, float u, float v) {
    const uint32_t* texels = t.texels.data();
    const size_t width = t.width;
    return SampleWith(s, t, linear, u, v, [&](int64_t a, int64_t b) __attribute__((always_inline)) {
        return Unpack4(a < 0 || b < 0 ? s.border : texels[static_cast<size_t>(b) * width + static_cast<size_t>(a)]);
    });
}

// The same from the level's lanes (made) and the border as lanes.
inline __attribute__((always_inline)) __m128 SampleLanes(const StageSetup& s, const DecodedLevel& t, bool linear,
                                                         __m128 border, float u, float v) {
    const float* lanes = t.lanes.data();
    const size_t width = t.width;
    return SampleWith(s, t, linear, u, v, [&](int64_t a, int64_t b) __attribute__((always_inline)) {
        return a < 0 || b < 0 ? border : _mm_loadu_ps(lanes + (static_cast<size_t>(b) * width + static_cast<size_t>(a)) * 4);
    });
}

}  // namespace platform::gfx
