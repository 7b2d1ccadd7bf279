// The navigation graphs' debug display: the menu page, the graphs near the
// camera and the visibility of the node nearest it.
#include "graph/graphdebug.h"

#include <cmath>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "graph/graphmanager.h"
#include "graph/navgraph.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

namespace {

// Draws the navigation graphs as coloured nodes and arrows, and the nodes seen from the one
// nearest the camera. Two switches, owned by the debug object and flipped through its menu page,
// decide what is drawn. The object listens for the running tick and redraws on each one, since the
// drawing keeps no state of its own between ticks. Both displays need the graph manager and a
// render camera with a frame, and draw nothing without them.
constexpr const char* kPageName = "Debug Graphs";
constexpr int32_t kMenuPriority = 0;

// Arrow proportions at full size; shorter arrows scale them down.
constexpr float kArrowFullLength = 0.3f;
// Distances back from the head and the tail. On an arrow of 0.3 the shaft runs from 0.15 to 0.225,
// and the barbs end 0.15 from the head.
constexpr float kArrowTipBack = 0.075f;
constexpr float kArrowBaseBack = 0.15f;
constexpr float kArrowShaftStart = 0.15f;
constexpr float kArrowHalfWidth = 0.06f;

// Visibility lines end beside the seen node, so that a line back to the
// start node and a node's own line stay apart.
constexpr float kVisibilitySideStep = 0.1f;
constexpr GraphDebug::Colour kVisibilityColour = {0, 0, 128, 255};

// Both ends of a line are lifted by the same amount, so its slope stays that of the connection.
QvV3d Raised(const QvV3d& p) { return {p.x, p.y + GraphDebug::kRaise, p.z}; }

// The render camera's position, or false without a camera or its frame.
bool CameraPoint(QvV3d* pOut) {
    QvCamera* pCamera = MainLoop::Render::GetCamera();
    QvFrame* pFrame = pCamera != nullptr ? QvCameraGetFrame(pCamera) : nullptr;
    QvMatrix* pMatrix = pFrame != nullptr ? QvFrameGetMatrix(pFrame) : nullptr;
    // pOut is left unwritten here, so callers must test the answer before they use the point.
    if (pMatrix == nullptr) return false;
    *pOut = *QvMatrixGetPos(pMatrix);
    return true;
}

// The colour's fourth value is not passed on.
void Line(const QvV3d& from, const QvV3d& to, const GraphDebug::Colour& colour) {
    DebugDrawLine(&from, &to, colour.red, colour.green, colour.blue);
}

// Keeps the first node offered, in any graph.
class FirstNodeVisitor : public GraphVisitor {
public:
    // A further call would overwrite both fields. They are set together, so the node belongs to
    // the graph beside it.
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d&) override {
        m_pGraph = pGraph;
        m_pNode = pNode;
        return true;
    }
    bool AcceptGraph(NavGraph*) override { return true; }

    // Both stay null when no node was offered, which DrawNodeVisibility tests for.
    NavGraph* m_pGraph = nullptr;
    const GraphNode* m_pNode = nullptr;
};

}  // namespace

const GraphDebug::Colour GraphDebug::s_graphColours[kNumColours] = {
    {128, 0, 0, 255}, {0, 128, 0, 255}, {128, 128, 0, 255}, {0, 128, 128, 255}, {128, 0, 128, 255}, {128, 128, 128, 255},
};

