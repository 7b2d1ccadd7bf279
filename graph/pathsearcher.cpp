// Path searches: the pools, the sliced A* search with its priority queue,
// precomputed routes, and the frame driver.
#include "graph/pathsearcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"

namespace {

// Finds routes over several frames by an A* search whose work is counted in expanded nodes.
// FindPath places a search in a pool and runs its first slice; Update then shares each tick's
// budget among the searches whose status is still 0. A search keeps one record per node for each
// graph it enters, and the queue and the parent links point into these records. CreatePath follows
// the parents back from the current node, so the search must still exist at that time. Queues,
// searches and paths come from fixed pools, while tables, records and handles use blocks that are
// kept for reuse.
constexpr float kLargestCost = 3.4028235e38f;
// Entries hold pointers: the pools' strides keep them aligned.
constexpr uint32_t kPoolAlignment = alignof(void*);
// GetOrAddGraph returns this in place of an index when a graph cannot be added. Records store
// their graph index in one byte, so it must stay apart from the real indices.
constexpr uint8_t kNoGraph = 0xFF;

float Distance(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Room for a queue header and its entries in one queue-pool entry.
uint32_t QueueEntrySize(uint32_t capacity) {
    // TakeQueue relies on this layout, with the entries directly behind the header.
    return static_cast<uint32_t>(sizeof(GraphNodePriorityQueue) + sizeof(GraphNodePriorityQueue::Entry) * capacity);
}

// A path's handles take a block of whole runs of 32, so that a kept block
// serves the next paths of about the same length.
uint32_t HandleBlockBytes(uint32_t count) {
    // 32 handles take one run and 33 take two, which is room for 64. The sum is made in 64 bits so
    // that adding 31 cannot wrap.
    return static_cast<uint32_t>(sizeof(GraphNodeHandle) * ((uint64_t(count) + 31) / 32 * 32));
}

}  // namespace

// ---------------------------------------------------------------- the queue

bool GraphNodePriorityQueue::Insert(GraphNodeSearchData* pSearchData, float priority) {
    ZU_ASSERT(pSearchData);
    // The heap is one-based and slot 0 stays empty, so a capacity of 4 holds 3 entries. A full
    // queue refuses the record and leaves its flags unchanged.
    if (pSearchData == nullptr || m_count + 1 >= m_capacity) return false;
    ++m_count;
    m_pEntries[m_count] = {pSearchData, priority};
    pSearchData->flags |= GraphNodeSearchData::IN_QUEUE;
    MoveUp(m_count);
    return true;
}

GraphNodeSearchData* GraphNodePriorityQueue::TakeSmallest(float* pPriority) {
    if (m_count == 0) return nullptr;
    const Entry top = m_pEntries[1];
    // Clearing the flag tells Relax that this record must be inserted again, not moved, if a
    // cheaper way to it turns up.
    top.pData->flags &= static_cast<uint8_t>(~GraphNodeSearchData::IN_QUEUE);
    if (pPriority != nullptr) *pPriority = top.mPriority;
    // The last entry fills the gap at the root and then sinks to its place. With a single entry it
    // is copied onto itself and nothing is left to sink.
    m_pEntries[1] = m_pEntries[m_count];
    --m_count;
    if (m_count > 0) MoveDown(1);
    return top.pData;
}

void GraphNodePriorityQueue::ChangePriority(GraphNodeSearchData* pSearchData, float priority) {
    // Records do not know their slot in the heap, so the entry is found by a linear scan. A record
    // that is not queued changes nothing.
    for (uint32_t i = 1; i <= m_count; ++i) {
        if (m_pEntries[i].pData != pSearchData) continue;
        const float old = m_pEntries[i].mPriority;
        m_pEntries[i].mPriority = priority;
        if (priority < old)
            MoveUp(i);
        else if (priority > old)
            MoveDown(i);
        return;
    }
}

// The parent of slot i is i / 2, so an entry at slot 5 is compared with slots 2 and 1. Larger
// parents move down into the gap and the moving entry is written once at the end. Equal priorities
// stop the climb.
void GraphNodePriorityQueue::MoveUp(uint32_t i) {
    const Entry moving = m_pEntries[i];
    while (i > 1 && m_pEntries[i / 2].mPriority > moving.mPriority) {
        m_pEntries[i] = m_pEntries[i / 2];
        i /= 2;
    }
    m_pEntries[i] = moving;
}

void GraphNodePriorityQueue::MoveDown(uint32_t i) {
    const Entry moving = m_pEntries[i];
    for (;;) {
        uint32_t child = 2 * i;
        if (child > m_count) break;
        // The smaller child must move up, or it would end below a larger one. With 4 in slot 2 and
        // 3 in slot 3, slot 3 is taken. The first test keeps the last parent from reading a right
        // child that is not there.
        if (child + 1 <= m_count && m_pEntries[child + 1].mPriority < m_pEntries[child].mPriority) ++child;
        if (moving.mPriority <= m_pEntries[child].mPriority) break;
        m_pEntries[i] = m_pEntries[child];
        i = child;
    }
    m_pEntries[i] = moving;
}

// ---------------------------------------------------------------- a search

PathSearch::PathSearch(PathSearcher* pSearcher, const GraphNodeHandle& hBegin, const GraphNodeHandle& hEnd,
                       uint32_t options)
    : m_pSearcher(pSearcher), m_hBegin(hBegin), m_hEnd(hEnd), m_options(options) {
    // The table has its full size from the start, so its entries do not move while a search adds
    // graphs.
    const uint32_t bytes = static_cast<uint32_t>(sizeof(GraphSearch) * pSearcher->m_maxGraphs);
    m_aGraphSearch = static_cast<GraphSearch*>(pSearcher->TakeBlock(bytes, &m_tableBytes));
    if (m_aGraphSearch == nullptr) {
        // The nonzero status keeps FindPath from running a slice without a table. The search is
        // still listed and has to be released like the others.
        m_status |= PATHSTATUS_ERROR | PATHSTATUS_NO_GRAPH_TABLE;
        return;
    }
    // All entries are constructed here, though only the first m_nGraphSearch are in use. The
    // destructor depends on this when it destroys the whole table.
    for (uint32_t i = 0; i < pSearcher->m_maxGraphs; ++i) new (&m_aGraphSearch[i]) GraphSearch();
}

PathSearch::~PathSearch() {
    if (m_aGraphSearch != nullptr) {
        // Only used entries own a record block. These go back first, because their addresses are
        // held in the table that is destroyed and given back next.
        for (uint32_t i = 0; i < m_nGraphSearch; ++i)
            m_pSearcher->GiveBlock(m_aGraphSearch[i].aGraphNodeSearchData, m_aGraphSearch[i].nBlockBytes);
        for (uint32_t i = 0; i < m_pSearcher->m_maxGraphs; ++i) m_aGraphSearch[i].~GraphSearch();
        m_pSearcher->GiveBlock(m_aGraphSearch, m_tableBytes);
    }
    ReturnQueue();
}

void PathSearch::ReturnQueue() {
    if (m_pQueue != nullptr) m_pSearcher->ReturnQueue(m_pQueue);
    // Clearing the pointer lets both Step and the destructor call this without returning the same
    // queue twice.
    m_pQueue = nullptr;
}

NavGraph* PathSearch::GetGraph(uint32_t index) const {
    ZU_ASSERT(index < m_nGraphSearch);
    return index < m_nGraphSearch ? m_aGraphSearch[index].m_pGraph.Get() : nullptr;
}

const GraphNode* PathSearch::GetNodeOf(const GraphNodeSearchData* pData, NavGraph** ppGraph) const {
    NavGraph* graph = pData != nullptr ? GetGraph(pData->graphIndex) : nullptr;
    if (ppGraph != nullptr) *ppGraph = graph;
    if (graph == nullptr) return nullptr;
    const GraphSearch& entry = m_aGraphSearch[pData->graphIndex];
    // A record does not store its node number; its position in the graph's array is the number.
    // Records must therefore stay in the block they were made in.
    const auto iNode = static_cast<uint32_t>(pData - entry.aGraphNodeSearchData);
    ZU_ASSERT(iNode < entry.m_pGraph->GetNumberOfNodes());
    return iNode < graph->GetNumberOfNodes() ? graph->GetNode(iNode) : nullptr;
}

uint32_t PathSearch::GetOrAddGraph(NavGraph* pGraph) {
    ZU_ASSERT(pGraph);
    if (pGraph == nullptr || m_aGraphSearch == nullptr) return kNoGraph;
    for (uint32_t i = 0; i < m_nGraphSearch; ++i)
        if (m_aGraphSearch[i].m_pGraph.Get() == pGraph) return i;
    // The error status also ends the search: the loops in Step stop as soon as it is set.
    if (m_nGraphSearch >= m_pSearcher->m_maxGraphs) {
        m_status |= PATHSTATUS_ERROR | PATHSTATUS_TOO_MANY_GRAPHS;
        return kNoGraph;
    }
    const uint32_t nodes = pGraph->GetNumberOfNodes();
    uint32_t blockBytes = 0;
    auto* data = static_cast<GraphNodeSearchData*>(
        m_pSearcher->TakeBlock(static_cast<uint32_t>(sizeof(GraphNodeSearchData) * nodes), &blockBytes));
    // A graph without nodes needs no records, so a null block is a failure only when there are
    // nodes.
    if (data == nullptr && nodes > 0) {
        m_status |= PATHSTATUS_ERROR | PATHSTATUS_NO_NODE_MEMORY;
        return kNoGraph;
    }
    // A reused block still holds the records of an earlier search. Zeroed flags mean not reached
    // yet, which Relax relies on before it trusts a cost or a parent.
    if (data != nullptr) std::memset(static_cast<void*>(data), 0, sizeof(GraphNodeSearchData) * nodes);
    GraphSearch& entry = m_aGraphSearch[m_nGraphSearch];
    entry.m_pGraph = pGraph;
    entry.aGraphNodeSearchData = data;
    entry.nNodes = nodes;
    entry.nBlockBytes = blockBytes;
    // The count goes up only once the entry is complete, so a failed attempt leaves nothing for
    // the destructor to give back.
    return m_nGraphSearch++;
}

GraphNodeSearchData* PathSearch::GetOrCreateNodeData(NavGraph* pGraph, const GraphNode* pNode) {
    const uint32_t index = GetOrAddGraph(pGraph);
    if (index == kNoGraph) return nullptr;
    const uint32_t iNode = pGraph->GetNodeIndex(pNode);
    if (iNode >= m_aGraphSearch[index].nNodes) return nullptr;
    GraphNodeSearchData* data = &m_aGraphSearch[index].aGraphNodeSearchData[iNode];
    // A fresh record is zeroed and would name graph 0, so the index is written before the record
    // is used.
    data->graphIndex = static_cast<uint8_t>(index);
    return data;
}

// Offers pTo a way through pFrom. False means only that the queue had no room; a way that is no
// better is dropped and still counts as success.
bool PathSearch::Relax(GraphNodeSearchData* pFrom, GraphNodeSearchData* pTo, const QvV3d& toPosition,
                       const QvV3d& endPosition, float length) {
    const float cost = length + pFrom->cost;
    // With neither flag set the stored cost is just the zero of a fresh record, so the first offer
    // is accepted whatever it costs.
    const bool seen = (pTo->flags & (GraphNodeSearchData::IN_QUEUE | GraphNodeSearchData::EXPANDED)) != 0;
    if (seen && !(cost < pTo->cost)) return true;
    pTo->cost = cost;
    pTo->parent = pFrom;
    // The order of the queue is the cost so far plus the straight line to the end. With a cost of
    // 7 and 5 still to go, the record is queued at 12.
    const float priority = cost + Distance(endPosition, toPosition);
    // A node that was expanded already is opened again when a cheaper way appears. If it had cost
    // 10 and is now reached by 6 + 3 = 9, it goes back into the queue so that the nodes behind it
    // are improved too.
    pTo->flags &= static_cast<uint8_t>(~GraphNodeSearchData::EXPANDED);
    if (pTo->flags & GraphNodeSearchData::IN_QUEUE) {
        m_pQueue->ChangePriority(pTo, priority);
        return true;
    }
    return m_pQueue->Insert(pTo, priority);
}

// Settles what it can before a node is expanded: a route between graphs that cannot be left, or
// one the table already answers. If the status stays 0, Step goes on with the A* search.
void PathSearch::Start(NavGraph* pBeginGraph, const GraphNode* pBeginNode, NavGraph* pEndGraph,
                       const GraphNode* pEndNode) {
    ZU_ASSERT(!m_pQueue);
    auto anyNeighborLoaded = [](NavGraph* graph) {
        for (uint32_t i = 0; i < graph->m_nNeighbor; ++i)
            if (graph->GetNeighborGraph(i) != nullptr) return true;
        return false;
    };
    const bool confined = (m_options & (PATHSEARCH_STAY_IN_GRAPH | PATHSEARCH_PRECOMPUTED_ONLY)) != 0;
    if (pBeginGraph != pEndGraph) {
        if (confined || !anyNeighborLoaded(pBeginGraph)) m_status |= PATHSTATUS_NO_PATH;
    } else if (pBeginGraph->HasPrecomputedPaths() && !(m_options & PATHSEARCH_NO_PRECOMPUTED)) {
        float cost = 0.0f;
        // The walk answers 0 for no route, 1 for an open route with its cost, and 2 for a route
        // with a blocked connection.
        const uint32_t result = PathSearcher::WalkPrecomputedPath(*pBeginGraph, pBeginNode, pEndNode, &cost);
        // The table covers one graph only. When a neighbor is loaded and may be entered, a way
        // through it could be shorter, or be the only one.
        const bool neighbor = result != 2 && !confined && anyNeighborLoaded(pBeginGraph);
        if (result == 1 && neighbor) {
            // The table's route is kept only as a ceiling: the search still runs, but nodes that
            // cost more than this are not expanded.
            m_costLimit = cost;
        } else if (result == 1) {
            GraphNodeSearchData* start = GetOrCreateNodeData(pBeginGraph, pBeginNode);
            if (start == nullptr) {
                m_status |= PATHSTATUS_ERROR | PATHSTATUS_NO_GRAPH_TABLE;
            } else {
                // The route's costs are added up from this record, and the null parent is where
                // CreatePath ends its chain.
                start->cost = 0.0f;
                start->parent = nullptr;
                // The route is written as parent links, in the form a search leaves behind, so
                // CreatePath needs no separate case for it.
                WritePrecomputedRoute(start->graphIndex, start, pBeginNode, pEndNode);
                m_pCurrentNode = GetOrCreateNodeData(pEndGraph, pEndNode);
                m_status |= PATHSTATUS_FOUND;
            }
        } else if (result == 0 && !neighbor) {
            m_status |= PATHSTATUS_NO_PATH;
        } else if (result == 2 && (m_options & PATHSEARCH_PRECOMPUTED_ONLY)) {
            // Without this option a blocked table route leaves the status at 0, and the search
            // looks for a way round the blocked connection.
            m_status |= PATHSTATUS_NO_PATH;
        }
    }
    // A queue that is present also marks the search as started, since Step calls Start only while
    // there is none. If the status was set above, Step returns the queue within the same call.
    m_pQueue = m_pSearcher->TakeQueue();
    if (m_pQueue == nullptr) m_status |= PATHSTATUS_ERROR | PATHSTATUS_NO_QUEUE;
}

void PathSearch::WritePrecomputedRoute(uint32_t graphIndex, GraphNodeSearchData* pStart, const GraphNode* pFrom,
                                       const GraphNode* pTo) {
    NavGraph* pCurrentGraph = GetGraph(graphIndex);
    ZU_ASSERT(pCurrentGraph);
    if (pCurrentGraph == nullptr) return;
    GraphNodeSearchData* previous = pStart;
    const GraphNode* current = pFrom;
    // The route was walked to its end already; the bound only guards a table
    // that changed its mind, which an immutable image cannot.
    for (uint32_t hops = 0; current != pTo && hops < pCurrentGraph->m_nNode; ++hops) {
        const GraphConnection* pConnection = pCurrentGraph->GetNextHop(current, pTo);
        ZU_ASSERT(pConnection);
        if (pConnection == nullptr) return;
        const GraphNode* next = pCurrentGraph->GetConnectionNode(pConnection);
        GraphNodeSearchData* data =
            &m_aGraphSearch[graphIndex].aGraphNodeSearchData[pCurrentGraph->GetNodeIndex(next)];
        data->graphIndex = static_cast<uint8_t>(graphIndex);
        // Costs add up along the route: lengths 3 and 4 give the records 3 and 7.
        const float cost = pCurrentGraph->GetConnectionLength(pConnection) + previous->cost;
        // A cost of 0 is taken as a record not written yet.
        if (data->cost <= 0.0f || cost <= data->cost) {
            data->parent = previous;
            data->cost = cost;
        }
        previous = data;
        current = next;
    }
}

// Runs one slice and returns the number of nodes taken from the queue, which Update charges to its
// budget. An unlimited search runs to its end here and can return more than it was given.
uint32_t PathSearch::Step(uint32_t budget) {
    if (m_options & PATHSEARCH_UNLIMITED) budget = UINT32_MAX;
    NavGraph* beginGraph = nullptr;
    NavGraph* endGraph = nullptr;
    const GraphNode* beginNode = nullptr;
    const GraphNode* endNode = nullptr;
    // Graphs can be unloaded between slices, so both ends are looked up again each time and their
    // pointers are not kept. A lost end finishes the search.
    if (!m_hBegin.Dereference(&beginGraph, &beginNode)) m_status |= PATHSTATUS_BEGIN_UNLOADED;
    if (!m_hEnd.Dereference(&endGraph, &endNode)) m_status |= PATHSTATUS_END_UNLOADED;
    if (m_status == 0 && m_pQueue == nullptr) Start(beginGraph, beginNode, endGraph, endNode);
    const QvV3d endPosition = m_status == 0 ? endGraph->GetNodePosition(endNode) : QvV3d{0, 0, 0};
    // No graph entered yet means the first slice of a real search, so the queue is seeded with the
    // begin node.
    if (m_status == 0 && m_pQueue != nullptr && m_nGraphSearch == 0) {
        GraphNodeSearchData* start = GetOrCreateNodeData(beginGraph, beginNode);
        if (start == nullptr) {
            m_status |= PATHSTATUS_ERROR | PATHSTATUS_NO_GRAPH_TABLE;
        } else {
            start->cost = 0.0f;
            start->parent = nullptr;
            m_pQueue->Insert(start, Distance(endPosition, beginGraph->GetNodePosition(beginNode)));
        }
    }
    const uint32_t endIndex = m_status == 0 ? endGraph->GetNodeIndex(endNode) : 0;
    uint32_t expanded = 0;
    while (m_status == 0 && !m_pQueue->Empty() && expanded < budget) {
        ++expanded;
        GraphNodeSearchData* data = m_pQueue->TakeSmallest(nullptr);
        // Every queued record was made by GetOrCreateNodeData: its graph index is a used entry.
        const GraphSearch& entry = m_aGraphSearch[data->graphIndex];
        NavGraph* graph = entry.m_pGraph.Get();
        if (graph == nullptr) {
            // The graph was unloaded after this record was queued. The record is closed without
            // being expanded, and the search goes on with other ways.
            data->flags |= GraphNodeSearchData::EXPANDED;
            continue;
        }
        GraphNodeSearchData* nodes = entry.aGraphNodeSearchData;
        const auto iNode = static_cast<uint32_t>(data - nodes);
        // Set before the test for the end, so that a found search has the end node as its current
        // node.
        m_pCurrentNode = data;
        // The end is accepted when it is taken from the queue, not when it is first reached,
        // because a cheaper way to it may still be waiting there.
        if (graph == endGraph && iNode == endIndex) {
            m_status |= PATHSTATUS_FOUND;
            data->flags |= GraphNodeSearchData::EXPANDED;
            break;
        }
        // With a ceiling of 12 from the table, a node at cost 12 is still expanded and one at 13
        // is not.
        if (data->cost <= m_costLimit) {
            uint32_t count = 0;
            const GraphConnection* run = graph->GetNodeConnections(iNode, &count);
            for (uint32_t i = 0; i < count && m_status == 0; ++i) {
                const GraphConnection* c = run + i;
                if (NavGraph::ConnectionFlags(c) & NavGraphImage::kBlocked) continue;
                const uint32_t target = NavGraph::ConnectionTarget(c);
                GraphNodeSearchData* to = &nodes[target];
                // The index is needed when the record is taken from the queue later, so it is set
                // before Relax can insert it.
                to->graphIndex = data->graphIndex;
                if (!Relax(data, to, graph->GetNodePositionAt(target), endPosition, NavGraph::ConnectionLength(c)))
                    m_status |= PATHSTATUS_ERROR | PATHSTATUS_QUEUE_FULL;
            }
            const uint32_t neighbors =
                (m_options & PATHSEARCH_STAY_IN_GRAPH) ? 0 : graph->GetNodeNeighborConnectionCountAt(iNode);
            // The node itself is needed only for neighbor connections, so the lookup is left out
            // for nodes that have none.
            const GraphNode* node = neighbors > 0 ? graph->GetNode(iNode) : nullptr;
            for (uint32_t i = 0; i < neighbors && m_status == 0; ++i) {
                const GraphNeighborConnection* c = graph->GetNodeNeighborConnection(node, i);
                if (graph->GetNeighborConnectionFlags(c, NavGraphImage::kBlocked)) continue;
                NavGraph* targetGraph = nullptr;
                const GraphNode* target = nullptr;
                // The graph on the other side is not loaded, so this connection is passed over as
                // if it were blocked.
                if (!graph->GetNeighborConnectionTarget(c).Dereference(&targetGraph, &target)) continue;
                // This may add a graph to the table. `entry` and `nodes` stay valid, because the
                // table has a fixed size and existing record blocks are not moved.
                const uint32_t index = GetOrAddGraph(targetGraph);
                if (index == kNoGraph) continue;
                GraphNodeSearchData* to = &m_aGraphSearch[index].aGraphNodeSearchData[targetGraph->GetNodeIndex(target)];
                to->graphIndex = static_cast<uint8_t>(index);
                if (!Relax(data, to, targetGraph->GetNodePosition(target), endPosition,
                           graph->GetNeighborConnectionLength(c)))
                    m_status |= PATHSTATUS_ERROR | PATHSTATUS_QUEUE_FULL;
            }
        }
        data->flags |= GraphNodeSearchData::EXPANDED;
    }
    // An empty queue with no result means that all reachable nodes within the ceiling were tried.
    // A search that merely ran out of budget keeps status 0 and continues in a later slice.
    if (m_status == 0 && m_pQueue != nullptr && m_pQueue->Empty()) m_status = PATHSTATUS_NO_PATH;
    // The queue goes back as soon as the search ends, so a finished search that is still held does
    // not occupy one. The records stay for CreatePath.
    if (m_status != 0) ReturnQueue();
    return expanded;
}

// ---------------------------------------------------------------- the searcher

PathSearcher::PathSearcher(Zu::Allocator::IAllocator* pAllocator, uint32_t maxPaths, uint32_t maxSearches,
                           uint32_t maxGraphs, uint32_t queueCapacity, uint32_t firstSliceBudget)
    : m_pAllocator(pAllocator), m_maxPaths(maxPaths), m_maxSearches(maxSearches), m_queueCapacity(queueCapacity),
      m_maxGraphs(maxGraphs), m_firstSliceBudget(firstSliceBudget) {
    ZU_ASSERT(pAllocator);
    ZU_ASSERT(maxGraphs < GRAPH_SEARCH_INDEX_LIMIT);
    // Graph indices are cast to one byte when stored in the records, so the table size is held
    // below the limit even when the assertion is passed.
    if (m_maxGraphs >= GRAPH_SEARCH_INDEX_LIMIT) m_maxGraphs = GRAPH_SEARCH_INDEX_LIMIT - 1;
    // Without an allocator no pool is made, and FindPath returns null.
    if (m_pAllocator == nullptr) return;
    m_pAllocator->AddRef();
    MakePool(m_pathPool, m_pPathBlock, sizeof(NavPath), m_maxPaths);
    MakePool(m_searchPool, m_pSearchBlock, sizeof(PathSearch), m_maxSearches);
    // There are as many queues as searches, so each search in the pool can have one.
    MakePool(m_queuePool, m_pQueueBlock, QueueEntrySize(m_queueCapacity), m_maxSearches);
    // The pools bound both lists, so adding to them does not have to reallocate.
    m_searches.reserve(m_maxSearches);
    m_paths.reserve(m_maxPaths);
}

PathSearcher::~PathSearcher() {
    while (!m_searches.empty()) ReleaseSearch(m_searches.front());
    while (!m_paths.empty()) ReleasePath(m_paths.front());
    // Releasing searches and paths uses the pools and fills the spare list, so both loops come
    // first. Then the pools go, then the spare blocks and the pools' memory, and the allocator
    // reference last.
    m_pathPool.Destroy();
    m_searchPool.Destroy();
    m_queuePool.Destroy();
    if (m_pAllocator == nullptr) return;
    for (uint32_t i = 0; i < m_nSpare; ++i) m_pAllocator->Free(m_aSpare[i].pBlock, 0);
    m_nSpare = 0;
    for (void* block : {m_pPathBlock, m_pSearchBlock, m_pQueueBlock})
        if (block != nullptr) m_pAllocator->Free(block, 0);
    m_pAllocator->Release();
}

bool PathSearcher::MakePool(FastPool& pool, void*& pBlock, uint32_t entrySize, uint32_t count) {
    const uint64_t region = FastPool::GetRegionSize(entrySize, kPoolAlignment, count);
    // The size is computed in 64 bits and refused if it does not fit the allocator's 32-bit
    // argument.
    if (count == 0 || region > UINT32_MAX) return false;
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kPoolAlignment);
    void* pFastPoolMemory = m_pAllocator->Alloc(static_cast<uint32_t>(region), &alignment);
    ZU_ASSERT(pFastPoolMemory);
    if (pFastPoolMemory == nullptr) return false;
    // Stored before the pool is created, so the destructor frees the block even if Create fails. A
    // null block is how the other methods recognize a pool that was not made.
    pBlock = pFastPoolMemory;
    return pool.Create(pFastPoolMemory, static_cast<uint32_t>(region), entrySize, kPoolAlignment) != nullptr;
}

