/*
 * Runs small pipelines whose node bodies are lambdas and checks how packets and clusters behave
 * meanwhile. Node installs ScriptedBody in a definition, Unlocked chains definitions and unlocks
 * the pipeline, and QxPipelineExecute then reaches ScriptedBody, which finds the lambda in Bodies
 * by node name. A packet can be created only during an execution, so many expectations sit inside
 * the lambdas, and the test checks afterwards what they recorded. A dispatch runs the receiving
 * node before it returns, so a lambda can check the packet's state right after the call. The last
 * test swaps functions in the engine's memory table to make pipeline blocks move.
 */
#include "vandre/src/pipe/p2/qxpacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "tests/vandre/src/pipe/p2/qxpipefixture.h"

namespace {

using test::NodeDef;
using Body = std::function<bool(QxPipelineNode*, const QxNodeParams*)>;

// Bodies by node name, set by each test.
std::map<std::string, Body>& Bodies() {
    static std::map<std::string, Body> bodies;
    return bodies;
}

// The lookup happens at each call, so a test can replace a body between executions without
// building the pipeline again. Nodes of the same name share a body, and a node without one just
// reports success.
bool ScriptedBody(QxPipelineNode* node, const QxNodeParams* params) {
    const auto found = Bodies().find(node->nodeDef->name);
    return found == Bodies().end() || found->second(node, params);
}

class QxPacketTest : public test::PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        Bodies().clear();
    }
    void TearDown() override {
        // The lambdas capture locals of the test body by reference, and those are gone by now, so
        // the lambdas are dropped before the base class destroys the pipelines.
        Bodies().clear();
        PipelineTest::TearDown();
    }

    // The reference stays valid while more nodes are added, because the fixture keeps its
    // definitions in a deque and only appends. Call Cluster and Validity before Get, which writes
    // the array pointers and counts into the definition.
    NodeDef& Node(const char* name, uint32_t numOutputs) {
        NodeDef& def = Def(name, numOutputs);
        def.def.body = ScriptedBody;
        return def;
    }

    template <typename... Defs>
    QxPipeline* Unlocked(Defs*... definitions) {
        QxPipeline* pipeline = Chain(definitions...);
        // Chain hands over a locked pipeline, and QxPipelineExecute returns null for a locked one.
        EXPECT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
        return pipeline;
    }

    // Fills the cluster with count u32 elements 0, 1, 2 ...
    static QxCluster* Fill(QxCluster* cluster, uint32_t count) {
        if (QxClusterInitializeData(cluster, count, 4) == nullptr) return nullptr;
        for (uint32_t i = 0; i < count; ++i) static_cast<uint32_t*>(cluster->data)[i] = i;
        // Set by hand once the elements are written; later checks on numUsed, such as the 3 that B
        // sees, rely on this count.
        cluster->numUsed = count;
        return cluster;
    }
};

TEST_F(QxPacketTest, ABodyWithoutPacketAndAFailingBody) {
    QxPipeline* pipeline = Unlocked(Node("A", 0).Get());
    int calls = 0;
    void* seen = nullptr;
    Bodies()["A"] = [&](QxPipelineNode*, const QxNodeParams* params) {
        seen = params->data;
        EXPECT_EQ(params->heap, QxHeapGetGlobalHeap());
        // Only the second call fails, so the three executions return the pipeline, null and the
        // pipeline again: a failure does not carry over to the next run.
        return ++calls != 2;
    };
    // Taken after the pipeline is built, so the comparison at the end covers the executions alone.
    const size_t allocations = memory.allocations.size();
    int object = 0;
    EXPECT_EQ(QxPipelineExecute(pipeline, &object, false), pipeline);
    EXPECT_EQ(seen, &object);
    EXPECT_EQ(pipeline->embeddedPacketState, qxPKST_NONE);
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, false), nullptr);
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, false), pipeline);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(memory.allocations.size(), allocations);
}

