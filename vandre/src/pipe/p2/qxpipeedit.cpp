// Editing locked pipelines: nodes, fragments, paths, the entry point,
// definition clones and the debug-node insert.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "vandre/src/pipe/p2/qxpipelineint.h"
#include "vandre/src/plcore/qverror.h"

namespace {

constexpr size_t cloneAlignment = alignof(void*);

size_t AlignUp(size_t size) { return (size + cloneAlignment - 1) & ~(cloneAlignment - 1); }

size_t TextBytes(const char* text) { return text != nullptr ? AlignUp(std::strlen(text) + 1) : 0; }

bool LockedPipeline(QxPipeline* pipeline) {
    return pipeline != nullptr && pipeline->locked && _qxPipelineModuleOpen();
}

bool LiveNodeOf(QxPipeline* pipeline, QxPipelineNode* node) {
    return _qxPipelineNodeIndex(pipeline, node) >= 0 && node->nodeDef != nullptr;
}

// The index of the node whose outputs hold the slot, or -1.
int32_t OutputSlotOwner(QxPipeline* pipeline, const uint32_t* slot) {
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
        const QxPipelineNode& node = pipeline->nodes[i];
        if (node.outputs != nullptr && slot >= node.outputs && slot < node.outputs + node.numOutputs)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t ClusterIndex(const QxNodeDefinition* definition, const QxClusterDefinition* cluster) {
    for (uint32_t k = 0; k < definition->io.numClustersOfInterest; ++k)
        if (definition->io.clustersOfInterest[k].clusterDef == cluster) return static_cast<int32_t>(k);
    return -1;
}

char* CopyText(unsigned char*& cursor, const char* text) {
    if (text == nullptr) return nullptr;
    char* copy = reinterpret_cast<char*>(cursor);
    std::strcpy(copy, text);
    cursor += TextBytes(text);
    return copy;
}

template <typename T>
T* Carve(unsigned char*& cursor, size_t count) {
    T* carved = reinterpret_cast<T*>(cursor);
    cursor += AlignUp(count * sizeof(T));
    return carved;
}

}  // namespace

// One allocation: the definition, its name, the clusters of interest, their
// requirements, the output specs and each output's name and validities.
QxNodeDefinition* _qxNodeDefinitionClone(const QxNodeDefinition* old, QxClusterDefinition* added) {
    const uint32_t oldInterests = old->io.numClustersOfInterest;
    const uint32_t n = oldInterests + (added != nullptr ? 1 : 0);
    const uint32_t m = old->io.numOutputs;

    uint64_t total = AlignUp(sizeof(QxNodeDefinition)) + TextBytes(old->name) +
                     AlignUp(n * sizeof(QxClusterRef)) + AlignUp(n * sizeof(uint32_t)) +
                     AlignUp(m * sizeof(QxOutputSpec));
    for (uint32_t k = 0; k < m; ++k)
        total += TextBytes(old->io.outputs[k].name) + AlignUp(n * sizeof(uint32_t));
    void* memory = total <= UINT32_MAX ? QvMalloc(static_cast<uint32_t>(total), qxPIPELINEMEMHINT)
                                       : nullptr;
    if (memory == nullptr) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total));
        return nullptr;
    }

    auto* cursor = static_cast<unsigned char*>(memory);
    QxNodeDefinition* copy = Carve<QxNodeDefinition>(cursor, 1);
    *copy = *old;
    copy->name = CopyText(cursor, old->name);
    copy->io.numClustersOfInterest = n;
    copy->io.clustersOfInterest = Carve<QxClusterRef>(cursor, n);
    copy->io.inputRequirements = Carve<uint32_t>(cursor, n);
    for (uint32_t k = 0; k < oldInterests; ++k) {
        copy->io.clustersOfInterest[k] = old->io.clustersOfInterest[k];
        copy->io.inputRequirements[k] = old->io.inputRequirements[k];
    }
    if (added != nullptr) {
        copy->io.clustersOfInterest[oldInterests] = {added, 0, 0};
        copy->io.inputRequirements[oldInterests] = qxCLREQ_DONTWANT;
    }
    copy->io.outputs = Carve<QxOutputSpec>(cursor, m);
    for (uint32_t k = 0; k < m; ++k) {
        const QxOutputSpec& from = old->io.outputs[k];
        QxOutputSpec& to = copy->io.outputs[k];
        to.name = CopyText(cursor, from.name);
        to.defaultValidity = from.defaultValidity;
        to.clusterValidity = Carve<uint32_t>(cursor, n);
        for (uint32_t c = 0; c < oldInterests; ++c)
            to.clusterValidity[c] =
                from.clusterValidity != nullptr ? from.clusterValidity[c] : from.defaultValidity;
        if (added != nullptr) to.clusterValidity[oldInterests] = from.defaultValidity;
    }
    copy->editable = 1;
    copy->InputPipesCnt = 0;
    return copy;
}

