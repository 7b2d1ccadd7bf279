/*
 * Exercises the pipeline API with GoogleTest: opening and closing the module, editing the nodes
 * and paths of a locked pipeline, changing definitions, cloning, searching and inserting debug
 * nodes. The tests make definitions with Def, join them with Chain and compare the result with
 * Graph, which writes a pipeline as text. There "A>B>-" is a node A whose first output leads to B
 * and whose second is free, while a node without outputs is its bare name. Most edits need a
 * locked pipeline, so tests that unlock one either lock it again or check that the edit is
 * refused. Failures are read back through debug.reports and PendingError, and memory.allowed
 * decides when allocations start to fail.
 */
#include "vandre/src/pipe/p2/qxpipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/vandre/src/pipe/p2/qxpipefixture.h"

namespace {

using test::NodeDef;

class QxPipelineTest : public test::PipelineTest {};

// The fixture has already opened the module, so a further open is refused, and the failure cases
// can run only after a close.
TEST_F(QxPipelineTest, ModuleOpenReportsWhatItCouldNotCreate) {
    ASSERT_NE(QxHeapGetGlobalHeap(), nullptr);
    EXPECT_EQ(QxHeapGetGlobalHeap()->superBlockSize, 4096u);
    EXPECT_EQ(_qxPipelineGlobals()->maxNodesPerPipe, 64u);
    EXPECT_FALSE(_qxPipelineOpen());  // already open

    ASSERT_TRUE(_qxPipelineClose());
    // The number of allocations granted picks the step that fails. With 0 the heap itself cannot
    // be made; 3 are enough to get past the heap, and the open then stops at the freelist.
    const struct {
        int32_t allowed;
        const char* message;
    } cases[] = {{0, "Could not create global pipeline heap."},
                 {3, "Could not create QxPipeline freelist."}};
    for (const auto& c : cases) {
        debug.reports.clear();
        memory.allowed = c.allowed;
        EXPECT_FALSE(_qxPipelineOpen());
        memory.allowed = -1;
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, c.message)) << c.message;
        // A failed open has to undo its own work: even the case that got as far as the freelist
        // leaves no global heap, so the next round starts from a closed module.
        EXPECT_EQ(QxHeapGetGlobalHeap(), nullptr);
    }
    debug.reports.clear();
    // The module is still closed here, so create has no freelist to draw from and must report an
    // error instead of using one.
    EXPECT_EQ(QxPipelineCreate(), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "You cannot create pipelines until after Vandre Graphics "
                                         "has been started with QvEngineStart"));
    // Opened again so that the test ends in the state in which it began.
    EXPECT_TRUE(_qxPipelineOpen());
}

// Shows the create path in which the freelist has nothing left to give. The list is cut down to
// sizes 1 and 0, one pipeline uses it up, and the next one needs an allocation that is refused.
TEST_F(QxPipelineTest, CreateFailsWithNoMemory) {
    memory.allowed = 0;
    _qxPipelineSetFreeListSizes(1, 0);
    // Closing has to succeed while allocations are refused. The new sizes were set before it, so
    // the open that follows works with them.
    ASSERT_TRUE(_qxPipelineClose());
    memory.allowed = -1;
    ASSERT_TRUE(_qxPipelineOpen());
    QxPipeline* first = Pipeline();
    ASSERT_NE(first, nullptr);
    // The first pipeline came out of the small list. From here a second one can be had only by
    // allocating.
    memory.allowed = 0;
    EXPECT_EQ(QxPipelineCreate(), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    // The sizes belong to the module and not to this fixture, so 64 and 1 are put back for later
    // opens.
    _qxPipelineSetFreeListSizes(64, 1);
}

// A fragment links each of its nodes to the next through the first output and returns the index of
// its first node. The argument list ends at the null pointer.
TEST_F(QxPipelineTest, FragmentsChainTheirNodesOnly) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxNodeDefinition* b = Def("B", 2).Get();
    QxNodeDefinition* c = Def("C", 1).Get();
    QxPipeline* pipeline = QxPipelineLock(Pipeline());
    // 99 is not an index that either call returns, so the checks show that the value was really
    // written.
    uint32_t first = 99;
    ASSERT_EQ(QxLockedPipeAddFragment(pipeline, &first, a, b, c, nullptr), pipeline);
    EXPECT_EQ(first, 0u);
    // Three nodes are there already, so this fragment starts at index 3. C at index 2 keeps its
    // free output, as a new fragment is not joined to the one before it.
    ASSERT_EQ(QxLockedPipeAddFragment(pipeline, &first, a, c, nullptr), pipeline);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(Graph(pipeline), "A>B B>C>- C>- A>C C>-");
}

