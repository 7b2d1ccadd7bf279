// The occluder manager: table loading and registration, GUID look-up, and
// the per-view gathering, sorting and building of occlusion frusta.
#include "framework/modules/occlusion/occludermgr.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/occlusion/occluderdebug.h"
#include "vandre/src/qvstream.h"

namespace {

// Records are added with their key; the table never asks an object for it.
uint32_t NoHash(const Occluder*) { return 0; }

// The constructor registers this handler under the type name and the destructor unregisters it, so
// both must use the same string.
const char* const kType = "OCC";

}  // namespace

// Construction tolerates a null allocator or a failed allocation: the frustum buffer then stays
// null, Load refuses without an allocator, and BuildFrusta answers null with a count of 0.
OccluderMgr::OccluderMgr(IAllocator* pAllocator)
    : m_pAllocator(pAllocator),
      m_occluders(NUM_HASH_BINS, NoHash),
      m_nodePool(NODES_PER_BLOCK, MAX_NODE_BLOCKS, "OccluderPtr", 1) {
#if !defined(HALDEN_FINAL)
    m_pDebug = std::make_unique<OccluderDebug>(*this);
#endif
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register(kType);
    if (m_pAllocator != nullptr) {
        // The buffer is constructed in place in raw memory, so the allocator has to be told the
        // type's alignment. The destructor mirrors this with an explicit destructor call and a
        // Free of the same size.
        AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignof(OccluderFrustumBuffer));
        void* pMem = m_pAllocator->Alloc(sizeof(OccluderFrustumBuffer), &alignment);
        if (pMem != nullptr) m_pFrustumBuffer = new (pMem) OccluderFrustumBuffer;
    }
}

OccluderMgr::~OccluderMgr() {
    if (m_pFrustumBuffer != nullptr) {
        m_pFrustumBuffer->~OccluderFrustumBuffer();
        m_pAllocator->Free(m_pFrustumBuffer, sizeof(OccluderFrustumBuffer));
        m_pFrustumBuffer = nullptr;
    }
    Unregister(kType);
#if !defined(HALDEN_FINAL)
    m_pDebug.reset();
#endif
    // Tables still listed belong to the resource manager; what this manager
    // decoded for them goes with it.
    while (TocNode* pNode = m_tocs.GetHead()) {
        // The node is unlinked while its links are still readable, then its table is deleted, and
        // only then does the node go back to the pool. pOwned is null for tables registered
        // directly through AddToc, and deleting null does nothing.
        m_tocs.Remove(pNode);
        delete pNode->pOwned;
        m_nodePool.Free(pNode);
    }
    // Until this call the hash still holds pointers to records deleted in the loop above, so no
    // look-up may come between the two.
    m_occluders.Clear();
    // The reference goes last because the frustum buffer was returned through this allocator.
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// Reads the whole resource into a temporary image, decodes it into a table that owns its own
// storage, and registers that table. Every failure answers null. The size is written to
// pHandlerData before the checks, so it is set on refusal too.
void* OccluderMgr::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                        QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_ASSERT_MSG(pStream, "pStream");
    ZU_ASSERT_MSG(size, "uiStreamSize");
    if (pHandlerData != nullptr) *pHandlerData = size;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    if (pStream == nullptr || size == 0 || m_pAllocator == nullptr) return nullptr;
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Occluder table", name,
                           "the resource is larger than its stream.");
        return nullptr;
    }
    AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 16);
    LoadInfo loadInfo(pStream, size, m_pAllocator, alignment);
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    std::unique_ptr<OccluderTable> table;
    if (result == RET_SUCCESS)
        table = OccluderTable::Decode(name, static_cast<const uint8_t*>(loadInfo.m_pData), size);
    else
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Occluder table", name, "the data could not be read.");
    // The records are decoded; the image is not read again.
    if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, m_pAllocator);
    loadInfo.m_pData = nullptr;
    // When AddToc finds no node, the unique_ptr still owns the table and destroys it on return.
    if (table == nullptr || !AddToc(&table->toc)) return nullptr;
    // AddToc leaves pOwned null; setting it here is what marks the table for deletion by Unload or
    // the destructor. The node must exist, since AddToc has just succeeded.
    FindNode(&table->toc)->pOwned = table.get();
    // Ownership passes to the list node. The address of the toc is the handle Unload later uses to
    // find that node.
    return &table.release()->toc;
}

bool OccluderMgr::Unload(const char* /*pTypeName*/, void* pResource) {
    ZU_ASSERT_MSG(pResource, "pResource");
    TocNode* pNode = FindNode(static_cast<OccluderToc*>(pResource));
    // Only a table this manager loaded is freed.
    if (pNode == nullptr || pNode->pOwned == nullptr) return false;
    // The table pointer is copied out first because RemoveToc frees the node that holds it. The
    // delete comes after, since RemoveToc still reads the table's entries.
    OccluderTable* pTable = pNode->pOwned;
    RemoveToc(&pTable->toc);
    delete pTable;
    return true;
}

