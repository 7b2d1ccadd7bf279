// The lightning effect type, its instances and the lightning list.
#include "pyra/src/types/teffectlightning.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/types/vfxribbonstates.h"
#include "pyra/src/types/vfxvec.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxutil.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// Throws jagged bolts from one instance to others picked by name and weight from a list that links
// the instances. The constructor allocates the bolts and their points up front, and Update starts
// bolts at random intervals, ages them and moves their ends. StartBolt fixes the ends, the frame
// around the line between them and a random path in that frame, so later only the frame has to
// change. Render turns each live path into camera-facing quads. Since bolts point at their target
// instance, the destructor clears those pointers in the whole list before it unlinks itself.
constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kAlignment = 16;
constexpr uint32_t kTextureNameAt = 96;
constexpr uint32_t kTextureNameBytes = 12;
// The steady fade stops here, so a bolt stays visible between flickers until its life runs out.
constexpr float kAlphaFloor = 0.2f;
constexpr float kDrawAbove = 0.005f;
// Compared with a squared length, so it stands for a segment 0.1 long as seen across the view.
constexpr float kZeroWidthBelow = 0.01f;
constexpr int32_t kBlendAdditive = 0;
constexpr float kAxisLimit = 0.707f;
// Bolt memory of one instance is refused above this (256 KiB, some 450 bolts of
// 24 points): the counts come from effect data.
constexpr int64_t kMaxBoltBytes = 1 << 18;

// Head of the chain of instances through pNext. The links are plain pointers: an instance enters
// at the end of its constructor and leaves in its destructor.
TEffectLightning* g_lightnings = nullptr;

class LightningType : public VFXInstanceType<TEffectLightning> {
public:
    LightningType() : VFXInstanceType("Lightning", VFXTypeId(".ltg"), 0, 0) {}
    void Open() override { g_lightnings = nullptr; }
};

LightningType g_lightningType;

float F(const uint8_t* init, uint32_t at) { return VFXInitRead<float>(init, at); }
uint32_t Flags(const uint8_t* init) { return VFXInitRead<uint32_t>(init, 36); }
// At least one, and the constructor adds one more, so a bolt has room for both of its ends.
int32_t Points(const uint8_t* init) {
    const int32_t n = VFXInitRead<int32_t>(init, 136);
    return n < 1 ? 1 : n;
}
// Zero strips count as one: the texture is then one strip wide.
uint32_t Strips(const uint8_t* init) {
    const uint32_t n = VFXInitRead<uint32_t>(init, 108);
    return n < 1 ? 1 : n;
}


// The result has w = 0, so adding it to a position leaves that position's w at 1.
vec4flt RandomUnit() {
    const float theta = kTwoPi * VFXRand01();
    const float phi = kTwoPi * VFXRand01();
    const float s = std::sin(phi), c = std::cos(phi);
    if (phi == 0.0f) return {{0.0f, 1.0f, 0.0f}, 0.0f};
    if (theta == 0.0f) return {{0.0f, c, s}, 0.0f};
    return {{s * std::sin(theta), c, s * std::cos(theta)}, 0.0f};
}

// A bolt end at an instance: its position, jittered when it follows.
vec4flt BoltEnd(const TEffectLightning* node, vec4flt* offset) {
    const vec4flt p = {{node->worldMatrix.m[12], node->worldMatrix.m[13], node->worldMatrix.m[14]}, 1.0f};
    // The offset means two things. For a fixed instance it is the absolute end position; for a
    // following one it is only the jitter, to be added to the current position. UpdateBolt makes
    // the same distinction from the same flag.
    if (!(Flags(node->pInit) & TEffectLightning::kFlag_Follow)) {
        *offset = p;
        return p;
    }
    const float radius = F(node->pInit, 20);
    *offset = radius > 0.0f ? VFXVecScale(RandomUnit(), radius) : vec4flt{{0.0f, 0.0f, 0.0f}, 0.0f};
    return VFXVecAdd(p, *offset);
}

// On failure the handle is left as it was, so the caller must pass one that is already null.
// StartBolt can rely on that because the bolt memory starts zeroed and FreeBolt clears both
// handles.
TFXSequencer* SpawnHeld(const uint8_t* name, const vec4flt& at, TFXSequencer** handle) {
    const VFXGuid id = VFXGuidFromBytes(name);
    if (id.IsNull()) return nullptr;
    mat44flt m;
    mat44flt_Identity(&m);
    m.m[12] = at.x;
    m.m[13] = at.y;
    m.m[14] = at.z;
    TFXSequencer* seq = SpawnByName(id, &m, 0, {nullptr, -1}, nullptr);
    if (seq == nullptr) return nullptr;
    seq->CutHandle();
    seq->ppHandle = handle;
    *handle = seq;
    return seq;
}

