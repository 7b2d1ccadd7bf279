// The pipeline module, pipeline records and their block, locking, cloning,
// destruction and the node queries.
#include "vandre/src/pipe/p2/qxpipeline.h"

#include <cstddef>
#include <cstring>

#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/pipe/p2/qxpipelineint.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"

// Copied into the module's globals when the module opens. A change made while it is open has no
// effect until the next open.
uint32_t _qxPipelineMaxNodes = 64;
// Non-null only between a successful _qxPipelineOpen and _qxPipelineClose.
QxHeap* _qxHeapGlobal = nullptr;

namespace {

// globals is set before open becomes true and cleared after it becomes false, so while open is
// true the globals can be dereferenced.
struct PipelineModule {
    bool open;
    QxPipelineGlobals* globals;  // the open instance's slice
    int32_t globalsOffset;
};
PipelineModule pipelineModule = {false, nullptr, 0};

// Static storage for the free list's own record, handed to the create call in _qxPipelineOpen. The
// list is reached through the globals.
QvFreeList pipesFreeListRecord;
uint32_t pipesEntriesPerBlock = 64;
uint32_t pipesPreallocatedBlocks = 1;

constexpr uint32_t globalHeapSize = 4096;
constexpr uint32_t pipesFreeListAlignment = alignof(QxPipeline);
constexpr uint32_t pipesFreeListHint = qvMEMHINTENGINE | uint32_t{qvRENDERPIPELINEPLUGINID};

// Dereferences globals without a test, so use it only once _qvRenderPipelineOpen has set the
// pointer.
#define QXPIPELINEGLOBAL(variable) (pipelineModule.globals->variable)

// One test for "the record is a node of this pipeline": inside its node
// array and on a record boundary.
int32_t NodeIndexIn(const QxPipelineNode* nodes, uint32_t numNodes, const QxPipelineNode* node) {
    if (nodes == nullptr || node == nullptr) return -1;
    // The addresses are compared as integers because node may point anywhere, and ordering
    // pointers into unrelated objects is not defined by the language.
    const uintptr_t first = reinterpret_cast<uintptr_t>(nodes);
    const uintptr_t address = reinterpret_cast<uintptr_t>(node);
    if (address < first) return -1;
    const uintptr_t offset = address - first;
    // With numNodes 3, an offset of two whole records gives index 2, an offset of three records is
    // past the end, and an offset four bytes into a record is off the boundary. The last two give
    // -1.
    if (offset % sizeof(QxPipelineNode) != 0 || offset / sizeof(QxPipelineNode) >= numNodes)
        return -1;
    return static_cast<int32_t>(offset / sizeof(QxPipelineNode));
}

// Moves a pointer from the old block to the same offset in the new one. With an old block at 1000
// to 2000 and a new one at 5000, 1040 becomes 5040. A null pointer, or one outside the half-open
// old range such as static data or a separate allocation, stays as it is.
template <typename T>
void Rebase(T*& pointer, uintptr_t oldStart, uintptr_t oldEnd, unsigned char* newStart) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (pointer != nullptr && address >= oldStart && address < oldEnd)
        pointer = reinterpret_cast<T*>(newStart + (address - oldStart));
}

