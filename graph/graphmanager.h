#pragma once

// The navigation graph manager: the loaded graphs in load order and the one
// nearest-node queue that the searches share. The "GRAPH" loader adds each
// graph it makes and removes it again before freeing its image; removing a
// graph destroys it, which clears every safe pointer to it. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "graph/navgraph.h"

class GraphManager : public Singleton<GraphManager> {
public:
    // A queue with room for `nearestQueueCapacity` entries; 0 makes none.
    GraphManager(IAllocator* pAllocator, uint32_t nearestQueueCapacity);
    ~GraphManager() override;

    uint32_t GetNearestQueueCapacity() const { return m_nearestQueueCapacity; }
    NearestQueue* GetNearestQueue() const { return m_pNearestQueue.get(); }

    // Takes the graph (the manager destroys it on removal or at its end).
    void AddGraph(NavGraph* pGraph);
    // Destroys the graph; false when it is not listed.
    bool RemoveGraph(NavGraph* pGraph);
    NavGraph* FindGraph(const Guid& guid) const;
    const std::vector<NavGraph*>& GetGraphs() const { return m_graphs; }

private:
    [[maybe_unused]] IAllocator* m_pAllocator;  // graphs arrive built; nothing is made here yet
    uint32_t m_nearestQueueCapacity;
    std::unique_ptr<NearestQueue> m_pNearestQueue;
    std::vector<NavGraph*> m_graphs;  // load order
};
