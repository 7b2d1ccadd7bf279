// The zone tree: zones in and out, the kd-tree build, and its walks.
#include "framework/core/scenemanager/yggdrasil.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/src/qvcamera.h"
#include "vandre/world/qpclump.h"

namespace {

// Both ChooseSplit and Build measure zones by this centre, so the side a zone is counted on while
// choosing is the side it lands on while splitting.
float CentreOn(const AABox& box, uint32_t axis) { return box.min[axis] + (box.max[axis] - box.min[axis]) * 0.5f; }

// Marks the walk for its scope; a nested walk asserts.
class StackGuard {
public:
    // The constructor claims the node stack and the destructor gives it up, so an early return
    // from a walk cannot leave the busy byte set.
    explicit StackGuard(Yggdrasil& tree) : m_tree(tree) {
        const bool wasInUse = m_tree.SetStackInUse(true);
        ZU_ASSERT_MSG(!wasInUse, "SetStackInUse(true) == false");
    }
    ~StackGuard() {
        const bool wasInUse = m_tree.SetStackInUse(false);
        ZU_ASSERT_MSG(wasInUse, "SetStackInUse(false) == true");
    }

private:
    Yggdrasil& m_tree;
};

}  // namespace

Yggdrasil::~Yggdrasil() { DestroyTree(); }

// Returns the state from before the call, which is how StackGuard tells a nested claim from a
// first one.
bool Yggdrasil::SetStackInUse(bool inUse) {
    const bool was = m_stackInUse != 0;
    m_stackInUse = inUse ? 1 : 0;
    return was;
}

ImportBSPData* Yggdrasil::GetZone(uint32_t idx) const {
    ZU_CHECK_MSG(idx < m_numZones, nullptr, "idx < Size()");
    return m_zones[idx];
}

// The zone must already have its root node, because Rebuild reads the root's box straight away.
// The tree keeps the pointer and never deletes the zone.
bool Yggdrasil::AddZone(ImportBSPData* zone) {
    if (m_numZones >= MAX_ZONES) {
        ReportWarning("Warning: Exceeded maximum number of zones: %d. This zone will be ignored\n", int(MAX_ZONES));
        return false;
    }
    m_zones[m_numZones++] = zone;
    Rebuild();
    return true;
}

void Yggdrasil::RemoveZone(ImportBSPData* zone) {
    // The index stays put after a removal because the next zone has just slid into that slot. A
    // pointer added twice is therefore taken out twice, with a rebuild each time.
    for (uint32_t i = 0; i < m_numZones;) {
        if (m_zones[i] != zone) {
            ++i;
            continue;
        }
        // Eviction comes before the zone leaves the array and the tree, while its own leaves still
        // list the atomics filed in them.
        zone->EvictAtomics();
        for (uint32_t j = i + 1; j < m_numZones; ++j) m_zones[j - 1] = m_zones[j];
        m_zones[--m_numZones] = nullptr;
        Rebuild();
    }
}

// Flips a flag on the first zone with this guid and leaves the tree alone, so it costs no rebuild.
// An unknown guid changes nothing. Cull reads the flag; InsertAtomic and FindCameraLeaf still
// visit an inactive zone.
void Yggdrasil::SetZoneActive(const Guid& zoneGuid, bool active) {
    for (uint32_t i = 0; i < m_numZones; ++i) {
        if (m_zones[i]->GetGuid() == zoneGuid) {
            m_zones[i]->m_active = active ? 1 : 0;
            return;
        }
    }
}

// Walks without recursion and without m_stack, so it needs no StackGuard. The links are freed but
// the zones they point to are not.
void Yggdrasil::DestroyTree() {
    WorldTreeNode* pending = m_pRoot;
    // Frees through the parent links: each node is released after its children.
    while (pending != nullptr) {
        if (pending->m_pBack != nullptr) {
            WorldTreeNode* child = pending->m_pBack;
            // Clearing the child pointer before going down marks that side as done. When the walk
            // comes back up through parent, it moves on to the other child or frees the node, and
            // never touches the deleted child again.
            pending->m_pBack = nullptr;
            pending = child;
            continue;
        }
        if (pending->m_pFront != nullptr) {
            WorldTreeNode* child = pending->m_pFront;
            pending->m_pFront = nullptr;
            pending = child;
            continue;
        }
        while (ZoneLink* link = pending->zones) {
            pending->zones = link->next;
            delete link;
        }
        WorldTreeNode* parent = pending->parent;
        delete pending;
        pending = parent;
    }
    m_pRoot = nullptr;
    // The cached node belonged to the freed tree, so it has to be dropped with it.
    m_pCachedOccluderListNode = nullptr;
}

