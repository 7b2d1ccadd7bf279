// Game movement: tracking the samples an update plays, integrating each
// record's key frames, fading across transitions, and the root-motion helpers.
#include "rt_cct/highlevel/gamemovement.h"

#include <cmath>

#include "common/assert.h"
#include "rt_cct/cctblendstack.h"
#include "rt_cct/highlevel/chrcntleval.h"

namespace {

constexpr float kTicksPerSecond = kChrCntlFramesPerSecond;
// Updates shorter than this move nothing.
constexpr float kShortestUpdate = 0.001f;

vec4flt PartOf(const vec4flt& q, float t) {
    vec4flt identity, out;
    QuatSetIdentity(&identity);
    QuatSlerp(t, &identity, &q, &out);
    return out;
}

vec4flt Times(const vec4flt& a, const vec4flt& b) {
    vec4flt out;
    QuatMultiply(&a, &b, &out);
    return out;
}

void AddScaled(vec4flt* to, const vec4flt& v, float s) {
    to->x += v.x * s;
    to->y += v.y * s;
    to->z += v.z * s;
}

vec4flt ScaledBy(const vec4flt& v, const vec4flt& k) {
    vec4flt out = v;
    out.x *= k.x, out.y *= k.y, out.z *= k.z;
    return out;
}

// out += m weighted: translation x w, rotation (part w of m) then out's.
void AddWeighted(ChrCntl_RootMotion* out, const ChrCntl_RootMotion& m, float w) {
    AddScaled(&out->translation, m.translation, w);
    out->quat = Times(PartOf(m.quat, w), out->quat);
}

// A key-frame position wrapped into a looping animation or clamped to the
// last key frame of another.
float FitPosition(const ChrCntl_Anim* anim, float a) {
    const float n = float(anim->numFrames);
    if (anim->looping != 0) {
        // With 30 frames, 29.5 stays as it is, between the last key frame and the first, and 31.5
        // becomes 1.5. Without looping both become 29. Negative positions are left alone.
        if (a > n - 1.0f) a -= std::trunc(a / n) * n;
    } else if (a > n - 1.0f) {
        a = n - 1.0f;
    }
    return a;
}

// The root delta at key frame k, translation times the record's root scale;
// false when the animation's data is missing.
bool SampleKey(AnimViewInfo* v, const ChrCntl_MoveRecord* record, int32_t k, ChrCntl_RootMotion* out) {
    if (record->anim->data == 0) return false;
    const AnimTransform* sample = ChrCntl_SampleRoot(v, record->anim, float(k), nullptr);
    if (sample == nullptr) return false;
    *out = *sample;
    // curDelta and prevDelta were scaled when they were tracked; the same scale here lets the
    // integration add them to fresh samples.
    out->translation = ScaledBy(out->translation, record->rootScale);
    return true;
}

// Both values end up as divisors in the integration. A NaN or infinity fails too; a negative rate
// passes.
bool Steppable(const ChrCntl_MoveRecord* r) {
    return r->step > 0.0f && std::isfinite(r->step) && r->rate != 0.0f && std::isfinite(r->rate);
}

// Comparing the times for equality works because TakeSample stores the view's clock unchanged.
bool IsCurrent(const AnimViewInfo* v, const ChrCntl_MoveRecord& r) {
    return r.anim != nullptr && r.curTime == v->curTime && r.transitionSource == 0;
}

// Outgoing motion is either a sample marked as a transition source or one stamped by the previous
// update and not sampled again in this one. A negative scn matches any state change number.
bool IsTransition(const AnimViewInfo* v, const ChrCntl_MoveRecord& r, int32_t scn) {
    if (r.anim == nullptr || (r.curTime != v->prevTime && r.curTime != v->curTime)) return false;
    if (scn >= 0 && r.stateChangeNumber != scn) return false;
    return r.transitionSource != 0 || r.curTime == v->prevTime;
}

int32_t NextCurrentMoveRecord(const AnimViewInfo* v, int32_t after) {
    for (int32_t i = after + 1; i < CHRCNTL_MOVEMENT_RECORDS; ++i)
        if (IsCurrent(v, v->movementRecords[i])) return i;
    return -1;
}

int32_t NextTransitionMoveRecord(const AnimViewInfo* v, int32_t after, int32_t scn) {
    for (int32_t i = after + 1; i < CHRCNTL_MOVEMENT_RECORDS; ++i)
        if (IsTransition(v, v->movementRecords[i], scn)) return i;
    return -1;
}

bool SumMoveRecords(AnimViewInfo* v, const float* window, const ChrCntl_Ramp* ramp, ChrCntl_RootMotion* out) {
    ChrCntl_IdentityRootMotion(out);
    for (int32_t i = NextCurrentMoveRecord(v, -1); i >= 0; i = NextCurrentMoveRecord(v, i)) {
        const ChrCntl_MoveRecord& r = v->movementRecords[i];
        ChrCntl_RootMotion m;
        if (!ChrCntl_MoveRecordMotion(v, &r, window, ramp, &m)) return false;
        AddWeighted(out, m, r.weight);
    }
    return true;
}

// Positions and times from the end of a finished transition to this update.
void FinishedTransitionWindow(const ChrCntl_MoveRecord& r, float* window) {
    // The record was last sampled by the previous update, so this covers the rest of the
    // transition since then: slots 1 and 3 are where it starts, 0 and 2 where it ends. With
    // position 10, step 1, rate 1 and 0.4 ticks left, window[0] is 10.4.
    window[2] = r.transitionEnd;
    window[3] = r.curTime;
    window[1] = r.position;
    float a = r.position;
    if (Steppable(&r)) a += (r.transitionEnd - r.curTime) * r.rate * kTicksPerSecond / r.step;
    window[0] = FitPosition(r.anim, a);
}

bool TransitionMovement(AnimViewInfo* v, ChrCntl_Ramp* ramp, ChrCntl_RootMotion* out) {
    ChrCntl_IdentityRootMotion(out);
    // Picks the state change number that the second loop sums. A number that lowers lowest does
    // not reach highest: with the view at 5 and a single record at 4, highest stays -1, which
    // matches each transition record. Records 3 and then 4 give highest 4, and 3 is left out.
    int32_t lowest = int32_t(v->stateChangeNumber), highest = -1;
    for (int32_t i = NextTransitionMoveRecord(v, -1, -1); i >= 0; i = NextTransitionMoveRecord(v, i, -1)) {
        const int32_t scn = v->movementRecords[i].stateChangeNumber;
        if (scn < lowest) lowest = scn;
        else if (scn > highest) highest = scn;
    }
    for (int32_t i = NextTransitionMoveRecord(v, -1, highest); i >= 0; i = NextTransitionMoveRecord(v, i, highest)) {
        // The ramp is inverted because this side fades out. The caller gets the ramp of the last
        // record visited and reuses it for the incoming side.
        const ChrCntl_MoveRecord& r = v->movementRecords[i];
        *ramp = ChrCntl_Ramp{1, 1, r.transitionStart, r.transitionEnd};
        ChrCntl_RootMotion m;
        ChrCntl_IdentityRootMotion(&m);
        bool ok = true;
        if (r.transitionSource != 0 && r.curTime == v->curTime) {
            ok = ChrCntl_MoveRecordMotion(v, &r, nullptr, ramp, &m);
            CHRCNTL_DEBUG_PRINT(v, "%f From Trans -> In Trans( %f %f %f ) fr %f to %f", double(v->curTime),
                                double(m.translation.x), double(m.translation.y), double(m.translation.z),
                                double(r.prevPosition), double(r.position));
        } else if (r.transitionSource != 0) {
            float window[4];
            FinishedTransitionWindow(r, window);
            ok = ChrCntl_MoveRecordMotion(v, &r, window, ramp, &m);
            CHRCNTL_DEBUG_PRINT(v, "Finished Trans %f (%f %f %f) fr %f to %f", double(v->curTime),
                                double(m.translation.x), double(m.translation.y), double(m.translation.z),
                                double(window[1]), double(window[0]));
        } else {
            // Dropped without a transition: it adds identity motion, and a ramp that is off tells
            // ChrCntl_ComputeGameMovement to start the incoming side at its start key frame.
            ramp->on = 0;
        }
        if (!ok) return false;
        AddWeighted(out, m, r.weight);
    }
    return true;
}

// What every tracked sample leaves in its record.
void TakeSample(ChrCntl_MoveRecord* record, const ChrCntl_MoveParms* parms, const ChrCntl_RootMotion& delta,
                const vec4flt& rootScale, float weight, float now) {
    // Overwrites the last sample, so for a record already in use the caller must first move
    // position, curDelta and curTime to prevPosition, prevDelta and lastTime.
    record->position = parms->keyFramePosition;
    record->curDelta = delta;
    record->rootScale = rootScale;
    record->weight = weight;
    record->curTime = now;
    record->transitionSource = parms->transitionSource;
    record->loopLength = parms->loopLength;
}

}  // namespace

