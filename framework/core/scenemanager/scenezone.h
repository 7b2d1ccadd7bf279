#pragma once

// One loaded zone ("BSP" resource, version 5): its tree of boxes, the static
// world atomics listed per leaf, the leaves' occluder lists, and the links
// that file dynamic atomics into leaves. The image is validated whole and
// decoded into native records when it loads; the image itself stays as it
// came, and every field the scene manager changes at run time (active word,
// bit vector, object lists, cached node, record atomics) lives in the
// decoded records beside it.
//
// Decode refuses, with a report naming the resource, an image whose offsets
// leave it or are misaligned, whose counts or indices run past their tables
// (atomic and list indices, occluder list offsets, more than 256 world
// atomics), or whose tree is not a tree or reaches 32 levels. Main thread
// only; nothing here locks.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/guid.h"
#include "framework/core/scenemanager/graphicsprims.h"
#include "framework/modules/occlusion/occludermgr.h"

struct QpAtomic;
class BSPNode;

// An entry of a node's object list, and of an atomic's node list. Both come
// from fixed pools of 6,144 records ("KdObjNode", "KdNodeLink").
struct KdObjNode {
    QpAtomic* atomic;
    KdObjNode* next;
};
struct KdNodeLink {
    BSPNode* node;
    KdNodeLink* next;
};

// The occluders of one view, as the culling walks read them: at most
// kMaxOccluders (the occluder mask is 31 bits wide), each with at most
// kMaxOccluderPlanes planes, so every plane has two bits of state in a word.
struct CullOccluders {
    enum : uint32_t { kMaxOccluders = 31, kMaxOccluderPlanes = 32 };
    uint32_t count = 0;
    uint8_t numPlanes[kMaxOccluders] = {};
    Plane planes[kMaxOccluders][kMaxOccluderPlanes];

    // Takes the nearest `count` frusta of the view list (the rest are left out).
    void Set(const OccluderFrustum* frusta, uint32_t count);
};

// What a walk carries down the tree. Plane state of occluder o, plane j:
// bits 2j, 2j+1 of planeStates[o]; 0 untested, 1 inside, 2 straddling.
struct CullStackEntry {
    void* node;
    uint32_t planeMask;
    uint32_t occluderMask;
    uint64_t planeStates[CullOccluders::kMaxOccluders];
};

// The per-pass inputs every culling walk shares.
struct CullContext {
    const Frustum* frustum;
    const CullOccluders* occluders;  // null: no occluder test
    uint16_t renderFrame;
};

// A static atomic of a zone: its atomic (bound when the zone loads; null when
// the zone's mesh gave none) and its world box.
struct WorldAtomicRecord {
    QpAtomic* atomic;
    AABox box;
};

struct WorldAtomicList {
    uint16_t count;
    const uint16_t* indices;  // into the zone's decoded index store
};

// The world atomics one leaf hands to RenderObjects.
struct WorldAtomicWorkingSet {
    WorldAtomicRecord* records;
    uint32_t count;
    const uint16_t* indices;
    uint32_t* bitVector;  // bit 2i visible, 2i + 1 tested
};

class BSPNode {
public:
    BSPNode* m_pParent = nullptr;
    BSPNode* m_pBack = nullptr;
    BSPNode* m_pFront = nullptr;
    KdObjNode* m_pObjects = nullptr;
    uint32_t m_numObjects = 0;
    AABox m_extents = AABox::Empty();
    int16_t m_worldAtomicList = -1;
    int16_t m_unused = -1;
    int32_t m_occluderListIndex = -1;

    bool IsLeaf() const { return m_pFront == nullptr; }

    // Links the atomic in both directions; false, with nothing linked, when
    // either pool is exhausted or the atomic has no framework record.
    bool AddAtomic(QpAtomic* atomic, uint8_t insertFlags);
    // A link on the atomic only.
    bool AddLink(QpAtomic* atomic);
    void RemoveAtomic(QpAtomic* atomic);
    // Takes this node's link off the atomic; false when there was none.
    bool UnlinkFromAtomic(QpAtomic* atomic);
    // Returns every object record to its pool (the atomics' links stay).
    void ClearObjects();