// Puts every zone in one root leaf whose box is the union of their boxes, then lets Build divide
// it. With no zones the root stays null, which the walks take as nothing to do.
void Yggdrasil::Rebuild() {
    DestroyTree();
    if (m_numZones == 0) return;
    m_pRoot = new WorldTreeNode;
    for (uint32_t i = 0; i < m_numZones; ++i) {
        m_pRoot->m_extents.AddBox(m_zones[i]->GetRoot()->m_extents);
        m_pRoot->zones = new ZoneLink{m_zones[i], m_pRoot->zones};
        ++m_pRoot->numZones;
    }
    Build();
    // FindCameraLeaf relies on this: whenever there is a root, the cached node is not null and
    // belongs to the current tree.
    m_pCachedOccluderListNode = m_pRoot;
}

void Yggdrasil::Build() {
    ZU_CHECK_MSG(m_pRoot != nullptr, , "m_pRoot");
    StackGuard guard(*this);
    uint32_t top = 0;
    m_stack[top++].node = m_pRoot;
    while (top > 0) {
        WorldTreeNode* node = static_cast<WorldTreeNode*>(m_stack[--top].node);
        ZU_ASSERT_MSG(node->m_axis == WorldTreeNode::NO_AXIS, "pNode->m_axis == WorldTreeNode::NO_AXIS");
        uint32_t axis;
        float dist;
        // A refused split leaves the node as it is, a leaf with its links and NO_AXIS.
        if (!ChooseSplit(node, &axis, &dist)) continue;
        auto* front = new WorldTreeNode;
        auto* back = new WorldTreeNode;
        // Moves the links themselves to the children instead of allocating new ones. Each child's
        // box grows only by the zones it receives, so sibling boxes can overlap when a zone
        // reaches across the split plane.
        while (ZoneLink* link = node->zones) {
            node->zones = link->next;
            const AABox& box = link->zone->GetRoot()->m_extents;
            WorldTreeNode* child = CentreOn(box, axis) <= dist ? back : front;
            link->next = child->zones;
            child->zones = link;
            child->m_extents.AddBox(box);
            ++child->numZones;
        }
        // A split that leaves one side empty would be made again below it
        // for ever; the node stays a leaf with its zones.
        if (front->numZones == 0 || back->numZones == 0) {
            WorldTreeNode* full = front->numZones != 0 ? front : back;
            // Hands the whole list back to the node. Its numZones was not touched yet, so it still
            // matches, and the emptied child can be deleted without taking the links along.
            node->zones = full->zones;
            full->zones = nullptr;
            delete front;
            delete back;
            continue;
        }
        // From here the node is interior: no zones, an axis below 3 and both children set. The
        // walks test either the axis or m_pFront to recognise a leaf, so these fields must change
        // together.
        node->numZones = 0;
        node->m_axis = axis;
        node->m_pBack = back;
        node->m_pFront = front;
        back->parent = front->parent = node;
        m_stack[top++].node = front;
        m_stack[top++].node = back;
    }
}

// Tries the middle of the longest side first, and if all centres lie on one side of it, the middle
// between the outermost centres. Returns false for a leaf, and then writes neither output.
bool Yggdrasil::ChooseSplit(const WorldTreeNode* node, uint32_t* pAxis, float* pDist) const {
    if (node->numZones <= 1) return false;
    const AABox& b = node->m_extents;
    const float sx = b.max[0] - b.min[0], sy = b.max[1] - b.min[1], sz = b.max[2] - b.min[2];
    uint32_t axis;
    // On equal sides the lower axis wins: sizes 10, 10, 4 give axis 0, while 4, 10, 12 give axis
    // 2.
    if (sy > sx)
        axis = sz > sy ? 2 : 1;
    else
        axis = sz > sx ? 2 : 0;
    const float candidate = b.min[axis] + (b.max[axis] - b.min[axis]) * 0.5f;
    bool low = false, high = false;
    // Starting from the opposite ends of the box lets the first centre replace both values.
    float lowest = b.max[axis], highest = b.min[axis];
    for (const ZoneLink* link = node->zones; link != nullptr; link = link->next) {
        const float c = CentreOn(link->zone->GetRoot()->m_extents, axis);
        if (c <= candidate)
            low = true;
        else
            high = true;
        if (low && high) {
            *pAxis = axis;
            *pDist = candidate;
            return true;
        }
        if (c < lowest) lowest = c;
        if (c > highest) highest = c;
    }
    // Reached when the middle separates nothing. On a side from 0 to 100 with centres 10, 20 and
    // 30, all are below 50; they spread over 20, so the split goes to 20, with 10 and 20 in back
    // and 30 in front. Centres 10 and 15 spread over 5 and stay together in a leaf.
    if (std::fabs(highest - lowest) > 8.0f) {
        *pAxis = axis;
        *pDist = lowest + (highest - lowest) * 0.5f;
        return true;
    }
    return false;
}

