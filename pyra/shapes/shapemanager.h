#pragma once

// The shape manager: the effects library's owner of the registered shape
// resources (found by their 16-byte identifier), of the containers placed
// from them and of the node sets effects sample. A container is a placed
// instance of a resource with its own matrix, rigid inverse, scale, radius
// and owner; whoever placed it marks it dead (flag bit 0) and the next
// Update destroys it. A skeleton container follows the bones of the entity
// it was placed on. Node sets are reference counted; the manager holds one
// reference of each and frees a set at the first Update that finds no other.
// Main thread only; allocation failures give null.

#include <cstddef>
#include <cstdint>

#include "pyra/shapes/shaperesource.h"
#include "pyra/shared/vfxguid.h"
#include "rt_math/umatflt.h"

struct AnimViewInfo;
class Entity;
class ShapeNodeSet;

class ShapeContainer {
public:
    enum : uint32_t { kFlag_Dead = 1u << 0 };

    // The identity placement when `matrix` is null.
    ShapeContainer(const ShapeResource* resource, const VFXGuid& identifier, float scale, const mat44flt* matrix,
                   float radius, Entity* owner);
    virtual ~ShapeContainer();
    ShapeContainer(const ShapeContainer&) = delete;
    ShapeContainer& operator=(const ShapeContainer&) = delete;
    // Containers live in the effects allocator (16-byte aligned); new gives
    // null when it has none.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual int32_t GetNodeCount() const;
    virtual ShapeNode* GetNodes() const;
    // Once a frame while the container lives.
    virtual void Update();
    // The resource's `count` nodes at the container's scale; false when it
    // wrote none.
    virtual bool Interpolate(ShapeNode* out, int32_t count) const;
    virtual bool GetPointAt(ShapePoint* out, float t) const;

    uint32_t flags;
    VFXGuid identifier;  // the placer's key, for searches
    float radius;
    float scale;
    mat44flt matrix;
    mat44flt inverseMatrix;  // rigid inverse of the placement
    const ShapeResource* resource;
    Entity* owner;
    ShapeContainer* next;
    ShapeContainer* previous;
};

// A skeleton resource's container: one node per bone of its chains, moved
// every Update to the bones of its actor.
class SkeletonShapeContainer : public ShapeContainer {
public:
    SkeletonShapeContainer(const ShapeResource* resource, const VFXGuid& identifier, float scale,
                           const mat44flt* matrix, float radius, Entity* actor);
    ~SkeletonShapeContainer() override;

    int32_t GetNodeCount() const override { return static_cast<int32_t>(m_NodeCount); }
    ShapeNode* GetNodes() const override { return m_pNodes; }
    void Update() override;
    // A skeleton's nodes cannot be resampled.
    bool Interpolate(ShapeNode*, int32_t) const override { return false; }
    const int32_t* Bones() const { return m_pBones; }

private:
    Entity* m_pActor;
    AnimViewInfo* m_pAnimInfo;
    uint32_t m_NodeCount = 0;
    ShapeNode* m_pNodes = nullptr;
    int32_t* m_pBones = nullptr;
};

class ShapeManager {
public:
    static constexpr int32_t kMaxFound = 10;

    // Room for `capacity` resources.
    explicit ShapeManager(uint32_t capacity);
    // Releases and deletes every node set and destroys every container; the
    // resources stay their owners'.
    virtual ~ShapeManager();
    ShapeManager(const ShapeManager&) = delete;
    ShapeManager& operator=(const ShapeManager&) = delete;

    // The current manager (null clears it).
    static void SetInstance(ShapeManager* manager);
    static ShapeManager* GetInstance();

    // A view of the block's type, or null ("Unknown Shape Resource Type!")
    // for a type code that is none. DestroyResource frees the view, not the
    // block.
    static ShapeResource* CreateResource(uint8_t* block);
    static void DestroyResource(ShapeResource* resource);

    // False (the resource stays unregistered) when all slots are used.
    bool AddResource(ShapeResource* resource);
    // Closes the gap; a resource that is not registered changes nothing.
    void RemoveResource(ShapeResource* resource);
    // The first registered resource with that identifier, or null.
    ShapeResource* FindResource(const VFXGuid& identifier) const;
    // The resource's container pushed at the front of the list, or null.
    ShapeContainer* CreateContainer(const ShapeResource* resource, const VFXGuid& identifier, float scale,
                                    const mat44flt* matrix, float radius, Entity* owner);
    void DestroyContainer(ShapeContainer* container);
    // Fills Found() in list order with the live containers of `identifier`,
    // at most `maximum` (0 or above 10 means 10); with a position and a
    // radius other than 0, only those strictly closer than the radius plus
    // their own. Answers the count.
    int32_t FindContainers(const VFXGuid& identifier, int32_t maximum, const vec4flt* position, float radius);
    ShapeContainer* const* Found() const { return m_pFound; }
    int32_t NumFound() const { return m_NumFound; }
    // A node set of the container pushed at the front of the set list with
    // the manager's reference, or null.
    ShapeNodeSet* CreateNodeSet(ShapeContainer* container);
    // Forgets dead containers in the sets, updates the live containers and
    // destroys the dead, then frees the sets only the manager holds.
    void Update();

    int32_t NumShapes() const { return static_cast<int32_t>(m_NumResources); }
    int32_t Capacity() const { return static_cast<int32_t>(m_Capacity); }
    ShapeContainer* Containers() const { return m_pContainers; }
    ShapeNodeSet* NodeSets() const { return m_pNodeSets; }
    void UnlinkNodeSet(ShapeNodeSet* set);

private:
    void Unlink(ShapeContainer* container);

    uint32_t m_Capacity;
    uint32_t m_NumResources = 0;
    ShapeResource** m_ppResources;
    ShapeContainer* m_pContainers = nullptr;
    ShapeNodeSet* m_pNodeSets = nullptr;
    ShapeContainer* m_pFound[kMaxFound] = {};
    int32_t m_NumFound = 0;
};
