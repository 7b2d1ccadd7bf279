#include "vandre/src/qvframe.h"

#include <cstddef>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvframemodule.h"
#include "vandre/src/qvmatrixinv.h"

QvFrameModule frameModule = {0, 0, nullptr};

QvPluginRegistry frameTKList =
    QVPLUGINREGISTRY(static_cast<int32_t>((sizeof(QvFrame) + 15) & ~static_cast<size_t>(15)));

namespace {

constexpr uint32_t frameFreeListHint = 0x4000E;  // lives as long as the engine
constexpr uint32_t frameHint = 0x3000E;          // lives with one frame
constexpr uint32_t frameAlignment = 16;

constexpr uint8_t subtreeSync = qvFRAMEPRIVATESUBTREESYNCLTM | qvFRAMEPRIVATESUBTREESYNCOBJ;
constexpr uint8_t allSync = qvFRAMEPRIVATEHIERARCHYSYNC | subtreeSync;

QvFreeList frameFreeListRecord;
int32_t frameEntriesPerBlock = 50;
int32_t frameBlocksInAdvance = 1;

QvFreeList* Frames() {
    return frameModule.globals != nullptr ? frameModule.globals->frames : nullptr;
}

// Every frame argument is checked so; the report names the argument.
#define QVFRAMEASSERT(frame)                                                                 \
    do {                                                                                     \
        QVASSERT(frame);                                                                     \
        QVASSERT(QVFRAMEALIGNMENT(frame));                                                   \
        if ((frame) != nullptr && QVFRAMEALIGNMENT(frame))                                   \
            QVASSERT((((const QvObject *)(frame))->type)==(0));                              \
    } while (0)

// What the checks above demand before a frame can be touched.
bool IsFrame(const QvFrame* frame) {
    return frame != nullptr && QVFRAMEALIGNMENT(frame) && frame->object.type == 0;
}

QvFrame* Parent(const QvFrame* frame) { return static_cast<QvFrame*>(frame->object.parent); }

uint8_t& PrivateFlags(QvFrame* frame) { return frame->object.privateFlags; }

// The engine's list of dirty roots; usable even before the module first opened.
QvLink* DirtyList() {
    QvLink* head = &QVSRCGLOBAL(dirtyRootList);
    if (head->next == nullptr || head->prev == nullptr) QvLinkInitHead(head);
    return head;
}

QvFrame* FrameFromDirtyLink(QvLink* link) {
    return reinterpret_cast<QvFrame*>(reinterpret_cast<unsigned char*>(link) -
                                      offsetof(QvFrame, dirtyLink));
}

QvObjectHasFrame* ObjectFromFrameLink(QvLink* link) {
    return reinterpret_cast<QvObjectHasFrame*>(reinterpret_cast<unsigned char*>(link) -
                                               offsetof(QvObjectHasFrame, lFrame));
}

// Takes a frame out of the dirty list it waits in, if any.
void Undirty(QvFrame* frame) {
    if ((PrivateFlags(frame) & qvFRAMEPRIVATEHIERARCHYSYNC) != 0) {
        QvLinkRemove(&frame->dirtyLink);
        PrivateFlags(frame) &= static_cast<uint8_t>(~qvFRAMEPRIVATEHIERARCHYSYNC);
    }
}

// Hierarchies are walked without recursion, so that a hierarchy of any
// depth (one read from a file, say) cannot exhaust the stack.

// The descendants of top, top excluded, each before its children and the
// children in list order; enter runs on the way down, leave once a frame's
// subtree is done.
template <typename Enter, typename Leave>
void WalkDescendants(QvFrame* top, Enter enter, Leave leave) {
    QvFrame* frame = top->child;
    while (frame != nullptr) {
        enter(frame);
        if (frame->child != nullptr) {
            frame = frame->child;
            continue;
        }
        for (;;) {
            leave(frame);
            if (frame->next != nullptr) {
                frame = frame->next;
                break;
            }
            frame = Parent(frame);
            if (frame == top || frame == nullptr) {
                frame = nullptr;
                break;
            }
        }
    }
}

template <typename Enter>
void WalkDescendants(QvFrame* top, Enter enter) {
    WalkDescendants(top, enter, [](QvFrame*) {});
}

// The subtree of top, top included, children before their parent. A frame's
// sibling and parent are read before the frame is visited, so the visit may
// release it.
template <typename Visit>
void WalkPostOrder(QvFrame* top, Visit visit) {
    QvFrame* frame = top;
    while (frame->child != nullptr) frame = frame->child;
    for (;;) {
        QvFrame* const next = frame->next;
        QvFrame* const parent = Parent(frame);
        const bool last = frame == top;
        visit(frame);
        if (last || (next == nullptr && parent == nullptr)) return;
        if (next != nullptr) {
            frame = next;
            while (frame->child != nullptr) frame = frame->child;
        } else {
            frame = parent;
        }
    }
}

void qvSetHierarchyRoot(QvFrame* frame, QvFrame* root) {
    frame->root = root;
    WalkDescendants(frame, [root](QvFrame* descendant) { descendant->root = root; });
}

// True when frame is one of child's ancestors.
bool qvFrameIsAParentOf(const QvFrame* frame, const QvFrame* child) {
    for (const QvFrame* ancestor = Parent(child); ancestor != nullptr; ancestor = Parent(ancestor))
        if (ancestor == frame) return true;
    return false;
}

// Marking: the root waits in the dirty list (the most recently marked first),
// and the frame's subtree is due for new world matrices and object syncs.
void Mark(QvFrame* frame) {
    QvFrame* root = frame->root;
    if ((PrivateFlags(root) & qvFRAMEPRIVATEHIERARCHYSYNC) == 0) QvLinkAddHead(DirtyList(), &root->dirtyLink);
    PrivateFlags(root) |= qvFRAMEPRIVATEHIERARCHYSYNC;
    PrivateFlags(frame) |= subtreeSync;
}

void SetIdentityMatrix(QvMatrix* matrix) {
    matrix->flags = qvMATRIXTYPEORTHONORMAL;
    QvMatrixSetIdentity(matrix);
}

// The base record of a new root, before its plug-in data.
void InitBase(QvFrame* frame) {
    std::memset(static_cast<void*>(frame), 0, sizeof(QvFrame));
    QvLinkInitHead(&frame->objectList);
    SetIdentityMatrix(&frame->modelling);
    SetIdentityMatrix(&frame->ltm);
    frame->root = frame;
}

QvFrame* AllocFrame() {
    QvFreeList* frames = Frames();
    if (frames == nullptr) return nullptr;
    auto* frame = static_cast<QvFrame*>(QVSRCGLOBAL(objectAlloc)(frames, frameHint));
    if (frame == nullptr) return nullptr;
    QVASSERT(QVFRAMEALIGNMENT(frame));
    // Matrix rows are loaded whole; a frame off the alignment is unusable.
    if (!QVFRAMEALIGNMENT(frame)) {
        QVSRCGLOBAL(objectFree)(frames, frame);
        return nullptr;
    }
    return frame;
}

void FreeFrame(QvFrame* frame) {
    QvFreeList* frames = Frames();
    if (frames != nullptr) QVSRCGLOBAL(objectFree)(frames, frame);
}

// Unlinks child from its parent and makes it the marked root of its own
// hierarchy; the former hierarchy is not marked.
void Detach(QvFrame* child) {
    QvFrame* parent = Parent(child);
    if (parent->child == child) {
        parent->child = child->next;
    } else {
        QvFrame* previous = parent->child;
        while (previous != nullptr && previous->next != child) previous = previous->next;
        if (previous != nullptr) previous->next = child->next;
    }
    child->object.parent = nullptr;
    child->next = nullptr;
    qvSetHierarchyRoot(child, child);
    Mark(child);
}

// Objects still hanging in a frame that goes away are let go, so that none
// keeps a frame pointer or a list link into released memory.
void ReleaseObjects(QvFrame* frame) {
    QvLink* head = &frame->objectList;
    if (head->next == nullptr) return;
    QvLink* link = head->next;
    while (link != head) {
        QvLink* next = link->next;
        QvObjectHasFrame* object = ObjectFromFrameLink(link);
        object->object.parent = nullptr;
        link->next = link->prev = nullptr;
        link = next;
    }
    QvLinkInitHead(head);
}

// Everything of destruction but the release of the memory.
void InternalDeInit(QvFrame* frame) {
    _qvPluginRegistryDeInitObject(&frameTKList, frame);
    if (Parent(frame) != nullptr) Detach(frame);
    Undirty(frame);
    QvFrame* child = frame->child;
    while (child != nullptr) {
        QvFrame* next = child->next;
        child->object.parent = nullptr;
        // A root has no siblings: the old chain would outlive its members.
        child->next = nullptr;
        qvSetHierarchyRoot(child, child);
        child = next;
    }
    frame->child = nullptr;
    ReleaseObjects(frame);
}

// One frame of a hierarchy being destroyed; its links inside the subtree
// are left, since the whole subtree goes.
void DestroyOne(QvFrame* frame) {
    _qvPluginRegistryDeInitObject(&frameTKList, frame);
    Undirty(frame);
    ReleaseObjects(frame);
    if ((qvObjectGetPrivateFlags(frame) & qvFRAMEPRIVATESTATIC) != 0) {
        QVASSERT(!(qvObjectGetPrivateFlags(frame) & qvFRAMEPRIVATESTATIC));
        // Its caller keeps the memory: it must not point into the frames
        // released around it.
        frame->object.parent = nullptr;
        frame->child = nullptr;
        frame->next = nullptr;
        frame->root = frame;
        return;
    }
    FreeFrame(frame);
}

QvFrame* Link(QvFrame* parent, QvFrame* child, bool update) {
    QVASSERT(!qvFrameIsAParentOf(child, parent));
    QVASSERT(parent != child);
    // Either would close a loop in the hierarchy.
    if (parent == child || qvFrameIsAParentOf(child, parent)) return nullptr;

    if (Parent(child) != nullptr) Detach(child);
    QVASSERT(child->root == child);

    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    qvSetHierarchyRoot(child, parent->root);

    // A child that was waiting as a root hands its pending work to its new
    // root; marking it without update would leave a non-root in the list.
    if (update || (PrivateFlags(child) & qvFRAMEPRIVATEHIERARCHYSYNC) != 0) {
        Undirty(child);
        Mark(child);
    }
    return parent;
}

void SyncObjects(QvFrame* frame) {
    QvLink* head = &frame->objectList;
    QvLink* link = head->next;
    while (link != head && link != nullptr) {
        QvLink* next = link->next;
        QvObjectHasFrame* object = ObjectFromFrameLink(link);
        if (object->sync != nullptr) object->sync(object);
        link = next;
    }
}

void ComposeLTM(QvFrame* frame) {
    QvMatrixMultiply(&frame->ltm, &frame->modelling, &Parent(frame)->ltm);
}

// Tracks whether some frame on the path from the root down has moved: once
// one has, its whole subtree needs new world matrices.
struct MovedPath {
    bool rootMoved;
    QvFrame* movedTop = nullptr;  // the highest moved frame below the root on the path