// The node is taken from the pool before anything is registered, so a refused table leaves the
// list, the counts and the hash untouched.
bool OccluderMgr::AddToc(OccluderToc* pToc) {
    ZU_CHECK(pToc != nullptr, false);
    void* pMem = m_nodePool.Alloc(sizeof(TocNode));
    if (pMem == nullptr) {
        ReportError("OccluderMgr: more than %u occluder tables loaded; the table is refused.\n",
                    NODES_PER_BLOCK * MAX_NODE_BLOCKS);
        return false;
    }
    TocNode* pNode = new (pMem) TocNode{nullptr, nullptr, pToc, nullptr};
    // Pushing at the front gives the newest-first order in which GetNextOccluder and the master
    // list walk the tables.
    m_tocs.PushFront(pNode);
    ++m_iTotalOccluderTocs;
    // Counts entries, not distinct GUIDs: a table of 10 entries adds 10 even if 2 of its GUIDs are
    // already registered.
    m_totalOccluders += pToc->numEntries;
    // A changed set of tables may report its excess of candidates again; RemoveToc clears the flag
    // for the same reason.
    m_reportedMasterExcess = false;
    for (uint32_t e = 0; e < pToc->numEntries; ++e) {
        const int addResult = m_occluders.Add(pToc->aEntries[e].guid.GetWord(), pToc->aEntries[e].pOccluder);
        ZU_ASSERT_MSG(addResult == HashTable<Occluder>::ADD_OK || addResult == HashTable<Occluder>::ADD_ALREADY_PRESENT,
                      "addResult == HashTable<Occluder>::ADD_OK");
    }
    return true;
}

// Undoes AddToc but does not delete the table, and does nothing for a table that is not listed.
// The entries must still be readable, as their keys are needed to clear the hash.
void OccluderMgr::RemoveToc(OccluderToc* pToc) {
    if (m_tocs.IsEmpty()) return;
    ZU_ASSERT_MSG(m_iTotalOccluderTocs > 0, "m_iTotalOccluderTocs > 0");
    TocNode* pNode = FindNode(pToc);
    if (pNode == nullptr) return;
    for (uint32_t e = 0; e < pToc->numEntries; ++e) {
        const uint32_t key = pToc->aEntries[e].guid.GetWord();
        const Occluder* pFound = m_occluders.Find(key);
        ZU_ASSERT_MSG(pFound != nullptr, "result == HashTable<Occluder>::REM_OK");
        // A GUID that another table registered first keeps that table's record.
        if (pFound == pToc->aEntries[e].pOccluder) m_occluders.Remove(key);
    }
    m_totalOccluders -= pToc->numEntries;
    // A walk standing on this node ends here, with GetNextOccluder answering null. Otherwise it
    // would go on through a node already returned to the pool.
    if (m_pCursorNode == pNode) m_pCursorNode = nullptr;
    m_tocs.Remove(pNode);
    m_nodePool.Free(pNode);
    --m_iTotalOccluderTocs;
    m_reportedMasterExcess = false;
}

OccluderMgr::TocNode* OccluderMgr::FindNode(const OccluderToc* pToc) const {
    for (TocNode* pNode = m_tocs.GetHead(); pNode != nullptr; pNode = pNode->GetNext())
        if (pNode->pToc == pToc) return pNode;
    return nullptr;
}

Occluder* OccluderMgr::FindOccluder(const Guid32* pGuid) const {
    return pGuid != nullptr ? m_occluders.Find(pGuid->GetWord()) : nullptr;
}

// Starts the walk that GetNextOccluder continues. The position lives in the manager, so only one
// walk can run at a time, and a table added meanwhile goes in front of the cursor and is not
// visited.
Occluder* OccluderMgr::GetFirstOccluder() {
    m_pCursorNode = m_tocs.GetHead();
    m_cursorIndex = 0;
    return GetNextOccluder();
}

Occluder* OccluderMgr::GetNextOccluder() {
    // The loop steps over tables without entries, whose aEntries may be null, and ends once the
    // cursor runs off the list.
    while (m_pCursorNode != nullptr) {
        if (m_cursorIndex < m_pCursorNode->pToc->numEntries)
            return m_pCursorNode->pToc->aEntries[m_cursorIndex++].pOccluder;
        m_pCursorNode = m_pCursorNode->GetNext();
        m_cursorIndex = 0;
    }
    return nullptr;
}

