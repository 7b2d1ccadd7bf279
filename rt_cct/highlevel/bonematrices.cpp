// Bone modifiers, building bone matrices from a pose and handing them over.
#include "rt_cct/highlevel/bonematrices.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/world/qpclump.h"

namespace {

// Turns an animation pose into one matrix per bone and passes the result to the objects that draw
// the character. A build walks the bones in index order and multiplies each local transform by the
// parent matrix already written to the same block, with a registered modifier changing it on the
// way. The finished block is then pushed to hierarchy arrays or atomic frames, and the pose's
// morph weights follow. A reset to the bind pose fills the same block from the skeleton and shares
// the push. The two flags are common to all views, so one model's limit warning silences the next
// until they are reset.
struct BoneMatricesModule {
    bool reportedBoneLimit = false;
    bool reportedMorphLimit = false;
};
BoneMatricesModule g_boneMatrices;

// With row vectors the left factor acts first: Product(local, parent) takes a point through local
// and then through parent.
mat44flt Product(const mat44flt& a, const mat44flt& b) {
    mat44flt out;
    Matrix44Multiply(&a, &b, &out);
    return out;
}

// Starts from the identity, so any element that QuatToMatrix does not write is still defined.
mat44flt Rotation(const vec4flt& q) {
    mat44flt m;
    mat44flt_Identity(&m);
    QuatToMatrix(&q, &m);
    return m;
}

void SetPosition(mat44flt* m, float x, float y, float z) {
    m->m[12] = x, m->m[13] = y, m->m[14] = z, m->m[15] = 1.0f;
}

// (p, 1) x m, as a position.
void TransformPoint(const vec3flt& p, const mat44flt& m, float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = p.x * m.m[j] + p.y * m.m[4 + j] + p.z * m.m[8 + j] + m.m[12 + j];
}

// Bones the build covers: the model's, within the matrix block and a pose.
int32_t BuiltBones(const AnimViewInfo* v, const ChrCntl_Skeleton* skeleton) {
    // A skeleton of 200 bones with room for 150 gives 150 here, and the pose limit then lowers it
    // to 128.
    int32_t n = std::min(skeleton->numBones, int32_t(v->maxBones));
    if (n > CHRCNTL_POSE_BONES) {
        ZU_WARNING(g_boneMatrices.reportedBoneLimit, "%s: %d bones, a pose holds %d; the rest keep their matrices",
                   ChrCntl_GetAssetName(v), int(n), int(CHRCNTL_POSE_BONES));
        g_boneMatrices.reportedBoneLimit = true;
        n = CHRCNTL_POSE_BONES;
    }
    return std::max(n, 0);
}

// Without a modifier the order is scale, rotation, translation, parent. With one, the pose's scale
// is left out: RELATIVE adds the modifier on top of the posed bone, and otherwise the modifier's
// parts replace those of the pose.
mat44flt BoneMatrix(const AnimTransform& local, const mat44flt& parent, const ChrCntl_ModifierTransform* modifier,
                    uint32_t flags) {
    if (modifier == nullptr) {
        mat44flt m = Rotation(local.quat);
        const float scale[3] = {local.scale.x, local.scale.y, local.scale.z};
        // Scaling the rows puts the scale ahead of the rotation, along the bone's own axes.
        for (int row = 0; row < 3; ++row)
            for (int j = 0; j < 3; ++j) m.m[4 * row + j] *= scale[row];
        SetPosition(&m, local.translation.x, local.translation.y, local.translation.z);
        return Product(m, parent);
    }
    const vec3flt& mt = modifier->translation;
    if (flags & CHRCNTL_MODIFIER_RELATIVE) {
        mat44flt m = Rotation(local.quat);
        SetPosition(&m, local.translation.x, local.translation.y, local.translation.z);
        m = Product(m, parent);
        if (flags & CHRCNTL_MODIFIER_ROTATION) {
            // As the left factor, the modifier turns and shifts within the bone's own space before
            // the posed matrix carries it into the model.
            mat44flt t = Rotation(modifier->rotation);
            if (flags & CHRCNTL_MODIFIER_POSITION) SetPosition(&t, mt.x, mt.y, mt.z);
            return Product(t, m);
        }
        if (flags & CHRCNTL_MODIFIER_POSITION) {
            // The offset runs along the posed bone's axes: an unrotated, unscaled bone at (10, 0,
            // 0) with an offset of (0, 2, 0) ends at (10, 2, 0).
            float p[3];
            TransformPoint(mt, m, p);
            SetPosition(&m, p[0], p[1], p[2]);
        }
        return m;
    }
    mat44flt m, t;
    // The parent contributes just its position here, so the modifier's rotation counts in model
    // axes.
    if (flags & CHRCNTL_MODIFIER_ROTATION) {
        m = Rotation(modifier->rotation);
        mat44flt_Identity(&t);
        SetPosition(&t, parent.m[12], parent.m[13], parent.m[14]);
    } else {
        m = Rotation(local.quat);
        t = parent;
    }
    // Clearing the parent's position makes the modifier's position count from the model's origin.
    // Without ROTATION it is still turned and scaled by the parent's 3x3 part.
    if (flags & CHRCNTL_MODIFIER_POSITION) {
        SetPosition(&m, mt.x, mt.y, mt.z);
        SetPosition(&t, 0.0f, 0.0f, 0.0f);
    } else {
        SetPosition(&m, local.translation.x, local.translation.y, local.translation.z);
    }
    return Product(m, t);
}

void CopyRows(const mat44flt& from, QvMatrix* to) {
    to->right = {from.m[0], from.m[1], from.m[2]};
    to->up = {from.m[4], from.m[5], from.m[6]};
    to->at = {from.m[8], from.m[9], from.m[10]};
    to->pos = {from.m[12], from.m[13], from.m[14]};
}

// The pose stores the weights of the morph atomics back to back, and next is the read position in
// that list.
void CopyMorphWeights(AnimViewInfo* v, const AnimFrame* pose) {
    int32_t next = 0;
    for (int32_t i = 0; v->morphAtomics != nullptr && i < v->numMorphAtomics; ++i) {
        QpAtomic* atomic = v->morphAtomics[i];
        const QpGeometry* geometry = atomic ? QpAtomicGetGeometry(atomic) : nullptr;
        const int32_t n = geometry ? int32_t(QpDMorphGeometryGetNumDMorphTargets(geometry)) : 0;
        float* values = atomic ? QpDMorphAtomicGetDMorphValues(atomic) : nullptr;
        // An atomic skipped here uses up no weights, so the one after it reads from the same
        // position.
        if (n <= 0 || values == nullptr) continue;
        // An atomic is copied whole or not at all, and the first that does not fit ends the loop.
        // With 40, 20 and 8 targets the first two take 60 weights; the third would need 68 of 64
        // and keeps its values.
        if (next + n > CHRCNTL_POSE_MORPH_WEIGHTS) {
            ZU_WARNING(g_boneMatrices.reportedMorphLimit,
                       "%s: morph atomics hold more than the %d weights of a pose; the rest keep theirs",
                       ChrCntl_GetAssetName(v), int(CHRCNTL_POSE_MORPH_WEIGHTS));
            g_boneMatrices.reportedMorphLimit = true;
            return;
        }
        std::memcpy(values, pose->morphWeights + next, size_t(n) * sizeof(float));
        next += n;
    }
}

// The stored matrix is inverted to give the matrix a bone has in the bind pose. Callers check the
// bone index; a skeleton without stored matrices yields the identity.
mat44flt StoredBindInverse(const ChrCntl_Skeleton* skeleton, int32_t bone) {
    mat44flt m;
    mat44flt_Identity(&m);
    if (skeleton->bindMatrices == nullptr) return m;
    const uint8_t* at = skeleton->bindMatrices + size_t(bone) * CCT_BIND_MATRIX_SIZE;
    // Elements are read as little-endian bytes and copied bit for bit, so the table needs no
    // alignment.
    for (int k = 0; k < 16; ++k) {
        const uint32_t bits = LoadLE32(at + 4 * k);
        std::memcpy(&m.m[k], &bits, 4);
    }
    mat44flt out;
    mat44flt_OrthoInverse(&m, &out);
    return out;
}

bool InModel(const AnimViewInfo* v, int32_t bone) {
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(v);
    return skeleton != nullptr && bone >= 0 && bone < skeleton->numBones && bone < v->maxBones;
}

}  // namespace