// Each failing call must leave the pipeline with the two nodes it had, whether it fails on its
// arguments, on the node limit or halfway through linking.
TEST_F(QxPipelineTest, FragmentFailuresKeepTheFormerNodes) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxNodeDefinition* terminal = Def("T", 0).Get();
    QxPipeline* pipeline = Chain(a, a);

    EXPECT_EQ(QxLockedPipeAddFragment(nullptr, nullptr, a, nullptr), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NULLP);
    // The first null ends the list, so this call names no node at all. That is reported as a
    // message.
    EXPECT_EQ(QxLockedPipeAddFragment(pipeline, nullptr, nullptr), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "No nodes specified to add!"));

    std::vector<QxNodeDefinition*> many(63, a);
    debug.reports.clear();
    // Two nodes exist and the limit is 64, so 62 more would fit. This list is longer than that,
    // and the call is refused as a whole: numNodes stays 2 instead of filling up to the limit.
    EXPECT_EQ(QxLockedPipeAddFragment(pipeline, nullptr, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                                      a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                                      a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                                      a, a, a, a, a, a, a, a, a, nullptr),
              nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QX_PIPELINETOOMANYNODES);
    EXPECT_EQ(pipeline->numNodes, 2u);

    // A node without outputs cannot lead on: the whole fragment goes again.
    EXPECT_EQ(QxLockedPipeAddFragment(pipeline, nullptr, a, terminal, a, nullptr), nullptr);
    // T has no output that could lead to the last A. The nodes made for this fragment are taken
    // out again, and the second old node still has its free output.
    EXPECT_EQ(Graph(pipeline), "A>A A>-");
    EXPECT_TRUE(Reported(qvDEBUGMESSAGE, "Failed to create and link all nodes in new fragment"));

    // A pipeline straight from Pipeline() has not been locked, and adding to it is an error of its
    // own.
    QxPipeline* unlocked = Pipeline();
    EXPECT_EQ(QxLockedPipeAddFragment(unlocked, nullptr, a, nullptr), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QX_UNLOCKEDPIPE);
}

// A definition with 33 outputs or 33 clusters of interest is one over what a node may have. It is
// refused when the node is added, before it takes up a place in the pipeline.
TEST_F(QxPipelineTest, NodeLimitsAreCheckedAtCreation) {
    NodeDef& wide = Def("W", 33);
    NodeDef& curious = Def("Q", 0);
    std::vector<QxClusterDefinition> clusters(33);
    // The definition holds pointers to these elements. The vector gets its full size at
    // construction and is not grown later, which keeps the addresses valid.
    for (auto& cluster : clusters) curious.Cluster(&cluster, qxCLREQ_OPTIONAL);
    QxPipeline* pipeline = QxPipelineLock(Pipeline());
    const struct {
        QxNodeDefinition* definition;
        int32_t code;
    } cases[] = {{wide.Get(), E_QX_NODETOOMANYOUTPUTS},
                 {curious.Get(), E_QX_NODETOOMANYCLUSTERSOFINTEREST}};
    for (const auto& c : cases) {
        EXPECT_EQ(QxLockedPipeAddFragment(pipeline, nullptr, c.definition, nullptr), nullptr);
        EXPECT_EQ(PendingError().errorCode, c.code);
        EXPECT_EQ(pipeline->numNodes, 0u);
    }

    // The limit is read when the module opens; a later change is only reported.
    _qxPipelineMaxNodes = 10;
    debug.reports.clear();
    // The add succeeds although the variable now says 10, because the pipeline goes on using the
    // limit of 64 taken at open.
    EXPECT_NE(QxLockedPipeAddFragment(pipeline, nullptr, Def("A", 1).Get(), nullptr), nullptr);
    // Restored before the check, since the variable is global and would reach the tests that
    // follow.
    _qxPipelineMaxNodes = 64;
    EXPECT_TRUE(OnlyReport(
        qvDEBUGMESSAGE, "_qxPipelineMaxNodes should only be changed BEFORE initializing Vandre!"));
}

