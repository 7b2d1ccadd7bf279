// The skinned figure builder.
#include "tools/models/skinnedfigure.h"

#include "tools/models/qpmodels.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace models {

namespace {

// A bone with any half extent of zero or less gets a frame and a place in the hierarchy but no
// vertices.
bool Drawn(const FigureBone& bone) { return bone.boxHalf.x > 0 && bone.boxHalf.y > 0 && bone.boxHalf.z > 0; }

// The boxes of every drawn bone as one geometry in the bind pose; each
// vertex's bone in `vertexBones`.
QpGeometry* FigureGeometry(const std::vector<FigureBone>& bones, const QvRGBA& colour, QpMaterial* material,
                           std::vector<uint32_t>* vertexBones) {
    std::vector<ModelBox> boxes;
    for (size_t b = 0; b < bones.size(); ++b) {
        if (!Drawn(bones[b])) continue;
        boxes.push_back({bones[b].boxCentre, bones[b].boxHalf, colour});
        // 24 is the number of vertices BoxesGeometry makes for a box, in the order of the boxes.
        // With bones 0 and 2 drawn, vertices 0 to 23 belong to bone 0 and 24 to 47 to bone 2.
        vertexBones->insert(vertexBones->end(), 24, uint32_t(b));
    }
    return BoxesGeometry(boxes, material);
}

// The bones' frames under the clump's root frame, which is bone 0's; each
// named and given its hierarchy id, which is its index: the runtime picks a
// bone's matrix in the hierarchy's array by that id. False when a frame or
// a name cannot be made.
bool BoneFrames(QpClump* clump, const std::vector<FigureBone>& bones) {
    // Indexed by bone. Parents come before their children, which SkinnedFigureClump checks, so a
    // parent's frame is already here when it is looked up.
    std::vector<QvFrame*> frames;
    for (size_t b = 0; b < bones.size(); ++b) {
        const FigureBone& bone = bones[b];
        QvFrame* frame = b == 0 ? QpClumpGetFrame(clump) : QvFrameCreate();
        if (frame == nullptr) return false;
        QvV3d local = bone.position;
        if (b > 0) {
            const QvV3d& parent = bones[size_t(bone.parent)].position;
            // Positions are in model space and bones have no rotation, so a subtraction gives the
            // local offset: a bone at height 1.5 under a parent at 1 moves by 0.5.
            local = {local.x - parent.x, local.y - parent.y, local.z - parent.z};
            // Joined before the user data step that can fail, so the caller can clean up by
            // destroying the clump alone.
            QvFrameAddChild(frames[size_t(bone.parent)], frame);
        }
        QvFrameTranslate(frame, &local, qvCOMBINE_REPLACE);
        const int32_t index = QvFrameAddUserDataArray(frame, "name", qpSTRINGUSERDATA, 1);
        if (index < 0) return false;
        QpUserDataArraySetString(QvFrameGetUserDataArray(frame, index), 0, bone.name.c_str());
        QpHAnimFrameSetID(frame, int32_t(b));
        frames.push_back(frame);
    }
    return true;
}

// The hierarchy's node flags: a bone without children ends its branch, one
// with a later sibling keeps its parent.
std::vector<int32_t> NodeFlags(const std::vector<FigureBone>& bones) {
    std::vector<int32_t> flags(bones.size(), 0);
    for (size_t b = 0; b < bones.size(); ++b) {
        bool children = false, laterSibling = false;
        // Children and later siblings come after a bone, so the scan starts behind it. With bones
        // 1 and 2 both under 0, bone 0 gets no flag, bone 1 gets both and bone 2 only the pop.
        for (size_t o = b + 1; o < bones.size(); ++o) {
            children = children || bones[o].parent == int32_t(b);
            // Bone 0 is left out because its parent field is never checked and could match by
            // chance.
            laterSibling = laterSibling || (b > 0 && bones[o].parent == bones[b].parent);
        }
        if (!children) flags[b] |= qpHANIMNODEPOP;
        if (laterSibling) flags[b] |= qpHANIMNODEPUSH;
    }
    return flags;
}

QpAtomic* FigureAtomic(QpClump* clump) {
    QpAtomic* atomic = nullptr;
    // The callback stores the atomic and returns null, which ends the walk at the first one; the
    // figure has just one.
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* out) -> QpAtomic* { return *static_cast<QpAtomic**>(out) = a, nullptr; },
        &atomic);
    return atomic;
}

}  // namespace

