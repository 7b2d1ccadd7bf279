// Delta-morph weights of atomics: the atomic extension, weight sequences
// played over time, and the processor build that folds weight changes into
// the shared geometry before the atomic's own render callback draws it.
#include <cmath>
#include <cstring>

#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/dmorph/qpdmorphmodule.h"
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

namespace {

// Weights live in a record appended to the atomic and reach the geometry only when the atomic is
// drawn. QpDMorphAtomicSetAnimation picks first frames, QpDMorphAtomicAddTime moves each target
// along its frames and stores the interpolated weight, and callers may also write weights
// directly. At render time DMorphAtomicLinearBuild compares them with the weights last folded into
// the geometry, adds the differences, then calls the saved render callback. The extension must be
// registered first, since the record is reached through the offset that registration returns.
// Setting a pipeline type takes the atomic off this processor path.
constexpr uint32_t objectHint = qvMEMHINTOBJECT | qpDMORPHPLUGINID;
constexpr uint8_t changedRun = 0x80;
constexpr uint8_t runLengthMask = 0x7F;

// The record sits inside the atomic's own memory, so the result has meaning only after
// registration has stored a non-negative offset.
QpDMorphAtomicData* DataOf(QpAtomic* atomic) {
    return reinterpret_cast<QpDMorphAtomicData*>(reinterpret_cast<uint8_t*>(atomic) + qpDMorphModule.atomicOffset);
}
const QpDMorphAtomicData* DataOf(const QpAtomic* atomic) { return DataOf(const_cast<QpAtomic*>(atomic)); }

uint32_t NumTargets(const QpAtomic* atomic) {
    return atomic->geometry != nullptr ? QpDMorphGeometryGetNumDMorphTargets(atomic->geometry) : 0;
}

// Takes a 64-bit size so that a product of a count and an entry size is checked before it is
// narrowed for QvCalloc. Zero bytes, more than UINT32_MAX and a failed allocation all give null
// and a recorded memory error. The zero fill matters: new weights start at 0, new interpolators
// with null frames and no callback.
void* AllocZeroed(uint64_t bytes) {
    void* block = bytes > 0 && bytes <= UINT32_MAX ? QvCalloc(1, static_cast<uint32_t>(bytes), objectHint) : nullptr;
    if (block == nullptr) QVERROR(qpDMORPHPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes));
    return block;
}

// Sizes the array by the geometry's target count at this moment and remembers that count, since
// the geometry may later have another. It overwrites the pointer without freeing, so callers first
// check that values is null.
QpAtomic* DMorphAtomicCreateDMorphValues(QpAtomic* atomic) {
    const uint32_t n = NumTargets(atomic);
    QVCHECK(n > 0, nullptr);
    float* values = static_cast<float*>(AllocZeroed(static_cast<uint64_t>(n) * sizeof(float)));
    if (values == nullptr) return nullptr;
    DataOf(atomic)->values = values;
    DataOf(atomic)->numValues = n;
    return atomic;
}

QpAtomic* DMorphAtomicCreateInterpolator(QpAtomic* atomic) {
    const uint32_t n = NumTargets(atomic);
    QVCHECK(n > 0, nullptr);
    // One block holds the structure, then n frame pointers, then n floats. With n = 3 the times
    // start right after the third pointer. A single QvFree of the interpolator therefore releases
    // the arrays too.
    const uint64_t bytes = sizeof(QpDMorphInterpolator) + static_cast<uint64_t>(n) * (sizeof(QpDMorphFrame*) + sizeof(float));
    auto* interpolator = static_cast<QpDMorphInterpolator*>(AllocZeroed(bytes));
    if (interpolator == nullptr) return nullptr;
    interpolator->currFrames = reinterpret_cast<QpDMorphFrame**>(interpolator + 1);
    interpolator->currTimes = reinterpret_cast<float*>(interpolator->currFrames + n);
    interpolator->numTargets = n;
    DataOf(atomic)->interpolator = interpolator;
    return atomic;
}

// Linear blend that uses the frame's stored reciprocal instead of dividing. From 0.2 to 0.8 over a
// duration of 2 (reciprocal 0.5), time 1 gives 0.2 + 0.6 x 1 x 0.5 = 0.5.
float FrameWeight(const QpDMorphFrame* frame, float time) {
    return frame->startValue + (frame->endValue - frame->startValue) * time * frame->recipDuration;
}

