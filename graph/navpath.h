#pragma once

// A found route: the node handles from the start to the search's current
// node, made by PathSearcher::CreatePath and returned with ReleasePath.
// Safe pointers to a path empty themselves when it is released; a handle
// whose graph was unloaded reports no graph. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "graph/navgraph.h"

class NavPath : public SafePtrTarget {
public:
    // Over `nhNode` handles the path searcher owns; the path destroys them.
    NavPath(GraphNodeHandle* ahNode, uint32_t nhNode);
    ~NavPath() override;
    NavPath(const NavPath&) = delete;
    NavPath& operator=(const NavPath&) = delete;

    uint32_t GetNodeCount() const { return m_nhNode; }
    // Handle i (asserts "iNode < m_nhNode"; an empty handle past the end).
    const GraphNodeHandle& GetNodeHandle(uint32_t iNode) const;
    // The sum of the segment lengths, worked out once.
    float GetLength();
    // Total mode: the whole length. Otherwise the segment (from, to) in which
    // `distance` falls and the distance along it; false, with the whole
    // length, when the path is not that long. False too, after the
    // assertion, when a handle's graph was unloaded.
    bool GetDistanceInfo(bool getTotalLength, float* pDistance, float distance, uint32_t* pFrom, uint32_t* pTo) const;
    bool GetSegmentAtDistance(float* pDistance, float distance, uint32_t* pFrom, uint32_t* pTo) const {
        return GetDistanceInfo(false, pDistance, distance, pFrom, pTo);
    }

    GraphNodeHandle* GetHandles() const { return m_ahNode; }

private:
    GraphNodeHandle* m_ahNode;
    uint32_t m_nhNode;
    float m_length = -1.0f;
};