    // Whether frame's world matrix must be recomputed.
    bool Enter(QvFrame* frame) {
        const bool inherited = rootMoved || movedTop != nullptr;
        const bool own = (PrivateFlags(frame) & qvFRAMEPRIVATESUBTREESYNCLTM) != 0;
        if (!inherited && own) movedTop = frame;
        return inherited || own;
    }
    void Leave(QvFrame* frame) {
        if (frame == movedTop) movedTop = nullptr;
    }
};

// One hierarchy taken from the dirty list, with its root's flags as they
// were (the root's sync bits are already cleared, so a frame marked by a sync
// callback puts its root back in the list for the next synchronisation).
void FrameSyncHierarchy(QvFrame* root, uint8_t f) {
    {
        const QvFrame* frame = root;
        QVASSERT(frame->root == frame);
    }

    if ((f & qvFRAMEPRIVATEHIERARCHYSYNCLTM) == 0) {
        SyncObjects(root);
        WalkDescendants(root, [root](QvFrame* frame) {
            // Without a stale matrix nothing may have moved, unless a sync
            // callback has marked the hierarchy afresh meanwhile.
            if ((PrivateFlags(root) & qvFRAMEPRIVATEHIERARCHYSYNCLTM) == 0)
                QVASSERT(!(qvObjectGetPrivateFlags(frame) & qvFRAMEPRIVATESUBTREESYNCLTM));
            PrivateFlags(frame) &= static_cast<uint8_t>(~qvFRAMEPRIVATESUBTREESYNCOBJ);
            SyncObjects(frame);
        });
        return;
    }

    if ((f & qvFRAMEPRIVATESUBTREESYNCLTM) != 0) QvMatrixCopy(&root->ltm, &root->modelling);
    SyncObjects(root);
    MovedPath path{(f & qvFRAMEPRIVATESUBTREESYNCLTM) != 0};
    WalkDescendants(
        root,
        [&path](QvFrame* frame) {
            const bool recompute = path.Enter(frame);
            PrivateFlags(frame) &= static_cast<uint8_t>(~subtreeSync);
            if (recompute) ComposeLTM(frame);
            SyncObjects(frame);
        },
        [&path](QvFrame* frame) { path.Leave(frame); });
}

// Puts every source frame's root back after cloning.
void RestoreSourceRoots(QvFrame* source) {
    QvFrame* parent = Parent(source);
    qvSetHierarchyRoot(source, parent != nullptr ? parent->root : source);
}

// A clone of source's base record, linked as the clone of source through
// source's root.
QvFrame* CloneBase(QvFrame* source, QvFrame* cloneRoot) {
    QvFrame* clone = AllocFrame();
    if (clone == nullptr) return nullptr;
    std::memset(static_cast<void*>(clone), 0, sizeof(QvFrame));
    clone->object.type = source->object.type;
    clone->object.subType = source->object.subType;
    clone->object.flags = source->object.flags;
    // A clone waits in no list, and it lives on the free list whatever its
    // source does.
    clone->object.privateFlags = static_cast<uint8_t>(
        source->object.privateFlags & ~(qvFRAMEPRIVATEHIERARCHYSYNC | qvFRAMEPRIVATESTATIC));
    QvLinkInitHead(&clone->objectList);
    QvMatrixCopy(&clone->modelling, &source->modelling);
    // Recomputed at the next synchronisation.
    SetIdentityMatrix(&clone->ltm);
    clone->root = cloneRoot != nullptr ? cloneRoot : clone;
    source->root = clone;
    return clone;
}

}  // namespace

