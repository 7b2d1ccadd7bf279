// Execution: the context, packets, dispatch and cluster data.
#include "vandre/src/pipe/p2/qxpacket.h"

#include <cstring>

#include "vandre/src/pipe/p2/qxpipelineint.h"
#include "vandre/src/plcore/qverror.h"

namespace {

// The one execution in progress.
struct ExecutionContext {
    QxPipeline* pipeline;  // whose nodes are running; null when none
    bool ok;               // cleared when any body fails
    QxNodeParams params;
    // The node whose tables the packet holds: its clusters of interest bound
    // the indices the lock operations accept.
    QxPipelineNode* packetNode;
};
ExecutionContext _qxExecCtxGlobal = {nullptr, false, {nullptr, nullptr}, nullptr};

constexpr uint32_t maxStride = 0xFFFF;

bool PacketExists(const QxPipeline* pipeline) {
    return pipeline->embeddedPacketState > qxPKST_UNUSED;
}

QxCluster* Clusters(QxPacket* packet) { return packet->clusters; }

// Frees the cluster's data unless external and leaves the slot empty;
// the cursor and attributes stay.
void EmptyCluster(QxCluster* cluster) {
    if (cluster->data != nullptr && (cluster->flags & qxCLFLAGS_EXTERNAL) == 0)
        QxHeapFree(_qxHeapGlobal, cluster->data);
    cluster->flags = 0;
    cluster->stride = 0;
    cluster->data = nullptr;
    cluster->numAlloced = 0;
    cluster->numUsed = 0;
    cluster->pipelineCluster = nullptr;
}

void _qxPacketDestroy(QxPipeline* pipeline) {
    QxPacket* packet = pipeline->embeddedPacket;
    pipeline->embeddedPacketState = qxPKST_UNUSED;
    if (packet == nullptr) return;
    for (uint32_t s = 0; s < packet->numClusters; ++s)
        if (Clusters(packet)[s].pipelineCluster != nullptr) EmptyCluster(&Clusters(packet)[s]);
    packet->flags = 0;
}

void TakeTables(QxPacket* packet, QxPipelineNode* node) {
    packet->inputToClusterSlot = node->inputToClusterSlot;
    packet->slotContinuity = node->slotContinuity;
    packet->slotClusterRefs = node->slotClusterRefs;
    _qxExecCtxGlobal.packetNode = node;
}

void RunBody(QxPipelineNode* node) {
    const QxNodeBodyFn body = node->nodeDef != nullptr ? node->nodeDef->body : nullptr;
    if (body != nullptr && !body(node, &_qxExecCtxGlobal.params)) _qxExecCtxGlobal.ok = false;
}

// The executing pipeline's packet while a node owns it.
bool OwnedPacket(const QxPacket* packet) {
    const QxPipeline* pipeline = _qxExecCtxGlobal.pipeline;
    return pipeline != nullptr && packet != nullptr && packet == pipeline->embeddedPacket &&
           pipeline->embeddedPacketState == qxPKST_INUSE;
}

// The slot of the current node's cluster of interest, or -1.
int32_t SlotOf(QxPacket* packet, uint32_t clusterIndex) {
    const QxPipelineNode* node = _qxExecCtxGlobal.packetNode;
    if (node == nullptr || node->nodeDef == nullptr || packet->inputToClusterSlot == nullptr ||
        clusterIndex >= node->nodeDef->io.numClustersOfInterest)
        return -1;
    const int32_t slot = packet->inputToClusterSlot[clusterIndex];
    return slot < packet->numClusters ? slot : -1;
}

// numElements x stride bytes from the global heap, checked for overflow.
void* AllocElements(uint32_t numElements, uint32_t stride) {
    const uint64_t bytes = uint64_t{numElements} * stride;
    if (bytes > qxHEAPMAXREQUEST) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes));
        return nullptr;
    }
    void* data = QxHeapAlloc(_qxHeapGlobal, static_cast<uint32_t>(bytes));
    if (data == nullptr) QXERROR(E_QV_NOMEM, static_cast<int32_t>(bytes));
    return data;
}

