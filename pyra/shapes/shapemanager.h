#pragma once

// The shape library's least form: the manager the effect manager makes, with
// room for 25 shape resources found by their 16-byte identifier, and the
// containers placed from them. A container is a placed instance of a
// resource with its own matrix, inverse matrix and scale; whoever placed it
// marks it dead (flag bit 0) and the next Update destroys it. The built-in
// shapes are registered by identifier and type, without figures yet. The
// manager's update and the built-ins are recorded in the back end's log for
// the callers' tests. Main thread only; allocation failures give null.

#include <cstddef>
#include <cstdint>

#include "pyra/shared/vfxguid.h"
#include "rt_math/umatflt.h"

class Entity;
class ShapeContainer;
class ShapeNodeSet;
struct VFXShapeList;

class ShapeResource {
public:
    enum : uint32_t {
        SHAPERESOURCETYPE_POINTS = 0,
        SHAPERESOURCETYPE_WAVE = 1,
        SHAPERESOURCETYPE_CIRCLE = 3,
        SHAPERESOURCETYPE_SKELETON = 4,
    };

    ShapeResource(uint32_t type, const VFXGuid& identifier);
    virtual ~ShapeResource();
    ShapeResource(const ShapeResource&) = delete;
    ShapeResource& operator=(const ShapeResource&) = delete;
    // Shape objects live in the effects allocator's blocks (16-byte
    // aligned); new gives null when it has none.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // A generic container placed from this resource (the identity when
    // `matrix` is null), or null when there is no memory.
    virtual ShapeContainer* CreateContainer(const VFXGuid& identifier, float scale, const mat44flt* matrix,
                                            float radius, Entity* owner);
    // Draws the figure for debugging; a resource without a figure draws nothing.
    virtual void DebugDraw(const mat44flt* matrix, float scale);
    // The figure's point at t in 0..1 in the resource's own space; a
    // resource without a figure leaves `out` at its origin.
    virtual void SamplePoint(float t, float scale, vec4flt* out);
    // The direction a sheet leaves the figure in at t; without a figure,
    // `out` is left as it is.
    virtual void SampleDirection(float t, vec4flt* out);

    uint32_t m_Type;
    VFXGuid identifier;
};

class ShapeContainer {
public:
    enum : uint32_t { kFlag_Dead = 1u << 0 };

    ShapeContainer(ShapeResource* resource, const VFXGuid& identifier, float scale, const mat44flt* matrix,
                   float radius, Entity* owner);
    virtual ~ShapeContainer();
    ShapeContainer(const ShapeContainer&) = delete;
    ShapeContainer& operator=(const ShapeContainer&) = delete;
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Once a frame while the container lives.
    virtual void Update();

    uint32_t flags;
    VFXGuid identifier;  // the placer's own identifier, for searches
    float radius;
    float scale;
    mat44flt matrix;
    mat44flt inverseMatrix;  // rigid inverse of the placement
    ShapeResource* resource;
    Entity* owner;
    ShapeContainer* next;
    ShapeContainer* previous;
};

class ShapeManager {
public:
    static constexpr int32_t kCapacity = 25;

    ShapeManager();
    // Destroys every remaining container; the resources stay their owners'.
    virtual ~ShapeManager();
    ShapeManager(const ShapeManager&) = delete;
    ShapeManager& operator=(const ShapeManager&) = delete;

    // The current manager (null clears it).
    static void SetInstance(ShapeManager* manager);
    static ShapeManager* GetInstance();

    // False (the resource stays unregistered) when all slots are used.
    bool AddResource(ShapeResource* resource);
    // Closes the gap; a resource that is not registered changes nothing.
    void RemoveResource(ShapeResource* resource);
    // The first registered resource with that identifier, or null.
    ShapeResource* FindResource(const VFXGuid& identifier) const;
    // The resource's container pushed at the front of the list, or null.
    ShapeContainer* CreateContainer(ShapeResource* resource, const VFXGuid& identifier, float scale,
                                    const mat44flt* matrix, float radius, Entity* owner);
    void DestroyContainer(ShapeContainer* container);
    // Updates the live containers and destroys the dead ones.
    void Update();
    // Adds to the list, while it has room, a node set (one reference each)
    // of every live container of the named resource that the list lacks;
    // with a point and a radius other than 0, only containers within the
    // radius plus their own. Answers the list's found flag, which is set
    // when anything was added.
    bool FindContainers(const VFXGuid& name, VFXShapeList* list, const vec4flt* point, float radius);
    // A node set of the container with no reference yet, or null.
    ShapeNodeSet* CreateNodeSet(const ShapeContainer* container);

    int32_t NumShapes() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    // The head of the container list, newest first.
    ShapeContainer* Containers() const { return m_containers; }

private:
    void Unlink(ShapeContainer* container);

    int32_t m_capacity;
    int32_t m_count;
    ShapeResource** m_resources;
    ShapeContainer* m_containers;
};

// The built-in shapes, registered once the data has arrived, and removed and
// freed before the library closes.
void CreateBuiltinShapes();
void ReleaseBuiltinShapes();