TEST_F(QxPacketTest, ClustersEmptiedWhereTheyStopAndKeptWhereTheyGoOn) {
    // A makes X for B and Y for nobody downstream (present at A only).
    QxNodeDefinition* a = Node("A", 2)
                              .Cluster(&clusterX, qxCLREQ_DONTWANT)
                              .Cluster(&clusterY, qxCLREQ_DONTWANT, 1)
                              .Validity(0, 0, qxCLVALID_VALID)
                              .Validity(0, 1, qxCLVALID_INVALID)
                              .Get();
    QxNodeDefinition* b = Node("B", 0).Cluster(&clusterX, qxCLREQ_REQUIRED).Get();
    QxPipeline* pipeline = Unlocked(a, b);
    ASSERT_EQ(pipeline->numClusterSlots, 2u);
    // packet->clusters is indexed by the pipeline's slots, while the lock calls take a node's own
    // cluster index. B has no index for Y, so it can look at Y only through this slot.
    const int32_t slotY = pipeline->nodes[0].inputToClusterSlot[1];

    void* dataX = nullptr;
    bool reachedB = false;
    Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
        QxPacket* packet = QxPacketCreate(node);
        EXPECT_EQ(pipeline->embeddedPacketState, qxPKST_INUSE);
        QxCluster* x = Fill(QxClusterLockWrite(packet, 0), 3);
        QxCluster* y = Fill(QxClusterLockWrite(packet, 1), 2);
        EXPECT_NE(x, nullptr);
        EXPECT_NE(y, nullptr);
        EXPECT_EQ(x->attributes, 0x11u);
        dataX = x->data;
        // B runs inside this call. Y is invalid on output 0 and must be emptied before B sees the
        // packet; X is valid there and keeps its data pointer. B passes the packet to nobody, so
        // it is unused again on return.
        QxPacketDispatch(packet, 0, node);
        EXPECT_EQ(pipeline->embeddedPacketState, qxPKST_UNUSED);
        return true;
    };
    Bodies()["B"] = [&](QxPipelineNode*, const QxNodeParams*) {
        QxPacket* packet = QxPacketFetch();
        EXPECT_NE(packet, nullptr);
        if (packet == nullptr) return false;
        reachedB = true;
        EXPECT_EQ(packet->clusters[slotY].data, nullptr);
        EXPECT_EQ(packet->clusters[slotY].pipelineCluster, nullptr);
        QxCluster* x = QxClusterLockRead(packet, 0);
        EXPECT_NE(x, nullptr);
        EXPECT_EQ(x->data, dataX);
        EXPECT_EQ(x->numUsed, 3u);
        EXPECT_EQ(QxClusterLockRead(packet, 1), nullptr);  // B has one cluster of interest
        return true;
    };
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, true), pipeline);
    EXPECT_TRUE(reachedB);
    // Everything went back to the heap.
    EXPECT_EQ(QxHeapGetGlobalHeap()->entriesUsed, 1u);
    // The read of index 1 in B returns null but must not be reported as a failed check.
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QxPacketTest, AnUnconnectedOutputRunsNothingAndReleasesThePacket) {
    // The chain connects output 0 only, so output 1 of A leads nowhere.
    QxNodeDefinition* a = Node("A", 2).Cluster(&clusterX, qxCLREQ_DONTWANT, 1).Get();
    QxNodeDefinition* b = Node("B", 0).Get();
    QxPipeline* pipeline = Unlocked(a, b);
    bool ranB = false;
    Bodies()["B"] = [&](QxPipelineNode*, const QxNodeParams*) { return ranB = true; };
    Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
        QxPacket* packet = QxPacketCreate(node);
        Fill(QxClusterLockWrite(packet, 0), 4);
        QxPacketDispatch(packet, 1, node);
        EXPECT_EQ(pipeline->embeddedPacketState, qxPKST_UNUSED);
        EXPECT_EQ(packet->clusters[0].data, nullptr);
        // A released packet may be made again.
        EXPECT_EQ(QxPacketCreate(node), packet);
        return true;
    };
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, false), pipeline);
    EXPECT_FALSE(ranB);
    // The packet made a second time was never dispatched, so this shows that the end of an
    // execution releases what a body leaves behind.
    EXPECT_EQ(pipeline->embeddedPacketState, qxPKST_UNUSED);
}

