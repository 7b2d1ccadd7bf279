// Hierarchy playback and blending over the interpolators, and the update
// that turns a hierarchy's interpolated keyframes into matrices and frames.
#include "vandre/plugin/hanim/qphanim.h"

#include "vandre/plugin/hanim/stdkey.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvmatrix.h"

namespace {

// Passes playback and blending calls on a hierarchy to the interpolator it holds, and turns that
// interpolator's keyframe slots into matrices. The matrix update walks the nodes in table order,
// multiplies a node's local matrix by its parent's, and lets the parent stack pick the next parent
// from the node's flags. Results go to the hierarchy's matrix array, to the frames attached to
// nodes, or to both; a frames-only hierarchy has its own walk that needs no array. The update
// reads the slots as they stand and advances no time, so time changes and blends come before it.
bool HasAnim(const QpHAnimHierarchy* hierarchy) {
    return hierarchy != nullptr && hierarchy->currentAnim != nullptr;
}

// The update needs a scheme to turn slots into matrices, and slots that hold
// what it converts: a hierarchy made (or read) with a smaller keyframe size
// cannot be walked with the standard scheme.
bool CanApply(const QzAnimInterpolator* interpolator) {
    QVCHECK(interpolator->keyFrameApplyCB, false);
    // Another scheme converts its slots through its own callback, so the size test concerns just
    // the struct that LocalMatrix reads directly.
    if (interpolator->keyFrameApplyCB != QpHAnimKeyFrameApply) return true;
    // This is 36 with 4-byte pointers. With 8-byte pointers it is 16 + 16 + 12 = 44, padded to 48,
    // so slots of 36 bytes are refused there.
    const int32_t needed = static_cast<int32_t>(sizeof(QpHAnimInterpFrame));
    if (interpolator->currentInterpKeyFrameSize >= needed && interpolator->maxInterpKeyFrameSize >= needed)
        return true;
    QVMESSAGE("Hierarchy keyframe slots of %d bytes cannot hold a standard keyframe",
              interpolator->currentInterpKeyFrameSize);
    return false;
}

// Null at the root of a tree, which ends the ancestor loop in ParentWorldMatrix.
QvFrame* ParentOf(const QvFrame* frame) { return static_cast<QvFrame*>(frame->object.parent); }

// The world matrix of the frame above frame, without synchronising a tree
// that waits for it.
void ParentWorldMatrix(QvFrame* frame, QvMatrix* world) {
    QvFrame* parent = frame != nullptr ? ParentOf(frame) : nullptr;
    if (parent == nullptr) {
        QvMatrixSetIdentity(world);
        return;
    }
    // A parent that is not dirty has a current LTM to copy. Asking a dirty one for it would
    // trigger the synchronisation this function avoids.
    if (QvFrameDirty(parent) == 0) {
        QvMatrixCopy(world, QvFrameGetLTM(parent));
        return;
    }
    // For a dirty parent P below G below R the loop builds P, then P x G, then P x G x R from the
    // frames' own matrices.
    QvMatrixCopy(world, QvFrameGetMatrix(parent));
    for (QvFrame* ancestor = ParentOf(parent); ancestor != nullptr; ancestor = ParentOf(ancestor)) {
        // The product goes to a separate matrix because world is still being read as an operand.
        QvMatrix product;
        QvMatrixMultiply(&product, world, QvFrameGetMatrix(ancestor));
        QvMatrixCopy(world, &product);
    }
}

// The root of the frame's tree waits for its objects to be synchronised.
void MarkRoot(QvFrame* frame) {
    if (frame != nullptr) _qvFrameQueueHierarchyObjects(QvFrameGetRoot(frame));
}

// L: the node's interpolated keyframe as a matrix; the standard scheme's
// conversion is done here rather than through the callback.
inline void LocalMatrix(QzAnimInterpolator* interpolator, void* slot, QvMatrix* local) {
    if (interpolator->keyFrameApplyCB == QpHAnimKeyFrameApply) {
        const QpHAnimInterpFrame* frame = static_cast<const QpHAnimInterpFrame*>(slot);
        QzQuatUnitConvertToMatrix(&frame->rotation, local);
        // Written after the conversion, so whatever that leaves in pos is replaced. The caller
        // reuses one local matrix for successive nodes, so pos has to be set for each of them.
        local->pos = frame->translation;
    } else {
        QzAnimKeyFrameApply(interpolator, local, slot);
    }
}

// The frame writes of one node: its local matrix and/or its world matrix.
void WriteFrame(QvFrame* frame, uint32_t flags, const QvMatrix* local, const QvMatrix* world) {
    if ((flags & qpHANIMHIERARCHYSETFRAMEMATRICES) != 0) {
        QvMatrixCopy(&frame->modelling, local);
        // Reports the changed local matrix to the frame system. It is skipped when LTMs are
        // written too, as the block below then stores the world matrix directly.
        if ((flags & qpHANIMHIERARCHYSETFRAMELTMS) == 0) QvFrameUpdateObjects(frame);
    }
    if ((flags & qpHANIMHIERARCHYSETFRAMELTMS) != 0) {
        QvMatrixCopy(&frame->ltm, world);
        // The LTM has just been stored, so its sync bit is cleared, while the object bit asks for
        // the attached objects to be brought up to date. That relies on MarkRoot having queued the
        // tree's root.
        frame->object.privateFlags = static_cast<uint8_t>(
            (frame->object.privateFlags & ~qvFRAMEPRIVATESUBTREESYNCLTM) | qvFRAMEPRIVATESUBTREESYNCOBJ);
    }
}

// The parent stack of the walk, driven by the node flags. Slot 0 is never
// used. Flags that would leave the stack (a table changed after it was
// checked) leave the parent as it is instead.
template <typename Entry>
class ParentStack {
public:
    // Returns the next node's parent.
    template <typename Current>
    Entry Next(int32_t nodeFlags, Entry parent, Current current) {
        // Say A has children B and D, and B has child C. A (no flags) becomes the parent; B (push)
        // saves A in slot 1 and becomes the parent; C (pop) brings A back from slot 1, so D is
        // multiplied by A.
        switch (nodeFlags & (qpHANIMNODEPUSH | qpHANIMNODEPOP)) {
            case 0:
                // The current entry comes as a callable, so a whole matrix is copied just in the
                // cases that use it.
                return current();
            case qpHANIMNODEPOP:
                if (m_top > 0) return m_slots[m_top--];
                m_invalid = true;
                return parent;
            case qpHANIMNODEPUSH:
                // The first push lands in slot 1, so the array has room for one parent fewer than
                // its height.
                if (m_top + 1 < HANIMMATRIXSTACKHEIGHT) {
                    m_slots[++m_top] = parent;
                } else {
                    m_invalid = true;
                }
                return current();
            default:
                // Push and pop together mark a leaf with a sibling after it: the sibling has the
                // same parent, and the stack is left alone.
                return parent;
        }
    }
    bool Invalid() const { return m_invalid; }

private:
    Entry m_slots[HANIMMATRIXSTACKHEIGHT];
    // Index of the last saved parent; 0 means the stack is empty.
    int32_t m_top = 0;
    // Stays set once raised, so the walk can finish and report one time at its end.
    bool m_invalid = false;
};

void ReportInvalid(bool invalid) {
    if (invalid) QVMESSAGE("Invalid hierarchy node flags.");
}

bool HAnimHierarchyUpdateFramesOnly(QpHAnimHierarchy* hierarchy) {
    QVCHECK(hierarchy->parentFrame, false);
    QVASSERT((hierarchy->flags & qpHANIMHIERARCHYLOCALSPACEMATRICES) == 0);
    const uint32_t flags = hierarchy->flags & ~qpHANIMHIERARCHYLOCALSPACEMATRICES;
    QzAnimInterpolator* interpolator = hierarchy->currentAnim;

    // The stack holds whole matrices: world matrices are temporaries here.
    QvMatrix parent;
    ParentWorldMatrix(hierarchy->parentFrame, &parent);
    // Needed for LTM writes alone; with local matrices only, WriteFrame notifies the frame system
    // node by node.
    if ((flags & qpHANIMHIERARCHYSETFRAMELTMS) != 0) MarkRoot(hierarchy->parentFrame);

    // Parents are saved by value because world is overwritten at the next node, and a pointer to
    // it would then name the wrong matrix.
    ParentStack<QvMatrix> stack;
    QvMatrix local;
    QvMatrix world;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) {
        const QpHAnimNodeInfo& node = hierarchy->nodeInfo[i];
        LocalMatrix(interpolator, QzAnimInterpolatorGetInterpFrame(interpolator, i), &local);
        // Computed even for a node without a frame, since its descendants may need it as their
        // parent.
        QvMatrixMultiply(&world, &local, &parent);
        if (node.frame != nullptr) WriteFrame(node.frame, flags, &local, &world);
        // The last node's flags parent nothing (a valid table may end on a pop).
        if (i + 1 < hierarchy->numNodes) parent = stack.Next(node.nodeFlags, parent, [&world] { return world; });
    }
    ReportInvalid(stack.Invalid());
    return true;
}

}  // namespace