// An output slot holds the index of the node it leads to, or qxPIPELINEUNCONNECTED. Adding a path
// needs a free slot, deleting one needs the node to which the slot really leads, and both slot and
// node must belong to the pipeline passed in.
TEST_F(QxPipelineTest, PathsConnectOnlyFreeSlotsOfThePipeline) {
    QxNodeDefinition* a = Def("A", 2).Get();
    QxNodeDefinition* b = Def("B", 1).Get();
    QxPipeline* pipeline = Chain(a, b);
    QxPipeline* other = Chain(b);
    // Chain has linked the first output of A to B, so this slot holds 1.
    uint32_t* used = QxPipelineNodeFindOutputByIndex(&pipeline->nodes[0], 0);
    EXPECT_EQ(QxLockedPipeAddPath(pipeline, used, &pipeline->nodes[0]), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Path already in use, use QxLockedPipeDeletePath()"));
    // The refused call has not redirected the slot to node 0.
    EXPECT_EQ(*used, 1u);

    // Outputs can also be found by name; the second output of A is "A.out1" and is still free.
    uint32_t* free = QxPipelineNodeFindOutputByName(&pipeline->nodes[0], "A.out1");
    ASSERT_EQ(free, &pipeline->nodes[0].outputs[1]);
    // A node or a slot of another pipeline is refused.
    EXPECT_EQ(QxLockedPipeAddPath(pipeline, free, &other->nodes[0]), nullptr);
    // This slot is free too, but it lies in the other pipeline and so cannot start a path here.
    EXPECT_EQ(QxLockedPipeAddPath(pipeline, other->nodes[0].outputs, &pipeline->nodes[1]), nullptr);
    EXPECT_EQ(QxLockedPipeAddPath(pipeline, free, QxPipelineNodeFindInput(&pipeline->nodes[1])),
              pipeline);
    // The slot leads to node 1, so naming node 0 as its end is refused. The next call names the
    // right node and frees the slot.
    EXPECT_EQ(QxLockedPipeDeletePath(pipeline, used, &pipeline->nodes[0]), nullptr);
    EXPECT_EQ(QxLockedPipeDeletePath(pipeline, used, &pipeline->nodes[1]), pipeline);
    // What remains is the path from the second output, which shows that deleting the first one
    // left its neighbour alone.
    EXPECT_EQ(Graph(pipeline), "A>->B B>-");
}

// Nodes are stored without gaps, so removing one moves the later ones down, and every stored index
// to them, in outputs and in the entry point, has to follow.
TEST_F(QxPipelineTest, DeletingAndReplacingRenumberOutputsAndTheEntryPoint) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxNodeDefinition* b = Def("B", 1).Get();
    QxNodeDefinition* c = Def("C", 1).Get();
    QxNodeDefinition* d = Def("D", 2).Get();
    // Every case starts from A>B>C at indices 0, 1 and 2. Deleting B moves C to 1, so an entry
    // point of 2 becomes 1; if B was itself the entry, none is left. A replacement is added at the
    // end before the old node goes: replacing A with D gives B, C, D, with the entry following D
    // to index 2. D takes over A's path to B, and its second output stays free.
    const struct {
        const char* action;
        uint32_t node;
        uint32_t entryBefore;
        const char* graph;
        uint32_t entryAfter;
    } cases[] = {
        {"delete", 1, 2, "A>- C>-", 1},
        {"delete", 1, 1, "A>- C>-", qxPIPELINEUNCONNECTED},
        {"delete", 2, 0, "A>B B>-", 0},
        {"replace", 0, 0, "B>C C>- D>B>-", 2},
        {"replace", 1, 2, "A>D C>- D>C>-", 1},
    };
    for (const auto& c2 : cases) {
        QxPipeline* pipeline = Chain(a, b, c);
        QxLockedPipeSetEntryPoint(pipeline, &pipeline->nodes[c2.entryBefore]);
        if (std::string(c2.action) == "delete")
            ASSERT_EQ(QxLockedPipeDeleteNode(pipeline, &pipeline->nodes[c2.node]), pipeline);
        else
            ASSERT_EQ(QxLockedPipeReplaceNode(pipeline, &pipeline->nodes[c2.node], d), pipeline);
        EXPECT_EQ(Graph(pipeline), c2.graph) << c2.action << c2.node;
        EXPECT_EQ(pipeline->entryPoint, c2.entryAfter) << c2.action << c2.node;
        // Moving node records must not mix up the areas they point to. In the editable layout the
        // node at index i owns the 32 output slots from 32 * i and the sort record i, so node 2
        // starts at slot 64.
        for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
            EXPECT_EQ(pipeline->nodes[i].outputs, pipeline->nodes[0].outputs + 32 * i);
            EXPECT_EQ(pipeline->nodes[i].topSortData, pipeline->nodes[0].topSortData + i);
        }
    }
}