// Lifetime.

QvFrame* QvFrameCreate() {
    QVASSERT(frameModule.numInstances);
    QvFrame* frame = AllocFrame();
    if (frame == nullptr) return nullptr;
    InitBase(frame);
    if (_qvPluginRegistryInitObject(&frameTKList, frame) == nullptr) {
        FreeFrame(frame);
        return nullptr;
    }
    return frame;
}

bool QvFrameDestroy(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return false;
    QVASSERT(!(qvObjectGetPrivateFlags(frame) & qvFRAMEPRIVATESTATIC));
    if ((qvObjectGetPrivateFlags(frame) & qvFRAMEPRIVATESTATIC) != 0) return false;

    InternalDeInit(frame);
    FreeFrame(frame);
    return true;
}

bool QvFrameDestroyHierarchy(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return false;
    if (Parent(frame) != nullptr) Detach(frame);
    WalkPostOrder(frame, DestroyOne);
    return true;
}

bool _qvFrameInit(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVASSERT(frame);
    QVASSERT(QVFRAMEALIGNMENT(frame));
#if QVDEBUG
    if (!frameTKList.staticSizeSet)
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__, "frameTKList.staticAlloc");
#endif
    // Without a static size the plug-ins may outgrow the caller's memory.
    if (frame == nullptr || !QVFRAMEALIGNMENT(frame) || !frameTKList.staticSizeSet) return false;

    InitBase(frame);
    if (_qvPluginRegistryInitObject(&frameTKList, frame) == nullptr) return false;
    PrivateFlags(frame) |= qvFRAMEPRIVATESTATIC;
    return true;
}

