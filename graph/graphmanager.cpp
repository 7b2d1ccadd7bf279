// The navigation graph manager: "GRAPH" loading and unloading, and the
// look-up of loaded graphs by GUID.
#include "graph/graphmanager.h"

#include <algorithm>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/src/qvstream.h"

using namespace NavGraphImage;

// Owns the loaded navigation graphs together with the image blocks they read from. Load turns
// stream bytes into an aligned block, has NavGraph check it and appends the graph to the list;
// Unload and the destructor take graphs back out through Destroy. The list keeps load order, and
// FindGraph searches it so that graphs can resolve their neighbours by GUID. The allocator
// reference taken here is held until the last block has been freed. The shared search queue exists
// only for a capacity above zero.
GraphManager::GraphManager(Zu::Allocator::IAllocator* pAllocator, uint32_t nearestQueueCapacity)
    : m_pAllocator(pAllocator), m_nearestQueueCapacity(nearestQueueCapacity) {
    ZU_ASSERT(pAllocator);
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register("GRAPH");
    if (nearestQueueCapacity > 0) m_pNearestQueue = std::make_unique<NearestQueue>(nearestQueueCapacity);
}

GraphManager::~GraphManager() {
    m_pNearestQueue.reset();
    for (NavGraph* pGraph : m_graphs) {
        ZU_ASSERT(pGraph);
        if (pGraph != nullptr) Destroy(pGraph);
    }
    // The pointers are dangling by now. The allocator is released last, because Destroy gives the
    // image blocks back through it.
    m_graphs.clear();
    Unregister("GRAPH");
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void GraphManager::Destroy(NavGraph* pGraph) {
    // The block's address is read from the graph, so it must be fetched before the delete; the
    // block itself goes last because the graph points into it.
    void* block = const_cast<void*>(pGraph->GetImage());
    delete pGraph;
    FreeStreamData(block, m_pAllocator);
}

void* GraphManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                         QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_ASSERT(pStream);
    if (pHandlerData != nullptr) *pHandlerData = size;
    // The handler data already holds the size at this point, even though the load fails.
    if (pStream == nullptr || size == 0) return nullptr;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    // A declared size the stream cannot give is refused before allocating it.
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Problems loading graph", name,
                           "the resource is larger than its stream.");
        return nullptr;
    }
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kAlignment);
    LoadInfo loadInfo(pStream, size, m_pAllocator, alignment);
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    if (result != RET_SUCCESS) {
        // A failed read may still have left a block behind.
        if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, m_pAllocator);
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Problems loading graph", name,
                           "the data could not be read.");
        return nullptr;
    }
    NavGraph* pGraph = NavGraph::CreateFromImage(name, loadInfo.m_pData, size);
    if (pGraph == nullptr) {
        ZU_WARNING(false, "Problems loading graph. Try rebuilding graph or updating buildgraph.exe.");
        // A refused image stays the caller's property, so the block is freed here.
        FreeStreamData(loadInfo.m_pData, m_pAllocator);
        return nullptr;
    }
    m_graphs.push_back(pGraph);
    return pGraph;
}

bool GraphManager::Unload(const char* /*pTypeName*/, void* pObject) {
    ZU_ASSERT_MSG(pObject, "pResource");
    auto it = std::find(m_graphs.begin(), m_graphs.end(), static_cast<NavGraph*>(pObject));
    // Only a graph of this manager is destroyed: anything else is left alone.
    if (pObject == nullptr || it == m_graphs.end()) return false;
    NavGraph* pGraph = *it;
    m_graphs.erase(it);
    Destroy(pGraph);
    return true;
}

NavGraph* GraphManager::FindGraph(const Guid& guid) const {
    for (NavGraph* pGraph : m_graphs) {
        ZU_ASSERT(pGraph);
        // If two loaded graphs share a GUID, the one loaded first wins.
        if (pGraph != nullptr && pGraph->GetGuid() == guid) return pGraph;
    }
    return nullptr;
}