void FreeOwnData(QxCluster* cluster, const void* keep) {
    if (cluster->data != nullptr && cluster->data != keep &&
        (cluster->flags & qxCLFLAGS_EXTERNAL) == 0)
        QxHeapFree(_qxHeapGlobal, cluster->data);
}

}  // namespace

QxHeap* QxHeapGetGlobalHeap() { return _qxHeapGlobal; }

QxPipeline* QxPipelineExecute(QxPipeline* pipeline, void* data, bool heapReset) {
    QVCHECK(_qxPipelineModuleOpen() && pipeline != nullptr && !pipeline->locked &&
                _qxExecCtxGlobal.pipeline == nullptr,
            nullptr);
    if (pipeline->numNodes == 0) return nullptr;
    QVCHECK(pipeline->embeddedPacket != nullptr && !PacketExists(pipeline), nullptr);
    if (heapReset && _qxHeapGlobal->dirty) _qxHeapReset(_qxHeapGlobal);

    _qxExecCtxGlobal = {pipeline, true, {data, _qxHeapGlobal}, nullptr};
    pipeline->embeddedPacketState = qxPKST_NONE;
    RunBody(&pipeline->nodes[0]);
    if (PacketExists(pipeline)) _qxPacketDestroy(pipeline);

    const bool ok = _qxExecCtxGlobal.ok;
    _qxExecCtxGlobal = {nullptr, false, {nullptr, nullptr}, nullptr};
    return ok ? pipeline : nullptr;
}

QxPacket* QxPacketCreate(QxPipelineNode* node) {
    QxPipeline* pipeline = _qxExecCtxGlobal.pipeline;
    QVCHECK(pipeline != nullptr && _qxPipelineNodeIndex(pipeline, node) >= 0 &&
                !PacketExists(pipeline),
            nullptr);
    QxPacket* packet = pipeline->embeddedPacket;
    TakeTables(packet, node);
    pipeline->embeddedPacketState = qxPKST_INUSE;
    return packet;
}

QxPacket* QxPacketFetch() {
    QxPipeline* pipeline = _qxExecCtxGlobal.pipeline;
    QVCHECK(pipeline != nullptr, nullptr);
    if (pipeline->embeddedPacketState != qxPKST_PENDING) return nullptr;
    pipeline->embeddedPacketState = qxPKST_INUSE;
    return pipeline->embeddedPacket;
}

void QxPacketDispatch(QxPacket* packet, uint32_t output, QxPipelineNode* self) {
    QxPipeline* pipeline = _qxExecCtxGlobal.pipeline;
    QVCHECK(pipeline != nullptr && packet == pipeline->embeddedPacket &&
                _qxPipelineNodeIndex(pipeline, self) >= 0 && output < self->numOutputs &&
                output < QXNODEMAXOUTPUTS,
            );
    if (!_qxExecCtxGlobal.ok) return;

    const uint32_t destination = self->outputs[output];
    if (destination >= pipeline->numNodes) {
        if (PacketExists(pipeline)) _qxPacketDestroy(pipeline);
        return;
    }
    QxPipelineNode* next = &pipeline->nodes[destination];
    if (PacketExists(pipeline)) {
        const uint32_t bit = 1u << output;
        if ((packet->slotContinuity[0] & bit) == 0)
            for (uint32_t s = packet->numClusters; s-- > 0;) {
                QxCluster* cluster = &Clusters(packet)[s];
                if ((packet->slotContinuity[1 + s] & bit) == 0 && cluster->pipelineCluster != nullptr)
                    EmptyCluster(cluster);
            }
        TakeTables(packet, next);
        pipeline->embeddedPacketState = qxPKST_PENDING;
    }
    RunBody(next);
    if (PacketExists(pipeline)) _qxPacketDestroy(pipeline);
}

