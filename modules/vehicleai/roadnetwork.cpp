// The road network: roads made lazily from navigation-graph connections.
#include "modules/vehicleai/roadnetwork.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/mainloop/mainloop.h"
#include "modules/vehicleai/roadnavmath.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"

namespace {

// Built on the same foot of 1/3.28 m as the lengths below: 5280 / 3.28 / 3600 = 0.44715.
constexpr float kMphToMetresPerSecond = 0.44715446f;
constexpr float kDefaultNodeRadius = 4.5731707f;  // 15 ft
constexpr uint16_t kPrunePriority = 0x6000;
constexpr float kPhantomOverhang = 15.243902f;  // 50 ft past each end
constexpr uint32_t kRoadPhantomLayer = 12;
constexpr uint32_t kRoadPhantomMaterial = 22;

// Null while there is no physics manager; a road made then keeps its phantom outside any world.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

using RoadNavMath::AddScaled;
using RoadNavMath::Dot;
using RoadNavMath::Sub;

// One stored connection property; each getter takes only its own type.
struct PropertyReader {
    // Filled by a graph lookup and overwritten by the next one, so each value must be taken before
    // another property is looked up.
    GraphPropertyValue value;
    // Whether the last read took the value (the verification only reports).
    mutable bool ok = false;
    // On a type mismatch the output is left untouched, so the road's member keeps the value it had
    // before the read.
    bool GetUInt32(uint32_t& out) const {
        ok = value.type == GraphPropertyValue::ATTR_UINT32;
        if (ok) out = value.u;
        return ok;
    }
    bool GetInt32(int32_t& out) const {
        ok = value.type == GraphPropertyValue::ATTR_INT32;
        if (ok) out = value.i;
        return ok;
    }
    bool GetReal(float& out) const {
        ok = value.type == GraphPropertyValue::ATTR_FLOAT;
        if (ok) out = value.f;
        return ok;
    }
};

// A handle turned into its graph and node for immediate use. The raw pointers are not tracked, so
// they must not be kept past the current call, and Position needs a Resolve that succeeded.
struct Resolved {
    NavGraph* pGraph = nullptr;
    const GraphNode* pNode = nullptr;
    bool Resolve(const GraphNodeHandle& handle) { return handle.Dereference(&pGraph, &pNode); }
    QvV3d Position() const { return pGraph->GetNodePosition(pNode); }
};

// Whether node a orders before node b: by x, then y (height), then z, then
// identity, so that every unordered pair has exactly one orientation.
bool OrdersBefore(const QvV3d& a, uint32_t idA, const QvV3d& b, uint32_t idB) {
    // The comparisons are exact, with no tolerance, so the order is strict. For (3, 0, 5) and (3,
    // 0, 2) x and y tie and z puts the second first. Two nodes at the same spot are still told
    // apart by identity.
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    if (a.z != b.z) return a.z < b.z;
    return idA < idB;
}

}  // namespace

// ---------------------------------------------------------------------------
// Road

