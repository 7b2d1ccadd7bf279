#pragma once

// The navigation graph manager: the handler of "GRAPH" resources, the loaded
// graphs in load order and the one nearest-node queue that the searches
// share. Load reads an image into a 16-aligned block from the manager's
// allocator and makes the graph over it; a refused image is reported, its
// block freed, and nothing is listed. Unload destroys the graph, which
// clears every safe pointer to it (node handles, other graphs' neighbour
// slots, searches, paths), and frees the block. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "graph/navgraph.h"

class GraphManager : public CResourceHandler, public Singleton<GraphManager> {
public:
    // Takes a reference on the allocator; a queue with room for
    // `nearestQueueCapacity` entries, none for 0.
    GraphManager(Zu::Allocator::IAllocator* pAllocator, uint32_t nearestQueueCapacity);
    ~GraphManager() override;

    // The graph over the resource's bytes, or null; writes the size to the
    // handler-data word.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // Destroys a graph Load answered; false for anything else.
    bool Unload(const char* pTypeName, void* pObject) override;

    uint32_t GetNearestQueueCapacity() const { return m_nearestQueueCapacity; }
    NearestQueue* GetNearestQueue() const { return m_pNearestQueue.get(); }

    // The first loaded graph with that GUID, or null.
    NavGraph* FindGraph(const Guid& guid) const;
    const std::vector<NavGraph*>& GetGraphs() const { return m_graphs; }

private:
    void Destroy(NavGraph* pGraph);

    Zu::Allocator::IAllocator* m_pAllocator;
    uint32_t m_nearestQueueCapacity;
    std::unique_ptr<NearestQueue> m_pNearestQueue;
    std::vector<NavGraph*> m_graphs;  // load order
};
