// Animation hierarchies: the module, creation and destruction,
// sub-hierarchies, node ids, attaching frames, and the frame extension with
// its stream chunk.
#include "vandre/plugin/hanim/qphanim.h"

#include <cstddef>
#include <cstring>

#include "vandre/plugin/hanim/stdkey.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvframelist.h"
#include "vandre/src/qvstream.h"

namespace {

// Hints passed with the allocations: this one tags the records, matrix blocks and node tables, the
// next one the free list itself.
constexpr uint32_t hierarchyHint = qvMEMHINTOBJECT | qpHANIMPLUGINID;
constexpr uint32_t freeListHint = qvMEMHINTENGINE | qpHANIMPLUGINID;
// Room for the matrices plus what it takes to align the first to 16 bytes.
constexpr uint64_t matrixAlignment = 16;
// Version, node id and node count; then flags and slot size; then per node
// its id, index and flags.
constexpr int32_t chunkHeadSize = 12;
// These 20 bytes already include the 12 of the head, so a chunk with 2 nodes takes 20 + 2 * 12 =
// 44 bytes, and a frame without a hierarchy of its own takes 12.
constexpr int32_t chunkHierarchySize = 20;
constexpr int32_t chunkNodeSize = 12;
constexpr int32_t nodeFields = 3;

struct FreeListParams {
    int32_t entriesPerBlock = 128;
    int32_t blocksInAdvance = 1;
};
// Settings outlive the module's open state.
FreeListParams g_freeListParams;

// frameOffset is set when the plugin is attached and read by Extension. numInstances counts
// successful opens; the first open creates the free list and the close that brings the count back
// to 0 destroys it.
struct HAnimModule {
    int32_t frameOffset = -1;
    int32_t numInstances = 0;
    QvFreeList* hierarchyFreeList = nullptr;
};
HAnimModule g_hanim;
QvFreeList g_hierarchyFreeListRecord;

// Finds the plugin's data frameOffset bytes into the frame's own memory. The offset is -1 until
// QpHAnimPluginAttach has registered the extension, so nothing here may look at a frame before
// that.
QpHAnimFrameExtension* Extension(QvFrame* frame) {
    return reinterpret_cast<QpHAnimFrameExtension*>(reinterpret_cast<uint8_t*>(frame) +
                                                    g_hanim.frameOffset);
}
const QpHAnimFrameExtension* Extension(const QvFrame* frame) {
    // The cast away from const only reuses the overload above; the result is handed back as const.
    return Extension(const_cast<QvFrame*>(frame));
}

// Decides ownership: a sub-hierarchy borrows its arrays, so destroying, copying and streaming all
// ask this first.
bool IsSub(const QpHAnimHierarchy* hierarchy) {
    return (hierarchy->flags & qpHANIMHIERARCHYSUBHIERARCHY) != 0;
}

// Takes a record from the free list and resets it, because a reused entry may still hold a former
// hierarchy's pointers. Needs the list that HAnimOpen creates.
QpHAnimHierarchy* TakeRecord() {
    QVCHECK(g_hanim.hierarchyFreeList, nullptr);
    void* entry = QVSRCGLOBAL(objectAlloc)(g_hanim.hierarchyFreeList, hierarchyHint);
    if (entry == nullptr) {
        QVERROR(qpHANIMPLUGINID, E_QV_NOMEM, static_cast<int32_t>(sizeof(QpHAnimHierarchy)));
        return nullptr;
    }
    QpHAnimHierarchy* hierarchy = static_cast<QpHAnimHierarchy*>(entry);
    *hierarchy = QpHAnimHierarchy{};
    // These defaults describe a hierarchy that stands alone: it is its own parent and has no node
    // above node 0. Sub-hierarchy creation overwrites both.
    hierarchy->parentHierarchy = hierarchy;
    hierarchy->rootParentIndex = -1;
    return hierarchy;
}

// Gives back the record alone. The interpolator and any owned arrays must be released beforehand,
// since the pointers to them go with it.
void ReturnRecord(QpHAnimHierarchy* hierarchy) {
    QVSRCGLOBAL(objectFree)(g_hanim.hierarchyFreeList, hierarchy);
}

// The matrix array (unless frames only) and the zeroed node table of a
// record whose flags and numNodes are set. False, nothing kept, when memory
// is short.
bool AllocateArrays(QpHAnimHierarchy* hierarchy) {
    const uint64_t n = static_cast<uint64_t>(hierarchy->numNodes);
    if ((hierarchy->flags & qpHANIMHIERARCHYFRAMESONLY) == 0) {
        // Computed in 64 bits so that a large node count cannot wrap before the check against the
        // 32-bit size QvMalloc takes. The extra 15 bytes are the most that aligning the first
        // matrix can skip.
        const uint64_t bytes = n * sizeof(QvMatrix) + matrixAlignment - 1;
        if (bytes > UINT32_MAX) return false;
        hierarchy->matrixArrayBlock = QvMalloc(static_cast<uint32_t>(bytes), hierarchyHint);
        if (hierarchy->matrixArrayBlock == nullptr) {
            QVERROR(qpHANIMPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes));
            return false;
        }
        // Rounds the address up to a multiple of 16: a block at 0x1008 gives (0x1008 + 15) & ~15 =
        // 0x1010. The unrounded pointer stays in matrixArrayBlock because that is the one QvFree
        // must get.
        const uintptr_t at = reinterpret_cast<uintptr_t>(hierarchy->matrixArrayBlock);
        hierarchy->matrixArray = reinterpret_cast<QvMatrix*>((at + matrixAlignment - 1) &
                                                             ~static_cast<uintptr_t>(matrixAlignment - 1));
    }
    const uint64_t tableBytes = n * sizeof(QpHAnimNodeInfo);
    hierarchy->nodeInfo = tableBytes <= UINT32_MAX
                              ? static_cast<QpHAnimNodeInfo*>(QvCalloc(
                                    static_cast<uint32_t>(n), sizeof(QpHAnimNodeInfo), hierarchyHint))
                              : nullptr;
    // Undoes the matrix allocation and clears both pointers, so the caller has no array to release
    // after a failure.
    if (hierarchy->nodeInfo == nullptr) {
        QVERROR(qpHANIMPLUGINID, E_QV_NOMEM, static_cast<int32_t>(tableBytes));
        if (hierarchy->matrixArrayBlock != nullptr) QvFree(hierarchy->matrixArrayBlock);
        hierarchy->matrixArrayBlock = nullptr;
        hierarchy->matrixArray = nullptr;
        return false;
    }
    // Indices start as table positions; ReadHierarchy and the copying functions later overwrite
    // them with the values of their source.
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) hierarchy->nodeInfo[i].nodeIndex = i;
    return true;
}