    // Draws what is visible of this node: world atomics of the working set
    // first (once per zone render through the bit vector), then the linked
    // dynamic atomics (once per render frame). `entry` null: frustum only.
    void RenderObjects(const CullContext& ctx, uint32_t planeMask, const CullStackEntry* entry,
                       WorldAtomicWorkingSet* worldAtomics);
};

// Returns a record already taken off its node's list.
void FreeKdObjNode(KdObjNode* obj);
// The pools' use, for tests and reports.
uint32_t KdObjNodesInUse();
uint32_t KdNodeLinksInUse();

class ImportBSPData {
public:
    enum : uint32_t {
        BSP_VERSION = 5,
        HEADER_SIZE = 140,
        NODE_SIZE = 52,
        RECORD_SIZE = 28,
        LIST_SIZE = 8,
        WORLDATOMIC_BITVEC_MAX_ENTRIES = 256,
        MAX_DEPTH = 32,  // a zone walk's stack: the tree stays below this
    };

    // Validates and decodes `size` bytes; null, with a report naming the
    // resource, when the image is refused. The caller keeps the image.
    static std::unique_ptr<ImportBSPData> Decode(const char* name, const uint8_t* image, uint32_t size);

    ImportBSPData() = default;
    ~ImportBSPData();
    ImportBSPData(const ImportBSPData&) = delete;
    ImportBSPData& operator=(const ImportBSPData&) = delete;

    BSPNode* GetRoot() { return m_nodes.data(); }
    const Guid& GetGuid() const { return m_guid; }
    uint16_t GetNumWorldAtomics() const { return m_numWorldAtomics; }
    WorldAtomicRecord* GetRecords() { return m_records.data(); }
    const OccluderListSet* GetOccluderListSet() const { return m_hasOccluderListSet ? &m_occluderListSet : nullptr; }
    std::vector<BSPNode>& GetNodes() { return m_nodes; }

    // Walks the zone's tree from its root into every leaf the atomic's world
    // sphere reaches and links it there; the result of the last leaf tried.
    bool InsertAtomic(QpAtomic* atomic, uint8_t insertFlags);
    // Unlinks every dynamic atomic from this zone's leaves; those left in no
    // node go to the scene manager's limbo (flag 1).
    void EvictAtomics();
    // The leaf containing the point, from the cached node outwards.
    bool FindLeaf(const float point[3], const OccluderListSet** ppListSet, int32_t* pListIndex,
                  const AABox** ppLeafBox);
    void Render(const CullContext& ctx, const CullStackEntry& start);

    uint32_t m_active = 0;
    uint32_t m_bitVector[WORLDATOMIC_BITVEC_MAX_ENTRIES * 2 / 32] = {};
    BSPNode* m_pCachedNode = nullptr;
    void* m_pImage = nullptr;  // the loaded block, freed with the zone
    uint32_t m_imageSize = 0;

private:
    Guid m_guid;
    uint16_t m_numWorldAtomics = 0;
    std::vector<BSPNode> m_nodes;
    std::vector<WorldAtomicRecord> m_records;
    std::vector<WorldAtomicList> m_lists;
    std::vector<uint16_t> m_indices;
    std::vector<Guid32> m_occluderGuids;
    OccluderListSet m_occluderListSet{};
    bool m_hasOccluderListSet = false;
};

// The zone walks' shared stack (zone walks never nest).
CullStackEntry* ZoneStack();

// Tests every occluder of the entry's mask against the box, updating the
// entry's masks and plane states; true when one occluder hides the box.
bool OccludeNode(const CullOccluders& occluders, CullStackEntry& entry, const AABox& box);
// The frustum planes of the entry's mask, then its occluders: false when the
// box is outside the frustum or hidden. Planes the box lies wholly inside
// leave the mask, so nothing below tests them again.
bool CullNode(const CullContext& ctx, CullStackEntry& entry, const AABox& box);