bool _qvFrameDeInit(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
#if QVDEBUG
    if (!frameTKList.staticSizeSet)
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__, "frameTKList.staticAlloc");
#endif
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return false;
    InternalDeInit(frame);
    return true;
}

void QvFrameSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksInAdvance) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(blocksInAdvance >= 0);
    if (entriesPerBlock <= 0 || blocksInAdvance < 0) return;
    frameEntriesPerBlock = entriesPerBlock;
    frameBlocksInAdvance = blocksInAdvance;
}

// Hierarchy.

QvFrame* QvFrameGetParent(const QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return nullptr;
    return Parent(frame);
}

QvFrame* QvFrameGetRoot(const QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return nullptr;
    return frame->root;
}

QvFrame* QvFrameAddChild(QvFrame* parent, QvFrame* child) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(parent);
    QVFRAMEASSERT(child);
    if (!IsFrame(parent) || !IsFrame(child)) return nullptr;
    return Link(parent, child, true);
}

QvFrame* QvFrameAddChildNoUpdate(QvFrame* parent, QvFrame* child) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(parent);
    QVFRAMEASSERT(child);
    if (!IsFrame(parent) || !IsFrame(child)) return nullptr;
    return Link(parent, child, false);
}

QvFrame* QvFrameRemoveChild(QvFrame* child) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(child);
    if (!IsFrame(child)) return nullptr;
    QVASSERT(QvFrameGetParent(child));
    if (Parent(child) == nullptr) return nullptr;
    Detach(child);
    return child;
}

