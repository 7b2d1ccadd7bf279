// Unlocking: the topological sort, dependency chasing, cluster slots, the
// compacted layout and node initialisation.
#include <algorithm>
#include <cstring>

#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/pipe/p2/qxpipelineint.h"
#include "vandre/src/plcore/qverror.h"

struct QxDepReqEntry;
struct QxScopeTrace;

// A node's requirement list while unlocking.
struct QxDepReq {
    uint32_t numused;
    uint32_t numalloced;  // the distinct cluster definitions of the pipeline
    uint32_t slotsUsed;   // packet slots taken at this node
    QxDepReqEntry* entries;
    QxPipelineNode* node;
};

struct QxDepReqEntry {
    QxClusterDefinition* clusterDef;
    uint32_t requirement;
    uint32_t pathCount;  // inputs of the owner through which the need still arrives
    QxScopeTrace* scopeTrace;
    QxDepReqEntry* nextInTrace;
    QxDepReq* req;
    uint32_t continuity;  // outputs of the owner through which this instance continues
    int32_t slot;
    QxPipelineNode* originNode;  // whose requirement the entry stands for
};

// One cluster instance's scope: the entries that share its slot.
struct QxScopeTrace {
    QxDepReqEntry* entries;
    QxScopeTrace* nextMerged;
    QxScopeTrace* nextRoot;
    QxScopeTrace* mergedInto;  // null for a root
};

namespace {

// Everything carved out of the block keeps pointer alignment.
constexpr size_t carveAlignment = alignof(void*);

size_t AlignUp(size_t size) { return (size + carveAlignment - 1) & ~(carveAlignment - 1); }
uint32_t Round4(uint32_t size) { return (size + 3) & ~3u; }

// The two ends of the free space of the block being unlocked: results grow
// up from the low mark, working data down from the high mark.
struct MemoryLimits {
    unsigned char* StalacMiteBase;
    unsigned char* StalacTiteBase;
};
MemoryLimits gMemoryLimits = {nullptr, nullptr};

void* StalacTiteAlloc(size_t size) {
    size = AlignUp(size);
    if (size_t(gMemoryLimits.StalacTiteBase - gMemoryLimits.StalacMiteBase) < size) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(size));
        return nullptr;
    }
    gMemoryLimits.StalacTiteBase -= size;
    return gMemoryLimits.StalacTiteBase;
}

void* StalacMiteAlloc(size_t size) {
    size = AlignUp(size);
    if (size_t(gMemoryLimits.StalacTiteBase - gMemoryLimits.StalacMiteBase) < size) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(size));
        return nullptr;
    }
    void* base = gMemoryLimits.StalacMiteBase;
    gMemoryLimits.StalacMiteBase += size;
    return base;
}

const char* NameOf(const char* name) { return name != nullptr ? name : "(unnamed)"; }

uint32_t OutputCount(const QxPipelineNode& node) {
    return std::min(node.numOutputs, node.nodeDef->io.numOutputs);
}

// The destination of a connected output, or -1.
int32_t Destination(const QxPipeline* pipeline, const QxPipelineNode& node, uint32_t output) {
    const uint32_t destination = node.outputs[output];
    return destination < pipeline->numNodes ? static_cast<int32_t>(destination) : -1;
}

uint32_t Validity(const QxPipelineNode& node, uint32_t output, const QxClusterDefinition* cluster) {
    const QxIoSpec& io = node.nodeDef->io;
    const QxOutputSpec& spec = io.outputs[output];
    for (uint32_t k = 0; k < io.numClustersOfInterest; ++k)
        if (io.clustersOfInterest[k].clusterDef == cluster)
            return spec.clusterValidity != nullptr ? spec.clusterValidity[k] : spec.defaultValidity;
    return spec.defaultValidity;
}

QxDepReqEntry* FindEntry(QxDepReq* req, const QxClusterDefinition* cluster) {
    for (uint32_t j = 0; j < req->numused; ++j)
        if (req->entries[j].clusterDef == cluster) return &req->entries[j];
    return nullptr;
}

void RemoveEntry(QxDepReq* req, QxDepReqEntry* entry) {
    *entry = req->entries[--req->numused];
}