GraphNodePriorityQueue* PathSearcher::TakeQueue() {
    if (m_pQueueBlock == nullptr || m_queuePool.GetNumFree() == 0) return nullptr;
    void* pGraphNodePriorityQueueMemory = m_queuePool.Allocate();
    ZU_ASSERT(pGraphNodePriorityQueueMemory);
    if (pGraphNodePriorityQueueMemory == nullptr) return nullptr;
    auto* entries = reinterpret_cast<GraphNodePriorityQueue::Entry*>(static_cast<uint8_t*>(pGraphNodePriorityQueueMemory) +
                                                                      sizeof(GraphNodePriorityQueue));
    return new (pGraphNodePriorityQueueMemory) GraphNodePriorityQueue(entries, m_queueCapacity);
}

void PathSearcher::ReturnQueue(GraphNodePriorityQueue* pQueue) {
    // The queue was built in place in pool memory, so its destructor is called by hand before the
    // entry is freed.
    pQueue->~GraphNodePriorityQueue();
    m_queuePool.Free(pQueue);
}

// Null means that no search could be placed in the pool. A search that fails is still returned
// with its status set, and the caller has to release it as well.
PathSearch* PathSearcher::FindPath(const GraphNodeHandle& hBegin, const GraphNodeHandle& hEnd, uint32_t options) {
    NavGraph* pFromGraph = nullptr;
    NavGraph* pToGraph = nullptr;
    const GraphNode* pFromNode = nullptr;
    const GraphNode* pToNode = nullptr;
    const bool begin = hBegin.Dereference(&pFromGraph, &pFromNode);
    const bool end = hEnd.Dereference(&pToGraph, &pToNode);
    ZU_ASSERT_MSG(begin, "hBegin.Dereference( pFromGraph, pFromNode )");
    ZU_ASSERT_MSG(end, "hEnd.Dereference( pToGraph, pToNode )");
    if (m_pSearchBlock == nullptr || m_searchPool.GetNumFree() == 0) return nullptr;
    void* pSearchMemory = m_searchPool.Allocate();
    ZU_ASSERT(pSearchMemory);
    if (pSearchMemory == nullptr) return nullptr;
    auto* search = new (pSearchMemory) PathSearch(this, hBegin, hEnd, options);
    if (search->m_status == 0) {
        // Equal ends need no records or queue; CreatePath builds this path from the two end
        // handles.
        if (begin && end && pFromGraph == pToGraph && pFromNode == pToNode)
            search->m_status = PATHSTATUS_FOUND | PATHSTATUS_SAME_NODE;
        else
            search->Step(m_firstSliceBudget);
    }
    m_searches.push_back(search);
    return search;
}