// A request must not alter the definition passed in, which other nodes may share. The node gets an
// editable copy of its own with the cluster added to it.
TEST_F(QxPipelineTest, RequestingAClusterClonesTheDefinitionOnce) {
    QxNodeDefinition* a = Def("A", 2).Cluster(&clusterX, qxCLREQ_REQUIRED).Get();
    QxPipeline* pipeline = Chain(a);
    QxPipelineNode* node = &pipeline->nodes[0];
    // The three counters are taken after Chain, so that only the work of the calls below is
    // measured.
    const size_t before = memory.allocations.size();
    const size_t liveBefore = memory.live.size();
    const size_t freesBefore = memory.frees;
    ASSERT_EQ(QxPipelineNodeRequestCluster(pipeline, node, &clusterY), pipeline);
    // Y is known from the request just made and X from the original definition. Both are refused
    // as duplicates.
    EXPECT_EQ(QxPipelineNodeRequestCluster(pipeline, node, &clusterY), nullptr);
    EXPECT_EQ(QxPipelineNodeRequestCluster(pipeline, node, &clusterX), nullptr);
    // One block holds the whole copy, and the two refused requests have allocated nothing.
    EXPECT_EQ(memory.allocations.size(), before + 1);

    const QxNodeDefinition* copy = node->nodeDef;
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->editable, 1u);
    EXPECT_STREQ(copy->name, "A");
    ASSERT_EQ(copy->io.numClustersOfInterest, 2u);
    // The new cluster goes behind the existing ones, so X keeps index 0 and the indices in use
    // stay right.
    EXPECT_EQ(copy->io.clustersOfInterest[1].clusterDef, &clusterY);
    EXPECT_EQ(copy->io.inputRequirements[0], qxCLREQ_REQUIRED);
    // A requested cluster is only optional. It does not make the pipeline fail when nothing
    // supplies it.
    EXPECT_EQ(copy->io.inputRequirements[1], qxCLREQ_OPTIONAL);
    EXPECT_STREQ(copy->io.outputs[1].name, "A.out1");
    // The validity tables grow with the cluster list; the added entry starts out with the default
    // of its output.
    EXPECT_EQ(copy->io.outputs[1].clusterValidity[1], copy->io.outputs[1].defaultValidity);

    // Replacing the cluster clones again and frees the unused first copy.
    ASSERT_EQ(QxPipelineNodeReplaceCluster(pipeline, node, &clusterY, &clusterZ), pipeline);
    // Read through the node again and not through copy, because the replace gives the node a new
    // definition.
    EXPECT_EQ(node->nodeDef->io.clustersOfInterest[1].clusterDef, &clusterZ);
    // Y is no longer in the list after the first replace, so there is nothing left to exchange.
    EXPECT_EQ(QxPipelineNodeReplaceCluster(pipeline, node, &clusterY, &clusterZ), nullptr);
    // Live blocks must have grown by allocations less frees, so a block lost or released twice
    // would upset the balance.
    EXPECT_EQ(memory.live.size() - liveBefore,
              memory.allocations.size() - before - (memory.frees - freesBefore));
}