uint32_t CountUniqueClusters(const QxPipeline* pipeline) {
    uint32_t unique = 0;
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
        const QxIoSpec& io = pipeline->nodes[i].nodeDef->io;
        for (uint32_t k = 0; k < io.numClustersOfInterest; ++k) {
            const QxClusterDefinition* cluster = io.clustersOfInterest[k].clusterDef;
            bool seen = false;
            for (uint32_t j = 0; j <= i && !seen; ++j) {
                const QxIoSpec& other = pipeline->nodes[j].nodeDef->io;
                const uint32_t limit = j < i ? other.numClustersOfInterest : k;
                for (uint32_t l = 0; l < limit && !seen; ++l)
                    seen = other.clustersOfInterest[l].clusterDef == cluster;
            }
            if (!seen) ++unique;
        }
    }
    return unique;
}

uint32_t CountOutputs(const QxPipeline* pipeline) {
    uint32_t outputs = 0;
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) outputs += pipeline->nodes[i].numOutputs;
    return outputs;
}

// Offset of the low mark from the block's start: past the locked node
// records, the output areas of the nodes in use and the compacted outputs.
uint64_t LowMarkOffset(uint32_t numNodes, uint32_t numOutputs) {
    return AlignUp(uint64_t{_qxPipelineMaxNodesPerPipe()} * sizeof(QxPipelineNode) +
                   uint64_t{numNodes} * qxPIPELINEOUTPUTAREASIZE + uint64_t{numOutputs} * 4);
}

// Everything the unlock carves out, computed from the record sizes so that
// it never runs short.
uint64_t UnlockSize(const QxPipeline* pipeline, uint32_t unique, uint32_t numOutputs) {
    const uint64_t n = pipeline->numNodes;
    const uint64_t u = unique;
    const uint64_t slots = std::min<uint64_t>(32, n * u);
    uint64_t temporary = n * (AlignUp(sizeof(QxDepReq)) + AlignUp(u * sizeof(QxDepReqEntry))) +
                         n * u * AlignUp(sizeof(QxScopeTrace)) +
                         AlignUp((QXNODEMAXOUTPUTS * n + 1) * sizeof(uint32_t));
    uint64_t persistent = AlignUp(QxPacketSize(static_cast<uint32_t>(slots))) +
                          u * AlignUp(sizeof(QxPipelineCluster)) +
                          AlignUp(u * sizeof(QxPipelineRequirement));
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
        const QxNodeDefinition* definition = pipeline->nodes[i].nodeDef;
        persistent += AlignUp(slots * sizeof(QxPipelineCluster*)) +
                      AlignUp((slots + 1) * sizeof(uint32_t)) +
                      AlignUp(uint64_t{definition->io.numClustersOfInterest} * sizeof(int32_t));
        if (definition->privateDataSize > 0)
            persistent += AlignUp(uint64_t{Round4(definition->privateDataSize)} + 4);
    }
    return LowMarkOffset(pipeline->numNodes, numOutputs) + temporary + persistent +
           n * sizeof(QxTopSortData) + carveAlignment;
}

// ---------------------------------------------------------------- topological sort

// Node a and node b change places; each index keeps its output area and
// top-sort record, whose contents move with the node.
void ExchangeNodes(QxPipeline* pipeline, uint32_t a, uint32_t b) {
    if (a == b) return;
    QxPipelineNode* nodes = pipeline->nodes;
    std::swap(nodes[a], nodes[b]);
    uint32_t area[QXNODEMAXOUTPUTS];
    std::memcpy(area, _qxPipelineOutputArea(pipeline, a), sizeof area);
    std::memcpy(_qxPipelineOutputArea(pipeline, a), _qxPipelineOutputArea(pipeline, b), sizeof area);
    std::memcpy(_qxPipelineOutputArea(pipeline, b), area, sizeof area);
    std::swap(nodes[a].outputs, nodes[b].outputs);
    std::swap(*nodes[a].topSortData, *nodes[b].topSortData);
    std::swap(nodes[a].topSortData, nodes[b].topSortData);
    for (uint32_t i = 0; i < pipeline->numNodes; ++i)
        for (uint32_t k = 0; k < nodes[i].numOutputs; ++k) {
            if (nodes[i].outputs[k] == a)
                nodes[i].outputs[k] = b;
            else if (nodes[i].outputs[k] == b)
                nodes[i].outputs[k] = a;
        }
    if (pipeline->entryPoint == a)
        pipeline->entryPoint = b;
    else if (pipeline->entryPoint == b)
        pipeline->entryPoint = a;
}