// Runs after the block's contents have moved and superBlock and nodes already name the new place,
// since it walks the nodes there. Any new field that points into the block must be added here, or
// it will keep the old address after a move.
void RebaseBlock(QxPipeline* pipeline, uintptr_t oldStart, uintptr_t oldEnd) {
    auto* newStart = static_cast<unsigned char*>(pipeline->superBlock);
    auto rebase = [&](auto*& pointer) { Rebase(pointer, oldStart, oldEnd, newStart); };
    rebase(pipeline->embeddedPacket);
    rebase(pipeline->inputRequirements);
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
        QxPipelineNode& node = pipeline->nodes[i];
        rebase(node.outputs);
        rebase(node.slotClusterRefs);
        rebase(node.slotContinuity);
        rebase(node.privateData);
        rebase(node.inputToClusterSlot);
        rebase(node.topSortData);
        // The table pointer was rebased above, so its entries can now be read at the new address.
        // The entries are pointers themselves and need the same treatment.
        if (node.slotClusterRefs != nullptr)
            for (uint32_t s = 0; s < pipeline->numClusterSlots; ++s) rebase(node.slotClusterRefs[s]);
    }
    // Reads through embeddedPacket, which is why that pointer is rebased first.
    if (QxPacket* packet = pipeline->embeddedPacket) {
        rebase(packet->inputToClusterSlot);
        rebase(packet->slotContinuity);
        rebase(packet->slotClusterRefs);
        for (uint32_t s = 0; s < packet->numClusters; ++s) rebase(packet->clusters[s].pipelineCluster);
    }
}

// Clears the pointer and size after freeing, so a second call on the same node does nothing.
void FreeInitData(QxPipelineNode* node) {
    if (node->initializationData != nullptr) QvFree(node->initializationData);
    node->initializationData = nullptr;
    node->initializationSize = 0;
}

}  // namespace

// ---------------------------------------------------------------- shared internals

bool _qxPipelineModuleOpen() { return pipelineModule.open; }

// Gives 0 before the globals are set, which makes _qxPipelineLockedSize 0 as well.
uint32_t _qxPipelineMaxNodesPerPipe() {
    return pipelineModule.globals != nullptr ? QXPIPELINEGLOBAL(maxNodesPerPipe) : 0;
}

// Size of the locked layout: room for the maximum number of nodes, then one output area for each,
// then one top-sort record for each. The product is formed in 64 bits, and a result that does not
// fit 32 bits becomes 0, which QxPipelineLock treats as a failure.
uint32_t _qxPipelineLockedSize() {
    const uint64_t size = uint64_t{_qxPipelineMaxNodesPerPipe()} *
                          (sizeof(QxPipelineNode) + qxPIPELINEOUTPUTAREASIZE + sizeof(QxTopSortData));
    return size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
}

// The offset depends on the maximum node count, not on numNodes, so areas stay put as nodes are
// added or removed. Valid only for a block of the full locked size.
uint32_t* _qxPipelineOutputArea(QxPipeline* pipeline, uint32_t index) {
    auto* areas = reinterpret_cast<unsigned char*>(pipeline->superBlock) +
                  size_t{_qxPipelineMaxNodesPerPipe()} * sizeof(QxPipelineNode);
    return reinterpret_cast<uint32_t*>(areas + size_t{index} * qxPIPELINEOUTPUTAREASIZE);
}

// The top-sort records begin where the output areas end. With a maximum of 64 nodes the areas are
// 0 to 63, so the address of area 64 is the first record.
QxTopSortData* _qxPipelineTopSortArea(QxPipeline* pipeline) {
    return reinterpret_cast<QxTopSortData*>(_qxPipelineOutputArea(pipeline, _qxPipelineMaxNodesPerPipe()));
}

// Guard for operations that need a locked pipeline. Unlike a plain QVCHECK it raises an engine
// error for a null and for an unlocked pipeline.
bool _qxPipelineRaiseUnlessLocked(QxPipeline* pipeline) {
    if (pipeline == nullptr) {
        QXERROR(E_QV_NULLP);
        return false;
    }
    QVCHECK(pipelineModule.open, false);
    if (!pipeline->locked) {
        QXERROR(E_QX_UNLOCKEDPIPE);
        return false;
    }
    return true;
}

int32_t _qxPipelineNodeIndex(const QxPipeline* pipeline, const QxPipelineNode* node) {
    return pipeline != nullptr ? NodeIndexIn(pipeline->nodes, pipeline->numNodes, node) : -1;
}

