#pragma once

// A unit-cube clump skinned to one bone: a one-node hierarchy (id 7) on the
// clump's frame and a skin whose bone sits 2 up, so its default pose puts
// the node 2 down. The test owns the clump; Release drops the skin from the
// geometry and destroys both.

#include "tools/models/qpmodels.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/world/qpclump.h"

namespace test {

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
        QvMatrix bone;
        QvMatrixSetIdentity(&bone);
        bone.pos = {0, 2, 0};
        bone.flags = 0;
        skin = QpSkinCreate(1, &bone);
        atomic = FirstAtomic(clump);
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