Road::Road(const GraphNodeHandle& start, const GraphNodeHandle& end, uint64_t key)
    : m_start(start), m_end(end), m_key(key) {
    // If either node does not resolve, the road keeps its member defaults and has no phantom.
    Resolved s;
    Resolved e;
    if (!s.Resolve(m_start) || !e.Resolve(m_end)) return;
    m_startPosition = s.Position();
    m_endPosition = e.Position();

    bool bReversed = false;
    bool bFound = false;
    // Nodes of one graph are joined by an ordinary connection, nodes of two graphs by a neighbor
    // connection stored in one of them. In both cases the start-to-end connection is preferred,
    // and the opposite one is used only when that is absent.
    if (s.pGraph == e.pGraph) {
        const GraphConnection* pConnection = s.pGraph->FindConnection(s.pNode, e.pNode);
        if (pConnection == nullptr) {
            pConnection = s.pGraph->FindConnection(e.pNode, s.pNode);
            bReversed = pConnection != nullptr;
        }
        if (pConnection != nullptr) {
            bFound = true;
            m_length = s.pGraph->GetConnectionLength(pConnection);
            ReadProperties(s.pGraph, s.pGraph->GetConnectionPropertyInstance(pConnection), false);
        }
    } else {
        NavGraph* pGraph = s.pGraph;
        const GraphNeighborConnection* pConnection = s.pGraph->FindNeighborConnection(s.pNode, m_end);
        if (pConnection == nullptr) {
            // The property instance and the length belong to the graph that stores the connection,
            // so the graph has to change along with it.
            pGraph = e.pGraph;
            pConnection = e.pGraph->FindNeighborConnection(e.pNode, m_start);
            bReversed = pConnection != nullptr;
        }
        if (pConnection != nullptr) {
            bFound = true;
            m_length = pGraph->GetNeighborConnectionLength(pConnection);
            ReadProperties(pGraph, pGraph->GetNeighborConnectionPropertyInstance(pConnection), true);
        }
    }
    if (!bFound) ZU_ASSERT(false);

    // A zero-length connection leaves direction and right at zero rather
    // than dividing by zero.
    if (m_length > 0.0f) {
        // Dividing by the stored connection length gives a unit direction as long as that length
        // is the straight distance between the nodes. The right vector is level: a road along +x
        // has its right at +z, one along +z has it at -x.
        const QvV3d d = Sub(m_endPosition, m_startPosition);
        m_direction = {d.x / m_length, d.y / m_length, d.z / m_length};
        m_right = {-m_direction.z, 0.0f, m_direction.x};  // d x (0, 1, 0)
    }
    // The lane counts were read from a connection running end to start, whose right is this road's
    // left. Stored as 1 right and 2 left, they become 2 right and 1 left. The other properties do
    // not depend on the sense.
    if (bReversed) {
        const int32_t right = m_numRightLanes;
        m_numRightLanes = m_numLeftLanes;
        m_numLeftLanes = right;
    }
    // Both calls come last because they use what was set above: the phantom needs the width,
    // direction and right vector, the cosines need the direction.
    BuildPhantom();
    ComputeJunctionCosines();
}

// The phantom leaves its world before the road drops its own reference. It has no world when there
// was none to add it to.
Road::~Road() {
    if (m_pPhantom == nullptr) return;
    if (PhysicsKit::World* world = m_pPhantom->GetWorld()) world->RemovePhantom(m_pPhantom);
    m_pPhantom->RemoveReference();
}

// Asserts on a missing phantom but still returns null, so callers test the result.
PhysicsKit::AabbPhantom* Road::GetPhantom() const {
    ZU_ASSERT(m_pPhantom!=0);
    return m_pPhantom;
}

const std::vector<Entity*>& Road::GetPhantomEntities() const {
    // Static, so the reference returned for a road without a phantom stays valid after the call.
    static const std::vector<Entity*> kNone;
    const PhysicsKit::AabbPhantom* pPhantom = GetPhantom();
    return pPhantom != nullptr ? m_phantomEntities.Get(*pPhantom) : kNone;
}

