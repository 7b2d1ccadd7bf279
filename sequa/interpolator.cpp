// Key tracks: the clock, the segment search and the three evaluations.
#include "sequa/interpolator.h"

#include <cmath>

#include "common/assert.h"
#include "sequa/sequencebin.h"

namespace {

// Plays key tracks straight out of a loaded bin. setKeys points a track at its records, advance
// moves the clock and searches for the segment, and the evaluations then read keys mKeyIndex - 1
// and mKeyIndex, so mKeyIndex is the upper end of the current segment. Once it reaches mNumKeys
// the track has ended and the last key is held. The evaluations do not search themselves: after a
// change of the clock, advance has to run before they see the right segment.
constexpr float kFloatEpsilon = 1.1920929e-07f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Size 0 stands for a track without readable keys; advance tests for it and skips the search.
uint32_t KeySize(uint16_t type) {
    switch (type) {
    case Interpolator::KEY_1D: return SequenceBin::kKey1dSize;
    case Interpolator::KEY_3D: return SequenceBin::kKey3dSize;
    case Interpolator::KEY_4D: return SequenceBin::kKey4dSize;
    default: return 0;
    }
}

float Lerp(float a, float b, float s) { return a + (b - a) * s; }

vec4flt KeyQuat(const uint8_t* keys, uint32_t index) {
    const SequenceBin::Key4d k = SequenceBin::readKey4d(keys, index);
    vec4flt q;
    vec4flt_Set(k.v[0], k.v[1], k.v[2], k.v[3], &q);
    return q;
}

}  // namespace

// A count of 65536 wraps to 0, which setKeys ignores, so the track then keeps its earlier keys;
// 65537 wraps to 1.
uint16_t Interpolator::checkedCount(uint32_t numKeys) {
    ZU_ASSERT(numKeys < 65536);
    return static_cast<uint16_t>(numKeys & 0xFFFFu);
}

void Interpolator::reset() {
    mCurrentTime = 0.0f;
    mKeyIndex = 0;
    mNumKeys = 0;
    mKeyType = KEY_NONE;
    mReserved = 0;
    mpKeys = nullptr;
}

void Interpolator::setKeys(uint16_t count, const uint8_t* keys, KeyType type) {
    if (count == 0) return;
    mCurrentTime = 0.0f;
    // Index 1 is the upper key of the first segment. With a single key it already equals mNumKeys,
    // so the track counts as ended from the start.
    mKeyIndex = 1;
    mNumKeys = count;
    mpKeys = keys;
    mKeyType = type;
}

// Does no range check: callers keep index below mNumKeys and pass the record size that matches the
// track.
float Interpolator::keyTime(uint32_t index, uint32_t keySize) const {
    // The time is the first float of every key record.
    return sequa_bytes::LoadF32(mpKeys + size_t{index} * keySize);
}

void Interpolator::advance(float dt) {
    mCurrentTime += dt;
    if (KeySize(mKeyType) == 0 || mpKeys == nullptr) return;
    const uint32_t keySize = KeySize(mKeyType);
    // The zero test comes first because mKeyIndex - 1u would wrap round. With keys at 0, 1 and 2
    // and the clock going back from 1.5 to 0.5, the index drops from 2 to 1 and the search stops
    // there.
    if (mKeyIndex == 0 || mCurrentTime < keyTime(mKeyIndex - 1u, keySize)) mKeyIndex = 1;
    while (mKeyIndex < mNumKeys && keyTime(mKeyIndex, keySize) <= mCurrentTime) ++mKeyIndex;
}

// Needs 1 <= mKeyIndex < mNumKeys, which the evaluations ensure by handling the end of the track
// first. Keys at 2 and 4 with the clock at 2.5 give 0.25.
float Interpolator::segmentFraction(uint32_t keySize) const {
    const float a = keyTime(mKeyIndex - 1u, keySize);
    const float span = keyTime(mKeyIndex, keySize) - a;
    // Two keys of one time are reached only before the first key (the
    // search passes them otherwise); the segment then answers its first key
    // rather than dividing by zero.
    if (span == 0.0f) return 0.0f;
    // The fraction is checked but not clamped.
    const float fSlerpValue = (mCurrentTime - a) / span;
    ZU_ASSERT(fSlerpValue >= 0.f && fSlerpValue <= 1.f);
    return fSlerpValue;
}