// A full hierarchy's record, interpolator and arrays, with no node data yet.
QpHAnimHierarchy* NewHierarchy(int32_t numNodes, uint32_t flags, int32_t maxInterpKeyFrameSize) {
    QpHAnimHierarchy* hierarchy = TakeRecord();
    if (hierarchy == nullptr) return nullptr;
    // Flags and node count go in before AllocateArrays, which reads them to decide whether
    // matrices are wanted and how large the arrays are.
    hierarchy->flags = flags;
    hierarchy->numNodes = numNodes;
    hierarchy->maxInterpKeyFrameSize = maxInterpKeyFrameSize;
    hierarchy->currentAnim = QzAnimInterpolatorCreate(numNodes, maxInterpKeyFrameSize);
    // The short circuit skips the arrays when there is no interpolator. AllocateArrays keeps
    // nothing on failure, so the interpolator and the record are all that is left to undo.
    if (hierarchy->currentAnim == nullptr || !AllocateArrays(hierarchy)) {
        if (hierarchy->currentAnim != nullptr) QzAnimInterpolatorDestroy(hierarchy->currentAnim);
        ReturnRecord(hierarchy);
        return nullptr;
    }
    return hierarchy;
}

// Visits top and every frame below it, each before its children; visit
// returns false to stop. A loop, so that a tree of any depth is walked.
template <typename Visit>
void ForFrameAndDescendants(QvFrame* top, Visit visit) {
    // Goes down to the first child where there is one; otherwise it climbs until a frame has a
    // next sibling. For top with children A and B, where A has a child C, the order is top, A, C,
    // B.
    QvFrame* frame = top;
    while (frame != nullptr) {
        visit(frame);
        if (frame->child != nullptr) {
            frame = frame->child;
            continue;
        }
        while (frame != top && frame->next == nullptr) frame = static_cast<QvFrame*>(frame->object.parent);
        // Being back at top means the subtree is finished. Top's own siblings are not followed, as
        // they lie outside the subtree.
        frame = frame == top ? nullptr : frame->next;
    }
}