// The transform is kept by address, so it must stay alive while registered, and later changes to
// it show in the next build. The bone is not checked; an entry for bone 0 is stored, but the build
// looks up modifiers from bone 1 on.
void ChrCntl_AddBoneModifier(AnimViewInfo* viewInfo, const ChrCntl_ModifierTransform* transform, int32_t bone,
                             uint32_t flags) {
    if (viewInfo == nullptr || viewInfo->boneModifiers == nullptr) return;
    const int16_t count = viewInfo->numBoneModifiers;
    ZU_CHECK_MSG(count < CHRCNTL_MAX_BONE_MODIFIERS, , "ERROR: Too many bone modifications registered, ignoring request");
    viewInfo->boneModifiers[count] = ChrCntl_BoneModifier{transform, bone, flags};
    viewInfo->numBoneModifiers = int16_t(count + 1);
}

void ChrCntl_RemoveBoneModifier(AnimViewInfo* viewInfo, const ChrCntl_ModifierTransform* transform) {
    if (viewInfo == nullptr || viewInfo->boneModifiers == nullptr) return;
    const int32_t count = viewInfo->numBoneModifiers;
    for (int32_t i = 0; i < count; ++i) {
        if (viewInfo->boneModifiers[i].transform != transform) continue;
        // Filling the gap from the end changes the order, which decides between two entries for
        // one bone. With X, A, B where A and B both name bone 5, removing X leaves B, A, and B is
        // now found first.
        if (i != count - 1) viewInfo->boneModifiers[i] = viewInfo->boneModifiers[count - 1];
        viewInfo->numBoneModifiers = int16_t(count - 1);
        return;
    }
}