void ChrCntl_CopyRootMotion(const ChrCntl_RootMotion* src, ChrCntl_RootMotion* dst) {
    if (src != nullptr && dst != nullptr) *dst = *src;
}

void ChrCntl_IdentityRootMotion(ChrCntl_RootMotion* root) {
    QuatSetIdentity(&root->quat);
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &root->translation);
    vec4flt_Set(1.0f, 1.0f, 1.0f, 1.0f, &root->scale);
}

void ChrCntl_QuatScaleAngle(vec4flt* q, float s) {
    // Rounding can push w just past 1, where acos gives NaN.
    if (q->w > 1.0f) q->w = 1.0f;
    if (q->w < -1.0f) q->w = -1.0f;
    // q and -q are the same rotation; the one with w at or above 0 has the shorter arc.
    if (q->w < 0.0f) {
        q->x = -q->x, q->y = -q->y, q->z = -q->z, q->w = -q->w;
    }
    const float lengthSq = q->x * q->x + q->y * q->y + q->z * q->z;
    if (lengthSq <= 1e-7f) return;
    // acos(w) is half the angle. A quarter turn about z (z and w 0.7071) with s 0.5 gives a
    // 0.3927, z 0.3827 and w 0.9239, an eighth of a turn.
    const float a = std::acos(q->w) * s;
    const float k = std::sin(a) / std::sqrt(lengthSq);
    q->x *= k, q->y *= k, q->z *= k;
    q->w = std::cos(a);
}

