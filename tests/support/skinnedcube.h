#pragma once

// A unit-cube clump skinned to one bone: a one-node hierarchy (id 7) on the
// clump's frame and a skin whose bone sits 2 up, so its default pose puts
// the node 2 down; or skinned to a named chain of bones the same way. The test owns the clump; Release drops the skin from the
// geometry and destroys both.

#include <vector>

#include "tools/models/qpmodels.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"

namespace test {

// A skin of the skin-to-bone matrices for numVertices vertices, each wholly
// on bone 0; null when the skin module is not open.
inline QpSkin* MakeSkin(uint32_t numVertices, const std::vector<QvMatrix>& toBone) {
    const std::vector<QpSkinMatrixWeights> weights(numVertices, QpSkinMatrixWeights{1.0f, 0.0f, 0.0f, 0.0f});
    const std::vector<uint32_t> indices(numVertices, 0u);
    return QpSkinCreate(numVertices, uint32_t(toBone.size()), weights.data(), indices.data(), toBone.data());
}

inline QpAtomic* FirstAtomic(QpClump* clump) {
    QpAtomic* atomic = nullptr;
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* d) -> QpAtomic* { return *static_cast<QpAtomic**>(d) = a, nullptr; }, &atomic);
    return atomic;
}

struct SkinnedCube {
    SkinnedCube() {
        clump = models::UnitCubeClump();
        const int32_t flags[] = {qpHANIMNODEPOP};
        const int32_t ids[] = {7};
        hierarchy = QpHAnimHierarchyCreate(1, flags, ids, 0, 36);
        QpHAnimFrameSetHierarchy(QpClumpGetFrame(clump), hierarchy);
        Skin(1);
    }
    // A chain of frames from the clump's own, each named after a bone (the
    // user-data plugin must be attached) with node identifiers 0 up, every
    // skin bone 2 up.
    explicit SkinnedCube(const std::vector<const char*>& boneNames) {
        clump = models::UnitCubeClump();
        const int32_t n = int32_t(boneNames.size());
        std::vector<int32_t> flags(size_t(n), 0), ids;
        QvFrame* frame = QpClumpGetFrame(clump);
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) {
                QvFrame* child = QvFrameCreate();
                QvFrameAddChild(frame, child);
                frame = child;
            }
            const int32_t index = QvFrameAddUserDataArray(frame, "name", qpSTRINGUSERDATA, 1);
            QpUserDataArraySetString(QvFrameGetUserDataArray(frame, index), 0, boneNames[size_t(i)]);
            QpHAnimFrameSetID(frame, i);
            ids.push_back(i);
        }
        flags.back() = qpHANIMNODEPOP;
        hierarchy = QpHAnimHierarchyCreate(n, flags.data(), ids.data(), 0, 36);
        QpHAnimFrameSetHierarchy(QpClumpGetFrame(clump), hierarchy);
        Skin(n);
    }
    void Skin(int32_t bones) {
        std::vector<QvMatrix> toBone(static_cast<size_t>(bones));
        for (QvMatrix& bone : toBone) {
            QvMatrixSetIdentity(&bone);
            bone.pos = {0, 2, 0};
            bone.flags = 0;
        }
        atomic = FirstAtomic(clump);
        skin = MakeSkin(uint32_t(QpGeometryGetNumVertices(QpAtomicGetGeometry(atomic))), toBone);
        QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), skin);
    }
    void Release() {
        QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), nullptr);
        QpSkinDestroy(skin);
        QpClumpDestroy(clump);
    }
    QpClump* clump;
    QpHAnimHierarchy* hierarchy;
    QpSkin* skin;
    QpAtomic* atomic;
};

}  // namespace test