// True means the search is over, whether it found a route, found none or failed; the status bits
// tell which. A null search gives 0 and false.
bool PathSearcher::GetSearchStatus(const PathSearch* pSearch, uint32_t* pStatus) const {
    ZU_ASSERT(pSearch);
    const uint32_t status = pSearch != nullptr ? pSearch->GetStatus() : 0;
    if (pStatus != nullptr) *pStatus = status;
    return status != 0;
}

void* PathSearcher::TakeBlock(uint32_t bytes, uint32_t* pCapacity) {
    // Picks the smallest spare block that is large enough, and m_nSpare stands for none found.
    // With spares of 64, 256 and 128 bytes, a request for 100 takes the 128. The capacity handed
    // back can exceed the request, and a search keeps it so that the block returns with its full
    // size.
    uint32_t best = m_nSpare;
    for (uint32_t i = 0; i < m_nSpare; ++i)
        if (m_aSpare[i].bytes >= bytes && (best == m_nSpare || m_aSpare[i].bytes < m_aSpare[best].bytes)) best = i;
    if (best < m_nSpare) {
        void* block = m_aSpare[best].pBlock;
        *pCapacity = m_aSpare[best].bytes;
        // The last spare fills the gap, since the order of the list has no meaning.
        m_aSpare[best] = m_aSpare[--m_nSpare];
        return block;
    }
    Zu::Allocator::AllocParam none;
    void* block = m_pAllocator->Alloc(bytes, &none);
    *pCapacity = block != nullptr ? bytes : 0;
    return block;
}

