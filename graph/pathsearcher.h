#pragma once

// Time-sliced A* route searches over the navigation graphs. FindPath hands
// back a search at once after a first slice of expansions; Update shares a
// per-frame budget among the running searches, oldest first; a search with
// a non-zero status is finished and becomes a path with CreatePath. Where a
// graph carries precomputed next hops and the route stays inside it, the
// table's route is taken (or bounds the search when a neighbour graph could
// offer a shorter one). Searches, their queues and paths come from fixed
// pools made at construction; a search allocates only its graph table and
// one zero-filled node array per graph it enters. Main thread only.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/memory/fastpool.h"
#include "graph/navgraph.h"
#include "graph/navpath.h"

class PathSearcher;

enum : uint32_t {
    GRAPH_SEARCH_INDEX_LIMIT = 255,
    // Options.
    PATHSEARCH_UNLIMITED = 0x1,
    PATHSEARCH_NO_PRECOMPUTED = 0x2,
    PATHSEARCH_STAY_IN_GRAPH = 0x4,
    PATHSEARCH_PRECOMPUTED_ONLY = 0x8,
    // Status bits.
    PATHSTATUS_FOUND = 0x1,
    PATHSTATUS_NO_PATH = 0x2,
    PATHSTATUS_ERROR = 0x4,
    PATHSTATUS_SAME_NODE = 0x8,
    PATHSTATUS_NO_NODE_MEMORY = 0x10,
    PATHSTATUS_QUEUE_FULL = 0x20,
    PATHSTATUS_NO_QUEUE = 0x40,
    PATHSTATUS_NO_GRAPH_TABLE = 0x80,
    PATHSTATUS_TOO_MANY_GRAPHS = 0x100,
    PATHSTATUS_BEGIN_UNLOADED = 0x200,
    PATHSTATUS_END_UNLOADED = 0x400,
};

// One node's search state: all zero until the search reaches it.
struct GraphNodeSearchData {
    enum : uint8_t { IN_QUEUE = 0x1, EXPANDED = 0x2 };
    GraphNodeSearchData* parent;
    float cost;
    uint8_t flags;
    uint8_t graphIndex;
};

// A graph one search has entered, with its nodes' search state.
struct GraphSearch {
    SafePtr<NavGraph> m_pGraph;
    GraphNodeSearchData* aGraphNodeSearchData = nullptr;
    uint32_t nNodes = 0;
    uint32_t nBlockBytes = 0;  // what the node block holds, at least nNodes entries
};

// A min-heap from index 1 up, over one queue-pool entry; holds at most
// capacity - 1 entries. An entry moves above another only when strictly
// smaller, so of equal priorities the earlier stays nearer the top.
class GraphNodePriorityQueue {
public:
    struct Entry {
        GraphNodeSearchData* pData;
        float mPriority;
    };
    GraphNodePriorityQueue(Entry* pEntries, uint32_t capacity) : m_pEntries(pEntries), m_capacity(capacity) {}
    // False when full.
    bool Insert(GraphNodeSearchData* pSearchData, float priority);
    // Null when empty.
    GraphNodeSearchData* TakeSmallest(float* pPriority);
    void ChangePriority(GraphNodeSearchData* pSearchData, float priority);
    bool Empty() const { return m_count == 0; }
    uint32_t GetCount() const { return m_count; }

private:
    void MoveUp(uint32_t i);
    void MoveDown(uint32_t i);
    uint32_t m_count = 0;
    Entry* m_pEntries;
    uint32_t m_capacity;
};

class PathSearch : public SafePtrTarget {
public:
    PathSearch(PathSearcher* pSearcher, const GraphNodeHandle& hBegin, const GraphNodeHandle& hEnd, uint32_t options);
    ~PathSearch() override;

    // One slice of at most `budget` expansions (unlimited with option 1);
    // answers the expansions made.
    uint32_t Step(uint32_t budget);
    uint32_t GetStatus() const { return m_status; }
    GraphNodeSearchData* GetCurrentNode() const { return m_pCurrentNode; }
    const GraphNodeHandle& GetBegin() const { return m_hBegin; }
    const GraphNodeHandle& GetEnd() const { return m_hEnd; }
    float GetCostLimit() const { return m_costLimit; }
    // The loaded graph of a graph index, or null.
    NavGraph* GetGraph(uint32_t index) const;
    // The node (its graph through pGraph) of a search record, or null.
    const GraphNode* GetNodeOf(const GraphNodeSearchData* pData, NavGraph** ppGraph) const;

private:
    friend class PathSearcher;
    void Start(NavGraph* pBeginGraph, const GraphNode* pBeginNode, NavGraph* pEndGraph, const GraphNode* pEndNode);
    uint32_t GetOrAddGraph(NavGraph* pGraph);
    GraphNodeSearchData* GetOrCreateNodeData(NavGraph* pGraph, const GraphNode* pNode);
    bool Relax(GraphNodeSearchData* pFrom, GraphNodeSearchData* pTo, const QvV3d& toPosition, const QvV3d& endPosition,
               float length);
    void WritePrecomputedRoute(uint32_t graphIndex, GraphNodeSearchData* pStart, const GraphNode* pFrom,
                               const GraphNode* pTo);
    void ReturnQueue();

