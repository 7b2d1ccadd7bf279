// The particle system: construction, emission, the per-frame update and the
// instance operations.
#include "pyra/src/types/teffectparticlesystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "pyra/shapes/splinepath.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/sfxemittertree.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxutil.h"
#include "pyra/xbox/glueparticles.h"
#include "pyra/xbox/vfxgluestate.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/tool/vfxutils/vfxutils.h"

using namespace PrtLayout;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kTinyFloat = 1.1754944e-38f;
// Marks a birth record that has not been filled yet. FstPart_CreateSystem writes it into the slots
// of a kPrtFlag_InitOnce system and FstPart_AddParticles compares against it exactly, so a birth
// must not leave this value in the angle.
constexpr float kUninitialisedAngle = 1024.0f;
// A fifteenth of a second. FstPart_Update allows one burst in a frame up to this long and two in a
// longer one.
constexpr float kOneBurstFrame = 0.06666667f;
constexpr uint32_t kHeadRounding = 32;
// The low twelve bits of the float in pos[0] double as a random phase under kPrtFlag_RandomPhase.
// FstPart_AddParticles stores them and FstPart_GetLifetime reads them back.
constexpr uint32_t kPhaseBits = 0xFFFu;
constexpr uint32_t kSeqFlag_DrawAxes = 1u << 30;
constexpr uint16_t kColourWordUnit = 0x4210;  // 16, 16, 16: each channel 1.0

// Works for a step that is not a power of two as well: 33 rounded to 32 gives 64, and 32 stays 32.
// The step must not be zero.
uint32_t RoundUp(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }
// The bit count must lie in 1..31, because a count of 0 would shift a 32-bit word by 32, which is
// undefined. The callers rotate one random word to draw several numbers from it.
uint32_t Rotate(uint32_t w, int bits) { return (w << bits) | (w >> (32 - bits)); }
float R(uint32_t w) { return VFXRandomToFloat(w); }
// Truncates towards zero, so a negative input keeps its sign: -1.25 gives -0.25, not 0.75.
float Frac(float x) { return x - std::trunc(x); }

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

vec4flt Translation(const mat44flt& m) {
    vec4flt v;
    vec4flt_Set(m.m[12], m.m[13], m.m[14], 1.0f, &v);
    return v;
}

// A channel of the colour word: multipliers in units of 1/16, five bits each.
uint32_t ColourChannel(float value) {
    // 1.0 becomes 16, and 2.0 or more saturates at 31, so a channel can brighten to 31/16 at most.
    // The clamp also keeps a large or negative value from spilling into the neighbouring channels
    // of the packed word.
    const int32_t v = FloatToInt(value * 16.0f);
    return static_cast<uint32_t>(std::clamp(v, 0, 31));
}

// A colour of 0..255 scaled to five bits (0..31).
uint32_t ColourBits(float scaled) { return static_cast<uint32_t>(FloatToInt(scaled)) & 31u; }

}  // namespace

// Builds the system in two stages: FstPart_CreateSystem reads the init and sets up the particle
// memory, then effect and entity particles look up by name what they spawn. A failed lookup does
// not discard the system; it leaves the target null, which marks the effect as finished.
TEffectParticleSystem::TEffectParticleSystem(CreateParams* params, void* data)
    : TEffect(params),
      state(0),
      alpha(1.0f),
      factor(0.6f),
      lastDt(0.0f),
      burstTimer(0.0f),
      age(0.0f),
      emitted(0),
      died(0),
      packets(0),
      bufferToUpdate(0),
      type(0),
      treeNode(0),
      capacity(0),
      target(nullptr),
      fi{{0, 0}, {0, 0}},
      emitterColour{},
      samplePosition{},
      sampleSpacing(0.0f),
      previousPosition{},
      sweep(0.0f),
      sweepRate(0.5f),
      angleX(0.0f),
      angleY(0.0f),
      interval(0.0f),
      countScale(1.0f),
      currentRadius(0.0f),
      radiusSpeed(0.0f),
      pPartA(nullptr),
      pPartB(nullptr),
      path(nullptr),
      objects(nullptr) {
    // On failure the caller learns of it through the discard mark, and the constructor leaves
    // before the target lookup, without the constructed bit.
    if (!FstPart_CreateSystem(data)) {
        params->discard = 1;
        return;
    }
    // Without the follow bit FstPart_InitParticle takes each newborn through the world matrix
    // once, so the particles stay behind when the emitter moves.
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_WorldSpace)
        effectFlags &= ~kSFXEffectFlag_FollowLocal;
    // Has to come after FstPart_CreateSystem, which starts by clearing the whole state word.
    state |= kPrtState_Constructed;
    const VFXGuid name = VFXGuidFromBytes(pPartA + TFastParticleInitPartA::name);
    if (type == kParticleType_Effect) {
        target = FindEffectInitByName(name);
        if (target == nullptr) Pyra::ReportWarning("TEffectParticleSystem: cannot find init", name);
    } else if (type == kParticleType_Entity) {
        target = VFXGlue_FindFXObject(pPartA + TFastParticleInitPartA::name);
        if (target == nullptr) Pyra::ReportWarning("TEffectParticleSystem: cannot find fxobject", name);
    }
    if (target == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}

TEffectParticleSystem::~TEffectParticleSystem() { FstPart_Destroy(); }

