// The graphs' debug display: its menu page, the graphs drawn near the camera
// (colours, arrows, neighbour targets), node visibility, and what draws
// nothing. Drawings are read from the debug-drawing records.
#include "graph/graphdebug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "graph/graphmanager.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/debugmenuholder.h"

namespace {

// Three decimals keep float noise out of the text comparisons, so 0.9250001 still reads as 0.925.
// The sign survives rounding, though: a tiny negative value prints as "-0.000" and does not match
// "0.000".
std::string Point(const QvV3d& p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.3f,%.3f,%.3f)", static_cast<double>(p.x), static_cast<double>(p.y),
                  static_cast<double>(p.z));
    return text;
}

// Each record as "ellipsoid <centre> r,g,b" or "line <from> <to> r,g,b".
std::vector<std::string> Drawn() {
    // Entries keep the order of the records, so a test may index them to check what was drawn
    // after what.
    std::vector<std::string> out;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) {
        const std::string colour =
            " " + std::to_string(r.red) + "," + std::to_string(r.green) + "," + std::to_string(r.blue);
        if (r.shape == DebugDrawKind::Ellipsoid)
            out.push_back("ellipsoid " + Point(r.from) + colour);
        else if (r.shape == DebugDrawKind::Line)
            out.push_back("line " + Point(r.from) + " " + Point(r.to) + colour);
        else
            out.push_back("other");
    }
    return out;
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 can match only at the very start, so a line counts when it begins with
    // the prefix.
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Gives each test a running engine with an event handler, a menu tree, an empty graph manager and
// a render camera. The display itself is left to the test, because some tests have to load graphs
// or change the menus before it is created.
class GraphDebugTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        // An ASSERT inside the base SetUp leaves only that function, so its failure has to be
        // looked up here before the engine is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
        menus = std::make_unique<DebugMenuManager>(&allocator);
        menus->SetTopMenu(new DebugMenu("Top"));
        graphs = std::make_unique<GraphManager>(&allocator, 64);
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        QvCameraSetFrame(camera, frame);
        MainLoop::Render::SetCamera(camera);
        SetSystemFlag(0, 1);  // ellipsoids are kept only while debug drawing is on
        ClearDebugDraw();
    }
    // Also runs when SetUp stopped early, which is why camera and frame are tested for null. The
    // display goes first, while the menu tree, the graphs and the event handler still exist. The
    // camera is taken from the renderer and parted from its frame before either is destroyed.
    void TearDown() override {
        debug.reset();
        ClearDebugDraw();
        SetSystemFlag(0, 0);
        MainLoop::Render::SetCamera(nullptr);
        if (camera != nullptr) {
            QvCameraSetFrame(camera, nullptr);
            QvCameraDestroy(camera);
        }
        if (frame != nullptr) QvFrameDestroy(frame);
        graphs.reset();
        menus.reset();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        test::StartedEngineTest::TearDown();
    }
    void PlaceCamera(float x, float y, float z) {
        const QvV3d at = {x, y, z};
        // Replacing the transform makes the position absolute: a second call moves the camera to
        // the new place, not onward from the last one.
        QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
    }
    NavGraph* Load(const test::GraphImageBuilder& graph) {
        NavGraph* loaded = test::LoadGraph(*graphs, graph, "graph");
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. A failed
        // load therefore still hands null to the caller.
        EXPECT_NE(loaded, nullptr);
        return loaded;
    }
    // The display draws while the message is being sent, so the records can be read as soon as
    // this returns.
    static void Tick() { CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0)); }

    // Nodes at the origin, 1 along x and 200 along x, joined both ways in a
    // row, seeing their row neighbours.
    static test::GraphImageBuilder Line(const Guid& guid) {
        test::GraphImageBuilder g;
        g.guid = guid;
        g.nodes = {{0, 0, 0}, {1, 0, 0}, {200, 0, 0}};
        // Four one-way connections come of this: 0 to 1, 1 to 0, 1 to 2 and 2 to 1. Nodes 0 and 2
        // are not joined.
        g.ConnectBothWays({{0, 1}, {1, 2}});
        g.RTreeOver(2);
        g.visibility = test::GraphImageBuilder::VisibilityBytes(3, {{0, 1}, {1, 2}});
        return g;
    }

    // Members are destroyed in reverse order, so the assert handler and the allocator outlast the
    // menus, graphs and display declared after them. The menus and graphs are given the
    // allocator's address and must not outlive it.
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<GraphManager> graphs;
    std::unique_ptr<GraphDebug> debug;
    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
};

