/*
 * Checks what unlocking does to a pipeline: it orders the nodes from the entry on, gives clusters
 * their slots, packs the memory block and runs the nodes' init and config callbacks. Each test
 * builds a graph with Def and Chain, calls QxLockedPipeUnlock and reads the slots, continuity
 * words, input requirements or call log from the result. A failed unlock returns null, sets an
 * error and leaves the pipeline locked, and several tests rely on that to repair the graph and
 * unlock it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/src/pipe/p2/qxpipefixture.h"

namespace {

using test::NodeDef;

class QxPipelineUnlockTest : public test::PipelineTest {
protected:
    // The slot of a node's cluster of interest, -1 when absent there.
    static int32_t Slot(QxPipeline* pipeline, uint32_t node, uint32_t clusterIndex) {
        // clusterIndex follows the order in which the definition names its clusters, so 1 is the
        // second Cluster call made on it.
        return pipeline->nodes[node].inputToClusterSlot[clusterIndex];
    }
};

// The smallest graph: no outputs and no clusters, so everything that depends on them has to come
// out empty, not missing by accident.
TEST_F(QxPipelineUnlockTest, ALoneNodeUnlocksToAnEmptyPacket) {
    QxPipeline* pipeline = Chain(Def("A", 0).Get());
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    EXPECT_FALSE(pipeline->locked);
    EXPECT_EQ(pipeline->numClusterSlots, 0u);
    ASSERT_NE(pipeline->embeddedPacket, nullptr);
    EXPECT_EQ(pipeline->embeddedPacket->numClusters, 0u);
    EXPECT_EQ(pipeline->embeddedPacket->pipeline, pipeline);
    // Word 0 combines the words of all slots. With no slot to clear a bit, it keeps all of them
    // set.
    EXPECT_EQ(pipeline->nodes[0].slotContinuity[0], 0xFFFFFFFFu);
    EXPECT_EQ(pipeline->nodes[0].outputs, nullptr);
    // The sort records serve only the editable layout and are gone once the pipeline is unlocked.
    EXPECT_EQ(pipeline->nodes[0].topSortData, nullptr);
    EXPECT_EQ(pipeline->numInputRequirements, 0u);
    EXPECT_EQ(pipeline->inputRequirements, nullptr);
    // The compacted block ends at its last record.
    EXPECT_LT(pipeline->superBlockSize, 64u * (sizeof(QxPipelineNode) + 128 + sizeof(QxTopSortData)));
    // The continuity words come last and take 8 bytes here, so the block size has to end exactly
    // behind them.
    EXPECT_EQ(static_cast<unsigned char*>(pipeline->superBlock) + pipeline->superBlockSize,
              reinterpret_cast<unsigned char*>(pipeline->nodes[0].slotContinuity) + 8);

    // A locked pipeline without nodes has nothing to sort or pack and still unlocks.
    QxPipeline* empty = QxPipelineLock(Pipeline());
    EXPECT_EQ(QxLockedPipeUnlock(empty), empty);
    EXPECT_FALSE(empty->locked);
}

// B needs X in both cases, and only what A does with it differs. If A makes X valid, the need is
// met inside the pipeline. If A leaves X unchanged, the need passes through A and becomes an input
// requirement that the caller has to meet.
TEST_F(QxPipelineUnlockTest, ARequiredClusterIsMadeUpstreamOrAskedOfTheCaller) {
    const struct {
        uint32_t validity;
        uint32_t numInputRequirements;
        uint32_t continuity;
    } cases[] = {{qxCLVALID_VALID, 0, 1}, {qxCLVALID_UNCHANGED, 1, 1}};
    for (const auto& c : cases) {
        QxNodeDefinition* a = Def("A", 1).Cluster(&clusterX, qxCLREQ_DONTWANT).Validity(0, 0, c.validity).Get();
        QxNodeDefinition* b = Def("B", 0).Cluster(&clusterX, qxCLREQ_REQUIRED).Get();
        QxPipeline* pipeline = Chain(a, b);
        ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
        EXPECT_EQ(pipeline->numClusterSlots, 1u);
        // A does not want X itself but lies on its path, so it is given the same slot 0 as B.
        EXPECT_EQ(Slot(pipeline, 0, 0), 0);
        EXPECT_EQ(Slot(pipeline, 1, 0), 0);
        // Word 1 belongs to slot 0 and bit 0 in it to output 0: X goes on through the only output,
        // which gives 1 in both cases.
        EXPECT_EQ(pipeline->nodes[0].slotContinuity[1], c.continuity);
        EXPECT_EQ(pipeline->nodes[0].slotContinuity[0], c.continuity);
        QxPipelineCluster* cluster = QxPipelineNodeGetPipelineCluster(&pipeline->nodes[1], 0);
        ASSERT_NE(cluster, nullptr);
        EXPECT_EQ(cluster->clusterDef, &clusterX);
        EXPECT_EQ(QxPipelineClusterGetCreationAttributes(cluster), 0x11u);
        ASSERT_EQ(pipeline->numInputRequirements, c.numInputRequirements);
        if (c.numInputRequirements == 1) {
            EXPECT_EQ(pipeline->inputRequirements[0].clusterDef, &clusterX);
            EXPECT_EQ(pipeline->inputRequirements[0].requirement, qxCLREQ_REQUIRED);
            // The requirement names the slot in which the pipeline expects the caller's cluster.
            EXPECT_EQ(pipeline->inputRequirements[0].slotIndex, 0u);
        }
    }
}

// A marks X invalid on its only output. A required need behind it cannot be met and fails the
// unlock; an optional one is dropped.
TEST_F(QxPipelineUnlockTest, AKilledClusterFailsARequiredNeedAndDropsAnOptionalOne) {
    QxNodeDefinition* a = Def("A", 1).Cluster(&clusterX, qxCLREQ_DONTWANT)
                              .Validity(0, 0, qxCLVALID_INVALID).Get();
    QxNodeDefinition* required = Def("B", 0).Cluster(&clusterX, qxCLREQ_REQUIRED).Get();
    QxPipeline* pipeline = Chain(a, required);
    EXPECT_EQ(QxLockedPipeUnlock(pipeline), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QX_DEP_DEPENDENCIESMISMATCH);
    // The message names the cluster, the node that asks for it and the output where the search
    // upstream was blocked.
    EXPECT_TRUE(Reported(qvDEBUGERROR,
                         "*** qxCLREQ_REQUIRED on cluster X, originating\n*** with node B, not "
                         "serviced by a qxCLVALID_VALID -\n*** blocked at node A, output #0 "
                         "(\"A.out0\")."));
    // Still locked and editable: with the need made optional it unlocks.
    EXPECT_TRUE(pipeline->locked);
    EXPECT_EQ(Graph(pipeline), "A>B B");
    ASSERT_EQ(QxLockedPipeReplaceNode(pipeline, &pipeline->nodes[1],
                                      Def("B", 0).Cluster(&clusterX, qxCLREQ_OPTIONAL).Get()),
              pipeline);
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    // With the need dropped, X is used nowhere, so B finds -1 for it and the pipeline sets no slot
    // aside.
    EXPECT_EQ(Slot(pipeline, 1, 0), -1);
    EXPECT_EQ(pipeline->numClusterSlots, 0u);
}

// A cluster is in scope from the node that makes it to the last one that needs it. Two scopes may
// use one slot as long as no node lies in both.
TEST_F(QxPipelineUnlockTest, ScopesThatNeverMeetShareASlot) {
    // A makes X, B needs it and kills it, C makes Y, D needs Y.
    QxNodeDefinition* a = Def("A", 1).Cluster(&clusterX, qxCLREQ_DONTWANT).Validity(0, 0, qxCLVALID_VALID).Get();
    QxNodeDefinition* b = Def("B", 1).Cluster(&clusterX, qxCLREQ_REQUIRED).Validity(0, 0, qxCLVALID_INVALID).Get();
    QxNodeDefinition* c = Def("C", 1).Cluster(&clusterY, qxCLREQ_DONTWANT).Validity(0, 0, qxCLVALID_VALID).Get();
    QxNodeDefinition* d = Def("D", 0).Cluster(&clusterY, qxCLREQ_REQUIRED).Get();
    QxPipeline* separate = Chain(a, b, c, d);
    ASSERT_EQ(QxLockedPipeUnlock(separate), separate);
    // X lives from A to B and Y from C to D, so both fit into slot 0.
    EXPECT_EQ(separate->numClusterSlots, 1u);
    EXPECT_EQ(Slot(separate, 1, 0), 0);
    EXPECT_EQ(Slot(separate, 3, 0), 0);

    // B needs X and makes Y itself: the newer scope (Y) is assigned first.
    QxNodeDefinition* maker = Def("B", 1).Cluster(&clusterX, qxCLREQ_REQUIRED).Cluster(&clusterY, qxCLREQ_DONTWANT)
                                  .Validity(0, 0, qxCLVALID_INVALID).Validity(0, 1, qxCLVALID_VALID).Get();
    // Names no cluster itself; Y merely passes through it on the way to D.
    QxNodeDefinition* pass = Def("C", 1).Get();
    QxPipeline* overlapping = Chain(a, maker, pass, d);
    ASSERT_EQ(QxLockedPipeUnlock(overlapping), overlapping);
    // B lies at the end of X's scope and at the start of Y's, so the two need separate slots
    // there.
    EXPECT_EQ(overlapping->numClusterSlots, 2u);
    EXPECT_EQ(Slot(overlapping, 1, 0), 1);  // X
    EXPECT_EQ(Slot(overlapping, 1, 1), 0);  // Y
    EXPECT_EQ(Slot(overlapping, 3, 0), 0);
    // At B, X stops and Y goes on: word 0 holds what every cluster does.
    EXPECT_EQ(overlapping->nodes[1].slotContinuity[1], 1u);
    // Y has slot 0 and so word 1, where the bit of output 0 is set. X has slot 1 and so word 2,
    // which is 0 because X ends here.
    EXPECT_EQ(overlapping->nodes[1].slotContinuity[2], 0u);
    // Word 0 keeps a bit only where every slot has it: 1 and 0 give 0.
    EXPECT_EQ(overlapping->nodes[1].slotContinuity[0], 0u);
}

// Graphs that cannot be put into an order from a single entry are refused, each with its own code.
TEST_F(QxPipelineUnlockTest, GraphErrors) {
    QxNodeDefinition* one = Def("N", 1).Get();
    QxNodeDefinition* two = Def("T", 2).Get();
    struct Case {
        const char* name;
        int32_t code;
    };
    // E>A, A>B, B>A.
    QxPipeline* cyclic = Chain(one, two, one);
    // Closes a loop behind the entry: node 1 leads to node 2 and this leads back, while the entry
    // itself has no input.
    QxLockedPipeAddPath(cyclic, &cyclic->nodes[2].outputs[0], &cyclic->nodes[1]);
    // Two unconnected nodes.
    QxPipeline* fragmented = Chain(one);
    // The added node is not linked to the first, so it cannot be reached from the entry.
    QxLockedPipeAddFragment(fragmented, nullptr, one, nullptr);
    // The entry has an input.
    QxPipeline* entryWithInput = Chain(two, one);
    // This graph is a loop as well, but the path runs into the entry, and the expected error is
    // the one for the entry point.
    QxLockedPipeAddPath(entryWithInput, &entryWithInput->nodes[1].outputs[0], &entryWithInput->nodes[0]);
    QxPipeline* noEntry = Chain(one, one);
    // Deleting the entry leaves the pipeline without one, and no other node is chosen in its
    // place.
    QxLockedPipeDeleteNode(noEntry, &noEntry->nodes[0]);
    const struct {
        QxPipeline* pipeline;
        int32_t code;
    } cases[] = {{cyclic, E_QX_CYCLICPIPELINE},
                 {fragmented, E_QX_FRAGMENTEDPIPELINE},
                 {entryWithInput, E_QX_INVALIDENTRYPOINT},
                 {noEntry, E_QX_INVALIDENTRYPOINT}};
    for (const auto& c : cases) {
        const std::string before = Graph(c.pipeline);
        EXPECT_EQ(QxLockedPipeUnlock(c.pipeline), nullptr);
        EXPECT_EQ(PendingError().errorCode, c.code);
        EXPECT_TRUE(c.pipeline->locked);
        // Only the length of the text has to match, so no node or path may be lost, while the
        // order of the nodes is left open.
        EXPECT_EQ(Graph(c.pipeline).size(), before.size());
    }
    EXPECT_EQ(QxLockedPipeUnlock(nullptr), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NULLP);
}

// Errors in a definition's cluster list come to light at unlock, and the message names the node to
// blame.
TEST_F(QxPipelineUnlockTest, ClusterDefinitionErrorsNameTheNode) {
    const struct {
        std::vector<QxClusterDefinition*> clusters;
        int32_t code;
        // The second text breaks off in mid-sentence, so Reported has to accept the beginning of a
        // longer message.
        const char* text;
    } cases[] = {
        {{&clusterX, nullptr}, E_QX_DEP_NULLCLUSTERDEF,
         "Node Bad specified with QxClusterDefinition pointer NULL for cluster of interest 1"},
        {{&clusterX, &clusterX}, E_QX_DEP_DUPLICATECLUSTERDEFS,
         "*** Node Bad specifies QxClusterDefinition for cluster X more than once in"},
    };
    for (const auto& c : cases) {
        NodeDef& bad = Def("Bad", 0);
        // The list goes in as it stands, with its null or its repeated pointer; the definition
        // takes it and the unlock finds the mistake.
        for (QxClusterDefinition* cluster : c.clusters) bad.Cluster(cluster, qxCLREQ_OPTIONAL);
        QxPipeline* pipeline = Chain(bad.Get());
        debug.reports.clear();
        EXPECT_EQ(QxLockedPipeUnlock(pipeline), nullptr);
        EXPECT_EQ(PendingError().errorCode, c.code);
        EXPECT_TRUE(Reported(qvDEBUGERROR, c.text)) << c.text;
    }
}

// Nodes are added in an order that differs from the flow, and the unlock has to sort them and
// rewrite each stored index.
TEST_F(QxPipelineUnlockTest, SortingPutsTheEntryFirstAndRenumbersOutputs) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxNodeDefinition* b = Def("B", 2).Get();
    QxNodeDefinition* c = Def("C", 1).Get();
    // C>A, C>B, B>A with C the entry at index 2.
    QxPipeline* pipeline = QxPipelineLock(Pipeline());
    // Each fragment has a single node, so nothing is linked until the paths are added below.
    QxLockedPipeAddFragment(pipeline, nullptr, a, nullptr);
    QxLockedPipeAddFragment(pipeline, nullptr, b, nullptr);
    QxLockedPipeAddFragment(pipeline, nullptr, c, nullptr);
    QxLockedPipeAddPath(pipeline, &pipeline->nodes[2].outputs[0], &pipeline->nodes[1]);
    QxLockedPipeAddPath(pipeline, &pipeline->nodes[1].outputs[1], &pipeline->nodes[0]);
    QxLockedPipeSetEntryPoint(pipeline, &pipeline->nodes[2]);
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    // C moves from index 2 to 0 and the entry point with it. B stays at 1 and A goes to 2, so the
    // second output of B changes from 0 to 2.
    EXPECT_EQ(pipeline->entryPoint, 0u);
    EXPECT_EQ(Graph(pipeline), "C>B B>->A A>-");
    // Compacted: each node's outputs follow the one before's.
    EXPECT_EQ(pipeline->nodes[1].outputs, pipeline->nodes[0].outputs + 1);
    // C has one output and B two, so the slots start at 0, 1 and 3, without the spare room of the
    // editable layout. The first slot lies directly behind the three node records.
    EXPECT_EQ(pipeline->nodes[2].outputs, pipeline->nodes[1].outputs + 2);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(pipeline->nodes[0].outputs),
              reinterpret_cast<unsigned char*>(pipeline->nodes + 3));
}

// Init runs from the last node to the first, with definit before init, and config follows in the
// same order once all nodes are up. When a call fails, the work is undone from the first node to
// the last.
TEST_F(QxPipelineUnlockTest, AFailingInitUndoesTheOthersAndStaysUnlockable) {
    NodeDef& a = Def("A", 1).Logged();
    NodeDef& b = Def("B", 1).Logged();
    NodeDef& c = Def("C", 0).Logged();
    QxPipeline* pipeline = Chain(a.Get(), b.Get(), c.Get());
    // If init of B fails, A has not been touched and is missing from the log. B gets defterm but
    // no term, as its init did not finish, while C gets both. If config of A fails, all three were
    // initialised, and each gets term and defterm.
    const struct {
        const char* failure;
        std::vector<std::string> log;
    } cases[] = {
        {"init B",
         {"definit C", "init C", "definit B", "init B", "defterm B", "term C", "defterm C"}},
        {"config A",
         {"definit C", "init C", "definit B", "init B", "definit A", "init A", "config C",
          "config B", "config A", "term A", "defterm A", "term B", "defterm B", "term C",
          "defterm C"}},
    };
    // Both rounds use the same pipeline, so the second also shows that the first left it fit for
    // another try.
    for (const auto& x : cases) {
        test::CallLog().clear();
        NodeDef::Failures() = {x.failure};
        EXPECT_EQ(QxLockedPipeUnlock(pipeline), nullptr) << x.failure;
        EXPECT_EQ(test::CallLog(), x.log) << x.failure;
        EXPECT_TRUE(pipeline->locked);
        EXPECT_EQ(Graph(pipeline), "A>B B>C C");
        // The use counts of all three definitions are back at 0, though some nodes had already
        // been initialised.
        for (const NodeDef* def : {&a, &b, &c}) EXPECT_EQ(def->def.InputPipesCnt, 0);
    }
    // The list of failures is shared by all definitions and would fail the last unlock too.
    NodeDef::Failures().clear();
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    EXPECT_EQ(a.def.InputPipesCnt, 1);
}

// The unlock needs a new block for the packed layout. If that is refused, the old block must still
// be in place with the graph in it.
TEST_F(QxPipelineUnlockTest, NoMemoryLeavesThePipelineLocked) {
    QxPipeline* pipeline = Chain(Def("A", 1).Get(), Def("B", 0).Get());
    void* block = pipeline->superBlock;
    memory.allowed = 0;
    EXPECT_EQ(QxLockedPipeUnlock(pipeline), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    EXPECT_TRUE(pipeline->locked);
    EXPECT_EQ(pipeline->superBlock, block);
    EXPECT_EQ(Graph(pipeline), "A>B B");
    // With memory to be had again, the same pipeline unlocks without any repair.
    EXPECT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
}

// A pipeline has 32 cluster slots. What counts is how many clusters are in scope at the same node,
// not how many the pipeline uses in all.
TEST_F(QxPipelineUnlockTest, AThirtyThirdSlotFailsTheUnlock) {
    // S makes 32 clusters that B needs; A makes one more that C needs, so
    // 33 clusters pass through B at once.
    std::vector<QxClusterDefinition> clusters(33, QxClusterDefinition{"K", 0, 0});
    // All the clusters share the name K; they are told apart by their address, so they do not
    // count as duplicates.
    NodeDef& s = Def("S", 1);
    NodeDef& b = Def("B", 1);
    for (uint32_t k = 0; k < 32; ++k) {
        // Output 0 of S makes cluster k valid. B's need for it spans A as well, which lies between
        // them.
        s.Cluster(&clusters[k], qxCLREQ_DONTWANT).Validity(0, k, qxCLVALID_VALID);
        b.Cluster(&clusters[k], qxCLREQ_REQUIRED);
    }
    QxNodeDefinition* a = Def("A", 1).Cluster(&clusters[32], qxCLREQ_DONTWANT).Validity(0, 0, qxCLVALID_VALID).Get();
    QxNodeDefinition* c = Def("C", 0).Cluster(&clusters[32], qxCLREQ_REQUIRED).Get();
    QxPipeline* pipeline = Chain(s.Get(), a, b.Get(), c);
    EXPECT_EQ(QxLockedPipeUnlock(pipeline), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QX_DEP_OUTOFMEMORY);
    EXPECT_TRUE(pipeline->locked);
    // C was the only node that needed the last cluster. Without it that cluster takes no slot, and
    // the 32 needed by B just fit.
    ASSERT_EQ(QxLockedPipeDeleteNode(pipeline, &pipeline->nodes[3]), pipeline);
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->numClusterSlots, 32u);
}

// Private data is padded before the guard word is placed: 5 bytes take up 8, so the guard is found
// at offset 8.
TEST_F(QxPipelineUnlockTest, PrivateDataIsFollowedByItsGuardWord) {
    NodeDef& a = Def("A", 0);
    a.def.privateDataSize = 5;
    QxPipeline* pipeline = Chain(a.Get());
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    uint32_t guard;
    // Copied out as bytes, which avoids reading the private data through a pointer of another
    // type.
    std::memcpy(&guard, static_cast<unsigned char*>(pipeline->nodes[0].privateData) + 8, 4);
    EXPECT_EQ(guard, 0x4D534D53u);
    EXPECT_TRUE(Asserts().empty());
}

}  // namespace
