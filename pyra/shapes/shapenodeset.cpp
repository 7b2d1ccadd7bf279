// Node sets and node set lists.
#include "pyra/shapes/shapenodeset.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/src/vfxalloc.h"

namespace {

// Gives effects the nodes of a container's shape, or points along it. A new set borrows the
// container's nodes; Interpolate replaces them with a buffer of the set's own, sampled at the
// requested count, and owned tells the destructor which case holds. ShapeNodeSetList gathers sets
// for the containers the manager last found and holds a reference to each, so the manager can free
// a set once its other holders have let go.
constexpr uint32_t kAlignment = 16;
// Buffers are count x 32 bytes in a 32-bit size.
constexpr int32_t kMaxSampledNodes = 0x7FFFFFF;

}  // namespace

ShapeNodeSet::ShapeNodeSet(ShapeContainer* container_)
    : owned(0), count(container_->GetNodeCount()), m_pInterpolatedNodes(container_->GetNodes()), container(container_) {
    owned = count < 1 ? 1 : 0;
}

ShapeNodeSet::~ShapeNodeSet() {
    ZU_ASSERT_MSG(m_iRefs == 0, "m_iRefs==0");
    if (owned) VFXFree(m_pInterpolatedNodes);
}

void* ShapeNodeSet::operator new(std::size_t size) noexcept { return VFXAlloc(static_cast<uint32_t>(size), kAlignment); }

void ShapeNodeSet::operator delete(void* block) noexcept { VFXFree(block); }

void ShapeNodeSet::Interpolate(int32_t n) {
    if (n < 1) n = 1;
    // Borrowed nodes are dropped without freeing, as they belong to the container or its resource.
    if (!owned) m_pInterpolatedNodes = nullptr;
    if (owned && m_pInterpolatedNodes != nullptr && n != count) {
        VFXFree(m_pInterpolatedNodes);
        m_pInterpolatedNodes = nullptr;
    }
    // The limit keeps the byte size within 32 bits: 0x7FFFFFF nodes need 0xFFFFFFE0 bytes, and one
    // more would wrap to 0. An owned buffer of the same count is reused.
    if (m_pInterpolatedNodes == nullptr && n <= kMaxSampledNodes) {
        m_pInterpolatedNodes =
            static_cast<ShapeNode*>(VFXAlloc(static_cast<uint32_t>(n) * uint32_t{sizeof(ShapeNode)}, kAlignment));
        // Nodes the figure does not write stay zero rather than undefined.
        if (m_pInterpolatedNodes != nullptr) std::memset(m_pInterpolatedNodes, 0, static_cast<size_t>(n) * sizeof(ShapeNode));
    }
    owned = 1;
    ZU_ASSERT_MSG(m_pInterpolatedNodes, "m_pInterpolatedNodes");
    if (m_pInterpolatedNodes == nullptr || container == nullptr ||
        !container->Interpolate(m_pInterpolatedNodes, n)) {
        // With the buffer gone, GetPointAt asks the container directly. Sets of skeleton
        // containers end up here, since those refuse resampling.
        VFXFree(m_pInterpolatedNodes);
        m_pInterpolatedNodes = nullptr;
        count = 0;
        return;
    }
    count = n;
}

bool ShapeNodeSet::GetPointAt(ShapePoint* out, float t) const {
    // Once the manager has detached a dead container the set gives no points, even if it still
    // holds sampled nodes.
    if (container == nullptr) return false;
    if (m_pInterpolatedNodes == nullptr) return container->GetPointAt(out, t);
    // The container's scale went into the nodes when they were sampled (or
    // is the figure's own for borrowed nodes): read them unscaled.
    const float scale = owned ? 1.0f : container->scale;
    return ShapeNodes_GetPointAt(m_pInterpolatedNodes, count, t, scale, out);
}

ShapeNodeSetList* ShapeNodeSetList::Create(int32_t capacity) {
    if (capacity <= 0 || capacity > ShapeManager::kMaxFound) capacity = ShapeManager::kMaxFound;
    auto* items = static_cast<ShapeNodeSet**>(
        VFXAlloc(static_cast<uint32_t>(capacity) * uint32_t{sizeof(ShapeNodeSet*)}, alignof(ShapeNodeSet*)));
    if (items == nullptr) return nullptr;
    auto* list = new (std::nothrow) ShapeNodeSetList{0, capacity, 0, items};
    if (list == nullptr) VFXFree(items);
    return list;
}

void ShapeNodeSetList::Destroy(ShapeNodeSetList* list) {
    if (list == nullptr) return;
    // This drops the list's reference; the manager's own stays, and its next Update frees a set
    // nobody else holds.
    for (int32_t i = 0; i < list->count; ++i) list->items[i]->Release();
    VFXFree(list->items);
    delete list;
}

bool ShapeNodeSetList::HoldsContainer(const ShapeContainer* c) const {
    for (int32_t i = 0; i < count; ++i)
        if (items[i]->container == c) return true;
    return false;
}

// Call this after FindContainers and before an Update can destroy what was found. Containers
// already held are skipped, so repeated calls do not add them twice.
int32_t ShapeNodeSetList::TakeFound(ShapeManager* manager) {
    int32_t added = 0;
    for (int32_t i = 0; i < manager->NumFound() && count < capacity; ++i) {
        ShapeContainer* c = manager->Found()[i];
        if (HoldsContainer(c)) continue;
        ShapeNodeSet* set = manager->CreateNodeSet(c);
        if (set == nullptr) continue;
        // A second reference beside the manager's keeps the set alive through Update.
        set->AddRef();
        items[count++] = set;
        ++added;
    }
    if (added > 0) flag = 1;
    return added;
}