namespace {

// The node gets its own copy; an unused former copy is freed.
QxNodeDefinition* _NodeClone(QxPipelineNode* node, QxClusterDefinition* added) {
    if (added != nullptr && ClusterIndex(node->nodeDef, added) >= 0) return nullptr;
    QxNodeDefinition* copy = _qxNodeDefinitionClone(node->nodeDef, added);
    if (copy == nullptr) return nullptr;
    _qxNodeDefinitionRelease(node->nodeDef);
    node->nodeDef = copy;
    return copy;
}

}  // namespace

QxPipelineNode* _NodeCreate(QxPipeline* pipeline, QxNodeDefinition* definition) {
    const uint32_t maxNodes = _qxPipelineMaxNodesPerPipe();
    if (maxNodes != _qxPipelineMaxNodes)
        QVMESSAGE("_qxPipelineMaxNodes should only be changed BEFORE initializing Vandre!");
    bool fits = true;
    if (definition->io.numOutputs > QXNODEMAXOUTPUTS) {
        QXERROR(E_QX_NODETOOMANYOUTPUTS);
        fits = false;
    }
    if (definition->io.numClustersOfInterest > QXNODEMAXCLUSTERSOFINTEREST) {
        QXERROR(E_QX_NODETOOMANYCLUSTERSOFINTEREST);
        fits = false;
    }
    if (pipeline->numNodes >= maxNodes) {
        QXERROR(E_QX_PIPELINETOOMANYNODES);
        fits = false;
    }
    if (!fits) return nullptr;

    const uint32_t index = pipeline->numNodes;
    QxPipelineNode* node = &pipeline->nodes[index];
    *node = QxPipelineNode{};
    node->nodeDef = definition;
    node->numOutputs = definition->io.numOutputs;
    node->outputs = _qxPipelineOutputArea(pipeline, index);
    for (uint32_t k = 0; k < QXNODEMAXOUTPUTS; ++k) node->outputs[k] = qxPIPELINEUNCONNECTED;
    node->topSortData = &_qxPipelineTopSortArea(pipeline)[index];
    *node->topSortData = QxTopSortData{};
    ++pipeline->numNodes;
    return node;
}

QxPipeline* QxLockedPipeAddFragment(QxPipeline* pipeline, uint32_t* firstIndex, ...) {
    if (!_qxPipelineRaiseUnlessLocked(pipeline)) return nullptr;
    va_list args;
    va_start(args, firstIndex);
    uint32_t count = 0;
    while (va_arg(args, QxNodeDefinition*) != nullptr) ++count;
    va_end(args);
    if (count == 0) {
        QVMESSAGE("No nodes specified to add!");
        return nullptr;
    }
    if (uint64_t{pipeline->numNodes} + count > _qxPipelineMaxNodesPerPipe()) {
        QXERROR(E_QX_PIPELINETOOMANYNODES);
        return nullptr;
    }

    const uint32_t first = pipeline->numNodes;
    bool ok = true;
    va_start(args, firstIndex);
    for (uint32_t made = 0; made < count && ok; ++made) {
        QxPipelineNode* node = _NodeCreate(pipeline, va_arg(args, QxNodeDefinition*));
        ok = node != nullptr;
        if (ok && made > 0) {
            uint32_t* slot = QxPipelineNodeFindOutputByIndex(&pipeline->nodes[first + made - 1], 0);
            ok = slot != nullptr && QxLockedPipeAddPath(pipeline, slot, node) != nullptr;
        }
    }
    va_end(args);
    if (!ok) {
        QVMESSAGE("Failed to create and link all nodes in new fragment");
        while (pipeline->numNodes > first)
            PipelineNodeDestroy(&pipeline->nodes[pipeline->numNodes - 1], pipeline);
        return nullptr;
    }
    if (firstIndex != nullptr) *firstIndex = first;
    return pipeline;
}

