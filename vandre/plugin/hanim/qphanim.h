#pragma once

// Animation hierarchies: a tree of frames animated by one keyframe
// interpolator. The nodes are listed depth-first; push and pop flags encode
// the tree's shape. Each node is tied to a frame by the node id in every
// frame's extension, so a hierarchy read from a file finds its frames again
// in any copy of the frame tree. The update walks the nodes in table order,
// turns each interpolated keyframe into a local matrix, concatenates it with
// its parent's from a stack of 32 slots (31 levels of nesting) and fills the
// hierarchy's matrix array, and writes the frames the flags ask for.
//
// A frame owns the hierarchy in its extension (its parentFrame); destroying
// the frame destroys it. A sub-hierarchy shares its parent's matrix array and
// node table from its first node on; its parent must outlive it.
//
// Main thread only, the thread that owns the frame trees. Failures return
// null (or -1 for a lookup) and report through the engine's debug handler;
// node flags that would pop an empty stack before the last node or nest
// past 31 levels are refused ("Invalid hierarchy node flags.").

#include <cstdint>

#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/anim/qzanim.h"

constexpr uint32_t qpHANIMPLUGINID = 0x11E;
constexpr int32_t qpHANIMSTREAMCURRENTVERSION = 0x100;
// Saved parent matrices of the update; the first slot is never used.
constexpr int32_t HANIMMATRIXSTACKHEIGHT = 32;
// The largest interpolator slot that a hierarchy read from a stream may ask
// for (bytes as a 32-bit target has them): several times a standard
// keyframe, and a bound on what a node read costs.
constexpr int32_t qpHANIMMAXSTREAMKEYFRAMESIZE = 256;

enum QpHAnimHierarchyFlag : uint32_t {
    qpHANIMHIERARCHYSUBHIERARCHY = 0x1,
    qpHANIMHIERARCHYFRAMESONLY = 0x2,
    qpHANIMHIERARCHYSETFRAMEMATRICES = 0x1000,
    qpHANIMHIERARCHYSETFRAMELTMS = 0x2000,
    qpHANIMHIERARCHYLOCALSPACEMATRICES = 0x4000,
};

enum QpHAnimNodeFlag : int32_t {
    qpHANIMNODEPOP = 0x1,   // last node of a branch: the next node's parent is popped
    qpHANIMNODEPUSH = 0x2,  // has a later sibling: its parent is saved
};

struct QpHAnimNodeInfo {
    int32_t nodeID;
    int32_t nodeIndex;  // its position at creation
    int32_t nodeFlags;
    QvFrame* frame;  // null while detached
};

struct QpHAnimHierarchy {
    uint32_t flags;
    int32_t numNodes;
    QvMatrix* matrixArray;       // 16-byte aligned; null with FRAMESONLY
    void* matrixArrayBlock;      // the allocation behind it; null when not owned
    QpHAnimNodeInfo* nodeInfo;   // a sub-hierarchy's points into its parent's
    QvFrame* parentFrame;        // node 0's frame, the owner
    QpHAnimHierarchy* parentHierarchy;  // itself unless a sub-hierarchy
    int32_t rootParentIndex;     // sub-hierarchy: the parent's node above node 0, or -1
    QzAnimInterpolator* currentAnim;
    // The interpolator slot size as given at creation (32-bit target bytes),
    // which the frame's chunk and a frame copy carry.
    int32_t maxInterpKeyFrameSize;
};

struct QpHAnimFrameExtension {
    int32_t nodeID;               // -1 until set
    QpHAnimHierarchy* hierarchy;  // the hierarchy whose parentFrame this frame is
};

// Registers the module, the frame extension and its stream; once, before
// the engine opens.
bool QpHAnimPluginAttach();
// Taken at the next open (defaults 128 and 1).
void QpHAnimSetHierarchyFreeListParams(int32_t entriesPerBlock, int32_t blocksInAdvance);

// numNodes >= 1; either array may be null. Null when memory is short or the
// node flags are invalid.
QpHAnimHierarchy* QpHAnimHierarchyCreate(int32_t numNodes, const int32_t* nodeFlags,
                                         const int32_t* nodeIDs, uint32_t flags,
                                         int32_t maxInterpKeyFrameSize);
// The same nodes (ids, indices, flags), detached and without a frame.
QpHAnimHierarchy* QpHAnimHierarchyCreateFromHierarchy(QpHAnimHierarchy* hierarchy, uint32_t flags,
                                                      int32_t maxInterpKeyFrameSize);
