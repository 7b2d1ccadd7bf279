/*
 * Implements two interpolation schemes for the animation toolkit and builds animations that use
 * them. ScalarScheme and RotTransScheme return tables of callbacks; once a table is registered,
 * the toolkit can apply, blend, interpolate, add, stream and size frames through void pointers. A
 * keyframe has two sizes: the declared 32-bit one, which also scales stream links, and the native
 * one by which Frame steps through memory. ReadFrames and WriteFrames share one record format and
 * take the scheme's details from a traits struct. Make needs the scheme registered first, since it
 * creates the animation by scheme id.
 */
#include "tests/vandre/qzanimschemes.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "vandre/src/qvchunk.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/slerp/qzslerpkernel.h"

namespace test {

// Goes up once per ScalarInterpolate call; blends and adds leave it alone. Nothing here sets it
// back to zero, so a caller that wants a count resets it first.
int32_t scalarInterpolations = 0;

namespace {

// Native sizes, which exceed the declared 12 and 36 bytes because the keyframe header holds a real
// pointer. Frame's steps have to agree with them.
static_assert(sizeof(ScalarKeyFrame) == 24 && sizeof(ScalarInterpFrame) == 24);
static_assert(sizeof(RotTransKeyFrame) == 48 && sizeof(RotTransInterpFrame) == 48);

// Each is also the length of one stream record: 2 reals and a link make 3 x 4 = 12 bytes, 8 reals
// and a link make 9 x 4 = 36.
constexpr int32_t scalarTargetSize = 12;
constexpr int32_t rotTransTargetSize = 36;
// A first keyframe's link, which playback never follows.
constexpr uint32_t noLink = 0xFFFFFFFFu;

// Steps by the native size that the toolkit derives from the scheme's declared size, so KeyFrame
// must be the type the animation's scheme was registered for.
template <typename KeyFrame>
KeyFrame* Frame(QzAnimAnimation* animation, int32_t index) {
    // The index is widened before the multiplication, so the byte offset is computed in 64 bits.
    return reinterpret_cast<KeyFrame*>(static_cast<uint8_t*>(animation->pFrames) +
                                       static_cast<int64_t>(index) *
                                           QzAnimKeyFrameNativeSize(animation->interpInfo->animKeyFrameSize));
}

// Turns the pointer to the previous keyframe into a stream link, the keyframe's index times the
// declared size: a scalar keyframe whose predecessor has index 3 gets link 36.
template <typename KeyFrame>
uint32_t LinkOf(QzAnimAnimation* animation, int32_t index, int32_t targetSize) {
    const void* prev = Frame<KeyFrame>(animation, index)->header.prevFrame;
    // Searches by address from the start, so writing a whole animation takes time quadratic in its
    // keyframes. That is acceptable for small test data.
    for (int32_t j = 0; j < animation->numFrames; ++j)
        if (Frame<KeyFrame>(animation, j) == prev) return static_cast<uint32_t>(j * targetSize);
    // Reached for a node's first keyframe, whose null pointer matches no frame.
    return noLink;
}

// The inverse of LinkOf: scalar link 36 gives index 36 / 12 = 3.
template <typename KeyFrame>
void* Linked(QzAnimAnimation* animation, uint32_t link, int32_t targetSize) {
    // Unsigned division keeps noLink large: 0xFFFFFFFF / 12 is 357913941, which is past the end of
    // any animation with fewer keyframes and so becomes null in the check below.
    const uint32_t index = link / static_cast<uint32_t>(targetSize);
    return index < static_cast<uint32_t>(animation->numFrames)
               ? Frame<KeyFrame>(animation, static_cast<int32_t>(index))
               : nullptr;
}

// The stream record of a keyframe: its reals (time first), then its link.
template <typename Traits>
QzAnimAnimation* ReadFrames(QvStream* stream, QzAnimAnimation* animation) {
    using KeyFrame = typename Traits::KeyFrame;
    // The count is already set in the animation, so the stream holds bare records with no
    // terminator. A failed read returns null at once; the frames filled so far stay as they are
    // and nothing is freed here.
    for (int32_t i = 0; i < animation->numFrames; ++i) {
        float reals[Traits::numReals];
        int32_t link;
        if (QvStreamReadReal(stream, reals, sizeof reals) == nullptr ||
            QvStreamReadInt32(stream, &link, sizeof link) == nullptr)
            return nullptr;
        KeyFrame* frame = Frame<KeyFrame>(animation, i);
        frame->header.time = reals[0];
        Traits::Unpack(frame, reals + 1);
        // Only an address is computed, so a link may name a keyframe whose own record has not been
        // read yet.
        frame->header.prevFrame =
            Linked<KeyFrame>(animation, static_cast<uint32_t>(link), Traits::targetSize);
    }
    return animation;
}

// Mirrors ReadFrames field for field; a change to the record in one has to be made in the other,
// and in the declared size that the size callbacks multiply.
template <typename Traits>
QzAnimAnimation* WriteFrames(QzAnimAnimation* animation, QvStream* stream) {
    using KeyFrame = typename Traits::KeyFrame;
    for (int32_t i = 0; i < animation->numFrames; ++i) {
        const KeyFrame* frame = Frame<KeyFrame>(animation, i);
        float reals[Traits::numReals];
        reals[0] = frame->header.time;
        Traits::Pack(frame, reals + 1);
        // noLink passes through the signed stream type as -1 and comes back unchanged through
        // ReadFrames' cast to unsigned.
        const int32_t link = static_cast<int32_t>(LinkOf<KeyFrame>(animation, i, Traits::targetSize));
        if (QvStreamWriteReal(stream, reals, sizeof reals) == nullptr ||
            QvStreamWriteInt32(stream, &link, sizeof link) == nullptr)
            return nullptr;
    }
    return animation;
}

// What ReadFrames and WriteFrames need to know of a scheme. numReals includes the time, but Unpack
// and Pack are handed the reals after it, so they deal with numReals - 1 values.
struct ScalarTraits {
    using KeyFrame = ScalarKeyFrame;
    static constexpr int32_t numReals = 2;
    static constexpr int32_t targetSize = scalarTargetSize;
    static void Unpack(KeyFrame* frame, const float* reals) { frame->value = reals[0]; }
    static void Pack(const KeyFrame* frame, float* reals) { reals[0] = frame->value; }
};

struct RotTransTraits {
    using KeyFrame = RotTransKeyFrame;
    static constexpr int32_t numReals = 8;
    static constexpr int32_t targetSize = rotTransTargetSize;
    // The quaternion's imaginary part comes before its scalar part, then the translation; Pack
    // writes the same order.
    static void Unpack(KeyFrame* frame, const float* r) {
        frame->rotation = {{r[0], r[1], r[2]}, r[3]};
        frame->translation = {r[4], r[5], r[6]};
    }
    static void Pack(const KeyFrame* frame, float* r) {
        const float values[7] = {frame->rotation.imagPart.x, frame->rotation.imagPart.y,
                                 frame->rotation.imagPart.z, frame->rotation.scalarPart,
                                 frame->translation.x,      frame->translation.y,
                                 frame->translation.z};
        // Copies 7 floats, which fill reals[1] to reals[7] in WriteFrames behind the time in
        // reals[0].
        std::memcpy(r, values, sizeof values);
    }
};

// Scalar scheme.
void ScalarApply(void* result, void* iFrame) {
    *static_cast<float*>(result) = static_cast<ScalarInterpFrame*>(iFrame)->value;
}

// Both inputs are read before out is written, so out may be one of them. With values 2 and 6 and
// alpha 0.25 the result is 2 + 4 x 0.25 = 3.
void ScalarBlend(void* out, void* in1, void* in2, float alpha) {
    const float a = static_cast<ScalarInterpFrame*>(in1)->value;
    const float b = static_cast<ScalarInterpFrame*>(in2)->value;
    static_cast<ScalarInterpFrame*>(out)->value = a + (b - a) * alpha;
}

// Keys of 10 at time 1 and 20 at time 3, asked for time 1.5, give f = 0.5 / 2 = 0.25 and the value
// 12.5. f is not clamped, so a time outside the two keys extrapolates.
void ScalarInterpolate(void* out, void* in1, void* in2, float time, void*) {
    ++scalarInterpolations;
    const ScalarKeyFrame* a = static_cast<ScalarKeyFrame*>(in1);
    const ScalarKeyFrame* b = static_cast<ScalarKeyFrame*>(in2);
    const float span = b->header.time - a->header.time;
    // Two keys at the same time yield the first one's value instead of a division by zero.
    const float f = span > 0.0f ? (time - a->header.time) / span : 0.0f;
    static_cast<ScalarInterpFrame*>(out)->value = a->value + (b->value - a->value) * f;
}

void ScalarAdd(void* out, void* in1, void* in2) {
    static_cast<ScalarInterpFrame*>(out)->value =
        static_cast<ScalarInterpFrame*>(in1)->value + static_cast<ScalarInterpFrame*>(in2)->value;
}

// Makes a keyframe relative to start, in place. For a scalar the reciprocal is the negative, so 7
// with a start of 2 becomes 5, and ScalarAdd with that start gives 7 again.
void ScalarMulRecip(void* frame, void* start) {
    static_cast<ScalarKeyFrame*>(frame)->value -= static_cast<ScalarInterpFrame*>(start)->value;
}

// The bytes WriteFrames produces, one record of the declared size per keyframe: 5 keyframes take
// 60.
int32_t ScalarSize(QzAnimAnimation* animation) { return animation->numFrames * scalarTargetSize; }

// Rotation-and-translation scheme.
void LerpTranslation(QvV3d* out, const QvV3d& a, const QvV3d& b, float f) {
    // Each component is read before it is written and used only once, so out may alias a or b.
    out->x = a.x + (b.x - a.x) * f;
    out->y = a.y + (b.y - a.y) * f;
    out->z = a.z + (b.z - a.z) * f;
}

void RotTransApply(void* result, void* iFrame) {
    const RotTransInterpFrame* frame = static_cast<RotTransInterpFrame*>(iFrame);
    QvMatrix* matrix = static_cast<QvMatrix*>(result);
    QzQuatUnitConvertToMatrix(&frame->rotation, matrix);
    // Set after the conversion, so the translation stands whatever the conversion does to the
    // matrix's position.
    matrix->pos = frame->translation;
}

// Adapts the typed public function to the callback's void pointers and drops the unused last
// argument.
void RotTransInterpolateCB(void* out, void* in1, void* in2, float time, void*) {
    RotTransInterpolate(static_cast<RotTransInterpFrame*>(out), static_cast<RotTransKeyFrame*>(in1),
                        static_cast<RotTransKeyFrame*>(in2), time);
}

void RotTransBlend(void* out, void* in1, void* in2, float alpha) {
    RotTransInterpFrame* o = static_cast<RotTransInterpFrame*>(out);
    RotTransInterpFrame* a = static_cast<RotTransInterpFrame*>(in1);
    RotTransInterpFrame* b = static_cast<RotTransInterpFrame*>(in2);
    LerpTranslation(&o->translation, a->translation, b->translation, alpha);
    qzslerp::ShorterArc(&o->rotation, a->rotation, &b->rotation, alpha);
}

// Quaternion products depend on order: in1 has to stay on the left to undo what RotTransMulRecip
// does. Translations simply add and are not turned by the rotation.
void RotTransAdd(void* out, void* in1, void* in2) {
    RotTransInterpFrame* o = static_cast<RotTransInterpFrame*>(out);
    const RotTransInterpFrame* a = static_cast<RotTransInterpFrame*>(in1);
    const RotTransInterpFrame* b = static_cast<RotTransInterpFrame*>(in2);
    QzQuatMultiply(&o->rotation, &a->rotation, &b->rotation);
    QvV3dAdd(&o->translation, &a->translation, &b->translation);
}

// Leaves the frame as reciprocal(start) x frame, so RotTransAdd(start, frame) gives start x
// reciprocal(start) x frame, the original rotation.
void RotTransMulRecip(void* frame, void* start) {
    RotTransKeyFrame* f = static_cast<RotTransKeyFrame*>(frame);
    const RotTransInterpFrame* s = static_cast<RotTransInterpFrame*>(start);
    QzQuat reciprocal = s->rotation;
    QzQuatReciprocal(&reciprocal, &s->rotation);
    // A copy, because f->rotation is also the product's destination and must not change while it
    // is being read.
    const QzQuat rotation = f->rotation;
    QzQuatMultiply(&f->rotation, &reciprocal, &rotation);
    QvV3dSub(&f->translation, &f->translation, &s->translation);
}

int32_t RotTransSize(QzAnimAnimation* animation) { return animation->numFrames * rotTransTargetSize; }

// Lays out the keyframes of every node in the toolkit's order and hands each
// (array index, node, key index) to fill, with its link set.
template <typename Key, typename KeyFrame, typename Fill>
QzAnimAnimation* Make(int32_t typeID, const std::vector<std::vector<Key>>& nodes, float duration,
                      Fill fill) {
    // One keyframe's claim to a position in the array. prevTime, the time of the key before it on
    // the same node, is the sort key, and matters only for keys from the third on.
    struct Place {
        float prevTime;
        int32_t node;
        int32_t key;
    };
    std::vector<Place> order;
    const int32_t numNodes = static_cast<int32_t>(nodes.size());
    // First key 0 of every node, then key 1 of every node. Both are added without looking at the
    // node's length, which is why each node needs at least two keys.
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t n = 0; n < numNodes; ++n) order.push_back({0.0f, n, pass});
    std::vector<Place> rest;
    for (int32_t n = 0; n < numNodes; ++n)
        for (int32_t k = 2; k < static_cast<int32_t>(nodes[n].size()); ++k)
            rest.push_back({nodes[n][k - 1].time, n, k});
    // With node 0 keyed at 0, 2, 4 and node 1 at 0, 1, 3, 4, the previous times are 2 for node 0's
    // last key and 1 and 3 for node 1's. The array becomes n0k0, n1k0, n0k1, n1k1, n1k2, n0k2,
    // n1k3. Stability keeps a node's own keys in order when their previous times are equal.
    std::stable_sort(rest.begin(), rest.end(), [](const Place& a, const Place& b) {
        return std::tie(a.prevTime, a.node) < std::tie(b.prevTime, b.node);
    });
    order.insert(order.end(), rest.begin(), rest.end());