// Gives the pipeline a block of the requested size, or resizes the one it has, and repairs the
// pointers into it. No field of the pipeline changes until the allocation has succeeded. Node
// pointers held by callers are stale if the block moves.
bool ReallocAndFixupSuperBlock(QxPipeline* pipeline, uint32_t size) {
    void* old = pipeline->superBlock;
    void* block = old != nullptr ? QvResize(old, size, qxPIPELINERESIZEHINT)
                                 : QvMalloc(size, qxPIPELINEMEMHINT);
    if (block == nullptr) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(size));
        return false;
    }
    const uintptr_t oldStart = reinterpret_cast<uintptr_t>(old);
    // Uses the previous size, so superBlockSize must not be updated until the rebase is done.
    const uintptr_t oldEnd = oldStart + pipeline->superBlockSize;
    pipeline->superBlock = block;
    pipeline->nodes = static_cast<QxPipelineNode*>(block);
    // A first block has no pointers into it yet, and a block resized in place keeps its addresses,
    // so neither needs the walk.
    if (old != nullptr && block != old) RebaseBlock(pipeline, oldStart, oldEnd);
    pipeline->superBlockSize = size;
    return true;
}

// Spreads nodes into the locked layout. QxPipelineLock passes the same pipeline twice and the
// nodes are expanded in place; QxPipelineClone passes a locked, empty destination, and the nodes
// are copied first. Only the copying part can fail, and it then leaves the destination with no
// nodes.
bool LockPipelineExpandData(QxPipeline* destination, QxPipeline* source) {
    if (destination != source) {
        QVCHECK(destination->locked && destination->numNodes == 0 && !source->locked &&
                    destination->superBlockSize >= _qxPipelineLockedSize(),
                false);
        for (uint32_t i = source->numNodes; i-- > 0;) {
            QxPipelineNode& node = destination->nodes[i];
            // A shallow copy: outputs still points into the source's block until the second loop
            // moves the values into the destination's own area.
            node = source->nodes[i];
            // The shallow copy shares the source's initialization data. It is dropped before
            // anything can fail, because the cleanup below would otherwise free memory the source
            // still owns.
            node.initializationData = nullptr;
            node.initializationSize = 0;
            // A definition copy belongs to one node: the clone's nodes get
            // their own, so that neither pipeline frees the other's.
            if (node.nodeDef != nullptr && node.nodeDef->editable != 0)
                node.nodeDef = _qxNodeDefinitionClone(node.nodeDef, nullptr);
            const QxPipelineNode& from = source->nodes[i];
            void* copy = from.initializationData != nullptr
                             ? QvMalloc(from.initializationSize, qxPIPELINEMEMHINT)
                             : nullptr;
            if (copy != nullptr) {
                std::memcpy(copy, from.initializationData, from.initializationSize);
                node.initializationData = copy;
                node.initializationSize = from.initializationSize;
            }
            // Reached with a null definition or when the copy of the initialization data could not
            // be allocated. Only the second case raises an error here.
            if (node.nodeDef == nullptr || (from.initializationData != nullptr && copy == nullptr)) {
                if (from.initializationData != nullptr && copy == nullptr)
                    QXERROR(E_QV_NOMEM, static_cast<int32_t>(from.initializationSize));
                // Nodes are filled from the last down, so those from i upward are the ones to
                // undo. With five nodes and a failure at 2, nodes 2, 3 and 4 are cleared.
                for (uint32_t j = i; j < source->numNodes; ++j) {
                    FreeInitData(&destination->nodes[j]);
                    // A definition shared with the source compares equal and is left alone; only a
                    // copy made for the clone is released.
                    if (destination->nodes[j].nodeDef != source->nodes[j].nodeDef)
                        _qxNodeDefinitionRelease(destination->nodes[j].nodeDef);
                    destination->nodes[j] = QxPipelineNode{};
                }
                return false;
            }
        }
        // Set only when all nodes are complete, so after a failure _qxPipelineDestroy finds no
        // half-built nodes.
        destination->numNodes = source->numNodes;
    }

    // Last first: a node's compacted outputs never lie above its own area,
    // and those of the nodes before it lie below.
    for (uint32_t i = destination->numNodes; i-- > 0;) {
        QxPipelineNode& node = destination->nodes[i];
        uint32_t* area = _qxPipelineOutputArea(destination, i);
        const uint32_t kept = node.outputs != nullptr ? node.numOutputs : 0;
        // The old output list may overlap the area it is moved to, hence memmove.
        if (kept != 0) std::memmove(area, node.outputs, kept * sizeof(uint32_t));
        // A node with two outputs keeps entries 0 and 1, and entries 2 to 31 become unconnected,
        // so an output that comes into use later starts out leading nowhere.
        for (uint32_t k = kept; k < QXNODEMAXOUTPUTS; ++k) area[k] = qxPIPELINEUNCONNECTED;
        node.outputs = area;
        // These describe the unlocked layout, which is being overwritten, or in a clone belong to
        // the source's block. Unlocking has to build them anew.
        node.slotClusterRefs = nullptr;
        node.slotContinuity = nullptr;
        node.privateData = nullptr;
        node.inputToClusterSlot = nullptr;
    }
    QxTopSortData* topSort = _qxPipelineTopSortArea(destination);
    for (uint32_t i = 0; i < destination->numNodes; ++i) {
        topSort[i] = QxTopSortData{};
        // A non-null topSortData is also what QxPipelineNodeCreateInitData takes as the sign that
        // the pipeline is locked.
        destination->nodes[i].topSortData = &topSort[i];
    }
    return true;
}