QxPipeline* QxLockedPipeAddPath(QxPipeline* pipeline, uint32_t* outputSlot,
                                QxPipelineNode* inputNode) {
    QVCHECK(LockedPipeline(pipeline) && outputSlot != nullptr &&
                OutputSlotOwner(pipeline, outputSlot) >= 0 &&
                _qxPipelineNodeIndex(pipeline, inputNode) >= 0,
            nullptr);
    if (inputNode->nodeDef == nullptr) {
        QVMESSAGE("Node has been deleted from pipeline");
        return nullptr;
    }
    if (*outputSlot != qxPIPELINEUNCONNECTED) {
        QVMESSAGE("Path already in use, use QxLockedPipeDeletePath()");
        return nullptr;
    }
    *outputSlot = static_cast<uint32_t>(_qxPipelineNodeIndex(pipeline, inputNode));
    return pipeline;
}

QxPipeline* QxLockedPipeDeletePath(QxPipeline* pipeline, uint32_t* outputSlot,
                                   QxPipelineNode* inputNode) {
    QVCHECK(LockedPipeline(pipeline) && outputSlot != nullptr &&
                OutputSlotOwner(pipeline, outputSlot) >= 0 &&
                _qxPipelineNodeIndex(pipeline, inputNode) >= 0 &&
                *outputSlot == static_cast<uint32_t>(_qxPipelineNodeIndex(pipeline, inputNode)),
            nullptr);
    *outputSlot = qxPIPELINEUNCONNECTED;
    return pipeline;
}

QxPipeline* QxLockedPipeSetEntryPoint(QxPipeline* pipeline, QxPipelineNode* node) {
    QVCHECK(LockedPipeline(pipeline) && LiveNodeOf(pipeline, node), nullptr);
    pipeline->entryPoint = static_cast<uint32_t>(_qxPipelineNodeIndex(pipeline, node));
    return pipeline;
}

QxPipelineNode* QxLockedPipeGetEntryPoint(QxPipeline* pipeline) {
    QVCHECK(LockedPipeline(pipeline), nullptr);
    return pipeline->entryPoint < pipeline->numNodes ? &pipeline->nodes[pipeline->entryPoint]
                                                     : nullptr;
}

QxPipeline* QxLockedPipeReplaceNode(QxPipeline* pipeline, QxPipelineNode* node,
                                    QxNodeDefinition* definition) {
    QVCHECK(LockedPipeline(pipeline) && LiveNodeOf(pipeline, node) && definition != nullptr,
            nullptr);
    const uint32_t oldIndex = static_cast<uint32_t>(_qxPipelineNodeIndex(pipeline, node));
    QxPipelineNode* replacement = _NodeCreate(pipeline, definition);
    if (replacement == nullptr) return nullptr;
    const uint32_t newIndex = pipeline->numNodes - 1;
    const uint32_t kept = std::min(node->numOutputs, replacement->numOutputs);
    std::memcpy(replacement->outputs, node->outputs, kept * sizeof(uint32_t));
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
        QxPipelineNode& other = pipeline->nodes[i];
        for (uint32_t k = 0; k < other.numOutputs; ++k)
            if (other.outputs[k] == oldIndex) other.outputs[k] = newIndex;
    }
    if (pipeline->entryPoint == oldIndex) pipeline->entryPoint = newIndex;
    PipelineNodeDestroy(node, pipeline);
    return pipeline;
}