    QzAnimAnimation* animation =
        QzAnimAnimationCreate(typeID, static_cast<int32_t>(order.size()), 0, duration);
    if (animation == nullptr) return nullptr;
    // Maps node and key to the array index. It is filled completely before any link is set, so
    // linking doesn't depend on which of two keyframes comes first.
    std::vector<std::vector<int32_t>> indexOf(numNodes);
    for (int32_t n = 0; n < numNodes; ++n) indexOf[n].resize(nodes[n].size());
    for (int32_t i = 0; i < static_cast<int32_t>(order.size()); ++i)
        indexOf[order[i].node][order[i].key] = i;
    for (int32_t i = 0; i < static_cast<int32_t>(order.size()); ++i) {
        const Place& p = order[i];
        KeyFrame* frame = Frame<KeyFrame>(animation, i);
        frame->header.prevFrame =
            p.key == 0 ? nullptr : Frame<KeyFrame>(animation, indexOf[p.node][p.key - 1]);
        frame->header.time = nodes[p.node][p.key].time;
        // The header is complete by now; fill adds only the scheme's own values.
        fill(frame, nodes[p.node][p.key]);
    }
    return animation;
}

}  // namespace

// The initialisers are positional and must follow the member order of QzAnimInterpInfo. The sizes
// are the declared 32-bit ones, not sizeof, because the toolkit converts them to native sizes
// itself.
QzAnimInterpInfo ScalarScheme() {
    return {scalarSchemeId, scalarTargetSize, scalarTargetSize, ScalarApply, ScalarBlend,
            ScalarInterpolate, ScalarAdd, ScalarMulRecip, ReadFrames<ScalarTraits>, WriteFrames<ScalarTraits>, ScalarSize, 0};
}