// Init data lives in blocks apart from the super block, one for each node that has some, and
// destroying the pipeline has to release them all.
TEST_F(QxPipelineTest, DestroyingALockedPipelineFreesEachInitDataOnce) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxPipeline* pipeline = Chain(a, a, a, a, a);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_NE(QxPipelineNodeCreateInitData(&pipeline->nodes[i], 16 + i), nullptr);
    // Replacing init data frees the old one.
    ASSERT_NE(QxPipelineNodeCreateInitData(&pipeline->nodes[2], 8), nullptr);
    EXPECT_EQ(QxPipelineNodeGetInitData(&pipeline->nodes[2]), pipeline->nodes[2].initializationData);
    // The pointers are gathered after the replacement at node 2 and before the destroy, while the
    // pipeline can still be read.
    std::vector<void*> owned = {pipeline->superBlock};
    for (uint32_t i = 0; i < 5; ++i) owned.push_back(pipeline->nodes[i].initializationData);
    // The test destroys this pipeline itself, so the fixture must no longer keep it for its own
    // cleanup.
    Forget(pipeline);
    _qxPipelineDestroy(pipeline);
    // A second free of any of them would stop the sanitised run.
    for (void* block : owned) EXPECT_EQ(memory.live.count(block), 0u);
}

// The search begins behind the start node, or at index 0 when there is none, which lets a caller
// step through all matches by passing in the last one found.
TEST_F(QxPipelineTest, FindNodeByNameSearchesAfterTheStartNode) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxNodeDefinition* b = Def("B", 1).Get();
    QxPipeline* pipeline = Chain(a, b, a);
    QxPipeline* other = Chain(a);
    // Starts at a value that no search returns, so each check shows that the index was written.
    int32_t index = 7;
    EXPECT_EQ(QxPipelineFindNodeByName(pipeline, "A", nullptr, &index), &pipeline->nodes[0]);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(QxPipelineFindNodeByName(pipeline, "A", &pipeline->nodes[0], &index), &pipeline->nodes[2]);
    EXPECT_EQ(index, 2);
    // Node 2 is the last one. A search that runs off the end returns null and sets the index to
    // -1.
    EXPECT_EQ(QxPipelineFindNodeByName(pipeline, "A", &pipeline->nodes[2], &index), nullptr);
    EXPECT_EQ(index, -1);
    // The start node must belong to the searched pipeline; one from elsewhere ends the search with
    // no match, though B exists here.
    EXPECT_EQ(QxPipelineFindNodeByName(pipeline, "B", &other->nodes[0], &index), nullptr);
    // The index pointer may be null when the caller needs only the node.
    EXPECT_EQ(QxPipelineFindNodeByName(pipeline, "Z", nullptr, nullptr), nullptr);
    EXPECT_EQ(QxPipelineFindNodeByIndex(pipeline, 2), &pipeline->nodes[2]);
    // Three nodes give the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(QxPipelineFindNodeByIndex(pipeline, 3), nullptr);
}

TEST_F(QxPipelineTest, NodeQueriesAndMessages) {
    NodeDef& a = Def("A", 3);
    // Answers with the sum of its two numbers, so that the result 42 for 40 and 2 proves that both
    // arrived and that the return value came back.
    a.def.configMsgHandler = [](QxPipelineNode*, uint32_t msg, uint32_t intParam, void*) {
        return static_cast<int32_t>(msg + intParam);
    };
    QxNodeDefinition* b = Def("B", 0).Get();
    QxPipeline* pipeline = Chain(a.Get(), b);
    QxPipelineNode* node = &pipeline->nodes[0];
    // Chain linked output 0 to B, and this links output 2 as well. Output 1 stays free between
    // them.
    QxLockedPipeAddPath(pipeline, &node->outputs[2], &pipeline->nodes[1]);

    std::vector<uint32_t> visited;
    // Has no captures, so it converts to a plain function pointer; the vector travels through the
    // data argument instead. Nodes lie in one array, so the difference of the pointers is the
    // distance in indices.
    auto visit = [](QxPipelineNode* from, QxPipelineNode* to, void* data) -> QxPipelineNode* {
        static_cast<std::vector<uint32_t>*>(data)->push_back(static_cast<uint32_t>(to - from));
        return from;
    };
    EXPECT_EQ(QxPipelineNodeForAllConnectedOutputs(node, pipeline, visit, &visited), node);
    // Two visits, each one node ahead: the free output is skipped without ending the walk, and B
    // is visited once for each path to it.
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(QxPipelineNodeForAllConnectedOutputs(node, pipeline, nullptr, nullptr), nullptr);

    EXPECT_EQ(QxPipelineNodeSendConfigMsg(node, 40, 2, nullptr), 42);
    // B has no handler, which counts as 0, while a null node gives -1. A handler may return the
    // same values.
    EXPECT_EQ(QxPipelineNodeSendConfigMsg(&pipeline->nodes[1], 40, 2, nullptr), 0);
    EXPECT_EQ(QxPipelineNodeSendConfigMsg(nullptr, 40, 2, nullptr), -1);
    EXPECT_EQ(QxPipelineNodeFindOutputByIndex(node, 3), nullptr);
    EXPECT_EQ(QxPipelineNodeFindOutputByName(node, "nope"), nullptr);
    EXPECT_EQ(QxPipelineClusterGetCreationAttributes(nullptr), 0xFFFFFFFFu);
}