// Frees a definition only if it is an editable copy and its use count is 0. Static definitions and
// copies still counted by unlocked pipelines are left alone, so callers can pass any definition,
// or null.
void _qxNodeDefinitionRelease(QxNodeDefinition* definition) {
    if (definition != nullptr && definition->editable != 0 && definition->InputPipesCnt == 0)
        QvFree(definition);
}

// Ends one node's use of its definition: nodeTerm first, then the count, then defTerm once the
// count reaches 0. The count drops by one for each node passed in. The definition itself is not
// freed here, so nodeDef stays valid for the caller.
void _qxPipelineNodeUncount(QxPipelineNode* node) {
    QxNodeDefinition* definition = node->nodeDef;
    if (definition == nullptr) return;
    if (definition->nodeTerm != nullptr) definition->nodeTerm(node);
    if (--definition->InputPipesCnt == 0 && definition->defTerm != nullptr)
        definition->defTerm(definition);
}

// Removes one node, in a way that depends on the lock state. The node must belong to the pipeline,
// otherwise nothing changes.
void PipelineNodeDestroy(QxPipelineNode* node, QxPipeline* pipeline) {
    const int32_t found = _qxPipelineNodeIndex(pipeline, node);
    QVCHECK(found >= 0, );
    const uint32_t index = static_cast<uint32_t>(found);

    // This branch moves no other node, so it relies on being given the last one, as
    // _qxPipelineDestroy does.
    if (!pipeline->locked) {
        // Must come before the release, which frees a definition only at count 0. It also lets
        // nodeTerm run while the node's data still exists.
        _qxPipelineNodeUncount(node);
        _qxNodeDefinitionRelease(node->nodeDef);
        FreeInitData(node);
        *node = QxPipelineNode{};
        --pipeline->numNodes;
        return;
    }

    // No uncount here: QxPipelineLock already ended the nodes and dropped their counts.
    FreeInitData(node);
    _qxNodeDefinitionRelease(node->nodeDef);
    const uint32_t last = pipeline->numNodes - 1;
    for (uint32_t j = index; j < last; ++j) {
        QxPipelineNode& moved = pipeline->nodes[j];
        // The record copy brings along pointers to the outputs and top-sort record of position j +
        // 1. Both areas are fixed by position, so their contents are copied down and the pointers
        // set back to those of j.
        moved = pipeline->nodes[j + 1];
        std::memcpy(_qxPipelineOutputArea(pipeline, j), _qxPipelineOutputArea(pipeline, j + 1),
                    qxPIPELINEOUTPUTAREASIZE);
        moved.outputs = _qxPipelineOutputArea(pipeline, j);
        QxTopSortData* topSort = _qxPipelineTopSortArea(pipeline);
        topSort[j] = topSort[j + 1];
        moved.topSortData = &topSort[j];
    }
    // The last record still holds the same owned pointers as the one before it, or those just
    // freed. Clearing it leaves each with one owner.
    pipeline->nodes[last] = QxPipelineNode{};
    pipeline->numNodes = last;
    // Outputs hold node indices, so they must follow the shift. After deleting node 2 of five, an
    // output to 2 becomes unconnected, one to 4 becomes 3, and one to 1 stays. The unconnected
    // value is tested separately because it is greater than any index and would otherwise be
    // decremented.
    for (uint32_t j = 0; j < last; ++j) {
        QxPipelineNode& other = pipeline->nodes[j];
        for (uint32_t k = 0; k < other.numOutputs; ++k) {
            if (other.outputs[k] == index)
                other.outputs[k] = qxPIPELINEUNCONNECTED;
            else if (other.outputs[k] != qxPIPELINEUNCONNECTED && other.outputs[k] > index)
                --other.outputs[k];
        }
    }
    // The entry point keeps naming the same node.
    if (pipeline->entryPoint == index)
        pipeline->entryPoint = qxPIPELINEUNCONNECTED;
    else if (pipeline->entryPoint != qxPIPELINEUNCONNECTED && pipeline->entryPoint > index)
        --pipeline->entryPoint;
}