// One visited frame of QpHAnimHierarchyAttach: every node with its id.
void HAnimFramesLinkToHierarchy(QvFrame* frame, QpHAnimHierarchy* hierarchy) {
    // The scan does not stop at the first match, so several nodes sharing an id all get this
    // frame.
    const int32_t id = Extension(frame)->nodeID;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i)
        if (hierarchy->nodeInfo[i].nodeID == id) hierarchy->nodeInfo[i].frame = frame;
    // Runs for a frame that matched no node too, unlike in the single-id variant below, which
    // returns before this call.
    QvFrameUpdateObjects(frame);
}

// One visited frame of QpHAnimHierarchyAttachFrameIndex: only frames with the id.
void HAnimFrameLinkToHierarchy(QvFrame* frame, QpHAnimHierarchy* hierarchy, int32_t id) {
    if (Extension(frame)->nodeID != id) return;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i)
        if (hierarchy->nodeInfo[i].nodeID == id) hierarchy->nodeInfo[i].frame = frame;
    QvFrameUpdateObjects(frame);
}

// Nodes in the subtree rooted at startNode, or 0 when it runs past the end.
int32_t SubtreeCount(const QpHAnimHierarchy* parent, int32_t startNode) {
    // A start node with the pop flag ends its branch and has no children, so its subtree is the
    // node alone. This covers a leaf that also has the push flag.
    if ((parent->nodeInfo[startNode].nodeFlags & qpHANIMNODEPOP) != 0) return 1;
    int32_t count = 1;
    // Depth counts the branches still open, starting with the start node's own. Its push flag is
    // left out because it concerns a later sibling, which is outside the subtree.
    int32_t depth = 1;
    for (int32_t i = startNode + 1; i < parent->numNodes; ++i) {
        const int32_t flags = parent->nodeInfo[i].nodeFlags;
        // With flags 0, PUSH|POP, POP for a root and two leaves, starting at node 0: node 1 raises
        // the depth to 2 and drops it back to 1, node 2 drops it to 0, and the count returned is
        // 3.
        if ((flags & qpHANIMNODEPUSH) != 0) ++depth;
        if ((flags & qpHANIMNODEPOP) != 0) --depth;
        ++count;
        if (depth == 0) return count;
    }
    return 0;
}

// The parent's node above startNode, replaying the table's stack.
int32_t RootParentIndex(const QpHAnimHierarchy* parent, int32_t startNode) {
    // Holds parent indices, not matrices. The depth tests below keep the accesses inside the array
    // and turn a pop from an empty stack into -1.
    int32_t stack[HANIMMATRIXSTACKHEIGHT];
    int32_t depth = 0;
    int32_t current = -1;
    for (int32_t i = 0; i < startNode; ++i) {
        const int32_t flags = parent->nodeInfo[i].nodeFlags;
        // Push comes before pop, so a leaf with both flags saves its parent and takes it straight
        // back for the next sibling. With flags 0, PUSH|POP, POP and start node 2: node 0 becomes
        // current, node 1 pushes 0 and pops 0, and the result is 0.
        if ((flags & qpHANIMNODEPUSH) != 0 && depth < HANIMMATRIXSTACKHEIGHT) stack[depth++] = current;
        if ((flags & qpHANIMNODEPOP) != 0)
            current = depth > 0 ? stack[--depth] : -1;
        else
            current = i;
    }
    return current;
}

// The first open creates the shared free list from the current settings; later opens reuse it and
// only add to the count. Null reports failure, and the count is raised last so that a failed open
// is not counted.
void* HAnimOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (g_hanim.numInstances == 0) {
        g_hanim.hierarchyFreeList = QvFreeListCreateAndPreallocateSpace(
            sizeof(QpHAnimHierarchy), static_cast<uint32_t>(g_freeListParams.entriesPerBlock),
            alignof(QpHAnimHierarchy), static_cast<uint32_t>(g_freeListParams.blocksInAdvance),
            &g_hierarchyFreeListRecord, freeListHint);
        if (g_hanim.hierarchyFreeList == nullptr) return nullptr;
    }
    const QzAnimInterpInfo scheme = QpHAnimStdKeyFrameInterpInfo();
    if (!QzAnimRegisterInterpolationScheme(&scheme)) {
        // Drops the list only if this call created it; with other instances open, their records
        // still live in it.
        if (g_hanim.numInstances == 0) {
            QvFreeListDestroy(g_hanim.hierarchyFreeList);
            g_hanim.hierarchyFreeList = nullptr;
        }
        return nullptr;
    }
    ++g_hanim.numInstances;
    return instance;
}

void* HAnimClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // The test for a positive count keeps a close without a matching open from driving it
    // negative. Hierarchies must be gone by the last close, because their records belong to this
    // list.
    if (g_hanim.numInstances > 0 && --g_hanim.numInstances == 0) {
        QvFreeListDestroy(g_hanim.hierarchyFreeList);
        g_hanim.hierarchyFreeList = nullptr;
    }
    return instance;
}

void* HAnimConstructor(void* object, int32_t offset, int32_t /*size*/) {
    QpHAnimFrameExtension* extension =
        reinterpret_cast<QpHAnimFrameExtension*>(static_cast<uint8_t*>(object) + offset);
    // -1 with no hierarchy is the unset state, for which HAnimSize reports 0 bytes.
    extension->nodeID = -1;
    extension->hierarchy = nullptr;
    return object;
}

// Clears the node links first, since the hierarchy may outlive this frame when another frame is
// its parentFrame. For a sub-hierarchy the entries cleared are the parent's own, because the table
// is shared.
void* HAnimDestructor(void* object, int32_t /*offset*/, int32_t /*size*/) {
    QvFrame* frame = static_cast<QvFrame*>(object);
    QpHAnimFrameExtension* extension = Extension(frame);
    if (QpHAnimHierarchy* hierarchy = extension->hierarchy) {
        for (int32_t i = 0; i < hierarchy->numNodes; ++i) hierarchy->nodeInfo[i].frame = nullptr;
        // Only the owning frame destroys the hierarchy. QpHAnimHierarchyDestroy reaches this
        // extension through parentFrame and clears its pointer; the next line covers the case
        // where the hierarchy is left alive.
        if (hierarchy->parentFrame == frame) QpHAnimHierarchyDestroy(hierarchy);
        extension->hierarchy = nullptr;
    }
    extension->nodeID = -1;
    return object;
}

// Gives the new frame the id and a hierarchy of its own, so that the two frames never own the same
// one.
void* HAnimCopy(void* dstObject, const void* srcObject, int32_t /*offset*/, int32_t /*size*/) {
    QvFrame* destination = static_cast<QvFrame*>(dstObject);
    const QpHAnimFrameExtension* source = Extension(static_cast<const QvFrame*>(srcObject));
    Extension(destination)->nodeID = source->nodeID;
    const QpHAnimHierarchy* from = source->hierarchy;
    // A sub-hierarchy is not duplicated, as its arrays belong to a parent that this copy knows
    // nothing about.
    if (from == nullptr || IsSub(from)) return dstObject;
    // Created without flags or ids, so the zeroed table passes the flag check; the real values are
    // copied in below.
    QpHAnimHierarchy* copy = QpHAnimHierarchyCreate(from->numNodes, nullptr, nullptr, from->flags,
                                                    from->maxInterpKeyFrameSize);
    // When the hierarchy cannot be made, the frame copy still goes ahead, with the id but without
    // a hierarchy.
    if (copy == nullptr) return dstObject;
    for (int32_t i = 0; i < from->numNodes; ++i) {
        copy->nodeInfo[i] = from->nodeInfo[i];
        // The source's links name frames of the source tree. The new nodes start detached and find
        // their frames by id in QpHAnimHierarchyAttach.
        copy->nodeInfo[i].frame = nullptr;
    }
    QpHAnimFrameSetHierarchy(destination, copy);
    return dstObject;
}

// The hierarchy this frame's chunk carries: its own, unless a sub-hierarchy.
const QpHAnimHierarchy* StreamedHierarchy(const QvFrame* frame) {
    const QpHAnimHierarchy* hierarchy = Extension(frame)->hierarchy;
    return hierarchy != nullptr && !IsSub(hierarchy) ? hierarchy : nullptr;
}

// Must agree with what HAnimWrite puts out; both go through StreamedHierarchy to choose between
// the short and the long form.
int32_t HAnimSize(const void* object, int32_t /*offset*/, int32_t /*size*/) {
    const QvFrame* frame = static_cast<const QvFrame*>(object);
    const QpHAnimFrameExtension* extension = Extension(frame);
    if (extension->nodeID == -1 && extension->hierarchy == nullptr) return 0;
    const QpHAnimHierarchy* hierarchy = StreamedHierarchy(frame);
    if (hierarchy == nullptr) return chunkHeadSize;
    return chunkHierarchySize + chunkNodeSize * hierarchy->numNodes;
}