// Unlocking packs the pipeline and locking has to spread it out again, so that nodes can be added
// or changed as before. Locking also ends the nodes' active state through their term callbacks.
TEST_F(QxPipelineTest, LockingAgainRestoresTheEditableLayout) {
    NodeDef& a = Def("A", 2).Logged();
    NodeDef& b = Def("B", 1).Logged();
    QxPipeline* pipeline = Chain(a.Get(), b.Get());
    ASSERT_NE(QxPipelineNodeCreateInitData(&pipeline->nodes[1], 4), nullptr);
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    EXPECT_EQ(QxPipelineNodeCreateInitData(&pipeline->nodes[1], 4), nullptr);  // unlocked
    // Drops the init calls logged by the unlock, leaving just what the lock does.
    test::CallLog().clear();

    ASSERT_EQ(QxPipelineLock(pipeline), pipeline);
    // Locking a locked pipeline returns it and does nothing more; otherwise the term calls would
    // appear twice in the log.
    EXPECT_EQ(QxPipelineLock(pipeline), pipeline);
    EXPECT_EQ(test::CallLog(),
              (std::vector<std::string>{"term A", "defterm A", "term B", "defterm B"}));
    EXPECT_EQ(Graph(pipeline), "A>B>- B>-");
    // The definition counts the unlocked pipelines that use it, so the count falls back to 0 here.
    EXPECT_EQ(a.def.InputPipesCnt, 0);
    // Each output area holds the node's outputs and nothing beyond them.
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t k = pipeline->nodes[i].numOutputs; k < QXNODEMAXOUTPUTS; ++k)
            EXPECT_EQ(pipeline->nodes[i].outputs[k], qxPIPELINEUNCONNECTED) << i << ' ' << k;
    // Init data outlives both changes of layout, whereas the cluster references exist only while
    // the pipeline is unlocked.
    EXPECT_EQ(pipeline->nodes[1].initializationSize, 4u);
    EXPECT_EQ(pipeline->nodes[0].slotClusterRefs, nullptr);
    EXPECT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
}