// ---------------------------------------------------------------- module

QxPipelineGlobals* _qxPipelineGlobals() { return pipelineModule.globals; }

// Needs globals set and the module closed. Each failure undoes what was built before it, so a
// later attempt starts from the closed state.
bool _qxPipelineOpen() {
    if (pipelineModule.open || pipelineModule.globals == nullptr) return false;
    _qxHeapGlobal = QxHeapCreate(globalHeapSize);
    if (_qxHeapGlobal == nullptr) {
        QVMESSAGE("Could not create global pipeline heap.");
        return false;
    }
    QXPIPELINEGLOBAL(pipesFreeList) = QvFreeListCreateAndPreallocateSpace(
        sizeof(QxPipeline), pipesEntriesPerBlock, pipesFreeListAlignment, pipesPreallocatedBlocks,
        &pipesFreeListRecord, pipesFreeListHint);
    if (QXPIPELINEGLOBAL(pipesFreeList) == nullptr) {
        QVMESSAGE("Could not create QxPipeline freelist.");
        QxHeapDestroy(_qxHeapGlobal);
        _qxHeapGlobal = nullptr;
        return false;
    }
    // A snapshot, because the offsets inside every locked block depend on this number. It must not
    // change while pipelines exist.
    QXPIPELINEGLOBAL(maxNodesPerPipe) = _qxPipelineMaxNodes;
    QxRenderStateVectorSetDefaultRenderStateVector(&QXPIPELINEGLOBAL(defaultRenderState));
    pipelineModule.open = true;
    return true;
}

// Returns true even when nothing was open. The globals pointer is kept, so _qxPipelineOpen could
// open the module again on the same slice.
bool _qxPipelineClose() {
    if (pipelineModule.open) {
        QvFreeListDestroy(QXPIPELINEGLOBAL(pipesFreeList));
        QXPIPELINEGLOBAL(pipesFreeList) = nullptr;
        QxHeapDestroy(_qxHeapGlobal);
        _qxHeapGlobal = nullptr;
        pipelineModule.open = false;
    }
    return true;
}

// Zero entries per block are refused and leave both settings unchanged; zero preallocated blocks
// are accepted.
void _qxPipelineSetFreeListSizes(uint32_t entriesPerBlock, uint32_t preallocatedBlocks) {
    QVCHECK(entriesPerBlock > 0, );
    pipesEntriesPerBlock = entriesPerBlock;
    pipesPreallocatedBlocks = preallocatedBlocks;
}