TEST_F(QxPacketTest, ExternalDataIsCopiedBeforeTheFirstWriteUnlessWritable) {
    QxPipeline* pipeline = Unlocked(Node("A", 0).Cluster(&clusterX, qxCLREQ_DONTWANT, 1).Get());
    uint32_t external[4] = {10, 11, 12, 13};
    // The read-only pass comes first and must leave the array at 10; only the writable pass may
    // put 99 into it.
    for (const bool writable : {false, true}) {
        Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
            QxPacket* packet = QxPacketCreate(node);
            QxCluster* cluster = &packet->clusters[0];
            QxClusterSetExternalData(cluster, external, 4, 4);
            cluster->numUsed = 3;
            if (writable) cluster->flags |= qxCLFLAGS_EXTERNALWRITABLE;
            QxCluster* locked = QxClusterLockWrite(packet, 0);
            EXPECT_EQ(locked, cluster);
            // Without the writable flag the lock swaps in a copy and drops the external mark; with
            // it the caller's array stays in place and is written directly.
            EXPECT_EQ(cluster->data == external, writable);
            EXPECT_EQ((cluster->flags & qxCLFLAGS_EXTERNAL) != 0, writable);
            EXPECT_NE(cluster->flags & qxCLFLAGS_WRITTEN, 0);
            EXPECT_EQ(cluster->currentData, cluster->data);
            // Twelve bytes are the three used elements of four bytes each; the fourth is not in
            // use.
            EXPECT_EQ(std::memcmp(cluster->data, external, 12), 0);
            static_cast<uint32_t*>(cluster->data)[0] = 99;
            return true;
        };
        EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, false), pipeline);
        EXPECT_EQ(external[0], writable ? 99u : 10u);
    }
}

TEST_F(QxPacketTest, ClusterDataOperations) {
    QxPipeline* pipeline = Unlocked(Node("A", 0).Cluster(&clusterX, qxCLREQ_DONTWANT, 1).Get());
    Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
        QxCluster* cluster = QxClusterLockWrite(QxPacketCreate(node), 0);
        Fill(cluster, 8);
        // Shrinking below the used count cuts that count too, from 8 to 5. Growing to 300
        // afterwards keeps the five elements and their values and leaves numUsed alone.
        EXPECT_EQ(QxClusterResizeData(cluster, 5), cluster);
        EXPECT_EQ(cluster->numUsed, 5u);
        EXPECT_EQ(cluster->numAlloced, 5u);
        EXPECT_EQ(QxClusterResizeData(cluster, 300), cluster);
        EXPECT_EQ(static_cast<uint32_t*>(cluster->data)[4], 4u);
        EXPECT_EQ(cluster->numUsed, 5u);

        // Sizes beyond the heap's reach are refused and leave the cluster as it was.
        void* data = cluster->data;
        // 0x10000 * 0xFFFF = 0xFFFF0000 still fits in 32 bits, so the product itself does not
        // wrap.
        EXPECT_EQ(QxClusterInitializeData(cluster, 0x10000, 0xFFFF), nullptr);
        EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
        // At a stride of 4 this is 2^33 bytes. Cut to 32 bits that would be 0 and look like a tiny
        // request, so the refusal has to come before any such cut.
        EXPECT_EQ(QxClusterResizeData(cluster, 0x80000000u), nullptr);
        EXPECT_EQ(cluster->data, data);
        EXPECT_EQ(QxClusterSetStride(cluster, 0x10000), nullptr);
        EXPECT_EQ(QxClusterSetData(cluster, data, 4, 0), nullptr);

        // 64 bytes hold exactly the 8 elements of 8 bytes set next. Unlike Fill, which sets
        // numUsed itself, QxClusterSetData counts them all as used.
        void* replacement = QxHeapAlloc(QxHeapGetGlobalHeap(), 64);
        EXPECT_EQ(QxClusterSetData(cluster, replacement, 8, 8), cluster);
        EXPECT_EQ(cluster->numUsed, 8u);
        EXPECT_EQ(QxClusterSetAttributes(cluster, 5), cluster);
        EXPECT_EQ(QxClusterGetAttributes(cluster), 5u);
        EXPECT_EQ(QxClusterDestroyData(cluster), nullptr);
        EXPECT_EQ(cluster->flags, 0);
        EXPECT_EQ(cluster->data, nullptr);
        return true;
    };
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, true), pipeline);
    EXPECT_EQ(QxClusterGetAttributes(nullptr), 0xFFFFFFFFu);
}