// The box is aligned to the world axes and encloses the road's rectangle lengthened at both ends.
// A 100 m road from the origin along +z, 10 m wide, gives x from -5 to 5 and z from about -15.2 to
// 115.2. Around a diagonal road the box is far larger than the road, so the entities it reports
// are only near it, not necessarily on it.
void Road::BuildPhantom() {
    const float h = m_width * 0.5f;
    const QvV3d corners[4] = {
        AddScaled(AddScaled(m_startPosition, m_right, h), m_direction, -kPhantomOverhang),
        AddScaled(AddScaled(m_endPosition, m_right, h), m_direction, kPhantomOverhang),
        AddScaled(AddScaled(m_endPosition, m_right, -h), m_direction, kPhantomOverhang),
        AddScaled(AddScaled(m_startPosition, m_right, -h), m_direction, -kPhantomOverhang),
    };
    PhysicsKit::Vector4 lo{corners[0].x, corners[0].y, corners[0].z, 0.0f};
    PhysicsKit::Vector4 hi = lo;
    for (const QvV3d& c : corners) {
        lo = {std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z), 0.0f};
        hi = {std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z), 0.0f};
    }
    // The four corners of a level road share one height, and without this the box would have no
    // thickness.
    hi.y += 1.0f;
    // An existing phantom is only resized, so the road holds a single one.
    if (m_pPhantom != nullptr) {
        m_pPhantom->SetAabb(lo, hi);
        return;
    }
    m_pPhantom = new PhysicsKit::AabbPhantom(
        lo, hi, CollisionFilter::MakeFilterInfo(kRoadPhantomLayer, kRoadPhantomMaterial, 0));
    if (PhysicsKit::World* world = PhysicsWorld()) world->AddPhantom(m_pPhantom);
}

// Every property is optional: a missing one is reported and leaves its member as it was, and so
// does one of the wrong type, which the verification reports. The order of the reads does not
// matter, as each fills its own member.
void Road::ReadProperties(NavGraph* pGraph, uint16_t instance, bool bNeighbor) {
    struct Entry {
        const char* name;
        const char* missing;
        const char* missingNeighbor;
    };
    // Returns whether the reader now holds the property, so a getter runs only on a value just
    // looked up, not on the previous property's.
    auto find = [&](const Entry& entry, PropertyReader* pReader) {
        if (pGraph->GetProperty(instance, NavGraph::HashName(entry.name), &pReader->value)) return true;
        ReportOnce(REPORT_INFO, "%s", bNeighbor ? entry.missingNeighbor : entry.missing);
        return false;
    };
    PropertyReader property;
    if (find({"CMD_RoadNetworkConnectionFlags", "Found a road connection without any connection flags.\n",
              "Found a neighbor road connection without any connection flags.\n"},
             &property))
        ZU_VERIFY(property.GetUInt32(m_roadFlags));
    if (find({"CMD_SetMaxSpeedHint", "Found a road connection without a max speed hint.\n",
              "Found a neighbor road connection without a max speed hint.\n"},
             &property)) {
        ZU_VERIFY(property.GetReal(m_maxSpeed));
        // Converted only when the read took a value; otherwise the member's earlier value would be
        // scaled. A hint of 30 becomes about 13.4 m/s.
        if (property.ok) m_maxSpeed *= kMphToMetresPerSecond;
    }
    if (find({"CMD_SetSpeedLimit", "Found a road connection without a speed limit.\n",
              "Found a neighbor road connection without a speed limit.\n"},
             &property)) {
        ZU_VERIFY(property.GetReal(m_speedLimit));
        if (property.ok) m_speedLimit *= kMphToMetresPerSecond;
    }
    if (find({"CMD_SetNumLeftLanes", "Found a road connection without a number of left lanes.\n",
              "Found a neighbor road connection without a number of left lanes.\n"},
             &property))
        ZU_VERIFY(property.GetInt32(m_numLeftLanes));
    if (find({"CMD_SetNumRightLanes", "Found a road connection without a number of right lanes.\n",
              "Found a neighbor road connection without a number of right lanes.\n"},
             &property))
        ZU_VERIFY(property.GetInt32(m_numRightLanes));
    if (find({"CMD_SetRoadWidth", "Found a road connection without a road width.\n",
              "Found a neighbor road connection without a road width.\n"},
             &property))
        ZU_VERIFY(property.GetReal(m_width));
    if (find({"CMD_SetLaneWidth", "Found a road connection without a lane width.\n",
              "Found a neighbor road connection without a lane width.\n"},
             &property))
        ZU_VERIFY(property.GetReal(m_laneWidth));
    if (find({"CMD_SetMedianWidth", "Found a road connection without a median width.\n",
              "Found a neighbor road connection without a median width.\n"},
             &property))
        ZU_VERIFY(property.GetReal(m_medianWidth));
    if (find({"CMD_SetMinHeight", "Found a road connection without a minimum Height.\n",
              "Found a neighbor road connection without a minimum height.\n"},
             &property))
        ZU_VERIFY(property.GetReal(m_minHeight));
    if (find({"CMD_SetMaxHeight", "Found a road connection without a maximum Height.\n",
              "Found a neighbor road connection without a maximum height.\n"},
             &property))
        ZU_VERIFY(property.GetReal(m_maxHeight));
}