uint32_t OccluderMgr::GatherList(const OccluderListSet& listSet, int32_t listIndex, const Occluder** out,
                                 uint32_t capacity) const {
    uint32_t count = 0;
    bool excess = false;
    auto offer = [&](uint32_t guidIndex) {
        // An index past the GUID array skips that one entry; the rest of the list is still
        // gathered.
        ZU_CHECK_MSG(guidIndex < listSet.numOccluderGuids, , "nGuidIdx < pListSet->numOccluderGuids");
        const Occluder* pOccluder = FindOccluder(&listSet.aOccluderGuids[guidIndex]);
        if (pOccluder == nullptr) return;  // not loaded
        if (count < capacity)
            out[count++] = pOccluder;
        else
            excess = true;
    };
    if (listIndex < 0) {
        // Dropping the sign bit leaves 31 bits, so the first index is at most 127 and the other
        // three at most 255. For example, 0x83050000 becomes 0x03050000 and names indices 3 and 5;
        // the next byte is 0 and ends the list.
        const uint32_t bits = static_cast<uint32_t>(listIndex) & 0x7FFFFFFFu;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const uint32_t guidIndex = (bits >> shift) & 0xFF;
            if (guidIndex == 0) break;
            offer(guidIndex);
        }
    } else if (listSet.aGuidLists != nullptr) {
        // An offset at or past guidListsSize gives an empty list, and a list without its 0 byte
        // ends with the array. With the bytes 4, 9, 0, 7, 0, offset 0 names 4 and 9, and offset 3
        // names 7.
        for (uint32_t at = static_cast<uint32_t>(listIndex); at < listSet.guidListsSize; ++at) {
            const uint8_t guidIndex = listSet.aGuidLists[at];
            if (guidIndex == 0) break;
            offer(guidIndex);
        }
    }
    if (excess)
        ReportOnce(ReportDefaultCode | REPORT_WARNING,
                   "OccluderMgr: occluder list %d names more than %u loaded occluders; the rest are left out.\n",
                   listIndex, capacity);
    return count;
}

void OccluderMgr::AddCandidate(const Occluder* pOccluder, const vec4flt& viewPlane, int nearCorner) {
    // The distance of the near corner is also the sort key. It is negative for a box that
    // straddles the view plane, so such a box sorts ahead of those wholly in front.
    float d = PlaneDistance(AABoxCorner(pOccluder->bbox, nearCorner), viewPlane);
    // Behind the eye only when the farthest corner is behind it too.
    if (d < 0.0f && PlaneDistance(AABoxCorner(pOccluder->bbox, nearCorner ^ 7), viewPlane) < 0.0f) return;
    ZU_CHECK_MSG(m_numCandidates < m_candidateCapacity, , "numOccluders < maxOccluders");
    m_candidates[m_numCandidates++] = {pOccluder, d};
}

const OccluderFrustum* OccluderMgr::BuildFrusta(uint32_t* pNumFrusta, QvCamera* pCamera,
                                                const OccluderListSet* pListSet, int32_t listIndex) {
    // The count is cleared before the camera check, so a null camera leaves the caller with 0
    // frusta and not an old number.
    if (pNumFrusta != nullptr) *pNumFrusta = 0;
    ZU_CHECK(pCamera != nullptr, nullptr);
    return BuildFrusta(pNumFrusta, OccluderViewFromCamera(pCamera), pListSet, listIndex);
}

