// A navigation graph as text: the debug dump of every table, and the walk of
// precomputed routes that the dump shares with the route users.
#include <cinttypes>

#include "common/byteorder.h"
#include "common/debugoutput.h"
#include "graph/navgraph.h"

using namespace NavGraphImage;

// Prints the tables of a graph image as text and follows its precomputed next-hop table, in which
// a route is stored as one step per pair of nodes. GetPrecomputedRouteHops counts the steps from
// one node to another, and Dump uses it to pick the pairs whose route can be walked to its end
// before printing them. An entry is one-based within the current node's connections: 3 means its
// connection number 2, and 0 means no way on. The count 0 stands for an index out of range, no
// route, a cycle, or equal nodes.
uint32_t NavGraph::GetPrecomputedRouteHops(uint32_t from, uint32_t to) const {
    if (from >= m_nNode || to >= m_nNode) return 0;
    uint32_t at = from;
    // A table may send a walk round a cycle: more hops than nodes is no route.
    for (uint32_t hops = 0; hops < m_nNode; ++hops) {
        if (at == to) return hops;
        const uint8_t entry = GetNextHopEntry(at, to);
        if (entry == 0) return 0;
        at = GetNodeIndex(GetConnectionNode(GetNodeConnection(GetNode(at), entry - 1u)));
    }
    return 0;
}