// For each end, finds the largest and smallest cosine between the road's outward direction and the
// other ways leaving that node: 1 is straight on, 0 a right angle, -1 straight back. If the road
// runs along +x and its end node has a 20 m connection along +z, that one counts 0 / 20 = 0. At a
// dead end nothing is considered and the initial values stay.
void Road::ComputeJunctionCosines() {
    // sign -1 at the start node (leaving backwards along the road), +1 at the end.
    auto scan = [this](const GraphNodeHandle& at, const GraphNodeHandle& other, float sign, float* pMax, float* pMin) {
        Resolved node;
        if (!node.Resolve(at)) return;
        const QvV3d origin = node.Position();
        auto consider = [&](const QvV3d& position, float length) {
            // A connection without length has no direction, and would divide by zero.
            if (length == 0.0f) return;
            const float c = sign * Dot(Sub(position, origin), m_direction) / length;
            if (c > *pMax) *pMax = c;
            if (c < *pMin) *pMin = c;
        };
        Resolved far;
        // The result is not tested because the constructor has already resolved both nodes.
        far.Resolve(other);
        const uint32_t n = node.pGraph->GetNodeConnectionCount(node.pNode);
        for (uint32_t i = 0; i < n; ++i) {
            const GraphConnection* pConnection = node.pGraph->GetNodeConnection(node.pNode, i);
            const GraphNode* pTarget = node.pGraph->GetConnectionNode(pConnection);
            // The road itself is left out, or it would count as a turn straight back. The graphs
            // are compared as well, since the node pointer alone identifies a node only within its
            // graph.
            if (pTarget == nullptr || (node.pGraph == far.pGraph && pTarget == far.pNode)) continue;
            consider(node.pGraph->GetNodePosition(pTarget), node.pGraph->GetConnectionLength(pConnection));
        }
        const uint32_t nn = node.pGraph->GetNodeNeighborConnectionCount(node.pNode);
        for (uint32_t i = 0; i < nn; ++i) {
            const GraphNeighborConnection* pConnection = node.pGraph->GetNodeNeighborConnection(node.pNode, i);
            const GraphNodeHandle target = node.pGraph->GetNeighborConnectionTarget(pConnection);
            Resolved t;
            // Ways into a graph that does not resolve are left out, so the cosines cover only what
            // can be reached when they are computed.
            if (!t.Resolve(target) || target == other) continue;
            consider(t.Position(), node.pGraph->GetNeighborConnectionLength(pConnection));
        }
    };
    scan(m_start, m_end, -1.0f, &m_startMaxCos, &m_startMinCos);
    scan(m_end, m_start, 1.0f, &m_endMaxCos, &m_endMinCos);
}