// As in the other calls below, false can mean that the hierarchy or its interpolator is null;
// otherwise the interpolator's own result is returned.
bool QpHAnimHierarchySetCurrentAnim(QpHAnimHierarchy* hierarchy, QzAnimAnimation* animation) {
    QVCHECK(HasAnim(hierarchy), false);
    return QzAnimInterpolatorSetCurrentAnim(hierarchy->currentAnim, animation);
}

QzAnimAnimation* QpHAnimHierarchyGetCurrentAnim(const QpHAnimHierarchy* hierarchy) {
    QVCHECK(HasAnim(hierarchy), nullptr);
    return QzAnimInterpolatorGetCurrentAnim(hierarchy->currentAnim);
}

bool QpHAnimHierarchySetCurrentAnimTime(QpHAnimHierarchy* hierarchy, float time) {
    QVCHECK(HasAnim(hierarchy), false);
    return QzAnimInterpolatorSetCurrentTime(hierarchy->currentAnim, time);
}

bool QpHAnimHierarchyAddAnimTime(QpHAnimHierarchy* hierarchy, float time) {
    QVCHECK(HasAnim(hierarchy), false);
    return QzAnimInterpolatorAddAnimTime(hierarchy->currentAnim, time);
}

bool QpHAnimHierarchySubAnimTime(QpHAnimHierarchy* hierarchy, float time) {
    QVCHECK(HasAnim(hierarchy), false);
    return QzAnimInterpolatorSubAnimTime(hierarchy->currentAnim, time);
}