void DropHeld(TFXSequencer** handle) {
    if (*handle == nullptr) return;
    // The local copy keeps the sequence reachable for CutHandle even if stopping it changes the
    // handle.
    TFXSequencer* seq = *handle;
    seq->Stop();
    seq->CutHandle();
    *handle = nullptr;
}

}  // namespace

TEffectLightning* TEffectLightning::First() { return g_lightnings; }

TEffectLightning::TEffectLightning(CreateParams* params, const void* data)
    : TEffect(params),
      pNext(nullptr),
      pInit(static_cast<const uint8_t*>(data)),
      texture(nullptr),
      state(0),
      nextBolt(0.0f),
      bolts(nullptr),
      liveBolts(0),
      maxBolts(0),
      fadeRate(0.0f),
      lifeRate(0.0f),
      stripWidth(1.0f),
      lifeLeft(F(pInit, 44)) {
    // Has to come before ComputeWorldMatrix so that the first world matrix is already made with
    // the flag cleared.
    if (Flags(pInit) & kFlag_NoRotation) effectFlags &= ~kSFXEffectFlag_FollowLocal;
    VFXInitReadFloats(pInit, 24, &localMatrix.m[12], 3);
    ComputeWorldMatrix();
    const int32_t wanted = VFXInitRead<int32_t>(pInit, 40);
    // An instance with no target name or no bolts throws nothing and needs no memory or texture,
    // but it still joins the list below and can be hit by others.
    if (VFXGuidFromBytes(pInit + 48).IsNull() || wanted <= 0) {
        state |= kState_NoBolts;
        effectFlags |= kSFXEffectFlag_NoSubmit;
    } else {
        char name[kTextureNameBytes + 1] = {};
        std::memcpy(name, pInit + kTextureNameAt, kTextureNameBytes);
        texture = name[0] != 0 ? VFXGlue_FindTexture(name) : nullptr;
        fadeRate = 1.0f / F(pInit, 148);
        // Life starts at the value at 132 and is meant to reach zero after the time at 152. With 2
        // and 0.5 the rate is 4 per second, so the bolt is gone after half a second whatever its
        // starting life.
        lifeRate = F(pInit, 132) / F(pInit, 152);
        // The share of the texture one strip takes: 4 strips give 0.25.
        stripWidth = 1.0f / static_cast<float>(Strips(pInit));
        const int64_t capacity = static_cast<int64_t>(Points(pInit)) + 1;
        const int64_t arrayBytes = static_cast<int64_t>(wanted) * static_cast<int64_t>(sizeof(Bolt));
        const int64_t pointBytes = capacity * static_cast<int64_t>(sizeof(BoltPoint));
        // Each factor is below the cap before the product is formed, so it cannot overflow.
        if (arrayBytes <= kMaxBoltBytes && pointBytes <= kMaxBoltBytes &&
            arrayBytes + static_cast<int64_t>(wanted) * pointBytes <= kMaxBoltBytes)
            bolts = static_cast<Bolt*>(VFXAlloc(static_cast<uint32_t>(arrayBytes), kAlignment));
        if (bolts == nullptr) {
            Pyra::ReportWarning("Not enough memory for lightning allocation!");
            params->discard = 1;
            return;
        }
        // Zeroing gives each bolt a null target and null effect handles, which StartBolt and
        // DropHeld depend on.
        std::memset(static_cast<void*>(bolts), 0, static_cast<size_t>(arrayBytes));
        bool failed = false;
        for (int32_t i = 0; i < wanted; ++i) {
            Bolt& b = bolts[i];
            b.points = static_cast<BoltPoint*>(VFXAlloc(static_cast<uint32_t>(pointBytes), kAlignment));
            if (b.points == nullptr) {
                Pyra::ReportWarning("Not enough memory for lightning Bolt points!");
                failed = true;
            }
            b.capacity = static_cast<int32_t>(capacity);
            b.flags = Bolt::kFree;
        }
        maxBolts = wanted;
        if (failed) {
            // Discarded memory is freed without destruction: give back every block here.
            for (int32_t i = 0; i < wanted; ++i) VFXFree(bolts[i].points);
            VFXFree(bolts);
            bolts = nullptr;
            Pyra::ReportWarning("Not enough memory for lightning allocation!");
            params->discard = 1;
            return;
        }
    }
    // Linking comes last, after the returns for failed allocations, so a discarded instance is
    // never left in the list.
    pNext = g_lightnings;
    g_lightnings = this;
}