void PathSearcher::GiveBlock(void* pBlock, uint32_t bytes) {
    // Null is accepted because graphs without nodes have no block.
    if (pBlock == nullptr) return;
    if (m_nSpare < kSpareBlocks) {
        m_aSpare[m_nSpare++] = {pBlock, bytes};
        return;
    }
    m_pAllocator->Free(pBlock, 0);
}

void PathSearcher::ReleaseSearch(PathSearch* pSearch) {
    if (pSearch == nullptr) return;
    auto it = std::find(m_searches.begin(), m_searches.end(), pSearch);
    ZU_ASSERT(it != m_searches.end());
    // A pointer that is not in the list, such as one released before, is left alone and not
    // destroyed a second time.
    if (it == m_searches.end()) return;
    m_searches.erase(it);
    pSearch->~PathSearch();
    m_searchPool.Free(pSearch);
}

uint32_t PathSearcher::Update(uint32_t budget) {
    uint32_t used = 0;
    // Searches are served in the order they were made. With a budget of 100, a first search that
    // uses 60 leaves 40 for the next. Testing `used` before each step also keeps the subtraction
    // below from wrapping when an unlimited search has overshot.
    for (size_t i = 0; i < m_searches.size() && used < budget; ++i) {
        PathSearch* pSearch = m_searches[i];
        ZU_ASSERT(pSearch);
        if (pSearch != nullptr && pSearch->GetStatus() == 0) used += pSearch->Step(budget - used);
    }
    return used;
}