// Reads the init into the members, lays out the packets behind the object and, if asked, fills the
// ring with particles that already have an age. Returns false for a particle limit below one, a
// missing texture, a missing pool or a pool that yields no packet at all.
bool TEffectParticleSystem::FstPart_CreateSystem(void* data) {
    state = 0;
    pPartA = PartAOf(data);
    pPartB = PartBOf(data);
    alpha = 1.0f;
    type = pPartA[TFastParticleInitPartA::particleType];
    factor = 0.6f;
    path = nullptr;
    const int32_t n = ReadA<int16_t>(TFastParticleInitPartA::maxParticles);
    if (n < 1) {
        Pyra::ReportWarning("FstPart_CreateSystem: A system must have a least one particle!\n");
        return false;
    }
    target = nullptr;
    if ((type == kParticleType_Fast || type == kParticleType_Sprite) && !FstPart_GetTextureInfo()) return false;
    // Rounds up, so a last packet that is only partly needed still counts.
    int32_t p = (n + TFastParticlePacket::kSlots - 1) / TFastParticlePacket::kSlots;
    uint32_t initFlags;
    std::memcpy(&initFlags, static_cast<uint8_t*>(data) + kFlags, 4);
    // Carried packets lie in the same block as this object; without the bit they come from the
    // shared pool further down.
    if (initFlags & kPrtInitFlag_Carried) state |= kPrtState_Carried;

    angleX = ReadA<float>(TFastParticleInitPartA::rotationX);
    angleY = ReadA<float>(TFastParticleInitPartA::rotationY);
    interval = ReadA<float>(TFastParticleInitPartA::burstInterval);
    capacity = static_cast<int16_t>(n);
    countScale = 1.0f;
    currentRadius = ReadA<float>(TFastParticleInitPartA::radius);
    radiusSpeed = ReadA<float>(TFastParticleInitPartA::radiusSpeed);
    // A follower emits on request from its leader. The positive interval keeps it out of the
    // one-shot case below and past the check in FstPart_EmitBurst that refuses a second burst when
    // the interval is negative.
    if (effectFlags & kSFXEffectFlag_Follower) {
        state |= kPrtState_Stopped;
        interval = 1.0f;
    }
    const float lifetime = ReadA<float>(TFastParticleInitPartA::lifetime);
    // A negative interval with mortal particles means a single burst: the interval becomes 0 and
    // FstPart_Update stops the system once it has emitted. Otherwise a system with neither a total
    // nor a duration has nothing to end it and is marked endless.
    if (interval < 0.0f && lifetime > 0.0f) {
        interval = 0.0f;
        state |= kPrtState_OneShot;
    } else if (ReadA<int16_t>(TFastParticleInitPartA::maxTotal) < 1 &&
               ReadA<float>(TFastParticleInitPartA::duration) <= 0.0f) {
        effectFlags |= kSFXEffectFlag_Endless;
    }

    age = 0.0f;
    // A step of zero writes the axes for the starting angles without turning them. It leaves the
    // translation elements alone, so the offset added below survives this and later rotations.
    FstPart_UpdateEmitterRotation(0.0f);
    float offset[3];
    VFXInitReadFloats(pPartA, TFastParticleInitPartA::offset, offset, 3);
    for (int i = 0; i < 3; ++i) localMatrix.m[12 + i] += offset[i];
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_Trail) ComputeWorldMatrix();
    previousPosition = Translation(worldMatrix);
    // While this is zero FstPart_InitParticle skips the trail and the inherited velocity, as there
    // is no frame yet over which the emitter could have moved.
    lastDt = 0.0f;
    bufferToUpdate = 0;
    emitted = 0;
    died = 0;
    burstTimer = 0.0f;
    state |= kPrtState_Empty;
    sweep = 0.0f;
    sweepRate = 0.5f;
    treeNode = 0;
    vec4flt_Set(1.0f, 1.0f, 1.0f, 1.0f, &emitterColour);
    // The scale for resampling the emitter colour: FstPart_Update takes a new sample once the
    // emitter has moved more than a tenth of it.
    sampleSpacing =
        std::max(pSeq->pInit != nullptr ? pSeq->pInit->Size() : 0.0f, ReadA<float>(TFastParticleInitPartA::radius));
    fi[0] = {0, 0};
    fi[1] = {0, 0};

    TFastParticlePacket** list = Packets();
    // The packet pointers and, for spawning types, the object slots sit directly behind this
    // object. The size of that head depends on the packet count, so it is worked out before a
    // short pool can lower the count.
    const uint32_t head = HeadBytes(p, type);
    if (state & kPrtState_Carried) {
        uint8_t* base = reinterpret_cast<uint8_t*>(this) + RoundUp(head, kHeadRounding);
        for (int32_t i = 0; i < p; ++i) list[i] = reinterpret_cast<TFastParticlePacket*>(base + i * kPacketBytes);
    } else {
        if (gFastParticlePacketsPool == nullptr) return false;
        int32_t k = 0;
        // Takes packets until there are enough or the pool returns null. A partial result is
        // accepted: the count drops to what was obtained, and the capacity set from it below makes
        // the ring smaller to match.
        while (k < p && (list[k] = static_cast<TFastParticlePacket*>(VFXGlue_PoolAlloc(gFastParticlePacketsPool))) != nullptr)
            ++k;
        if (k < p) {
            Pyra::ReportWarning("A system needing %d packets of %d particles only got %d packets!!!", p,
                                TFastParticlePacket::kSlots, k);
            p = k;
        }
    }
    // Marks each slot as unfilled, so that the first birth in it runs the full initialisation and
    // later births reuse the record.
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_InitOnce)
        for (int32_t i = 0; i < p; ++i)
            for (TFastParticleBirth& rec : list[i]->birth) rec.angle = kUninitialisedAngle;
    if (p == 0) {
        Pyra::ReportWarning("FstPart_CreateSystem: invalid # packets!\n");
        return false;
    }
    packets = static_cast<int16_t>(p);
    // The ring wraps at whole packets, so the capacity can exceed maxParticles. FstPart_EmitBurst
    // therefore limits the live count by the smaller of the two.
    capacity = static_cast<int16_t>(p * TFastParticlePacket::kSlots);
    if (type == kParticleType_Effect || type == kParticleType_Entity) {
        const uint32_t at = RoundUp(static_cast<uint32_t>(sizeof(TEffectParticleSystem) + p * sizeof(TFastParticlePacket*)),
                                    alignof(ObjectSlot));
        // The slots follow the pointers of the packets planned; a short pool
        // leaves the last ones unused.
        objects = reinterpret_cast<ObjectSlot*>(reinterpret_cast<uint8_t*>(this) + at);
        // The slots lie in raw memory behind the pointers, so they are constructed in place and
        // nothing is allocated here.
        for (int32_t i = 0; i < capacity; ++i) new (&objects[i]) ObjectSlot();
    }

    // Prewarming makes the system look as if it had been running for a while. It is limited to the
    // two types without an object per particle. The world matrix is computed first because newborn
    // particles may be placed with it.
    if ((ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_Prewarm) &&
        (type == kParticleType_Fast || type == kParticleType_Distortion) && !(effectFlags & kSFXEffectFlag_Follower)) {
        ComputeWorldMatrix();
        int32_t bursts = 1;
        float remaining = 0.0f;
        bool consumed = false;
        const int16_t maxTotal = ReadA<int16_t>(TFastParticleInitPartA::maxTotal);
        // Mortal particles: the bursts run from the oldest to the youngest, which keeps the ring
        // in birth order. With a lifetime of 2 and a fixed interval of 0.5 the starting ages are
        // 2.0, 1.5, 1.0 and 0.5. The count of 1000 is only a ceiling, and a full ring ends the
        // loop earlier.
        if (interval > 0.0f && lifetime > 0.0f) {
            bursts = 1000;
            remaining = lifetime;
            // Particles without a lifetime and without a total would have no natural stopping
            // point, so they are not prewarmed.
            consumed = true;
        } else if (interval > 0.0f && maxTotal < 1) {
            bursts = 0;
        } else if (interval > 0.0f) {
            // Particles that live for ever but have a total: enough bursts to reach it, rounded
            // up. A total of 10 with 4 per burst gives 3 bursts.
            const int32_t c = FloatToInt((VFXRand01() * ReadA<int16_t>(TFastParticleInitPartA::burstCountRange) +
                                          ReadA<int16_t>(TFastParticleInitPartA::burstCount)) *
                                         countScale);
            // A burst that truncates to nothing gives no bursts at all.
            bursts = c > 0 ? (maxTotal + c - 1) / c : 0;
        }
        // With a non-positive interval one burst is planned and the remaining time is 0, so the
        // loop then runs just for particles without a lifetime.
        while (bursts > 0 && (lifetime <= 0.0f || remaining > 0.001f)) {
            int32_t added = 0;
            const float i = FstPart_EmitBurst(fi[0].nbUsed, remaining, &added);
            // FstPart_EmitBurst adds its interval to the timer on each call. Clearing it lets the
            // first real update emit at once instead of waiting out the prewarmed intervals.
            burstTimer = 0.0f;
            if (i <= 0.0f) break;
            if (consumed) remaining -= i;
            --bursts;
        }
        lastDt = 0.0f;
        burstTimer = 0.0f;
    }
    return true;
}

