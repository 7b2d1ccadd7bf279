#pragma once

// Small rendering helpers the framework's tools share: the bounds of a
// clump (a box and a sphere around its atomics' world bounding spheres),
// rendering a clump's atomics through a temporary render callback,
// destroying the light a light slot holds, and copying an animation
// hierarchy. The debug outlines drawn with them are in im3ddebug.h.
//
// Render thread (the main thread); a clump or atomic must have its frames.

#include "framework/core/graphics/qvobjectptr.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpclump.h"

struct QpHAnimHierarchy;
struct QpLight;

// An axis-aligned box by two opposite corners. SetToPoint and the outline
// take any two; the bounds helpers keep the maximum corner first and the
// minimum second, and treat a box whose second x is above its first x as
// empty.
struct BoundingBox {
    QvV3d first;
    QvV3d second;

    void SetToPoint(const QvV3d& point) { first = second = point; }
};

// Grows the box (`data`, a BoundingBox) to hold the atomic's world
// bounding sphere; an empty box starts at the sphere's centre. A clump
// callback: answers the atomic.
QpAtomic* ExtendBoxByAtomic(QpAtomic* pAtomic, void* data);
// The box around all the clump's atomics; a clump without atomics gives
// the zero box. Answers `pOut`.
BoundingBox* GetClumpBoundingBox(QpClump* pClump, BoundingBox* pOut);
// Grows the sphere (`data`, a QvSphere) just enough to hold the atomic's
// world bounding sphere. A clump callback: answers the atomic.
QpAtomic* ExtendSphereByAtomic(QpAtomic* pAtomic, void* data);
// A sphere around all the clump's atomics: the box's sphere, grown by each
// atomic. A clump without atomics gives the zero sphere. Answers `pOut`.
QvSphere* GetClumpBoundingSphere(QpClump* pClump, QvSphere* pOut);
// Centre: the box's middle; radius: its largest half extent (short of the
// corners, which GetClumpBoundingSphere's growing makes up for).
void SphereFromBox(const BoundingBox* pBox, QvSphere* pOut);
// First corner the centre + (r, r, r), second the centre - (r, r, r).
void BoxFromSphere(const QvSphere* pSphere, BoundingBox* pOut);

// Renders the atomic once through `callback`, then gives it its own
// render callback back. Answers the atomic.
QpAtomic* RenderAtomicWithCallBack(QpAtomic* pAtomic, QpAtomicCallBackRender callback);
// The same for every atomic of the clump.
void RenderClumpWithCallBack(QpClump* pClump, QpAtomicCallBackRender callback);

// A new hierarchy with the nodes, flags and interpolator key-frame size of
// `pHierarchy`, detached and without frames; null when it cannot be made.
QpHAnimHierarchy* CopyHAnimHierarchy(QpHAnimHierarchy* pHierarchy);

namespace QVS {
namespace LightHelper {
// Destroys the light the slot holds (QVS::LightHelper::Destroy) and empties
// the slot, always. Answers the destruction's result (false for an empty
// slot).
bool DestroyLightPtr(CQvObjectPtr<QpLight>& light);
}  // namespace LightHelper
}  // namespace QVS