TEffectLightning::~TEffectLightning() {
    // Covers the bolts of this instance too, as it is still linked. Instances without bolts have a
    // maxBolts of 0 and are passed over.
    for (TEffectLightning* l = g_lightnings; l != nullptr; l = l->pNext) {
        for (int32_t i = 0; i < l->maxBolts; ++i) {
            Bolt& b = l->bolts[i];
            if (b.target != this) continue;
            // The bolt keeps the end it last had.
            b.endOffset = VFXVecAdd(b.start, b.direction);
            b.target = nullptr;
        }
    }
    // Walks the links rather than the nodes, so removing the head and removing a later entry are
    // the same assignment.
    TEffectLightning** link = &g_lightnings;
    while (*link != nullptr && *link != this) link = &(*link)->pNext;
    ZU_ASSERT(*link == this);
    if (*link == this) *link = pNext;
    ReleaseBolts();
}

// Held effects are dropped before the memory goes, because their handles point at fields inside
// the bolt array.
void TEffectLightning::ReleaseBolts() {
    if (bolts == nullptr) return;
    for (int32_t i = 0; i < maxBolts; ++i) {
        DropHeld(&bolts[i].strike);
        DropHeld(&bolts[i].hit);
        VFXFree(bolts[i].points);
    }
    VFXFree(bolts);
    bolts = nullptr;
}

TEffect::TType* TEffectLightning::GetType() { return &g_lightningType; }

void TEffectLightning::GatherStats(VFXStats* stats) {
    TEffect::GatherStats(stats);
    uint64_t bytes = sizeof *this;
    if (bolts != nullptr) {
        bytes += static_cast<uint64_t>(maxBolts) * sizeof(Bolt);
        // Counts the room allocated for points, not the points in use, so the figure doesn't
        // change as bolts come and go.
        for (int32_t i = 0; i < maxBolts; ++i) bytes += static_cast<uint64_t>(bolts[i].capacity) * sizeof(BoltPoint);
    }
    stats->bytesUsed += static_cast<uint32_t>(bytes);
}

// A weighted draw among instances whose name matches and whose weight is above zero. New instances
// are put at the head of the list, so when there are more than kMaxCandidates the most recent ones
// take part.
TEffectLightning* TEffectLightning::ChooseTarget(float r) const {
    const VFXGuid name = VFXGuidFromBytes(pInit + 48);
    TEffectLightning* candidates[kMaxCandidates];
    int32_t n = 0;
    float total = 0.0f;
    for (TEffectLightning* l = g_lightnings; l != nullptr && n < kMaxCandidates; l = l->pNext) {
        const float weight = F(l->pInit, 16);
        if (weight > 0.0f && VFXGuidFromBytes(l->pInit) == name) {
            candidates[n++] = l;
            total += weight;
        }
    }
    if (n == 0) return nullptr;
    // With weights 1 and 3 and r = 0.5 the pick is 2: the first sum, 1, is not above it, the
    // second, 4, is, so the second candidate wins.
    const float pick = r * total;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        sum += F(candidates[i]->pInit, 16);
        if (pick < sum) return candidates[i];
    }
    // Reached when the pick is not below the final sum, as with r = 1 or through rounding.
    return candidates[n - 1];
}

void TEffectLightning::SetFrame(Bolt* bolt, const vec4flt& s, const vec4flt& e) {
    bolt->start = {{s.x, s.y, s.z}, 1.0f};
    bolt->direction = VFXVecSub(e, s);
    const vec4flt n = VFXVecNormalised(bolt->direction);
    vec4flt axis = {{0.0f, 0.0f, 1.0f}, 0.0f};
    // Picks an axis well away from the bolt's direction, since a cross product with a nearly
    // parallel one would be close to zero. A bolt straight up has n.y = 1 and n.x = 0, so it uses
    // the x axis.
    if (std::fabs(n.y) < kAxisLimit)
        axis = {{0.0f, 1.0f, 0.0f}, 0.0f};
    else if (std::fabs(n.x) < kAxisLimit)
        axis = {{1.0f, 0.0f, 0.0f}, 0.0f};
    bolt->side = VFXVecNormalised(VFXVecCross(axis, n));
    // n and side are at right angles and of unit length, so this needs no normalising.
    bolt->up = VFXVecCross(n, bolt->side);
}