// Decides how many particles the next burst gets and moves the timer on. The result is the time to
// the following burst, and the callers stop looping at zero or less. A zero interval also returns
// 0 after a successful burst, so the number of births has to be read from added.
float TEffectParticleSystem::FstPart_EmitBurst(int32_t live, float ageOffset, int32_t* added) {
    *added = 0;
    VFXRCBase* context = pSeq->pcontext.Get();
    // The path is fetched at the first burst that finds one and then kept with a reference of its
    // own.
    if (path == nullptr && context != nullptr) {
        path = context->GetSplinePath();
        SplinePath_AddRef(path);
    }
    // A negative interval allows one burst until Restart clears the emitted bit.
    if (interval < 0.0f && (state & kPrtState_Emitted)) return 0.0f;
    const uint32_t flags = ReadA<uint32_t>(TFastParticleInitPartA::flags);
    float i = interval;
    // The random factor runs from intervalRange to intervalRange + 1. With an interval of 2 and a
    // range of 0.5 the wait lies between 1 and 3.
    if (flags & kPrtFlag_RandomInterval)
        i = (VFXRand01() + ReadA<float>(TFastParticleInitPartA::intervalRange)) * interval;
    int32_t c = FloatToInt((VFXRand01() * ReadA<int16_t>(TFastParticleInitPartA::burstCountRange) +
                            ReadA<int16_t>(TFastParticleInitPartA::burstCount)) *
                           countScale);
    // Added rather than assigned, so an overshoot carries over and the average rate holds: a timer
    // at -0.02 with an interval of 0.1 becomes 0.08. It moves on even if the checks below then
    // emit nothing.
    burstTimer += i;
    // Never more than the ring has room for, also when the pool gave fewer
    // packets than maxParticles needs.
    const int32_t room = std::min<int32_t>(ReadA<int16_t>(TFastParticleInitPartA::maxParticles), capacity) - live;
    c = std::min(c, room);
    // While a request is being served its count caps the burst, unless the init lifts that limit.
    if (gpParticleEmitRequest != nullptr &&
        !(ReadA<uint32_t>(TFastParticleInitPartA::flags2) & kPrtFlag2_RequestUnlimited))
        c = std::min(c, gpParticleEmitRequest->count);
    const int16_t maxTotal = ReadA<int16_t>(TFastParticleInitPartA::maxTotal);
    // A negative total means no limit. The total is tested before the burst and does not trim it,
    // so a total of 10 with bursts of 4 ends at 12.
    if (c == 0 || (maxTotal >= 0 && emitted >= maxTotal)) return 0.0f;
    // A stopped system still returns its interval and keeps its timer running, but adds nothing.
    if (!(state & kPrtState_Stopped)) *added = FstPart_AddParticles(c, ageOffset);
    return i;
}

