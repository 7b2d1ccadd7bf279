// The tracer effect type, its instances' creation, update and drawing.
#include "effects/effect_tracer/effect_tracer.h"

#include <cfloat>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// The largest float below 1: the head has arrived once its share reaches it.
constexpr float kArrived = 0.99999988f;
// In world units; it also keeps the distance that the lifetime is computed from well above zero.
constexpr float kShortestPath = 1.0f;
constexpr int32_t kAdditive = 0;
constexpr uint32_t kCullNone = 1;
// Colours, positions and texture coordinates.
constexpr uint32_t kTransformFlags = qvIM3D_VERTEXUV | qvIM3DTRANSFORMADDEDFLAGS;
static_assert(kTransformFlags == 0x19);

// The one record behind registration and GetType; the effects library holds its address, so it has
// to stay registered no longer than it lives.
TracerEffectType g_tracerType;

// Copies the bytes, so the block needs no float alignment.
float ReadFloat(const uint8_t* block, uint32_t at) {
    float value;
    std::memcpy(&value, block + at, sizeof value);
    return value;
}

// A 0 ... 1 share as a byte, truncated; authored values outside the range
// (or not numbers) end at the nearer bound instead of overflowing the
// conversion.
uint32_t ToByte(float share) {
    // For example, 0.5 gives 127.5 and so 127. The negated test below also catches not-a-number,
    // which becomes 0.
    const float scaled = share * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint32_t>(scaled);
}

// The upper bound is applied last and wins if the authored minimum exceeds the maximum.
// Not-a-number passes both tests and is turned into 0 by ToByte.
float ClampAlpha(float alpha, const TracerParams& p) {
    if (alpha < p.minAlpha) alpha = p.minAlpha;
    if (alpha > p.maxAlpha) alpha = p.maxAlpha;
    return alpha;
}

// The texture named in the block, null for an all-zero name (`text` left
// empty) or one that is not loaded.
QvTexture* FindNamedTexture(const uint8_t* block, char (&text)[VFXName::TEXTSIZE]) {
    static constexpr uint8_t kNoName[16] = {};
    text[0] = '\0';
    if (std::memcmp(block + TracerEffect::kTextureAt, kNoName, sizeof kNoName) == 0) return nullptr;
    VFXName::ToText(VFXGuidFromBytes(block + TracerEffect::kTextureAt), text);
    return VFXGlue_FindTexture(text);
}

// A corner: the end moved by the offset (+1 or -1 times it).
QvIm3DVertex Corner(const vec4flt& end, const vec4flt& offset, float sign, uint32_t colour, float u, float v) {
    return {{end.x + sign * offset.x, end.y + sign * offset.y, end.z + sign * offset.z}, {}, colour, u, v};
}

}  // namespace

// --- the type record ------------------------------------------------------------------

TracerEffectType::TracerEffectType() : TType("Tracer", kId, 0, 0) {}

TracerEffectType::~TracerEffectType() = default;

uint32_t TracerEffectType::GetInitSize() { return kInitSize; }

uint32_t TracerEffectType::GetInstanceSize(const void*, uint32_t* alignment) {
    *alignment = alignof(TracerEffect);
    return static_cast<uint32_t>(sizeof(TracerEffect));
}

TEffect* TracerEffectType::CreateInstance(TEffect::CreateParams* params, void* memory) {
    // The event's init data is the parameter block; the instance keeps a pointer into it, so the
    // data must outlive the tracer.
    if (memory == nullptr || params->pEvent == nullptr || params->pEvent->pEffectInit == nullptr) return nullptr;
    return new (memory) TracerEffect(params, params->pEvent->pEffectInit);
}

// Runs the destructor only: the instance was built by placement new in memory that the library
// gave.
void TracerEffectType::DestroyInstance(TEffect* instance) { instance->~TEffect(); }

static_assert(alignof(TracerEffect) == 16);

void RegisterTracerEffect() { VFXRegisterEffectType(&g_tracerType); }

void UnregisterTracerEffect() { VFXUnregisterEffectType(TracerEffectType::kId); }

