// The shape library's least form: resources, containers, the manager and the built-ins.
#include "pyra/shapes/shapemanager.h"

#include "common/assert.h"
#include "pyra/shapes/shapenodeset.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/backendlog.h"

namespace {

constexpr uint32_t kAlignment = 16;
constexpr int32_t kMaxBuiltins = 32;

ShapeManager* g_pShapes = nullptr;

struct Builtin {
    const char* name;
    uint32_t type;
};

// The built-ins whose figures need no skeleton, in the order they are made.
constexpr Builtin kBuiltins[] = {
    {"res_square", ShapeResource::SHAPERESOURCETYPE_POINTS},
    {"res_cross", ShapeResource::SHAPERESOURCETYPE_POINTS},
    {"res_circle", ShapeResource::SHAPERESOURCETYPE_CIRCLE},
    {"res_wave", ShapeResource::SHAPERESOURCETYPE_WAVE},
};

// Every built-in block made, so that shutdown frees exactly those.
struct BuiltinTable {
    ShapeResource* resources[kMaxBuiltins] = {};
    int32_t count = 0;
};

BuiltinTable g_builtins;

}  // namespace

// ---------------------------------------------------------------------------
// Resources

ShapeResource::ShapeResource(uint32_t type, const VFXGuid& identifier_) : m_Type(type), identifier(identifier_) {}

ShapeResource::~ShapeResource() = default;

void* ShapeResource::operator new(std::size_t size) noexcept { return VFXAlloc(static_cast<uint32_t>(size), kAlignment); }

void ShapeResource::operator delete(void* block) noexcept { VFXFree(block); }

ShapeContainer* ShapeResource::CreateContainer(const VFXGuid& id, float scale, const mat44flt* matrix, float radius,
                                               Entity* owner) {
    return new ShapeContainer(this, id, scale, matrix, radius, owner);
}

void ShapeResource::DebugDraw(const mat44flt*, float) {}

void ShapeResource::SamplePoint(float, float, vec4flt*) {}

void ShapeResource::SampleDirection(float, vec4flt*) {}

// ---------------------------------------------------------------------------
// Containers

ShapeContainer::ShapeContainer(ShapeResource* resource_, const VFXGuid& identifier_, float scale_,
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
    mat44flt_OrthoInverse(&matrix, &inverseMatrix);
}

ShapeContainer::~ShapeContainer() {
    next = nullptr;
    previous = nullptr;
}

void* ShapeContainer::operator new(std::size_t size) noexcept { return VFXAlloc(static_cast<uint32_t>(size), kAlignment); }

void ShapeContainer::operator delete(void* block) noexcept { VFXFree(block); }

void ShapeContainer::Update() {}

// ---------------------------------------------------------------------------
// Manager

ShapeManager::ShapeManager()
    : m_capacity(kCapacity),
      m_count(0),
      m_resources(static_cast<ShapeResource**>(VFXAlloc(kCapacity * sizeof(ShapeResource*), kAlignment))),
      m_containers(nullptr) {
    if (m_resources == nullptr) m_capacity = 0;
}

ShapeManager::~ShapeManager() {
    while (m_containers != nullptr) DestroyContainer(m_containers);
    VFXFree(m_resources);
}

void ShapeManager::SetInstance(ShapeManager* manager) { g_pShapes = manager; }

ShapeManager* ShapeManager::GetInstance() { return g_pShapes; }

bool ShapeManager::AddResource(ShapeResource* resource) {
    if (resource == nullptr || m_count >= m_capacity) return false;
    m_resources[m_count++] = resource;
    return true;
}

void ShapeManager::RemoveResource(ShapeResource* resource) {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_resources[i] != resource) continue;
        for (int32_t j = i + 1; j < m_count; ++j) m_resources[j - 1] = m_resources[j];
        --m_count;
        return;
    }
}

ShapeResource* ShapeManager::FindResource(const VFXGuid& id) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (m_resources[i]->identifier == id) return m_resources[i];
    return nullptr;
}