// Appends particles at the tail of the ring and returns how many were really added. The caller
// must have made sure of room. A full ring or a failed object ends the burst early.
int32_t TEffectParticleSystem::FstPart_AddParticles(int32_t count, float a) {
    if (count < 1) return 0;
    const uint32_t flags = ReadA<uint32_t>(TFastParticleInitPartA::flags);
    const uint32_t flags2 = ReadA<uint32_t>(TFastParticleInitPartA::flags2);
    if (flags2 & kPrtFlag2_NoAgeOffset) a = 0.0f;
    const uint8_t flagBitMode = pPartA[TFastParticleInitPartA::flagBitMode];
    // The top bit of the colour word is a flag beside the three five-bit channels: mode 1 sets it
    // for the whole burst, mode 2 draws it per particle further down, and other modes leave it
    // clear.
    uint32_t f = flagBitMode == 1 ? 0x8000u : 0u;
    uint16_t k = kColourWordUnit;
    VFXRCBase* context = pSeq->pcontext.Get();
    float c[4];
    // The factor takes 255 to about 31.7, near the top of a five-bit channel. The first component
    // goes into the low bits. This word is used when no colour flag of the init replaces it below.
    if (context != nullptr && context->GetColour(&c[0], &c[1], &c[2], &c[3]))
        k = static_cast<uint16_t>(ColourBits(0.124375f * c[2]) << 10 | ColourBits(0.124375f * c[1]) << 5 |
                                  ColourBits(0.124375f * c[0]));
    float t = 0.0f;
    const float step = 1.0f / static_cast<float>(count);
    state |= kPrtState_Emitted;
    state &= ~kPrtState_Empty;
    const int32_t cap = capacity;
    // The tail is the first live slot plus the live count, wrapped once: with a capacity of 32,
    // first 30 and 10 live, the next birth goes into slot 8.
    int32_t current = fi[0].first + fi[0].nbUsed;
    if (current >= cap) current -= cap;
    const int32_t nbParticles = count;
    const int32_t maxParticles = ReadA<int16_t>(TFastParticleInitPartA::maxParticles);
    ZU_ASSERT_MSG(fi[bufferToUpdate].nbUsed+nbParticles <= maxParticles,
                  "overflow in the particle fifo, can't add that many...");
    const int32_t currentFirstUsed = fi[0].first;
    const float spin = ReadA<float>(TFastParticleInitPartA::spin);
    const float angle = ReadA<float>(TFastParticleInitPartA::angle);
    const float size = ReadA<float>(TFastParticleInitPartA::size);
    const float sizeMax = ReadB<float>(TFastParticleInitPartB::sizeMax);
    float colour[3], colourRange[3];
    VFXInitReadFloats(pPartA, TFastParticleInitPartA::colour, colour, 3);
    VFXInitReadFloats(pPartA, TFastParticleInitPartA::colourRange, colourRange, 3);
    const float* emitter = &emitterColour.x;
    int32_t added = 0;
    for (; added < count; ++added) {
        const int32_t nbAddedParticles = added;
        ZU_ASSERT_MSG(current!=currentFirstUsed || nbAddedParticles==0, "overflow in the particle fifo, can't add...");
        // Come round to the oldest live particle, the ring is full: it stops
        // rather than write over it.
        if (current == currentFirstUsed && added > 0) break;
        TFastParticlePacket* packet = PacketOf(current);
        const int32_t slot = current % TFastParticlePacket::kSlots;
        // Set even when the record is reused, so an init-once slot plays the same birth again from
        // the new age.
        packet->age[slot] = a;
        TFastParticleBirth* rec = &packet->birth[slot];
        // Under kPrtFlag_InitOnce a slot that has been filled keeps its position, velocity, angle,
        // size, alpha rate and colour.
        if (!((flags & kPrtFlag_InitOnce) && rec->angle != kUninitialisedAngle)) {
            FstPart_InitParticle(rec, t, step);
            if (const VFXEmitRequest* q = gpParticleEmitRequest) {
                // The requested position replaces the computed one after the world transform, so
                // it is taken as it stands, without the radius, offset or path of this system.
                if (q->position != nullptr) std::memcpy(rec->pos, q->position, sizeof rec->pos);
                if (q->velocity != nullptr) {
                    const float s =
                        ReadA<float>(TFastParticleInitPartA::speed) + ReadA<float>(TFastParticleInitPartA::speedRange);
                    // With bit 0 set the requested velocity is scaled and added to the particle's
                    // own: a speed of 2 and a range of 1 add three times the request. Otherwise it
                    // replaces the velocity.
                    for (int i = 0; i < 3; ++i) rec->vel[i] = (q->flags & 1) ? rec->vel[i] + q->velocity[i] * s : q->velocity[i];
                }
                if (q->speedScale != nullptr)
                    for (float& v : rec->vel) v *= *q->speedScale;
            }
            if (flags & kPrtFlag_RandomPhase)
                rec->pos[0] = FromBits((Bits(rec->pos[0]) & ~kPhaseBits) | (VFXGlue_Random() & kPhaseBits));

            const float speed = std::sqrt(rec->vel[0] * rec->vel[0] + rec->vel[1] * rec->vel[1] + rec->vel[2] * rec->vel[2]);
            if (type == kParticleType_Fast && (flags & kPrtFlag_AlongVelocity)) {
                VFXCameraList& cameras = VFXGlue_GetCameraList();
                // Turns the particle to its direction of travel as the first camera sees it, using
                // the velocity along the first two view axes. When it is almost at rest or there
                // is no camera, the angle of 1 and spin of 0 from FstPart_InitParticle stay.
                if (speed > 0.01f && cameras.n > 0) {
                    mat44flt view;
                    VFXGlue_GetCameraMatrix(cameras.cameras[0], &view);
                    const float d[3] = {rec->vel[0] / speed, rec->vel[1] / speed, rec->vel[2] / speed};
                    const float x = d[0] * view.m[0] + d[1] * view.m[1] + d[2] * view.m[2];
                    const float y = d[0] * view.m[4] + d[1] * view.m[5] + d[2] * view.m[6];
                    rec->angle = -std::atan2(x, y) + angle;
                    rec->spin = (flags & kPrtFlag_RandomSpin) ? -spin : -spin * x;
                }
            } else {
                // Three cases: the fixed angle, a random one within angleRange to either side of
                // it, or one from the full turn that ignores the fixed angle.
                if (!(flags & kPrtFlag_RandomAngle))
                    rec->angle = angle;
                else if (flags & kPrtFlag_SymmetricAngle)
                    rec->angle = (0.5f - VFXRand01()) * 2.0f * ReadA<float>(TFastParticleInitPartA::angleRange) + angle;
                else
                    rec->angle = VFXRand01() * kTwoPi;
                // A random spin runs from zero to the given value if one-sided, otherwise from
                // minus to plus that value.
                if (!(flags & kPrtFlag_RandomSpin))
                    rec->spin = spin;
                else if (flags & kPrtFlag_OneSidedSpin)
                    rec->spin = spin * VFXRand01();
                else
                    rec->spin = spin * (1.0f - 2.0f * VFXRand01());
            }

            float s = size;
            // The spread goes by position in the burst. The fraction starts at 0 and stops one
            // step short of 1, so 4 particles get 0, 0.25, 0.5 and 0.75 of the way and none
            // reaches sizeMax.
            if (flags & kPrtFlag_BurstSpread)
                s = (sizeMax - size) * t + size;
            else if (flags & kPrtFlag_RandomSize)
                s = size + VFXRand01() * ReadA<float>(TFastParticleInitPartA::sizeRange);
            if (context != nullptr) s *= context->GetScale();
            packet->size[slot] = s;

            float rate = ReadB<float>(TFastParticleInitPartB::alphaRate);
            if (flags & kPrtFlag_RandomAlphaRate)
                rate += (1.0f - 2.0f * VFXRand01()) * ReadA<float>(TFastParticleInitPartA::alphaRateRange);
            packet->alphaRate[slot] = rate;

            if (flagBitMode == 2) f = VFXGlue_Random() & 0x8000u;

            uint32_t word = k;
            if (flags & (kPrtFlag_BurstSpread | kPrtFlag_EmitterColour | kPrtFlag_RandomColour | kPrtFlag_RandomGrey)) {
                float ch[3];
                // The order of these tests sets the priority: burst spread, then emitter colour,
                // then random. In a spread colourRange is the end colour, while in the other two
                // cases it is an amount added on top of the base colour.
                if (flags & kPrtFlag_BurstSpread) {
                    for (int i = 0; i < 3; ++i) ch[i] = colour[i] + (colourRange[i] - colour[i]) * t;
                } else if (flags & kPrtFlag_EmitterColour) {
                    for (int i = 0; i < 3; ++i) ch[i] = colourRange[i] * emitter[i] + colour[i];
                } else {
                    // Grey uses one random number for the three channels so that the hue holds. If
                    // both random flags are set, independent channels win.
                    const bool grey = (flags & (kPrtFlag_RandomColour | kPrtFlag_RandomGrey)) == kPrtFlag_RandomGrey;
                    float r[3];
                    r[0] = VFXRand01();
                    r[1] = grey ? r[0] : VFXRand01();
                    r[2] = grey ? r[0] : VFXRand01();
                    for (int i = 0; i < 3; ++i) ch[i] = colourRange[i] * r[i] + colour[i];
                }
                word = ColourChannel(ch[0]) | ColourChannel(ch[1]) << 5 | ColourChannel(ch[2]) << 10;
            }
            packet->colour[slot] = static_cast<uint16_t>(f | word);
        }
        // A leader tells its followers of each birth here, unless it reports deaths instead. The
        // request lives on the stack and points into the birth record, so it is valid for the
        // duration of the call.
        if ((effectFlags & kSFXEffectFlag_Leader) && !(flags2 & kPrtFlag2_DeathEvents)) {
            VFXEmitRequest birth{0, (flags2 & kPrtFlag2_EventNoPosition) ? nullptr : rec->pos,
                                 (flags2 & kPrtFlag2_EventNoVelocity) ? nullptr : rec->vel, nullptr, a, 1};
            pSeq->OnChainedRequestFollowers(argument, reinterpret_cast<uintptr_t>(&birth));
        }
        // The break comes before the counter moves, so a particle whose object could not be made
        // is not counted and its slot is the next one to be filled.
        if ((type == kParticleType_Effect || type == kParticleType_Entity || type == kParticleType_Sprite) &&
            !FstPart_CreateObject(current))
            break;
        t += step;
        if (++current >= cap) current = 0;
    }
    // The live count changes once, after the loop. Until then the ring still shows its state from
    // before the burst.
    fi[0].nbUsed = static_cast<uint16_t>(fi[0].nbUsed + added);
    emitted += added;
    return added;
}