TEST_F(QxPacketTest, AResetExecutionFreesWhatTheLastOneLeft) {
    QxPipeline* pipeline = Unlocked(Node("A", 0).Get());
    Bodies()["A"] = [](QxPipelineNode*, const QxNodeParams* params) {
        // The block is left allocated on purpose, so that the heap is still dirty when the
        // execution ends.
        return QxHeapAlloc(params->heap, 200) != nullptr;
    };
    QxHeap* heap = QxHeapGetGlobalHeap();
    // This run asks for a reset too, yet leaves the heap dirty, so the reset must come before the
    // bodies and not after them.
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, true), pipeline);
    EXPECT_TRUE(heap->dirty);
    Bodies()["A"] = [](QxPipelineNode*, const QxNodeParams*) { return true; };
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, false), pipeline);
    EXPECT_TRUE(heap->dirty);
    // The body no longer allocates, so the heap stays as the reset left it.
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, true), pipeline);
    EXPECT_FALSE(heap->dirty);
    // The first header is a sentinel; the one after it must be a single free block that spans all
    // but the 96 bytes of headers.
    EXPECT_EQ(heap->firstHeader->next->size, heap->superBlockSize - 96);
}

TEST_F(QxPacketTest, DispatchToAnotherPipelineMovesTheClustersItAsksFor) {
    QxNodeDefinition* a = Node("A", 0).Cluster(&clusterX, qxCLREQ_DONTWANT, 1).Cluster(&clusterY, qxCLREQ_DONTWANT, 1).Get();
    // R lists the clusters in the opposite order to A, so X is index 0 in A and 1 in R. Matching
    // has to go by definition and not by position.
    QxNodeDefinition* r = Node("R", 0).Cluster(&clusterY, qxCLREQ_OPTIONAL).Cluster(&clusterX, qxCLREQ_REQUIRED).Get();
    QxPipeline* source = Unlocked(a);
    QxPipeline* destination = Unlocked(r);
    ASSERT_EQ(destination->numInputRequirements, 2u);
    // The requirements are ordered by the address of the definition: clusterX is declared before
    // clusterY, so X comes first here although R lists Y first.
    EXPECT_LT(reinterpret_cast<uintptr_t>(destination->inputRequirements[0].clusterDef),
              reinterpret_cast<uintptr_t>(destination->inputRequirements[1].clusterDef));

    void* dataX = nullptr;
    bool received = false;
    Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
        QxPacket* packet = QxPacketCreate(node);
        dataX = Fill(QxClusterLockWrite(packet, 0), 6)->data;
        // The destination runs to its end inside this call, with its own embedded packet. X
        // arrives with the same data pointer, so its elements are handed over and not copied, and
        // its pipelineCluster becomes the destination's.
        QxPacketDispatchToPipeline(packet, destination);
        EXPECT_EQ(source->embeddedPacketState, qxPKST_UNUSED);
        return true;
    };
    Bodies()["R"] = [&](QxPipelineNode*, const QxNodeParams*) {
        QxPacket* packet = QxPacketFetch();
        EXPECT_EQ(packet, destination->embeddedPacket);
        if (packet == nullptr) return false;
        QxCluster* x = QxClusterLockRead(packet, 1);
        received = x != nullptr && x->data == dataX && x->numUsed == 6 &&
                   x->pipelineCluster == QxPipelineNodeGetPipelineCluster(&destination->nodes[0], 1);
        EXPECT_EQ(QxClusterLockRead(packet, 0)->data, nullptr);  // Y had no data
        return true;
    };
    EXPECT_EQ(QxPipelineExecute(source, nullptr, false), source);
    EXPECT_TRUE(received);
    EXPECT_EQ(destination->embeddedPacketState, qxPKST_UNUSED);
    // Neither pipeline was run with a reset, so the single free entry can only come from the block
    // being freed.
    EXPECT_EQ(QxHeapGetGlobalHeap()->entriesUsed, 1u);  // freed once, by the receiver
    EXPECT_TRUE(Asserts().empty());

    // A missing required cluster is reported; a destination already running is refused.
    Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
        QxPacket* packet = QxPacketCreate(node);
        // The source is running, so it is refused as a destination and the packet stays in use,
        // which lets the next call try the same packet on the other pipeline. This time X was
        // never filled, so R's requirement is not met and R does not run.
        QxPacketDispatchToPipeline(packet, source);
        EXPECT_EQ(source->embeddedPacketState, qxPKST_INUSE);
        QxPacketDispatchToPipeline(packet, destination);
        return true;
    };
    received = false;
    EXPECT_EQ(QxPipelineExecute(source, nullptr, false), source);
    EXPECT_FALSE(received);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = Asserts();
        ASSERT_EQ(asserts.size(), 2u);
        // The first report belongs to the dispatch to the running source, the second to the
        // missing cluster.
        EXPECT_NE(asserts[1].find("PacketBetweenPipelines_required_cluster_present"), std::string::npos);
    }
}