// Places the module's globals at offset inside the engine instance and opens the module there. The
// slice must be large enough for QxPipelineGlobals. Returns instance on success and null on
// failure.
void* _qvRenderPipelineOpen(void* instance, int32_t offset, int32_t size) {
    QVCHECK(instance != nullptr && offset >= 0 &&
                size >= static_cast<int32_t>(sizeof(QxPipelineGlobals)) && !pipelineModule.open,
            nullptr);
    auto* globals =
        reinterpret_cast<QxPipelineGlobals*>(static_cast<unsigned char*>(instance) + offset);
    *globals = QxPipelineGlobals{};
    // Must be set before _qxPipelineOpen, which stores its results through it. On failure it is
    // reset, so _qxPipelineGlobals does not return a slice for a closed module.
    pipelineModule.globals = globals;
    pipelineModule.globalsOffset = offset;
    if (!_qxPipelineOpen()) {
        pipelineModule.globals = nullptr;
        return nullptr;
    }
    return instance;
}

void* _qvRenderPipelineClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // Closing reads the free list through the globals, so the pointer is cleared only afterwards.
    _qxPipelineClose();
    pipelineModule.globals = nullptr;
    return instance;
}

int32_t _qvPipeAttach() { return 1; }

void _qvPipeInitForCamera() {}

// ---------------------------------------------------------------- pipelines

QxPipeline* QxPipelineCreate() {
    if (!pipelineModule.open) {
#if QVDEBUG
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__,
                       "You cannot create pipelines until after Vandre Graphics has been started "
                       "with QvEngineStart");
#endif
        return nullptr;
    }
    // The record comes from the module's free list through the engine's object allocator, so
    // _qxPipelineDestroy must return it to the same list through objectFree. It is then cleared:
    // unlocked, with no nodes and no block.
    auto* pipeline = static_cast<QxPipeline*>(
        QVSRCGLOBAL(objectAlloc)(QXPIPELINEGLOBAL(pipesFreeList), qxPIPELINEMEMHINT));
    if (pipeline == nullptr) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(sizeof(QxPipeline)));
        return nullptr;
    }
    *pipeline = QxPipeline{};
    return pipeline;
}

void _qxPipelineDestroy(QxPipeline* pipeline) {
    if (pipeline == nullptr) return;
    QVCHECK(pipelineModule.open, );
    // Last first, so that a locked pipeline moves nothing.
    while (pipeline->numNodes > 0)
        PipelineNodeDestroy(&pipeline->nodes[pipeline->numNodes - 1], pipeline);
    // The nodes live in this block, so it can go only after the loop has destroyed them.
    if (pipeline->superBlock != nullptr) QvFree(pipeline->superBlock);
    QVSRCGLOBAL(objectFree)(QXPIPELINEGLOBAL(pipesFreeList), pipeline);
}

// Turns a pipeline into its editable form. One that is already locked is returned unchanged. Node
// pointers taken before the call may be stale after it, since the block can move.
QxPipeline* QxPipelineLock(QxPipeline* pipeline) {
    QVCHECK(pipeline != nullptr && pipelineModule.open, nullptr);
    if (pipeline->locked) return pipeline;
    const uint32_t lockedSize = _qxPipelineLockedSize();
    if (lockedSize == 0) {
        QXERROR(E_QV_NOMEM, -1);
        return nullptr;
    }
    // The one step that can run out of memory comes before any node is ended, so on failure the
    // pipeline is still unlocked and its nodes still initialised. A block that is already large
    // enough is reused.
    if (pipeline->superBlock == nullptr || pipeline->superBlockSize < lockedSize) {
        if (!ReallocAndFixupSuperBlock(pipeline, lockedSize)) return nullptr;
    }
    // The nodes end while their private data is still in place: the locked
    // layout is written over it.
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) _qxPipelineNodeUncount(&pipeline->nodes[i]);
    pipeline->locked = true;
    // The result can be ignored: with the same pipeline on both sides the copying part, which
    // holds the failure paths, is skipped.
    LockPipelineExpandData(pipeline, pipeline);
    // The packet and the requirements lay in the unlocked layout that has just been overwritten,
    // so references to them are dropped along with their counts.
    pipeline->embeddedPacket = nullptr;
    pipeline->embeddedPacketState = qxPKST_NONE;
    pipeline->numClusterSlots = 0;
    pipeline->inputRequirements = nullptr;
    pipeline->numInputRequirements = 0;
    return pipeline;
}

