/*
 * Compares the text that NavGraph::Dump writes with the full listing expected for the square
 * graph, and checks that routes without an end are left out. DumpOf builds the image, loads it,
 * captures the debug output while dumping and returns it as one string.
 */
#include <gtest/gtest.h>

#include <string>

#include "graph/navgraph.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/recording.h"

namespace {

std::string DumpOf(const test::GraphImageBuilder& builder) {
    test::AlignedImage image(builder.Build());
    NavGraph* graph = NavGraph::CreateFromImage("square", image.data(), image.size());
    // A refused image comes back as a word of its own, so a load failure shows up in the
    // comparison instead of a null pointer being used.
    if (graph == nullptr) return "refused";
    test::RecordingDebugMonitor monitor;
    graph->Dump();
    delete graph;
    return monitor.output;
}

TEST(GraphDump, EveryTableOfTheSquare) {
    const std::string expected = R"(4 nodes, 8 connections, 1 neighbors, 1 neighbor connections, flags = 0x00000001, prop instance = 2
neighbor 0 = {00000009-0000-0000-0000-000000000000}
node 0: x = 0.000000, y = 0.000000, z = 0.000000, flags = 0x0010, prop instance = 0, connections: 0..1
node 1: x = 10.000000, y = 0.000000, z = 0.000000, connections: 2..3
node 2: x = 10.000000, y = 0.000000, z = 10.000000, connections: 4..5, neighbor connections: 0..0
node 3: x = 0.000000, y = 0.000000, z = 10.000000, connections: 6..7
connection 0: 0 -> 1, len = 10.000000
connection 1: 0 -> 3, len = 10.000000
connection 2: 1 -> 0, len = 10.000000
connection 3: 1 -> 2, len = 10.000000, prop instance = 1
connection 4: 2 -> 1, len = 10.000000
connection 5: 2 -> 3, len = 10.000000
connection 6: 3 -> 2, len = 10.000000
connection 7: 3 -> 0, len = 10.000000, flags = 0x00000002
neighbor connection 0: 2 -> 1 (neighbor 0), len = 5.000000, flags = 0x00000004
0 -> 1: 0 1  
0 -> 2: 0 1 2  
0 -> 3: 0 3  
1 -> 0: 1 0  
1 -> 2: 1 2  
1 -> 3: 1 2 3  
2 -> 0: 2 1 0  
2 -> 1: 2 1  
2 -> 3: 2 3  
3 -> 0: 3 2 1 0  
3 -> 1: 3 2 1  
3 -> 2: 3 2  
property instance 0: property set = 0, instance offset = 0
	ATTR_FLOAT: hashedName = 0x00001111, value = 2.500000
property instance 1: property set = 1, instance offset = 4
	ATTR_INT32: hashedName = 0x00002222, value = -7
	ATTR_QVSGUID: hashedName = 0x00003333, value = {00000001-0002-0000-0300-000004000000}
	???: hashedName = 0x00004444
property instance 2: property set = 2, instance offset = 24
	ATTR_UINT32: hashedName = 0x00005555, value = 42
property set 0: property 0..0
property set 1: property 1..3
property set 2: property 4..4
property 0: hashedName = 0x00001111, offset = 0, type = 3
property 1: hashedName = 0x00002222, offset = 0, type = 1
property 2: hashedName = 0x00003333, offset = 4, type = 4
property 3: hashedName = 0x00004444, offset = 20, type = 9
property 4: hashedName = 0x00005555, offset = 0, type = 2
)";
    EXPECT_EQ(DumpOf(test::SquareGraph()), expected);
}

TEST(GraphDump, ARouteThatCyclesIsLeftOut) {
    test::GraphImageBuilder square = test::SquareGraph();
    // The route 0 -> 2 goes by node 1, so this one change makes both 0 -> 2 and 1 -> 2 circle
    // between the two nodes.
    square.SetNextHop(1, 2, 1);  // 1 -> 0, and 0 -> 1 again
    const std::string text = DumpOf(square);
    // The colon matters: connection lines also contain a pair such as 1 -> 2, but followed by a
    // comma.
    EXPECT_EQ(text.find("0 -> 2:"), std::string::npos);
    EXPECT_EQ(text.find("1 -> 2:"), std::string::npos);
    // A route that still works must be present, or a refused image would pass the two checks
    // above.
    EXPECT_NE(text.find("0 -> 1: 0 1  \n"), std::string::npos);
}

}  // namespace