bool Interpolator::evaluate1d(float* out) {
    if (mNumKeys == 0) {
        *out = 0.0f;
        return true;
    }
    if (mKeyType == KEY_1D) {
        if (mNumKeys == 1 || mKeyIndex >= mNumKeys) {
            *out = SequenceBin::readKey1d(mpKeys, mNumKeys == 1 ? 0u : mNumKeys - 1u).value;
            return true;
        }
        const float s = segmentFraction(SequenceBin::kKey1dSize);
        const float a = SequenceBin::readKey1d(mpKeys, mKeyIndex - 1u).value;
        const float b = SequenceBin::readKey1d(mpKeys, mKeyIndex).value;
        *out = a + (b - a) * s;
        return false;
    }
    if (mKeyType == KEY_4D) {
        if (mNumKeys == 1 || mKeyIndex >= mNumKeys) {
            *out = SequenceBin::readKey4d(mpKeys, mNumKeys == 1 ? 0u : mNumKeys - 1u).v[3];
            return true;
        }
        const SequenceBin::Key4d k = SequenceBin::readKey4d(mpKeys, mKeyIndex - 1u);
        // The cubic runs on time since the segment's key, not on a 0 to 1 fraction. Coefficients
        // 1, 2, 3, 4 at t = 2 give ((1 * 2 + 2) * 2 + 3) * 2 + 4 = 26; at t = 0 only v[3] remains,
        // which is also what the end of the track answers.
        const float t = mCurrentTime - k.time;
        ZU_ASSERT(t >= 0.f);
        *out = ((k.v[0] * t + k.v[1]) * t + k.v[2]) * t + k.v[3];
        return false;
    }
    ZU_ASSERT_MSG(false, "Unsupported key size in 1D interpolator");
    *out = 0.0f;
    return true;
}

bool Interpolator::evaluate3d(vec3flt* out) {
    if (mNumKeys == 0) {
        vec3flt_Set(0.0f, 0.0f, 0.0f, out);
        return true;
    }
    ZU_ASSERT(mKeyType == KEY_3D);
    // A 4-component track is read as positions, as its records are wider;
    // a 1-component one would be read past its array, so it answers zero.
    if (mKeyType == KEY_1D) {
        vec3flt_Set(0.0f, 0.0f, 0.0f, out);
        return true;
    }
    if (mNumKeys == 1 || mKeyIndex >= mNumKeys) {
        const SequenceBin::Key3d k = SequenceBin::readKey3d(mpKeys, mNumKeys == 1 ? 0u : mNumKeys - 1u);
        vec3flt_Set(k.x, k.y, k.z, out);
        return true;
    }
    const float s = segmentFraction(SequenceBin::kKey3dSize);
    const SequenceBin::Key3d a = SequenceBin::readKey3d(mpKeys, mKeyIndex - 1u);
    const SequenceBin::Key3d b = SequenceBin::readKey3d(mpKeys, mKeyIndex);
    vec3flt_Set(Lerp(a.x, b.x, s), Lerp(a.y, b.y, s), Lerp(a.z, b.z, s), out);
    return false;
}

bool Interpolator::evaluate4d(vec4flt* out) {
    if (mNumKeys == 0) {
        QuatSetIdentity(out);
        return true;
    }
    ZU_ASSERT(mKeyType == KEY_4D);
    // Narrower records would be read past their array: identity instead.
    if (mKeyType != KEY_4D) {
        QuatSetIdentity(out);
        return true;
    }
    if (mNumKeys == 1 || mKeyIndex >= mNumKeys) {
        *out = KeyQuat(mpKeys, mNumKeys == 1 ? 0u : mNumKeys - 1u);
        return true;
    }
    const float s = segmentFraction(SequenceBin::kKey4dSize);
    const vec4flt qa = KeyQuat(mpKeys, mKeyIndex - 1u);
    const vec4flt qb = KeyQuat(mpKeys, mKeyIndex);
    float yawA, pitchA, rollA, yawB, pitchB, rollB;
    QuatToEuler(&qa, &yawA, &pitchA, &rollA);
    QuatToEuler(&qb, &yawB, &pitchB, &rollB);
    vec4flt q;
    if (std::fabs(rollA - rollB) >= kFloatEpsilon) {
        QuatSlerp(s, &qa, &qb, &q);
    } else {
        // Same roll at both ends: interpolating the angles keeps the horizon
        // level through the segment; the yaw turns the shorter way round.
        float yaw;
        if (std::fabs(yawB - yawA) <= kPi) {
            yaw = Lerp(yawA, yawB, s);
        } else {
            // Raising the smaller yaw by a full turn makes the path short. Yaws 3 and -3 lie 6
            // apart, so -3 becomes 3.283 and halfway gives 3.142 instead of 0.
            if (yawB <= yawA)
                yawB += kTwoPi;
            else
                yawA += kTwoPi;
            yaw = Lerp(yawA, yawB, s);
            if (yaw > kTwoPi) yaw -= kTwoPi;
        }
        const float pitch = Lerp(pitchA, pitchB, s);
        const float roll = Lerp(rollA, rollB, s);
        vec4flt qy, qx, qz;
        QuatFromAngleY(yaw, &qy);
        QuatFromAngleX(pitch, &qx);
        QuatFromAngleZ(roll, &qz);
        // By the convention of QuatPosMultiply, where the right-hand factor acts first, this
        // product applies roll, then pitch, then yaw.
        QuatMultiply(&qy, &qx, &q);
        QuatMultiply(&q, &qz, &q);
    }
    // QuatSlerp does not renormalise its linear case, so the length is restored here. The returns
    // above hand out the stored key as it is.
    vec4flt_Normalize(&q, out);
    return false;
}