TEST_F(GraphDebugTest, ThePageUnderTheTopMenuSwitchesBothDisplaysAndGoesWithTheDisplay) {
    debug = std::make_unique<GraphDebug>();
    EXPECT_TRUE(asserts.Expressions().empty());
    DebugMenu* page = menus->FindSubMenu("Debug Graphs");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetNumItems(), 2u);
    EXPECT_STREQ(page->GetItem(0)->GetName().c_str(), "Display Graphs");
    EXPECT_STREQ(page->GetItem(1)->GetName().c_str(), "Display Node Vis");
    EXPECT_FALSE(debug->m_displayGraphs);
    EXPECT_FALSE(debug->m_displayNodeVis);
    EXPECT_TRUE(page->GetItem(0)->Select());
    EXPECT_TRUE(debug->m_displayGraphs);
    EXPECT_TRUE(page->GetItem(1)->Select());
    EXPECT_TRUE(debug->m_displayNodeVis);
    String value;
    page->GetItem(1)->GetValueString(value);
    EXPECT_STREQ(value.c_str(), "true");

    debug.reset();
    EXPECT_EQ(menus->FindSubMenu("Debug Graphs"), nullptr);
    // The count shows that the line in the top menu is gone too, not just the page it led to.
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 0u);
}

// The tree owns the page once its line is added: however the line goes
// first, the instance's end deletes nothing twice and leaves nothing.
TEST_F(GraphDebugTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    test::EachWayTheLineGoesFirst(
        menus, &allocator, "Debug Graphs", [&] { debug = std::make_unique<GraphDebug>(); }, [&] { debug.reset(); });
}

// The page is checked for under its own title: a page of another name is no
// second graph page.
TEST_F(GraphDebugTest, AnExistingGraphPageOrAMissingTopMenuIsAsserted) {
    menus->GetTopMenu()->AddItem(new DebugMenuItemSubMenu(new DebugMenu("Graph"), 0));
    debug = std::make_unique<GraphDebug>();
    EXPECT_TRUE(asserts.Expressions().empty());
    // This display has to take its page away before the next step, or that page would itself be
    // the existing one.
    debug.reset();

    menus->GetTopMenu()->AddItem(new DebugMenuItemSubMenu(new DebugMenu("Debug Graphs"), 0));
    debug = std::make_unique<GraphDebug>();
    EXPECT_EQ(asserts.Messages(), test::Reported({"0 == debugMenuManager.FindSubMenu(\"Graph\")"}));
    debug.reset();

    // The report from the step above would otherwise still be in the list compared below.
    asserts.reports.clear();
    menus->SetTopMenu(nullptr);
    debug = std::make_unique<GraphDebug>();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pTopMenu"}));
    // With no top menu there is nothing to hang the page on: the display is still built, but its
    // menu has no line.
    EXPECT_EQ(debug->GetMenu().GetMenuItem(), nullptr);
}

TEST_F(GraphDebugTest, WithBothSwitchesOffATickDrawsNothing) {
    Load(Line(Guid(1, 0, 0, 0)));
    debug = std::make_unique<GraphDebug>();
    Tick();
    EXPECT_TRUE(GetDebugDrawRecords().empty());
    // The second tick gives the first its meaning: had ticks never reached the display, empty
    // records would prove nothing about the switches.
    debug->m_displayGraphs = true;
    debug->m_displayNodeVis = true;
    Tick();
    // Final builds no debug lines: switched on, the display still draws nothing.
    EXPECT_EQ(GetDebugDrawRecords().empty(), !test::kDevelopmentTools);
    EXPECT_TRUE(asserts.Expressions().empty());
}