bool QpHAnimHierarchySetKeyFrameCallBacks(QpHAnimHierarchy* hierarchy, int32_t typeID) {
    QVCHECK(HasAnim(hierarchy), false);
    return QzAnimInterpolatorSetKeyFrameCallBacks(hierarchy->currentAnim, typeID);
}

bool QpHAnimHierarchySetAnimCallBack(QpHAnimHierarchy* hierarchy, QzAnimCallBack callBack,
                                     float time, void* data) {
    QVCHECK(HasAnim(hierarchy), false);
    QzAnimInterpolatorSetAnimCallBack(hierarchy->currentAnim, callBack, time, data);
    // True says just that there was an interpolator to pass the callback to.
    return true;
}

bool QpHAnimHierarchySetAnimLoopCallBack(QpHAnimHierarchy* hierarchy, QzAnimCallBack callBack,
                                         void* data) {
    QVCHECK(HasAnim(hierarchy), false);
    QzAnimInterpolatorSetAnimLoopCallBack(hierarchy->currentAnim, callBack, data);
    return true;
}

// The matrices of outHierarchy do not change until QpHAnimHierarchyUpdateMatrices is called on it.
bool QpHAnimHierarchyBlend(QpHAnimHierarchy* outHierarchy, QpHAnimHierarchy* inHierarchy1,
                           QpHAnimHierarchy* inHierarchy2, float alpha) {
    QVCHECK(HasAnim(outHierarchy) && HasAnim(inHierarchy1) && HasAnim(inHierarchy2), false);
    return QzAnimInterpolatorBlend(outHierarchy->currentAnim, inHierarchy1->currentAnim,
                                   inHierarchy2->currentAnim, alpha);
}

// With the standard scheme outHierarchy must be neither input, because QpHAnimKeyFrameAdd asserts
// that its output is a separate slot.
bool QpHAnimHierarchyAddTogether(QpHAnimHierarchy* outHierarchy, QpHAnimHierarchy* inHierarchy1,
                                 QpHAnimHierarchy* inHierarchy2) {
    QVCHECK(HasAnim(outHierarchy) && HasAnim(inHierarchy1) && HasAnim(inHierarchy2), false);
    return QzAnimInterpolatorAddTogether(outHierarchy->currentAnim, inHierarchy1->currentAnim,
                                         inHierarchy2->currentAnim);
}

bool QpHAnimHierarchyBlendSubHierarchy(QpHAnimHierarchy* outHierarchy,
                                       QpHAnimHierarchy* inHierarchy1,
                                       QpHAnimHierarchy* inHierarchy2, float alpha) {
    QVCHECK(HasAnim(outHierarchy) && HasAnim(inHierarchy1) && HasAnim(inHierarchy2), false);
    return QzAnimInterpolatorBlendSubInterpolator(outHierarchy->currentAnim, inHierarchy1->currentAnim,
                                                  inHierarchy2->currentAnim, alpha);
}