TEST_F(QxPacketTest, BrokenRequirementsReturnTheFailureValue) {
    QxPipeline* pipeline = Unlocked(Node("A", 1).Cluster(&clusterX, qxCLREQ_DONTWANT, 1).Get());
    QxPipeline* locked = Chain(Node("L", 0).Get());
    // No execution is under way here, so there is no packet to create or fetch.
    EXPECT_EQ(QxPacketCreate(&pipeline->nodes[0]), nullptr);
    EXPECT_EQ(QxPacketFetch(), nullptr);
    EXPECT_EQ(QxPipelineExecute(locked, nullptr, false), nullptr);
    EXPECT_EQ(QxPipelineExecute(nullptr, nullptr, false), nullptr);
    debug.reports.clear();
    EXPECT_EQ(QxPipelineExecute(QxPipelineLock(Pipeline()), nullptr, false), nullptr);
    QxPipeline* empty = Pipeline();
    EXPECT_EQ(QxPipelineExecute(empty, nullptr, false), nullptr);  // no nodes: no report

    Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
        EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, false), nullptr);  // no nesting
        EXPECT_EQ(QxClusterLockRead(pipeline->embeddedPacket, 0), nullptr);  // not created
        QxPacket* packet = QxPacketCreate(node);
        EXPECT_EQ(QxPacketCreate(node), nullptr);  // in use
        EXPECT_EQ(QxClusterLockWrite(packet, 1), nullptr);  // beyond its clusters
        QxPacketDispatch(packet, 5, node);                  // beyond its outputs
        // The refused dispatch neither releases nor changes the packet; it becomes unused only
        // when the execution ends, as checked below.
        EXPECT_EQ(pipeline->embeddedPacketState, qxPKST_INUSE);
        return true;
    };
    EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, false), pipeline);
    EXPECT_EQ(pipeline->embeddedPacketState, qxPKST_UNUSED);
}