QxPipeline* QxLockedPipeDeleteNode(QxPipeline* pipeline, QxPipelineNode* node) {
    QVCHECK(LockedPipeline(pipeline) && LiveNodeOf(pipeline, node), nullptr);
    PipelineNodeDestroy(node, pipeline);
    return pipeline;
}

QxNodeDefinition* QxPipelineNodeCloneDefinition(QxPipelineNode* node,
                                                QxClusterDefinition* clusterDef) {
    QVCHECK(node != nullptr && node->nodeDef != nullptr, nullptr);
    return _NodeClone(node, clusterDef);
}

QxPipeline* QxPipelineNodeRequestCluster(QxPipeline* pipeline, QxPipelineNode* node,
                                         QxClusterDefinition* clusterDef) {
    // A node of an unlocked pipeline keeps counting its definition in use.
    QVCHECK(LockedPipeline(pipeline) && LiveNodeOf(pipeline, node) && clusterDef != nullptr,
            nullptr);
    if (ClusterIndex(node->nodeDef, clusterDef) >= 0) return nullptr;
    QxNodeDefinition* copy = _NodeClone(node, clusterDef);
    if (copy == nullptr) return nullptr;
    copy->io.inputRequirements[copy->io.numClustersOfInterest - 1] = qxCLREQ_OPTIONAL;
    return pipeline;
}

QxPipeline* QxPipelineNodeReplaceCluster(QxPipeline* pipeline, QxPipelineNode* node,
                                         QxClusterDefinition* oldClusterDef,
                                         QxClusterDefinition* newClusterDef) {
    QVCHECK(LockedPipeline(pipeline) && LiveNodeOf(pipeline, node) && oldClusterDef != nullptr &&
                newClusterDef != nullptr,
            nullptr);
    const int32_t index = ClusterIndex(node->nodeDef, oldClusterDef);
    if (index < 0) return nullptr;
    QxNodeDefinition* copy = _NodeClone(node, nullptr);
    if (copy == nullptr) return nullptr;
    copy->io.clustersOfInterest[index].clusterDef = newClusterDef;
    return pipeline;
}

// ---------------------------------------------------------------- debug node

namespace {

#if QVDEBUG
void DebugInsertMessage(const char* text) {
    _qvDebugReport(qvDEBUGMESSAGE, __FILE__, __LINE__, "Debug node insert", text);
}
#else
void DebugInsertMessage(const char*) {}
#endif

// The distinct cluster definitions present at the node, appended to found.
void CollectClusters(const QxPipeline* pipeline, const QxPipelineNode* node,
                     QxClusterDefinition** found, uint32_t* count) {
    if (node == nullptr || node->slotClusterRefs == nullptr) return;
    for (uint32_t s = 0; s < pipeline->numClusterSlots; ++s) {
        const QxPipelineCluster* cluster = node->slotClusterRefs[s];
        if (cluster == nullptr) continue;
        bool seen = false;
        for (uint32_t c = 0; c < *count && !seen; ++c) seen = found[c] == cluster->clusterDef;
        if (!seen) found[(*count)++] = cluster->clusterDef;
    }
}

// Edits the locked pipeline; false when a step failed.
bool InsertLocked(QxPipeline* pipeline, int32_t beforeIndex, int32_t afterIndex, uint32_t output,
                  QxNodeDefinition* debugNodeDef, QxClusterDefinition** clusters, uint32_t count) {
    uint32_t first = 0;
    if (QxLockedPipeAddFragment(pipeline, &first, debugNodeDef, nullptr) == nullptr) return false;
    QxPipelineNode* debugNode = &pipeline->nodes[first];
    for (uint32_t c = 0; c < count; ++c) QxPipelineNodeRequestCluster(pipeline, debugNode, clusters[c]);
    QxPipelineNode* after = afterIndex >= 0 ? &pipeline->nodes[afterIndex] : nullptr;
    if (beforeIndex >= 0) {
        uint32_t* slot = &pipeline->nodes[beforeIndex].outputs[output];
        if (after != nullptr && QxLockedPipeDeletePath(pipeline, slot, after) == nullptr) return false;
        if (QxLockedPipeAddPath(pipeline, slot, debugNode) == nullptr) return false;
    } else {
        // In front of the entry node: the new node is the entry now.
        QxLockedPipeSetEntryPoint(pipeline, debugNode);
    }
    if (after != nullptr) {
        uint32_t* slot = QxPipelineNodeFindOutputByIndex(debugNode, 0);
        if (slot == nullptr || QxLockedPipeAddPath(pipeline, slot, after) == nullptr) return false;
    }
    return true;
}

}  // namespace