// Places one newborn: direction and radius first, then the box or ball offset, then a point from
// the emitter tree or path, then the world transform and last the emitter's own motion. The order
// matters, since the earlier steps work in emitter space and the motion is a world displacement. t
// is the particle's fraction of the burst and step the distance between two fractions.
void TEffectParticleSystem::FstPart_InitParticle(TFastParticleBirth* rec, float t, float step) {
    const uint32_t flags = ReadA<uint32_t>(TFastParticleInitPartA::flags);
    const uint32_t flags2 = ReadA<uint32_t>(TFastParticleInitPartA::flags2);
    const uint32_t r0 = VFXGlue_Random();
    float v = ReadA<float>(TFastParticleInitPartA::speed);
    if (flags & kPrtFlag_RandomSpeed) v = R(r0) * ReadA<float>(TFastParticleInitPartA::speedRange) + v;
    const float radiusRange = ReadA<float>(TFastParticleInitPartA::radiusRange);
    float rad = currentRadius;
    if (flags & kPrtFlag_RandomRadius) {
        float u = R(Rotate(r0, 16));
        // The square root spreads points evenly over a disc. Without it they crowd at the centre:
        // with an inner radius of 0, a quarter of them should fall inside half the range, and the
        // root of 0.25 is 0.5.
        if (flags & kPrtFlag_SqrtRadius) u = std::sqrt(u);
        rad = u * radiusRange + currentRadius;
    } else if (flags & kPrtFlag_BurstSpread) {
        rad = t * radiusRange + currentRadius;
    }
    const uint32_t r1 = VFXGlue_Random();
    const float azimuthRange = ReadA<float>(TFastParticleInitPartA::azimuthRange);
    const float elevation = ReadA<float>(TFastParticleInitPartA::elevation);
    const float elevationRange = ReadA<float>(TFastParticleInitPartA::elevationRange);
    float az = (flags2 & kPrtFlag2_AzimuthSpread) ? t * azimuthRange : R(r1) * azimuthRange;
    float el = elevation;
    if (flags & kPrtFlag_RandomElevation)
        el = R(Rotate(r1, 16)) * elevationRange + elevation;
    else if (flags2 & kPrtFlag2_ElevationSpread)
        el = t * elevationRange + elevation;
    // Replaces the angles above with a regular pattern over the patch of sphere. It steps in the
    // sine of the elevation, where equal steps cover equal areas. For 100 particles, a full turn
    // and elevations from 0 to a quarter turn, t = 0.25 gives 0.997 of the turn and a sine of
    // 0.267, about 15 degrees up.
    if (flags2 & kPrtFlag2_Lattice) {
        const float S = std::sin(elevation + elevationRange) - std::sin(elevation);
        const float m = std::fabs(step * azimuthRange * S);
        // A patch without area would make the scale below blow up, so its particles share one
        // direction.
        if (m <= 1e-12f) {
            az = el = 0.0f;
        } else {
            const float q = 1.0f / std::sqrt(m + kTinyFloat);
            az = Frac(t * S * q) * azimuthRange;
            const float s = std::clamp(std::sin(elevation) + Frac(t * azimuthRange * q) * S, -1.0f, 1.0f);
            el = std::asin(s);
        }
    }
    const float ce = std::cos(el);
    // Elevation is measured from the xz plane towards y. Angles of 0 point along x, and an
    // elevation of a quarter turn points along y. Position and velocity share this direction, so
    // particles move straight out from the centre.
    const float dir[3] = {ce * std::cos(az), std::sin(el), ce * std::sin(az)};
    for (int i = 0; i < 3; ++i) {
        rec->pos[i] = rad * dir[i];
        rec->vel[i] = v * dir[i];
    }
    // Defaults for the case where FstPart_AddParticles cannot align the particle with its
    // velocity. The angle also overwrites the marker of an unfilled record.
    rec->angle = 1.0f;
    rec->spin = 0.0f;

    if (flags & kPrtFlag_Offset) {
        float u[3];
        const float offsetY = ReadA<float>(TFastParticleInitPartA::offsetY);
        // A hollow shape borrows radiusRange as the size of its empty core, measured against
        // offsetY: 1 against 4 gives a core of 0.25.
        const bool hollow = (flags2 & kPrtFlag2_Hollow) && offsetY != 0.0f && radiusRange < offsetY;
        const float h = hollow ? radiusRange / offsetY : 0.0f;
        const uint32_t r2 = VFXGlue_Random();
        if (!(flags & kPrtFlag_OffsetBall)) {
            u[0] = R(r2);
            u[1] = R(Rotate(r2, 8));
            u[2] = R(Rotate(r2, 16));
            // A point lies in the core only if the three coordinates are all inside it, so moving
            // one of them out is enough. With a core of 0.25 a coordinate of 0.1 becomes 0.325.
            // This works on magnitudes and so comes before the signs are drawn.
            if (hollow && u[0] < h && u[1] < h && u[2] < h) {
                float& moved = (r2 & (1u << 16)) ? u[1] : ((r2 & (1u << 17)) ? u[0] : u[2]);
                moved = (1.0f - h) * moved + h;
            }
            const uint32_t r3 = VFXGlue_Random();
            if (!(r3 & (1u << 1))) u[0] = -u[0];
            if (!(r3 & (1u << 25))) u[1] = -u[1];
            if (!(r3 & (1u << 17))) u[2] = -u[2];
            // The burst is layered evenly in height: 4 particles lie at -1, -0.5, 0 and 0.5 of
            // offsetY.
            if (flags & kPrtFlag_BurstSpread) u[1] = 2.0f * t - 1.0f;
        } else {
            const float a = kTwoPi * R(r2), b = kTwoPi * R(Rotate(r2, 16));
            if (!(flags & kPrtFlag_BallFilled)) {
                // An ellipsoid without height becomes a ring in the xz plane instead of a surface
                // squashed flat.
                if (offsetY == 0.0f) {
                    u[0] = std::cos(a), u[1] = 0.0f, u[2] = std::sin(a);
                } else {
                    u[0] = std::sin(b) * std::cos(a), u[1] = std::cos(b), u[2] = std::sin(b) * std::sin(a);
                }
            } else {
                float q = R(VFXGlue_Random());
                if (hollow && q < h) q = (1.0f - h) * q + h;
                u[0] = q * std::sin(b) * std::cos(a), u[1] = q * std::cos(b), u[2] = q * std::sin(b) * std::sin(a);
            }
            // Particles fly out along their offset unless the random elevation chose a direction.
            // In a filled ball the offset is shorter than 1, so those near the centre start
            // slower.
            if (!(flags & kPrtFlag_RandomElevation))
                for (int i = 0; i < 3; ++i) rec->vel[i] = v * u[i];
        }
        rec->pos[0] += u[0] * ReadA<float>(TFastParticleInitPartA::offsetX);
        rec->pos[1] += u[1] * offsetY;
        rec->pos[2] += u[2] * ReadA<float>(TFastParticleInitPartA::offsetZ);
    }

    // The tree takes precedence over the path. The point comes from the node that FstPart_Update
    // currently sweeps over, and is added while the position is still in emitter space.
    if ((flags & kPrtFlag_EmitterTree) && pSeq->attachMode == kAttach_EmitterTree && pSeq->pEmitterTree != nullptr) {
        vec4flt point;
        SFXHub_GetRandomEmitterPoint(pSeq->pEmitterTree, &point, treeNode);
        rec->pos[0] += point.x, rec->pos[1] += point.y, rec->pos[2] += point.z;
    } else if (path != nullptr) {
        float start, end;
        SplinePath_GetTimeRange(path, &start, &end);
        float span = end - start;
        float lo = end - span;
        // The part of the path before time zero is left out: a range from -1 to 3 is sampled from
        // 0 to 3.
        if (lo < 0.0f) {
            lo = 0.0f;
            span = end;
        }
        float point[3];
        SplinePath_EvaluateAtTime(path, VFXRand01() * span + lo, point);
        for (int i = 0; i < 3; ++i) rec->pos[i] += point[i];
    }

    // The position takes rotation and translation, the velocity only the rotation. Particles that
    // follow the emitter skip this and stay in its space.
    if (!(effectFlags & kSFXEffectFlag_FollowLocal)) {
        const vec4flt p = {{rec->pos[0], rec->pos[1], rec->pos[2]}, 1.0f};
        vec4flt moved;
        mat44flt_TransformVec4(&worldMatrix, &p, &moved);
        const vec3flt d = {rec->vel[0], rec->vel[1], rec->vel[2]};
        vec3flt turned;
        mat44flt_RotateVector(&worldMatrix, &d, &turned);
        rec->pos[0] = moved.x, rec->pos[1] = moved.y, rec->pos[2] = moved.z;
        rec->vel[0] = turned.x, rec->vel[1] = turned.y, rec->vel[2] = turned.z;
    }

    if (lastDt > 1e-5f) {
        const float d[3] = {worldMatrix.m[12] - previousPosition.x, worldMatrix.m[13] - previousPosition.y,
                            worldMatrix.m[14] - previousPosition.z};
        // Puts the particle back by a random part of the way the emitter moved since the last
        // update, which fills the gap a fast emitter would leave between frames.
        if (flags & kPrtFlag_Trail) {
            const float r = -VFXRand01();
            for (int i = 0; i < 3; ++i) rec->pos[i] += d[i] * r;
        }
        if (flags2 & kPrtFlag2_InheritVelocity) {
            // Dividing by the frame time turns the displacement into a velocity. A move of 0.5 in
            // 0.1 seconds with a factor of 0.2 adds 1.0.
            const float s = ReadA<float>(TFastParticleInitPartA::inheritVelocity) / lastDt;
            for (int i = 0; i < 3; ++i) rec->vel[i] += d[i] * s;
        }
    }
}