// Builds the copy by locking an empty pipeline, copying the nodes into it and unlocking it, so
// that the clone's nodes get their own cluster tables and private data. Initialization data is
// duplicated, not shared.
QxPipeline* QxPipelineClone(QxPipeline* pipeline) {
    QVCHECK(pipeline != nullptr && !pipeline->locked, nullptr);
    QxPipeline* clone = QxPipelineCreate();
    if (clone == nullptr) return nullptr;
    clone->pluginId = pipeline->pluginId;
    clone->pluginData = pipeline->pluginData;
    // An empty source gives an empty, unlocked clone that has no block.
    if (pipeline->numNodes == 0) return clone;
    if (QxPipelineLock(clone) == nullptr || !LockPipelineExpandData(clone, pipeline) ||
        QxLockedPipeUnlock(clone) == nullptr) {
        // Works at whichever step failed, because destruction handles both locked and unlocked
        // pipelines.
        _qxPipelineDestroy(clone);
        return nullptr;
    }
    return clone;
}

QxPipelineNode* QxPipelineFindNodeByName(QxPipeline* pipeline, const char* name,
                                         QxPipelineNode* startNode, int32_t* index) {
    // Set before the checks, so the caller reads -1 after any failure, bad arguments included.
    if (index != nullptr) *index = -1;
    QVCHECK(pipeline != nullptr && name != nullptr, nullptr);
    uint32_t first = 0;
    if (startNode != nullptr) {
        const int32_t start = _qxPipelineNodeIndex(pipeline, startNode);
        if (start < 0) return nullptr;
        // The search begins after startNode, so passing each result back in walks all nodes of
        // that name. With names A, B, A, a search for A gives 0, then 2, then null.
        first = static_cast<uint32_t>(start) + 1;
    }
    for (uint32_t i = first; i < pipeline->numNodes; ++i) {
        const QxNodeDefinition* definition = pipeline->nodes[i].nodeDef;
        if (definition != nullptr && definition->name != nullptr &&
            qvstrcmp(definition->name, name) == 0) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return &pipeline->nodes[i];
        }
    }
    return nullptr;
}

QxPipelineNode* QxPipelineFindNodeByIndex(QxPipeline* pipeline, uint32_t index) {
    QVCHECK(pipeline != nullptr, nullptr);
    return index < pipeline->numNodes ? &pipeline->nodes[index] : nullptr;
}

// ---------------------------------------------------------------- nodes

uint32_t* QxPipelineNodeFindOutputByName(QxPipelineNode* node, const char* outputName) {
    QVCHECK(node != nullptr && node->nodeDef != nullptr && outputName != nullptr, nullptr);
    const QxIoSpec& io = node->nodeDef->io;
    // Entry k of the definition's output list names entry k of the node's outputs. Both counts
    // bound the loop, so neither array is read past its end if they differ.
    for (uint32_t k = 0; k < node->numOutputs && k < io.numOutputs; ++k)
        if (io.outputs[k].name != nullptr && qvstrcmp(io.outputs[k].name, outputName) == 0)
            return &node->outputs[k];
    return nullptr;
}

// The result points into the pipeline's block, so it should not be kept across locking or
// unlocking.
uint32_t* QxPipelineNodeFindOutputByIndex(QxPipelineNode* node, uint32_t index) {
    QVCHECK(node != nullptr, nullptr);
    return index < node->numOutputs && node->outputs != nullptr ? &node->outputs[index] : nullptr;
}