QxPipeline* QxPipelineInsertDebugNode(QxPipeline* pipeline, QxPipelineNode* before,
                                      QxPipelineNode* after, QxNodeDefinition* debugNodeDef) {
    if (pipeline == nullptr) return DebugInsertMessage("pipeline pointer NULL"), nullptr;
    if (debugNodeDef == nullptr)
        return DebugInsertMessage("debug node definition pointer NULL"), nullptr;
    if (before == nullptr && after == nullptr)
        return DebugInsertMessage("both before and after node pointers NULL"), nullptr;
    if (before == nullptr && (pipeline->numNodes == 0 || after != &pipeline->nodes[0]))
        return DebugInsertMessage("before node NULL, but after node not the start of the pipeline"),
               nullptr;
    const int32_t beforeIndex = before != nullptr ? _qxPipelineNodeIndex(pipeline, before) : -1;
    if (before != nullptr && beforeIndex < 0)
        return DebugInsertMessage("before node not a member of specified pipeline!"), nullptr;
    uint32_t output = 0;
    if (before != nullptr && after == nullptr) {
        bool terminal = before->numOutputs > 0;
        for (uint32_t k = 0; k < before->numOutputs && terminal; ++k)
            terminal = before->outputs[k] >= pipeline->numNodes;
        if (!terminal)
            return DebugInsertMessage("after node NULL, but before node not a terminal node"), nullptr;
    }
    const int32_t afterIndex = after != nullptr ? _qxPipelineNodeIndex(pipeline, after) : -1;
    if (after != nullptr && afterIndex < 0)
        return DebugInsertMessage("after node not a member of specified pipeline!"), nullptr;
    if (before != nullptr && after != nullptr) {
        while (output < before->numOutputs && before->outputs[output] != static_cast<uint32_t>(afterIndex))
            ++output;
        if (output == before->numOutputs)
            return DebugInsertMessage("after node not an output of before node"), nullptr;
    }

    const uint32_t capacity = 2 * pipeline->numClusterSlots;
    QxClusterDefinition** clusters = nullptr;
    if (capacity > 0) {
        clusters = static_cast<QxClusterDefinition**>(
            QvMalloc(capacity * sizeof(QxClusterDefinition*), qxPIPELINESCRATCHHINT));
        if (clusters == nullptr) {
            QXERROR(E_QV_NOMEM, static_cast<int32_t>(capacity * sizeof(QxClusterDefinition*)));
            return nullptr;
        }
    }
    uint32_t count = 0;
    if (!pipeline->locked) {
        CollectClusters(pipeline, before, clusters, &count);
        CollectClusters(pipeline, after, clusters, &count);
    }

    QxPipeline* result = QxPipelineLock(pipeline);
    if (result != nullptr) {
        // A half-made insert cannot be handed back: it goes like a failed unlock.
        if (!InsertLocked(pipeline, beforeIndex, afterIndex, output, debugNodeDef, clusters, count) ||
            QxLockedPipeUnlock(pipeline) == nullptr) {
            _qxPipelineDestroy(pipeline);
            result = nullptr;
        }
    }
    if (clusters != nullptr) QvFree(clusters);
    return result;
}