void TEffectLightning::MakePoints(Bolt* bolt, float amplitude, uint32_t strips) {
    const int32_t c = bolt->capacity;
    // The even spacing that would bring the last point exactly to t = 1; 5 points give 0.25.
    const float s = c > 1 ? 1.0f / static_cast<float>(c - 1) : 1.0f;
    float t = 0.0f, x = 0.0f, y = 0.0f, carry = 0.0f;
    bolt->count = 0;
    for (int32_t i = 0; i < c; ++i) {
        BoltPoint& p = bolt->points[i];
        p = {x, y, t, VFXGlue_Random() % strips};
        // The end is reached early: this point is put exactly on the bolt's end and the remaining
        // capacity stays unused until the bolt is started again.
        if (t >= 1.0f) {
            p.x = p.y = 0.0f;
            p.t = 1.0f;
            bolt->count = i + 1;
            return;
        }
        // A step is between half and twice the even spacing. What a short step falls behind is
        // added to the next: with a spacing of 0.25, a step of 0.15 carries 0.10 forward.
        float step = VFXRand01() * 1.5f * s + 0.5f * s;
        if (carry > 0.0f) step += carry;
        carry = s - step;
        if (carry < 0.0f) carry = 0.0f;
        t += step;
        for (float* v : {&x, &y}) {
            // For the first three quarters the path wanders freely but is pushed back once it is
            // more than 1 off the line. In the last quarter each move heads towards the line, so
            // the bolt closes in on its target.
            if (t <= 0.75f) {
                if (*v > 1.0f)
                    *v -= VFXRand01() * amplitude;
                else if (*v < -1.0f)
                    *v += VFXRand01() * amplitude;
                else
                    *v += (1.0f - 2.0f * VFXRand01()) * amplitude;
            } else {
                *v += *v <= 0.0f ? VFXRand01() * amplitude : -VFXRand01() * amplitude;
            }
        }
        bolt->count = i + 1;
    }
    // The points ran out before t reached 1, so the last one is moved onto the end; otherwise the
    // bolt would stop short of its target.
    BoltPoint& last = bolt->points[bolt->count - 1];
    last.x = last.y = 0.0f;
    last.t = 1.0f;
}

bool TEffectLightning::StartBolt(TEffectLightning* target) {
    if (bolts == nullptr || target == nullptr || liveBolts >= maxBolts) return false;
    Bolt* bolt = nullptr;
    for (int32_t i = 0; i < maxBolts && bolt == nullptr; ++i)
        if (bolts[i].flags & Bolt::kFree) bolt = &bolts[i];
    if (bolt == nullptr) return false;
    ZU_ASSERT_MSG(!bolt->target, "!pBolt->pTarget");
    // BoltEnd also fills in the offsets UpdateBolt uses later, so the same jitter holds for the
    // bolt's whole life.
    const vec4flt s = BoltEnd(this, &bolt->startOffset);
    const vec4flt e = BoltEnd(target, &bolt->endOffset);
    bolt->target = target;
    SetFrame(bolt, s, e);
    // The sideways amplitude grows with the distance between the ends, so long and short bolts
    // look equally jagged.
    MakePoints(bolt, F(pInit, 156) * VFXVecLength(VFXVecSub(e, s)), Strips(pInit));
    bolt->life = F(pInit, 132);
    bolt->alpha = 1.0f;
    bolt->flickerTimer = 0.0f;
    bolt->flags &= ~Bolt::kFree;
    // The effect at the far end is named by the target's init and the one at the near end by this
    // instance's own, so a target decides what being hit looks like.
    SpawnHeld(target->pInit + 80, e, &bolt->hit);
    SpawnHeld(pInit + 64, s, &bolt->strike);
    ++liveBolts;
    return true;
}

// The points stay allocated for the next bolt that takes this slot; only the two held effects are
// let go.
void TEffectLightning::FreeBolt(Bolt* bolt) {
    --liveBolts;
    DropHeld(&bolt->strike);
    DropHeld(&bolt->hit);
    bolt->target = nullptr;
    bolt->flags |= Bolt::kFree;
}