// The node itself serves as the handle for its input; a dead node, which has no definition, gives
// null.
QxPipelineNode* QxPipelineNodeFindInput(QxPipelineNode* node) {
    QVCHECK(node != nullptr, nullptr);
    return node->nodeDef != nullptr ? node : nullptr;
}

void* QxPipelineNodeCreateInitData(QxPipelineNode* node, uint32_t size) {
    // Only a locked pipeline's nodes carry a top-sort record.
    QVCHECK(node != nullptr && node->topSortData != nullptr && size > 0, nullptr);
    // The old data goes first, so if the new allocation fails the node is left with none.
    FreeInitData(node);
    // Allocated apart from the pipeline's block, so the returned pointer survives the block being
    // resized or moved.
    node->initializationData = QvMalloc(size, qxPIPELINEMEMHINT);
    if (node->initializationData == nullptr) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(size));
        return nullptr;
    }
    node->initializationSize = size;
    return node->initializationData;
}

void* QxPipelineNodeGetInitData(QxPipelineNode* node) {
    QVCHECK(node != nullptr, nullptr);
    return node->initializationData;
}

// Visits connected outputs in order until the callback returns null. Stopping early is not a
// failure: node is returned either way.
QxPipelineNode* QxPipelineNodeForAllConnectedOutputs(QxPipelineNode* node, QxPipeline* pipeline,
                                                     QxPipelineNodeOutputCallBack callback,
                                                     void* data) {
    QVCHECK(_qxPipelineNodeIndex(pipeline, node) >= 0 && callback != nullptr, nullptr);
    for (uint32_t k = 0; k < node->numOutputs; ++k) {
        const uint32_t destination = node->outputs[k];
        // The unconnected value is never below numNodes, so this test skips it too. In a pipeline
        // of four nodes, outputs 3, unconnected, 1 give calls for nodes 3 and 1.
        if (destination < pipeline->numNodes &&
            callback(node, &pipeline->nodes[destination], data) == nullptr)
            break;
    }
    return node;
}

int32_t QxPipelineNodeSendConfigMsg(QxPipelineNode* node, uint32_t msg, uint32_t intParam,
                                    void* ptrParam) {
    QVCHECK(node != nullptr, -1);
    if (node->nodeDef == nullptr || node->nodeDef->configMsgHandler == nullptr) return 0;
    return node->nodeDef->configMsgHandler(node, msg, intParam, ptrParam);
}

uint32_t QxPipelineClusterGetCreationAttributes(QxPipelineCluster* cluster) {
    QVCHECK(cluster != nullptr, 0xFFFFFFFF);
    return cluster->creationAttributes;
}

QxPipelineCluster* QxPipelineClusterSetCreationAttributes(QxPipelineCluster* cluster,
                                                          uint32_t attributes) {
    QVCHECK(cluster != nullptr, nullptr);
    // Replaces the whole value. To add a flag, read the attributes first and combine them.
    cluster->creationAttributes = attributes;
    return cluster;
}

QxPipelineCluster* QxPipelineNodeGetPipelineCluster(QxPipelineNode* node,
                                                    uint32_t clustersOfInterestIndex) {
    QVCHECK(node != nullptr && node->nodeDef != nullptr, nullptr);
    // Both tables are null while the pipeline is locked, so the lookup gives null until it has
    // been unlocked.
    if (clustersOfInterestIndex >= node->nodeDef->io.numClustersOfInterest ||
        node->inputToClusterSlot == nullptr || node->slotClusterRefs == nullptr)
        return nullptr;
    // Goes from the node's own cluster index to a packet slot, then to the cluster in that slot.
    // With a slot table of 1, -1, index 0 reads slotClusterRefs[1] and index 1 gives null, as that
    // cluster has no slot here.
    const int32_t slot = node->inputToClusterSlot[clustersOfInterestIndex];
    return slot >= 0 ? node->slotClusterRefs[slot] : nullptr;
}