// A frame that time can pass through: a positive, finite duration.
bool Playable(const QpDMorphFrame* frame) { return frame->duration > 0.0f && std::isfinite(frame->duration); }

// The weight sequences that index i of both the weights and the interpolator
// covers: the smaller of what they were made for and the geometry has now.
uint32_t Covered(const QpAtomic* atomic, const QpDMorphInterpolator* interpolator) {
    uint32_t n = NumTargets(atomic);
    if (interpolator != nullptr && interpolator->numTargets < n) n = interpolator->numTargets;
    const QpDMorphAtomicData* data = DataOf(atomic);
    return data->numValues < n ? data->numValues : n;
}

// c - trunc(d x old) + trunc(d x new), kept to its low 8 bits.
uint8_t TruncByte(float x) {
    if (!std::isfinite(x)) return 0;
    // Reducing modulo 256 in double first keeps the integer conversion in range however large the
    // product is. Negative values wrap: -3.7 truncates to -3 and becomes 253, which adds like -3
    // in byte arithmetic.
    const double low = std::fmod(std::trunc(static_cast<double>(x)), 256.0);
    return static_cast<uint8_t>(static_cast<int32_t>(low) & 0xFF);
}

uint8_t MorphByte(uint8_t c, uint8_t d, float oldWeight, float newWeight) {
    return static_cast<uint8_t>(c - TruncByte(static_cast<float>(d) * oldWeight) +
                                TruncByte(static_cast<float>(d) * newWeight));
}

// Adds w x the target's deltas (colours: from old to new weight) to the
// geometry's arrays that it has.
void ApplyTarget(QpGeometry* geometry, const QpDMorphTarget& t, float oldWeight, float newWeight) {
    const float w = newWeight - oldWeight;
    const QpMorphTarget* base = QpGeometryGetMorphTarget(geometry, 0);
    // An array is touched only if both the target has deltas for it and the geometry has the
    // array; otherwise its pointer stays null and the loop below passes over it.
    QvV3d* positions = t.vertices != nullptr && base != nullptr ? base->verts : nullptr;
    QvV3d* normals = t.normals != nullptr && base != nullptr ? base->normals : nullptr;
    QvRGBA* colours = t.preLightColors != nullptr ? geometry->preLitColors : nullptr;
    QvTexCoords* texCoords = t.texCoords != nullptr ? geometry->texCoords[0] : nullptr;
    const uint32_t numVertices = static_cast<uint32_t>(QpGeometryGetNumVertices(geometry));
    // v walks the geometry's vertices and p the packed delta entries. Unchanged runs move v alone.
    // Run bytes 0x03, 0x82 skip vertices 0 to 2, then give delta entries 0 and 1 to vertices 3 and
    // 4.
    uint32_t v = 0;
    uint32_t p = 0;
    for (uint32_t r = 0; r < t.rle.numRuns; ++r) {
        const uint32_t length = t.rle.runs[r] & runLengthMask;
        if ((t.rle.runs[r] & changedRun) == 0) {
            v += length;
            continue;
        }
        // A table made for another vertex count stops at either end.
        for (uint32_t k = 0; k < length && v < numVertices && p < t.rle.numPoints; ++k, ++v, ++p) {
            if (positions) QvV3dIncrementScaled(&positions[v], &t.vertices[p], w);
            if (normals) QvV3dIncrementScaled(&normals[v], &t.normals[p], w);
            if (colours) {
                QvRGBA& c = colours[v];
                const QvRGBA& d = t.preLightColors[p];
                c = {MorphByte(c.red, d.red, oldWeight, newWeight), MorphByte(c.green, d.green, oldWeight, newWeight),
                     MorphByte(c.blue, d.blue, oldWeight, newWeight), MorphByte(c.alpha, d.alpha, oldWeight, newWeight)};
            }
            if (texCoords) {
                texCoords[v].u += w * t.texCoords[p].u;
                texCoords[v].v += w * t.texCoords[p].v;
            }
        }
    }
}