const OccluderFrustum* OccluderMgr::BuildFrusta(uint32_t* pNumFrusta, const OccluderView& view,
                                                const OccluderListSet* pListSet, int32_t listIndex) {
    OcclusionTimingScope timing("Render", "Occlusion");
    if (pNumFrusta != nullptr) *pNumFrusta = 0;
    if (m_pFrustumBuffer == nullptr) return nullptr;
    m_numCandidates = 0;

    // The plane passes through the eye with the view direction as its normal. With at (0, 0, 1)
    // and eye (0, 0, 10) it is (0, 0, 1, -10): a box from z 4 to 8 has distances -6 and -2 and is
    // dropped, while one from 8 to 14 has -2 and 4 and is kept.
    const vec4flt viewPlane = Vec4(view.at.x, view.at.y, view.at.z,
                               -(view.at.x * view.eye.x + view.at.y * view.eye.y + view.at.z * view.eye.z));
    const int nearCorner = NearCornerIndex(view.at);
    {
        OcclusionTimingScope gather("Occlusion", "GatherList");
        if (pListSet == nullptr) {
            OcclusionTimingScope master("GatherList", "MasterList");
            m_candidateCapacity = MAX_MASTER_CANDIDATES;
            uint32_t offered = 0;
            for (TocNode* pNode = m_tocs.GetHead(); pNode != nullptr; pNode = pNode->GetNext()) {
                for (uint32_t e = 0; e < pNode->pToc->numEntries; ++e) {
                    // Testing for a full array here keeps AddCandidate's own capacity check from
                    // firing.
                    if (m_numCandidates == m_candidateCapacity) {
                        ++offered;
                        continue;
                    }
                    AddCandidate(pNode->pToc->aEntries[e].pOccluder, viewPlane, nearCorner);
                }
            }
            if (offered > 0 && !m_reportedMasterExcess) {
                m_reportedMasterExcess = true;
                ReportWarning("OccluderMgr: more than %u occluders in view; %u are left out.\n",
                              MAX_MASTER_CANDIDATES, offered);
            }
        } else {
            OcclusionTimingScope list("GatherList", listIndex < 0 ? "InlineList" : "IndexedList");
            m_candidateCapacity = MAX_LIST_CANDIDATES;
            // The local array has the same capacity as the candidate limit just set, so each
            // gathered record has room in m_candidates.
            const Occluder* listed[MAX_LIST_CANDIDATES];
            const uint32_t n = GatherList(*pListSet, listIndex, listed, MAX_LIST_CANDIDATES);
            for (uint32_t k = 0; k < n; ++k) AddCandidate(listed[k], viewPlane, nearCorner);
        }
    }
    {
        // Nearest first; equal distances keep their gathering order. An
        // insertion sort needs no scratch memory and the lists are short.
        OcclusionTimingScope sort("Occlusion", "Sort_by_dist");
        // Distances 7, 3, 5 sort like this: 3 shifts 7 up and takes slot 0, then 5 shifts 7 up
        // again and stops behind 3.
        for (uint32_t i = 1; i < m_numCandidates; ++i) {
            const Candidate c = m_candidates[i];
            uint32_t j = i;
            while (j > 0 && m_candidates[j - 1].distance > c.distance) {
                m_candidates[j] = m_candidates[j - 1];
                --j;
            }
            m_candidates[j] = c;
        }
    }
    CreateFrusta(view);
    if (pNumFrusta != nullptr) *pNumFrusta = m_pFrustumBuffer->GetNumFrusta();
    return m_pFrustumBuffer->GetFrusta();
}

// Relies on the sorted candidates: each one is tested against the frusta committed before it, so
// near occluders can remove farther ones before these use any of the buffer.
void OccluderMgr::CreateFrusta(const OccluderView& view) {
    OcclusionTimingScope timing("Occlusion", "CreateFrusta");
    OccluderFrustumBuffer& buffer = *m_pFrustumBuffer;
    buffer.Begin(m_numCandidates);
    for (uint32_t c = 0; c < m_numCandidates; ++c) {
        const Occluder& o = *m_candidates[c].pOccluder;
        OccluderFrustum* pFrustum = buffer.BeginFrustum();
        // Candidates come nearest first, so when the buffer has no frustum left to give, it is the
        // farthest ones that go without.
        if (pFrustum == nullptr) break;
        const OccluderFrustum* frusta = buffer.GetFrusta();
        // Read afresh for each candidate, because every commit adds a frustum. It is taken before
        // this candidate's own commit, so a candidate is not tested against the frustum it is
        // building.
        const uint32_t count = buffer.GetNumFrusta();
        bool built = false;
        switch (o.type) {
            case OCCLUDER_AABB:
                // The order of the conditions matters: the view test and the occlusion test both
                // run before the frustum is built, and either one ends the work for this box.
                built = !ViewCullAABBox(o.bbox[0], o.bbox[1], view) && !OccludeAABox(frusta, count, o.bbox, &o) &&
                        AABoxFrustum(buffer, pFrustum, o, view);
                break;
            case OCCLUDER_OOBB:
                built = !ViewCullOOBox(o.oobb, view) && !OccludeOOBox(frusta, count, o.oobb, o.bbox, &o) &&
                        OOBoxFrustum(buffer, pFrustum, o, view);
                break;
            case OCCLUDER_CMESH: {
                if (ViewCullAABBox(o.bbox[0], o.bbox[1], view)) break;
                OccluderPlaneTest tests[MAX_CMESH_PLANE_TESTS];
                // Passed in as the capacity of tests. OccludeCMeshBox takes it by pointer, and
                // CMeshFrustum then receives the updated count along with the tests.
                uint32_t numTests = MAX_CMESH_PLANE_TESTS;
                if (OccludeCMeshBox(tests, &numTests, frusta, count, o)) break;
                built = CMeshFrustum(buffer, pFrustum, o, frusta, count, tests, numTests, view);
                break;
            }
            default: break;
        }
        if (built) buffer.CommitFrustum();
    }
}