// Cloning works on an unlocked pipeline. Nodes and init data are copied, plain definitions are
// shared and counted, and definitions copied for one node are copied once more.
TEST_F(QxPipelineTest, CloneCopiesNodesAndInitDataAndSharesDefinitions) {
    NodeDef& a = Def("A", 1).Logged();
    NodeDef& b = Def("B", 0).Logged();
    QxPipeline* pipeline = Chain(a.Get(), b.Get());
    pipeline->pluginId = 0x120;
    pipeline->pluginData = 7;
    // Four bytes take in the terminating zero, so the copy can later be compared as a string.
    std::memcpy(QxPipelineNodeCreateInitData(&pipeline->nodes[0], 4), "abc", 4);
    EXPECT_EQ(QxPipelineClone(pipeline), nullptr);  // locked
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);

    QxPipeline* clone = QxPipelineClone(pipeline);
    ASSERT_NE(clone, nullptr);
    Forget(clone);
    EXPECT_FALSE(clone->locked);
    EXPECT_EQ(clone->pluginId, 0x120u);
    EXPECT_EQ(clone->pluginData, 7u);
    EXPECT_EQ(Graph(clone), "A>B B");
    EXPECT_EQ(clone->nodes[0].nodeDef, &a.def);
    // The source and the clone are both unlocked and both use A, which makes two.
    EXPECT_EQ(a.def.InputPipesCnt, 2);
    // Equal contents in separate blocks: each pipeline frees its own init data, so sharing it
    // would free it twice.
    EXPECT_NE(clone->nodes[0].initializationData, pipeline->nodes[0].initializationData);
    EXPECT_STREQ(static_cast<char*>(clone->nodes[0].initializationData), "abc");
    _qxPipelineDestroy(clone);
    // Destroying the clone gives back its own use of A and leaves that of the source.
    EXPECT_EQ(a.def.InputPipesCnt, 1);

    // A definition copy of the source is copied again for the clone: both
    // pipelines, locked, free their own.
    ASSERT_EQ(QxPipelineLock(pipeline), pipeline);
    ASSERT_EQ(QxPipelineNodeRequestCluster(pipeline, &pipeline->nodes[1], &clusterX), pipeline);
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);
    QxPipeline* second = QxPipelineClone(pipeline);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->nodes[1].nodeDef, pipeline->nodes[1].nodeDef);
    EXPECT_EQ(second->nodes[1].nodeDef->io.clustersOfInterest[0].clusterDef, &clusterX);
    ASSERT_EQ(QxPipelineLock(second), second);
    ASSERT_EQ(QxPipelineLock(pipeline), pipeline);
    _qxPipelineDestroy(second);

    // A pipeline without nodes has no super block, and its clone must manage without one too.
    QxPipeline* empty = Pipeline();
    QxPipeline* emptyClone = QxPipelineClone(empty);
    ASSERT_NE(emptyClone, nullptr);
    EXPECT_EQ(emptyClone->superBlock, nullptr);
    _qxPipelineDestroy(emptyClone);
}

// The insert checks its arguments one after the other and reports the first that fails, with
// nothing changed.
TEST_F(QxPipelineTest, DebugNodeArgumentMessages) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxNodeDefinition* debugDef = Def("Debug", 1).Get();
    QxPipeline* pipeline = Chain(a, a, a);
    QxPipeline* other = Chain(a);
    QxPipelineNode* n = pipeline->nodes;
    QxPipelineNode* foreign = other->nodes;
    // Each row breaks one thing. A null before node is allowed only in front of the entry, and
    // n[1] is not the entry. A null after node is allowed only behind a terminal node, and n[0]
    // leads on to n[1]. In the last row both nodes belong to the pipeline, but n[0] does not lead
    // to n[2].
    const struct {
        QxPipeline* pipeline;
        QxPipelineNode* before;
        QxPipelineNode* after;
        QxNodeDefinition* definition;
        const char* message;
    } cases[] = {
        {nullptr, &n[0], &n[1], debugDef, "pipeline pointer NULL"},
        {pipeline, &n[0], &n[1], nullptr, "debug node definition pointer NULL"},
        {pipeline, nullptr, nullptr, debugDef, "both before and after node pointers NULL"},
        {pipeline, nullptr, &n[1], debugDef,
         "before node NULL, but after node not the start of the pipeline"},
        {pipeline, foreign, &n[1], debugDef, "before node not a member of specified pipeline!"},
        {pipeline, &n[0], nullptr, debugDef, "after node NULL, but before node not a terminal node"},
        {pipeline, &n[0], foreign, debugDef, "after node not a member of specified pipeline!"},
        {pipeline, &n[0], &n[2], debugDef, "after node not an output of before node"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, since OnlyReport expects a single report.
        debug.reports.clear();
        EXPECT_EQ(QxPipelineInsertDebugNode(c.pipeline, c.before, c.after, c.definition), nullptr);
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Debug node insert: " + std::string(c.message)))
            << c.message;
    }
    EXPECT_EQ(Graph(pipeline), "A>A A>A A>-");
}