// Projects the point on the line between the nodes and returns whether it lies within half a width
// of the nearest point, height included. The fraction is clamped to 0..1, and at most one of the
// two end flags is set.
bool Road::GetRoadFraction(const QvV3d& p, float* pRoadFraction, bool* pAtStart, bool* pAtEnd) const {
    ZU_ASSERT(pRoadFraction != 0);
    const QvV3d d = Sub(m_endPosition, m_startPosition);
    const float lengthSq = Dot(d, d);
    // Nodes practically on one spot give no line to project on; the fraction is then 0, which
    // counts as at the start.
    float t = lengthSq <= 1.1920929e-07f ? 0.0f : Dot(d, Sub(p, m_startPosition)) / lengthSq;
    bool atStart = false;
    bool atEnd = false;
    if (t <= 0.0f) {
        atStart = true;
        t = 0.0f;
    } else if (t >= 1.0f) {
        atEnd = true;
        t = 1.0f;
    }
    const float h = m_width * 0.5f;
    const QvV3d off = Sub(p, AddScaled(m_startPosition, d, t));
    const bool onRoad = Dot(off, off) < h * h;
    if (onRoad) {
        // The junction zone reaches half a width in from each node. On a road 100 m long and 10 m
        // wide, a fraction of 0.03 is 3 m in and counts as at the start, 0.06 does not. Splitting
        // at 0.5 keeps the zones of a very short road from overlapping.
        if (t < 0.5f && m_length * t < h) atStart = true;
        if (t >= 0.5f && m_length * (1.0f - t) < h) atEnd = true;
    }
    if (pRoadFraction != nullptr) *pRoadFraction = t;
    if (pAtStart != nullptr) *pAtStart = atStart;
    if (pAtEnd != nullptr) *pAtEnd = atEnd;
    return onRoad;
}

// The same test as the return value of GetRoadFraction, without the end flags. The two have to
// change together to keep agreeing. The area has rounded ends, reaching half a width past each
// node.
bool Road::Contains(const QvV3d& p) const {
    const QvV3d d = Sub(m_endPosition, m_startPosition);
    const float lengthSq = Dot(d, d);
    float t = lengthSq <= 1.1920929e-07f ? 0.0f : Dot(d, Sub(p, m_startPosition)) / lengthSq;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const QvV3d off = Sub(p, AddScaled(m_startPosition, d, t));
    const float h = m_width * 0.5f;
    return Dot(off, off) < h * h;
}

// Inside the median a lane number is a fraction of the median's width, beyond it a count of lane
// widths. With a 2 m median and 4 m lanes, lane 1 lies at 4 * 0.5 + 1 = 3 m and lane -2 at -7 m.
// Both formulas give half the median at 0.5, so a moving lane does not jump. Without a median,
// lanes from -0.5 to 0.5 all lie on the centre line.
float Road::GetLaneOffset(float lane) const {
    const float magnitude = std::fabs(lane);
    if (magnitude < 0.5f) return m_medianWidth * lane;
    return std::copysign(m_laneWidth * (magnitude - 0.5f) + m_medianWidth * 0.5f, lane);
}

// The lane is in the road's own numbers, and the fraction is not clamped here.
void Road::GetLanePosition(float fraction, float lane, QvV3d* pOut) const {
    const QvV3d q = AddScaled(m_startPosition, Sub(m_endPosition, m_startPosition), fraction);
    *pOut = AddScaled(q, m_right, GetLaneOffset(lane));
}

// Positive on the right of the start-to-end direction. The right vector is perpendicular to the
// road, so the distance along it does not enter.
float Road::GetLateralOffset(const QvV3d& p) const { return Dot(Sub(p, m_startPosition), m_right); }

// ---------------------------------------------------------------------------
// RoadNetwork

RoadNetwork::RoadNetwork(IAllocator* pAllocator)
    : m_pAllocator(pAllocator), m_roads(RoadMap::allocator_type(pAllocator)) {
    // The network holds a reference to the allocator because the road map allocates through it;
    // the destructor gives it back after clearing the map.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    LinkMsg(iMsgRunningTick, nullptr, kPrunePriority);
}