void ChrCntl_ScaleRootMotion(ChrCntl_RootMotion* root, float s, float k) {
    ChrCntl_QuatScaleAngle(&root->quat, s);
    root->translation.x *= s * k;
    root->translation.y *= s * k;
    root->translation.z *= s * k;
}

void ChrCntl_DivideRootMotion(ChrCntl_RootMotion* root, float d) { ChrCntl_ScaleRootMotion(root, 1.0f / d, 1.0f); }

void ChrCntl_ScaleRootTranslation(ChrCntl_RootMotion* root, float x, float y, float z) {
    root->translation.x *= x;
    root->translation.y *= y;
    root->translation.z *= z;
}

void ChrCntl_ReverseRootMotion(ChrCntl_RootMotion* root) {
    // Negating w alone gives the inverse rotation: (x, y, z, -w) is the negative of the conjugate
    // (-x, -y, -z, w), and both stand for the same turn. The translation is negated in place, not
    // turned, so this is not the inverse of the whole transform.
    root->quat.w = -root->quat.w;
    root->translation.x = -root->translation.x;
    root->translation.y = -root->translation.y;
    root->translation.z = -root->translation.z;
}

void ChrCntl_ResetGameMovement(AnimViewInfo* viewInfo) {
    ZU_CHECK(viewInfo, );
    for (ChrCntl_MoveRecord& r : viewInfo->movementRecords) {
        r.anim = nullptr;
        r.lastTime = r.prevPosition = -1.0f;
        r.curTime = r.position = 0.0f;
    }
    viewInfo->nextMovementRecord = 0;
    viewInfo->curTime = viewInfo->prevTime = 0.0f;
}