// Covers the three places for a debug node: between two nodes, before the entry and after the last
// node. The pipeline is unlocked throughout, and each insert hands it back unlocked and sorted.
TEST_F(QxPipelineTest, DebugNodeGoesBetweenTwoNodesWithTheirClusters) {
    QxNodeDefinition* a = Def("A", 1).Cluster(&clusterX, qxCLREQ_DONTWANT).Validity(0, 0, qxCLVALID_VALID).Get();
    QxNodeDefinition* b = Def("B", 1).Cluster(&clusterX, qxCLREQ_REQUIRED).Get();
    QxNodeDefinition* debugDef = Def("Debug", 1).Get();
    QxPipeline* pipeline = Chain(a, b);
    ASSERT_EQ(QxLockedPipeUnlock(pipeline), pipeline);

    ASSERT_EQ(QxPipelineInsertDebugNode(pipeline, &pipeline->nodes[0], &pipeline->nodes[1], debugDef),
              pipeline);
    EXPECT_FALSE(pipeline->locked);
    EXPECT_EQ(Graph(pipeline), "A>Debug Debug>B B>-");
    // The debug node sees the cluster that passes it.
    ASSERT_NE(QxPipelineNodeGetPipelineCluster(&pipeline->nodes[1], 0), nullptr);
    // The definition of the debug node names no cluster itself, so finding X at index 0 means the
    // insert added it from the path between A and B.
    EXPECT_EQ(QxPipelineNodeGetPipelineCluster(&pipeline->nodes[1], 0)->clusterDef, &clusterX);

    // In front of the entry, the debug node becomes the entry.
    ASSERT_EQ(QxPipelineInsertDebugNode(pipeline, nullptr, &pipeline->nodes[0], debugDef), pipeline);
    EXPECT_EQ(Graph(pipeline), "Debug>A A>Debug Debug>B B>-");
    // After the last node.
    ASSERT_EQ(QxPipelineInsertDebugNode(pipeline, &pipeline->nodes[3], nullptr, debugDef), pipeline);
    EXPECT_EQ(Graph(pipeline), "Debug>A A>Debug Debug>B B>Debug Debug>-");
}

// Calls with null, foreign or unlocked arguments must return null and leave both pipelines as they
// were.
TEST_F(QxPipelineTest, BrokenArgumentsChangeNothing) {
    QxNodeDefinition* a = Def("A", 1).Get();
    QxPipeline* pipeline = Chain(a, a);
    QxPipeline* unlocked = Chain(a);
    ASSERT_EQ(QxLockedPipeUnlock(unlocked), unlocked);
    // A zeroed node on the stack lies outside the node array of either pipeline.
    QxPipelineNode foreign{};
    // Each entry wraps one call and yields true when it was refused, so that functions with
    // different signatures can share the loop below.
    const std::function<bool()> calls[] = {
        [&] { return QxLockedPipeDeleteNode(pipeline, &foreign) == nullptr; },
        [&] { return QxLockedPipeDeleteNode(unlocked, &unlocked->nodes[0]) == nullptr; },
        [&] { return QxLockedPipeReplaceNode(pipeline, &pipeline->nodes[0], nullptr) == nullptr; },
        [&] { return QxLockedPipeSetEntryPoint(pipeline, &foreign) == nullptr; },
        [&] { return QxLockedPipeGetEntryPoint(unlocked) == nullptr; },
        [&] { return QxPipelineNodeRequestCluster(unlocked, &unlocked->nodes[0], &clusterX) == nullptr; },
        [&] { return QxPipelineNodeRequestCluster(pipeline, &pipeline->nodes[0], nullptr) == nullptr; },
        [&] { return QxPipelineNodeCreateInitData(nullptr, 4) == nullptr; },
        [&] { return QxPipelineLock(nullptr) == nullptr; },
        [&] { return QxPipelineFindNodeByName(nullptr, "A", nullptr, nullptr) == nullptr; },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        debug.reports.clear();
        EXPECT_TRUE(calls[i]()) << i;
        // The asserts exist only in builds that report checks. There, each bad call must raise
        // exactly one.
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(Asserts().size(), 1u) << i;
        }
    }
    EXPECT_EQ(Graph(pipeline), "A>A A>-");
    EXPECT_EQ(Graph(unlocked), "A>-");
    // The refused replace and request have not given the node another definition either.
    EXPECT_EQ(pipeline->nodes[0].nodeDef, a);
}

}  // namespace