// Extends the lifetime to the end of the phase period it falls in. With a rate of 2, a period of
// 0.5 and a lifetime of 1.2, two whole periods fit and the result is 1.5. The lifetime must be
// positive.
float TEffectParticleSystem::FstPart_GetLifetime(const TFastParticlePacket* packet, int32_t slot) const {
    const float lifetime = ReadA<float>(TFastParticleInitPartA::lifetime);
    ZU_ASSERT(lifetime > 0.f);
    const float phaseRate = ReadA<float>(TFastParticleInitPartA::phaseRate);
    const float phasePeriod = ReadA<float>(TFastParticleInitPartA::phasePeriod);
    const float n = std::trunc(lifetime * phaseRate);
    float T = (n + 1.0f) * phasePeriod;
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags) & kPrtFlag_RandomPhase) {
        // The factor is 1/4095, which maps the twelve bits to 0..1. What the particle has already
        // used of its first period is taken off: in the example above a phase of 0.7 is 0.2 into a
        // period, so 1.5 becomes 1.3. Code that rewrites pos[0] must keep these bits or the
        // lifetime changes.
        const float p = static_cast<float>(Bits(packet->birth[slot].pos[0]) & kPhaseBits) * 0.00024420026f;
        T = T - (p - std::trunc(p * phaseRate) * phasePeriod);
    }
    return std::max(T, 0.0f);
}