// Installed as the atomic's render callback. The applied weights belong to the geometry, not the
// atomic, so atomics sharing it each fold in only the difference from whatever was drawn last:
// after one atomic left a target at 0.3, another with 0.8 adds 0.5 of its deltas. An atomic
// without weights leaves the geometry as it finds it.
QpAtomic* DMorphAtomicLinearBuild(QpAtomic* atomic) {
    QpDMorphAtomicData* data = DataOf(atomic);
    QpGeometry* geometry = atomic->geometry;
    QpDMorphGeometryData* morph = geometry != nullptr ? _qpDMorphGeometryGetData(geometry) : nullptr;
    const float* values = data->values;
    if (morph != nullptr && values != nullptr) {
        const uint32_t n = data->numValues < morph->numDMorphTargets ? data->numValues : morph->numDMorphTargets;
        for (uint32_t i = 0; i < n; ++i) {
            if (values[i] != morph->appliedValues[i]) {
                const QpDMorphTarget& t = morph->dMorphTargets[i];
                // The lock covers just the arrays this target changes, and is taken only when the
                // weight differs, so a still atomic causes no locking.
                QpGeometryLock(geometry, static_cast<int32_t>(t.lockMode));
                ApplyTarget(geometry, t, morph->appliedValues[i], values[i]);
                QpGeometryUnlock(geometry);
            }
            // Must follow ApplyTarget, which needs the old applied weight. From here on this value
            // describes what the geometry's arrays contain.
            morph->appliedValues[i] = values[i];
        }
    }
    // Drawing comes after the folding, so the saved callback sees the new shape. With none saved,
    // the atomic is returned undrawn.
    QpAtomicCallBackRender saved = data->savedRenderCallBack;
    return saved != nullptr ? saved(atomic) : atomic;
}

void* DMorphAtomicCtor(void* object, int32_t /*offset*/, int32_t /*size*/) {
    *DataOf(static_cast<QpAtomic*>(object)) = QpDMorphAtomicData{};
    return object;
}

void* DMorphAtomicDtor(void* object, int32_t /*offset*/, int32_t /*size*/) {
    QpDMorphAtomicData* data = DataOf(static_cast<QpAtomic*>(object));
    if (data->values != nullptr) QvFree(data->values);
    // The interpolator's arrays go with its block. The animation is the caller's and is not freed.
    if (data->interpolator != nullptr) QvFree(data->interpolator);
    *data = QpDMorphAtomicData{};
    return object;
}

void* DMorphAtomicCopy(void* dstObject, const void* srcObject, int32_t /*offset*/, int32_t /*size*/) {
    QpAtomic* destination = static_cast<QpAtomic*>(dstObject);
    const QpAtomic* source = static_cast<const QpAtomic*>(srcObject);
    const QpDMorphAtomicData* from = DataOf(source);
    QpDMorphAtomicData* to = DataOf(destination);
    // Copied before the early return below, so a clone without targets still gets the callback.
    // The interpolator is not copied: the clone takes over the current weights but not the playing
    // animation.
    to->savedRenderCallBack = from->savedRenderCallBack;
    const uint32_t n = NumTargets(source);
    if (n == 0) return dstObject;
    if (to->values != nullptr) {
        QvFree(to->values);
        to->values = nullptr;
        to->numValues = 0;
    }
    // The clone's geometry is the source's, so its weights are sized alike.
    float* values = static_cast<float*>(AllocZeroed(static_cast<uint64_t>(n) * sizeof(float)));
    // A clone left without weights is still usable, as QpDMorphAtomicGetDMorphValues and
    // QpDMorphAtomicSetAnimation create them when needed.
    if (values == nullptr) return dstObject;
    // If the source's array is shorter than the present target count, the remaining weights keep
    // the 0 of the fresh block.
    const uint32_t copied = from->values != nullptr ? (from->numValues < n ? from->numValues : n) : 0;
    if (copied > 0) std::memcpy(values, from->values, copied * sizeof(float));
    to->values = values;
    to->numValues = n;
    return dstObject;
}

