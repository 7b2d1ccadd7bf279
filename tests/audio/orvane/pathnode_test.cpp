/*
 * Checks how a node index is turned into the next playable node: a branch is picked by control
 * value, passed through a redirect list and followed across steering nodes until a playable node
 * or -1 comes out. The map tests shape a small map, add it and then call the node functions inside
 * Entered, since those functions take node indices but no project. The last argument of
 * PATHI_resolvenode separates a look-ahead (0) from a committed walk (1), and the committed walk
 * is the one that may change the track, the event queue and the generator.
 */
#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

using PathNodeTest = OrvaneTest;

// Global because the callback is registered as a plain function, which can carry no state of its
// own. It outlives a test, so a test that reads it clears it first.
std::vector<std::pair<uint32_t, int>> g_nodeCalls;

void RecordNode(uint32_t mask, int node) { g_nodeCalls.emplace_back(mask, node); }

// Node 0: ranges {10..20 -> 1}, {15..30 -> 2}, {40..50 -> 3}, {60..70 -> -1}.
TEST_F(PathNodeTest, BranchChoiceTakesTheFirstRangeOrElseTheNearest) {
    struct Case {
        int control;
        int target;
    };
    // Outside the ranges, distance counts to the nearer end: 36 is 6 past 30 but 4 short of 40, so
    // it goes to 3, and 127 is 57 past 70.
    const Case cases[] = {
        {12, 1}, {17, 1},   // inside, and inside two ranges: the first
        {25, 2}, {35, 2},   // 35: 5 from 30 and 5 from 40, the earlier wins
        {36, 3}, {65, -1},  // a range to the end of the music stays -1
        {127, -1},          // nearest is 60..70
    };
    MusicMap map = SmallMap();
    map.nodes[0].branches = {{10, 20, 1}, {15, 30, 2}, {40, 50, 3}, {60, 70, -1}};
    map.nodes[2].branches = {};
    ASSERT_EQ(AddMap(map), 0);
    StreamTrack(kTrack0);
    Entered(kTrack0, [&] {
        for (const Case& c : cases) EXPECT_EQ(PATHI_choosebranch(0, c.control, 0), c.target) << c.control;
        EXPECT_EQ(PATHI_choosebranch(2, 5, 1), -1);  // no branches
        EXPECT_EQ(PATHI_choosebranch(-1, 5, 1), -1);
        EXPECT_EQ(PATHI_choosebranch(4, 5, 1), -1);  // numnodes is out of range
    });
    EXPECT_TRUE(Reported("( 1score      )  Dead end.\n"));
    EXPECT_TRUE(Reported("Bad node index 4\n"));
}

