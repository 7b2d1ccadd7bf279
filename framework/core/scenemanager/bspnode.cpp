// Zone nodes: the link pools, linking atomics into nodes, and drawing what a
// visible node holds.
#include <new>

#include "common/assert.h"
#include "common/mempool.h"
#include "framework/core/scenemanager/scenezone.h"
#include "framework/core/scenemanager/tovuatomic.h"
#include "vandre/world/qpclump.h"

namespace {

enum : uint32_t { kEntriesPerBlock = 6, kMaxBlocks = 1024 };

// Built at static initialisation and kept for the whole program, so links
// made in one level run can still be returned in the next.
MemPool<KdObjNode> g_objNodePool(kEntriesPerBlock, kMaxBlocks, "KdObjNode", 1);
// The two kinds of link mirror each other: a KdObjNode hangs on a node and names an atomic, a
// KdNodeLink hangs on the atomic and names a node. One atomic can thus be in several nodes.
MemPool<KdNodeLink> g_nodeLinkPool(kEntriesPerBlock, kMaxBlocks, "KdNodeLink", 1);

// One shared stack, handed out by ZoneStack: a second zone walk begun before the first has ended
// would overwrite its entries.
CullStackEntry g_zoneStack[ImportBSPData::MAX_DEPTH + 1];

// Each plane takes two bits, so the 64 bits hold 32 planes; plane 3 sits in bits 6 and 7.
uint32_t StateOf(uint64_t states, uint32_t plane) { return uint32_t(states >> (2 * plane)) & 3u; }

// True when the occluder's untested planes all hold the box (or sphere)
// wholly on their hidden side.
template <typename Test>
bool Hides(const CullOccluders& occluders, uint32_t o, uint64_t states, Test test) {
    for (uint32_t j = 0; j < occluders.numPlanes[o]; ++j) {
        if (StateOf(states, j) == INSIDE) continue;
        if (test(occluders.planes[o][j]) != INSIDE) return false;
    }
    return true;
}

template <typename Test>
bool HiddenByAny(const CullOccluders& occluders, const CullStackEntry& entry, Test test) {
    // Clearing the lowest set bit visits only the occluders still in play: 0b1010 gives occluder
    // 1, then 3. One occluder has to hide the object alone; two that cover half each do not add
    // up.
    for (uint32_t mask = entry.occluderMask; mask != 0; mask &= mask - 1) {
        const uint32_t o = uint32_t(__builtin_ctz(mask));
        if (Hides(occluders, o, entry.planeStates[o], test)) return true;
    }
    return false;
}

}  // namespace

// Gives back the memory only: the caller has to have unlinked the entry, and m_numObjects is not
// changed.
void FreeKdObjNode(KdObjNode* obj) { g_objNodePool.Free(obj); }

uint32_t KdObjNodesInUse() { return g_objNodePool.GetNumUsed(); }
uint32_t KdNodeLinksInUse() { return g_nodeLinkPool.GetNumUsed(); }

CullStackEntry* ZoneStack() { return g_zoneStack; }

// Copies the planes, so the frusta need not outlive the call. A null array gives no occluders, and
// those past kMaxOccluders are dropped.
void CullOccluders::Set(const OccluderFrustum* frusta, uint32_t n) {
    count = frusta != nullptr ? (n < kMaxOccluders ? n : uint32_t(kMaxOccluders)) : 0;
    for (uint32_t o = 0; o < count; ++o) {
        const uint32_t planes = frusta[o].m_numPlanes < kMaxOccluderPlanes ? frusta[o].m_numPlanes
                                                                          : uint32_t(kMaxOccluderPlanes);
        numPlanes[o] = uint8_t(planes);
        for (uint32_t j = 0; j < planes; ++j) {
            const vec4flt& p = frusta[o].m_pPlanes[j];
            const float v[4] = {p.x, p.y, p.z, p.w};
            this->planes[o][j].SetFromVector(v);
        }
    }
}

// True when a single occluder hides the whole box. Otherwise the entry is narrowed: occluders
// ruled out leave the mask, and planes found INSIDE are not tested again. The narrowed entry holds
// only for what lies within this box.
bool OccludeNode(const CullOccluders& occluders, CullStackEntry& entry, const AABox& box) {
    for (uint32_t mask = entry.occluderMask; mask != 0; mask &= mask - 1) {
        const uint32_t o = uint32_t(__builtin_ctz(mask));
        uint64_t states = entry.planeStates[o];
        bool hidden = true;
        bool outside = false;
        for (uint32_t j = 0; j < occluders.numPlanes[o]; ++j) {
            if (StateOf(states, j) == INSIDE) continue;
            const CullResult r = box.TestPlane(occluders.planes[o][j]);
            if (r == OUTSIDE) {
                outside = true;
                break;
            }
            // The plane's two bits are cleared before they are set; for plane 2 these are bits 4
            // and 5. The local copy is stored only if no plane rules the occluder out.
            states = (states & ~(uint64_t(3) << (2 * j))) | (uint64_t(r) << (2 * j));
            if (r == PARTIAL) hidden = false;
        }
        if (outside) {
            entry.occluderMask &= ~(1u << o);
            continue;
        }
        if (hidden) return true;
        entry.planeStates[o] = states;
    }
    return false;
}