RoadNetwork::~RoadNetwork() {
    // The map holds plain pointers, so the roads have to be deleted by hand before the entries go.
    for (auto& entry : m_roads) DestroyRoad(entry.second);
    m_roads.clear();
    UnLinkMsg(iMsgRunningTick);
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// The graph's serial fills the high 16 bits and the node index the low 16: serial 3 and node 5
// give 0x00030005. Identities are distinct for node indexes below 65536.
uint32_t RoadNetwork::NodeIdentity(NavGraph* pGraph, const GraphNode* pNode) {
    return (static_cast<uint32_t>(pGraph->GetSerial()) << 16) | (pGraph->GetNodeIndex(pNode) & 0xFFFFu);
}

void RoadNetwork::DestroyRoad(Road* pRoad) { delete pRoad; }

void RoadNetwork::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick)) return;
    // Each running tick drops the roads of which either node no longer dereferences. Erasing
    // yields the next entry, so the iterator advances by hand only past a road that is kept.
    for (auto it = m_roads.begin(); it != m_roads.end();) {
        NavGraph* pGraph = nullptr;
        const GraphNode* pNode = nullptr;
        const Road* pRoad = it->second;
        if (pRoad->GetStartNode().Dereference(&pGraph, &pNode) && pRoad->GetEndNode().Dereference(&pGraph, &pNode)) {
            ++it;
            continue;
        }
        DestroyRoad(it->second);
        it = m_roads.erase(it);
    }
}

// Both argument orders give the same road: the nodes are sorted first, then the start's identity
// goes into the high half of the key and the end's into the low half. A caller therefore cannot
// assume that its first node is the road's start.
SafePtr<Road> RoadNetwork::GetRoad(const GraphNodeHandle& a, const GraphNodeHandle& b) {
    Resolved ra;
    Resolved rb;
    if (!ra.Resolve(a) || !rb.Resolve(b)) return SafePtr<Road>();
    const uint32_t idA = NodeIdentity(ra.pGraph, ra.pNode);
    const uint32_t idB = NodeIdentity(rb.pGraph, rb.pNode);
    const bool bSwap = OrdersBefore(rb.Position(), idB, ra.Position(), idA);
    const GraphNodeHandle& start = bSwap ? b : a;
    const GraphNodeHandle& end = bSwap ? a : b;
    const uint64_t key = (static_cast<uint64_t>(bSwap ? idB : idA) << 32) | (bSwap ? idA : idB);
    auto found = m_roads.find(key);
    if (found != m_roads.end()) return SafePtr<Road>(found->second);
    Road* pRoad = new Road(start, end, key);
    m_roads.emplace(key, pRoad);
    return SafePtr<Road>(pRoad);
}

// Scores each connection by how well it points along d, and takes the best even if it leads
// backwards. With d along +z, a connection along +z scores 1 and one along +x scores 0. The length
// of d scales all scores alike, so it need not be a unit vector; on a tie the first one found
// stays.
SafePtr<Road> RoadNetwork::FindRoad(const GraphNodeHandle& node, const QvV3d& d) {
    Resolved n;
    if (!n.Resolve(node)) return SafePtr<Road>();
    const QvV3d origin = n.Position();
    float best = -999999.0f;
    GraphNodeHandle bestNode;
    const uint32_t count = n.pGraph->GetNodeConnectionCount(n.pNode);
    for (uint32_t i = 0; i < count; ++i) {
        const GraphConnection* pConnection = n.pGraph->GetNodeConnection(n.pNode, i);
        const GraphNode* pTarget = n.pGraph->GetConnectionNode(pConnection);
        const float length = n.pGraph->GetConnectionLength(pConnection);
        if (pTarget == nullptr || length == 0.0f) continue;
        const float score = Dot(Sub(n.pGraph->GetNodePosition(pTarget), origin), d) / length;
        if (score > best) {
            best = score;
            bestNode = GraphNodeHandle(n.pGraph, pTarget);
        }
    }
    const uint32_t neighbors = n.pGraph->GetNodeNeighborConnectionCount(n.pNode);
    for (uint32_t i = 0; i < neighbors; ++i) {
        const GraphNeighborConnection* pConnection = n.pGraph->GetNodeNeighborConnection(n.pNode, i);
        const GraphNodeHandle target = n.pGraph->GetNeighborConnectionTarget(pConnection);
        const float length = n.pGraph->GetNeighborConnectionLength(pConnection);
        Resolved t;
        // A neighbor node whose graph does not resolve cannot become a road's end, so it is passed
        // over.
        if (!t.Resolve(target) || length == 0.0f) continue;
        const float score = Dot(Sub(t.Position(), origin), d) / length;
        if (score > best) {
            best = score;
            bestNode = target;
        }
    }
    if (!bestNode.IsValid()) return SafePtr<Road>();
    return GetRoad(node, bestNode);
}