void ChrCntl_FindBoneModifier(const AnimViewInfo* viewInfo, int32_t bone, const ChrCntl_ModifierTransform** transform,
                              uint32_t* flags) {
    *transform = nullptr;
    for (int32_t i = 0; i < ChrCntl_GetNumBoneModifiers(viewInfo); ++i) {
        const ChrCntl_BoneModifier& entry = viewInfo->boneModifiers[i];
        if (entry.bone != bone) continue;
        *transform = entry.transform;
        *flags = entry.flags;
        return;
    }
}

int32_t ChrCntl_GetNumBoneModifiers(const AnimViewInfo* viewInfo) {
    return viewInfo != nullptr && viewInfo->boneModifiers != nullptr ? viewInfo->numBoneModifiers : 0;
}

// The pointer leads into the view's own table, so a later removal can put another entry behind it.
const ChrCntl_BoneModifier* ChrCntl_GetBoneModifier(const AnimViewInfo* viewInfo, int32_t index) {
    if (index < 0 || index >= ChrCntl_GetNumBoneModifiers(viewInfo)) return nullptr;
    return &viewInfo->boneModifiers[index];
}

void ChrCntl_BuildBoneMatrices(AnimViewInfo* viewInfo, const AnimFrame* pose) {
    if (viewInfo == nullptr || pose == nullptr || viewInfo->boneMatrices == nullptr) return;
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(viewInfo);
    if (skeleton == nullptr) return;
    const int32_t n = BuiltBones(viewInfo, skeleton);
    // Has to come before the root is written, since a block for no bones need not have an out[0].
    if (n == 0) return;
    mat44flt* out = viewInfo->boneMatrices;
    // The root carries only the character's scale: its movement reaches the
    // world through the update's root motion.
    mat44flt_Identity(&out[0]);
    out[0].m[0] = out[0].m[5] = out[0].m[10] = viewInfo->scale;
    for (int32_t b = 1; b < n; ++b) {
        const int32_t parent = skeleton->parents != nullptr ? skeleton->parents[b] : 0;
        // A parent's matrix must be finished before it is used, which holds for an index below b.
        // Any other index, -1 included, hangs the bone from the root.
        const mat44flt& p = parent >= 0 && parent < b ? out[parent] : out[0];
        const ChrCntl_ModifierTransform* modifier = nullptr;
        uint32_t flags = 0;
        ChrCntl_FindBoneModifier(viewInfo, b, &modifier, &flags);
        // Children multiply by this result, so a modifier on a bone also carries into the bones
        // below it.
        out[b] = BoneMatrix(pose->bones[b], p, modifier, flags);
    }
    ChrCntl_PushBoneMatrices(viewInfo);
    CopyMorphWeights(viewInfo, pose);
}