void QxPacketDispatchToPipeline(QxPacket* packet, QxPipeline* destination) {
    QxPipeline* current = _qxExecCtxGlobal.pipeline;
    QVCHECK(current != nullptr && packet == current->embeddedPacket && destination != nullptr &&
                !destination->locked && destination->numNodes > 0 &&
                destination->embeddedPacket != nullptr,
            );
    // Its packet in use means the destination is running already.
    QVCHECK(!PacketExists(destination), );
    if (!_qxExecCtxGlobal.ok) return;

    QxPacket* target = destination->embeddedPacket;
    QxPipelineNode* entry = &destination->nodes[0];
    if (PacketExists(current)) {
        for (uint32_t r = 0; r < destination->numInputRequirements; ++r) {
            const QxPipelineRequirement& requirement = destination->inputRequirements[r];
            QxCluster* found = nullptr;
            for (uint32_t s = 0; s < packet->numClusters && found == nullptr; ++s) {
                QxCluster* cluster = &Clusters(packet)[s];
                if (cluster->pipelineCluster != nullptr &&
                    cluster->pipelineCluster->clusterDef == requirement.clusterDef)
                    found = cluster;
            }
            if (found != nullptr && found->data != nullptr &&
                requirement.slotIndex < target->numClusters) {
                QxCluster* moved = &Clusters(target)[requirement.slotIndex];
                *moved = *found;
                moved->pipelineCluster = entry->slotClusterRefs[requirement.slotIndex];
                // Moved, not freed with the source packet.
                found->data = nullptr;
            }
#if QVDEBUG
            if (found == nullptr && requirement.requirement == qxCLREQ_REQUIRED)
                _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__,
                               "PacketBetweenPipelines_required_cluster_present");
#endif
        }
        _qxPacketDestroy(current);
        TakeTables(target, entry);
        destination->embeddedPacketState = qxPKST_PENDING;
    }

    QxPipelineNode* packetNode = _qxExecCtxGlobal.packetNode;
    _qxExecCtxGlobal.pipeline = destination;
    RunBody(entry);
    _qxExecCtxGlobal.pipeline = current;
    _qxExecCtxGlobal.packetNode = packetNode;
    if (PacketExists(destination)) _qxPacketDestroy(destination);
}

QxCluster* QxClusterLockRead(QxPacket* packet, uint32_t clusterIndex) {
    QVCHECK(OwnedPacket(packet), nullptr);
    const int32_t slot = SlotOf(packet, clusterIndex);
    if (slot < 0) return nullptr;
    QxCluster* cluster = &Clusters(packet)[slot];
    cluster->currentData = cluster->data;
    return cluster;
}

QxCluster* QxClusterLockWrite(QxPacket* packet, uint32_t clusterIndex) {
    QVCHECK(OwnedPacket(packet), nullptr);
    const int32_t slot = SlotOf(packet, clusterIndex);
    if (slot < 0) return nullptr;
    QxCluster* cluster = &Clusters(packet)[slot];

    // A private copy of the caller's array before the first write.
    if ((cluster->flags & (qxCLFLAGS_EXTERNAL | qxCLFLAGS_EXTERNALWRITABLE)) == qxCLFLAGS_EXTERNAL) {
        void* copy = AllocElements(cluster->numAlloced, cluster->stride);
        if (copy == nullptr) return nullptr;
        if (cluster->data != nullptr)
            std::memcpy(copy, cluster->data, size_t{cluster->numUsed} * cluster->stride);
        cluster->data = copy;
        cluster->flags = static_cast<uint16_t>(cluster->flags & ~qxCLFLAGS_EXTERNAL);
    }
    if (cluster->pipelineCluster == nullptr && packet->slotClusterRefs != nullptr) {
        cluster->pipelineCluster = packet->slotClusterRefs[slot];
        if (cluster->pipelineCluster != nullptr)
            cluster->attributes = cluster->pipelineCluster->creationAttributes;
    }
    cluster->flags |= qxCLFLAGS_WRITTEN;
    cluster->currentData = cluster->data;
    return cluster;
}

void QxClusterUnlock(QxCluster* /*cluster*/) {}