bool QpHAnimHierarchyAddSubHierarchy(QpHAnimHierarchy* outHierarchy,
                                     QpHAnimHierarchy* mainHierarchy,
                                     QpHAnimHierarchy* subHierarchy) {
    QVCHECK(HasAnim(outHierarchy) && HasAnim(mainHierarchy) && HasAnim(subHierarchy), false);
    return QzAnimInterpolatorAddSubInterpolator(outHierarchy->currentAnim, mainHierarchy->currentAnim,
                                                subHierarchy->currentAnim);
}

bool QpHAnimHierarchyCopy(QpHAnimHierarchy* outHierarchy, QpHAnimHierarchy* inHierarchy) {
    QVCHECK(HasAnim(outHierarchy) && HasAnim(inHierarchy), false);
    return QzAnimInterpolatorCopy(outHierarchy->currentAnim, inHierarchy->currentAnim);
}

bool QpHAnimHierarchyUpdateMatrices(QpHAnimHierarchy* hierarchy) {
    QVCHECK(HasAnim(hierarchy) && hierarchy->nodeInfo, false);
    if (!CanApply(hierarchy->currentAnim)) return false;
    // Taken before the matrix array is checked, as a frames-only hierarchy can do without one.
    if ((hierarchy->flags & qpHANIMHIERARCHYFRAMESONLY) != 0) return HAnimHierarchyUpdateFramesOnly(hierarchy);
    QVCHECK(hierarchy->matrixArray, false);

    const uint32_t flags = hierarchy->flags;
    const bool setLTMs = (flags & qpHANIMHIERARCHYSETFRAMELTMS) != 0;
    const bool localSpace = (flags & qpHANIMHIERARCHYLOCALSPACEMATRICES) != 0;
    QvMatrix rootParent;
    QvMatrix parentWorld;
    const QvMatrix* root = &rootParent;
    const bool sub = (flags & qpHANIMHIERARCHYSUBHIERARCHY) != 0;
    // An attached sub-hierarchy starts from a matrix of its parent hierarchy, so the parent has to
    // be updated first. An index of -1 means it is not attached, and it is then rooted like a full
    // hierarchy.
    if (sub && hierarchy->rootParentIndex != -1) {
        const QpHAnimHierarchy* parent = hierarchy->parentHierarchy;
        QVCHECK(parent && parent->matrixArray && hierarchy->rootParentIndex >= 0 &&
                    hierarchy->rootParentIndex < parent->numNodes,
                false);
        root = parent->matrixArray + hierarchy->rootParentIndex;
        // The parent's matrices are taken to be in local space as well, so the part still missing
        // from a world matrix is what lies above the parent's frame.
        if (setLTMs && localSpace) ParentWorldMatrix(parent->parentFrame, &parentWorld);
    } else if (localSpace) {
        // If the frame above parentFrame is at x = 10 and two chained nodes have local x of 2 and
        // 3, the local-space array holds 2 and 5 and the LTMs get 12 and 15. Without the
        // local-space flag the array itself holds 12 and 15.
        QvMatrixSetIdentity(&rootParent);
        if (setLTMs) ParentWorldMatrix(hierarchy->parentFrame, &parentWorld);
    } else {
        ParentWorldMatrix(hierarchy->parentFrame, &rootParent);
    }
    if (setLTMs) MarkRoot(hierarchy->parentFrame);

    QzAnimInterpolator* interpolator = hierarchy->currentAnim;
    // Pointers are enough here: a node's matrix stays in matrixArray and is not rewritten later in
    // the walk.
    ParentStack<const QvMatrix*> stack;
    const QvMatrix* parent = root;
    QvMatrix local;
    QvMatrix world;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) {
        const QpHAnimNodeInfo& node = hierarchy->nodeInfo[i];
        QvMatrix* matrix = hierarchy->matrixArray + i;
        LocalMatrix(interpolator, QzAnimInterpolatorGetInterpFrame(interpolator, i), &local);
        QvMatrixMultiply(matrix, &local, parent);
        if (node.frame != nullptr) {
            const QvMatrix* ltm = matrix;
            if (setLTMs && localSpace) {
                // Uses a scratch matrix so that the array entry, which later nodes multiply by,
                // stays in local space.
                QvMatrixMultiply(&world, matrix, &parentWorld);
                ltm = &world;
            }
            WriteFrame(node.frame, flags, &local, ltm);
        }
        if (i + 1 < hierarchy->numNodes) parent = stack.Next(node.nodeFlags, parent, [matrix] { return matrix; });
    }
    ReportInvalid(stack.Invalid());
    return true;
}