void ChrCntl_PushBoneMatrices(AnimViewInfo* viewInfo) {
    if (viewInfo == nullptr || viewInfo->boneMatrices == nullptr) return;
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(viewInfo);
    if (skeleton == nullptr) return;
    // Unlike the build, this goes past the pose limit; bones beyond it are pushed with the
    // matrices they already have.
    const int32_t n = std::min(skeleton->numBones, int32_t(viewInfo->maxBones));
    for (int32_t b = 0; b < n; ++b) {
        const mat44flt& m = viewInfo->boneMatrices[b];
        // A hierarchy takes precedence over an atomic, and a bone whose node index is rejected
        // does not fall back to its atomic.
        if (viewInfo->boneHierarchy != nullptr && viewInfo->boneHierarchy[b] != 0) {
            const auto* hierarchy = reinterpret_cast<const QpHAnimHierarchy*>(viewInfo->boneHierarchy[b]);
            QvMatrix* matrices = QpHAnimHierarchyGetMatrixArray(hierarchy);
            const int32_t node = viewInfo->boneNodeId != nullptr ? viewInfo->boneNodeId[b] : -1;
            if (matrices != nullptr && node >= 0 && node < hierarchy->numNodes) CopyRows(m, &matrices[node]);
        } else if (viewInfo->boneAtomic != nullptr && viewInfo->boneAtomic[b] != 0) {
            QvFrame* frame = QpAtomicGetFrame(reinterpret_cast<const QpAtomic*>(viewInfo->boneAtomic[b]));
            if (frame == nullptr) continue;
            QvMatrix replace;
            // The identity defines whatever CopyRows does not write, and replacing the frame's
            // transform keeps repeated pushes from adding up.
            QvMatrixSetIdentity(&replace);
            CopyRows(m, &replace);
            QvMatrixUpdate(&replace);
            QvFrameTransform(frame, &replace, qvCOMBINE_REPLACE);
        }
    }
}

void ChrCntl_ResetToBindPose(AnimViewInfo* viewInfo) {
    if (viewInfo == nullptr || viewInfo->boneMatrices == nullptr) return;
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(viewInfo);
    if (skeleton == nullptr) return;
    const int32_t n = std::min(skeleton->numBones, int32_t(viewInfo->maxBones));
    // No pose is read, so the pose limit, the modifiers and the view's scale play no part here.
    for (int32_t b = 0; b < n; ++b) viewInfo->boneMatrices[b] = StoredBindInverse(skeleton, b);
    ChrCntl_PushBoneMatrices(viewInfo);
}

bool ChrCntl_GetBoneMatrix(const AnimViewInfo* viewInfo, int32_t bone, mat44flt* out) {
    if (viewInfo == nullptr || out == nullptr || viewInfo->boneMatrices == nullptr || !InModel(viewInfo, bone))
        return false;
    *out = viewInfo->boneMatrices[bone];
    return true;
}

// The matrix is worked out from the skeleton on each call, so it needs no matrix block and does
// not depend on the current pose.
bool ChrCntl_GetBindMatrix(const AnimViewInfo* viewInfo, int32_t bone, mat44flt* out) {
    if (viewInfo == nullptr || out == nullptr || !InModel(viewInfo, bone)) return false;
    *out = StoredBindInverse(ChrCntl_GetSkeleton(viewInfo), bone);
    return true;
}

void ChrCntl_RunBoneCallbacks(AnimViewInfo* viewInfo) {
    if (viewInfo == nullptr || viewInfo->boneCallbacks == nullptr) return;
    // The count is read once, so an entry added by a callback waits for the next run.
    const int32_t count = std::min(int32_t(viewInfo->numBoneCallbacks), int32_t(CHRCNTL_BONE_MODIFIER_ROOM));
    for (int32_t i = 0; i < count; ++i) {
        ChrCntl_BoneCallback& entry = viewInfo->boneCallbacks[i];
        if (entry.word == 0 && entry.fn != nullptr) entry.fn(&entry, entry.arg);
    }
}

void ChrCntl_ResetBoneMatrixReports() { g_boneMatrices = BoneMatricesModule{}; }