// Puts the processor build on an atomic whose geometry has targets; without targets the atomic
// keeps its render callback and the call succeeds.
bool DMorphAtomicAlways(void* object, int32_t /*offset*/, int32_t /*size*/) {
    QpAtomic* atomic = static_cast<QpAtomic*>(object);
    QVASSERT(atomic->geometry);
    if (atomic->geometry != nullptr && QpDMorphGeometryGetNumDMorphTargets(atomic->geometry) > 0)
        return QpDMorphAtomicInitialize(atomic) != nullptr;
    return true;
}

bool DMorphAtomicRights(void* object, int32_t /*offset*/, int32_t /*size*/, uint32_t /*extraData*/) {
    // The result is not passed on: if no pipeline can be attached, SetType leaves the atomic on
    // the processor build, which still draws it.
    QpDMorphAtomicSetType(static_cast<QpAtomic*>(object), qpDMORPHTYPEGENERIC);
    return true;
}

// The interpolator with an animation and arrays, or null.
QpDMorphInterpolator* Playing(QpAtomic* atomic) {
    // Clearing the animation keeps the interpolator allocated, so both pointers have to be tested.
    QpDMorphInterpolator* interpolator = DataOf(atomic)->interpolator;
    QVCHECK(interpolator && interpolator->animation, nullptr);
    return interpolator;
}

// Target i's sequence, or null when i lies outside what is played.
const QpDMorphFrameSequence* Sequence(QpAtomic* atomic, const QpDMorphInterpolator* interpolator, uint32_t i) {
    // Covered bounds the index for the weight and interpolator arrays, the second test for the
    // animation's sequences. Callers may index all of them with i once this returns non-null.
    QVCHECK(i < Covered(atomic, interpolator) && i < interpolator->animation->numDMorphTargets, nullptr);
    return &interpolator->animation->frameSequences[i];
}

// The frame that follows frame in its sequence, or null when the sequence
// ends there (or names a frame it does not have).
QpDMorphFrame* NextFrame(const QpDMorphFrameSequence* sequence, const QpDMorphFrame* frame) {
    const int32_t next = frame->nextFrame;
    if (next < 0 || static_cast<uint32_t>(next) >= sequence->numFrames) return nullptr;
    return &sequence->frames[next];
}

// The length of one turn of the loop that frame lies on, or 0 when the
// sequence from frame does not come back to it.
float LoopDuration(const QpDMorphFrameSequence* sequence, const QpDMorphFrame* frame) {
    float total = 0.0f;
    const QpDMorphFrame* at = frame;
    // The step limit ends the walk when the frames lead into a loop that does not contain the
    // starting frame. In a sequence 0, 1, 2, 1 a start at 0 never returns to 0, and the result is
    // 0.
    for (uint32_t steps = 0; steps <= sequence->numFrames; ++steps) {
        if (!Playable(at)) return 0.0f;
        total += at->duration;
        at = NextFrame(sequence, at);
        if (at == nullptr) return 0.0f;
        if (at == frame) return total;
    }
    return 0.0f;
}

// Advances target i's current frame by the time in it. Returns true when it
// jumped back in its sequence.
bool Advance(const QpDMorphFrameSequence* sequence, QpDMorphFrame** current, float* time) {
    bool looped = false;
    uint32_t steps = 0;
    // The comparison is strict, so a time equal to the duration stays on the frame and yields its
    // end value. Time beyond it is carried into the next frame, and a single step may cross
    // several.
    while (*current != nullptr && *time > (*current)->duration) {
        QpDMorphFrame* frame = *current;
        if (!Playable(frame)) {
            *current = nullptr;
            break;
        }
        *time -= frame->duration;
        QpDMorphFrame* next = NextFrame(sequence, frame);
        *current = next;
        if (next == nullptr) break;
        // Frames of a sequence lie in one array, so a lower address means an earlier frame.
        if (next < frame) looped = true;
        // After a whole pass over the frames the sequence is going round a
        // loop: whole turns are taken at once, so a long step costs no more
        // than a short one.
        if (++steps == sequence->numFrames) {
            const float turn = LoopDuration(sequence, next);
            // Leaves a remainder above 0 and at most one turn. Two frames of duration 1 that loop,
            // entered with time 10.5: after two steps 8.5 is left, ceil(8.5 / 2 - 1) = 4 turns are
            // removed, and 0.5 remains on the first frame.
            if (turn > 0.0f && *time > turn) *time -= turn * std::ceil(*time / turn - 1.0f);
            steps = 0;
        }
    }
    return looped;
}

}  // namespace

