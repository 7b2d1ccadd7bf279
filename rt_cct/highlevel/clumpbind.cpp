// Binding a view's clump: frames matched to bones by their name arrays,
// morphed atomics collected, skinned bounding spheres scaled once per clump.
#include <cstring>
#include <vector>

#include "common/assert.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

// Set in the clump's object flags once its skinned spheres carry the scale.
constexpr uint8_t kClumpSpheresScaled = 0x40;
// Skinned clumps whose frames match fewer bones than this by the short
// names are matched again by their full names.
constexpr int32_t kFewestShortNameMatches = 3;

// The bone name a frame carries: the text after the last '|' of its one-entry
// string array, and while short names are wanted, after the first '_' of that.
const char* FrameBoneName(QvFrame* frame, bool shortNames) {
    // The first array holding exactly one string decides the name; arrays of another format or
    // size are passed over. The result points into the frame's own data, so the caller must not
    // free it.
    const int32_t count = QvFrameGetUserDataArrayCount(frame);
    for (int32_t i = 0; i < count; ++i) {
        const QpUserDataArray* array = QvFrameGetUserDataArray(frame, i);
        if (array == nullptr || QpUserDataArrayGetFormat(array) != qpSTRINGUSERDATA ||
            QpUserDataArrayGetNumElements(array) != 1)
            continue;
        const char* name = QpUserDataArrayGetString(array, 0);
        if (name == nullptr) return nullptr;
        if (const char* bar = std::strrchr(name, '|')) name = bar + 1;
        // Only the first underscore counts: "rig|left_arm_01" gives "left_arm_01", and "arm_01"
        // when short names are wanted.
        if (shortNames)
            if (const char* underscore = std::strchr(name, '_')) name = underscore + 1;
        return name;
    }
    return nullptr;
}

void MatchFrame(AnimViewInfo* viewInfo, QvFrame* frame, QpAtomic* atomic,
                QpHAnimHierarchy* hierarchy) {
    const char* name =
        FrameBoneName(frame, (viewInfo->flags & CHRCNTL_VIEW_UNDERSCORE_NAMES) != 0);
    if (name == nullptr) return;
    const int32_t bone = ChrCntl_SkeletonFindBone(ChrCntl_GetSkeleton(viewInfo), ChrCntl_NameHash(name));
    // The per-bone arrays have maxBones entries, so a skeleton bone beyond that is skipped, as is
    // a name the skeleton lacks.
    if (bone < 0 || bone >= viewInfo->maxBones) return;
    // A bone is driven either by a hierarchy node or by a rigid atomic, and each branch resets the
    // other's fields. A later match for the same bone replaces the earlier one.
    if (hierarchy != nullptr) {
        viewInfo->boneHierarchy[bone] = reinterpret_cast<uintptr_t>(hierarchy);
        viewInfo->boneNodeId[bone] = static_cast<int16_t>(QpHAnimFrameGetID(frame));
        viewInfo->boneAtomic[bone] = 0;
    } else {
        viewInfo->boneHierarchy[bone] = 0;
        viewInfo->boneNodeId[bone] = -1;
        viewInfo->boneAtomic[bone] = reinterpret_cast<uintptr_t>(atomic);
    }
}

// Every frame of the tree under `top`, `top` first; depth from the model
// is walked with a list rather than recursion.
void MatchTree(AnimViewInfo* viewInfo, QvFrame* top, QpAtomic* atomic, QpHAnimHierarchy* hierarchy) {
    if (top == nullptr) return;
    std::vector<QvFrame*> pending{top};
    while (!pending.empty()) {
        QvFrame* frame = pending.back();
        pending.pop_back();
        MatchFrame(viewInfo, frame, atomic, hierarchy);
        // Taking from the back visits the last sibling first. If siblings A and B both match one
        // bone, B is handled first and A's match stays.
        for (QvFrame* child = frame->child; child != nullptr; child = child->next)
            pending.push_back(child);
    }
}

// Relies on -1 meaning unmatched, the value ChrCntl_BindClump fills in before matching.
int32_t BonesWithNodeIds(const AnimViewInfo* viewInfo) {
    int32_t count = 0;
    for (int32_t b = 0; b < viewInfo->maxBones; ++b) count += viewInfo->boneNodeId[b] != -1;
    return count;
}

