#pragma once

// The occluder manager: the resource handler of occluder tables ("OCC"),
// which keeps every loaded table (newest first) and every occluder by its
// 32-bit GUID, and builds the occlusion frusta of each rendered view from
// the nearest occluders of the view's zone list. Main thread only; the
// frusta of a view serve until the next BuildFrusta.
//
// Failures: a malformed table is refused with a report naming it (nothing
// registered); a table that finds no list node (over 512 tables), list
// entries past 32 and master-list candidates past 399 are left out with a
// report; a duplicate GUID keeps its first record.

#include <cstdint>
#include <memory>

#include "common/allocator.h"
#include "common/hashtable.h"
#include "common/linkedlist.h"
#include "common/mempool.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/modules/occlusion/occluderfrustum.h"

struct QvCamera;
class OccluderDebug;
class OccluderTable;

// The zone data's occluder lists: byte lists of GUID indices, each ended by
// a 0 byte and named by its offset, and the GUIDs they index (entry 0 is
// never used). Only read here.
struct OccluderListSet {
    uint16_t unused;
    uint16_t numOccluderGuids;
    const uint8_t* aGuidLists;
    const Guid32* aOccluderGuids;
    uint32_t guidListsSize;  // bytes of aGuidLists; reads stop there
};

class OccluderMgr : public Singleton<OccluderMgr>, public CResourceHandler {
public:
    enum : uint32_t {
        NUM_HASH_BINS = 1024,
        NODES_PER_BLOCK = 64,
        MAX_NODE_BLOCKS = 8,
        MAX_LIST_CANDIDATES = 32,
        // The most candidates that can still leave plane memory.
        MAX_MASTER_CANDIDATES = OccluderFrustumBuffer::NUM_UNITS - 1,
        MAX_CMESH_PLANE_TESTS = 48,
    };

    struct Candidate {
        const Occluder* pOccluder;
        float distance;
    };

    explicit OccluderMgr(IAllocator* pAllocator);
    ~OccluderMgr() override;

    IAllocator* GetAllocator() const { return m_pAllocator; }

    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pResource) override;

    // Registers a decoded table (also the debug tools' random one); false,
    // with a report, when no list node is left. The table stays the caller's.
    bool AddToc(OccluderToc* pToc);
    void RemoveToc(OccluderToc* pToc);

    Occluder* FindOccluder(const Guid32* pGuid) const;
    // Every record of every table, newest table first, entries in order.
    Occluder* GetFirstOccluder();
    Occluder* GetNextOccluder();

    int32_t GetNumTocs() const { return m_iTotalOccluderTocs; }
    uint32_t GetNumOccluders() const { return m_totalOccluders; }

    // The frusta of this view, nearest occluder first: null when none.
    // listIndex < 0: an inline list of up to four GUID indices in its low 31
    // bits, most significant byte first; else the offset of a byte list.
    // No list set: every loaded occluder.
    const OccluderFrustum* BuildFrusta(uint32_t* pNumFrusta, QvCamera* pCamera, const OccluderListSet* pListSet,
                                       int32_t listIndex);
    const OccluderFrustum* BuildFrusta(uint32_t* pNumFrusta, const OccluderView& view,
                                       const OccluderListSet* pListSet, int32_t listIndex);

    // The records a list names, loaded ones only, in list order; answers
    // their count (at most `capacity`, a report for the rest).
    uint32_t GatherList(const OccluderListSet& listSet, int32_t listIndex, const Occluder** out,
                        uint32_t capacity) const;

#if !defined(HALDEN_FINAL)
    OccluderDebug* GetDebug() const { return m_pDebug.get(); }
#endif

private:
    struct TocNode {
        TocNode* GetNext() const { return pNext; }
        TocNode* GetPrev() const { return pPrev; }
        void SetNext(TocNode* p) { pNext = p; }
        void SetPrev(TocNode* p) { pPrev = p; }
        TocNode* pNext;
        TocNode* pPrev;
        OccluderToc* pToc;
        OccluderTable* pOwned;  // tables this manager loaded
    };

    void AddCandidate(const Occluder* pOccluder, const vec4flt& viewPlane, int nearCorner);
    TocNode* FindNode(const OccluderToc* pToc) const;
    void CreateFrusta(const OccluderView& view);

    IAllocator* m_pAllocator;
    DoubleInternalLinkedList<TocNode> m_tocs;
    int32_t m_iTotalOccluderTocs = 0;
    uint32_t m_totalOccluders = 0;
    HashTable<Occluder> m_occluders;
    MemPool<TocNode> m_nodePool;
    TocNode* m_pCursorNode = nullptr;
    uint32_t m_cursorIndex = 0;

    Candidate m_candidates[MAX_MASTER_CANDIDATES];
    uint32_t m_numCandidates = 0;
    uint32_t m_candidateCapacity = 0;
    bool m_reportedMasterExcess = false;
    OccluderFrustumBuffer* m_pFrustumBuffer = nullptr;
#if !defined(HALDEN_FINAL)
    std::unique_ptr<OccluderDebug> m_pDebug;
#endif
};
