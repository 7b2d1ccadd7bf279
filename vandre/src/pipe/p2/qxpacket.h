#pragma once

// Pipeline execution: the engine runs an unlocked pipeline on one object as
// a chain of direct calls. The entry node's body runs; a body that passes
// data on fills the pipeline's one packet and dispatches it through an
// output (or to another pipeline), which runs the node there. Nothing is
// queued, and nothing is allocated but cluster data, which comes from the
// global pipeline heap.
//
// Rendering thread only; executions do not nest. A call that breaks its
// requirements (no execution in progress, a packet in the wrong state, a
// null cluster) returns null without change in every build.

#include <cstddef>
#include <cstdint>

#include "vandre/src/pipe/p2/qxpipeline.h"

struct QxNodeParams {
    void* data;     // the object being rendered
    QxHeap* heap;   // the global pipeline heap
};

enum : uint16_t {
    qxCLFLAGS_HASDATA = 0x1,
    qxCLFLAGS_EXTERNAL = 0x2,          // the caller's array: never freed, copied before a write
    qxCLFLAGS_EXTERNALWRITABLE = 0x4,  // ... unless this is set too
    qxCLFLAGS_WRITTEN = 0x8,
};

struct QxCluster {
    uint16_t flags;
    uint16_t stride;  // bytes per element
    void* data;
    void* currentData;  // the node's cursor; the lock operations reset it to data
    uint32_t numAlloced;
    uint32_t numUsed;
    QxPipelineCluster* pipelineCluster;  // null: the slot is empty
    uint32_t attributes;
};

// Inside the pipeline's block, followed by numClusters clusters.
struct QxPacket {
    uint16_t flags;
    uint16_t numClusters;
    QxPipeline* pipeline;
    // The tables of the node that owns the packet.
    int32_t* inputToClusterSlot;
    uint32_t* slotContinuity;
    QxPipelineCluster** slotClusterRefs;
    QxCluster clusters[1];
};

// Bytes of a packet with that many cluster slots.
constexpr uint64_t QxPacketSize(uint32_t numClusters) {
    return offsetof(QxPacket, clusters) + uint64_t{numClusters} * sizeof(QxCluster);
}

// The pipeline, or null when a body failed (or the pipeline has no nodes).
// heapReset empties the global heap first when it was used since its last reset.
QxPipeline* QxPipelineExecute(QxPipeline* pipeline, void* data, bool heapReset);
QxHeap* QxHeapGetGlobalHeap();

// The executing pipeline's packet, in use by node.
QxPacket* QxPacketCreate(QxPipelineNode* node);
// The packet handed to the running node, or null.
QxPacket* QxPacketFetch();
// Hands the packet to the node on self's output and runs it; clusters that
// do not continue through the output are emptied first.
void QxPacketDispatch(QxPacket* packet, uint32_t output, QxPipelineNode* self);
// Moves the clusters the destination asks for into its packet and runs it.
void QxPacketDispatchToPipeline(QxPacket* packet, QxPipeline* destination);

// Clusters by their index among the current node's clusters of interest;
// null when the cluster has no slot at this node.
QxCluster* QxClusterLockRead(QxPacket* packet, uint32_t clusterIndex);
QxCluster* QxClusterLockWrite(QxPacket* packet, uint32_t clusterIndex);
void QxClusterUnlock(QxCluster* cluster);

QxCluster* QxClusterInitializeData(QxCluster* cluster, uint32_t numElements, uint32_t stride);
QxCluster* QxClusterResizeData(QxCluster* cluster, uint32_t numElements);
// Heap data handed to the cluster.
QxCluster* QxClusterSetData(QxCluster* cluster, void* data, uint32_t stride, uint32_t numElements);
// The caller's data.
QxCluster* QxClusterSetExternalData(QxCluster* cluster, void* data, uint32_t stride,
                                    uint32_t numElements);
QxCluster* QxClusterDestroyData(QxCluster* cluster);
QxCluster* QxClusterSetStride(QxCluster* cluster, uint32_t stride);
uint32_t QxClusterGetAttributes(QxCluster* cluster);
QxCluster* QxClusterSetAttributes(QxCluster* cluster, uint32_t attributes);