bool PipelineUnlockTopSort(QxPipeline* pipeline) {
    const uint32_t n = pipeline->numNodes;
    QxPipelineNode* nodes = pipeline->nodes;
    for (uint32_t i = 0; i < n; ++i) *nodes[i].topSortData = QxTopSortData{};
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < nodes[i].numOutputs; ++k) {
            const int32_t destination = Destination(pipeline, nodes[i], k);
            if (destination >= 0) ++nodes[destination].topSortData->numInputs;
        }
    if (nodes[pipeline->entryPoint].topSortData->numInputs != 0) {
        QXERROR(E_QX_INVALIDENTRYPOINT);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (i != pipeline->entryPoint && nodes[i].topSortData->numInputs == 0) {
            QXERROR(E_QX_FRAGMENTEDPIPELINE);
            return false;
        }

    // Depth-first from the entry, without recursion: a placed node never
    // moves again, so the stack holds indices.
    struct Frame {
        uint32_t node;
        uint32_t nextOutput;
    };
    auto* stack = static_cast<Frame*>(QvMalloc(n * sizeof(Frame), qxPIPELINESCRATCHHINT));
    if (stack == nullptr) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(n * sizeof(Frame)));
        return false;
    }
    uint32_t nodesArraySlot = 0;
    uint32_t depth = 0;
    auto place = [&](uint32_t index) {
        ExchangeNodes(pipeline, index, nodesArraySlot);
        stack[depth++] = {nodesArraySlot++, 0};
    };
    place(pipeline->entryPoint);
    while (depth > 0) {
        Frame& top = stack[depth - 1];
        QxPipelineNode& node = nodes[top.node];
        if (top.nextOutput >= node.numOutputs) {
            --depth;
            continue;
        }
        const int32_t destination = Destination(pipeline, node, top.nextOutput++);
        if (destination < 0) continue;
        QxTopSortData* data = nodes[destination].topSortData;
        if (++data->numInputsVisited == data->numInputs) place(static_cast<uint32_t>(destination));
    }
    QvFree(stack);

    for (uint32_t i = 0; i < n; ++i)
        if (nodes[i].topSortData->numInputsVisited != nodes[i].topSortData->numInputs) {
            QXERROR(E_QX_CYCLICPIPELINE);
            return false;
        }
    pipeline->entryPoint = 0;
    return true;
}

// ---------------------------------------------------------------- dependency chasing

class DependencyChase {
public:
    DependencyChase(QxPipeline* pipeline, uint32_t unique) : m_pipeline(pipeline), m_unique(unique) {}

    // 0 or the code of the error that stopped it.
    int32_t Run() {
        int32_t code = PropagateDependenciesAndKillDeadPaths();
        if (code == 0) code = AddOutputClustersAndBuildContinuity();
        if (code == 0) code = TraceClusterScopes();
        if (code == 0) code = AssignClusterSlots();
        if (code == 0) code = WriteClusterAllocations();
        return code;
    }

private:
    QxPipelineNode& Node(uint32_t i) { return m_pipeline->nodes[i]; }
    static QxDepReq* Req(QxPipelineNode& node) { return node.topSortData->req; }

    int32_t OutOfMemory() {
        QXERROR(E_QX_DEP_OUTOFMEMORY);
        return E_QX_DEP_OUTOFMEMORY;
    }

    // The existing entry (made required by a required need), a new one, or
    // null when the list is full.
    QxDepReqEntry* ReqAddEntry(QxDepReq* req, QxClusterDefinition* cluster, uint32_t requirement,
                               uint32_t pathCount, QxPipelineNode* origin) {
        if (QxDepReqEntry* existing = FindEntry(req, cluster)) {
            if (requirement == qxCLREQ_REQUIRED) {
                existing->requirement = qxCLREQ_REQUIRED;
                existing->originNode = origin;
            }
            return existing;
        }
        if (req->numused == req->numalloced) return nullptr;
        QxDepReqEntry* entry = &req->entries[req->numused++];
        *entry = {cluster, requirement, pathCount, nullptr, nullptr, req, 0, -1, origin};
        return entry;
    }

    // One path by which an optional need arrived at node is gone; a need
    // left with no path goes, and so does what it passed on downstream.
    bool PropDownElimPath(uint32_t start, QxClusterDefinition* cluster) {
        unsigned char* mark = gMemoryLimits.StalacTiteBase;
        const uint32_t capacity = QXNODEMAXOUTPUTS * m_pipeline->numNodes + 1;
        auto* pending = static_cast<uint32_t*>(StalacTiteAlloc(capacity * sizeof(uint32_t)));
        if (pending == nullptr) return false;
        uint32_t count = 0;
        pending[count++] = start;
        while (count > 0) {
            QxPipelineNode& node = Node(pending[--count]);
            QxDepReq* req = Req(node);
            QxDepReqEntry* entry = FindEntry(req, cluster);
            if (entry == nullptr || --entry->pathCount != 0) continue;
            RemoveEntry(req, entry);
            for (uint32_t o = 0; o < OutputCount(node); ++o) {
                const int32_t destination = Destination(m_pipeline, node, o);
                if (destination >= 0 && Validity(node, o, cluster) == qxCLVALID_UNCHANGED &&
                    count < capacity)
                    pending[count++] = static_cast<uint32_t>(destination);
            }
        }
        gMemoryLimits.StalacTiteBase = mark;
        return true;
    }