QzAnimInterpInfo RotTransScheme() {
    return {rotTransSchemeId, rotTransTargetSize, rotTransTargetSize, RotTransApply, RotTransBlend,
            RotTransInterpolateCB, RotTransAdd, RotTransMulRecip, ReadFrames<RotTransTraits>, WriteFrames<RotTransTraits>,
            RotTransSize, 0};
}

// Keys at times 1 and 3 asked for time 2.5 give f = 1.5 / 2 = 0.75. b has to be later than a, as
// their distance is the divisor.
void RotTransInterpolate(RotTransInterpFrame* out, RotTransKeyFrame* a, RotTransKeyFrame* b,
                         float time) {
    const float f = (time - a->header.time) / (b->header.time - a->header.time);
    LerpTranslation(&out->translation, a->translation, b->translation, f);
    qzslerp::ShorterArc(&out->rotation, a->rotation, &b->rotation, f);
}

QzAnimAnimation* MakeScalarAnimation(const std::vector<std::vector<ScalarKey>>& nodes,
                                     float duration) {
    return Make<ScalarKey, ScalarKeyFrame>(scalarSchemeId, nodes, duration,
                                           [](ScalarKeyFrame* frame, const ScalarKey& key) {
                                               frame->value = key.value;
                                           });
}

// The scheme named by typeID must declare the same keyframe size as this one, or Frame would step
// through the array at the wrong distance.
QzAnimAnimation* MakeRotTransAnimation(const std::vector<std::vector<RotTransKey>>& nodes,
                                       float duration, int32_t typeID) {
    return Make<RotTransKey, RotTransKeyFrame>(typeID, nodes, duration,
                                               [](RotTransKeyFrame* frame, const RotTransKey& key) {
                                                   frame->rotation = key.rotation;
                                                   frame->translation = key.translation;
                                               });
}

}  // namespace test