bool _qpDMorphAtomicPluginAttach() {
    // The offset has to be stored before any record is reached. A negative one means registration
    // failed, which _qpDMorphAtomicGetData also tests for.
    qpDMorphModule.atomicOffset = QpAtomicRegisterPlugin(sizeof(QpDMorphAtomicData), qpDMORPHPLUGINID,
                                                         DMorphAtomicCtor, DMorphAtomicDtor, DMorphAtomicCopy);
    if (qpDMorphModule.atomicOffset < 0) return false;
    return QpAtomicSetStreamAlwaysCallBack(qpDMORPHPLUGINID, DMorphAtomicAlways) > 0 &&
           QpAtomicSetStreamRightsCallBack(qpDMORPHPLUGINID, DMorphAtomicRights) > 0;
}

QpDMorphAtomicData* _qpDMorphAtomicGetData(QpAtomic* atomic) {
    QVCHECK(atomic && qpDMorphModule.atomicOffset >= 0, nullptr);
    return DataOf(atomic);
}

QpAtomic* QpDMorphAtomicInitialize(QpAtomic* atomic) {
    QVASSERT(qpDMorphModule.numInstances > 0);
    QVCHECK(atomic, nullptr);
    // Saving the callback a second time would store the build as its own saved callback, and
    // rendering would then call itself without end.
    if (atomic->renderCallBack == DMorphAtomicLinearBuild) {
        QVMESSAGE("QpAtomic already being processed by QpDMorph. QpDMorphAtomicInitialize should be called once "
                  "only per atomic, or after atomic's render callback is changed");
        return atomic;
    }
    DataOf(atomic)->savedRenderCallBack = atomic->renderCallBack;
    atomic->renderCallBack = DMorphAtomicLinearBuild;
    return atomic;
}

QpAtomic* QpDMorphAtomicSetType(QpAtomic* atomic, int32_t type) {
    QVCHECK(atomic, nullptr);
    QVCHECK(type == qpDMORPHTYPEGENERIC, nullptr);
    QpDMorphAtomicData* data = DataOf(atomic);
    const QpAtomicCallBackRender saved = data->savedRenderCallBack;
    // The original callback goes back before the pipeline is attached, so an atomic drawn by the
    // pipeline does not also have its weights folded into the shared geometry.
    if (saved != nullptr) {
        atomic->renderCallBack = saved;
        data->savedRenderCallBack = nullptr;
    }
    QpAtomic* result = _qpDMorphPipelinesAttach(atomic, type);
    // Without a pipeline for the type the atomic keeps its processor build.
    if (result == nullptr && saved != nullptr) {
        data->savedRenderCallBack = saved;
        atomic->renderCallBack = DMorphAtomicLinearBuild;
    }
    return result;
}

// Reads the type from the attached pipeline, not from the atomic's record, so an atomic on the
// processor build reports qpNADMORPHTYPE unless its pipeline belongs to this plug-in.
int32_t QpDMorphAtomicGetType(QpAtomic* atomic) {
    QVCHECK(atomic, qpNADMORPHTYPE);
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(atomic, &pipeline);
    if (pipeline == nullptr || pipeline->pluginId != qpDMORPHPLUGINID) return qpNADMORPHTYPE;
    return static_cast<int32_t>(pipeline->pluginData);
}

// Creates the weights, all 0, on first use. The caller may write through the pointer; the
// processor build picks up changes at the next draw. The atomic owns the array.
float* QpDMorphAtomicGetDMorphValues(QpAtomic* atomic) {
    QVCHECK(atomic, nullptr);
    if (DataOf(atomic)->values == nullptr && DMorphAtomicCreateDMorphValues(atomic) == nullptr) return nullptr;
    return DataOf(atomic)->values;
}