QvStream* HAnimWrite(QvStream* stream, int32_t /*length*/, const void* object, int32_t /*offset*/,
                     int32_t /*size*/) {
    const QvFrame* frame = static_cast<const QvFrame*>(object);
    const QpHAnimHierarchy* hierarchy = StreamedHierarchy(frame);
    // A node count of 0 tells HAnimRead that no hierarchy follows. That is also what a frame
    // holding a sub-hierarchy writes.
    const int32_t head[3] = {qpHANIMSTREAMCURRENTVERSION, Extension(frame)->nodeID,
                             hierarchy != nullptr ? hierarchy->numNodes : 0};
    if (QvStreamWriteInt32(stream, head, sizeof head) == nullptr) return nullptr;
    if (hierarchy == nullptr) return stream;
    const int32_t more[2] = {static_cast<int32_t>(hierarchy->flags), hierarchy->maxInterpKeyFrameSize};
    if (QvStreamWriteInt32(stream, more, sizeof more) == nullptr) return nullptr;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) {
        const QpHAnimNodeInfo& node = hierarchy->nodeInfo[i];
        const int32_t fields[nodeFields] = {node.nodeID, node.nodeIndex, node.nodeFlags};
        if (QvStreamWriteInt32(stream, fields, sizeof fields) == nullptr) return nullptr;
    }
    return stream;
}

// The hierarchy of a frame's chunk after its head, or null (with a report)
// when the chunk is refused; nothing is left behind then.
QpHAnimHierarchy* ReadHierarchy(QvStream* stream, int32_t length, int32_t numNodes, QvFrame* frame) {
    // 64-bit arithmetic, because the count comes from the stream: 400,000,000 nodes would need 4.8
    // billion bytes, more than an int32_t holds, and could otherwise pass the length check.
    const int64_t bytes = static_cast<int64_t>(numNodes) * chunkNodeSize + chunkHierarchySize;
    if (numNodes < 1 || bytes > length) {
        QVMESSAGE("Hierarchy chunk of %d bytes cannot hold %d nodes", length, numNodes);
        return nullptr;
    }
    // The rest of the chunk must be there before its nodes are set aside.
    if (!_qvStreamCanGive(stream, static_cast<uint64_t>(bytes - chunkHeadSize), "hierarchy nodes")) return nullptr;
    int32_t more[2];
    if (QvStreamReadInt32(stream, more, sizeof more) == nullptr) return nullptr;
    const uint32_t flags = static_cast<uint32_t>(more[0]);
    const int32_t slotSize = more[1];
    // The sub-hierarchy flag is refused because a hierarchy read here owns its arrays, and with
    // that flag QpHAnimHierarchyDestroy would not free them.
    if (slotSize < 0 || slotSize > qpHANIMMAXSTREAMKEYFRAMESIZE ||
        (flags & qpHANIMHIERARCHYSUBHIERARCHY) != 0) {
        QVMESSAGE("Hierarchy chunk with flags 0x%X and keyframe size %d is refused", flags, slotSize);
        return nullptr;
    }
    QpHAnimHierarchy* hierarchy = NewHierarchy(numNodes, flags, slotSize);
    if (hierarchy == nullptr) return nullptr;
    // The frame's extension does not point back yet, so destroying this hierarchy after a failed
    // read leaves any hierarchy the frame already has in place.
    hierarchy->parentFrame = frame;
    for (int32_t i = 0; i < numNodes; ++i) {
        int32_t fields[nodeFields];
        if (QvStreamReadInt32(stream, fields, sizeof fields) == nullptr) {
            QpHAnimHierarchyDestroy(hierarchy);
            return nullptr;
        }
        // Id, index and flags are taken as stored, replacing the index set by AllocateArrays. The
        // frame stays null until an attach.
        hierarchy->nodeInfo[i] = {fields[0], fields[1], fields[2], nullptr};
    }
    // Checked once all nodes are in, since whether a pop is allowed depends on the nodes before it
    // and on being the last.
    if (!_qpHAnimNodeFlagsValid(hierarchy->nodeInfo, numNodes)) {
        hierarchy->parentFrame = nullptr;
        QpHAnimHierarchyDestroy(hierarchy);
        return nullptr;
    }
    return hierarchy;
}