uint32_t PathSearcher::WalkPrecomputedPath(const NavGraph& graph, const GraphNode* pFrom, const GraphNode* pTo,
                                           float* pCost) {
    ZU_ASSERT(graph.HasPrecomputedPaths());
    float cost = kLargestCost;
    uint32_t result = 0;
    const uint32_t from = graph.GetNodeIndex(pFrom);
    const uint32_t to = graph.GetNodeIndex(pTo);
    // A walk the table sends round a cycle is no route at all.
    if (graph.HasPrecomputedPaths() && graph.GetNextHop(pFrom, pTo) != nullptr &&
        graph.GetPrecomputedRouteHops(from, to) != 0) {
        result = 1;
        cost = 0.0f;
        // The route is known to reach its end, so each step has a next hop. The walk stops early
        // at a blocked connection and then reports the largest cost, the same as for no route.
        for (const GraphNode* current = pFrom; current != pTo && result == 1;) {
            const GraphConnection* pCurrentConnection = graph.GetNextHop(current, pTo);
            ZU_ASSERT(pCurrentConnection);
            cost += graph.GetConnectionLength(pCurrentConnection);
            if (graph.GetConnectionFlags(pCurrentConnection, NavGraphImage::kBlocked)) {
                result = 2;
                cost = kLargestCost;
            }
            current = graph.GetConnectionNode(pCurrentConnection);
        }
    }
    if (pCost != nullptr) *pCost = cost;
    return result;
}

