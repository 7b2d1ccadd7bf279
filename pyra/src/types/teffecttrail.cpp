// The trail effect type and its instances.
#include "pyra/src/types/teffecttrail.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/types/vfxribbonstates.h"
#include "pyra/src/vfxutil.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
// Bounds the points laid in one update: with a segment of 0.5, at most 500 units of a jump are
// filled in.
constexpr int32_t kMaxJumpSegments = 1000;

// The count is a signed byte, so stored values above 127 come out negative and fail the lower
// limit in RingPoints.
int32_t Verts(const void* data) { return VFXInitRead<int8_t>(static_cast<const uint8_t*>(data), 0x18); }

// The init's texture, named by up to 12 characters.
QvTexture* FindTrailTexture(const uint8_t* init) {
    char name[13];
    // A name of the full 12 characters has no terminator in the init, so the 13th byte supplies
    // it.
    std::memcpy(name, init + 0x04, 12);
    name[12] = '\0';
    return VFXGlue_FindTexture(name);
}

class TrailType : public VFXInstanceType<TEffectTrail> {
public:
    TrailType() : VFXInstanceType("Trail", VFXTypeId(".trl"), 0, 2) {}
    // The record and its ring; a trail the constructor will discard gets no ring.
    uint32_t GetInstanceSize(const void* data, uint32_t* alignment) override {
        *alignment = 16;
        // The constructor takes the memory right behind the record as its ring, so this size and
        // the constructor must use the same RingPoints result. The class is aligned to 16, which
        // puts the first point on a 16-byte boundary as well.
        return static_cast<uint32_t>(sizeof(TEffectTrail) + TEffectTrail::RingPoints(Verts(data)) * sizeof(vec4flt));
    }
};

TrailType g_trailType;

vec4flt Transform(const mat44flt& m, const vec4flt& p) {
    vec4flt out;
    mat44flt_TransformVec4(&m, &p, &out);
    return out;
}

}  // namespace

// The 0 also serves as the mark of a rejected count: 4 gives 2 points, 65 gives 32, and 3 or 66
// gives 0.
int32_t TEffectTrail::RingPoints(int32_t verts) { return verts < kMinVerts || verts > kMaxVerts ? 0 : verts / 2; }

// Takes the lower of a rising and a falling line. With in 0.25, out 0.75 and span 2, both ramps
// last 0.5: t of 0.25 gives 0.5, t of 1 gives 1 and t of 1.75 gives 0.5. A ramp of almost no
// length gets a huge slope instead of a division by zero, so it acts as a step.
float TEffectTrail::Envelope(float t, float in, float out, float span) {
    const float a = in * span, b = (1.0f - out) * span;
    const float s1 = a <= 1e-6f ? FLT_MAX : 1.0f / a;
    const float s2 = b <= 1e-6f ? FLT_MAX : 1.0f / b;
    return std::clamp(std::min(s1 * t, s2 * (span - t)), 0.0f, 1.0f);
}

TEffectTrail::TEffectTrail(CreateParams* params, const void* data)
    : TEffect(params),
      points(reinterpret_cast<vec4flt*>(this + 1)),
      headPosition{{0, 0, 0}, 1},
      pInit(static_cast<const uint8_t*>(data)),
      tail(0),
      head(-1),
      count(0),
      iMaxTrailPoints(0),
      added(0),
      texture(nullptr),
      age(0.0f),
      intensity(1.0f),
      carry(0.0f),
      length(0.0f),
      shrinkRate(0.0f),
      segment(0.0f) {
    const int32_t verts = Verts(pInit);
    if (RingPoints(verts) == 0) {
        // Fewer points give no spacing; more overrun the drawing's buffers.
        Pyra::ReportWarning("TEffectTrail: %d strip vertices, not 4 to 65", verts);
        params->discard = 1;
        return;
    }
    // This is the last valid ring index, not the number of points. Ten vertices give 5 points and
    // index 4; a maximum length of 8 then makes segments of 2, so a full ring spans exactly the
    // maximum length.
    iMaxTrailPoints = static_cast<int16_t>(RingPoints(verts) - 1);
    texture = FindTrailTexture(pInit);
    const float maxLength = VFXInitRead<float>(pInit, 0x1C);
    const float shrinkTime = VFXInitRead<float>(pInit, 0x30);
    segment = maxLength / iMaxTrailPoints;
    // With no shrink time the rate stays 0 and the trail doesn't shorten with time. A maximum
    // length of 8 and a time of 2 give 4 units per second.
    if (shrinkTime > 1e-6f) shrinkRate = maxLength / shrinkTime;
}