QvStream* HAnimRead(QvStream* stream, int32_t length, void* object, int32_t /*offset*/,
                    int32_t /*size*/) {
    QvFrame* frame = static_cast<QvFrame*>(object);
    int32_t head[3];
    if (length < chunkHeadSize || QvStreamReadInt32(stream, head, sizeof head) == nullptr) return nullptr;
    if (head[0] != qpHANIMSTREAMCURRENTVERSION) {
        QVMESSAGE("Hierarchy chunk of version 0x%X is refused", static_cast<unsigned>(head[0]));
        return nullptr;
    }
    QpHAnimHierarchy* hierarchy = nullptr;
    // Any count but 0 goes to ReadHierarchy, which refuses negative ones.
    if (head[2] != 0) {
        hierarchy = ReadHierarchy(stream, length, head[2], frame);
        if (hierarchy == nullptr) return nullptr;
    }
    // The extension is changed only after the hierarchy has been read in full, so a refused chunk
    // leaves the frame's id and hierarchy as they were.
    Extension(frame)->nodeID = head[1];
    if (hierarchy != nullptr) {
        // The frame read is new, but a caller's frame may own one already.
        if (QpHAnimHierarchy* old = Extension(frame)->hierarchy; old != nullptr && old->parentFrame == frame)
            QpHAnimHierarchyDestroy(old);
        Extension(frame)->hierarchy = hierarchy;
    }
    return stream;
}

}  // namespace

// Replays the pushes and pops as a depth counter, without the stack itself. A table may end with
// branches still open; just a pop too many or a push too deep makes it invalid.
bool _qpHAnimNodeFlagsValid(const QpHAnimNodeInfo* nodeInfo, int32_t numNodes) {
    int32_t depth = 0;
    bool valid = nodeInfo != nullptr;
    for (int32_t i = 0; valid && i < numNodes; ++i) {
        // Other bits are masked off. A node with both flags matches neither branch, as its push
        // and pop cancel out.
        const int32_t flags = nodeInfo[i].nodeFlags & (qpHANIMNODEPUSH | qpHANIMNODEPOP);
        if (flags == qpHANIMNODEPUSH) {
            // The push that brings the depth to 31 passes and the one that would make it 32 fails.
            valid = ++depth < HANIMMATRIXSTACKHEIGHT;
        } else if (flags == qpHANIMNODEPOP) {
            // The last node's pop has nothing after it to parent.
            if (depth == 0)
                valid = i == numNodes - 1;
            else
                --depth;
        }
    }
    if (!valid) QVMESSAGE("Invalid hierarchy node flags.");
    return valid;
}

// The module comes first, then the extension, then its stream functions. The offset is stored in
// between because the extension's callbacks reach their data through it.
bool QpHAnimPluginAttach() {
    if (QvEngineRegisterPlugin(0, qpHANIMPLUGINID, HAnimOpen, HAnimClose) < 0) return false;
    g_hanim.frameOffset = QvFrameRegisterPlugin(sizeof(QpHAnimFrameExtension), qpHANIMPLUGINID,
                                                HAnimConstructor, HAnimDestructor, HAnimCopy);
    if (g_hanim.frameOffset < 0) return false;
    return QvFrameRegisterPluginStream(qpHANIMPLUGINID, HAnimRead, HAnimWrite, HAnimSize) >= 0;
}

void QpHAnimSetHierarchyFreeListParams(int32_t entriesPerBlock, int32_t blocksInAdvance) {
    QVCHECK(entriesPerBlock > 0 && blocksInAdvance >= 0);
    g_freeListParams = {entriesPerBlock, blocksInAdvance};
}

QpHAnimHierarchy* QpHAnimHierarchyCreate(int32_t numNodes, const int32_t* nodeFlags,
                                         const int32_t* nodeIDs, uint32_t flags,
                                         int32_t maxInterpKeyFrameSize) {
    QVASSERT(g_hanim.numInstances > 0);
    QVCHECK(numNodes >= 1, nullptr);
    QpHAnimHierarchy* hierarchy = NewHierarchy(numNodes, flags, maxInterpKeyFrameSize);
    if (hierarchy == nullptr) return nullptr;
    // Without ids the nodes keep the 0 of the zeroed table, which does not match a frame whose id
    // is still -1. Without flags the table forms a single chain, each node the parent of the next.
    for (int32_t i = 0; i < numNodes; ++i) {
        if (nodeIDs != nullptr) hierarchy->nodeInfo[i].nodeID = nodeIDs[i];
        if (nodeFlags != nullptr) hierarchy->nodeInfo[i].nodeFlags = nodeFlags[i];
    }
    // QpHAnimHierarchyDestroy returns null, so this frees everything and reports failure in one
    // step.
    if (!_qpHAnimNodeFlagsValid(hierarchy->nodeInfo, numNodes)) return QpHAnimHierarchyDestroy(hierarchy);
    return hierarchy;
}

