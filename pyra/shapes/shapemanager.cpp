// The shape manager, its containers and the skeleton containers.
#include "pyra/shapes/shapemanager.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "pyra/shapes/shapenodeset.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/backendlog.h"

namespace {

// Tracks registered resources in an array, and placed containers and node sets in two doubly
// linked lists with the newest in front. CreateContainer places a resource, FindContainers
// collects matches by identifier and distance, and CreateNodeSet gives a container a set to
// sample. A container flagged dead stays linked until Update, which detaches its sets, destroys
// it, refreshes the living ones and frees sets nobody else references. Skeleton containers lay out
// their nodes once and then take positions from the bones on each Update.
constexpr uint32_t kAlignment = 16;

ShapeManager* g_pShapes = nullptr;

uint32_t ReadU32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Containers

ShapeContainer::ShapeContainer(const ShapeResource* resource_, const VFXGuid& identifier_, float scale_,
                               const mat44flt* matrix_, float radius_, Entity* owner_)
    : flags(0),
      identifier(identifier_),
      radius(radius_),
      scale(scale_),
      resource(resource_),
      owner(owner_),
      next(nullptr),
      previous(nullptr) {
    if (matrix_ != nullptr)
        matrix = *matrix_;
    else
        mat44flt_Identity(&matrix);
    // The inverse is taken once here, so code that moves matrix later has to refresh it as well.
    // It holds for rotation and translation; scale is kept apart.
    mat44flt_OrthoInverse(&matrix, &inverseMatrix);
}

ShapeContainer::~ShapeContainer() = default;

// Because this operator new is noexcept, a null result skips the constructor and the new
// expression gives null.
void* ShapeContainer::operator new(std::size_t size) noexcept { return VFXAlloc(static_cast<uint32_t>(size), kAlignment); }

void ShapeContainer::operator delete(void* block) noexcept { VFXFree(block); }

int32_t ShapeContainer::GetNodeCount() const { return static_cast<int32_t>(resource->GetNodeCount()); }

ShapeNode* ShapeContainer::GetNodes() const { return resource->GetNodes(); }

void ShapeContainer::Update() {}

bool ShapeContainer::Interpolate(ShapeNode* out, int32_t count) const {
    return resource->Interpolate(out, count, scale);
}

bool ShapeContainer::GetPointAt(ShapePoint* out, float t) const { return resource->GetPointAt(out, t, scale); }

SkeletonShapeContainer::SkeletonShapeContainer(const ShapeResource* r, const VFXGuid& identifier_, float scale_,
                                               const mat44flt* matrix_, float radius_, Entity* actor)
    : ShapeContainer(r, identifier_, scale_, matrix_, radius_, actor), m_pActor(actor), m_pAnimInfo(nullptr) {
    ZU_ASSERT_MSG(r->m_Type == ShapeResource::SHAPERESOURCETYPE_SKELETON, "Invalid Resource type!\n");
    // A constructor cannot answer false, so each failure sets the dead flag instead: the container
    // reports no nodes and the manager's next Update destroys it.
    if (r->m_Type != ShapeResource::SHAPERESOURCETYPE_SKELETON) {
        flags |= kFlag_Dead;
        return;
    }
    m_pAnimInfo = VFXGlue_GetAnimViewInfo(actor);
    if (actor == nullptr) {
        Pyra::ReportWarning("Skeleton Shape Container: No actor found!");
        flags |= kFlag_Dead;
        return;
    }
    if (m_pAnimInfo == nullptr) {
        Pyra::ReportWarning("Skeleton Shape Container: No Anum Info found!");
        flags |= kFlag_Dead;
        return;
    }
    const uint32_t total = r->GetNodeCount(), chains = r->NumChains();
    m_pBones = static_cast<int32_t*>(VFXAlloc(total * uint32_t{sizeof(int32_t)}, kAlignment));
    m_pNodes = static_cast<ShapeNode*>(VFXAlloc(total * uint32_t{sizeof(ShapeNode)}, kAlignment));
    // m_NodeCount is still 0 here, so after a partial failure Update touches neither array; the
    // destructor frees whichever one was obtained.
    if (total == 0 || m_pBones == nullptr || m_pNodes == nullptr) {
        flags |= kFlag_Dead;
        return;
    }
    std::memset(m_pNodes, 0, total * sizeof(ShapeNode));
    m_NodeCount = total;
    // Entry 0 of the segment list holds the number of segments. A chain has one fewer segment than
    // bones, so five chains of five bones give 25 - 5 = 20.
    m_pNodes[0].segment = static_cast<uint16_t>(total - chains);
    const uint8_t* data = r->ChainData();
    uint32_t node = 0, entry = 1;
    for (uint32_t c = 0; c < chains && node < total; ++c) {
        const uint32_t bones = ReadU32(data);
        data += 4;
        for (uint32_t b = 0; b < bones && node < total; ++b, ++node, data += 4) {
            ShapeNode& n = m_pNodes[node];
            if (b == 0) {
                n.stripLength = static_cast<uint8_t>(bones);
                n.kind = ShapeNode::kStripStart;
            } else {
                n.kind = ShapeNode::kContinues;
                // Later entries name the node where each segment ends, so a chain's first bone
                // adds none. Two chains of three bones give entries 1, 2, 4 and 5 after a leading
                // 4.
                if (entry < total) m_pNodes[entry++].segment = static_cast<uint16_t>(node);
            }
            // A negative index is kept as it is: Update skips that bone and its node stays zero.
            m_pBones[node] = VFXGlue_FindLocatorByHash(m_pAnimInfo, ReadU32(data));
        }
    }
}

SkeletonShapeContainer::~SkeletonShapeContainer() {
    VFXFree(m_pBones);
    VFXFree(m_pNodes);
}

void SkeletonShapeContainer::Update() {
    if (m_pAnimInfo == nullptr) return;
    mat44flt m;
    for (uint32_t i = 0; i < m_NodeCount; ++i) {
        // A bone that gives no matrix this time leaves its node at the last position and normal.
        if (m_pBones[i] < 0 || !VFXGlue_GetBoneMatrix(m_pAnimInfo, m_pBones[i], &m)) continue;
        ShapeNode& n = m_pNodes[i];
        for (int k = 0; k < 3; ++k) {
            // Elements 12 to 14 are the bone's translation and 0 to 2 its first axis. The
            // container's own matrix and scale play no part here.
            n.position[k] = m.m[12 + k];
            n.normal[k] = m.m[k];
        }
    }
}

// ---------------------------------------------------------------------------
// Manager

ShapeManager::ShapeManager(uint32_t capacity)
    : m_Capacity(capacity),
      m_ppResources(static_cast<ShapeResource**>(VFXAlloc(capacity * uint32_t{sizeof(ShapeResource*)}, kAlignment))) {
    if (m_ppResources == nullptr) m_Capacity = 0;
}

ShapeManager::~ShapeManager() {
    // Sets go first, so that destroying the containers finds none left to detach. Other holders of
    // a reference are not told, so node set lists must be destroyed before the manager.
    while (m_pNodeSets != nullptr) {
        ShapeNodeSet* set = m_pNodeSets;
        UnlinkNodeSet(set);
        // The remaining references are dropped by force, since the destructor asserts that there
        // are none.
        set->m_iRefs = 0;
        delete set;
    }
    while (m_pContainers != nullptr) DestroyContainer(m_pContainers);
    VFXFree(m_ppResources);
}

void ShapeManager::SetInstance(ShapeManager* manager) { g_pShapes = manager; }

ShapeManager* ShapeManager::GetInstance() { return g_pShapes; }

ShapeResource* ShapeManager::CreateResource(uint8_t* block) {
    if (block == nullptr) return nullptr;
    switch (ReadU32(block + ShapeBlock::kTypeAt)) {
        case ShapeResource::SHAPERESOURCETYPE_POINTS:
        case ShapeResource::SHAPERESOURCETYPE_WAVE:
        case ShapeResource::SHAPERESOURCETYPE_CIRCLE:
        case ShapeResource::SHAPERESOURCETYPE_SKELETON:
            break;
        default:
            Pyra::ReportWarning("Unknown Shape Resource Type!\n");
            return nullptr;
    }
    void* view = VFXAlloc(sizeof(ShapeResource), alignof(ShapeResource));
    return view != nullptr ? new (view) ShapeResource(block) : nullptr;
}

void ShapeManager::DestroyResource(ShapeResource* resource) {
    if (resource == nullptr) return;
    // The view was built by placement new in VFXAlloc memory, so it is destroyed by hand rather
    // than with delete.
    resource->~ShapeResource();
    VFXFree(resource);
}

bool ShapeManager::AddResource(ShapeResource* resource) {
    if (resource == nullptr || m_NumResources >= m_Capacity) return false;
    // Duplicates are not looked for: a resource added twice takes two slots and needs two
    // removals.
    m_ppResources[m_NumResources++] = resource;
    return true;
}

void ShapeManager::RemoveResource(ShapeResource* resource) {
    for (uint32_t i = 0; i < m_NumResources; ++i) {
        if (m_ppResources[i] != resource) continue;
        // Shifting down keeps the registration order, which decides the match FindResource gives
        // for equal identifiers.
        for (uint32_t j = i + 1; j < m_NumResources; ++j) m_ppResources[j - 1] = m_ppResources[j];
        --m_NumResources;
        return;
    }
}

ShapeResource* ShapeManager::FindResource(const VFXGuid& id) const {
    for (uint32_t i = 0; i < m_NumResources; ++i)
        if (m_ppResources[i]->Identifier() == id) return m_ppResources[i];
    return nullptr;
}

ShapeContainer* ShapeManager::CreateContainer(const ShapeResource* resource, const VFXGuid& id, float scale,
                                              const mat44flt* matrix, float radius, Entity* owner) {
    if (resource == nullptr) return nullptr;
    ShapeContainer* container = resource->CreateContainer(id, scale, matrix, radius, owner);
    if (container == nullptr) return nullptr;
    container->next = m_pContainers;
    if (m_pContainers != nullptr) m_pContainers->previous = container;
    m_pContainers = container;
    return container;
}

// The container must be in the list: one without a previous neighbour is taken for the head.
void ShapeManager::Unlink(ShapeContainer* container) {
    if (container->previous != nullptr)
        container->previous->next = container->next;
    else
        m_pContainers = container->next;
    if (container->next != nullptr) container->next->previous = container->previous;
    container->next = container->previous = nullptr;
}

void ShapeManager::DestroyContainer(ShapeContainer* container) {
    if (container == nullptr) return;
    // A set must never point at a freed container.
    for (ShapeNodeSet* set = m_pNodeSets; set != nullptr; set = set->next)
        if (set->container == container) set->container = nullptr;
    Unlink(container);
    delete container;
}

int32_t ShapeManager::FindContainers(const VFXGuid& id, int32_t maximum, const vec4flt* position, float radius) {
    if (maximum <= 0 || maximum > kMaxFound) maximum = kMaxFound;
    // Each search overwrites the last result, and the pointers found are good only until their
    // containers are destroyed.
    m_NumFound = 0;
    for (ShapeContainer* c = m_pContainers; c != nullptr && m_NumFound < maximum; c = c->next) {
        if ((c->flags & ShapeContainer::kFlag_Dead) || c->identifier != id) continue;
        if (position != nullptr && radius != 0.0f) {
            const float dx = position->x - c->matrix.m[12], dy = position->y - c->matrix.m[13],
                        dz = position->z - c->matrix.m[14];
            const float reach = radius + c->radius;
            // Squares are compared to spare a root. With radius 3 and an own radius of 2 the reach
            // is 5, so an offset of (3, 4, 0) tests 25 < 25 and is left out. The negated test
            // rejects NaN too.
            if (!(dx * dx + dy * dy + dz * dz < reach * reach)) continue;
        }
        m_pFound[m_NumFound++] = c;
    }
    return m_NumFound;
}

ShapeNodeSet* ShapeManager::CreateNodeSet(ShapeContainer* container) {
    if (container == nullptr) return nullptr;
    ShapeNodeSet* set = new ShapeNodeSet(container);
    if (set == nullptr) return nullptr;
    set->next = m_pNodeSets;
    if (m_pNodeSets != nullptr) m_pNodeSets->previous = set;
    m_pNodeSets = set;
    // This is the manager's own reference. A caller that wants to keep the set past the next
    // Update must add another.
    set->AddRef();
    return set;
}

// Unlike Unlink, this compares with the head, so a set that is not linked leaves the list alone.
void ShapeManager::UnlinkNodeSet(ShapeNodeSet* set) {
    if (set->previous != nullptr)
        set->previous->next = set->next;
    else if (m_pNodeSets == set)
        m_pNodeSets = set->next;
    if (set->next != nullptr) set->next->previous = set->previous;
    set->next = set->previous = nullptr;
}

void ShapeManager::Update() {
    Pyra::BackendLog("ShapeManager::Update");
    for (ShapeNodeSet* set = m_pNodeSets; set != nullptr; set = set->next)
        if (set->container != nullptr && (set->container->flags & ShapeContainer::kFlag_Dead)) set->container = nullptr;
    for (ShapeContainer* c = m_pContainers; c != nullptr;) {
        // Read first, because DestroyContainer unlinks and frees c.
        ShapeContainer* const following = c->next;
        if (c->flags & ShapeContainer::kFlag_Dead)
            DestroyContainer(c);
        else
            c->Update();
        c = following;
    }
    for (ShapeNodeSet* set = m_pNodeSets; set != nullptr;) {
        ShapeNodeSet* const following = set->next;
        // A count of 1 is the manager's reference alone. Release brings it to 0, which the
        // destructor asserts, and leaves the deletion to the next statement.
        if (set->m_iRefs == 1) {
            UnlinkNodeSet(set);
            set->Release();
            delete set;
        }
        set = following;
    }
}