void ChrCntl_TrackGameMovement(AnimViewInfo* viewInfo, const ChrCntl_MoveParms* parms, const AnimFrame* pose) {
    ZU_ASSERT(viewInfo && parms);
    if (viewInfo == nullptr || parms == nullptr || pose == nullptr) return;
    AnimViewInfo* v = viewInfo;
    if (!(v->flags & CHRCNTL_VIEW_GAME_MOVEMENT)) return;
    // Frees records that neither this update nor the previous one sampled. Those from the previous
    // update must stay, since they supply the outgoing side of a transition.
    for (ChrCntl_MoveRecord& r : v->movementRecords)
        if (r.curTime < v->prevTime) r.anim = nullptr;

    const int32_t scn = int32_t(v->stateChangeNumber);
    ChrCntl_MoveRecord* record = nullptr;
    // The state change number is part of the key: when a new state plays the same animation again,
    // it gets its own record and the old one can fade out beside it.
    for (ChrCntl_MoveRecord& r : v->movementRecords)
        if (r.anim == parms->anim && r.stateChangeNumber == scn) {
            record = &r;
            break;
        }
    float weight = 1.0f;
    if (v->blendStack != nullptr && !v->blendStack->TopCumulative(&weight)) weight = 1.0f;
    const vec4flt rootScale = {{v->rootScale.x, v->rootScale.y, v->rootScale.z}, 1.0f};
    ChrCntl_RootMotion delta = pose->root;
    delta.translation = ScaledBy(delta.translation, rootScale);

    if (record == nullptr) {
        int32_t i = -1;
        // The search starts at the record handed out last and goes round the table, so from 11 it
        // tries 11, 0, 1 and on.
        for (int32_t n = 0; n < CHRCNTL_MOVEMENT_RECORDS; ++n) {
            const int32_t at = int32_t((v->nextMovementRecord + uint32_t(n)) % CHRCNTL_MOVEMENT_RECORDS);
            if (v->movementRecords[at].anim == nullptr) {
                i = at;
                break;
            }
        }
        ZU_CHECK(i >= 0, );
        v->nextMovementRecord = uint32_t(i);
        record = &v->movementRecords[i];
        *record = ChrCntl_MoveRecord{};
        record->anim = parms->anim;
        record->stateChangeNumber = scn;
        record->step = parms->step;
        record->rate = parms->rate;
        record->startKeyFrame = parms->startKeyFrame;
        TakeSample(record, parms, delta, rootScale, weight, v->curTime);
        // Equal times tell ChrCntl_MoveRecordMotion that no time has passed for this record yet;
        // with prevPosition set below, its motion is measured from the start key frame.
        record->lastTime = record->curTime;
        record->prevDelta = record->curDelta;
        record->prevPosition = record->startKeyFrame;
        CHRCNTL_DEBUG_PRINT(v, "ADD SCN %d CT %f LT %f FN %f NF %f SF %f FRSF %f Trans %d (%f %f %f ) BW %f", scn,
                            double(record->curTime), double(record->lastTime), double(record->position),
                            double(parms->anim ? parms->anim->numFrames : 0), double(record->startKeyFrame),
                            double(record->rate), int(record->transitionSource), double(delta.translation.x),
                            double(delta.translation.y), double(delta.translation.z), double(weight));
    } else {
        record->prevPosition = record->position;
        record->prevDelta = record->curDelta;
        record->lastTime = record->curTime;
        TakeSample(record, parms, delta, rootScale, weight, v->curTime);
        CHRCNTL_DEBUG_PRINT(v, "Upd SCN %d CT %f LT %f FN %f/%f Trans (%f %f %f) BW %f", scn, double(record->curTime),
                            double(record->lastTime), double(record->position),
                            double(parms->anim ? parms->anim->numFrames : 0), double(delta.translation.x),
                            double(delta.translation.y), double(delta.translation.z), double(weight));
    }
    if (record->transitionSource != 0) {
        record->transitionEnd = v->transitionEnd;
        record->transitionStart = v->transitionStart;
        record->transitionWord = float(v->transitionWord);
        CHRCNTL_DEBUG_PRINT(v, "         TE %f", double(record->transitionEnd));
    }
}