TEST_F(GraphDebugTest, NodesNearTheCameraDrawMarkersAndArrowsEvenToFarTargets) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();  // the debug lines themselves
    Load(Line(Guid(1, 0, 0, 0)));
    debug = std::make_unique<GraphDebug>();
    debug->m_displayGraphs = true;
    Tick();
    const std::vector<std::string> drawn = Drawn();
    // Node 2 lies 200 away: no marker and no arrows from it, but node 1's
    // arrow to it is drawn.
    EXPECT_EQ(Count(drawn, "ellipsoid"), 2u);
    // Three arrows of three strokes each: 0 to 1, 1 to 0 and 1 to 2. With the two markers that
    // makes 11 records: marker 0, its arrow at 1 to 3, marker 1 at 4, then its arrows at 5 to 7
    // and 8 to 10.
    EXPECT_EQ(Count(drawn, "line"), 9u);
    // Markers and arrows are lifted 1.1 above the nodes, which lie at height 0.
    EXPECT_EQ(drawn[0], "ellipsoid (0.000,1.100,0.000) 128,0,0");
    // The arrow from node 0 to node 1: shaft, then the head's two strokes.
    EXPECT_EQ(drawn[1], "line (0.150,1.100,0.000) (0.925,1.100,0.000) 128,0,0");
    // The tip stops 0.075 short of the target, at 1 - 0.075 = 0.925. Each head stroke runs back
    // another 0.075 to 0.850 and 0.06 to one side.
    EXPECT_EQ(drawn[2], "line (0.925,1.100,0.000) (0.850,1.100,0.060) 128,0,0");
    EXPECT_EQ(drawn[3], "line (0.925,1.100,0.000) (0.850,1.100,-0.060) 128,0,0");
    EXPECT_EQ(drawn[4], "ellipsoid (1.000,1.100,0.000) 128,0,0");
    // The gaps at the ends do not grow with the length: the shaft starts at 1 + 0.15 and ends at
    // 200 - 0.075.
    EXPECT_EQ(drawn[8], "line (1.150,1.100,0.000) (199.925,1.100,0.000) 128,0,0");
}

TEST_F(GraphDebugTest, ShortArrowsAreTheSameShapeScaledDownAndEmptyOnesAreNotDrawn) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();  // the debug lines themselves
    const GraphDebug::Colour white = {255, 255, 255, 255};
    // The first argument is the end pointed at. A length of 0.24 is 0.8 of 0.3, so the start gap
    // is 0.15 * 0.8 = 0.12, the tip lies at 0.24 - 0.06 = 0.18, and the head strokes spread 0.06 *
    // 0.8 = 0.048. No height is added here, unlike in the graph display.
    GraphDebug::DrawArrow({0, 0, 0.24f}, {0, 0, 0}, white);  // 0.8 of the full size, along z
    // Both ends are the same point, so there is no direction to draw in, and the expected list
    // holds nothing for this call.
    GraphDebug::DrawArrow({1, 1, 1}, {1, 1, 1}, white);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"line (0.000,0.000,0.120) (0.000,0.000,0.180) 255,255,255",
                                                 "line (0.000,0.000,0.180) (-0.048,0.000,0.120) 255,255,255",
                                                 "line (0.000,0.000,0.180) (0.048,0.000,0.120) 255,255,255"}));
}

TEST_F(GraphDebugTest, GraphsTakeSixColoursByLoadOrderAndTheSeventhRepeatsTheFirst) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();  // the debug lines themselves
    for (uint32_t i = 0; i < 7; ++i) {
        test::GraphImageBuilder g;
        g.guid = Guid(i + 1, 0, 0, 0);
        // One node without connections draws a single marker, so the records hold one colour per
        // graph, in load order. The nodes lie at x = 0 to 6, all near enough to the camera to be
        // drawn.
        g.nodes = {{static_cast<float>(i), 0, 0}};
        Load(g);
    }
    debug = std::make_unique<GraphDebug>();
    debug->m_displayGraphs = true;
    Tick();
    std::vector<std::string> colours;
    for (const DebugDrawRecord& r : GetDebugDrawRecords())
        colours.push_back(std::to_string(r.red) + "," + std::to_string(r.green) + "," + std::to_string(r.blue));
    EXPECT_EQ(colours, (std::vector<std::string>{"128,0,0", "0,128,0", "128,128,0", "0,128,128", "128,0,128",
                                                 "128,128,128", "128,0,0"}));
}

