// The rasteriser's frame: resolving the device's state for one draw, and
// the vertex stage (transform, lighting, fog factor, texture coordinates).
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/debugmon/debugmon.h"
#include "platform/gfx/rasterimpl.h"
#include "platform/gfx/vertexprogram.h"

namespace platform::gfx {

// Turns the device's current state and one draw's vertices into shaded vertices and hands them to
// the primitive stage. Draw builds a fresh Frame, lets Prepare resolve targets, matrices, lights,
// stages and pixel state into it, then runs Shade on each vertex and passes the results to
// DrawPrimitive. Prepare must succeed before Shade runs, because Shade reads the matrices, flags
// and light list it leaves in the frame. Prepare also picks the pixel paths, so later decisions
// there rest on earlier ones, such as an alpha test found to be needless. The caches and the
// shaded vertex buffer belong to the rasteriser and outlive a frame.
uint32_t RenderStateStart(uint32_t state) {
    for (const StateStart& s : kRenderStateStarts)
        if (s.state == state) return s.value;
    // A state with no entry in the table starts at 0.
    return 0;
}

// With these values stage 0 multiplies texture by current colour and takes its alpha from the
// texture, while stage 1 and later are disabled, so an untouched device has a chain of one stage.
uint32_t StageStateStart(uint32_t stage, uint32_t type) {
    switch (type) {
        case D3DTSS_COLOROP:
            return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        case D3DTSS_ALPHAOP:
            return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        case D3DTSS_COLORARG1:
        case D3DTSS_ALPHAARG1:
            return D3DTA_TEXTURE;
        case D3DTSS_COLORARG0:
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAARG0:
        case D3DTSS_ALPHAARG2:
        case D3DTSS_RESULTARG:
            return D3DTA_CURRENT;
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_ADDRESSW:
            return D3DTADDRESS_WRAP;
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER:
            return D3DTEXF_POINT;
        // Each stage starts on the texture coordinate set of its own number.
        case D3DTSS_TEXCOORDINDEX:
            return stage;
        case 8:  // maximum anisotropy
            return 1;
        default:
            return 0;
    }
}


namespace {
// Two independent switches that guard no other data, so relaxed ordering is enough. Prepare reads
// the first near its end, so a change made after that point leaves the draw's path flags as they
// are.
std::atomic<bool> g_generalPath{false}, g_baselineVectors{false};
}  // namespace

void ForceGeneralPath(bool force) { g_generalPath.store(force, std::memory_order_relaxed); }
bool GeneralPathForced() { return g_generalPath.load(std::memory_order_relaxed); }
void ForceBaselineVectors(bool force) { g_baselineVectors.store(force, std::memory_order_relaxed); }
bool BaselineVectorsForced() { return g_baselineVectors.load(std::memory_order_relaxed); }

// ------------------------------------------------------------ the back end

Rasteriser::Rasteriser(SoftDevice::Impl& device)
    : d_(device), cache_(std::make_unique<LevelCache>()), programs_(std::make_unique<ProgramCache>()) {
    // A span's column tables have a column for each pixel of the widest
    // target at most: made with the rasteriser, so that the first wide
    // textured span takes no memory in a running frame.
    columnTexels_.reserve(size_t{kMaxTargetWidth} * 2);
    // One weight for each column, against two texel slots for each column above.
    columnWeights_.reserve(kMaxTargetWidth);
    // A palette holds 256 entries at most.
    cache_->palette.reserve(256);
}
// Defaulted here, where the cache types are complete, as deleting through the unique_ptr members
// requires.
Rasteriser::~Rasteriser() = default;

// An unknown format and any layout other than swizzled or linear are refused; the palettised and
// YUY2 formats are refused by code, whatever their layout.
bool Rasteriser::CanWrite(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr) return false;
    if (info->layout != Layout::kSwizzled && info->layout != Layout::kLinear) return false;
    return format != D3DFMT_P8 && format != D3DFMT_YUY2;
}

// Reports each state once for the life of the rasteriser: the key is the kind and the state
// number, not the value, so a second bad value in the same state is silent. Kind 0 is a render
// state and kind 1 + s is stage s, so kind 3 prints as stage 2.
void Rasteriser::Frame::Warn(uint32_t kind, uint32_t number, uint32_t value) {
    if (!owner.reported_.insert({kind, number}).second) return;
    if (kind == 0)
        d.Report("render state %u holds 0x%X, outside its values; drawn as its start value",
                 number, value);
    else
        d.Report("stage %u state %u holds 0x%X, outside its values; drawn as its start value",
                 kind - 1, number, value);
}

void Rasteriser::Draw(const DrawCall& draw) {
    // Entries are dropped only here, never while a draw points into them.
    if (cache_->bytes > LevelCache::kCapBytes) cache_->Clear();
    // The frame lives for one draw. When Prepare returns false the draw ends with no vertex shaded
    // here and no pixel written.
    Frame f(*this);
    if (!f.Prepare(draw)) return;
    // The buffer is a member so that its capacity carries over from draw to draw. Old contents
    // survive the resize, which is harmless because Shade clears each entry before filling it.
    std::vector<ShadedVertex>& shaded = shaded_;
    shaded.resize(draw.vertices.size());
    for (size_t i = 0; i < draw.vertices.size(); ++i) f.Shade(draw.vertices[i], &shaded[i]);
    f.DrawPrimitive(draw.primitive, shaded);
}

// ------------------------------------------------------------ preparation