TEffect::TType* TEffectTrail::GetType() { return &g_trailType; }

// The returned slot still holds old contents, so the caller has to write it at once. In a full
// ring of 5 with tail 0 and head 4, the head wraps to 0 and meets the tail; the tail moves to 1,
// which drops the oldest point, and count stays 5.
vec4flt* TEffectTrail::AddPoint() {
    head = head == iMaxTrailPoints ? 0 : static_cast<int16_t>(head + 1);
    if (count == 0) {
        // An empty ring starts at the new point; a tail left behind by a
        // shrink to nothing would keep the ring one point short for good.
        tail = head;
        count = 1;
    } else if (head != tail) {
        ++count;
    } else {
        tail = tail == iMaxTrailPoints ? 0 : static_cast<int16_t>(tail + 1);
    }
    // Counts every point ever added, dropped ones included; BuildStrip uses its parity to keep the
    // repeated texture steady.
    ++added;
    return &points[head];
}

void TEffectTrail::Update(float dt) {
    const uint32_t flags = VFXInitRead<uint32_t>(pInit, 0x00);
    const float maxLength = VFXInitRead<float>(pInit, 0x1C);
    const float life = VFXInitRead<float>(pInit, 0x68);
    // At full length the head stays where it is until shrinking brings the length below the
    // maximum again.
    if ((flags & kFlag_StopAtMaxLength) == 0 || length < maxLength)
        headPosition = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
    // Flicker takes the place of the life envelope and of its end as well, so the age doesn't
    // finish such a trail here.
    if ((flags & kFlag_Flicker) != 0) {
        intensity = 3.0f * VFXNoiseSum1(age / life, 2.0f, 1.0f, 1);
    } else if (life > 0.0f) {
        if (age < life) {
            intensity = Envelope(age, VFXInitRead<float>(pInit, 0x60), VFXInitRead<float>(pInit, 0x64), life);
        } else {
            intensity = 0.0f;
            effectFlags |= kSFXEffectFlag_Finished;
        }
    }
    // The wobble replaces the local translation and is written after the head position was read,
    // so it shows from a later update. An amplitude of 3 at a frequency of 0.5 gives an offset of
    // 3 at age 0.5.
    if ((flags & kFlag_Wobble) != 0)
        for (int i = 0; i < 3; ++i)
            localMatrix.m[12 + i] =
                std::sin(kTwoPi * VFXInitRead<float>(pInit, 0x54 + 4 * i) * age) * VFXInitRead<float>(pInit, 0x48 + 4 * i);
    if ((effectFlags & kSFXEffectFlag_Finished) != 0) return;

    age += dt;
    if (length > 0.0f) {
        length -= dt * shrinkRate;
        if (length < 0.0f) {
            length = 0.0f;
            count = 0;
            tail = head;
            // A length above zero means a point was added, so head is a valid index here. A
            // persistent trail starts its new ring from this position.
            headPosition = points[head];
            if ((flags & kFlag_Persistent) == 0) {
                effectFlags |= kSFXEffectFlag_Finished;
                return;
            }
        }
    }
    // A frozen trail still ages and shrinks but takes no more points.
    if ((flags & kFlag_Frozen) != 0) return;
    if (count == 0) {
        *AddPoint() = headPosition;
        carry = 0.0f;
        return;
    }
    // This is a copy, because a long jump can wrap the ring and overwrite the slot while the loop
    // still measures from it.
    const vec4flt q = points[head];
    vec4flt d = {{headPosition.x - q.x, headPosition.y - q.y, headPosition.z - q.z}, 0.0f};
    float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance > 0.001f) d = {{d.x / distance, d.y / distance, d.z / distance}, 0.0f};
    if (distance >= segment) {
        distance = std::min(distance, kMaxJumpSegments * segment);
        for (int32_t k = 1; distance >= segment; ++k) {
            const float at = k * segment;
            *AddPoint() = {{q.x + at * d.x, q.y + at * d.y, q.z + at * d.z}, 1.0f};
            // Whole segments are added although the first was already counted up to carry; the
            // step after the loop corrects that. With segment 2, carry 1.5 and the head 4.5 from
            // the last point, two points add 4, then 0.5 - 1.5 brings the growth to 3.
            length += segment;
            distance -= segment;
        }
    }
    length += distance - carry;
    // The length can fall below zero when the head moves back towards its newest point and
    // distance drops under carry. The ring then starts afresh at the next update.
    if (length < 0.0f) {
        length = 0.0f;
        count = 0;
        tail = head;
    }
    // The carry is the gap between the newest ring point and the head, already part of length;
    // BuildStrip uses it as the first gap of the strip.
    carry = distance;
}