// Advances the system by one frame and returns whether it is done. Existing particles age before
// new ones are emitted, so a newborn keeps its starting age until the next update.
bool TEffectParticleSystem::FstPart_Update(float dt) {
    if (effectFlags & kSFXEffectFlag_Follower) state |= kPrtState_Stopped;
    VFXRCBase* context = pSeq->pcontext.Get();
    float c[4];
    if (context != nullptr && context->GetColour(&c[0], &c[1], &c[2], &c[3])) alpha = c[3];
    age += dt;
    const float duration = ReadA<float>(TFastParticleInitPartA::duration);
    // Stop sets the one-shot bit, so this branch is taken once when the duration runs out.
    if (duration > 0.0f && !(state & (kPrtState_OneShot | kPrtState_Stopped)) && age >= duration) {
        FstPart_StopEmitting();
        Stop();
    }
    const float killTime = ReadA<float>(TFastParticleInitPartA::killTime);
    const bool killAll = killTime > 0.0f && age >= killTime;

    if (radiusSpeed != 0.0f) {
        const float slowTime = ReadA<float>(TFastParticleInitPartA::radiusSlowTime);
        if (slowTime > kTinyFloat) {
            const float start = ReadA<float>(TFastParticleInitPartA::radiusSpeed);
            // The speed falls in a straight line to zero over radiusSlowTime: from 2 over 4
            // seconds, a frame of 0.5 takes off 0.25. The clamp by the sign of the starting speed
            // keeps the radius from turning back.
            radiusSpeed -= dt / slowTime * start;
            radiusSpeed = start > 0.0f ? std::max(radiusSpeed, 0.0f) : std::min(radiusSpeed, 0.0f);
        }
        currentRadius += dt * radiusSpeed;
    }

    const uint32_t flags = ReadA<uint32_t>(TFastParticleInitPartA::flags);
    const uint32_t flags2 = ReadA<uint32_t>(TFastParticleInitPartA::flags2);
    if (flags & kPrtFlag_EmitterColour) {
        const vec4flt here = Translation(worldMatrix);
        if ((state & kPrtState_Constructed) && (state & kPrtState_ColourSampled)) {
            const float dx = here.x - samplePosition.x, dy = here.y - samplePosition.y, dz = here.z - samplePosition.z;
            const float limit = 0.1f * sampleSpacing;
            // Compares squares to avoid a root. Clearing the bit makes the block below take a
            // fresh sample at the new place.
            if (dx * dx + dy * dy + dz * dz > limit * limit) state &= ~kPrtState_ColourSampled;
        }
        if (!(state & kPrtState_ColourSampled)) {
            samplePosition = here;
            FstPart_SampleEmitterColour(&samplePosition, &emitterColour);
            state |= kPrtState_ColourSampled;
        }
    }

    // Ageing: one add and compare per particle; the ring then drops the dead
    // count from its front, in birth order.
    const bool objectsMove = type == kParticleType_Effect || type == kParticleType_Entity || type == kParticleType_Sprite;
    const bool phaseLifetime = (flags2 & kPrtFlag2_PhaseLifetime) != 0;
    const float lifetime = ReadA<float>(TFastParticleInitPartA::lifetime);
    const int32_t cap = capacity;
    int32_t dead = 0;
    TFastParticlePacket* lastPacket = nullptr;
    int32_t lastSlot = 0;
    int32_t index = fi[0].first;
    int32_t left = fi[0].nbUsed;
    while (left > 0) {
        TFastParticlePacket* packet = PacketOf(index);
        const int32_t slot0 = index % TFastParticlePacket::kSlots;
        // A run ends at the end of the packet, of the ring or of the live particles, whichever
        // comes first, so its slots lie side by side in one packet.
        const int32_t run = std::min({left, TFastParticlePacket::kSlots - slot0, cap - index});
        // The short path serves particles that share one lifetime and own no object. A
        // per-particle lifetime, an object or the kill time needs the longer loop below.
        if (!objectsMove && !phaseLifetime && !killAll) {
            float* ages = packet->age + slot0;
            for (int32_t s = 0; s < run; ++s) {
                const float next = ages[s] + dt;
                if (lifetime >= 0.0f && lifetime < next) {
                    ++dead;
                    // The age stops at the lifetime rather than running past it, so a death event
                    // reports the age at which the particle ended.
                    ages[s] = lifetime;
                    lastPacket = packet;
                    lastSlot = slot0 + s;
                } else {
                    ages[s] = next;
                }
            }
        } else {
            for (int32_t s = slot0; s < slot0 + run; ++s) {
                const float next = packet->age[s] + dt;
                const float l = phaseLifetime ? FstPart_GetLifetime(packet, s) : lifetime;
                if ((l >= 0.0f && l < next) || killAll) {
                    ++dead;
                    // The object has to go before the slot leaves the ring, because a later birth
                    // reuses the slot.
                    if (objectsMove) FstPart_ReleaseObject(index + (s - slot0));
                    packet->age[s] = l;
                    lastPacket = packet;
                    lastSlot = s;
                } else {
                    packet->age[s] = next;
                    if (objectsMove) FstPart_UpdateObject(index + (s - slot0), dt);
                }
            }
        }
        left -= run;
        index += run;
        if (index >= cap) index = 0;
    }
    if (dead > 0) {
        int32_t first = fi[0].first + dead;
        if (first >= cap) first -= cap;
        fi[0].first = static_cast<uint16_t>(first);
        fi[0].nbUsed = static_cast<uint16_t>(fi[0].nbUsed - dead);
        died += dead;
        if ((effectFlags & kSFXEffectFlag_Leader) && (flags2 & kPrtFlag2_DeathEvents)) {
            // An immortal particle removed by the kill time carries its negative lifetime as its
            // age here, hence the lower bound of zero.
            float a = std::max(lastPacket->age[lastSlot], 0.0f);
            const bool noPosition = (flags2 & kPrtFlag2_EventNoPosition) != 0;
            const bool noVelocity = (flags2 & kPrtFlag2_EventNoVelocity) != 0;
            if (!(noPosition && noVelocity)) FstPart_AdvanceParticle(lastPacket, lastSlot, a);
            TFastParticleBirth& rec = lastPacket->birth[lastSlot];
            // One request stands for the deaths so far and carries the position and velocity of
            // the last particle found dead.
            VFXEmitRequest request{0, noPosition ? nullptr : rec.pos, noVelocity ? nullptr : rec.vel, nullptr, a, died};
            pSeq->OnChainedRequestFollowers(argument, reinterpret_cast<uintptr_t>(&request));
            // Followers lower the count by what they emitted, and the rest waits for the next
            // deaths: 3 deaths of which 2 were served leave 1.
            died = request.count >= 1 ? request.count : 0;
        }
    }

    if (flags2 & kPrtFlag2_RotatingEmitter) FstPart_UpdateEmitterRotation(dt);

    burstTimer -= dt;
    if (dt != 0.0f && !(pSeq->flags & kSeqFlag_Stopped)) {
        // Limits how much a long frame catches up. With an interval of 0.1 and a frame of 0.25
        // from a timer of 0, two bursts bring it from -0.25 to -0.05, and the remainder is made up
        // later.
        int32_t allowed = dt <= kOneBurstFrame ? 1 : 2;
        while (allowed-- > 0 && burstTimer <= 0.0f) {
            int32_t added = 0;
            if (FstPart_EmitBurst(fi[0].nbUsed, 0.0f, &added) <= 0.0f) break;
        }
    }

    bool done = false;
    // An empty ring alone is not the end, since a system between bursts or before its first one is
    // empty too. It must also have emitted or belong to a stopped sequence, and then have reached
    // its total or, without a total, not be endless.
    if (fi[0].nbUsed == 0 && ((state & kPrtState_Emitted) || (pSeq->flags & kSeqFlag_Stopped))) {
        const int16_t maxTotal = ReadA<int16_t>(TFastParticleInitPartA::maxTotal);
        done = maxTotal < 0 ? !(effectFlags & kSFXEffectFlag_Endless) : emitted >= maxTotal;
    }
    state = done ? state | kPrtState_Empty : state & ~kPrtState_Empty;
    if ((state & kPrtState_OneShot) && (state & kPrtState_Emitted)) state |= kPrtState_Stopped;
    if (done && ((duration <= 0.0f && (state & kPrtState_Emitted)) || (duration > 0.0f && age >= duration)))
        effectFlags |= kSFXEffectFlag_Finished;

    EmitterTree* tree = pSeq->pEmitterTree;
    if ((flags & kPrtFlag_EmitterTree) && pSeq->attachMode == kAttach_EmitterTree && tree != nullptr && sweep < 1.0f) {
        // Moves emission across the tree, two seconds from start to end at the rate of 0.5. The
        // small addition makes rounding fall on the right side: with 5 nodes a sweep of 0.5 gives
        // 2.0005 and so node 2, and 1.0 gives node 4.
        sweep = std::min(sweep + dt * sweepRate, 1.0f);
        const int32_t n = tree->iNumNodes;
        treeNode = static_cast<int16_t>(std::min(static_cast<int32_t>((static_cast<float>(n - 1) + 0.001f) * sweep), n - 1));
    }
    // Has to stay behind the emission above. If it were updated earlier, newborns would see an
    // emitter that had not moved and get neither trail nor inherited velocity.
    previousPosition = Translation(worldMatrix);
    lastDt = dt;
    return done;
}

// Live particles play out. Setting the age to the duration lets the end test in FstPart_Update
// pass as soon as they are gone, even if emission was stopped early.
void TEffectParticleSystem::FstPart_StopEmitting() {
    state |= kPrtState_Stopped;
    age = ReadA<float>(TFastParticleInitPartA::duration);
}