QvFrame* QvFrameForAllChildren(QvFrame* frame, QvFrameCallBack callBack, void* data) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    QVASSERT(callBack);
    if (!IsFrame(frame) || callBack == nullptr) return nullptr;
    QvFrame* child = frame->child;
    while (child != nullptr) {
        QvFrame* next = child->next;
        if (callBack(child, data) == nullptr) break;
        child = next;
    }
    return frame;
}

QvFrame* QvFrameForAllObjects(QvFrame* frame, QvObjectCallBack callBack, void* data) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    QVASSERT(callBack);
    if (!IsFrame(frame) || callBack == nullptr) return nullptr;
    QvLink* head = &frame->objectList;
    QvLink* link = head->next;
    while (link != head && link != nullptr) {
        QvLink* next = link->next;
        if (callBack(&ObjectFromFrameLink(link)->object, data) == nullptr) break;
        link = next;
    }
    return frame;
}

int32_t QvFrameCount(const QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return 0;
    int32_t count = 1;
    WalkDescendants(const_cast<QvFrame*>(frame), [&count](QvFrame*) { ++count; });
    return count;
}

// Matrices and marking.

QvMatrix* QvFrameGetMatrix(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return nullptr;
    return &frame->modelling;
}

QvMatrix* QvFrameGetLTM(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return nullptr;
    QvFrame* root = frame->root;
    if ((PrivateFlags(root) & qvFRAMEPRIVATEHIERARCHYSYNCLTM) != 0) _qvFrameSyncHierarchyLTM(root);
    return &frame->ltm;
}

QvFrame* QvFrameUpdateObjects(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return nullptr;
    Mark(frame);
    return frame;
}

uint32_t QvFrameDirty(const QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return 0;
    return frame->root->object.privateFlags & qvFRAMEPRIVATEHIERARCHYSYNC;
}

QvFrame* QvFrameTranslate(QvFrame* frame, const QvV3d* translation, QvCombineOp combineOp) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    QVASSERT(translation);
    if (!IsFrame(frame)) return nullptr;
    if (translation != nullptr) QvMatrixTranslate(&frame->modelling, translation, combineOp);
    Mark(frame);
    return frame;
}

QvFrame* QvFrameScale(QvFrame* frame, const QvV3d* scale, QvCombineOp combineOp) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    QVASSERT(scale);
    if (!IsFrame(frame)) return nullptr;
    if (scale != nullptr) QvMatrixScale(&frame->modelling, scale, combineOp);
    Mark(frame);
    return frame;
}

QvFrame* QvFrameTransform(QvFrame* frame, const QvMatrix* transform, QvCombineOp combineOp) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    QVASSERT(transform);
    if (!IsFrame(frame)) return nullptr;
    if (transform != nullptr) QvMatrixTransform(&frame->modelling, transform, combineOp);
    Mark(frame);
    return frame;
}

QvFrame* QvFrameRotate(QvFrame* frame, const QvV3d* axis, float angle, QvCombineOp combineOp) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    QVASSERT(axis);
    if (!IsFrame(frame)) return nullptr;
    if (axis != nullptr) QvMatrixRotate(&frame->modelling, axis, angle, combineOp);
    Mark(frame);
    return frame;
}

QvFrame* QvFrameSetIdentity(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return nullptr;
    QvMatrixSetIdentity(&frame->modelling);
    Mark(frame);
    return frame;
}

