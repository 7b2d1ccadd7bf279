#pragma once

// Frames: the nodes of transform hierarchies. Each frame holds a modelling
// matrix relative to its parent and a world matrix, the ltm, the product of
// the modelling matrices from the hierarchy's root down to the frame.
// Objects that live in space hang in a frame and are told through their sync
// callback when its world matrix may have changed.
//
// Changes are deferred: moving a frame or changing a hierarchy only marks the
// hierarchy and puts its root on the engine's dirty list. World matrices are
// brought up to date on demand by QvFrameGetLTM (matrices only), and matrices
// and attached objects together, for every dirty hierarchy at once, when a
// camera begins an update (_qvFrameSyncDirty).

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrix.h"

// Frame privateFlags bits.
enum : uint8_t {
    // On a root: some world matrix of the hierarchy is stale.
    qvFRAMEPRIVATEHIERARCHYSYNCLTM = 0x01,
    // On a root: the attached objects of the hierarchy need their sync callbacks.
    qvFRAMEPRIVATEHIERARCHYSYNCOBJ = 0x02,
    // This frame moved: its ltm and those of its whole subtree must be recomputed.
    qvFRAMEPRIVATESUBTREESYNCLTM = 0x04,
    // The objects of this frame's subtree must be synchronised.
    qvFRAMEPRIVATESUBTREESYNCOBJ = 0x08,
    // The frame lives in memory that its caller owns and never goes to the free list.
    qvFRAMEPRIVATESTATIC = 0x10,
};

// A root is in the dirty list exactly while one of these bits is set.
#define qvFRAMEPRIVATEHIERARCHYSYNC                                                          \
    (qvFRAMEPRIVATEHIERARCHYSYNCLTM | qvFRAMEPRIVATEHIERARCHYSYNCOBJ)

struct QvFrame {
    QvObject object;     // type 0; parent is the parent frame, null for a root
    QvLink dirtyLink;    // in the dirty list; meaningful only while bit 0 or 1 is set
    QvMatrix modelling;  // relative to the parent
    QvMatrix ltm;        // world: modelling, then the parent's ltm
    QvLink objectList;   // the lFrame links of the attached objects
    QvFrame* child;      // first child
    QvFrame* next;       // next sibling
    // The hierarchy's root; while a clone with links exists, a source frame's
    // clone instead.
    QvFrame* root;
    // The frame plug-ins' data follows.
};

#define QVFRAMEALIGNMENT(frame) ((reinterpret_cast<uintptr_t>(frame) & 15) == 0)

struct QvObjectHasFrame;
typedef QvObjectHasFrame* (*QvObjectHasFrameSyncFunction)(QvObjectHasFrame* object);

// The header of every framed object (cameras, lights, atomics).
struct QvObjectHasFrame {
    QvObject object;  // parent is the frame the object hangs in, or null
    QvLink lFrame;    // in the frame's objectList
    QvObjectHasFrameSyncFunction sync;
};

// A null result stops the walk.
typedef QvFrame* (*QvFrameCallBack)(QvFrame* frame, void* data);
typedef QvObject* (*QvObjectCallBack)(QvObject* object, void* data);

// The frame module's slice of the engine globals.
struct QvFrameGlobals {
    struct QvFreeList* frames;
};

// Lifetime.
QvFrame* QvFrameCreate();
// False for a static frame, which is refused. The children become roots of
// their own; objects still hanging in the frame are let go (their frame
// becomes null).
bool QvFrameDestroy(QvFrame* frame);
bool QvFrameDestroyHierarchy(QvFrame* frame);
// Caller-owned memory as a frame; only with a static plug-in size.
bool _qvFrameInit(QvFrame* frame);
bool _qvFrameDeInit(QvFrame* frame);
// Taken at the next open of the module.
void QvFrameSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksInAdvance);

