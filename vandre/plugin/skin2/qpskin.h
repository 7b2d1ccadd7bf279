#pragma once

// The skin plug-in as far as animated characters need it so far: the
// animation hierarchy bound to a skinned atomic and the skin of a geometry,
// each one pointer stored with its object. Main thread only.

#include <cstdint>

#include "vandre/src/qvmatrix.h"

struct QpAtomic;
struct QpGeometry;
struct QpHAnimHierarchy;

// A skin: the skin-to-bone matrix of every bone, in hierarchy node order.
struct QpSkin {
    int32_t numBones;
    QvMatrix* skinToBoneMatrices;  // owned, numBones of them
};

constexpr uint32_t qpSKINPLUGINID = 0x116;
// A skin's bones fit a hierarchy's node count.
constexpr int32_t qpSKINMAXBONES = 0x10000;

// Registers the engine plug-in and the atomic and geometry extensions;
// between the engine's init and its open.
bool QpSkinPluginAttach();

QpAtomic* QpSkinAtomicSetHAnimHierarchy(QpAtomic* atomic, QpHAnimHierarchy* hierarchy);
// The bound hierarchy, or null.
QpHAnimHierarchy* QpSkinAtomicGetHAnimHierarchy(const QpAtomic* atomic);
// Stores the skin (null removes it); the skin is not owned.
QpGeometry* QpSkinGeometrySetSkin(QpGeometry* geometry, QpSkin* skin);
// The geometry's skin, or null.
QpSkin* QpSkinGeometryGetSkin(const QpGeometry* geometry);

// A skin of numBones bones with a copy of the matrices, or null.
QpSkin* QpSkinCreate(int32_t numBones, const QvMatrix* skinToBoneMatrices);
bool QpSkinDestroy(QpSkin* skin);
int32_t QpSkinGetNumBones(const QpSkin* skin);
const QvMatrix* QpSkinGetSkinToBoneMatrices(const QpSkin* skin);
