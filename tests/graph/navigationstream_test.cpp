// Navigation as a level meets it: two graphs carried by a level stream, a
// route searched over frames by the per-frame driver, a client walking the
// found path, and the path's nodes read until the graphs leave with their
// resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "graph/graphclient.h"
#include "graph/graphmanager.h"
#include "graph/pathsearcher.h"
#include "tests/framework/core/resourcemanager/resourcefixture.h"
#include "tests/support/graphfixtures.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These ids name the embedded assets. The guids inside the graph images are separate, and
// FindGraph and the neighbour links go by those.
const Guid kFieldId(0x6A0, 0, 0, 1);
const Guid kLaneId(0x6A0, 0, 0, 2);

// Returns one whole embedded-asset chunk, so the results can be joined end to end into a single
// stream.
Bytes Embedded(const char* name, const Guid& id, const Bytes& data) {
    test::AssetChunkFields fields;
    fields.name = name;
    fields.id = id;
    fields.type = "GRAPH";
    fields.filePath = std::string("graphs\\") + name;
    fields.location = "level";
    return test::ChunkStreamBuilder()
        .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID, test::EmbeddedAssetPayload(fields, std::string(data.begin(), data.end())))
        .Bytes();
}

class NavigationStream : public test::ResourceTest {
protected:
    // The resources go first, while the graph manager their graphs are registered with still
    // exists. The searcher goes next, before that manager, and the base fixture last.
    void TearDown() override {
        CResourceManager::RemoveAll();
        searcher.reset();
        graphs.reset();
        ResourceTest::TearDown();
    }

    DefaultIAllocator allocator;
    std::unique_ptr<GraphManager> graphs = std::make_unique<GraphManager>(&allocator, 100);
    // The 1 is the number of graphs a search may enter. The route must therefore finish inside the
    // field, which it can, because the one neighbour connection leaves from the goal node itself.
    std::unique_ptr<PathSearcher> searcher = std::make_unique<PathSearcher>(&allocator, 10, 10, 1, 1000, 50);
};

TEST_F(NavigationStream, ALevelsGraphsLoadAndASlicedSearchFinishesOverFrames) {
    // A 40 x 40 field whose far corner leads into a lane of five nodes.
    test::GraphImageBuilder field = test::GridGraph(Guid(0xF1E1D, 0, 0, 0), 40, 40);
    field.guids = {Guid(0x1A4E, 0, 0, 0)};
    field.neighbors = {0};
    field.neighborConnections = {{1599, 0, 0, 1.0f}};
    test::GraphImageBuilder lane = test::RowGraph(Guid(0x1A4E, 0, 0, 0), 5, 40.0f, false);
    Bytes chunks = Embedded("field", kFieldId, field.Build());
    const Bytes second = Embedded("lane", kLaneId, lane.Build());
    chunks.insert(chunks.end(), second.begin(), second.end());
    Write("level.str", test::StreamFileWriter().AddStored(chunks).Build().bytes);
    const HStream level = manager->QueueStream("level.str");
    ASSERT_TRUE(RunUntil([&] { return Status(level) == Stream::STREAM_STATUS_DISPATCHED; })) << Reports();

    ASSERT_EQ(graphs->GetGraphs().size(), 2u) << Reports();
    NavGraph* fieldGraph = graphs->FindGraph(Guid(0xF1E1D, 0, 0, 0));
    NavGraph* laneGraph = graphs->FindGraph(Guid(0x1A4E, 0, 0, 0));
    ASSERT_NE(fieldGraph, nullptr);
    // The field lies first in the stream and names its neighbour by guid, so the link must resolve
    // to a graph stored after it.
    EXPECT_EQ(fieldGraph->GetNeighborGraph(0), laneGraph);

    PathSearch* search = searcher->FindPath(GraphNodeHandle(fieldGraph, fieldGraph->GetNode(0)),
                                            GraphNodeHandle(fieldGraph, fieldGraph->GetNode(1599)), 0);
    ASSERT_NE(search, nullptr);
    // The updater is handed no searcher, so its tick handler has to find the one the fixture made.
    PathSearcherUpdater updater;
    int frames = 0;
    uint32_t status = 0;
    // FindPath itself runs a first slice of 50 expansions. The goal is 78 steps away, so at least
    // one tick is needed; the limit of 100 keeps a stuck search from hanging the test.
    while (!searcher->GetSearchStatus(search, &status) && frames < 100) {
        updater.HandleEvents(CMsg(iMsgRunningTick, uintptr_t(frames)));
        ++frames;
    }
    EXPECT_EQ(status, PATHSTATUS_FOUND);
    EXPECT_GE(frames, 1);
    NavPath* path = searcher->CreatePath(search);
    searcher->ReleaseSearch(search);
    ASSERT_NE(path, nullptr);
    // From (0, 0) to (39, 39) takes 39 + 39 = 78 one-metre steps, hence 79 nodes with the last at
    // index 78.
    EXPECT_EQ(path->GetNodeCount(), 79u);
    EXPECT_EQ(path->GetLength(), 78.0f);
    QvV3d end;
    ASSERT_TRUE(path->GetNodeHandle(78).GetPosition(&end));
    EXPECT_EQ(end.x, 39.0f);
    EXPECT_EQ(end.z, 39.0f);

    // A client walks the path, a metre a frame, to its end.
    GraphClient client;
    QvV3d start{0, 0, 0};
    client.SetPositionToNode(path, 0, &start, nullptr, true);
    client.SetScale(1.0f);
    uint32_t result = 1;
    int steps = 0;
    // A result of 1 means still walking and 2 means the end was reached. At scale 1 each update
    // covers one metre, so 78 metres take 78 updates.
    while (result == 1 && steps < 200) {
        result = client.Update(1.0f);
        ++steps;
    }
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(steps, 78);
    QvV3d last;
    ASSERT_TRUE(client.GetPreviousNode().GetPosition(&last));
    EXPECT_EQ(last.x, 39.0f);
    EXPECT_EQ(last.z, 39.0f);

    // The graphs leave with the level's resources; the path's handles read no graph.
    CResourceManager::RemoveAll();
    EXPECT_TRUE(graphs->GetGraphs().empty());
    // The path outlives its graphs: its handles turn invalid instead of dangling, and it can still
    // be released while the searcher lives.
    EXPECT_FALSE(path->GetNodeHandle(0).IsValid());
    searcher->ReleasePath(path);
}

}  // namespace