ShapeContainer* ShapeManager::CreateContainer(ShapeResource* resource, const VFXGuid& id, float scale,
                                              const mat44flt* matrix, float radius, Entity* owner) {
    if (resource == nullptr) return nullptr;
    ShapeContainer* container = resource->CreateContainer(id, scale, matrix, radius, owner);
    if (container == nullptr) return nullptr;
    container->next = m_containers;
    if (m_containers != nullptr) m_containers->previous = container;
    m_containers = container;
    return container;
}

void ShapeManager::Unlink(ShapeContainer* container) {
    if (container->previous != nullptr)
        container->previous->next = container->next;
    else
        m_containers = container->next;
    if (container->next != nullptr) container->next->previous = container->previous;
    container->next = container->previous = nullptr;
}

void ShapeManager::DestroyContainer(ShapeContainer* container) {
    if (container == nullptr) return;
    Unlink(container);
    delete container;
}

void ShapeManager::Update() {
    Pyra::BackendLog("ShapeManager::Update");
    ShapeContainer* container = m_containers;
    while (container != nullptr) {
        ShapeContainer* const following = container->next;
        if (container->flags & ShapeContainer::kFlag_Dead)
            DestroyContainer(container);
        else
            container->Update();
        container = following;
    }
}

bool ShapeManager::FindContainers(const VFXGuid& name, VFXShapeList* list, const vec4flt* point, float radius) {
    if (list == nullptr) return false;
    const int32_t wanted = list->capacity <= 0 || list->capacity > VFXShapeList::kMaxCapacity
                               ? VFXShapeList::kMaxCapacity
                               : list->capacity;
    int32_t taken = 0;
    for (ShapeContainer* c = m_containers; c != nullptr && taken < wanted; c = c->next) {
        if (c->resource == nullptr || c->resource->identifier != name || (c->flags & ShapeContainer::kFlag_Dead)) continue;
        if (point != nullptr && radius != 0.0f && radius == radius) {
            const float dx = point->x - c->matrix.m[12], dy = point->y - c->matrix.m[13], dz = point->z - c->matrix.m[14];
            const float reach = radius + c->radius;
            if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
        }
        ++taken;
        if (list->count >= list->capacity) continue;
        if (list->HoldsSource(c)) continue;
        ShapeNodeSet* set = CreateNodeSet(c);
        if (set == nullptr) continue;
        set->AddRef();
        list->items[list->count++] = set;
        list->found = 1;
    }
    return list->found != 0;
}

ShapeNodeSet* ShapeManager::CreateNodeSet(const ShapeContainer* container) {
    return container != nullptr ? new ShapeNodeSet(container) : nullptr;
}

// ---------------------------------------------------------------------------
// Built-in shapes

void CreateBuiltinShapes() {
    Pyra::BackendLog("CreateBuiltinShapes");
    ShapeManager* pSM = ShapeManager::GetInstance();
    for (const Builtin& b : kBuiltins) {
        const VFXGuid id = VFXName::FromText(b.name);
        if (pSM != nullptr && pSM->FindResource(id) != nullptr) continue;
        ZU_ASSERT(g_builtins.count < kMaxBuiltins);
        if (g_builtins.count >= kMaxBuiltins) return;
        ShapeResource* resource = new ShapeResource(b.type, id);
        if (resource == nullptr) continue;
        g_builtins.resources[g_builtins.count++] = resource;
        if (pSM != nullptr) pSM->AddResource(resource);
    }
}

void ReleaseBuiltinShapes() {
    Pyra::BackendLog("ReleaseBuiltinShapes");
    ShapeManager* pSM = ShapeManager::GetInstance();
    ZU_ASSERT(pSM);
    for (int32_t i = 0; i < g_builtins.count; ++i) {
        if (pSM != nullptr) pSM->RemoveResource(g_builtins.resources[i]);
        delete g_builtins.resources[i];
    }
    g_builtins = BuiltinTable{};
}
