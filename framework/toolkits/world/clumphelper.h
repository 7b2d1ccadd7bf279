#pragma once

// Helpers over engine clumps and atomics: switching their render and
// collision flags, storing their owner, destroying them cleanly (a clump's
// owners hear iMsgPreQpClumpDestroy, data "QvFrame*", before it leaves its
// world), finding a clump's skin and a frame tree's animation hierarchy,
// binding hierarchies to skinned atomics (textures by reference: texturelookup.h).
//
// The clump helper is opened by the main loop's initialisation and closed
// by its shutdown; destroying a clump while it is closed asserts and still
// destroys the clump. Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/systemcommands.h"
#include "framework/toolkits/world/texturelookup.h"

class CEventHandler;
class CEventId;
struct QpAtomic;
struct QpClump;
struct QpHAnimHierarchy;
struct QpSkin;
struct QvFrame;

namespace QVS {

namespace ClumpHelper {
void Open();
void Close();
bool IsOpen();
CEventId& GetPreDestroyMsg();  // iMsgPreQpClumpDestroy
void DestroyClump(QpClump* pClump);
void SetCollision(QpClump* pClump, bool on);
void SetRender(QpClump* pClump, bool on);
void SetEventHandler(QpClump* pClump, CEventHandler* pOwner);
// Renders each atomic with the render flag whose world sphere the current
// camera's frustum does not reject.
void RenderCulled(QpClump* pClump);
}  // namespace ClumpHelper

namespace AtomicHelper {
void SetRender(QpAtomic* pAtomic, bool on);
void SetCollision(QpAtomic* pAtomic, bool on);
// Children of the atomic's frame stay where they are in the world; the frame
// and the atomic are destroyed, leaving their clump and world first.
void DestroyAtomic(QpAtomic* pAtomic);
}  // namespace AtomicHelper

namespace SkinHelper {
// The skin of the first atomic whose geometry has one, or null.
QpSkin* GetClumpSkin(QpClump* pClump);
}  // namespace SkinHelper

namespace AnimHelper {
// Depth first, a frame before its children: the first hierarchy found, or
// null; the result also goes to *ppHierarchy when that is given.
QpHAnimHierarchy* FindFrameHierarchy(QvFrame* pFrame, QpHAnimHierarchy** ppHierarchy);
// For clump iteration (data: the hierarchy): binds it to a skinned atomic
// whose bone count matches its node count; a mismatch asserts
// "Incompatible hierarchy" and binds nothing.
QpAtomic* SetAtomicHierarchyCallBack(QpAtomic* pAtomic, void* pHierarchy);
}  // namespace AnimHelper

}  // namespace QVS

// The first hierarchy under the clump's frame, or null.
QpHAnimHierarchy* GetClumpHAnimHierarchy(QpClump* pClump);
// Binds the hierarchy to every skinned atomic of the clump.
QpClump* SetClumpSkinHierarchy(QpClump* pClump, QpHAnimHierarchy* pHierarchy);


struct QvSphere;

// One world-space sphere around the world bounding spheres of every atomic
// of the clump: centred in the box of those spheres, with the radius that
// reaches the farthest of them. False, with the sphere zeroed, for a null
// clump or one without atomics.
bool ClumpGetWorldBoundingSphere(QpClump* pClump, QvSphere* pSphere);