int32_t TEffectTrail::BuildStrip(const mat44flt& view, const mat44flt& cameraWorld, QvIm3DVertex* out) {
    if (count == 0 || length < 0.001f) return 0;
    const uint32_t flags = VFXInitRead<uint32_t>(pInit, 0x00);
    const float maxLength = VFXInitRead<float>(pInit, 0x1C);
    length = std::min(length, maxLength);
    const float total = length;
    const float alphaScale = 255.0f * VFXInitRead<float>(pInit, 0x2C) * intensity;

    vec4flt p[kMaxStripVertices / 2];
    int32_t n = 0;
    p[n++] = Transform(view, headPosition);
    // Here r is the length left to draw beyond the point being visited. With total 4, carry 1 and
    // segment 2 it runs 3, 1, -1; the third point is then drawn halfway from the second, as (-1 +
    // 2) / 2 is 0.5.
    float r = total - carry;
    vec4flt prev = headPosition;
    int16_t i = head;
    // The limit is copied because trimming changes count inside the loop.
    const int16_t points0 = count;
    for (int16_t k = 0; k < points0 && n < kMaxStripVertices / 2; ++k) {
        const vec4flt point = points[i];
        vec4flt drawn = point;
        if (r < 0.0f) {
            // The drawn length ends inside this segment: trim the ring here.
            r += segment;
            const float f = r / segment;
            drawn = {{prev.x + (point.x - prev.x) * f, prev.y + (point.y - prev.y) * f,
                      prev.z + (point.z - prev.z) * f},
                     1.0f};
            tail = i;
            count = static_cast<int16_t>(k + 1);
        }
        p[n++] = Transform(view, drawn);
        if (i == tail) break;
        prev = point;
        r -= segment;
        i = i == 0 ? iMaxTrailPoints : static_cast<int16_t>(i - 1);
    }
    if (n < 2) return 0;

    const vec4flt colour = {
        {VFXInitRead<float>(pInit, 0x20), VFXInitRead<float>(pInit, 0x24), VFXInitRead<float>(pInit, 0x28)}, 0.0f};
    // The alpha byte is cleared because each point gets its own below.
    const uint32_t packed = VFXColourToARGB(&colour) & 0x00FFFFFFu;
    // Red goes to bits 16-23 for the device.
    const uint32_t rgb = (packed & 0x0000FF00u) | (packed & 0xFFu) << 16 | (packed >> 16 & 0xFFu);
    // At least one row, as it divides below. Four rows and index 2 give u from 0.5 to just under
    // 0.75, short of the neighbouring row.
    const int16_t rows = std::max<int16_t>(VFXInitRead<int16_t>(pInit, 0x6C), 1);
    const float uA = static_cast<float>(VFXInitRead<int16_t>(pInit, 0x6E)) / rows;
    const float uB = uA + 1.0f / rows - 0.00390625f;
    const float widthHead = VFXInitRead<float>(pInit, 0x10);
    // The taper runs over the current length, not the maximum: 1 at the head, 3 at the tail and a
    // length of 4 give 2 at distance 2. The width is applied to both sides, so the strip is twice
    // as wide.
    const float dw = (VFXInitRead<float>(pInit, 0x14) - widthHead) / total;
    const float alphaIn = VFXInitRead<float>(pInit, 0x34), alphaOut = VFXInitRead<float>(pInit, 0x38);

    float distance = 0.0f, odx = 0.0f, ody = 0.0f, pdx = 0.0f, pdy = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
        // With carry 1 and segment 2 the distances run 0, 1, 3, 5. A trimmed last point is counted
        // as a whole segment away, which is why the remaining length and v are clamped below.
        if (j == 1)
            distance = carry;
        else if (j > 1)
            distance += segment;
        const float w = widthHead + distance * dw;
        const float remaining = std::max(total - distance, 0.0f);
        if ((flags & kFlag_VerticalWidth) != 0) {
            odx = 0.0f;
            ody = w;
        } else if (j < n - 1) {
            // The offset is the direction to the next point turned by 90 degrees in the view
            // plane: (3, 4) becomes (-4, 3), and a width of 2 scales it to (-1.6, 1.2). The last
            // point has no successor and keeps the offset of the one before.
            float dx = -(p[j + 1].y - p[j].y), dy = p[j + 1].x - p[j].x;
            // The unsmoothed values are kept for the next point, so each average covers two
            // neighbouring segments and doesn't build on earlier averages.
            const float rawX = dx, rawY = dy;
            if ((flags & kFlag_SmoothWidths) != 0 && j >= 1) dx = (dx + pdx) * 0.5f, dy = (dy + pdy) * 0.5f;
            pdx = rawX;
            pdy = rawY;
            const float sq = dx * dx + dy * dy;
            // Points that nearly coincide in the view plane give no usable direction, so the strip
            // is pinched to zero width there.
            if (sq <= 0.01f) {
                odx = ody = 0.0f;
            } else {
                const float s = w / std::sqrt(sq);
                odx = dx * s;
                ody = dy * s;
            }
        }
        // A new point raises both added and the index of every older point by one, so their sum
        // keeps its parity and a ring point keeps its v.
        const float v = (flags & kFlag_RepeatPerSegment) != 0 ? static_cast<float>(((added & 1) + j) & 1)
                                                               : std::min(distance / total, 1.0f);
        const uint32_t alpha =
            static_cast<uint32_t>(static_cast<int32_t>(alphaScale * Envelope(remaining / total, alphaIn, alphaOut, 1.0f)));
        const uint32_t c = alpha << 24 | rgb;
        const vec4flt first = Transform(cameraWorld, {{p[j].x - odx, p[j].y - ody, p[j].z}, 1.0f});
        const vec4flt second = Transform(cameraWorld, {{p[j].x + odx, p[j].y + ody, p[j].z}, 1.0f});
        QvIm3DVertex* a = &out[2 * j];
        *a = {};
        a->objVertex = {first.x, first.y, first.z};
        a->color = c;
        a->u = uA;
        a->v = v;
        QvIm3DVertex* b = &out[2 * j + 1];
        *b = *a;
        b->objVertex = {second.x, second.y, second.z};
        b->u = uB;
    }
    return 2 * n;
}

void TEffectTrail::Render() {
    QvCamera* camera = Glue_GetCamera();
    if (camera == nullptr) return;
    mat44flt view, cameraWorld;
    VFXGlue_GetCameraViewMatrix(camera, &view);
    VFXGlue_GetCameraMatrix(camera, &cameraWorld);
    QvIm3DVertex v[kMaxStripVertices];
    const int32_t n = BuildStrip(view, cameraWorld, v);
    if (n < 4) return;
    const bool additive = (VFXInitRead<uint32_t>(pInit, 0x00) & kFlag_Additive) != 0;
    VFXRibbonStates states(texture, additive ? 0 : 1);
    if (QvIm3DTransform(v, static_cast<uint32_t>(n), nullptr, qvIM3D_VERTEXUV) != nullptr) {
        QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
        QvIm3DEnd();
    }
}

void TEffectTrail::Stop() { effectFlags |= kSFXEffectFlag_Finished; }

void TEffectTrail::Restart() {}

// A trail without a texture is left as it is; one that had a texture and can't find it again is
// finished.
void TEffectTrail::RelinkTextures() {
    if (texture == nullptr) return;
    texture = FindTrailTexture(pInit);
    if (texture == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}

TEffect::TType* VFXTrailType() { return &g_trailType; }
