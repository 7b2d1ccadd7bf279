// A zone's tree walks: filing an atomic into its leaves, evicting them, the
// point search and the culling walk. All walks use the shared zone stack;
// the tree was checked at load to fit it.
#include "common/assert.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/scenemanager/tovuatomic.h"
#include "vandre/world/qpclump.h"

namespace {

// A missing sphere gives false and leaves centre and radius unset, so callers must not read them
// then.
bool SphereOf(QpAtomic* atomic, float centre[3], float* radius) {
    const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
    ZU_CHECK_MSG(sphere != nullptr, false, "atomicBoundingSphere");
    centre[0] = sphere->center.x;
    centre[1] = sphere->center.y;
    centre[2] = sphere->center.z;
    *radius = sphere->radius;
    return true;
}

// Depth first, back child before front child: the front is pushed first.
void PushChildren(CullStackEntry* stack, uint32_t* top, BSPNode* node) {
    // The node must be interior, and the stack needs two free slots above top.
    stack[(*top)++].node = node->m_pFront;
    stack[(*top)++].node = node->m_pBack;
}

}  // namespace

ImportBSPData::~ImportBSPData() = default;

// Files the atomic in every leaf whose box its sphere touches. Returns false when the zone has no
// nodes, the atomic has no sphere or no leaf is reached.
bool ImportBSPData::InsertAtomic(QpAtomic* atomic, uint8_t insertFlags) {
    float centre[3], radius;
    if (m_nodes.empty() || !SphereOf(atomic, centre, &radius)) return false;
    CullStackEntry* stack = ZoneStack();
    uint32_t top = 0;
    stack[top++].node = GetRoot();
    bool result = false;
    while (top > 0) {
        BSPNode* node = static_cast<BSPNode*>(stack[--top].node);
        // An outside box drops the whole subtree, since the children are never pushed.
        if (node->m_extents.TestSphere(centre, radius) == OUTSIDE) continue;
        if (node->IsLeaf())
            result = node->AddAtomic(atomic, insertFlags);
        else
            PushChildren(stack, &top, node);
    }
    return result;
}

// Unlinks every atomic from this zone's leaves and hands those left without a leaf to the scene
// manager's limbo. The tree calls it just before it removes the zone.
void ImportBSPData::EvictAtomics() {
    SceneManager* scene = SceneManager::GetSingletonPtr();
    CullStackEntry* stack = ZoneStack();
    uint32_t top = 0;
    if (!m_nodes.empty()) stack[top++].node = GetRoot();
    while (top > 0) {
        BSPNode* node = static_cast<BSPNode*>(stack[--top].node);
        if (!node->IsLeaf()) {
            PushChildren(stack, &top, node);
            continue;
        }
        for (KdObjNode* obj = node->m_pObjects; obj != nullptr; obj = obj->next) {
            // An object the node could not unlink is passed over and is not considered for limbo.
            if (!node->UnlinkFromAtomic(obj->atomic)) continue;
            const TOVUAtomicPluginData* data = QpTOVUAtomicGetData(obj->atomic);
            // Empty links mean this was the atomic's last leaf in any zone. One filed in three
            // leaves keeps a link after the first two and goes to limbo at the third; one that
            // also sits in another zone stays there.
            if (data != nullptr && data->links == nullptr && scene != nullptr) scene->AddAtomicToLimbo(obj->atomic, 1);
        }
        // Cleared after the loop, because the loop still follows the objects' next pointers.
        node->ClearObjects();
    }
}

bool ImportBSPData::FindLeaf(const float point[3], const OccluderListSet** ppListSet, int32_t* pListIndex,
                             const AABox** ppLeafBox) {
    // The last leaf found is the starting guess. The climb stops at the first ancestor holding the
    // point, or at the root, and the search below then covers just that subtree.
    BSPNode* start = m_pCachedNode != nullptr ? m_pCachedNode : GetRoot();
    while (start != GetRoot() && start->m_pParent != nullptr && !start->m_extents.Contains(point))
        start = start->m_pParent;
    CullStackEntry* stack = ZoneStack();
    uint32_t top = 0;
    stack[top++].node = start;
    while (top > 0) {
        BSPNode* node = static_cast<BSPNode*>(stack[--top].node);
        // Also rejects the starting node itself when the climb ended at a root that does not hold
        // the point; the function then returns false with the outputs untouched.
        if (!node->m_extents.Contains(point)) continue;
        if (!node->IsLeaf()) {
            PushChildren(stack, &top, node);
            continue;
        }
        *ppListSet = GetOccluderListSet();
        *pListIndex = node->m_occluderListIndex;
        *ppLeafBox = &node->m_extents;
        // The box handed out above points into this node, so it is good only as long as the zone's
        // nodes are.
        m_pCachedNode = node;
        return true;
    }
    return false;
}