float ChrCntl_RampWeight(float t0, float t1, const ChrCntl_Ramp* ramp) {
    if (ramp == nullptr || !ramp->on) return 1.0f;
    // A window that does not open weighs 1 rather than dividing by nothing.
    if (!(ramp->end > ramp->start)) return 1.0f;
    // A time outside the ramp, on either side, counts 1. On a ramp from 1 to 2, the span 1 to 1.5
    // averages 0 and 0.5 to 0.25, or 0.75 inverted; 1.5 to 2.5 averages 0.5 and 1 to 0.75.
    auto f = [ramp](float t) {
        return ramp->start <= t && t <= ramp->end ? (t - ramp->start) / (ramp->end - ramp->start) : 1.0f;
    };
    const float w = (f(t0) + f(t1)) / 2.0f;
    return ramp->inverted ? 1.0f - w : w;
}

// Splits the way from b to a into the rest of the first key frame, the whole ones between and the
// start of the last. From 3.25 to 6.5 that is 0.75 of key 3, keys 4 and 5, and 0.5 of key 6,
// together 3.25. On false, out may hold a partial sum and must be dropped.
bool ChrCntl_MoveRecordMotion(AnimViewInfo* v, const ChrCntl_MoveRecord* record, const float* window,
                              const ChrCntl_Ramp* ramp, ChrCntl_RootMotion* out) {
    ChrCntl_IdentityRootMotion(out);
    if (record == nullptr || record->anim == nullptr) return false;
    // a and c are the end position and time, b and d the start. A window entry replaces a pair,
    // position and time together, if its position is above 0; 0 or -1 keeps the record's pair.
    float a = record->position, b = record->prevPosition, c = record->curTime, d = record->lastTime;
    if (window != nullptr) {
        if (window[0] > 0.0f) a = window[0], c = window[2];
        if (window[1] > 0.0f) b = window[1], d = window[3];
    }
    const float n = float(record->anim->numFrames);
    // No key frames, or a step or rate of 0: nothing to integrate.
    if (!(n >= 1.0f) || !Steppable(record)) return true;
    const int32_t nk = int32_t(n);
    a = FitPosition(record->anim, a);
    const int32_t ai = ChrCntl_ToIndex(a, 0, nk - 1), bi = ChrCntl_ToIndex(b, 0, nk - 1);
    const float rate = record->rate, step = record->step;

    // Both ends lie in one key frame, so the motion is a fraction of its delta, taken from the
    // clock: with step 2 and rate 1, one tick gives 0.5.
    if (ai == bi) {
        float frac, w;
        if (c > d) {
            float frames;
            if (ramp != nullptr && ramp->on && c > record->transitionEnd && record->transitionEnd > 0.0f) {
                frames = (record->transitionEnd - d) * kTicksPerSecond;
                CHRCNTL_DEBUG_PRINT(v, "Tfrac %f", double(frames));
            } else {
                frames = (c - d) * kTicksPerSecond;
                CHRCNTL_DEBUG_PRINT(v, "Nfrac %f", double(frames));
            }
            frac = frames * rate / step;
            w = ChrCntl_RampWeight(c, d, ramp);
        } else {
            // No time has passed since the record's last stamp, as in a new record, so the
            // distance from its start key frame is used.
            frac = a - record->startKeyFrame;
            w = ChrCntl_RampWeight(c, ramp != nullptr ? ramp->start : c, ramp);
            CHRCNTL_DEBUG_PRINT(v, "Afrac %f BF %f", double(frac), double(w));
        }
        frac *= w;
        AddScaled(&out->translation, record->curDelta.translation, frac);
        out->quat = PartOf(record->curDelta.quat, frac);
        return true;
    }

    // Seconds one key frame lasts, used to turn parts of key frames into clock times for the ramp.
    const float r = step / (rate * kTicksPerSecond);
    float s = 1.0f - (b - float(bi));
    // With 10 key frames, step 2 and loopLength 19, tail is 1 tick, so from 9.25 there remains
    // 0.75 - 0.5 = 0.25 of the last key frame.
    if (bi == nk - 1) {
        // The loop may end inside the last key frame.
        const float tail = std::ceil(n * step) - record->loopLength;
        if (tail > 0.0f) s -= tail / step;
    }
    // t is the time the first key frame ends. Take it from s before the ramp weight changes s.
    float t = d + s * r;
    s *= ChrCntl_RampWeight(d, t, ramp);
    vec4flt startT = {{0.0f, 0.0f, 0.0f}, 1.0f};
    AddScaled(&startT, record->prevDelta.translation, s);
    const vec4flt startQ = PartOf(record->prevDelta.quat, s);

    ChrCntl_RootMotion sample;
    if (!SampleKey(v, record, ai, &sample)) return false;
    float e = a - float(ai);
    e *= ChrCntl_RampWeight(c - e * r, c, ramp);
    vec4flt endT = {{0.0f, 0.0f, 0.0f}, 1.0f};
    AddScaled(&endT, sample.translation, e);
    const vec4flt endQ = PartOf(sample.quat, e);

    // Wraps past the last key frame: with 10 of them, going from 8.25 to 1.5 makes 9 and 0 the
    // whole ones.
    int32_t k = bi + 1 >= nk ? 0 : bi + 1;
    out->translation = startT;
    AddScaled(&out->translation, endT, 1.0f);
    if (k == ai) {
        out->quat = Times(startQ, endQ);
        return true;
    }
    vec4flt betweenQ;
    QuatSetIdentity(&betweenQ);
    // At most one pass over the key frames, whatever the positions hold.
    for (int32_t visited = 0; visited < nk; ++visited) {
        if (!SampleKey(v, record, k, &sample)) return false;
        const float w = ChrCntl_RampWeight(t, t + r, ramp);
        t += r;
        AddScaled(&out->translation, sample.translation, w);
        betweenQ = Times(betweenQ, PartOf(sample.quat, w));
        k = k + 1 >= nk ? 0 : k + 1;
        if (k == ai) break;
    }
    out->quat = Times(Times(startQ, endQ), betweenQ);
    return true;
}