// An allocator whose resizes always move, to show that every pointer into a
// pipeline's block follows it.
std::map<void*, uint32_t> blockSizes;
// Both replacements below call through this copy, so it must be filled before the table is
// changed.
QvMemoryFuncTable original;

void* TrackedMalloc(uint32_t size, uint32_t hint) {
    void* block = original.qvmalloc(size, hint);
    // Assigning rather than inserting gives an address that is handed out a second time its new
    // size.
    if (block != nullptr) blockSizes[block] = size;
    return block;
}

// Blocks that were not tracked, such as those made before the swap, go to the engine's own resize,
// since their size is unknown here.
void* MovingResize(void* block, uint32_t size, uint32_t hint) {
    const auto found = blockSizes.find(block);
    if (found == blockSizes.end()) return original.qvresize(block, size, hint);
    // The old block is still allocated at this point, so the new one cannot share its address, and
    // on failure the old block and its recorded size are untouched. Adding to a map leaves the
    // iterator found valid.
    void* moved = TrackedMalloc(size, hint);
    if (moved == nullptr) return nullptr;
    // Copies the smaller of the two sizes, so shrinking does not write past the new block and
    // growing does not read past the old one.
    std::memcpy(moved, block, std::min(size, found->second));
    blockSizes.erase(found);
    original.qvfree(block);
    return moved;
}

TEST_F(QxPacketTest, PipelinesWorkAfterTheirBlockMoves) {
    original = QVSRCGLOBAL(memoryTable);
    QVSRCGLOBAL(memoryTable).qvmalloc = TrackedMalloc;
    QVSRCGLOBAL(memoryTable).qvresize = MovingResize;

    NodeDef& aDef = Node("A", 1).Cluster(&clusterX, qxCLREQ_DONTWANT).Validity(0, 0, qxCLVALID_VALID);
    // Gives A private data to write, so the second round also goes through node->privateData after
    // the block has moved.
    aDef.def.privateDataSize = 12;
    QxNodeDefinition* a = aDef.Get();
    QxNodeDefinition* b = Node("B", 0).Cluster(&clusterX, qxCLREQ_REQUIRED).Get();
    QxPipeline* pipeline = Unlocked(a, b);
    uint32_t arrived = 0;
    Bodies()["A"] = [&](QxPipelineNode* node, const QxNodeParams*) {
        std::memset(node->privateData, 0x5A, 12);
        QxPacket* packet = QxPacketCreate(node);
        Fill(QxClusterLockWrite(packet, 0), 7);
        QxPacketDispatch(packet, 0, node);
        return true;
    };
    Bodies()["B"] = [&](QxPipelineNode*, const QxNodeParams*) {
        QxCluster* x = QxClusterLockRead(QxPacketFetch(), 0);
        arrived = x != nullptr ? x->numUsed : 0;
        return true;
    };
    // Round one runs the pipeline as built and then moves its block by locking and unlocking it;
    // round two runs the moved one. A pointer still aimed at the old block would show up there as
    // a wrong count or graph.
    for (int round = 0; round < 2; ++round) {
        void* before = pipeline->superBlock;
        EXPECT_EQ(QxPipelineExecute(pipeline, nullptr, true), pipeline);
        EXPECT_EQ(arrived, 7u);
        ASSERT_EQ(QxPipelineLock(pipeline), pipeline);
        EXPECT_NE(pipeline->superBlock, before);
        EXPECT_EQ(Graph(pipeline), "A>B B");
        ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
        arrived = 0;
    }
    EXPECT_TRUE(Asserts().empty());
    // The tracked blocks came from the engine's own functions all along, so the pipelines can be
    // destroyed through the restored table during teardown.
    QVSRCGLOBAL(memoryTable) = original;
    blockSizes.clear();
}

}  // namespace