    // Nodes last to first, so every node comes after all it outputs to.
    int32_t PropagateDependenciesAndKillDeadPaths() {
        for (uint32_t i = m_pipeline->numNodes; i-- > 0;) {
            QxPipelineNode& node = Node(i);
            const QxIoSpec& io = node.nodeDef->io;
            for (uint32_t k = 0; k < io.numClustersOfInterest; ++k) {
                QxClusterDefinition* cluster = io.clustersOfInterest[k].clusterDef;
                if (cluster == nullptr) {
                    QXERROR(E_QX_DEP_NULLCLUSTERDEF, NameOf(node.nodeDef->name), static_cast<int>(k));
                    return E_QX_DEP_NULLCLUSTERDEF;
                }
                for (uint32_t l = 0; l < k; ++l)
                    if (io.clustersOfInterest[l].clusterDef == cluster) {
                        QXERROR(E_QX_DEP_DUPLICATECLUSTERDEFS, NameOf(node.nodeDef->name),
                                NameOf(cluster->name));
                        return E_QX_DEP_DUPLICATECLUSTERDEFS;
                    }
            }

            auto* req = static_cast<QxDepReq*>(StalacTiteAlloc(sizeof(QxDepReq)));
            auto* entries = static_cast<QxDepReqEntry*>(
                req != nullptr ? StalacTiteAlloc(size_t{m_unique} * sizeof(QxDepReqEntry)) : nullptr);
            if (entries == nullptr && (req == nullptr || m_unique != 0)) return OutOfMemory();
            *req = {0, m_unique, 0, entries, &node};
            node.topSortData->req = req;
            const uint32_t numInputs = node.topSortData->numInputs;

            for (uint32_t o = 0; o < OutputCount(node); ++o) {
                const int32_t destination = Destination(m_pipeline, node, o);
                if (destination < 0) continue;
                QxDepReq* destinationReq = Req(Node(destination));
                if (destinationReq == nullptr) {
                    QVMESSAGE("Topological sorting produced incorrect results - the pipeline "
                              "probably contains a cycle, but that should have been detected "
                              "(QV bug!)");
                    QXERROR(E_QX_CYCLICPIPELINE);
                    return E_QX_CYCLICPIPELINE;
                }
                for (uint32_t j = 0; j < destinationReq->numused;) {
                    const QxDepReqEntry need = destinationReq->entries[j];
                    const uint32_t validity = Validity(node, o, need.clusterDef);
                    if (validity == qxCLVALID_UNCHANGED) {
                        if (ReqAddEntry(req, need.clusterDef, need.requirement, numInputs,
                                        need.originNode) == nullptr)
                            return OutOfMemory();
                    } else if (need.requirement == qxCLREQ_REQUIRED) {
                        if (validity != qxCLVALID_VALID) {
                            const QxOutputSpec& spec = node.nodeDef->io.outputs[o];
                            QXERROR(E_QX_DEP_DEPENDENCIESMISMATCH, NameOf(need.clusterDef->name),
                                    NameOf(need.originNode->nodeDef->name),
                                    NameOf(node.nodeDef->name), static_cast<long>(o),
                                    NameOf(spec.name));
                            return E_QX_DEP_DEPENDENCIESMISMATCH;
                        }
                    } else if (validity == qxCLVALID_INVALID) {
                        if (!PropDownElimPath(static_cast<uint32_t>(destination), need.clusterDef))
                            return OutOfMemory();
                        // A removed need gave its place to the list's last one.
                        if (j < destinationReq->numused &&
                            destinationReq->entries[j].clusterDef != need.clusterDef)
                            continue;
                    }
                    ++j;
                }
            }

            for (uint32_t k = 0; k < io.numClustersOfInterest; ++k)
                if (io.inputRequirements[k] != qxCLREQ_DONTWANT &&
                    ReqAddEntry(req, io.clustersOfInterest[k].clusterDef, io.inputRequirements[k],
                                numInputs, &node) == nullptr)
                    return OutOfMemory();
        }
        return 0;
    }