TEST_F(PathNodeTest, ARepeatNodeCountsDownItsLoopAndIsReArmedWhenPassedAgain) {
    MusicMap map = SmallMap();
    // 0 repeat 3 -> 1; 1 playable: control 0..63 -> 0 again, else -> 2.
    map.nodes[0] = {.index = -1, .repeat = 3, .branches = {{0, 127, 1}}};
    map.nodes[1].branches = {{1, 3, 1}, {0, 0, 2}};
    ASSERT_EQ(AddMap(map), 0);
    StreamTrack(kTrack0);
    PathTrack* track = Track(kTrack0);
    Entered(kTrack0, [&] {
        // Arming and the first choice happen in one pass: that choice saw 3.
        EXPECT_EQ(PATHI_resolvenode(-1, 0, 100, 1), 1);
        EXPECT_EQ(track->loopnode, 0);
        EXPECT_EQ(track->loopcount, 2);
        std::vector<int> seen;
        // The count is read before each choice because the choice lowers it. The choice made at 0
        // ends the loop and puts loopnode back to -1.
        for (int i = 0; i < 3; ++i) {
            seen.push_back(track->loopcount & 0x7F);
            PATHI_choosebranch(0, 100, 1);
        }
        EXPECT_EQ(seen, (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(track->loopnode, -1);
        EXPECT_EQ(PATHI_choosebranch(0, 100, 1), 1);  // the caller's control again
        // Walking into node 0 again arms the full 3 and spends one at once, so 2 is left, as on
        // the first walk.
        EXPECT_EQ(PATHI_resolvenode(-1, 0, 100, 1), 1);
        EXPECT_EQ(track->loopnode, 0);
        EXPECT_EQ(track->loopcount, 2);
    });
}

TEST_F(PathNodeTest, LookAheadChangesNothing) {
    MusicMap map = SmallMap();
    // 0 control (random) -> 4 repeat -> 5 event node -> 1 playable
    map.nodes[0].controlMode = 1;
    map.nodes[0].branches = {{0, 127, 4}};
    map.nodes.push_back({.index = -1, .repeat = 2, .branches = {{0, 127, 5}}});
    map.nodes.push_back({.index = -3, .word3 = 5, .branches = {{0, 127, 1}}});
    ASSERT_EQ(AddMap(map), 0);
    StreamTrack(kTrack0);
    PathTrack* track = Track(kTrack0);
    g_nodeCalls.clear();
    PATH_setcallbacks(RecordNode, nullptr, nullptr);
    Entered(kTrack0, [&] {
        // Draw once, then put the generator back. The next draw repeats this value unless the
        // look-ahead drew in between, provided the test starts with the generator in its reset
        // state.
        const uint32_t before = PATHI_random();
        PATHI_resetrandomfortest();
        EXPECT_EQ(PATHI_resolvenode(-1, 0, 10, 0), 1);
        EXPECT_EQ(PATHI_random(), before);  // no draw
        EXPECT_EQ(track->sectionnode, nullptr);
        EXPECT_EQ(track->loopnode, -1);
        EXPECT_EQ(g_path.projects[0]->queuelength, 0u);
        EXPECT_TRUE(g_nodeCalls.empty());

        // The same walk, committed: node 0 becomes the section node, node 4 arms its loop and node
        // 5 queues its event before node 1 is returned.
        EXPECT_EQ(PATHI_resolvenode(-1, 0, 10, 1), 1);
        EXPECT_EQ(track->sectionnode, g_path.current->map.Node(0));
        EXPECT_EQ(track->loopnode, 4);
        EXPECT_EQ(g_path.projects[0]->queuelength, 1u);
    });
    // Four nodes are passed but the callback runs once, with node 0.
    EXPECT_EQ(g_nodeCalls, (std::vector<std::pair<uint32_t, int>>{{0x11000000u, 0}}));
    EXPECT_TRUE(Reported("( 1score   )  trigger event = 5\n"));
}

TEST_F(PathNodeTest, RedirectEntriesChain) {
    MusicMap map = SmallMap();
    // Fills indices 4 to 9 with playable nodes, so that the redirect targets 5, 7 and 9 exist.
    for (int i = 4; i < 10; ++i) map.nodes.push_back({.index = 1, .branches = {{0, 127, 1}}});
    map.nodes[0].redirect = 1;
    map.nodes[0].branches = {{0, 127, 5}};
    map.redirectLists = {{MusicRedirect(5, 7), MusicRedirect(7, 9)}};
    ASSERT_EQ(AddMap(map), 0);
    StreamTrack(kTrack0);
    Entered(kTrack0, [] {
        EXPECT_EQ(PATHI_redirectnode(0, 5), 9);
        EXPECT_EQ(PATHI_redirectnode(0, 7), 9);
        EXPECT_EQ(PATHI_redirectnode(0, 6), 6);
        EXPECT_EQ(PATHI_redirectnode(-1, 5), 5);
        EXPECT_EQ(PATHI_redirectnode(1, 5), 5);
        // The branch of node 0 leads to 5, and the list of node 0 then carries it over 7 to 9.
        EXPECT_EQ(PATHI_resolvenode(0, 0, 0, 0), 9);
    });
}

TEST_F(PathNodeTest, ACycleOfSteeringNodesIsADeadEnd) {
    MusicMap map = SmallMap();
    map.nodes[0].branches = {{0, 127, 4}};
    map.nodes.push_back({.index = -2, .branches = {{0, 127, 0}}});  // random node back to 0
    ASSERT_EQ(AddMap(map), 0);
    StreamTrack(kTrack0);
    g_nodeCalls.clear();
    PATH_setcallbacks(RecordNode, nullptr, nullptr);
    Entered(kTrack0, [] {
        EXPECT_EQ(PATHI_resolvenode(1, 0, 0, 0), -1);
        EXPECT_EQ(PATHI_resolvenode(1, 0, 0, 1), -1);
    });
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // recorded.
    ASSERT_FALSE(g_nodeCalls.empty());
    EXPECT_EQ(g_nodeCalls.back(), (std::pair<uint32_t, int>{0x11000000u, -1}));
    EXPECT_EQ(PATH_control(kTrack0, 1), 0);  // the guard was released
}

TEST_F(PathNodeTest, SampleOffsetsOfPlayableNodesOnly) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    Entered(kTrack0, [] {
        EXPECT_EQ(PATHI_sampleoffset(2), 100u);
        EXPECT_EQ(PATHI_sampleoffset(0), 0u);
        EXPECT_EQ(PATHI_sampleoffset(4), 0u);
        EXPECT_EQ(PATHI_nodeinfo(-1), nullptr);
    });
    EXPECT_TRUE(Reported("PATHI_sampleoffset invalid node 4\n"));
}

// Known answers of the six-word generator, worked out independently from its
// definition: the unseeded state, and seed 155 with its single discard.
TEST_F(PathNodeTest, TheGeneratorAndItsSeedingDiscards) {
    std::vector<uint32_t> fromZero;
    for (int i = 0; i < 34; ++i) fromZero.push_back(PATHI_random());
    EXPECT_EQ(std::vector<uint32_t>(fromZero.begin(), fromZero.begin() + 3),
              (std::vector<uint32_t>{0x559A51EDu, 0x274EA7F5u, 0xE827F7E0u}));
    // Counting from 0, the draw after 32 discarded ones is element 32, which is why 34 draws are
    // enough above.
    PATHI_seedrandom(0);  // 32 discarded draws from the unseeded state
    EXPECT_EQ(PATHI_random(), fromZero[32]);
    // Both seeds fit 32 - seed / 5 discards: 32 for seed 0 and 1 for seed 155. The seed alters the
    // state as well as the position, so the result differs from the second unseeded draw,
    // 0x274EA7F5.
    PATHI_seedrandom(155);  // 155 / 5 = 31: one discarded draw
    EXPECT_EQ(PATHI_random(), 0x274EB4ACu);
}

}  // namespace
}  // namespace test