namespace {

// For row vectors, so a applies first and b second. The product is built in a local array, which
// lets out be the same matrix as a or b.
void Multiply(const float a[4][4], const float b[4][4], float out[4][4]) {
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    std::memcpy(out, r, sizeof r);
}

// Inverse transpose of the upper 3 x 3 (row vectors), for normals; the
// matrix itself when it is singular.
void NormalMatrix(const float m[4][4], float out[3][3]) {
    // Worked in double so that the differences of products below lose less precision than they
    // would in float.
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2],
                 g = m[2][0], h = m[2][1], i = m[2][2];
    // Cofactors divided by the determinant are already the inverse transpose, so no separate
    // transpose is needed. A scale of (2, 1, 1) has determinant 2 and diagonal cofactors (1, 2,
    // 2), giving (0.5, 1, 1), which keeps normals perpendicular to the stretched surface.
    const double cof[3][3] = {{e * i - f * h, f * g - d * i, d * h - e * g},
                              {c * h - b * i, a * i - c * g, b * g - a * h},
                              {b * f - c * e, c * d - a * f, a * e - b * d}};
    const double det = a * cof[0][0] + b * cof[0][1] + c * cof[0][2];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            out[r][k] = det == 0.0 ? m[r][k] : static_cast<float>(cof[r][k] / det);
}

// Row vector times matrix. out is written while v is still being read, so the two must not
// overlap.
void TransformPoint(const float m[4][4], const float v[4], float out[4]) {
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
}

// A zero vector is left as it is rather than divided by zero.
void Normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// This and the tests below say which values a state may hold; Prepare passes them to State along
// with the state they belong to.
bool IsCompare(uint32_t v) { return v >= D3DCMP_NEVER && v <= D3DCMP_ALWAYS; }
bool IsBool(uint32_t v) { return v <= 1; }
bool IsStencilOp(uint32_t v) {
    return v == D3DSTENCILOP_ZERO || (v >= D3DSTENCILOP_KEEP && v <= D3DSTENCILOP_DECRSAT) ||
           v == D3DSTENCILOP_INVERT || v == D3DSTENCILOP_INCR || v == D3DSTENCILOP_DECR;
}
bool IsBlend(uint32_t v) {
    return v <= D3DBLEND_ONE || (v >= D3DBLEND_SRCCOLOR && v <= D3DBLEND_SRCALPHASAT) ||
           (v >= D3DBLEND_CONSTANTCOLOR && v <= D3DBLEND_INVCONSTANTALPHA);
}
bool IsBlendOp(uint32_t v) {
    return v == D3DBLENDOP_ADD || v == D3DBLENDOP_MIN || v == D3DBLENDOP_MAX ||
           v == D3DBLENDOP_SUBTRACT || v == D3DBLENDOP_REVSUBTRACT;
}
bool IsMaterialSource(uint32_t v) { return v <= D3DMCS_COLOR2; }

// Fills out with the surface's geometry and a pointer to its bytes. On false, out may be partly
// filled, so callers must go by the result and not by the fields.
bool ResolveTarget(SoftDevice::Impl& d, D3DSurface* surface, TargetView* out) {
    if (surface == nullptr || !d.Describe(surface, &out->g)) return false;
    // The whole level is asked for at once, so a surface whose full extent cannot be viewed is
    // refused here instead of failing partway through a draw.
    const uint64_t bytes = LevelBytes(*out->g.format, out->g.width, out->g.height, out->g.pitch);
    out->base = d.View(surface->Data, bytes);
    // Whole bytes per texel: 32 bits give 4, while a format under 8 bits gives 0 and is refused
    // below.
    out->bytes = out->g.format->bitsPerTexel / 8;
    // A pitch of 0 marks a swizzled level, which has no rows.
    out->linear = out->g.pitch != 0;
    return out->base != nullptr && out->bytes != 0;
}

}  // namespace