    int32_t AddOutputClustersAndBuildContinuity() {
        for (uint32_t i = 0; i < m_pipeline->numNodes; ++i) {
            QxPipelineNode& node = Node(i);
            QxDepReq* req = Req(node);
            const QxIoSpec& io = node.nodeDef->io;
            for (uint32_t k = 0; k < io.numClustersOfInterest; ++k)
                if (io.clustersOfInterest[k].alwaysPresent != 0 &&
                    ReqAddEntry(req, io.clustersOfInterest[k].clusterDef, qxCLREQ_DONTWANT, 1,
                                &node) == nullptr)
                    return OutOfMemory();
            for (uint32_t o = 0; o < OutputCount(node); ++o) {
                const int32_t destination = Destination(m_pipeline, node, o);
                if (destination < 0) continue;
                QxDepReq* destinationReq = Req(Node(destination));
                for (uint32_t j = 0; j < destinationReq->numused; ++j) {
                    QxClusterDefinition* cluster = destinationReq->entries[j].clusterDef;
                    const uint32_t validity = Validity(node, o, cluster);
                    if (validity == qxCLVALID_INVALID) continue;
                    QxDepReqEntry* taken =
                        validity == qxCLVALID_UNCHANGED
                            ? FindEntry(req, cluster)
                            : ReqAddEntry(req, cluster, qxCLREQ_DONTWANT, 1, &node);
                    if (validity != qxCLVALID_UNCHANGED && taken == nullptr) return OutOfMemory();
                    if (taken != nullptr) taken->continuity |= 1u << o;
                }
            }
        }
        return 0;
    }

    static QxScopeTrace* Root(QxScopeTrace* trace) {
        while (trace->mergedInto != nullptr) trace = trace->mergedInto;
        return trace;
    }

    void ScopeTraceMerge(QxScopeTrace* ours, QxScopeTrace* theirs) {
        QxScopeTrace* ourRoot = Root(ours);
        QxScopeTrace* theirRoot = Root(theirs);
        if (ourRoot == theirRoot) return;
        QxScopeTrace* end = theirRoot;
        while (end->nextMerged != nullptr) end = end->nextMerged;
        end->nextMerged = ourRoot;
        ourRoot->mergedInto = theirRoot;
        for (QxScopeTrace** link = &m_roots; *link != nullptr; link = &(*link)->nextRoot)
            if (*link == ourRoot) {
                *link = ourRoot->nextRoot;
                break;
            }
        ourRoot->nextRoot = nullptr;
    }

    int32_t TraceClusterScopes() {
        for (uint32_t i = 0; i < m_pipeline->numNodes; ++i) {
            QxPipelineNode& node = Node(i);
            QxDepReq* req = Req(node);
            for (uint32_t j = 0; j < req->numused; ++j) {
                QxDepReqEntry* entry = &req->entries[j];
                if (entry->scopeTrace != nullptr) continue;
                auto* trace = static_cast<QxScopeTrace*>(StalacTiteAlloc(sizeof(QxScopeTrace)));
                if (trace == nullptr) return OutOfMemory();
                *trace = {entry, nullptr, m_roots, nullptr};
                m_roots = trace;
                entry->scopeTrace = trace;
                entry->nextInTrace = nullptr;
            }
            for (uint32_t o = 0; o < OutputCount(node); ++o) {
                const int32_t destination = Destination(m_pipeline, node, o);
                if (destination < 0) continue;
                QxDepReq* destinationReq = Req(Node(destination));
                for (uint32_t j = 0; j < destinationReq->numused; ++j) {
                    QxDepReqEntry* need = &destinationReq->entries[j];
                    if (need->requirement == qxCLREQ_DONTWANT) continue;
                    QxDepReqEntry* ours = FindEntry(req, need->clusterDef);
                    if (ours == nullptr || (ours->continuity & (1u << o)) == 0) continue;
                    if (need->scopeTrace == nullptr) {
                        need->scopeTrace = ours->scopeTrace;
                        need->nextInTrace = ours->scopeTrace->entries;
                        ours->scopeTrace->entries = need;
                    } else {
                        ScopeTraceMerge(ours->scopeTrace, need->scopeTrace);
                    }
                }
            }
        }
        return 0;
    }

    template <typename Visit>
    static void ForAllEntriesInScope(QxScopeTrace* root, Visit visit) {
        for (QxScopeTrace* trace = root; trace != nullptr; trace = trace->nextMerged)
            for (QxDepReqEntry* entry = trace->entries; entry != nullptr; entry = entry->nextInTrace)
                visit(entry);
    }

