// The nearest-node visitors.
#include "graph/graphvisitors.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "physics/characterproxy.h"

namespace {

// Decides which nodes a nearest-node search keeps and when it ends. The search offers nodes
// nearest first; a visitor that returns true stops it, and false asks for the next node. The
// visitors store what they accept as node handles, which callers read after the search.
constexpr uint32_t kProxyTries = 2;
constexpr float kProxyReach = 100.0f;
// Squared: a query point this close to the proxy is the proxy's own place.
constexpr float kAtProxySq = 0.1f;

float DistanceSq(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

bool AcceptGraphByFlags(const NavGraph* pGraph) {
    const uint16_t flags = pGraph->GetFlags();
    if (flags & NavGraph::FLAG_INCLUDE) return true;
    return (flags & NavGraph::FLAG_EXCLUDE) == 0;
}

bool RadiusNodeVisitor::Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) {
    if (m_count >= MAX_NODES) return true;
    // Nodes come nearest first: once one lies on or beyond the radius, so
    // does every later one, and walking on would only cost time.
    if (!(DistanceSq(pGraph->GetNodePosition(pNode), point) < m_radius * m_radius)) return true;
    m_nodes[m_count++].Set(pGraph, pNode);
    // Returning true on the 32nd node saves the search from fetching one more.
    return m_count >= MAX_NODES;
}

bool AheadNodeVisitor::Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d&) {
    if (m_pEntity == nullptr) return false;
    const QvV3d from = m_pEntity->GetPosition();
    const QvV3d to = pGraph->GetNodePosition(pNode);
    QvV3d dir{to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A node exactly at the entity's place keeps a zero direction. Its dot product is 0, so it
    // does not count as ahead.
    if (length > 0.0f) dir = QvV3d{dir.x / length, dir.y / length, dir.z / length};
    const QvV3d at = m_pEntity->GetAt();
    if (dir.x * at.x + dir.y * at.y + dir.z * at.z > 0.0f) {
        m_node.Set(pGraph, pNode);
        return true;
    }
    return false;
}

bool ProxyNodeVisitor::Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) {
    ZU_ASSERT(m_pProxy);
    if (m_pProxy == nullptr || m_tried >= kProxyTries) return true;
    QvV3d proxyAt{0.0f, 0.0f, 0.0f};
    m_pProxy->GetPosition(proxyAt);
    const QvV3d nodeAt = pGraph->GetNodePosition(pNode);
    // A node out of reach uses up no try.
    if (std::sqrt(DistanceSq(point, nodeAt)) >= kProxyReach) return false;
    // Counted before the move test, so blocked nodes use up tries too. After two blocked nodes the
    // next visit ends the search with the handle still unset.
    ++m_tried;
    const bool clear = DistanceSq(point, proxyAt) < kAtProxySq ? m_pProxy->CanMoveTo(nodeAt, 0, 0)
                                                               : m_pProxy->CanMoveBetween(point, nodeAt, 0, 0);
    if (!clear) return false;
    m_node.Set(pGraph, pNode);
    return true;
}

bool NearestNodeVisitor::Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& /*point*/) {
    m_node.Set(pGraph, pNode);
    return true;
}