// Adds the outgoing and incoming motion and divides by the elapsed ticks, so out is motion per
// tick, not per update. The samples of this update must have been tracked first.
bool ChrCntl_ComputeGameMovement(AnimViewInfo* viewInfo, ChrCntl_RootMotion* out) {
    ZU_CHECK(viewInfo && out, false);
    ChrCntl_IdentityRootMotion(out);
    AnimViewInfo* v = viewInfo;
    const float elapsed = v->curTime - v->prevTime;
    // Also catches a clock that stood still or went back, and keeps the division below away from
    // 0. out is then the identity.
    if (elapsed < kShortestUpdate) return true;
    const int32_t first = NextCurrentMoveRecord(v, -1);
    if (first < 0) return false;
    ChrCntl_Ramp ramp{0, 0, 0.0f, 0.0f};
    // A position of -1 keeps each record's own start and end; the time in window[3] takes effect
    // once window[1] is set above 0.
    float window[4] = {-1.0f, -1.0f, 0.0f, v->prevTime};
    ChrCntl_RootMotion from;
    ChrCntl_IdentityRootMotion(&from);
    if (NextTransitionMoveRecord(v, -1, -1) >= 0) {
        if (!TransitionMovement(v, &ramp, &from)) return false;
        // The old animation left without a transition, so the incoming side counts from prevTime
        // and the first current record's start key frame, provided that key frame is above 0.
        if (!ramp.on) window[1] = v->movementRecords[first].startKeyFrame;
    }
    // The incoming side fades in over the same window.
    ramp.inverted = 0;
    ChrCntl_RootMotion to;
    if (!SumMoveRecords(v, window, &ramp, &to)) return false;
    out->translation = from.translation;
    AddScaled(&out->translation, to.translation, 1.0f);
    out->quat = Times(from.quat, to.quat);
    CHRCNTL_DEBUG_PRINT(v, "%f From (%f %f %f) To (%f %f %f) --> [%f %f %f]", double(v->curTime),
                        double(from.translation.x), double(from.translation.y), double(from.translation.z),
                        double(to.translation.x), double(to.translation.y), double(to.translation.z),
                        double(out->translation.x), double(out->translation.y), double(out->translation.z));
    // Over 2 ticks a translation of 6 becomes 3 per tick. An update shorter than a tick has k
    // above 1, which enlarges the motion.
    const float k = 1.0f / (elapsed * kTicksPerSecond);
    out->translation.x *= k, out->translation.y *= k, out->translation.z *= k;
    out->quat = PartOf(out->quat, k);
    return true;
}