// The subtree rooted at startNode; maxInterpKeyFrameSize -1 takes the
// parent's. Null when the subtree runs past the parent's nodes.
QpHAnimHierarchy* QpHAnimHierarchyCreateSubHierarchy(QpHAnimHierarchy* parentHierarchy,
                                                     int32_t startNode, uint32_t flags,
                                                     int32_t maxInterpKeyFrameSize);
QpHAnimHierarchy* QpHAnimHierarchyDestroy(QpHAnimHierarchy* hierarchy);

QpHAnimHierarchy* QpHAnimHierarchySetFlags(QpHAnimHierarchy* hierarchy, uint32_t flags);
uint32_t QpHAnimHierarchyGetFlags(const QpHAnimHierarchy* hierarchy);
QvMatrix* QpHAnimHierarchyGetMatrixArray(const QpHAnimHierarchy* hierarchy);

// Links the frames under parentFrame (parentFrame included) to the nodes
// with their ids, parent before children; a later frame with an id replaces
// an earlier one. Every visited frame is marked.
QpHAnimHierarchy* QpHAnimHierarchyAttach(QpHAnimHierarchy* hierarchy);
// The same for the frames carrying the id of one node.
QpHAnimHierarchy* QpHAnimHierarchyAttachFrameIndex(QpHAnimHierarchy* hierarchy, int32_t nodeIndex);
QpHAnimHierarchy* QpHAnimHierarchyDetach(QpHAnimHierarchy* hierarchy);
QpHAnimHierarchy* QpHAnimHierarchyDetachFrameIndex(QpHAnimHierarchy* hierarchy, int32_t nodeIndex);

bool QpHAnimFrameSetHierarchy(QvFrame* frame, QpHAnimHierarchy* hierarchy);
QpHAnimHierarchy* QpHAnimFrameGetHierarchy(QvFrame* frame);
bool QpHAnimFrameSetID(QvFrame* frame, int32_t id);
int32_t QpHAnimFrameGetID(QvFrame* frame);
// The first node in table order with the id, or -1.
int32_t QpHAnimIDGetIndex(const QpHAnimHierarchy* hierarchy, int32_t id);

// Playback and blending, forwarded to the hierarchies' interpolators.
bool QpHAnimHierarchySetCurrentAnim(QpHAnimHierarchy* hierarchy, QzAnimAnimation* animation);
QzAnimAnimation* QpHAnimHierarchyGetCurrentAnim(const QpHAnimHierarchy* hierarchy);
bool QpHAnimHierarchySetCurrentAnimTime(QpHAnimHierarchy* hierarchy, float time);
bool QpHAnimHierarchyAddAnimTime(QpHAnimHierarchy* hierarchy, float time);
bool QpHAnimHierarchySubAnimTime(QpHAnimHierarchy* hierarchy, float time);
bool QpHAnimHierarchySetKeyFrameCallBacks(QpHAnimHierarchy* hierarchy, int32_t typeID);
bool QpHAnimHierarchySetAnimCallBack(QpHAnimHierarchy* hierarchy, QzAnimCallBack callBack,
                                     float time, void* data);
bool QpHAnimHierarchySetAnimLoopCallBack(QpHAnimHierarchy* hierarchy, QzAnimCallBack callBack,
                                         void* data);
bool QpHAnimHierarchyBlend(QpHAnimHierarchy* outHierarchy, QpHAnimHierarchy* inHierarchy1,
                           QpHAnimHierarchy* inHierarchy2, float alpha);
bool QpHAnimHierarchyAddTogether(QpHAnimHierarchy* outHierarchy, QpHAnimHierarchy* inHierarchy1,
                                 QpHAnimHierarchy* inHierarchy2);
bool QpHAnimHierarchyBlendSubHierarchy(QpHAnimHierarchy* outHierarchy,
                                       QpHAnimHierarchy* inHierarchy1,
                                       QpHAnimHierarchy* inHierarchy2, float alpha);
bool QpHAnimHierarchyAddSubHierarchy(QpHAnimHierarchy* outHierarchy,
                                     QpHAnimHierarchy* mainHierarchy,
                                     QpHAnimHierarchy* subHierarchy);
bool QpHAnimHierarchyCopy(QpHAnimHierarchy* outHierarchy, QpHAnimHierarchy* inHierarchy);

// Fills the matrix array (and the frames the flags name) from the current
// interpolated keyframes. TRUE; false only for a hierarchy that cannot be
// walked (no interpolator, or FRAMESONLY without a parent frame).
bool QpHAnimHierarchyUpdateMatrices(QpHAnimHierarchy* hierarchy);

// Engine-internal: true when the node flags of a table describe a tree the
// update can walk within its stack; reports "Invalid hierarchy node flags."
// otherwise.
bool _qpHAnimNodeFlagsValid(const QpHAnimNodeInfo* nodeInfo, int32_t numNodes);