QpAtomic* QpDMorphAtomicSetAnimation(QpAtomic* atomic, QpDMorphAnimation* animation) {
    QVCHECK(atomic && atomic->geometry, nullptr);
    QpDMorphAtomicData* data = DataOf(atomic);
    // A null animation stops playback only: the weights stay as last computed, and the loop
    // callback remains set for a later animation.
    if (animation == nullptr) {
        if (QpDMorphInterpolator* interpolator = data->interpolator) {
            for (uint32_t i = 0; i < interpolator->numTargets; ++i) interpolator->currFrames[i] = nullptr;
            interpolator->animation = nullptr;
        }
        return atomic;
    }
    if (data->interpolator == nullptr && DMorphAtomicCreateInterpolator(atomic) == nullptr) return nullptr;
    if (data->values == nullptr && DMorphAtomicCreateDMorphValues(atomic) == nullptr) return nullptr;
    QpDMorphInterpolator* interpolator = data->interpolator;
    interpolator->animation = animation;
    interpolator->animTime = 0.0f;
    // Arrays made earlier are reused, and may be shorter than the geometry's present target count,
    // hence the bound.
    const uint32_t n = Covered(atomic, interpolator);
    for (uint32_t i = 0; i < n; ++i) {
        const bool has = i < animation->numDMorphTargets && animation->frameSequences != nullptr &&
                         animation->frameSequences[i].frames != nullptr && animation->frameSequences[i].numFrames > 0;
        QpDMorphFrame* first = has ? &animation->frameSequences[i].frames[0] : nullptr;
        interpolator->currFrames[i] = first;
        interpolator->currTimes[i] = 0.0f;
        // Starting an animation overwrites all covered weights: a target with frames takes its
        // first start value, one without drops to 0.
        data->values[i] = first != nullptr ? first->startValue : 0.0f;
    }
    return atomic;
}

QpDMorphAnimation* QpDMorphAtomicGetAnimation(QpAtomic* atomic) {
    QVCHECK(atomic, nullptr);
    const QpDMorphInterpolator* interpolator = DataOf(atomic)->interpolator;
    return interpolator != nullptr ? interpolator->animation : nullptr;
}

QpAtomic* QpDMorphAtomicAddTime(QpAtomic* atomic, float deltaTime) {
    QVCHECK(atomic && atomic->geometry, nullptr);
    // Zero is accepted and recomputes the weights at the current time. NaN fails the comparison
    // and infinity the second test.
    QVCHECK(deltaTime >= 0.0f && std::isfinite(deltaTime), nullptr);
    QpDMorphInterpolator* interpolator = Playing(atomic);
    if (interpolator == nullptr) return nullptr;
    float* values = DataOf(atomic)->values;
    QVCHECK(values, nullptr);
    // Counts total time since the animation was set; it does not wrap when a sequence loops.
    interpolator->animTime += deltaTime;
    bool looped = false;
    const uint32_t n = Covered(atomic, interpolator);
    const QpDMorphAnimation* animation = interpolator->animation;
    for (uint32_t i = 0; i < n; ++i) {
        // A null frame marks a target that is stopped or has ended, so its weight is left to the
        // caller.
        if (interpolator->currFrames[i] == nullptr) continue;
        if (i >= animation->numDMorphTargets) {
            interpolator->currFrames[i] = nullptr;
            continue;
        }
        interpolator->currTimes[i] += deltaTime;
        looped |= Advance(&animation->frameSequences[i], &interpolator->currFrames[i], &interpolator->currTimes[i]);
        // A sequence that ended keeps the weight it had.
        if (interpolator->currFrames[i] != nullptr)
            values[i] = FrameWeight(interpolator->currFrames[i], interpolator->currTimes[i]);
    }
    // Called at most once per step, however many sequences looped, and only after the weights are
    // all written, so the callback sees a finished state and may change the animation without
    // disturbing the loop above.
    if (looped && interpolator->loopCallBack != nullptr)
        interpolator->loopCallBack(atomic, interpolator->loopCallBackData);
    return atomic;
}

float QpDMorphAtomicGetAnimTime(QpAtomic* atomic) {
    QVCHECK(atomic && DataOf(atomic)->interpolator, 0.0f);
    return DataOf(atomic)->interpolator->animTime;
}

QpAtomic* QpDMorphAtomicSetAnimLoopCallBack(QpAtomic* atomic, QpDMorphAtomicCallBack callBack, void* data) {
    // The interpolator must exist, so the callback can be set only after a first animation has
    // been.
    QVCHECK(atomic && DataOf(atomic)->interpolator, nullptr);
    DataOf(atomic)->interpolator->loopCallBack = callBack;
    DataOf(atomic)->interpolator->loopCallBackData = data;
    return atomic;
}