// Works in two passes: the walk collects visible world atomics as bits and renders the leaves'
// objects, then the bits are scanned and drawn. An atomic listed by several leaves has one visible
// bit and is drawn once.
void ImportBSPData::Render(const CullContext& ctx, const CullStackEntry& start) {
    for (uint32_t& word : m_bitVector) word = 0;
    CullStackEntry* stack = ZoneStack();
    uint32_t top = 0;
    // Takes over the masks and plane states the kd leaf ended with and swaps in the zone's root.
    // The kd leaf's box encloses the zone's, so a plane settled there needs no new test here.
    stack[top] = start;
    stack[top++].node = GetRoot();
    while (top > 0) {
        CullStackEntry& entry = stack[top - 1];
        BSPNode* node = static_cast<BSPNode*>(entry.node);
        if (!CullNode(ctx, entry, node->m_extents)) {
            --top;
            continue;
        }
        if (node->IsLeaf()) {
            --top;
            // A negative index means the leaf has no world atomics, so RenderObjects gets no
            // working set.
            if (node->m_worldAtomicList >= 0) {
                const WorldAtomicList& list = m_lists[size_t(node->m_worldAtomicList)];
                WorldAtomicWorkingSet set{m_records.data(), list.count, list.indices, m_bitVector};
                node->RenderObjects(ctx, entry.planeMask, &entry, &set);
            } else {
                node->RenderObjects(ctx, entry.planeMask, &entry, nullptr);
            }
            continue;
        }
        // The slot becomes the front child's; the back child's copy goes
        // above it and is walked first.
        entry.node = node->m_pFront;
        stack[top] = entry;
        stack[top++].node = node->m_pBack;
    }
    ZU_ASSERT_MSG(m_numWorldAtomics <= WORLDATOMIC_BITVEC_MAX_ENTRIES,
                  "m_numWorldAtomics <= WORLDATOMIC_BITVEC_MAX_ENTRIES");
    // Visible bits are the even ones; whole words without one are skipped.
    const uint32_t words = (2u * m_numWorldAtomics + 31u) / 32u;
    for (uint32_t w = 0; w < words; ++w) {
        for (uint32_t visible = m_bitVector[w] & 0x55555555u; visible != 0; visible &= visible - 1) {
            // A word covers 16 atomics. Bit 6 of word 2 gives 2 * 16 + 6 / 2 = 35.
            const uint32_t i = w * 16u + uint32_t(__builtin_ctz(visible)) / 2u;
            // A record the zone's mesh gave no atomic is passed over.
            if (m_records[i].atomic != nullptr) QpAtomicRender(m_records[i].atomic);
        }
    }
}

// Returns false when the box is outside a plane or hidden by the occluders. It narrows entry as it
// goes, and the callers pass the narrowed entry on to the node's children.
bool CullNode(const CullContext& ctx, CullStackEntry& entry, const AABox& box) {
    for (uint32_t mask = entry.planeMask; mask != 0; mask &= mask - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(mask));
        const CullResult r = box.TestPlane(ctx.frustum->planes[i]);
        if (r == OUTSIDE) return false;
        // A box wholly inside a plane holds only boxes that are inside it too, so the bit is
        // dropped for the subtree. With mask 0101, planes 0 and 2 are tested; if plane 0 is
        // inside, the children get 0100. The loop runs on its own copy of the mask, so the change
        // does not disturb it.
        if (r == INSIDE) entry.planeMask &= ~(1u << i);
    }
    return ctx.occluders == nullptr || !OccludeNode(*ctx.occluders, entry, box);
}