TracerEffectType* GetTracerEffectType() { return &g_tracerType; }

// --- instances ------------------------------------------------------------------------

TracerParams TracerEffect::ReadParams(const void* block) {
    // Bytes 32 to 35 and 60 to 63 of the 64-byte block are not read.
    const auto* b = static_cast<const uint8_t*>(block);
    TracerParams p;
    std::memcpy(p.texture, b + kTextureAt, sizeof p.texture);
    p.speed = ReadFloat(b, kSpeedAt);
    p.red = ReadFloat(b, kRedAt);
    p.green = ReadFloat(b, kGreenAt);
    p.blue = ReadFloat(b, kBlueAt);
    p.startAlpha = ReadFloat(b, kStartAlphaAt);
    p.alphaChange = ReadFloat(b, kAlphaChangeAt);
    p.minAlpha = ReadFloat(b, kMinAlphaAt);
    p.maxAlpha = ReadFloat(b, kMaxAlphaAt);
    p.startWidth = ReadFloat(b, kStartWidthAt);
    p.endWidth = ReadFloat(b, kEndWidthAt);
    return p;
}

TracerEffect::TracerEffect(CreateParams* params, const void* block) : TEffect(params) {
    VFXRCBase* context = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
    ZU_ASSERT_MSG(context != nullptr, "pSeq->pcontext");
    // Leaves before m_params is set, so a discarded instance has no parameter block to update or
    // draw from.
    if (context == nullptr) {
        params->discard = 1;
        return;
    }
    context->GetStart(&m_start);
    context->GetEnd(&m_end);
    // Milliseconds become seconds here, so the dt added in Update must be in seconds as well.
    m_startTime = static_cast<float>(GetGameTimeMs()) * 0.001f;
    m_params = static_cast<const uint8_t*>(block);

    const float d = Vec3DistanceAligned(&m_start, &m_end);
    // Written as a negation so that a not-a-number distance is killed too. The lifetime then stays
    // 0, which is harmless because Update returns for a dead tracer before dividing by it.
    if (!(d >= kShortestPath)) {
        Kill();
    } else {
        // The block is shared by every tracer of the effect and belongs to
        // the loaded data: a speed too small to divide by is raised here.
        float speed = ReadFloat(m_params, kSpeedAt);
        if (!(speed >= FLT_EPSILON)) speed = FLT_EPSILON;
        // A path of 50 units at speed 100 lasts 0.5 seconds.
        m_lifeTime = d / speed;
    }
    char name[VFXName::TEXTSIZE];
    m_texture = FindNamedTexture(m_params, name);
    ZU_WARNING(m_texture != nullptr || name[0] == '\0', "Tracer effect missing texture %s", name);
    m_now = m_startTime;
}

TracerEffect::~TracerEffect() = default;

TEffect::TType* TracerEffect::GetType() { return &g_tracerType; }

void TracerEffect::Kill() { effectFlags |= kSFXEffectFlag_Finished; }

// Moves the ribbon on by one frame: the head stands where the age puts it, the tail where the head
// was a frame earlier. With a lifetime of 0.5 and steps of 0.1, the second update gives shares of
// 0.4 and 0.2, so the ribbon covers that fifth of the path.
void TracerEffect::Update(float dt) {
    if (IsDead()) return;
    m_now += dt;
    const float age = m_now - m_startTime;
    float previous = age - dt;
    // On the first update, rounding in the float clock can put this slightly below zero, which
    // would place the tail before the start point.
    if (previous < 0.0f) previous = 0.0f;

    ZU_ASSERT_MSG(m_lifeTime >= FLT_EPSILON, "lifeTime >= 1.192092896e-07F");
    const float tHead = age / m_lifeTime;
    const float tTail = previous / m_lifeTime;
    // Not-a-number shares (a lifetime of 0) end the tracer as arrival does.
    if (!(tHead < kArrived)) {
        Kill();
        return;
    }

    const TracerParams p = ReadParams(m_params);
    // alphaChange is the change over the whole path, not per second. A start of 1.0 and a change
    // of -1.0 give 0.75 at a share of 0.25, stored as the byte 191.
    const float tailAlpha = ClampAlpha(p.startAlpha + tTail * p.alphaChange, p);
    const float headAlpha = ClampAlpha(p.startAlpha + tHead * p.alphaChange, p);
    Vec3Lerp(&m_start, &m_end, tTail, &m_tail);
    Vec3Lerp(&m_start, &m_end, tHead, &m_head);
    // Blends linearly by share: widths of 2 and 4 give 2.5 a quarter of the way along.
    m_tailWidth = (1.0f - tTail) * p.startWidth + tTail * p.endWidth;
    m_headWidth = (1.0f - tHead) * p.startWidth + tHead * p.endWidth;
    m_tailAlpha = static_cast<uint8_t>(ToByte(tailAlpha));
    m_headAlpha = static_cast<uint8_t>(ToByte(headAlpha));
}