QxCluster* QxClusterInitializeData(QxCluster* cluster, uint32_t numElements, uint32_t stride) {
    QVCHECK(cluster != nullptr && numElements > 0 && stride > 0 && stride <= maxStride, nullptr);
    void* data = AllocElements(numElements, stride);
    if (data == nullptr) return nullptr;
    FreeOwnData(cluster, nullptr);
    cluster->data = cluster->currentData = data;
    cluster->numAlloced = numElements;
    cluster->numUsed = 0;
    cluster->stride = static_cast<uint16_t>(stride);
    // The array is the heap's now, whatever the cluster held before.
    cluster->flags = static_cast<uint16_t>(
        (cluster->flags & ~(qxCLFLAGS_EXTERNAL | qxCLFLAGS_EXTERNALWRITABLE)) | qxCLFLAGS_HASDATA);
    return cluster;
}

QxCluster* QxClusterResizeData(QxCluster* cluster, uint32_t numElements) {
    QVCHECK(cluster != nullptr && cluster->data != nullptr && cluster->stride > 0 &&
                (cluster->flags & qxCLFLAGS_EXTERNAL) == 0 && numElements > 0,
            nullptr);
    const uint64_t bytes = uint64_t{numElements} * cluster->stride;
    if (bytes > qxHEAPMAXREQUEST) {
        QXERROR(E_QV_NOMEM, static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes));
        return nullptr;
    }
    void* data = QxHeapRealloc(_qxHeapGlobal, cluster->data, static_cast<uint32_t>(bytes));
    if (data == nullptr) return nullptr;
    cluster->data = cluster->currentData = data;
    cluster->numAlloced = numElements;
    if (cluster->numUsed > numElements) cluster->numUsed = numElements;
    return cluster;
}

namespace {

QxCluster* SetData(QxCluster* cluster, void* data, uint32_t stride, uint32_t numElements,
                   uint16_t flags) {
    QVCHECK(cluster != nullptr && data != nullptr && stride > 0 && stride <= maxStride &&
                numElements > 0,
            nullptr);
    FreeOwnData(cluster, data);
    cluster->data = cluster->currentData = data;
    cluster->stride = static_cast<uint16_t>(stride);
    cluster->numAlloced = cluster->numUsed = numElements;
    cluster->flags = static_cast<uint16_t>(
        (cluster->flags & ~(qxCLFLAGS_EXTERNAL | qxCLFLAGS_EXTERNALWRITABLE)) | flags);
    return cluster;
}

}  // namespace

QxCluster* QxClusterSetData(QxCluster* cluster, void* data, uint32_t stride, uint32_t numElements) {
    return SetData(cluster, data, stride, numElements, qxCLFLAGS_HASDATA);
}

QxCluster* QxClusterSetExternalData(QxCluster* cluster, void* data, uint32_t stride,
                                    uint32_t numElements) {
    return SetData(cluster, data, stride, numElements, qxCLFLAGS_HASDATA | qxCLFLAGS_EXTERNAL);
}

QxCluster* QxClusterDestroyData(QxCluster* cluster) {
    QVCHECK(cluster != nullptr, nullptr);
    FreeOwnData(cluster, nullptr);
    cluster->data = nullptr;
    cluster->numAlloced = cluster->numUsed = 0;
    cluster->flags = 0;
    return nullptr;
}

QxCluster* QxClusterSetStride(QxCluster* cluster, uint32_t stride) {
    QVCHECK(cluster != nullptr && stride > 0 && stride <= maxStride, nullptr);
    cluster->stride = static_cast<uint16_t>(stride);
    return cluster;
}

uint32_t QxClusterGetAttributes(QxCluster* cluster) {
    QVCHECK(cluster != nullptr, 0xFFFFFFFF);
    return cluster->attributes;
}

QxCluster* QxClusterSetAttributes(QxCluster* cluster, uint32_t attributes) {
    QVCHECK(cluster != nullptr, nullptr);
    cluster->attributes = attributes;
    return cluster;
}