TEST_F(GraphDebugTest, NeighbourArrowsReachLoadedGraphsAndAnUnloadedGraphIsSkipped) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();  // the debug lines themselves
    test::GraphImageBuilder a;
    a.guid = Guid(1, 0, 0, 0);
    a.nodes = {{0, 0, 0}};
    a.guids = {Guid(2, 0, 0, 0)};
    a.neighbors = {0};
    a.neighborConnections = {{0, 0, 0, 3.0f}};
    test::GraphImageBuilder b;
    b.guid = Guid(2, 0, 0, 0);
    b.nodes = {{0, 0, 3}};
    // Graph a is loaded before the graph its guid table names, so the arrow below also shows that
    // a link may point to a graph that arrives later.
    Load(a);
    NavGraph* second = Load(b);
    debug = std::make_unique<GraphDebug>();
    debug->m_displayGraphs = true;
    Tick();
    std::vector<std::string> drawn = Drawn();
    // Marker and three arrow strokes from a, then b's marker; b has no connection back. The fatal
    // check also guards the indexing below.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[1], "line (0.000,1.100,0.150) (0.000,1.100,2.925) 128,0,0");  // in the source graph's colour
    EXPECT_EQ(drawn[4], "ellipsoid (0.000,1.100,3.000) 0,128,0");

    // Clearing leaves the next tick's drawings alone in the records, so the old arrow cannot be
    // mistaken for a new one.
    ClearDebugDraw();
    ASSERT_TRUE(graphs->Unload("GRAPH", second));
    Tick();
    EXPECT_EQ(Drawn(), std::vector<std::string>{"ellipsoid (0.000,1.100,0.000) 128,0,0"});
}

TEST_F(GraphDebugTest, NodeVisibilityDrawsBlueLinesFromTheNodeNearestTheCamera) {
    debug = std::make_unique<GraphDebug>();
    debug->m_displayNodeVis = true;
    // This step comes before the macro below so that the case without graphs is checked in builds
    // without development tools as well.
    Tick();  // no graph loaded
    EXPECT_TRUE(GetDebugDrawRecords().empty());
    TEST_NEEDS_DEVELOPMENT_TOOLS();  // the debug lines themselves

    Load(Line(Guid(1, 0, 0, 0)));
    // Node 1 is 0.2 away and node 0 is 1.2 away, so node 1 is the nearest.
    PlaceCamera(1.2f, 0.0f, 0.0f);
    // Each line ends 0.1 beside the seen node in x and z, which gives even the line from node 1 to
    // itself some length.
    Tick();
    // Node 1 sees its two neighbours and itself.
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"line (1.000,1.100,0.000) (0.100,1.100,0.100) 0,0,128",
                                                 "line (1.000,1.100,0.000) (1.100,1.100,0.100) 0,0,128",
                                                 "line (1.000,1.100,0.000) (200.100,1.100,0.100) 0,0,128"}));
    EXPECT_TRUE(asserts.Expressions().empty());
}

TEST_F(GraphDebugTest, WithoutARenderCameraNothingIsDrawn) {
    Load(Line(Guid(1, 0, 0, 0)));
    debug = std::make_unique<GraphDebug>();
    debug->m_displayGraphs = debug->m_displayNodeVis = true;
    // Only the renderer loses the camera; the object stays alive for TearDown to destroy.
    MainLoop::Render::SetCamera(nullptr);
    Tick();
    EXPECT_TRUE(GetDebugDrawRecords().empty());
}

}  // namespace