// Builds a path to the search's current node without asking whether the end was found. The path
// holds handles of its own, so the search can be released afterwards.
NavPath* PathSearcher::CreatePath(const PathSearch* pSearch) {
    ZU_ASSERT(pSearch);
    if (pSearch == nullptr) return nullptr;
    const bool same = (pSearch->GetStatus() & PATHSTATUS_SAME_NODE) != 0;
    uint32_t count = 0;
    if (same) {
        count = 2;
    } else {
        uint64_t bound = 0;
        // Each node has one record, so a chain of parents cannot be longer than the nodes of all
        // entered graphs together. Counting stops one past that bound.
        for (uint32_t i = 0; i < pSearch->m_nGraphSearch; ++i) bound += pSearch->m_aGraphSearch[i].nNodes;
        for (const GraphNodeSearchData* d = pSearch->GetCurrentNode(); d != nullptr && count <= bound; d = d->parent)
            ++count;
        if (count > bound) return nullptr;  // parents never cycle; a chain longer than the nodes did
    }
    // An empty chain (a search that ended before taking a node) is no path.
    if (count == 0) return nullptr;
    uint32_t handleBytes = 0;
    auto* ahNode = static_cast<GraphNodeHandle*>(TakeBlock(HandleBlockBytes(count), &handleBytes));
    if (ahNode == nullptr) return nullptr;
    // All handles are constructed before any is filled, so that discard can destroy the full count
    // even if filling stops halfway.
    for (uint32_t i = 0; i < count; ++i) new (&ahNode[i]) GraphNodeHandle();
    bool complete = true;
    if (same) {
        ahNode[0] = pSearch->GetBegin();
        ahNode[1] = pSearch->GetEnd();
    } else {
        // Parents lead from the end to the start, so the array is filled from the back: with 3
        // nodes the slots are written as 2, 1, 0.
        uint32_t i = count;
        for (const GraphNodeSearchData* d = pSearch->GetCurrentNode(); d != nullptr; d = d->parent) {
            NavGraph* graph = nullptr;
            const GraphNode* node = pSearch->GetNodeOf(d, &graph);
            // A graph on the route was unloaded since the search passed through it, so no complete
            // path can be made.
            if (node == nullptr) {
                complete = false;
                break;
            }
            ahNode[--i] = GraphNodeHandle(graph, node);
        }
    }
    // Before a NavPath exists nothing else owns the handles, so each failure from here on has to
    // destroy them and give back their block.
    auto discard = [&] {
        for (uint32_t i = 0; i < count; ++i) ahNode[i].~GraphNodeHandle();
        GiveBlock(ahNode, HandleBlockBytes(count));
        return nullptr;
    };
    if (!complete || m_pPathBlock == nullptr || m_pathPool.GetNumFree() == 0) return discard();
    void* pPathMemory = m_pathPool.Allocate();
    ZU_ASSERT(pPathMemory);
    if (pPathMemory == nullptr) return discard();
    auto* path = new (pPathMemory) NavPath(ahNode, count);
    m_paths.push_back(path);
    return path;
}

void PathSearcher::ReleasePath(NavPath* pPath) {
    if (pPath == nullptr) return;
    auto it = std::find(m_paths.begin(), m_paths.end(), pPath);
    ZU_ASSERT(it != m_paths.end());
    if (it == m_paths.end()) return;
    m_paths.erase(it);
    // Both values are read before the destructor runs, because it sets the count to 0 and the
    // block's size is worked out from that count. The block can go back only after the destructor
    // has destroyed the handles in it.
    GraphNodeHandle* handles = pPath->GetHandles();
    const uint32_t count = pPath->GetNodeCount();
    pPath->~NavPath();
    GiveBlock(handles, HandleBlockBytes(count));
    m_pathPool.Free(pPath);
}

// ---------------------------------------------------------------- the driver

PathSearcherUpdater::PathSearcherUpdater() { LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT); }

PathSearcherUpdater::~PathSearcherUpdater() { UnLinkMsg(iMsgRunningTick); }

void PathSearcherUpdater::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick)) return;
    // One budget is spent per tick for all searches together. Without a searcher the tick does
    // nothing.
    if (PathSearcher* searcher = PathSearcher::GetSingletonPtr()) searcher->Update(kBudget);
}