    int32_t AssignClusterSlots() {
        int32_t highest = -1;
        for (QxScopeTrace* root = m_roots; root != nullptr; root = root->nextRoot) {
            uint32_t used = 0;
            ForAllEntriesInScope(root, [&](QxDepReqEntry* entry) { used |= entry->req->slotsUsed; });
            // The slot masks are 32 bits wide.
            if (used == 0xFFFFFFFF) return OutOfMemory();
            const int32_t slot = __builtin_ctz(~used);
            ForAllEntriesInScope(root, [&](QxDepReqEntry* entry) {
                entry->slot = slot;
                entry->req->slotsUsed |= 1u << slot;
            });
            highest = std::max(highest, slot);
        }
        m_numSlots = static_cast<uint32_t>(highest + 1);
        return 0;
    }

    QxPipelineCluster* PipelineClusterOf(const QxClusterDefinition* cluster) {
        for (uint32_t c = 0; c < m_numPipelineClusters; ++c)
            if (m_pipelineClusters[c].clusterDef == cluster) return &m_pipelineClusters[c];
        return nullptr;
    }

    int32_t WriteClusterAllocations() {
        std::memset(gMemoryLimits.StalacMiteBase, 0,
                    size_t(gMemoryLimits.StalacTiteBase - gMemoryLimits.StalacMiteBase));
        auto* packet = static_cast<QxPacket*>(StalacMiteAlloc(QxPacketSize(m_numSlots)));
        if (packet == nullptr) return OutOfMemory();
        packet->numClusters = static_cast<uint16_t>(m_numSlots);
        packet->pipeline = m_pipeline;
        m_pipeline->embeddedPacket = packet;
        m_pipeline->embeddedPacketState = qxPKST_NONE;
        m_pipeline->numClusterSlots = m_numSlots;

        // One pipeline cluster per definition, contiguous.
        for (QxScopeTrace* root = m_roots; root != nullptr; root = root->nextRoot) {
            QxClusterDefinition* cluster = root->entries->clusterDef;
            if (PipelineClusterOf(cluster) != nullptr) continue;
            auto* made = static_cast<QxPipelineCluster*>(StalacMiteAlloc(sizeof(QxPipelineCluster)));
            if (made == nullptr) return OutOfMemory();
            if (m_pipelineClusters == nullptr) m_pipelineClusters = made;
            *made = {cluster, cluster->defaultAttributes};
            ++m_numPipelineClusters;
        }

        for (uint32_t i = 0; i < m_pipeline->numNodes; ++i) {
            QxPipelineNode& node = Node(i);
            const QxNodeDefinition* definition = node.nodeDef;
            const uint32_t numInterests = definition->io.numClustersOfInterest;
            if (m_numSlots > 0) {
                node.slotClusterRefs = static_cast<QxPipelineCluster**>(
                    StalacMiteAlloc(m_numSlots * sizeof(QxPipelineCluster*)));
                if (node.slotClusterRefs == nullptr) return OutOfMemory();
            }
            node.slotContinuity =
                static_cast<uint32_t*>(StalacMiteAlloc((m_numSlots + 1) * sizeof(uint32_t)));
            if (node.slotContinuity == nullptr) return OutOfMemory();
            if (numInterests > 0) {
                node.inputToClusterSlot =
                    static_cast<int32_t*>(StalacMiteAlloc(numInterests * sizeof(int32_t)));
                if (node.inputToClusterSlot == nullptr) return OutOfMemory();
            }
            if (definition->privateDataSize > 0) {
                const uint32_t guardOffset = Round4(definition->privateDataSize);
                auto* privateData = static_cast<unsigned char*>(StalacMiteAlloc(size_t{guardOffset} + 4));
                if (privateData == nullptr) return OutOfMemory();
                const uint32_t guard = qxPIPELINEGUARDWORD;
                std::memcpy(privateData + guardOffset, &guard, sizeof guard);
                node.privateData = privateData;
            }

            QxDepReq* req = Req(node);
            uint32_t everyCluster = 0xFFFFFFFF;
            for (uint32_t j = 0; j < req->numused; ++j) {
                const QxDepReqEntry& entry = req->entries[j];
                node.slotClusterRefs[entry.slot] = PipelineClusterOf(entry.clusterDef);
                node.slotContinuity[1 + entry.slot] = entry.continuity;
                everyCluster &= entry.continuity;
            }
            node.slotContinuity[0] = everyCluster;
            for (uint32_t k = 0; k < numInterests; ++k) {
                node.inputToClusterSlot[k] = -1;
                for (uint32_t s = 0; s < m_numSlots; ++s)
                    if (node.slotClusterRefs[s] != nullptr &&
                        node.slotClusterRefs[s]->clusterDef == definition->io.clustersOfInterest[k].clusterDef) {
                        node.inputToClusterSlot[k] = static_cast<int32_t>(s);
                        break;
                    }
            }
        }

        QxDepReq* entryReq = Req(Node(0));
        uint32_t numRequirements = 0;
        for (uint32_t j = 0; j < entryReq->numused; ++j)
            if (entryReq->entries[j].requirement != qxCLREQ_DONTWANT) ++numRequirements;
        m_pipeline->numInputRequirements = numRequirements;
        m_pipeline->inputRequirements = nullptr;
        if (numRequirements > 0) {
            auto* requirements = static_cast<QxPipelineRequirement*>(
                StalacMiteAlloc(numRequirements * sizeof(QxPipelineRequirement)));
            if (requirements == nullptr) return OutOfMemory();
            uint32_t r = 0;
            for (uint32_t j = 0; j < entryReq->numused; ++j) {
                const QxDepReqEntry& entry = entryReq->entries[j];
                if (entry.requirement != qxCLREQ_DONTWANT)
                    requirements[r++] = {entry.clusterDef, entry.requirement,
                                         static_cast<uint32_t>(entry.slot)};
            }
            // By the whole address: the 32-bit record sorts would see only its low half.
            std::sort(requirements, requirements + numRequirements,
                      [](const QxPipelineRequirement& a, const QxPipelineRequirement& b) {
                          return reinterpret_cast<uintptr_t>(a.clusterDef) <
                                 reinterpret_cast<uintptr_t>(b.clusterDef);
                      });
            m_pipeline->inputRequirements = requirements;
        }
        return 0;
    }