// Only the node table is carried over: flags and slot size come from the arguments, and the
// interpolator and matrices are new rather than copied.
QpHAnimHierarchy* QpHAnimHierarchyCreateFromHierarchy(QpHAnimHierarchy* hierarchy, uint32_t flags,
                                                      int32_t maxInterpKeyFrameSize) {
    QVCHECK(hierarchy, nullptr);
    QVCHECK((hierarchy->flags & qpHANIMHIERARCHYSUBHIERARCHY) == 0, nullptr);
    QpHAnimHierarchy* copy = NewHierarchy(hierarchy->numNodes, flags, maxInterpKeyFrameSize);
    if (copy == nullptr) return nullptr;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) {
        copy->nodeInfo[i] = hierarchy->nodeInfo[i];
        copy->nodeInfo[i].frame = nullptr;
    }
    return copy;
}

QpHAnimHierarchy* QpHAnimHierarchyCreateSubHierarchy(QpHAnimHierarchy* parentHierarchy,
                                                     int32_t startNode, uint32_t flags,
                                                     int32_t maxInterpKeyFrameSize) {
    QVCHECK(parentHierarchy && parentHierarchy->nodeInfo, nullptr);
    QVCHECK(startNode >= 0 && startNode < parentHierarchy->numNodes, nullptr);
    // Counted before anything is allocated, so a start node whose subtree does not close leaves
    // nothing to undo.
    const int32_t count = SubtreeCount(parentHierarchy, startNode);
    if (count == 0) {
        QVMESSAGE("Invalid hierarchy node flags.");
        return nullptr;
    }
    QpHAnimHierarchy* sub = TakeRecord();
    if (sub == nullptr) return nullptr;
    sub->flags = flags | qpHANIMHIERARCHYSUBHIERARCHY;
    sub->numNodes = count;
    // -1 is resolved here for the record alone; the interpolator call below is passed the caller's
    // value unchanged.
    sub->maxInterpKeyFrameSize =
        maxInterpKeyFrameSize == -1 ? parentHierarchy->maxInterpKeyFrameSize : maxInterpKeyFrameSize;
    sub->currentAnim = QzAnimInterpolatorCreateSubInterpolator(parentHierarchy->currentAnim, startNode,
                                                               count, maxInterpKeyFrameSize);
    if (sub->currentAnim == nullptr) {
        ReturnRecord(sub);
        return nullptr;
    }
    sub->rootParentIndex = startNode == 0 ? -1 : RootParentIndex(parentHierarchy, startNode);
    // Taken from the parent's link at this moment, so it is null when the start node is detached,
    // and a later attach of the parent does not update it.
    sub->parentFrame = parentHierarchy->nodeInfo[startNode].frame;
    // The borrowed arrays are offset by the start node: with startNode 3 and 4 nodes, nodes 0 to 3
    // here are the parent's nodes 3 to 6. Writes through either hierarchy show in both.
    sub->matrixArray =
        parentHierarchy->matrixArray != nullptr ? parentHierarchy->matrixArray + startNode : nullptr;
    sub->matrixArrayBlock = nullptr;
    sub->nodeInfo = parentHierarchy->nodeInfo + startNode;
    sub->parentHierarchy = parentHierarchy;
    return sub;
}

// Frees the arrays only for a full hierarchy, then the interpolator, the frame's back pointer and
// finally the record. Sub-hierarchies made from it must be destroyed first, since they point into
// these arrays.
QpHAnimHierarchy* QpHAnimHierarchyDestroy(QpHAnimHierarchy* hierarchy) {
    QVCHECK(hierarchy, nullptr);
    if (!IsSub(hierarchy)) {
        if (hierarchy->matrixArrayBlock != nullptr) QvFree(hierarchy->matrixArrayBlock);
        QvFree(hierarchy->nodeInfo);
    }
    if (hierarchy->currentAnim != nullptr) QzAnimInterpolatorDestroy(hierarchy->currentAnim);
    // The back pointer is cleared only if it names this hierarchy. A sub-hierarchy's parentFrame
    // usually belongs to a frame whose extension holds something else, which must stay.
    if (QvFrame* frame = hierarchy->parentFrame;
        frame != nullptr && Extension(frame)->hierarchy == hierarchy)
        Extension(frame)->hierarchy = nullptr;
    ReturnRecord(hierarchy);
    return nullptr;
}

