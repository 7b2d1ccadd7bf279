// The transform shared by actors, the camera and effects.
#include "sequa/sequatransformbase.h"

#include "common/assert.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"

namespace {

// Applies to the sampled x, y and z channels alone: a sampled 1.5 becomes 150, while a key-framed
// 1.5 stays 1.5. The scaling comes before the sequence's placement, so the placement's own
// translation is not scaled.
constexpr float kSampledPositionScale = 100.0f;

}  // namespace

void SequaTransformBase::init(Sequence* sequence) {
    mpSequence = sequence;
    for (Interpolator& track : mTracks) track.reset();
    // Plain assignment, so TB_SAMPLED is dropped too. With the done flags set, SequaVfx::tick
    // leaves the empty tracks alone until a setter clears one.
    mTransformFlags = TB_TRANSLATION_DONE | TB_ROTATION_DONE | TB_FOV_DONE;
}

void SequaTransformBase::setTranslateKeys(uint32_t count, const uint8_t* keys) {
    mTracks[kTrackPosition].setKeys3d(Interpolator::checkedCount(count), keys);
    // TB_SAMPLED covers the whole object, so setting key-framed positions also switches the
    // rotation to the key-framed reading; the two kinds cannot be mixed.
    mTransformFlags &= ~(TB_TRANSLATION_DONE | TB_SAMPLED);
}

void SequaTransformBase::setRotateKeys(uint32_t count, const uint8_t* keys) {
    mTracks[kTrackRotation].setKeys4d(Interpolator::checkedCount(count), keys);
    mTransformFlags &= ~(TB_ROTATION_DONE | TB_SAMPLED);
}

void SequaTransformBase::setSampled(uint32_t track, uint32_t count, const uint8_t* keys) {
    // A channel yields one value through evaluate1d, yet its keys are handed over in the
    // four-component form.
    mTracks[track].setKeys4d(Interpolator::checkedCount(count), keys);
    mTransformFlags &= ~(track < kTrackRotation ? TB_TRANSLATION_DONE : TB_ROTATION_DONE);
    mTransformFlags |= TB_SAMPLED;
}

// Leaves the done flag alone; getPosition sets it. Key-framed positions sit on track 0, so tracks
// 1 and 2 advance only for sampled channels.
void SequaTransformBase::advanceTranslation(float dt) {
    mTracks[0].advance(dt);
    if ((mTransformFlags & TB_SAMPLED) != 0) {
        mTracks[1].advance(dt);
        mTracks[2].advance(dt);
    }
}

void SequaTransformBase::advanceRotation(float dt) {
    mTracks[3].advance(dt);
    if ((mTransformFlags & TB_SAMPLED) != 0) {
        mTracks[4].advance(dt);
        mTracks[5].advance(dt);
    }
}

bool SequaTransformBase::placed() const { return mpSequence != nullptr && mpSequence->hasTransform(); }

void SequaTransformBase::getPosition(vec4flt* out) {
    bool atEnd;
    if ((mTransformFlags & TB_SAMPLED) != 0) {
        float x, y, z;
        const bool endX = mTracks[0].evaluate1d(&x);
        const bool endY = mTracks[1].evaluate1d(&y);
        const bool endZ = mTracks[2].evaluate1d(&z);
        // Channels may differ in length, so the translation is done only when all three have
        // ended. Each is evaluated in its own statement because a chained && would skip the later
        // ones and leave y or z unset.
        atEnd = endX && endY && endZ;
        vec4flt_Set(x * kSampledPositionScale, y * kSampledPositionScale, z * kSampledPositionScale, 1.0f, out);
    } else {
        vec3flt p;
        atEnd = mTracks[0].evaluate3d(&p);
        vec4flt_Set(p.x, p.y, p.z, 1.0f, out);
    }
    if (placed()) mat44flt_TransformVec4(&mpSequence->getTransform(), out, out);
    if (atEnd) mTransformFlags |= TB_TRANSLATION_DONE;
}

bool SequaTransformBase::sampledAngles(float* pitch, float* yaw, float* roll) {
    const bool endPitch = mTracks[3].evaluate1d(pitch);
    const bool endYaw = mTracks[4].evaluate1d(yaw);
    const bool endRoll = mTracks[5].evaluate1d(roll);
    return endPitch && endYaw && endRoll;
}

// Without a placement, sampled angles pass through unchanged. With one, the rotation is turned as
// a matrix and converted back, so the result may be a different set of angles for the same
// orientation.
void SequaTransformBase::getRotationAngles(float out[3]) {
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    bool atEnd;
    mat44flt rotation;
    mat44flt_Identity(&rotation);
    if ((mTransformFlags & TB_SAMPLED) != 0) {
        atEnd = sampledAngles(&pitch, &yaw, &roll);
        if (placed()) mat44flt_FromEuler(yaw, pitch, roll, &rotation);
    } else {
        vec4flt q;
        atEnd = mTracks[3].evaluate4d(&q);
        if (placed())
            QuatToMatrix(&q, &rotation);
        else
            QuatToEuler(&q, &yaw, &pitch, &roll);
    }
    if (placed()) {
        mat44flt turned = rotation;
        mat44flt_MulRotation(&rotation, &mpSequence->getTransform(), &turned);
        mat44flt_ToEuler(&turned, &yaw, &pitch, &roll);
    }
    out[0] = pitch;
    out[1] = yaw;
    out[2] = roll;
    if (atEnd) mTransformFlags |= TB_ROTATION_DONE;
}

void SequaTransformBase::getRotationMatrix(mat44flt* out) {
    bool atEnd;
    if ((mTransformFlags & TB_SAMPLED) != 0) {
        float pitch, yaw, roll;
        const bool endYaw = mTracks[4].evaluate1d(&yaw);
        const bool endPitch = mTracks[3].evaluate1d(&pitch);
        const bool endRoll = mTracks[5].evaluate1d(&roll);
        atEnd = endYaw && endPitch && endRoll;
        mat44flt_FromEuler(yaw, pitch, roll, out);
    } else {
        vec4flt q;
        atEnd = mTracks[3].evaluate4d(&q);
        QuatToMatrix(&q, out);
    }
    if (placed()) {
        mat44flt turned;
        mat44flt_Identity(&turned);
        mat44flt_MulRotation(out, &mpSequence->getTransform(), &turned);
        *out = turned;
    }
    if (atEnd) mTransformFlags |= TB_ROTATION_DONE;
}

void SequaTransformBase::getTransformMatrix(mat44flt* out) {
    mat44flt_Identity(out);
    // The rotation goes first: for a placed object getRotationMatrix replaces all of `out`, which
    // would wipe a translation written earlier. Otherwise it writes the rotation rows alone, and
    // the identity supplies the rest.
    getRotationMatrix(out);
    vec4flt p;
    getPosition(&p);
    out->m[12] = p.x;
    out->m[13] = p.y;
    out->m[14] = p.z;
}