    QxPipeline* m_pipeline;
    uint32_t m_unique;
    QxScopeTrace* m_roots = nullptr;
    uint32_t m_numSlots = 0;
    QxPipelineCluster* m_pipelineClusters = nullptr;
    uint32_t m_numPipelineClusters = 0;
};

bool GuardWordsIntact(QxPipeline* pipeline) {
    for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
        const QxPipelineNode& node = pipeline->nodes[i];
        if (node.privateData == nullptr) continue;
        uint32_t guard;
        std::memcpy(&guard,
                    static_cast<unsigned char*>(node.privateData) + Round4(node.nodeDef->privateDataSize),
                    sizeof guard);
        if (guard != qxPIPELINEGUARDWORD) return false;
    }
    return true;
}

void ClearUnlockedState(QxPipeline* pipeline) {
    pipeline->embeddedPacket = nullptr;
    pipeline->embeddedPacketState = qxPKST_NONE;
    pipeline->numClusterSlots = 0;
    pipeline->inputRequirements = nullptr;
    pipeline->numInputRequirements = 0;
}

// Back to the editable layout after a failure past the topological sort.
QxPipeline* ReturnToLockedLayout(QxPipeline* pipeline) {
    const uint32_t lockedSize = _qxPipelineLockedSize();
    ClearUnlockedState(pipeline);
    if (pipeline->superBlockSize < lockedSize && !ReallocAndFixupSuperBlock(pipeline, lockedSize)) {
        // The compacted block cannot be laid out for editing: the nodes go,
        // leaving an empty pipeline that a lock lays out afresh.
        for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
            QxPipelineNode& node = pipeline->nodes[i];
            _qxNodeDefinitionRelease(node.nodeDef);
            if (node.initializationData != nullptr) QvFree(node.initializationData);
        }
        QvFree(pipeline->superBlock);
        *pipeline = QxPipeline{false, 0, nullptr, 0, qxPKST_NONE, nullptr, 0, nullptr, nullptr, 0,
                               0, pipeline->pluginId, pipeline->pluginData};
        return nullptr;
    }
    LockPipelineExpandData(pipeline, pipeline);
    return nullptr;
}

// Undoes the initialisation of nodes [first, numNodes) in index order.
void UndoNodeInit(QxPipeline* pipeline, uint32_t first) {
    for (uint32_t i = first; i < pipeline->numNodes; ++i) _qxPipelineNodeUncount(&pipeline->nodes[i]);
}

}  // namespace

void _qvPipelineCheckForTramplingOfNodePrivateSpace(QxPipeline* pipeline) {
#if QVDEBUG
    if (!GuardWordsIntact(pipeline))
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__,
                       "node private data overran its guard word");
#else
    (void)pipeline;
    (void)GuardWordsIntact;
#endif
}

int32_t _qxChaseDependencies(QxPipeline* pipeline) {
    return DependencyChase(pipeline, CountUniqueClusters(pipeline)).Run();
}