void TracerEffect::Render() {
    if (IsDead()) return;
    QvCamera* camera = Glue_GetCamera();
    if (camera == nullptr) return;
    // The eye is the camera frame's world position: the view matrix's
    // translation row is that only for an unrotated camera.
    vec4flt eye;
    VFXGlue_GetCameraPosition(camera, &eye);

    vec4flt toTail, toHead, side, raw;
    Vec3Sub(&m_tail, &eye, &toTail);
    Vec3Sub(&m_head, &eye, &toHead);
    // The cross product is perpendicular to both lines of sight and so also to the path between
    // the two points. Offsetting the corners along it turns the flat of the ribbon towards the
    // eye.
    Vec3Cross(&toTail, &toHead, &raw);
    Vec3Normalize(&raw, &side);
    // The offset is applied to both sides, so the drawn ribbon is twice the stored width across.
    const vec4flt oTail = {{side.x * m_tailWidth, side.y * m_tailWidth, side.z * m_tailWidth}, 0.0f};
    const vec4flt oHead = {{side.x * m_headWidth, side.y * m_headWidth, side.z * m_headWidth}, 0.0f};

    // These have to be named locals: they last until the function ends and so cover the draw
    // below, while an unnamed temporary would be gone at its own semicolon.
    TextureRasterSaver texture(m_texture);
    BlendModeSaver blend(kAdditive);
    CullModeSaver cull(kCullNone);
    AlphaRefSaver alphaRef(0);
    ZWriteEnableSaver zWrite(0);

    const TracerParams p = ReadParams(m_params);
    // Packed with alpha in the top byte, then red, green and blue. Red 1.0, green 0.5 and blue 0
    // give 0xFF7F00.
    const uint32_t rgb = ToByte(p.red) << 16 | ToByte(p.green) << 8 | ToByte(p.blue);
    const uint32_t tailColour = uint32_t{m_tailAlpha} << 24 | rgb;
    const uint32_t headColour = uint32_t{m_headAlpha} << 24 | rgb;

    // The order matters to the triangle strip: both tail corners, then both head corners in the
    // same plus and minus order, or the two triangles would cross. The texture runs once from tail
    // to head, whatever the stretch covered.
    QvIm3DVertex v[4] = {Corner(m_tail, oTail, 1.0f, tailColour, 0.0f, 0.0f),
                         Corner(m_tail, oTail, -1.0f, tailColour, 1.0f, 0.0f),
                         Corner(m_head, oHead, 1.0f, headColour, 0.0f, 1.0f),
                         Corner(m_head, oHead, -1.0f, headColour, 1.0f, 1.0f)};
    // The end call belongs to a transform that succeeded, so both it and the draw are skipped
    // otherwise.
    if (QvIm3DTransform(v, 4, nullptr, kTransformFlags) != nullptr) {
        QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
        QvIm3DEnd();
    }
}

void TracerEffect::RefreshTexture() {
    // A tracer that started without a texture stays untextured, even if the named one has been
    // loaded since.
    if (m_texture == nullptr) return;
    char name[VFXName::TEXTSIZE];
    m_texture = FindNamedTexture(m_params, name);
    if (m_texture == nullptr) Kill();
}