    PathSearcher* m_pSearcher;
    GraphNodeHandle m_hBegin;
    GraphNodeHandle m_hEnd;
    uint32_t m_options;
    GraphSearch* m_aGraphSearch;
    uint32_t m_tableBytes = 0;  // what the table's block holds
    uint32_t m_nGraphSearch = 0;
    GraphNodePriorityQueue* m_pQueue = nullptr;
    GraphNodeSearchData* m_pCurrentNode = nullptr;
    uint32_t m_status = 0;
    float m_costLimit = 3.4028235e38f;
};

class PathSearcher : public Singleton<PathSearcher> {
public:
    PathSearcher(Zu::Allocator::IAllocator* pAllocator, uint32_t maxPaths, uint32_t maxSearches, uint32_t maxGraphs,
                 uint32_t queueCapacity, uint32_t firstSliceBudget);
    ~PathSearcher() override;
    PathSearcher(const PathSearcher&) = delete;
    PathSearcher& operator=(const PathSearcher&) = delete;

    // A search from begin to end, or null when every search is in use.
    PathSearch* FindPath(const GraphNodeHandle& hBegin, const GraphNodeHandle& hEnd, uint32_t options);
    // True when the search has finished; the status goes to pStatus.
    bool GetSearchStatus(const PathSearch* pSearch, uint32_t* pStatus) const;
    void ReleaseSearch(PathSearch* pSearch);
    // Runs the live searches, oldest first, until `budget` expansions are used.
    uint32_t Update(uint32_t budget);

    // The handles from the start to the search's current node (after a
    // failure, the node last taken), or null.
    NavPath* CreatePath(const PathSearch* pSearch);
    void ReleasePath(NavPath* pPath);

    // 0: no route; 1: a route, its length in pCost; 2: the route is blocked.
    // A route that is not at its end after m_nNode hops is no route.
    static uint32_t WalkPrecomputedPath(const NavGraph& graph, const GraphNode* pFrom, const GraphNode* pTo,
                                        float* pCost);

    uint32_t GetMaxGraphs() const { return m_maxGraphs; }
    uint32_t GetLiveSearchCount() const { return static_cast<uint32_t>(m_searches.size()); }
    uint32_t GetLivePathCount() const { return static_cast<uint32_t>(m_paths.size()); }
    Zu::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    friend class PathSearch;
    // One block from the allocator holding the pool's region.
    bool MakePool(FastPool& pool, void*& pBlock, uint32_t entrySize, uint32_t count);
    GraphNodePriorityQueue* TakeQueue();
    void ReturnQueue(GraphNodePriorityQueue* pQueue);
    // Blocks that ended searches and paths hand back are kept for the next
    // ones, so a steady stream of searches takes nothing from the allocator.
    // TakeBlock gives the smallest kept block of at least `bytes` (its size
    // in *pCapacity), else a new one; GiveBlock keeps a block of `bytes` or,
    // when the store is full, frees it.
    void* TakeBlock(uint32_t bytes, uint32_t* pCapacity);
    void GiveBlock(void* pBlock, uint32_t bytes);

    Zu::Allocator::IAllocator* m_pAllocator;
    uint32_t m_maxPaths;
    uint32_t m_maxSearches;
    uint32_t m_queueCapacity;
    uint32_t m_maxGraphs;
    uint32_t m_firstSliceBudget;
    FastPool m_pathPool, m_searchPool, m_queuePool;
    void* m_pPathBlock = nullptr;
    void* m_pSearchBlock = nullptr;
    void* m_pQueueBlock = nullptr;
    // Reserved for every pool entry at construction: no heap call later.
    std::vector<PathSearch*> m_searches;
    std::vector<NavPath*> m_paths;
    struct SpareBlock {
        void* pBlock;
        uint32_t bytes;
    };
    static constexpr uint32_t kSpareBlocks = 16;
    SpareBlock m_aSpare[kSpareBlocks] = {};
    uint32_t m_nSpare = 0;
};

// Spends the searches' per-frame budget of 1,000 expansions on each running tick.
class PathSearcherUpdater : public CEventHandler {
public:
    enum : uint32_t { kBudget = 1000 };
    PathSearcherUpdater();
    ~PathSearcherUpdater() override;
    void HandleEvents(const CMsg& msg) override;
};