// Order matters only within a line: optional parts are appended to an open line, and the newline
// is printed last. Parts that hold zero or kNone are left out, so their absence in the dump
// carries meaning.
void NavGraph::Dump() const {
    DebugPrintf("%u nodes, %u connections, %u neighbors, %u neighbor connections", m_nNode, m_nConnection,
                m_nNeighbor, m_nNeighborConnection);
    if (m_flags != 0) DebugPrintf(", flags = 0x%08X", m_flags);
    if (m_propertyInstance != kNone) DebugPrintf(", prop instance = %u", m_propertyInstance);
    DebugPrintf("\n");
    for (uint32_t i = 0; i < m_nNeighbor; ++i) {
        guidstr_t text;
        DebugPrintf("neighbor %u = %s\n", i, GetGuidEntry(GetNeighborGuidIndex(i)).ToString(text).c_str());
    }
    for (uint32_t i = 0; i < m_nNode; ++i) {
        const GraphNode* node = GetNode(i);
        const QvV3d p = GetNodePosition(node);
        DebugPrintf("node %u: x = %f, y = %f, z = %f", i, p.x, p.y, p.z);
        if (const uint16_t flags = GetNodeFlags(node, 0xFFFF)) DebugPrintf(", flags = 0x%04X", flags);
        if (const uint16_t instance = GetNodePropertyInstance(node); instance != kNone)
            DebugPrintf(", prop instance = %u", instance);
        // The range is worked out from the first connection alone, since a node's connections lie
        // in one run: first 5 and count 3 print 5..7. A node without connections is skipped,
        // because it has no connection 0 to look up and the end of its range would wrap below
        // zero.
        if (const uint32_t count = GetNodeConnectionCount(node)) {
            const uint32_t first = GetConnectionIndex(GetNodeConnection(node, 0));
            DebugPrintf(", connections: %u..%u", first, first + count - 1);
        }
        if (const uint32_t count = GetNodeNeighborConnectionCount(node)) {
            const uint32_t first = GetNeighborConnectionIndex(GetNodeNeighborConnection(node, 0));
            DebugPrintf(", neighbor connections: %u..%u", first, first + count - 1);
        }
        DebugPrintf("\n");
    }
    // Both connection tables end their lines the same way, so the shared tail also prints the
    // newline. Callers must leave their line open.
    auto flagsAndInstance = [](uint16_t flags, uint16_t instance) {
        if (flags != 0) DebugPrintf(", flags = 0x%08X", flags);
        if (instance != kNone) DebugPrintf(", prop instance = %u", instance);
        DebugPrintf("\n");
    };
    for (uint32_t i = 0; i < m_nConnection; ++i) {
        const GraphConnection* c = GetConnection(static_cast<int32_t>(i));
        DebugPrintf("connection %u: %u -> %u, len = %f", i, GetNodeIndex(GetConnectionSourceNode(c)),
                    GetNodeIndex(GetConnectionNode(c)), GetConnectionLength(c));
        flagsAndInstance(GetConnectionFlags(c, 0xFFFF), GetConnectionPropertyInstance(c));
    }
    for (uint32_t i = 0; i < m_nNeighborConnection; ++i) {
        const GraphNeighborConnection* c = GetNeighborConnection(i);
        // The target belongs to another graph, so its index is printed as stored instead of being
        // looked up among this graph's nodes. It has meaning only together with the neighbor
        // number beside it.
        DebugPrintf("neighbor connection %u: %u -> %u (neighbor %u), len = %f", i,
                    GetNodeIndex(GetNeighborConnectionSourceNode(c)), GetNeighborConnectionTargetIndex(c),
                    GetNeighborConnectionNeighbor(c), GetNeighborConnectionLength(c));
        flagsAndInstance(GetNeighborConnectionFlags(c, 0xFFFF), GetNeighborConnectionPropertyInstance(c));
    }
    if (HasPrecomputedPaths()) {
        for (uint32_t from = 0; from < m_nNode; ++from)
            for (uint32_t to = 0; to < m_nNode; ++to) {
                // This test is what lets the loop below end. It drops equal nodes, pairs without a
                // route and walks that run round a cycle, so each step that follows has a next hop
                // and `to` is reached.
                if (GetPrecomputedRouteHops(from, to) == 0) continue;
                DebugPrintf("%u -> %u: %u ", from, to, from);
                for (uint32_t at = from; at != to;) {
                    at = GetNodeIndex(GetConnectionNode(GetNextHop(GetNode(at), GetNode(to))));
                    DebugPrintf("%u ", at);
                }
                DebugPrintf(" \n");
            }
    }
    const uint8_t* base = m_pBase;
    for (uint32_t k = 0; k < m_nPropertyInstance; ++k) {
        // Instances, sets and properties are read in place as little-endian records, all with the
        // stride kPropertyRecordSize. An instance holds the offset of its values at byte 0 and its
        // set number at byte 4.
        const uint8_t* instance = base + m_propertyInstanceOffset + kPropertyRecordSize * k;
        const uint32_t valuesAt = LoadLE32(instance);
        const uint32_t set = LoadLE16(instance + 4);
        DebugPrintf("property instance %u: property set = %u, instance offset = %u\n", k, set, valuesAt);
        const uint8_t* setRecord = base + m_propertySetOffset + kPropertyRecordSize * set;
        // A set is a run in the property table: first 4 and count 2 cover properties 4 and 5.
        const uint32_t first = LoadLE32(setRecord);
        const uint32_t count = LoadLE32(setRecord + 4);
        for (uint32_t p = first; p < first + count; ++p) {
            const uint8_t* property = base + m_propertyOffset + kPropertyRecordSize * p;
            const uint32_t hashedName = LoadLE32(property);
            // A value's place is the sum of the instance's offset and the property's own: 64 and 8
            // give byte 72 of the property data. Instances that share a set therefore share names,
            // types and layout, and differ only in the values. Byte 6 of the property selects how
            // the bytes are read.
            const GraphPropertyValue value =
                ReadPropertyValue(property[6], base + m_propertyDataOffset + valuesAt + LoadLE16(property + 4));
            guidstr_t text;
            switch (value.type) {
                case GraphPropertyValue::ATTR_INT32:
                    DebugPrintf("\tATTR_INT32: hashedName = 0x%08X, value = %d\n", hashedName, value.i);
                    break;
                case GraphPropertyValue::ATTR_UINT32:
                    DebugPrintf("\tATTR_UINT32: hashedName = 0x%08X, value = %u\n", hashedName, value.u);
                    break;
                case GraphPropertyValue::ATTR_FLOAT:
                    DebugPrintf("\tATTR_FLOAT: hashedName = 0x%08X, value = %f\n", hashedName, value.f);
                    break;
                case GraphPropertyValue::ATTR_QVSGUID:
                    DebugPrintf("\tATTR_QVSGUID: hashedName = 0x%08X, value = %s\n", hashedName,
                                value.guid.ToString(text).c_str());
                    break;
                // A type without a case here still gets its line, with the name hash but no value.
                default: DebugPrintf("\t???: hashedName = 0x%08X\n", hashedName); break;
            }
        }
    }
    for (uint32_t s = 0; s < m_nPropertySet; ++s) {
        const uint8_t* record = base + m_propertySetOffset + kPropertyRecordSize * s;
        DebugPrintf("property set %u: property %u..%u\n", s, LoadLE32(record), LoadLE32(record) + LoadLE32(record + 4) - 1);
    }
    for (uint32_t p = 0; p < m_nProperty; ++p) {
        const uint8_t* record = base + m_propertyOffset + kPropertyRecordSize * p;
        DebugPrintf("property %u: hashedName = 0x%08X, offset = %u, type = %u\n", p, LoadLE32(record),
                    LoadLE16(record + 4), record[6]);
    }
}