// Resolves everything the draw needs, once, so that the vertex and pixel loops need not look up
// device state again. It returns false when nothing can be drawn: no vertex layout, no usable
// target, an empty clip rectangle, or an alpha test that fails everywhere. It must run once on a
// new Frame, since it adds to flags and to the light list without resetting them.
bool Rasteriser::Frame::Prepare(const DrawCall& draw) {
    const VertexLayout* layout = d.DrawLayout();
    if (layout == nullptr) return false;
    programmed = d.programRunning;
    if (programmed) program = &owner.programs_->Get(d.program, d.programAddress);
    for (const VertexElement& e : layout->elements) {
        // These flags tell a register the vertex really supplies from one left unset; Shade
        // substitutes defaults for the missing ones.
        hasNormal |= e.reg == D3DVSDE_NORMAL;
        hasDiffuse |= e.reg == D3DVSDE_DIFFUSE;
        hasSpecular |= e.reg == D3DVSDE_SPECULAR;
        hasPointSize |= e.reg == D3DVSDE_PSIZE;
    }
    // The position type is read from the shader value only when its lowest bit is clear and no
    // vertex program runs. Such vertices are already in screen space, so they skip matrices,
    // lighting and texture transforms.
    transformed = !programmed && (draw.vertexShader & 1) == 0 &&
                  (draw.vertexShader & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    // The shader's definition is used only when its pointer refers to the copy held in the same
    // object; otherwise combiners is not set and the fixed texture stages are used.
    if (draw.pixelShader != nullptr && draw.pixelShader->pPSDef == &draw.pixelShader->PSDef) {
        combiners = &draw.pixelShader->PSDef;
        const uint32_t modes = d.renderStates[D3DRS_PSTEXTUREMODES];
        // The modes are packed side by side in one word; each stage's field is shifted down and
        // cut to 5 bits.
        for (uint32_t s = 0; s < kStageCount; ++s)
            textureModes[s] = modes >> (PS_TEXTUREMODES_BITS * s) & 0x1F;
        for (uint32_t s = 0; s < kCombinerStages; ++s) {
            // Constants are taken from the render states, not from the shader's definition, so
            // values set since the shader was made take effect.
            stageConstants[s][0] = Unpack(d.renderStates[D3DRS_PSCONSTANT0_0 + s]);
            stageConstants[s][1] = Unpack(d.renderStates[D3DRS_PSCONSTANT1_0 + s]);
        }
        finalConstants[0] = Unpack(d.renderStates[D3DRS_PSFINALCOMBINERCONSTANT0]);
        finalConstants[1] = Unpack(d.renderStates[D3DRS_PSFINALCOMBINERCONSTANT1]);
    }
    sprites = State(D3DRS_POINTSPRITEENABLE, IsBool) != 0;
    spriteScale = State(D3DRS_POINTSCALEENABLE, IsBool) != 0;
    spriteSize = FloatState(D3DRS_POINTSIZE);
    spriteMin = FloatState(D3DRS_POINTSIZE_MIN);
    spriteMax = FloatState(D3DRS_POINTSIZE_MAX);
    spriteA = FloatState(D3DRS_POINTSCALE_A);
    spriteB = FloatState(D3DRS_POINTSCALE_B);
    spriteC = FloatState(D3DRS_POINTSCALE_C);

    // Targets: the colour buffer must be one the rasteriser writes.
    hasColour = ResolveTarget(d, d.renderTarget, &colour) && CanWrite(colour.g.format->code);
    // Either target alone is enough to draw with. With no usable colour target the write mask is
    // cleared further down, so the colour view is not written through.
    hasDepth = ResolveTarget(d, d.depthTarget, &depthView);
    if (!hasColour && !hasDepth) return false;
    // The colour target sets the bounds when there is one; the depth target does so only for
    // depth-only draws.
    const TargetView& size = hasColour ? colour : depthView;
    const D3DVIEWPORT8& vp = d.viewport;
    clipRect[0] = static_cast<int32_t>(std::min<uint32_t>(vp.X, size.g.width));
    clipRect[1] = static_cast<int32_t>(std::min<uint32_t>(vp.Y, size.g.height));
    // The sum is made in 64 bits because X + Width can wrap in 32. On a 640-wide target, X 600 and
    // Width 100 give the half-open range 600 to 640.
    clipRect[2] = static_cast<int32_t>(std::min<uint64_t>(uint64_t{vp.X} + vp.Width, size.g.width));
    clipRect[3] =
        static_cast<int32_t>(std::min<uint64_t>(uint64_t{vp.Y} + vp.Height, size.g.height));
    // A depth target smaller than the colour target shrinks the rectangle, so one set of
    // coordinates is in range for both.
    if (hasDepth && hasColour) {
        clipRect[2] = std::min<int32_t>(clipRect[2], static_cast<int32_t>(depthView.g.width));
        clipRect[3] = std::min<int32_t>(clipRect[3], static_cast<int32_t>(depthView.g.height));
    }
    if (clipRect[0] >= clipRect[2] || clipRect[1] >= clipRect[3]) return false;

    depth16 = hasDepth && depthView.g.format->code == D3DFMT_LIN_D16;
    // The largest depth value: 2^16 - 1 or 2^24 - 1. Shade divides a vertex program's z by this to
    // bring it to the 0 to 1 range.
    zScale = depth16 ? 65535.0f : 16777215.0f;
    // Maps clip space to the screen. With X 0 and Width 640 the scale and offset are both 320, so
    // x = -w lands on 0 and x = w on 640. The y scale is negative because screen rows run
    // downward: with Height 480, y = w lands on row 0.
    viewportScale[0] = static_cast<float>(vp.Width) * 0.5f;
    viewportScale[1] = -static_cast<float>(vp.Height) * 0.5f;
    viewportScale[2] = vp.MaxZ - vp.MinZ;
    viewportOffset[0] = static_cast<float>(vp.X) + viewportScale[0] + d.screenSpaceOffset[0];
    viewportOffset[1] = static_cast<float>(vp.Y) - viewportScale[1] + d.screenSpaceOffset[1];
    viewportOffset[2] = vp.MinZ;

    // Row vectors multiply from the left, so the order is world, then view, then projection.
    Multiply(d.transforms[D3DTS_WORLD].m, d.transforms[D3DTS_VIEW].m, worldView);
    Multiply(worldView, d.transforms[D3DTS_PROJECTION].m, clip);
    std::memcpy(world, d.transforms[D3DTS_WORLD].m, sizeof world);
    NormalMatrix(worldView, normalMatrix);

    // Lighting.
    lighting = !transformed && !programmed && State(D3DRS_LIGHTING, IsBool) != 0;
    specular = State(D3DRS_SPECULARENABLE, IsBool) != 0;
    localViewer = State(D3DRS_LOCALVIEWER, IsBool) != 0;
    normalise = State(D3DRS_NORMALIZENORMALS, IsBool) != 0;
    const bool colourVertex = State(D3DRS_COLORVERTEX, IsBool) != 0;
    // Chooses where a material colour comes from. A vertex colour is used only when vertex
    // colouring is on and the layout supplies that colour; otherwise the device's material is
    // used.
    auto source = [&](uint32_t state) {
        const uint32_t s = State(state, IsMaterialSource);
        if (!colourVertex || (s == D3DMCS_COLOR1 && !hasDiffuse) ||
            (s == D3DMCS_COLOR2 && !hasSpecular))
            return D3DMCS_MATERIAL;
        return s;
    };
    diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
    ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
    specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
    emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
    ambient = Unpack(d.renderStates[D3DRS_AMBIENT]);
    if (lighting) {
        const float(*view)[4] = d.transforms[D3DTS_VIEW].m;
        for (const auto& [index, slot] : d.lights) {
            if (!slot.enabled) continue;
            // Position and direction are moved to camera space once per draw, where Shade has each
            // vertex's eye position and normal. The direction carries w = 0, so the view's
            // translation does not affect it.
            Light light{slot.light, {}, {}, 0, 0};
            const float p[4] = {slot.light.Position.x, slot.light.Position.y,
                                slot.light.Position.z, 1.0f};
            float out[4];
            TransformPoint(view, p, out);
            std::memcpy(light.pos, out, sizeof light.pos);
            const float dir[4] = {slot.light.Direction.x, slot.light.Direction.y,
                                  slot.light.Direction.z, 0.0f};
            TransformPoint(view, dir, out);
            std::memcpy(light.dir, out, sizeof light.dir);
            // The view matrix may scale, and the application's direction need not have unit
            // length; the dot products in Shade need it to.
            Normalise(light.dir);
            // Cone angles are full angles, so half of each is compared, as cosines, which spares
            // an arccosine per vertex.
            light.cosHalfTheta = std::cos(slot.light.Theta * 0.5f);
            light.cosHalfPhi = std::cos(slot.light.Phi * 0.5f);
            lights.push_back(light);
        }
    }

    // Fog.
    fog = State(D3DRS_FOGENABLE, IsBool) != 0;
    fogMode = State(D3DRS_FOGTABLEMODE, [](uint32_t v) { return v <= D3DFOG_LINEAR; });
    // Fog needs both the enable and a mode; with the mode NONE the draw counts as unfogged and can
    // still use the faster pixel paths.
    fog = fog && fogMode != D3DFOG_NONE;
    fogStart = FloatState(D3DRS_FOGSTART);
    fogEnd = FloatState(D3DRS_FOGEND);
    fogDensity = FloatState(D3DRS_FOGDENSITY);
    fogColour = Unpack(d.renderStates[D3DRS_FOGCOLOR]);

    // Rasterisation.
    flat = State(D3DRS_SHADEMODE, [](uint32_t v) {
               return v == D3DSHADE_FLAT || v == D3DSHADE_GOURAUD;
           }) == D3DSHADE_FLAT;
    auto isCull = [](uint32_t v) { return v == D3DCULL_NONE || v == D3DCULL_CW || v == D3DCULL_CCW; };
    cull = State(D3DRS_CULLMODE, isCull);
    frontFace = State(D3DRS_FRONTFACE, [](uint32_t v) { return v == D3DCULL_CW || v == D3DCULL_CCW; });

    // Texture stages, up to the first disabled one.
    factorRaw = d.renderStates[D3DRS_TEXTUREFACTOR];
    factor = Unpack(factorRaw);
    // Ends as one more than the last stage accepted. Fixed stages stop at the first one SetupStage
    // refuses; with combiners every stage is visited, so the count is the full number of stages.
    stageCount = 0;
    for (uint32_t s = 0; s < kStageCount; ++s) {
        if (combiners != nullptr) {
            // The combiners read every stage the texture modes sample.
            stages[s] = StageSetup{};
            stages[s].alphaKill =
                d.stageStates[s][D3DTSS_ALPHAKILL] == D3DTALPHAKILL_ENABLE;
            const uint32_t mode = textureModes[s];
            // Texture state is set up only for the modes that sample; in the other modes the stage
            // keeps the empty setup, so it does not count as textured.
            if (mode == PS_TEXTUREMODES_PROJECT2D || mode == PS_TEXTUREMODES_CUBEMAP ||
                mode == PS_TEXTUREMODES_DOT_ST)
                SetupTexture(s, &stages[s]);
        } else if (!SetupStage(s, &stages[s])) {
            break;
        }
        stageCount = s + 1;
        const uint32_t index = d.stageStates[s][D3DTSS_TEXCOORDINDEX];
        // The high half selects coordinate generation and the low half the stored set: 0x00020001
        // splits into 0x00020000 and set 1.
        texGen[s] = index & 0xFFFF0000u;
        if (texGen[s] > D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
            Warn(1 + s, D3DTSS_TEXCOORDINDEX, index);
            texGen[s] = 0;
        }
        // Clamped because Shade uses it to index the vertex registers.
        texCoordIndex[s] = std::min<uint32_t>(index & 0xFFFF, kStageCount - 1);
        texFlags[s] = d.stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        std::memcpy(texMatrix[s], d.transforms[D3DTS_TEXTURE0 + s].m, sizeof texMatrix[s]);
    }

    // Per-pixel state.
    // A test that always passes discards nothing: counted as no test, such
    // draws keep the span paths (states left on by an earlier draw are common).
    alphaFunc = State(D3DRS_ALPHAFUNC, IsCompare);
    alphaTest = State(D3DRS_ALPHATESTENABLE, IsBool) != 0 && alphaFunc != D3DCMP_ALWAYS;
    alphaRef = d.renderStates[D3DRS_ALPHAREF] & 0xFF;
    depthOn = hasDepth && State(D3DRS_ZENABLE, [](uint32_t v) { return v <= 2; }) != D3DZB_FALSE;
    depthWrite = depthOn && State(D3DRS_ZWRITEENABLE, IsBool) != 0;
    depthFunc = State(D3DRS_ZFUNC, IsCompare);
    // A 16-bit depth buffer has no stencil bits. Stencil does not depend on the depth test being
    // on.
    stencilOn = hasDepth && !depth16 && State(D3DRS_STENCILENABLE, IsBool) != 0;
    stencilFunc = State(D3DRS_STENCILFUNC, IsCompare);
    stencilRef = d.renderStates[D3DRS_STENCILREF] & 0xFF;
    stencilMask = d.renderStates[D3DRS_STENCILMASK] & 0xFF;
    stencilWriteMask = d.renderStates[D3DRS_STENCILWRITEMASK] & 0xFF;
    stencilFail = State(D3DRS_STENCILFAIL, IsStencilOp);
    stencilZFail = State(D3DRS_STENCILZFAIL, IsStencilOp);
    stencilPass = State(D3DRS_STENCILPASS, IsStencilOp);
    blend = State(D3DRS_ALPHABLENDENABLE, IsBool) != 0;
    srcBlend = State(D3DRS_SRCBLEND, IsBlend);
    destBlend = State(D3DRS_DESTBLEND, IsBlend);
    blendOp = State(D3DRS_BLENDOP, IsBlendOp);
    blendColour = Unpack(d.renderStates[D3DRS_BLENDCOLOR]);
    // An alpha test whose outcome is the same at every pixel is decided here,
    // once: so it is when the alpha comes only from colours every vertex
    // shares, with no texture, light, program or combiner between. Passing
    // everywhere it is no test and the draw keeps the span paths.
    auto uniformAlpha = [&] {
        // The empty check must come first, as front() below needs a vertex. Sprites are excluded
        // because they bring their own coordinates, and lighting because it can give each vertex
        // another colour.
        if (draw.vertices.empty() || combiners != nullptr || sprites || programmed || lighting)
            return false;
        for (uint32_t s = 0; s < stageCount; ++s)
            if (stages[s].textured || stages[s].alphaKill) return false;
        for (const Vertex& v : draw.vertices) {
            const Vertex& first = draw.vertices.front();
            // Compares the four floats bit for bit. Equal values with different bits, such as 0
            // and -0, count as different, which only keeps the test on.
            if (hasDiffuse && std::memcmp(v.reg[D3DVSDE_DIFFUSE], first.reg[D3DVSDE_DIFFUSE], 16) != 0) return false;
            if (hasSpecular && std::memcmp(v.reg[D3DVSDE_SPECULAR], first.reg[D3DVSDE_SPECULAR], 16) != 0)
                return false;
        }
        return true;
    };
    // Shade and Combine are called here in the middle of Prepare, so the matrices, fog, sources
    // and stages they read must be resolved above this point.
    if (alphaTest && uniformAlpha()) {
        // Interpolating a shared colour may move it by a rounding step, so
        // the outcome must hold a step either side too.
        Colour c{};
        ShadedVertex shared;
        Shade(draw.vertices.front(), &shared);
        flatDiffuse = {shared.attr[kAttrDiffuse], shared.attr[kAttrDiffuse + 1], shared.attr[kAttrDiffuse + 2],
                       shared.attr[kAttrDiffuse + 3]};
        flatSpecular = {shared.attr[kAttrSpecular], shared.attr[kAttrSpecular + 1],
                        shared.attr[kAttrSpecular + 2], shared.attr[kAttrSpecular + 3]};
        // All-zero derivatives will do, since no stage in this branch is textured.
        const float still[kAttrCount] = {};
        if (Combine(shared.attr, still, still, &c)) {
            const uint32_t a = Pack(c) >> 24;
            uint32_t passes = 0;
            // The neighbours are limited to 0 and 255. With GREATEREQUAL and reference 127, an
            // alpha of 128 passes at 127, 128 and 129, so the test is dropped; with reference 128
            // it fails at 127 and the test stays on for each pixel.
            for (uint32_t alpha : {a == 0 ? a : a - 1, a, a == 255 ? a : a + 1})
                passes += Compare(alphaFunc, alpha, alphaRef) ? 1 : 0;
            if (passes == 3) alphaTest = false;
            if (passes == 0) return false;  // every pixel discarded, depth and stencil untouched
        }
    }
    const uint32_t mask = d.renderStates[D3DRS_COLORWRITEENABLE];
    writeMask = 0;
    // Any bit set in a byte of the state opens that whole channel: 0x01000100 becomes 0xFF00FF00.
    for (int byte = 0; byte < 4; ++byte)
        if (mask >> (8 * byte) & 0xFF) writeMask |= 0xFFu << (8 * byte);
    if (!hasColour) writeMask = 0;
    // Blending ZERO, ONE under ADD gives the target's own colour back.
    if (blend && srcBlend == D3DBLEND_ZERO && destBlend == D3DBLEND_ONE && blendOp == D3DBLENDOP_ADD) writeMask = 0;
    // The simplest case: opaque colour written straight to a linear 32-bit target with nothing
    // read back. It uses alphaTest and writeMask as adjusted above, so it must stay after them.
    plainPixels = hasColour && colour.linear && colour.g.format->code == D3DFMT_LIN_A8R8G8B8 &&
                  !depthOn && !stencilOn && !alphaTest && !blend && !fog && !specular &&
                  writeMask == 0xFFFFFFFFu && combiners == nullptr && !sprites;
    // Only the texture sets of textured stages are interpolated, and
    // derivatives only where a level is chosen from them.
    attrUsed = kAttrTexture;
    // Attributes are interpolated as one run from the start, so the end is set by the last stage
    // that needs coordinates: with stages 0 and 2 textured, set 1 is included as well.
    for (uint32_t s = 0; s < stageCount; ++s) {
        plainPixels = plainPixels && !stages[s].textured && !stages[s].alphaKill;
        if (stages[s].textured || (combiners != nullptr && textureModes[s] != 0))
            attrUsed = kAttrTexture + 4 * (s + 1);
        // A stage adds to this only if it is textured, has normalised coordinates and its level
        // choice is not already free of derivatives.
        needDerivatives = needDerivatives || (stages[s].textured && stages[s].normalised && !stages[s].lodFree);
    }
    // Sprites carry their own coordinates on stage 3.
    if (sprites) attrUsed = kAttrCount;
    // Shading can be skipped when its colour is neither written nor able to discard a pixel
    // through the alpha test, alpha kill or combiners.
    colourUnused = writeMask == 0 && !alphaTest && combiners == nullptr;
    for (uint32_t s = 0; s < stageCount; ++s) colourUnused = colourUnused && !stages[s].alphaKill;
    // True for blend factors that can be worked out without the target's colour. SRCALPHASAT is
    // refused because it takes in destination alpha.
    auto sourceOnly = [](uint32_t f) {
        return f != D3DBLEND_DESTALPHA && f != D3DBLEND_INVDESTALPHA && f != D3DBLEND_DESTCOLOR &&
               f != D3DBLEND_INVDESTCOLOR && f != D3DBLEND_SRCALPHASAT;
    };
    const bool spanColour = writeMask == 0 ||
                            (colour.linear && colour.g.format->code == D3DFMT_LIN_A8R8G8B8 &&
                             (!blend || (sourceOnly(srcBlend) && sourceOnly(destBlend))));
    // Depth spans need linear rows with texels of the expected size, 2 bytes for 16-bit depth and
    // 4 otherwise.
    const bool spanDepth = !depthOn || (depthView.linear && depthView.bytes == (depth16 ? 2u : 4u));
    spanPixels = combiners == nullptr && !sprites && !fog && !specular && !alphaTest && !stencilOn &&
                 spanColour && spanDepth;
    const bool spanBase = spanPixels;
    // With no colour used, what the stages read changes no pixel.
    for (uint32_t s = 0; s < stageCount; ++s)
        spanPixels = spanPixels && ((!stages[s].textured && !stages[s].alphaKill) || colourUnused);
    const StageSetup& first = stages[0];
    // One textured stage, the first, with a plain 2D lookup: no cube, depth comparison, signed
    // channels or bump mapping. Later stages may still combine colours but not sample.
    texturedSpans = spanBase && !spanPixels && writeMask != 0 && stageCount > 0 && first.textured &&
                    !first.cube && !first.depthCompare && first.sign == 0 &&
                    first.colourOp != D3DTOP_BUMPENVMAP && first.colourOp != D3DTOP_BUMPENVMAPLUMINANCE;
    for (uint32_t s = 0; s < stageCount; ++s)
        texturedSpans = texturedSpans && !stages[s].alphaKill && (s == 0 || !stages[s].textured);
    if (combiners != nullptr) CompileCombiners();
    // Depth may be settled before shading only if shading cannot discard the pixel; otherwise a
    // killed pixel would already have changed the depth buffer.
    earlyDepth = !alphaTest;
    for (uint32_t s = 0; s < (combiners != nullptr ? kStageCount : stageCount); ++s)
        earlyDepth = earlyDepth && !stages[s].alphaKill;
    stagePixels = texturedSpans && earlyDepth && stageCount == 1 && first.lodFree &&
                  first.resultArg == D3DTA_CURRENT;
    // One-colour span states read no texture and kill nothing while a
    // colour is written, so every pixel passes its shading.
    chainPixels = spanPixels && writeMask != 0;
    // Both calls fill the same chainStage, but at most one runs: stagePixels needs texturedSpans,
    // which is set only when spanPixels is false.
    if (chainPixels) MakeFastStage(nullptr, &chainStage);
    if (stagePixels) MakeFastStage(nullptr, &chainStage, true);
    // Clears the fast-path flags together, and must come before ChooseRoutes so that the routes
    // are picked with them off.
    if (GeneralPathForced()) plainPixels = spanPixels = texturedSpans = stagePixels = chainPixels = false;
    ChooseRoutes();
    return true;
}

// ------------------------------------------------------------ vertex stage

namespace {

Colour FromRegister(const float* reg) { return {reg[0], reg[1], reg[2], reg[3]}; }
Colour FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

// The fraction of the pixel's own colour that remains. Linear fog from 10 to 20 gives 0.5 at
// distance 15, and 1.5 at distance 5, which clamps to 1. Distances count by magnitude, and an
// equal start and end become a hard step instead of a division by zero. NaN gives 1, no fog, since
// clamp would let it through.
float Rasteriser::Frame::FogFactor(float distance) const {
    float f = 1.0f;
    const float z = std::fabs(distance);
    if (fogMode == D3DFOG_LINEAR)
        f = fogEnd == fogStart ? (z < fogEnd ? 1.0f : 0.0f) : (fogEnd - z) / (fogEnd - fogStart);
    else if (fogMode == D3DFOG_EXP)
        f = std::exp(-fogDensity * z);
    else if (fogMode == D3DFOG_EXP2)
        f = std::exp(-(fogDensity * z) * (fogDensity * z));
    return std::isnan(f) ? 1.0f : std::clamp(f, 0.0f, 1.0f);
}

// With scaling on, height 480, size 0.1 and factors A 0, B 0, C 1, a sprite at distance 2 has a
// denominator of 4 and comes out at 480 * 0.1 * 0.5 = 24 pixels. A denominator of 0 or less leaves
// the size unscaled. The limits are applied in both cases.
float Rasteriser::Frame::SpriteSize(float size, float distance) const {
    // Scaled sizes are in the viewport's height units, so a sprite keeps
    // its share of the screen at any resolution.
    if (spriteScale) {
        const float e = std::fabs(distance);
        const float den = spriteA + spriteB * e + spriteC * e * e;
        if (den > 0.0f) size = static_cast<float>(d.viewport.Height) * size * std::sqrt(1.0f / den);
    }
    // NaN sizes land on the minimum.
    const float clamped = size > spriteMax ? spriteMax : (size >= spriteMin ? size : spriteMin);
    return std::isnan(clamped) ? 0.0f : clamped;
}

// Fills one vertex by one of three routes: vertex program, pre-transformed position, or matrices
// with optional lighting. Each leaves pos as screen x, y and depth multiplied by w, with w last,
// so dividing by pos[3] gives the screen position. The clear at the start leaves zeros in whatever
// a route does not set, such as the texture sets past stageCount on the fixed routes.
void Rasteriser::Frame::Shade(const Vertex& in, ShadedVertex* out) {
    std::memset(out, 0, sizeof *out);
    if (programmed) {
        // oPos holds the screen position and w after the program's epilogue.
        float o[kVertexOutputCount][4];
        RunVertexProgram(*program, d.constants, in.reg, o);
        const double w = o[kOutPos][3];
        // The program's output is already divided by w, so it is multiplied back to match the form
        // the other routes produce.
        out->pos[0] = o[kOutPos][0] * w;
        out->pos[1] = o[kOutPos][1] * w;
        out->pos[2] = double{o[kOutPos][2]} / zScale * w;
        out->pos[3] = w;
        for (int i = 0; i < 4; ++i) {
            out->attr[kAttrDiffuse + i] = std::clamp(o[kOutD0][i], 0.0f, 1.0f);
            out->attr[kAttrSpecular + i] = std::clamp(o[kOutD1][i], 0.0f, 1.0f);
        }
        out->attr[kAttrFog] = fog ? FogFactor(o[kOutFog][0]) : 1.0f;
        // All sets are copied whatever stageCount says, unlike the fixed routes, which produce
        // only the active stages.
        for (uint32_t s = 0; s < kStageCount; ++s)
            std::memcpy(&out->attr[kAttrTexture + 4 * s], o[kOutT0 + s], 16);
        out->pointSize = sprites ? SpriteSize(o[kOutPts][0], static_cast<float>(w)) : 1.0f;
        return;
    }
    const float* p = in.reg[D3DVSDE_POSITION];
    float eye[4] = {0, 0, 0, 1};
    float normal[3] = {0, 0, 0};
    float viewDepth;
    if (transformed) {
        // w from rhw: a zero or negative rhw gives w <= 0, which clipping drops.
        const double w = 1.0 / double{p[3]};
        // The screen-space offset moves pre-transformed draws too.
        out->pos[0] = (double{p[0]} + d.screenSpaceOffset[0]) * w;
        out->pos[1] = (double{p[1]} + d.screenSpaceOffset[1]) * w;
        out->pos[2] = p[2] * w;
        out->pos[3] = w;
        viewDepth = static_cast<float>(w);
    } else {
        // The stored fourth component is ignored and w is taken as 1.
        const float position[4] = {p[0], p[1], p[2], 1.0f};
        float c[4];
        TransformPoint(clip, position, c);
        TransformPoint(worldView, position, eye);
        // The viewport offset is multiplied by w because the division by w has not happened yet.
        out->pos[0] = c[0] * viewportScale[0] + c[3] * viewportOffset[0];
        out->pos[1] = c[1] * viewportScale[1] + c[3] * viewportOffset[1];
        out->pos[2] = c[2] * viewportScale[2] + c[3] * viewportOffset[2];
        out->pos[3] = c[3];
        viewDepth = eye[2];
        const float* n = in.reg[D3DVSDE_NORMAL];
        for (int i = 0; i < 3; ++i)
            normal[i] = n[0] * normalMatrix[0][i] + n[1] * normalMatrix[1][i] +
                        n[2] * normalMatrix[2][i];
        // Without this a scaling world matrix leaves normals longer or shorter than 1, and the
        // lighting changes with them.
        if (normalise) Normalise(normal);
    }

    const Colour vertexDiffuse =
        hasDiffuse ? FromRegister(in.reg[D3DVSDE_DIFFUSE]) : Colour{1, 1, 1, 1};
    const Colour vertexSpecular =
        hasSpecular ? FromRegister(in.reg[D3DVSDE_SPECULAR]) : Colour{0, 0, 0, 0};
    Colour diffuse = vertexDiffuse, spec = vertexSpecular;
    if (lighting) {
        const D3DMATERIAL8& m = d.material;
        auto pick = [&](uint32_t src, const D3DCOLORVALUE& material) {
            return src == D3DMCS_COLOR1   ? vertexDiffuse
                   : src == D3DMCS_COLOR2 ? vertexSpecular
                                          : FromValue(material);
        };
        const Colour md = pick(diffuseSource, m.Diffuse), ma = pick(ambientSource, m.Ambient),
                     ms = pick(specularSource, m.Specular), me = pick(emissiveSource, m.Emissive);
        // The sums start from the global ambient colour, so a vertex no light reaches still gets
        // the emissive and ambient terms.
        Colour sumA{ambient.r, ambient.g, ambient.b, 0}, sumD{0, 0, 0, 0}, sumS{0, 0, 0, 0};
        for (const Light& light : lights) {
            float toLight[3], atten = 1.0f, spot = 1.0f;
            if (light.l.Type == D3DLIGHT_DIRECTIONAL) {
                // The stored direction points away from the light, so it is negated. Directional
                // lights have no range, attenuation or cone.
                for (int i = 0; i < 3; ++i) toLight[i] = -light.dir[i];
            } else {
                for (int i = 0; i < 3; ++i) toLight[i] = light.pos[i] - eye[i];
                const float dist = std::sqrt(Dot(toLight, toLight));
                // Beyond its range a light adds nothing at all, its ambient part included.
                if (dist > light.l.Range) continue;
                Normalise(toLight);
                const float den = light.l.Attenuation0 + light.l.Attenuation1 * dist +
                                  light.l.Attenuation2 * dist * dist;
                atten = den > 0.0f ? 1.0f / den : 0.0f;
                if (light.l.Type == D3DLIGHT_SPOT) {
                    const float rho = -Dot(light.dir, toLight);
                    // Outside the outer cone the light is dark, inside the inner cone full, and
                    // between them it falls off. With cosines 0.5 and 0.9, a rho of 0.7 gives t =
                    // 0.5, and a falloff of 2 makes that 0.25. The divisor is positive, because
                    // this branch is reached only with rho above the first cosine and below the
                    // second.
                    if (rho <= light.cosHalfPhi)
                        spot = 0.0f;
                    else if (rho < light.cosHalfTheta) {
                        const float t = (rho - light.cosHalfPhi) /
                                        (light.cosHalfTheta - light.cosHalfPhi);
                        spot = light.l.Falloff == 1.0f ? t : std::pow(t, light.l.Falloff);
                    }
                }
            }
            const float k = atten * spot;
            // Ambient is added before the facing test, so surfaces turned away from the light
            // receive it too.
            sumA.r += k * light.l.Ambient.r;
            sumA.g += k * light.l.Ambient.g;
            sumA.b += k * light.l.Ambient.b;
            const float nl = Dot(normal, toLight);
            // A surface facing away gets neither diffuse nor specular; this also keeps highlights
            // from showing on the far side.
            if (nl <= 0.0f) continue;
            sumD.r += k * nl * light.l.Diffuse.r;
            sumD.g += k * nl * light.l.Diffuse.g;
            sumD.b += k * nl * light.l.Diffuse.b;
            if (specular && m.Power > 0.0f) {
                // Without a local viewer the eye is taken as infinitely far along -z, so the same
                // direction serves every vertex.
                float toEye[3] = {0.0f, 0.0f, -1.0f};
                if (localViewer) {
                    for (int i = 0; i < 3; ++i) toEye[i] = -eye[i];
                    Normalise(toEye);
                }
                float half[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1],
                                 toLight[2] + toEye[2]};
                Normalise(half);
                const float nh = Dot(normal, half);
                if (nh > 0.0f) {
                    const float s = k * std::pow(nh, m.Power);
                    sumS.r += s * light.l.Specular.r;
                    sumS.g += s * light.l.Specular.g;
                    sumS.b += s * light.l.Specular.b;
                }
            }
        }
        // Alpha comes from the diffuse and specular sources alone; the lights do not change it.
        // Values over 1 are clamped below.
        diffuse = {me.r + ma.r * sumA.r + md.r * sumD.r, me.g + ma.g * sumA.g + md.g * sumD.g,
                   me.b + ma.b * sumA.b + md.b * sumD.b, md.a};
        spec = {ms.r * sumS.r, ms.g * sumS.g, ms.b * sumS.b, ms.a};
    }
    const Colour colours[2] = {diffuse, spec};
    for (int c = 0; c < 2; ++c) {
        const float values[4] = {colours[c].r, colours[c].g, colours[c].b, colours[c].a};
        for (int i = 0; i < 4; ++i)
            out->attr[kAttrDiffuse + 4 * c + i] = std::clamp(values[i], 0.0f, 1.0f);
    }

    // Fog factor from the view depth: 1 clear, 0 all fog.
    out->attr[kAttrFog] = FogFactor(viewDepth);
    if (sprites) {
        const float size = hasPointSize ? in.reg[D3DVSDE_PSIZE][0] : spriteSize;
        // A pre-transformed vertex has no camera-space position, so a distance of 1 stands in for
        // it.
        const float distance =
            transformed ? 1.0f : std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
        out->pointSize = SpriteSize(size, distance);
    }

    // Texture coordinates: a stored set as (u, v, 1, 1), or one generated
    // in camera space as (x, y, z, 1), then the stage's transform.
    for (uint32_t s = 0; s < stageCount; ++s) {
        float t[4];
        const float* stored = in.reg[D3DVSDE_TEXCOORD0 + texCoordIndex[s]];
        switch (texGen[s]) {
            case D3DTSS_TCI_CAMERASPACENORMAL:
                t[0] = normal[0], t[1] = normal[1], t[2] = normal[2], t[3] = 1.0f;
                break;
            case D3DTSS_TCI_CAMERASPACEPOSITION:
                t[0] = eye[0], t[1] = eye[1], t[2] = eye[2], t[3] = 1.0f;
                break;
            case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
                float incident[3] = {0.0f, 0.0f, 1.0f};
                if (localViewer) {
                    std::memcpy(incident, eye, sizeof incident);
                    Normalise(incident);
                }
                // Reflects the incident ray about the normal: for incident (0, 0, 1) and normal
                // (0, 0, -1), k is -2 and the result is (0, 0, -1), straight back.
                const float k = 2.0f * Dot(normal, incident);
                for (int i = 0; i < 3; ++i) t[i] = incident[i] - k * normal[i];
                t[3] = 1.0f;
                break;
            }
            default:
                t[0] = stored[0], t[1] = stored[1];
                // With the transform disabled, the stored third and fourth components pass through
                // unchanged.
                t[2] = texFlags[s] != D3DTTFF_DISABLE ? 1.0f : stored[2];
                t[3] = texFlags[s] != D3DTTFF_DISABLE ? 1.0f : stored[3];
                break;
        }
        const uint32_t count = texFlags[s] & 0xFF;
        // Pre-transformed vertices keep their coordinates even when a transform is set. A count
        // outside 1 to 4 means no transform.
        if (!transformed && count >= D3DTTFF_COUNT1 && count <= D3DTTFF_COUNT4) {
            float r[4];
            TransformPoint(texMatrix[s], t, r);
            // Components past the count become 0, and the fourth 1: a count of 2 gives (r0, r1, 0,
            // 1).
            for (uint32_t i = 0; i < 4; ++i) t[i] = i < count ? r[i] : (i == 3 ? 1.0f : 0.0f);
            // Divides by the last counted component and leaves that component in place: a count of
            // 3 with (2, 4, 2) gives (1, 2, 2, 1). A zero divisor skips the division.
            if ((texFlags[s] & D3DTTFF_PROJECTED) && r[count - 1] != 0.0f)
                for (uint32_t i = 0; i + 1 < count; ++i) t[i] = r[i] / r[count - 1];
        }
        std::memcpy(&out->attr[kAttrTexture + 4 * s], t, sizeof t);
    }
}

}  // namespace platform::gfx