QpHAnimHierarchy* QpHAnimHierarchySetFlags(QpHAnimHierarchy* hierarchy, uint32_t flags) {
    QVCHECK(hierarchy, nullptr);
    hierarchy->flags = flags;
    return hierarchy;
}

uint32_t QpHAnimHierarchyGetFlags(const QpHAnimHierarchy* hierarchy) {
    QVCHECK(hierarchy, 0);
    return hierarchy->flags;
}

QvMatrix* QpHAnimHierarchyGetMatrixArray(const QpHAnimHierarchy* hierarchy) {
    QVCHECK(hierarchy, nullptr);
    return hierarchy->matrixArray;
}

// Needs a parentFrame to start from, as set by QpHAnimFrameSetHierarchy or a stream read. Nodes
// whose id turns up on no visited frame keep the link they had, since nothing is cleared first.
QpHAnimHierarchy* QpHAnimHierarchyAttach(QpHAnimHierarchy* hierarchy) {
    QVCHECK(hierarchy && hierarchy->parentFrame, nullptr);
    ForFrameAndDescendants(hierarchy->parentFrame,
                           [hierarchy](QvFrame* frame) { HAnimFramesLinkToHierarchy(frame, hierarchy); });
    return hierarchy;
}

QpHAnimHierarchy* QpHAnimHierarchyAttachFrameIndex(QpHAnimHierarchy* hierarchy, int32_t nodeIndex) {
    QVCHECK(hierarchy && hierarchy->parentFrame, nullptr);
    QVCHECK(nodeIndex >= 0 && nodeIndex < hierarchy->numNodes, nullptr);
    // The search goes by id, not by index, so other nodes with the same id are linked as well.
    const int32_t id = hierarchy->nodeInfo[nodeIndex].nodeID;
    ForFrameAndDescendants(hierarchy->parentFrame, [hierarchy, id](QvFrame* frame) {
        HAnimFrameLinkToHierarchy(frame, hierarchy, id);
    });
    return hierarchy;
}

QpHAnimHierarchy* QpHAnimHierarchyDetach(QpHAnimHierarchy* hierarchy) {
    QVCHECK(hierarchy, nullptr);
    // On a sub-hierarchy this also unlinks the matching nodes of its parent, whose table it
    // shares.
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) hierarchy->nodeInfo[i].frame = nullptr;
    return hierarchy;
}

QpHAnimHierarchy* QpHAnimHierarchyDetachFrameIndex(QpHAnimHierarchy* hierarchy, int32_t nodeIndex) {
    QVCHECK(hierarchy, nullptr);
    QVCHECK(nodeIndex >= 0 && nodeIndex < hierarchy->numNodes, nullptr);
    hierarchy->nodeInfo[nodeIndex].frame = nullptr;
    return hierarchy;
}

bool QpHAnimFrameSetHierarchy(QvFrame* frame, QpHAnimHierarchy* hierarchy) {
    QVCHECK(frame, false);
    QpHAnimFrameExtension* extension = Extension(frame);
    // The hierarchy being replaced is released, not destroyed: it loses its parentFrame and the
    // caller must destroy it. This comes before the assignments below so that setting the same
    // hierarchy again still ends with both pointers in place.
    if (extension->hierarchy != nullptr) extension->hierarchy->parentFrame = nullptr;
    extension->hierarchy = hierarchy;
    if (hierarchy != nullptr) hierarchy->parentFrame = frame;
    return true;
}

QpHAnimHierarchy* QpHAnimFrameGetHierarchy(QvFrame* frame) {
    QVCHECK(frame, nullptr);
    return Extension(frame)->hierarchy;
}

bool QpHAnimFrameSetID(QvFrame* frame, int32_t id) {
    QVCHECK(frame, false);
    // Node links are not touched, so an attach is needed before the new id takes effect in a
    // hierarchy.
    Extension(frame)->nodeID = id;
    return true;
}

int32_t QpHAnimFrameGetID(QvFrame* frame) {
    QVCHECK(frame, -1);
    return Extension(frame)->nodeID;
}

// A linear scan of the table. For a sub-hierarchy the index counts from its own node 0, not from
// the parent's.
int32_t QpHAnimIDGetIndex(const QpHAnimHierarchy* hierarchy, int32_t id) {
    QVCHECK(hierarchy, -1);
    for (int32_t i = 0; i < hierarchy->numNodes; ++i)
        if (hierarchy->nodeInfo[i].nodeID == id) return i;
    return -1;
}