// Hierarchy.
QvFrame* QvFrameGetParent(const QvFrame* frame);
QvFrame* QvFrameGetRoot(const QvFrame* frame);
// The child goes first in the parent's child list. Null when the child is the
// parent or one of its ancestors.
QvFrame* QvFrameAddChild(QvFrame* parent, QvFrame* child);
// The same without marking, for frames that are not waiting for
// synchronisation (one that is waiting is handed over as QvFrameAddChild does).
QvFrame* QvFrameAddChildNoUpdate(QvFrame* parent, QvFrame* child);
QvFrame* QvFrameRemoveChild(QvFrame* child);
// The callbacks may detach or destroy the child (object) they are given.
QvFrame* QvFrameForAllChildren(QvFrame* frame, QvFrameCallBack callBack, void* data);
QvFrame* QvFrameForAllObjects(QvFrame* frame, QvObjectCallBack callBack, void* data);
// The frames of the subtree, the frame included.
int32_t QvFrameCount(const QvFrame* frame);

// Matrices and marking. A caller that writes through QvFrameGetMatrix must
// then call QvFrameUpdateObjects.
QvMatrix* QvFrameGetMatrix(QvFrame* frame);
QvMatrix* QvFrameGetLTM(QvFrame* frame);
QvFrame* QvFrameUpdateObjects(QvFrame* frame);
// Nonzero while the frame's hierarchy waits for synchronisation.
uint32_t QvFrameDirty(const QvFrame* frame);
QvFrame* QvFrameTranslate(QvFrame* frame, const QvV3d* translation, QvCombineOp combineOp);
QvFrame* QvFrameScale(QvFrame* frame, const QvV3d* scale, QvCombineOp combineOp);
QvFrame* QvFrameTransform(QvFrame* frame, const QvMatrix* transform, QvCombineOp combineOp);
QvFrame* QvFrameRotate(QvFrame* frame, const QvV3d* axis, float angle, QvCombineOp combineOp);
QvFrame* QvFrameSetIdentity(QvFrame* frame);
QvFrame* QvFrameOrthoNormalize(QvFrame* frame);

// Cloning. Children of a clone stand in the reverse order of the source's.
QvFrame* QvFrameCloneHierarchy(QvFrame* root);
// Leaves every source frame's root pointing at its clone, for code that
// clones the objects hanging in the source; _qvFramePurgeClone puts the
// links back. A failed clone puts them back itself.
QvFrame* _qvFrameCloneAndLinkClones(QvFrame* root);
QvFrame* _qvFramePurgeClone(QvFrame* root);

// Framed objects. Null detaches.
void _qvObjectHasFrameSetFrame(void* object, QvFrame* frame);
// Takes the object out of its frame's list; its parent field is left as it
// was, as the caller is about to free the object.
void _qvObjectHasFrameReleaseFrame(void* object);

// Plug-ins; registration only while the module is closed.
int32_t QvFrameRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QvFrameGetPluginOffset(uint32_t pluginID);
bool QvFrameValidatePlugins(const QvFrame* frame);
// size rounded up to a multiple of 16.
bool _qvFrameSetStaticPluginsSize(int32_t size);

// Brings every dirty hierarchy and its objects up to date; the camera's
// begin-update calls it. Frames marked from inside a sync callback wait for
// the next call.
bool _qvFrameSyncDirty();
// The world matrices of one dirty hierarchy, on demand.
QvFrame* _qvFrameSyncHierarchyLTM(QvFrame* root);
// For code that writes world matrices itself: a root that is not waiting
// joins the dirty list for its objects only (flag 0x02, not 0x01), so the
// next synchronisation syncs the marked objects without recomputing ltms.
QvFrame* _qvFrameQueueHierarchyObjects(QvFrame* root);

// The module as an engine plug-in (its slice is a QvFrameGlobals).
void* _qvFrameOpen(void* instance, int32_t offset, int32_t size);
void* _qvFrameClose(void* instance, int32_t offset, int32_t size);