void TEffectLightning::UpdateBolt(Bolt* bolt, float dt) {
    bolt->life -= dt * lifeRate;
    if (bolt->life <= 0.0f) {
        FreeBolt(bolt);
        return;
    }
    if (bolt->alpha > kAlphaFloor) {
        bolt->alpha -= dt * fadeRate;
        if (bolt->alpha <= kAlphaFloor) bolt->alpha = kAlphaFloor;
    }
    bolt->flickerTimer -= dt;
    if (bolt->flickerTimer <= 0.0f) {
        const float flicker = F(pInit, 144);
        // The next flicker comes after between half and all of this time: 0.2 gives 0.1 to 0.2.
        bolt->flickerTimer = VFXRand01() * flicker / 2.0f + flicker / 2.0f;
        // Lands between 0.5 and 1, above the floor, so the fade starts afresh after each flicker.
        bolt->alpha = VFXRand01() * 0.5f + 0.5f;
    }
    const bool startFollows = (Flags(pInit) & kFlag_Follow) != 0;
    const bool endFollows = bolt->target != nullptr && (Flags(bolt->target->pInit) & kFlag_Follow) != 0;
    // With both ends fixed the frame made by StartBolt still holds.
    if (!startFollows && !endFollows) return;
    const vec4flt s = startFollows ? VFXVecAdd(Position(), bolt->startOffset) : bolt->startOffset;
    // When the target is fixed or gone, the end comes from the stored start and direction, so it
    // must be worked out before SetFrame overwrites them. Following a moving end only stretches
    // and turns the existing path; its points are not made again.
    const vec4flt e = endFollows ? VFXVecAdd(bolt->target->Position(), bolt->endOffset)
                                 : VFXVecAdd(bolt->start, bolt->direction);
    SetFrame(bolt, s, e);
}

void TEffectLightning::Update(float dt) {
    ZU_ASSERT_MSG(maxBolts == (bolts != nullptr ? VFXInitRead<int32_t>(pInit, 40) : 0),
                  "maxBolts == pParams->maxBolts");
    if (lifeLeft > 0.0f) {
        lifeLeft -= dt;
        if (lifeLeft < 0.0f) {
            lifeLeft = 0.0f;
            state |= kState_Stopping;
        }
    }
    // An instance without bolts has nothing to wind down, so it finishes as soon as it is
    // stopping.
    if (state & kState_NoBolts) {
        if (state & kState_Stopping) effectFlags |= kSFXEffectFlag_Finished;
        return;
    }
    if (!(state & kState_Stopping)) {
        nextBolt -= dt;
        if (nextBolt <= 0.0f) {
            // If no target matches, nextBolt stays at or below zero and the search is tried again
            // on the next update.
            if (TEffectLightning* target = ChooseTarget(VFXRand01())) {
                const float interval = F(pInit, 140);
                // The wait is between half and the whole interval. It is set even if StartBolt
                // then finds no free bolt, so that throw is simply missed.
                nextBolt = interval - VFXRand01() * interval * 0.5f;
                StartBolt(target);
            }
        }
    } else if (liveBolts == 0) {
        // Checked before the bolts are aged below, so the effect finishes on the update after its
        // last bolt has gone.
        effectFlags |= kSFXEffectFlag_Finished;
    }
    for (int32_t i = 0; i < maxBolts; ++i)
        if (!(bolts[i].flags & Bolt::kFree)) UpdateBolt(&bolts[i], dt);
}