// The items are given the addresses of the switches rather than their values, so the switches have
// to outlive the page.
GraphDebugMenu::GraphDebugMenu(bool* pDisplayGraphs, bool* pDisplayNodeVis) : DebugMenuPageHandler(kPageName) {
    DebugMenu* pPage = BeginPage("0 == debugMenuManager.FindSubMenu(\"Graph\")", "pTopMenu");
    // Without a page no items are made, and the switches keep the values they have.
    if (pPage == nullptr) return;
    pPage->AddItem(new DebugMenuItemBool("Display Graphs", pDisplayGraphs, kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("Display Node Vis", pDisplayNodeVis, kMenuPriority));
    EndPage(pPage, kMenuPriority);
}

// Both switches start off, so nothing is drawn until the menu turns one on.
GraphDebug::GraphDebug() : m_displayGraphs(false), m_displayNodeVis(false), m_menu(&m_displayGraphs, &m_displayNodeVis) {
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

// Undoes the constructor's link, so that no tick is sent to a destroyed object.
GraphDebug::~GraphDebug() { UnLinkMsg(iMsgRunningTick); }

void GraphDebug::HandleEvents(const CMsg& msg) {
    // Other messages are ignored; the two displays are independent and can run in the same tick.
    if (msg.Id != GetMsgId(iMsgRunningTick)) return;
    if (m_displayGraphs) DrawGraphs();
    if (m_displayNodeVis) DrawNodeVisibility();
}

// Draws a shaft and two barbs from tail to head, stopping short of both ends so that arrows
// meeting at a node stay readable.
void GraphDebug::DrawArrow(const QvV3d& head, const QvV3d& tail, const Colour& colour) {
    const QvV3d d = {head.x - tail.x, head.y - tail.y, head.z - tail.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Without a length there is no direction, and the divisions below would give NaN.
    if (!(length > 0.0f)) return;
    const QvV3d dir = {d.x / length, d.y / length, d.z / length};
    // Short arrows shrink in proportion: at a length of 0.15 the scale is 0.5, so the gaps and
    // barbs are halved and the shaft keeps its place between the ends.
    const float scale = length < kArrowFullLength ? length / kArrowFullLength : 1.0f;
    auto along = [&](const QvV3d& from, float distance) {
        return QvV3d{from.x + dir.x * distance, from.y + dir.y * distance, from.z + dir.z * distance};
    };
    const QvV3d tip = along(head, -kArrowTipBack * scale);
    const QvV3d base = along(head, -kArrowBaseBack * scale);
    const QvV3d shaftStart = along(tail, kArrowShaftStart * scale);
    // Across the arrow in the horizontal plane; a vertical arrow takes x.
    const float flat = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    // Dividing by the horizontal length makes this a unit vector, so a steep arrow keeps its full
    // width. An arrow along +x gets +z as its side.
    const QvV3d side = flat > 0.0f ? QvV3d{-dir.z / flat, 0.0f, dir.x / flat} : QvV3d{1.0f, 0.0f, 0.0f};
    const float halfWidth = kArrowHalfWidth * scale;
    const QvV3d left = {base.x + side.x * halfWidth, base.y, base.z + side.z * halfWidth};
    const QvV3d right = {base.x - side.x * halfWidth, base.y, base.z - side.z * halfWidth};
    Line(shaftStart, tip, colour);
    Line(tip, left, colour);
    Line(tip, right, colour);
}

// Draws nodes within the draw distance of the camera, with the connections that leave them. A
// connection between two near nodes that runs both ways gets two arrows on the same line.
void GraphDebug::DrawGraphs() {
    QvV3d camera;
    GraphManager* pManager = GraphManager::GetSingletonPtr();
    if (pManager == nullptr || !CameraPoint(&camera)) return;
    const QvV3d radii = {0.1f, 0.1f, 0.1f};
    uint32_t order = 0;
    for (NavGraph* pGraph : pManager->GetGraphs()) {
        // The index advances before the null test, so an empty entry also uses up a colour.
        // Colours repeat once the table runs out.
        const Colour& colour = s_graphColours[order++ % kNumColours];
        ZU_ASSERT(pGraph);
        if (pGraph == nullptr) continue;
        const uint32_t count = pGraph->GetNumberOfNodes();
        for (uint32_t i = 0; i < count; ++i) {
            const GraphNode* pNode = pGraph->GetNode(i);
            const QvV3d p = pGraph->GetNodePosition(pNode);
            const float dx = p.x - camera.x, dy = p.y - camera.y, dz = p.z - camera.z;
            // Compares squares to save a root for each node. Just the starting node is tested, so
            // an arrow to a target beyond the distance is still drawn whole.
            if (!(dx * dx + dy * dy + dz * dz < kDrawDistanceSq)) continue;
            const QvV3d from = Raised(p);
            DebugDrawEllipsoid(&from, &radii, colour.red, colour.green, colour.blue);
            const uint32_t connections = pGraph->GetNodeConnectionCount(pNode);
            for (uint32_t c = 0; c < connections; ++c) {
                const GraphNode* pTarget = pGraph->GetConnectionNode(pGraph->GetNodeConnection(pNode, c));
                // The node is the tail and its target the head, so the arrow shows the way the
                // connection leads.
                if (pTarget != nullptr) DrawArrow(Raised(pGraph->GetNodePosition(pTarget)), from, colour);
            }
            const uint32_t neighbours = pGraph->GetNodeNeighborConnectionCount(pNode);
            for (uint32_t c = 0; c < neighbours; ++c) {
                // These targets come as handles that carry their own graph, not as nodes of
                // pGraph. One that gives no position is skipped, and `to` is then not read.
                const GraphNodeHandle target =
                    pGraph->GetNeighborConnectionTarget(pGraph->GetNodeNeighborConnection(pNode, c));
                QvV3d to;
                if (target.GetPosition(&to)) DrawArrow(Raised(to), from, colour);
            }
        }
    }
}

// Draws lines from the node found for the camera to the nodes of the same graph that it can see.
// Other graphs are searched for the start node but not drawn to.
void GraphDebug::DrawNodeVisibility() {
    QvV3d camera;
    GraphManager* pManager = GraphManager::GetSingletonPtr();
    // The short-circuit order matters: the manager is tested before its graphs are read.
    if (pManager == nullptr || pManager->GetGraphs().empty() || !CameraPoint(&camera)) return;
    FirstNodeVisitor nearest;
    NavGraph::FindNearestNode(camera, nearest);
    NavGraph* pGraph = nearest.m_pGraph;
    if (pGraph == nullptr || nearest.m_pNode == nullptr) return;
    const QvV3d from = Raised(pGraph->GetNodePosition(nearest.m_pNode));
    const uint32_t count = pGraph->GetNumberOfNodes();
    for (uint32_t i = 0; i < count; ++i) {
        const GraphNode* pNode = pGraph->GetNode(i);
        // Visibility is asked from the start node towards pNode, so the picture shows that one
        // direction. There is no distance limit here, unlike in DrawGraphs.
        if (!pGraph->IsNodeVisible(nearest.m_pNode, pNode)) continue;
        const QvV3d p = Raised(pGraph->GetNodePosition(pNode));
        // The side step is applied to the far end alone; the lines share one starting point.
        Line(from, {p.x + kVisibilitySideStep, p.y, p.z + kVisibilitySideStep}, kVisibilityColour);
    }
}