QvFrame* QvFrameOrthoNormalize(QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return nullptr;
    QvMatrixOrthoNormalize(&frame->modelling, &frame->modelling);
    Mark(frame);
    return frame;
}

// Cloning.

QvFrame* QvFrameCloneHierarchy(QvFrame* root) {
    QvFrame* clone = _qvFrameCloneAndLinkClones(root);
    if (IsFrame(root)) _qvFramePurgeClone(root);
    return clone;
}

QvFrame* _qvFrameCloneAndLinkClones(QvFrame* root) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(root);
    if (!IsFrame(root)) return nullptr;

    // First every base record, each clone put at the head of its parent's
    // clone's children, so that children of a clone stand in reverse order.
    QvFrame* cloneRoot = CloneBase(root, nullptr);
    if (cloneRoot == nullptr) return nullptr;
    bool complete = true;
    WalkDescendants(root, [&](QvFrame* source) {
        if (!complete) return;
        QvFrame* parentClone = Parent(source)->root;
        QvFrame* clone = CloneBase(source, cloneRoot);
        if (clone == nullptr) {
            complete = false;
            return;
        }
        clone->next = parentClone->child;
        parentClone->child = clone;
        clone->object.parent = parentClone;
    });
    if (!complete) {
        // Nothing was constructed yet: the clones go back as they are.
        WalkPostOrder(cloneRoot, FreeFrame);
        RestoreSourceRoots(root);
        return nullptr;
    }

    // Then the plug-ins, children before their parent.
    int32_t constructed = 0;
    WalkPostOrder(root, [&](QvFrame* source) {
        if (!complete) return;
        QvFrame* clone = source->root;
        if (_qvPluginRegistryInitObject(&frameTKList, clone) == nullptr) {
            complete = false;
            return;
        }
        _qvPluginRegistryCopyObject(&frameTKList, clone, source);
        ++constructed;
    });
    if (!complete) {
        int32_t index = 0;
        WalkPostOrder(root, [&](QvFrame* source) {
            QvFrame* clone = source->root;
            if (index++ < constructed) _qvPluginRegistryDeInitObject(&frameTKList, clone);
            FreeFrame(clone);
        });
        RestoreSourceRoots(root);
        return nullptr;
    }

    Mark(cloneRoot);
    return cloneRoot;
}

QvFrame* _qvFramePurgeClone(QvFrame* root) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(root);
    if (!IsFrame(root)) return nullptr;
    RestoreSourceRoots(root);
    return root;
}

// Framed objects.

void _qvObjectHasFrameSetFrame(void* object, QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVASSERT(object);
    if (object == nullptr) return;
    if (frame != nullptr) {
        QVFRAMEASSERT(frame);
        if (!IsFrame(frame)) return;
    }

    auto* framed = static_cast<QvObjectHasFrame*>(object);
    if (framed->object.parent != nullptr) QvLinkRemove(&framed->lFrame);
    framed->object.parent = frame;
    if (frame != nullptr) {
        QvLinkAddHead(&frame->objectList, &framed->lFrame);
        Mark(frame);
    }
}

void _qvObjectHasFrameReleaseFrame(void* object) {
    QVASSERT(frameModule.numInstances);
    QVASSERT(object);
    if (object == nullptr) return;
    auto* framed = static_cast<QvObjectHasFrame*>(object);
    if (framed->object.parent != nullptr) QvLinkRemove(&framed->lFrame);
}

// Plug-ins.

int32_t QvFrameRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!frameModule.numInstances);
    QVASSERT(size >= 0);
    // Frames already made would be too small for the new data.
    if (frameModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&frameTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QvFrameGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&frameTKList, pluginID);
}

bool QvFrameValidatePlugins(const QvFrame* frame) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(frame);
    if (!IsFrame(frame)) return false;
    return _qvPluginRegistryValidateObject(&frameTKList, frame);
}

bool _qvFrameSetStaticPluginsSize(int32_t size) {
    QVASSERT(!frameModule.numInstances);
    QVASSERT(size >= 0);
    if (frameModule.numInstances != 0 || size < 0) return false;
    const int64_t rounded = (static_cast<int64_t>(size) + 15) & ~static_cast<int64_t>(15);
    return _qvPluginRegistrySetStaticPluginsSize(
        &frameTKList, rounded > INT32_MAX ? (INT32_MAX & ~15) : static_cast<int32_t>(rounded));
}