int32_t TEffectLightning::BuildVertices(const Bolt& bolt, const mat44flt& view, const mat44flt& cameraWorld,
                                        QvIm3DVertex* out) const {
    // A bolt of more points than one draw holds shows its first ones.
    const int32_t points = bolt.count < kMaxDrawnPoints ? bolt.count : kMaxDrawnPoints;
    // The caller's buffer must have room for six vertices for each segment, one fewer than the
    // points. Zero is returned when there is nothing to draw.
    if (points < 2) return 0;
    const float alpha = bolt.life * bolt.alpha;
    // Written as a negated comparison so that a NaN alpha is rejected as well.
    if (!(alpha > kDrawAbove)) return 0;
    const vec4flt colourF = {{F(pInit, 116), F(pInit, 120), F(pInit, 124)}, alpha > 1.0f ? 1.0f : alpha};
    const uint32_t colour = VFXColourToARGB(&colourF);
    const float width = F(pInit, 128);
    vec4flt cam[kMaxDrawnPoints];
    for (int32_t i = 0; i < points; ++i) {
        const BoltPoint& p = bolt.points[i];
        const vec4flt across = VFXVecAdd(VFXVecScale(bolt.side, p.x), VFXVecScale(bolt.up, p.y));
        const vec4flt world = VFXVecAdd(VFXVecAdd(across, VFXVecScale(bolt.direction, p.t)), bolt.start);
        // Widths are laid out in camera space, where a sideways step in x and y faces the viewer;
        // put then takes each corner back to the world.
        mat44flt_TransformVec4(&view, &world, &cam[i]);
    }
    int32_t n = 0;
    auto put = [&](const vec4flt& c, float u, float v) {
        const vec4flt local = {{c.x, c.y, c.z}, 1.0f};
        vec4flt w;
        mat44flt_TransformVec4(&cameraWorld, &local, &w);
        QvIm3DVertex& vx = out[n++];
        vx = {};
        vx.objVertex = {w.x, w.y, w.z};
        vx.color = colour;
        vx.u = u;
        vx.v = v;
    };
    for (int32_t i = 0; i + 1 < points; ++i) {
        const vec4flt& a = cam[i];
        const vec4flt& b = cam[i + 1];
        // The segment turned by a quarter in the view plane. For a step of (3, 4) it is (-4, 3)
        // with q2 = 25; a width of 0.5 gives k = 0.1 and an offset of (-0.4, 0.3). The offset goes
        // to both sides, so the ribbon is twice the width across.
        float qx = -(b.y - a.y), qy = b.x - a.x;
        const float q2 = qx * qx + qy * qy;
        vec4flt o = {{0.0f, 0.0f, 0.0f}, 0.0f};
        // A segment pointing almost straight along the view keeps a zero offset, which avoids
        // dividing by a length near zero.
        if (q2 > kZeroWidthBelow) {
            const float k = width / std::sqrt(q2);
            o = {{qx * k, qy * k, 0.0f}, 0.0f};
        }
        // The strip number picked for the point chooses its part of the texture: strip 2 of 4
        // covers 0.5 to 0.75.
        const float u0 = static_cast<float>(bolt.points[i].strip) * stripWidth, u1 = u0 + stripWidth;
        const vec4flt ap = VFXVecAdd(a, o), am = VFXVecSub(a, o), bp = VFXVecAdd(b, o), bm = VFXVecSub(b, o);
        put(ap, u1, 0.0f);
        put(am, u0, 0.0f);
        put(bm, u0, 1.0f);
        put(bm, u0, 1.0f);
        put(bp, u1, 1.0f);
        put(ap, u1, 0.0f);
    }
    return n;
}

void TEffectLightning::Render() {
    if (bolts == nullptr) return;
    QvCamera* camera = Glue_GetCamera();
    if (camera == nullptr) return;
    mat44flt view, cameraWorld;
    VFXGlue_GetCameraViewMatrix(camera, &view);
    VFXGlue_GetCameraMatrix(camera, &cameraWorld);
    QvIm3DVertex vertices[kMaxDrawnVertices];
    VFXRibbonStates states(texture, kBlendAdditive);
    for (int32_t i = 0; i < maxBolts; ++i) {
        const Bolt& bolt = bolts[i];
        if (bolt.flags & Bolt::kFree) continue;
        const int32_t n = BuildVertices(bolt, view, cameraWorld, vertices);
        if (n == 0) continue;
        // No matrix is passed because the vertices are already in world space. Bolts are drawn one
        // at a time, so one buffer serves them all.
        if (QvIm3DTransform(vertices, static_cast<uint32_t>(n), nullptr, qvIM3D_VERTEXUV) != nullptr) {
            QvIm3DRenderPrimitive(qvPRIMTYPETRILIST);
            QvIm3DEnd();
        }
    }
}

// Only stops new bolts from starting. Live ones run out their time, and Update then sets the
// finished flag.
void TEffectLightning::Stop() { state |= kState_Stopping; }

void TEffectLightning::RelinkTextures() {
    // Instances that had no texture, including those that only serve as targets, are left running;
    // one that loses its texture is finished.
    if (texture == nullptr) return;
    char name[kTextureNameBytes + 1] = {};
    std::memcpy(name, pInit + kTextureNameAt, kTextureNameBytes);
    texture = VFXGlue_FindTexture(name);
    if (texture == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}

TEffect::TType* VFXLightningType() { return &g_lightningType; }