// Both entries are allocated before either list changes, so a full pool leaves node and atomic as
// they were. An earlier entry is not looked for: adding the same atomic twice lists it twice.
bool BSPNode::AddAtomic(QpAtomic* atomic, uint8_t insertFlags) {
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(atomic);
    ZU_CHECK_MSG(data != nullptr, false, "pTOVUAtomicPluginData");
    void* objMem = g_objNodePool.Alloc(sizeof(KdObjNode));
    if (objMem == nullptr) return false;
    void* linkMem = g_nodeLinkPool.Alloc(sizeof(KdNodeLink));
    if (linkMem == nullptr) {
        g_objNodePool.Free(objMem);
        return false;
    }
    m_pObjects = new (objMem) KdObjNode{atomic, m_pObjects};
    ++m_numObjects;
    data->links = new (linkMem) KdNodeLink{this, data->links};
    data->inScene = 1;
    data->insertFlags = insertFlags;
    return true;
}

// Adds the atomic's side only. The node's object list and count stay as they are, so this link
// alone does not make RenderObjects draw the atomic.
bool BSPNode::AddLink(QpAtomic* atomic) {
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(atomic);
    ZU_CHECK_MSG(data != nullptr, false, "pTOVUAtomicPluginData");
    void* linkMem = g_nodeLinkPool.Alloc(sizeof(KdNodeLink));
    if (linkMem == nullptr) return false;
    data->links = new (linkMem) KdNodeLink{this, data->links};
    return true;
}

// `at` points to the pointer that leads to the current entry, so the head needs no special case.
// The atomic's link is dropped even if the node does not list it.
void BSPNode::RemoveAtomic(QpAtomic* atomic) {
    for (KdObjNode** at = &m_pObjects; *at != nullptr; at = &(*at)->next) {
        if ((*at)->atomic != atomic) continue;
        KdObjNode* gone = *at;
        *at = gone->next;
        g_objNodePool.Free(gone);
        --m_numObjects;
        break;
    }
    UnlinkFromAtomic(atomic);
}

bool BSPNode::UnlinkFromAtomic(QpAtomic* atomic) {
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(atomic);
    ZU_CHECK_MSG(data != nullptr, false, "pTOVUAtomicPluginData");
    for (KdNodeLink** at = &data->links; *at != nullptr; at = &(*at)->next) {
        if ((*at)->node != this) continue;
        KdNodeLink* gone = *at;
        *at = gone->next;
        g_nodeLinkPool.Free(gone);
        return true;
    }
    return false;
}

// Only the node's side goes: links held by the atomics still name this node until UnlinkFromAtomic
// takes them out.
void BSPNode::ClearObjects() {
    while (KdObjNode* obj = m_pObjects) {
        m_pObjects = obj->next;
        g_objNodePool.Free(obj);
    }
    m_numObjects = 0;
}

// planeMask has a bit for each frustum plane still to be tested; 0 skips the frustum tests. World
// atomics are only marked as visible here, while the node's own objects are drawn.
void BSPNode::RenderObjects(const CullContext& ctx, uint32_t planeMask, const CullStackEntry* entry,
                            WorldAtomicWorkingSet* worldAtomics) {
    const Frustum& frustum = *ctx.frustum;
    const bool occlude = entry != nullptr && ctx.occluders != nullptr;
    if (worldAtomics != nullptr) {
        for (uint32_t k = 0; k < worldAtomics->count; ++k) {
            const uint32_t i = worldAtomics->indices[k];
            // Two bits per world atomic: number 17 uses bits 34 and 35, that is bits 2 and 3 of
            // word 1. The tested bit spares an atomic met again through another list a second
            // test.
            uint32_t& word = worldAtomics->bitVector[(2 * i) / 32];
            const uint32_t visibleBit = 1u << ((2 * i) % 32);
            const uint32_t testedBit = visibleBit << 1;
            if (word & testedBit) continue;
            word |= testedBit;
            const AABox& box = worldAtomics->records[i].box;
            bool visible = true;
            for (uint32_t mask = planeMask; mask != 0 && visible; mask &= mask - 1)
                visible = box.TestPlane(frustum.planes[__builtin_ctz(mask)]) != OUTSIDE;
            if (visible && occlude)
                visible = !HiddenByAny(*ctx.occluders, *entry, [&](const Plane& p) { return box.TestPlane(p); });
            if (visible) word |= visibleBit;
        }
    }
    for (KdObjNode* obj = m_pObjects; obj != nullptr; obj = obj->next) {
        QpAtomic* atomic = obj->atomic;
        ZU_CHECK_MSG(atomic != nullptr, , "pAtomic");
        if (!(atomic->object.object.flags & qpATOMICRENDER) || atomic->renderFrame == ctx.renderFrame) continue;
        const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
        ZU_CHECK_MSG(sphere != nullptr, , "pAtomicBoundingSphere");
        const float centre[3] = {sphere->center.x, sphere->center.y, sphere->center.z};
        const float radius = sphere->radius;
        bool visible = true;
        for (uint32_t mask = planeMask; mask != 0 && visible; mask &= mask - 1)
            visible = PlaneTestSphere(frustum.planes[__builtin_ctz(mask)], centre, radius) != OUTSIDE;
        if (visible && occlude)
            visible = !HiddenByAny(*ctx.occluders, *entry,
                                   [&](const Plane& p) { return PlaneTestSphere(p, centre, radius); });
        if (visible) QpAtomicRender(atomic);
        // Stamped even when culled, so another node holding the same atomic neither tests nor
        // draws it again in this frame.
        atomic->renderFrame = ctx.renderFrame;
    }
}