QxPipeline* QxLockedPipeUnlock(QxPipeline* pipeline) {
    if (!_qxPipelineRaiseUnlessLocked(pipeline)) return nullptr;
    const uint32_t n = pipeline->numNodes;
    if (n == 0) {
        pipeline->locked = false;
        return pipeline;
    }
    if (pipeline->entryPoint >= n || pipeline->nodes[pipeline->entryPoint].nodeDef == nullptr) {
        QXERROR(E_QX_INVALIDENTRYPOINT);
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (pipeline->nodes[i].nodeDef == nullptr) {
            QXERROR(E_QX_FRAGMENTEDPIPELINE);
            return nullptr;
        }

    const uint32_t numOutputs = CountOutputs(pipeline);
    const uint64_t estimate = std::max<uint64_t>(
        _qxPipelineLockedSize(), UnlockSize(pipeline, CountUniqueClusters(pipeline), numOutputs));
    if (estimate > UINT32_MAX) {
        QXERROR(E_QV_NOMEM, -1);
        return nullptr;
    }
    const uint32_t size = static_cast<uint32_t>(estimate);
    if (pipeline->superBlockSize < size && !ReallocAndFixupSuperBlock(pipeline, size))
        return nullptr;
    if (!PipelineUnlockTopSort(pipeline)) return nullptr;

    // The top-sort records move to the end of the block, out of the way.
    auto* base = static_cast<unsigned char*>(pipeline->superBlock);
    auto* topSortEnd = reinterpret_cast<QxTopSortData*>(base + (size & ~uint32_t{carveAlignment - 1}));
    QxTopSortData* movedTopSort = topSortEnd - n;
    for (uint32_t i = n; i-- > 0;) {
        QxTopSortData* record = pipeline->nodes[i].topSortData;
        std::memmove(&movedTopSort[i], record, sizeof(QxTopSortData));
        pipeline->nodes[i].topSortData = &movedTopSort[i];
    }
    // Outputs packed after the node records in use.
    auto* packed = reinterpret_cast<uint32_t*>(base + size_t{n} * sizeof(QxPipelineNode));
    for (uint32_t i = 0; i < n; ++i) {
        QxPipelineNode& node = pipeline->nodes[i];
        if (node.numOutputs == 0) {
            node.outputs = nullptr;
            continue;
        }
        std::memmove(packed, node.outputs, node.numOutputs * sizeof(uint32_t));
        node.outputs = packed;
        packed += node.numOutputs;
    }
    gMemoryLimits.StalacMiteBase = base + LowMarkOffset(n, numOutputs);
    gMemoryLimits.StalacTiteBase = reinterpret_cast<unsigned char*>(movedTopSort);

    if (_qxChaseDependencies(pipeline) != 0) return ReturnToLockedLayout(pipeline);

    const uint32_t used = static_cast<uint32_t>(gMemoryLimits.StalacMiteBase - base);
    if (!ReallocAndFixupSuperBlock(pipeline, used)) return ReturnToLockedLayout(pipeline);
    for (uint32_t i = 0; i < n; ++i) pipeline->nodes[i].topSortData = nullptr;
    _qvPipelineCheckForTramplingOfNodePrivateSpace(pipeline);

    for (uint32_t i = n; i-- > 0;) {
        QxPipelineNode* node = &pipeline->nodes[i];
        QxNodeDefinition* definition = node->nodeDef;
        if (++definition->InputPipesCnt == 1 && definition->defInit != nullptr &&
            !definition->defInit(definition)) {
            --definition->InputPipesCnt;
            UndoNodeInit(pipeline, i + 1);
            return ReturnToLockedLayout(pipeline);
        }
        if (definition->nodeInit != nullptr && !definition->nodeInit(node)) {
            if (--definition->InputPipesCnt == 0 && definition->defTerm != nullptr)
                definition->defTerm(definition);
            UndoNodeInit(pipeline, i + 1);
            return ReturnToLockedLayout(pipeline);
        }
    }
    for (uint32_t i = n; i-- > 0;) {
        QxPipelineNode* node = &pipeline->nodes[i];
        if (node->nodeDef->nodeConfig != nullptr && !node->nodeDef->nodeConfig(node, pipeline)) {
            UndoNodeInit(pipeline, 0);
            return ReturnToLockedLayout(pipeline);
        }
    }
    _qvPipelineCheckForTramplingOfNodePrivateSpace(pipeline);
    pipeline->locked = false;
    pipeline->entryPoint = 0;
    return pipeline;
}