QpDMorphAtomicCallBack QpDMorphAtomicGetAnimLoopCallBack(QpAtomic* atomic, void** data) {
    QVCHECK(atomic && DataOf(atomic)->interpolator, nullptr);
    if (data != nullptr) *data = DataOf(atomic)->interpolator->loopCallBackData;
    return DataOf(atomic)->interpolator->loopCallBack;
}

QpAtomic* QpDMorphAtomicSetAnimFrame(QpAtomic* atomic, uint32_t dMorphTargetIndex, int32_t frameIndex) {
    QVCHECK(atomic, nullptr);
    QpDMorphInterpolator* interpolator = Playing(atomic);
    if (interpolator == nullptr) return nullptr;
    const QpDMorphFrameSequence* sequence = Sequence(atomic, interpolator, dMorphTargetIndex);
    if (sequence == nullptr) return nullptr;
    // Stops this one target; its weight and frame time stay as they are.
    if (frameIndex == qpDMORPHNULLFRAME) {
        interpolator->currFrames[dMorphTargetIndex] = nullptr;
        return atomic;
    }
    QVCHECK(frameIndex >= 0 && static_cast<uint32_t>(frameIndex) < sequence->numFrames && sequence->frames, nullptr);
    QpDMorphFrame* frame = &sequence->frames[frameIndex];
    interpolator->currFrames[dMorphTargetIndex] = frame;
    interpolator->currTimes[dMorphTargetIndex] = 0.0f;
    // Written at once, so the jump shows at the next draw without waiting for
    // QpDMorphAtomicAddTime.
    DataOf(atomic)->values[dMorphTargetIndex] = frame->startValue;
    return atomic;
}

int32_t QpDMorphAtomicGetAnimFrame(QpAtomic* atomic, uint32_t dMorphTargetIndex) {
    QVCHECK(atomic, qpDMORPHNULLFRAME);
    QpDMorphInterpolator* interpolator = Playing(atomic);
    if (interpolator == nullptr) return qpDMORPHNULLFRAME;
    const QpDMorphFrameSequence* sequence = Sequence(atomic, interpolator, dMorphTargetIndex);
    if (sequence == nullptr) return qpDMORPHNULLFRAME;
    const QpDMorphFrame* frame = interpolator->currFrames[dMorphTargetIndex];
    // Current frames are kept as pointers into the sequence's array, so the difference is the
    // index. A stopped target and a failed lookup give the same null frame.
    return frame != nullptr ? static_cast<int32_t>(frame - sequence->frames) : qpDMORPHNULLFRAME;
}

QpAtomic* QpDMorphAtomicSetAnimFrameTime(QpAtomic* atomic, uint32_t dMorphTargetIndex, float time) {
    QVCHECK(atomic, nullptr);
    QpDMorphInterpolator* interpolator = Playing(atomic);
    if (interpolator == nullptr || Sequence(atomic, interpolator, dMorphTargetIndex) == nullptr) return nullptr;
    const QpDMorphFrame* frame = interpolator->currFrames[dMorphTargetIndex];
    if (frame == nullptr) return nullptr;
    // Both ends are allowed: time equal to the duration gives the end value. The sequence is not
    // advanced here.
    QVCHECK(time >= 0.0f && time <= frame->duration, nullptr);
    interpolator->currTimes[dMorphTargetIndex] = time;
    DataOf(atomic)->values[dMorphTargetIndex] = FrameWeight(frame, time);
    return atomic;
}

float QpDMorphAtomicGetAnimFrameTime(QpAtomic* atomic, uint32_t dMorphTargetIndex) {
    QVCHECK(atomic, 0.0f);
    QpDMorphInterpolator* interpolator = Playing(atomic);
    if (interpolator == nullptr || Sequence(atomic, interpolator, dMorphTargetIndex) == nullptr) return 0.0f;
    // For a stopped target this is the time left from when it last played;
    // QpDMorphAtomicGetAnimFrame tells whether it is still playing.
    return interpolator->currTimes[dMorphTargetIndex];
}