// Offers the atomic to the zones of every kd leaf its bounding sphere touches, so one atomic can
// end up in several zones. Returns false without a tree, without a sphere, or when the sphere
// misses all leaf boxes.
bool Yggdrasil::InsertAtomic(QpAtomic* atomic, uint8_t insertFlags) {
    if (m_pRoot == nullptr) return false;
    const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
    ZU_CHECK_MSG(sphere != nullptr, false, "atomicBoundingSphere");
    const float centre[3] = {sphere->center.x, sphere->center.y, sphere->center.z};
    const float radius = sphere->radius;
    StackGuard guard(*this);
    bool reached = false;
    uint32_t top = 0;
    m_stack[top++].node = m_pRoot;
    while (top > 0) {
        WorldTreeNode* node = static_cast<WorldTreeNode*>(m_stack[--top].node);
        if (node->m_extents.TestSphere(centre, radius) == OUTSIDE) continue;
        if (node->m_pFront == nullptr) {
            for (ZoneLink* link = node->zones; link != nullptr; link = link->next)
                link->zone->InsertAtomic(atomic, insertFlags);
            reached = true;
            continue;
        }
        m_stack[top++].node = node->m_pFront;
        m_stack[top++].node = node->m_pBack;
    }
    return reached;
}

// Starts at the leaf that answered last time, since a camera usually moves little between calls.
// The list set and box are null after a failure, but the list index is written only on a hit.
bool Yggdrasil::FindCameraLeaf(const float point[3], const OccluderListSet** ppListSet, int32_t* pListIndex,
                               const AABox** ppLeafBox) {
    *ppListSet = nullptr;
    *ppLeafBox = nullptr;
    if (m_pRoot == nullptr) return false;
    WorldTreeNode* start = m_pCachedOccluderListNode;
    ZU_CHECK_MSG(start != nullptr, false, "m_pCachedOccluderListNode");
    while (start != m_pRoot) {
        if (start->m_extents.Contains(point)) {
            WorldTreeNode* parent = start->parent;
            WorldTreeNode* sibling = parent->m_pBack == start ? parent->m_pFront : parent->m_pBack;
            // Sibling boxes may overlap. If the point lies in both, the walk starts at their
            // parent so that the zones on either side get a chance to answer.
            if (sibling->m_extents.Contains(point)) start = parent;
            break;
        }
        start = start->parent;
    }
    StackGuard guard(*this);
    uint32_t top = 0;
    m_stack[top++].node = start;
    while (top > 0) {
        WorldTreeNode* node = static_cast<WorldTreeNode*>(m_stack[--top].node);
        if (!node->m_extents.Contains(point)) continue;
        if (node->m_axis != WorldTreeNode::NO_AXIS) {
            m_stack[top++].node = node->m_pFront;
            m_stack[top++].node = node->m_pBack;
            continue;
        }
        for (ZoneLink* link = node->zones; link != nullptr; link = link->next) {
            if (link->zone->FindLeaf(point, ppListSet, pListIndex, ppLeafBox)) {
                // Set only on a hit, so a point outside all zones leaves the last useful starting
                // place in the cache.
                m_pCachedOccluderListNode = node;
                return true;
            }
        }
    }
    return false;
}

void Yggdrasil::Cull(const CullContext& ctx, uint32_t planeMask) {
    if (m_pRoot == nullptr) return;
    StackGuard guard(*this);
    uint32_t top = 0;
    CullStackEntry& first = m_stack[top++];
    first.node = m_pRoot;
    first.planeMask = planeMask;
    // One bit per occluder; without occluders the mask is empty and CullNode leaves out the
    // occlusion test.
    first.occluderMask = ctx.occluders != nullptr ? MakeBitMask(ctx.occluders->count) : 0;
    for (uint64_t& states : first.planeStates) states = 0;
    while (top > 0) {
        CullStackEntry& entry = m_stack[top - 1];
        WorldTreeNode* node = static_cast<WorldTreeNode*>(entry.node);
        // CullNode may clear plane bits in this very entry. It has to run before the entry is
        // copied for the children, so that both inherit the planes already settled for their
        // parent.
        if (!CullNode(ctx, entry, node->m_extents)) {
            --top;
            continue;
        }
        if (node->m_pFront == nullptr) {
            // Popping only lowers the count, so entry still holds this leaf's masks while the
            // zones take them as their starting state.
            --top;
            for (ZoneLink* link = node->zones; link != nullptr; link = link->next)
                if (link->zone->m_active != 0) link->zone->Render(ctx, entry);
            continue;
        }
        // Reuses the parent's slot for the front child and puts a copy above it for the back
        // child, which is then culled first. The stack thus grows by one entry per level.
        entry.node = node->m_pFront;
        m_stack[top] = entry;
        m_stack[top++].node = node->m_pBack;
    }
}