QpAtomic* MapAtomic(QpAtomic* atomic, void* data) {
    auto* viewInfo = static_cast<AnimViewInfo*>(data);
    QpHAnimHierarchy* hierarchy = QpSkinAtomicGetHAnimHierarchy(atomic);
    if (hierarchy == nullptr) {
        // A rigid atomic claims only the frames at and below its own, while a skinned one searches
        // the whole clump from its root.
        MatchTree(viewInfo, QpAtomicGetFrame(atomic), atomic, nullptr);
        return atomic;
    }
    QvFrame* root = QpClumpGetFrame(viewInfo->clump);
    // Passes the short-name choice down to MatchFrame and is up for this walk alone, so the retry
    // below compares full names.
    viewInfo->flags |= CHRCNTL_VIEW_UNDERSCORE_NAMES;
    MatchTree(viewInfo, root, atomic, hierarchy);
    viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_UNDERSCORE_NAMES);
    // The count covers the whole view, including matches from earlier atomics. The retry adds to
    // or replaces what the first walk found, without clearing it.
    if (BonesWithNodeIds(viewInfo) < kFewestShortNameMatches) MatchTree(viewInfo, root, atomic, hierarchy);
    return atomic;
}

bool HasMorphTargets(const QpAtomic* atomic) {
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    return geometry != nullptr && QpDMorphGeometryGetNumDMorphTargets(geometry) > 0;
}

// Must use the same test as CollectMorphed, since this count sizes the array that one fills.
QpAtomic* CountMorphed(QpAtomic* atomic, void* data) {
    if (HasMorphTargets(atomic)) ++*static_cast<int16_t*>(data);
    return atomic;
}

QpAtomic* CollectMorphed(QpAtomic* atomic, void* data) {
    auto* viewInfo = static_cast<AnimViewInfo*>(data);
    if (!HasMorphTargets(atomic)) return atomic;
    // Appends at the current count without a bounds check, so numMorphAtomics has to be zero when
    // binding starts.
    viewInfo->morphAtomics[viewInfo->numMorphAtomics++] = atomic;
    // Sums targets over the atomics: two with 3 and 5 targets add 8.
    viewInfo->numMorphTargets = static_cast<int16_t>(
        viewInfo->numMorphTargets + QpDMorphGeometryGetNumDMorphTargets(QpAtomicGetGeometry(atomic)));
    return atomic;
}

QpAtomic* ScaleSkinnedSphere(QpAtomic* atomic, void* data) {
    const float scale = *static_cast<const float*>(data);
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    if (geometry == nullptr || QpSkinGeometryGetSkin(geometry) == nullptr) return atomic;
    QvSphere* sphere = QpAtomicGetBoundingSphere(atomic);
    if (sphere == nullptr) return atomic;
    // The centre scales along with the radius: at scale 1.5, a centre height of 1 and radius of 2
    // become 1.5 and 3. Atomics without a skin keep their spheres.
    sphere->center.x *= scale;
    sphere->center.y *= scale;
    sphere->center.z *= scale;
    sphere->radius *= scale;
    // Gives the geometry's first morph target the same sphere, so both copies agree.
    if (QpGeometryGetNumMorphTargets(geometry) > 0)
        *QpMorphTargetGetBoundingSphere(QpGeometryGetMorphTarget(geometry, 0)) = *sphere;
    return atomic;
}

template <typename T>
T* AllocFilled(int32_t count, T value) {
    auto* array = static_cast<T*>(ChrCntl_Alloc(uint32_t(count) * sizeof(T)));
    // A failed allocation skips the fill and comes back as null for the caller to check.
    for (int32_t i = 0; array != nullptr && i < count; ++i) array[i] = value;
    return array;
}

}  // namespace

// The view's maxBones, scale and skeleton must be set beforehand, as the matching and scaling read
// them. Without a clump nothing is allocated.
void ChrCntl_BindClump(AnimViewInfo* viewInfo) {
    QpClump* clump = viewInfo->clump;
    if (clump == nullptr) return;
    viewInfo->boneHierarchy = AllocFilled<uintptr_t>(viewInfo->maxBones, 0);
    viewInfo->boneAtomic = AllocFilled<uintptr_t>(viewInfo->maxBones, 0);
    viewInfo->boneNodeId = AllocFilled<int16_t>(viewInfo->maxBones, -1);
    // MatchFrame writes all three arrays, so if one is missing no atomic is matched; morphs and
    // spheres are still handled.
    if (viewInfo->boneHierarchy && viewInfo->boneAtomic && viewInfo->boneNodeId)
        QpClumpForAllAtomics(clump, MapAtomic, viewInfo);

    int16_t morphed = 0;
    QpClumpForAllAtomics(clump, CountMorphed, &morphed);
    if (morphed > 0) {
        viewInfo->morphAtomics = static_cast<QpAtomic**>(ChrCntl_Alloc(uint32_t(morphed) * sizeof(QpAtomic*)));
        if (viewInfo->morphAtomics != nullptr) QpClumpForAllAtomics(clump, CollectMorphed, viewInfo);
    }

    // The mark sits on the clump rather than the view, so binding it again does not compound the
    // scale: at scale 2, a radius of 1 stays 2 instead of becoming 4.
    if (!(clump->object.flags & kClumpSpheresScaled)) {
        float scale = viewInfo->scale;
        QpClumpForAllAtomics(clump, ScaleSkinnedSphere, &scale);
        clump->object.flags |= kClumpSpheresScaled;
    }
}