QpClump* SkinnedFigureClump(const std::vector<FigureBone>& bones, const QvRGBA& colour) {
    // With 256 boxes at most the geometry has up to 6144 vertices, well within 16-bit indices.
    if (bones.empty() || bones.size() > 256) return nullptr;
    for (size_t b = 1; b < bones.size(); ++b)
        if (bones[b].parent < 0 || size_t(bones[b].parent) >= b) return nullptr;
    QpClump* clump = ClumpWithRoot();
    if (clump == nullptr) return nullptr;
    QpMaterial* material = QpMaterialCreate();
    std::vector<uint32_t> vertexBones;
    QpGeometry* geometry = material != nullptr ? FigureGeometry(bones, colour, material, &vertexBones) : nullptr;
    if (material != nullptr) QpMaterialDestroy(material);
    // The frames are finished before the atomic is added, and a failure at any step skips the
    // rest.
    bool built = geometry != nullptr && BoneFrames(clump, bones) &&
                 AddAtomic(clump, QpClumpGetFrame(clump), geometry);
    // Each bone's skin-to-bone matrix undoes its bind position.
    std::vector<QvMatrix> toBone(bones.size());
    for (size_t b = 0; b < bones.size(); ++b) {
        QvMatrixSetIdentity(&toBone[b]);
        // Without rotation the negated position is the whole inverse: a bone at (0, 1.5, 0) gets
        // (0, -1.5, 0).
        toBone[b].pos = {-bones[b].position.x, -bones[b].position.y, -bones[b].position.z};
        // Cleared after the position is set, as the matrix is no longer an identity.
        toBone[b].flags = 0;
    }
    // Each vertex follows one bone at full weight, so the boxes move rigidly.
    const std::vector<QpSkinMatrixWeights> weights(vertexBones.size(), QpSkinMatrixWeights{1.0f, 0.0f, 0.0f, 0.0f});
    QpSkin* skin = built ? QpSkinCreate(uint32_t(vertexBones.size()), uint32_t(bones.size()), weights.data(),
                                        vertexBones.data(), toBone.data())
                         : nullptr;
    built = skin != nullptr && QpSkinGeometrySetSkin(geometry, skin) != nullptr;
    // Once set, the skin belongs to the geometry; only one that was not taken is destroyed here.
    if (!built && skin != nullptr) QpSkinDestroy(skin);
    if (geometry != nullptr) QpGeometryDestroy(geometry);
    const std::vector<int32_t> flags = NodeFlags(bones);
    std::vector<int32_t> ids;
    // The same ids as BoneFrames gives the frames, which is how nodes and frames are matched.
    for (size_t b = 0; b < bones.size(); ++b) ids.push_back(int32_t(b));
    QpHAnimHierarchy* hierarchy =
        built ? QpHAnimHierarchyCreate(int32_t(bones.size()), flags.data(), ids.data(), 0, 36) : nullptr;
    built = hierarchy != nullptr && QpHAnimFrameSetHierarchy(QpClumpGetFrame(clump), hierarchy) &&
            QpSkinAtomicSetHAnimHierarchy(FigureAtomic(clump), hierarchy) != nullptr;
    if (!built) {
        // A hierarchy the root frame already holds is left to it; only an unattached one is
        // destroyed directly.
        if (hierarchy != nullptr && QpHAnimFrameGetHierarchy(QpClumpGetFrame(clump)) != hierarchy)
            QpHAnimHierarchyDestroy(hierarchy);
        QpClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

}  // namespace models