// Synchronisation.

bool _qvFrameSyncDirty() {
    QVASSERT(frameModule.numInstances);
    QvLink* head = DirtyList();
    if (head->next == head) return true;

    // The roots waiting now are taken aside: a frame marked by a sync
    // callback goes into the engine's list afresh and waits for the next
    // call, so the walk always ends.
    QvLink pending;
    pending.next = head->next;
    pending.prev = head->prev;
    pending.next->prev = &pending;
    pending.prev->next = &pending;
    QvLinkInitHead(head);

    while (pending.next != &pending) {
        QvFrame* root = FrameFromDirtyLink(pending.next);
        QvLinkRemove(&root->dirtyLink);
        const uint8_t f = PrivateFlags(root);
        PrivateFlags(root) = static_cast<uint8_t>(f & ~allSync);
        FrameSyncHierarchy(root, f);
    }
    return true;
}

QvFrame* _qvFrameSyncHierarchyLTM(QvFrame* root) {
    QVASSERT(frameModule.numInstances);
    QVFRAMEASSERT(root);
    if (!IsFrame(root)) return nullptr;

    const uint8_t f = PrivateFlags(root);
    if ((f & qvFRAMEPRIVATESUBTREESYNCLTM) != 0) QvMatrixCopy(&root->ltm, &root->modelling);
    MovedPath path{(f & qvFRAMEPRIVATESUBTREESYNCLTM) != 0};
    WalkDescendants(
        root,
        [&path](QvFrame* frame) {
            if (path.Enter(frame)) {
                ComposeLTM(frame);
                PrivateFlags(frame) &= static_cast<uint8_t>(~qvFRAMEPRIVATESUBTREESYNCLTM);
            }
        },
        [&path](QvFrame* frame) { path.Leave(frame); });
    // The objects still wait, so the root stays in the list.
    PrivateFlags(root) &= static_cast<uint8_t>(
        ~(qvFRAMEPRIVATEHIERARCHYSYNCLTM | qvFRAMEPRIVATESUBTREESYNCLTM));
    return root;
}

QvFrame* _qvFrameQueueHierarchyObjects(QvFrame* root) {
    QVFRAMEASSERT(root);
    if (!IsFrame(root)) return nullptr;
    QVASSERT(root->root == root);
    if ((PrivateFlags(root) & qvFRAMEPRIVATEHIERARCHYSYNC) == 0) {
        QvLinkAddHead(DirtyList(), &root->dirtyLink);
        PrivateFlags(root) |= qvFRAMEPRIVATEHIERARCHYSYNCOBJ;
    }
    return root;
}

// The module.

void* _qvFrameOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvFrameGlobals)));
    // One instance at a time: a second would build its free list over the
    // first one's record.
    QVASSERT(frameModule.numInstances == 0);
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QvFrameGlobals)) ||
        frameModule.numInstances != 0)
        return nullptr;

    auto* globals =
        reinterpret_cast<QvFrameGlobals*>(static_cast<unsigned char*>(instance) + offset);
    globals->frames = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(frameTKList.currentSize),
        static_cast<uint32_t>(frameEntriesPerBlock), frameAlignment,
        static_cast<uint32_t>(frameBlocksInAdvance), &frameFreeListRecord, frameFreeListHint);
    if (globals->frames == nullptr) return nullptr;

    frameModule.globalsOffset = offset;
    frameModule.globals = globals;
    QvLinkInitHead(&QVSRCGLOBAL(dirtyRootList));
    ++frameModule.numInstances;
    return instance;
}

void* _qvFrameClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (frameModule.globals != nullptr) {
        // Frames still alive go with the list's blocks; the dirty list must
        // not keep links into them.
        if (frameModule.globals->frames != nullptr) {
            QvFreeListDestroy(frameModule.globals->frames);
            frameModule.globals->frames = nullptr;
        }
        frameModule.globals = nullptr;
    }
    QvLinkInitHead(&QVSRCGLOBAL(dirtyRootList));
    if (frameModule.numInstances > 0) --frameModule.numInstances;
    return instance;
}