namespace {

// Keeps the first node offered: the search hands them over nearest first.
class NearestNodeVisitor : public GraphVisitor {
public:
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d&) override {
        node = GraphNodeHandle(pGraph, pNode);
        return true;
    }
    bool AcceptGraph(NavGraph*) override { return true; }
    GraphNodeHandle node;
};

}  // namespace

// Away from the nearest node, the road is the one that leaves it toward the point. The facing then
// plays no part.
SafePtr<Road> RoadNetwork::FindNearestRoad(const QvV3d& p, const QvV3d& d) {
    NearestNodeVisitor visitor;
    NavGraph::FindNearestNode(p, visitor);
    Resolved n;
    if (!n.Resolve(visitor.node)) return SafePtr<Road>();
    QvV3d search = Sub(p, n.Position());
    const float ownRadius = n.pGraph->GetNodeRadius(n.pNode);
    const float radius = ownRadius > 0.0f ? ownRadius : kDefaultNodeRadius;
    // This close to the node the offset is too short to name a road, so the facing decides. A
    // vehicle at (0, 0, -2) facing +z has the node at the origin still ahead, so the search runs
    // along -z and finds the road it is on; at (0, 0, 2) it searches along +z.
    if (Dot(search, search) < radius * radius) {
        const bool bBehind = Dot(search, d) < 0.0f;
        search = bBehind ? QvV3d{-d.x, -d.y, -d.z} : d;
    }
    return FindRoad(visitor.node, search);
}

SafePtr<Road> RoadNetwork::FindRoadFromCurrent(const SafePtr<Road>& current, const QvV3d& p, const QvV3d& d) {
    const Road* pRoad = current.Get();
    Resolved s;
    Resolved e;
    if (pRoad == nullptr || !s.Resolve(pRoad->GetStartNode()) || !e.Resolve(pRoad->GetEndNode()))
        return FindNearestRoad(p, d);
    const QvV3d toStart = Sub(p, s.Position());
    const QvV3d toEnd = Sub(p, e.Position());
    // Only the roads at the nearer end of the current road are searched, and the current road is
    // among them, so the answer may be the same road again.
    const bool bStart = Dot(toStart, toStart) < Dot(toEnd, toEnd);
    return FindRoad(bStart ? pRoad->GetStartNode() : pRoad->GetEndNode(), d);
}

void RoadNetwork::ReleaseRoad(SafePtr<Road>& pRoad) {
    Road* pTarget = pRoad.Get();
    if (pTarget == nullptr) return;
    // The pointer is the sole holder when letting it go empties the list.
    pRoad.Release();
    // Nothing frees the road between the release and this test, so the plain pointer is still
    // good. Any other holder would keep the list from being empty.
    const bool bSole = pTarget->GetSafePtrList() == nullptr;
    // Attached again in either case: with other holders the caller keeps its road, and without
    // them the deletion below can reset this pointer.
    pRoad = SafePtr<Road>(pTarget);
    if (!bSole) return;
    auto found = m_roads.find(pTarget->GetKey());
    if (found == m_roads.end()) return;
    ZU_ASSERT(found->second == pRoad.GetPtr());
    // The entry goes before the road does, so that neither the tick nor GetRoad can find a deleted
    // road under this key.
    m_roads.erase(found);
    DestroyRoad(pTarget);  // resets pRoad to null
}