// Writes only the first twelve elements, the axes, so the translation with the emitter offset is
// kept. Without the rotation flag it restores plain axes, which Render relies on to undo its
// previous turn.
void TEffectParticleSystem::FstPart_UpdateEmitterRotation(float dt) {
    if (ReadA<uint32_t>(TFastParticleInitPartA::flags2) & kPrtFlag2_RotatingEmitter) {
        angleX += dt * ReadA<float>(TFastParticleInitPartA::rotationSpeedX);
        angleY += dt * ReadA<float>(TFastParticleInitPartA::rotationSpeedY);
        mat44flt r;
        mat44flt_FromEuler(angleX, angleY, ReadA<float>(TFastParticleInitPartA::rotationZ), &r);
        for (int i = 0; i < 12; ++i) localMatrix.m[i] = r.m[i];
        return;
    }
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) localMatrix.m[row * 4 + col] = row == col ? 1.0f : 0.0f;
}

// A follower rests in the stopped state, which is lifted just for this burst. FstPart_EmitBurst
// and FstPart_AddParticles pick the request up through the global pointer. A count below one is
// replaced by the burst size of the init.
bool TEffectParticleSystem::FstPart_EmitOnRequest(VFXEmitRequest* request) {
    if (effectFlags & kSFXEffectFlag_Leader) return false;
    state &= ~kPrtState_Stopped;
    if (request->count < 1) request->count = ReadA<int16_t>(TFastParticleInitPartA::burstCount);
    // A birth event of this burst may serve a nested request: the outer one
    // is put back afterwards.
    VFXEmitRequest* outer = gpParticleEmitRequest;
    gpParticleEmitRequest = request;
    int32_t added = 0;
    FstPart_EmitBurst(fi[0].nbUsed, request->time, &added);
    gpParticleEmitRequest = outer;
    // Tells the sender how many births it is still owed.
    request->count -= added;
    state |= kPrtState_Stopped;
    return false;
}

// The position is ignored and the result is plain white, so kPrtFlag_EmitterColour amounts to
// colour plus colourRange.
void TEffectParticleSystem::FstPart_SampleEmitterColour(const vec4flt*, vec4flt* out) { vec4flt_Set(1.0f, 1.0f, 1.0f, 1.0f, out); }

TEffect::TType* TEffectParticleSystem::GetType() { return VFXParticleSystemType(); }

void TEffectParticleSystem::Update(float dt) {
    VFXRCBase* context = pSeq->pcontext.Get();
    if (path != nullptr && !(pSeq->flags & kSeqFlag_Stopped) && context != nullptr) context->GetSplinePath();
    if (FstPart_Update(dt)) {
        state |= kPrtState_Finished;
        effectFlags |= kSFXEffectFlag_Finished;
    }
}

// Ends emission but lets live particles finish. Clearing the endless bit and raising the emitted
// count to the total are both needed, as FstPart_Update tests one or the other depending on
// whether there is a total.
void TEffectParticleSystem::Stop() {
    state |= kPrtState_OneShot | kPrtState_Stopped;
    effectFlags &= ~kSFXEffectFlag_Endless;
    const int16_t maxTotal = ReadA<int16_t>(TFastParticleInitPartA::maxTotal);
    if (maxTotal >= 0) emitted = maxTotal;
    const float lifetime = ReadA<float>(TFastParticleInitPartA::lifetime);
    // Such particles would never end.
    if (lifetime <= 0.0f || lifetime > 60.0f) effectFlags |= kSFXEffectFlag_Finished;
}

// Live particles stay in the ring and go on ageing. With the timer at zero the next update that
// has a time step can emit at once, except in a follower, which goes back to waiting for requests.
void TEffectParticleSystem::Restart() {
    state &= ~(kPrtState_Emitted | kPrtState_Stopped | kPrtState_Bit14 | kPrtState_Finished);
    effectFlags &= ~kSFXEffectFlag_Finished;
    emitted = 0;
    burstTimer = 0.0f;
    age = 0.0f;
    if (effectFlags & kSFXEffectFlag_Follower) state |= kPrtState_Stopped;
}

// Scales from the init's interval and not from the current one, so repeated calls do not compound.
// An interval below 0.01 is left alone, which preserves the zero and negative values that stand
// for single bursts.
bool TEffectParticleSystem::DetailChanged(float, float level) {
    const float ramp = FstPart_GetDetailRamp(level);
    if (interval >= 0.01f) interval = ramp * ReadA<float>(TFastParticleInitPartA::burstInterval);
    if (ReadA<int16_t>(TFastParticleInitPartA::burstCount) >= 1) countScale = ramp;
    return false;
}

bool TEffectParticleSystem::OnChainedRequest(uintptr_t request) {
    if (request != 0) FstPart_EmitOnRequest(reinterpret_cast<VFXEmitRequest*>(request));
    return false;
}

// Lasts until the next update if the sequence context supplies a colour, since FstPart_Update then
// takes alpha from it.
void TEffectParticleSystem::SetIntensity(float value) { alpha = value; }

void TEffectParticleSystem::RelinkTextures() {
    // Effect and entity particles keep in target what the constructor looked up by name, so it
    // must not be cleared for them.
    if (type != kParticleType_Fast && type != kParticleType_Sprite) return;
    target = nullptr;
    if (!FstPart_GetTextureInfo()) effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectParticleSystem::Render() {
    const uint32_t flags2 = ReadA<uint32_t>(TFastParticleInitPartA::flags2);
    if (flags2 & (kPrtFlag2_FaceCamera | kPrtFlag2_FaceCameraUpright)) {
        if (QvCamera* camera = Glue_GetCamera()) {
            const vec4flt at = Translation(worldMatrix);
            mat44flt facing;
            VFXFacingMatrix(camera, &facing, &at, (flags2 & kPrtFlag2_FaceCameraUpright) != 0);
            // Face from the axes the last update gave the emitter, not from
            // those the last render left: a second render before the next
            // update (another view, a paused system) would turn them again.
            FstPart_UpdateEmitterRotation(0.0f);
            for (int row = 0; row < 3; ++row) {
                const float* r = &localMatrix.m[row * 4];
                // Gathers the row in a temporary because its three old values are needed for each
                // new element.
                float out[3];
                for (int col = 0; col < 3; ++col)
                    out[col] = r[0] * facing.m[col] + r[1] * facing.m[4 + col] + r[2] * facing.m[8 + col];
                for (int col = 0; col < 3; ++col) localMatrix.m[row * 4 + col] = out[col];
                localMatrix.m[row * 4 + 3] = 0.0f;
            }
            // The axes just written are local, so the world matrix has to be rebuilt before
            // anything is drawn with it.
            ComputeWorldMatrix();
        }
    }
    // Fast and distortion particles are drawn together from the packets; the other types are drawn
    // through the objects they own.
    if (type == kParticleType_Fast || type == kParticleType_Distortion)
        Glue_DrawParticles(this, Glue_GetCamera());
    else
        FstPart_RenderObjects();
    if (pSeq->flags & kSeqFlag_DrawAxes) VFXGlue_DrawAxes(&worldMatrix);
}

void TEffectParticleSystem::FstPart_SetDefaultRenderStates() { Glue_SetDefaultRenderState(); }
