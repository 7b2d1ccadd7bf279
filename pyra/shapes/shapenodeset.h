#pragma once

// Run-time shapes of the shape library's least form: a node set is the
// points of one placed container's figure in world space, shared by count
// between the effects that use it (the last Release frees it), with the
// value and mode its users hand it. A shape list holds node sets, each with
// one reference, for an effect that binds shapes. Main thread only;
// allocation failures give null or false.

#include <cstddef>
#include <cstdint>

#include "pyra/shared/vfxguid.h"
#include "rt_math/umatflt.h"

class ShapeContainer;
class ShapeResource;

class ShapeNodeSet {
public:
    // Takes the container's placement; no reference is held yet.
    explicit ShapeNodeSet(const ShapeContainer* container);
    ~ShapeNodeSet();
    ShapeNodeSet(const ShapeNodeSet&) = delete;
    ShapeNodeSet& operator=(const ShapeNodeSet&) = delete;
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    void AddRef() { ++refs; }
    // Frees the set at the last reference.
    void Release();
    // Makes `count` nodes spread evenly over the parameter range; false (the
    // old nodes kept) for a count below 2 or when there is no memory.
    bool Interpolate(int32_t count);
    // The world point of the figure at t, clamped to the range.
    void GetPointAt(float t, vec4flt* out) const;
    static constexpr float kRangeStart = 0.0f;
    static constexpr float kRangeEnd = 1.0f;
    void SetValue(float v, uint32_t m) {
        value = v;
        mode = m;
    }

    int32_t refs = 0;
    // The container it was made from, for identity only: it may be gone.
    const ShapeContainer* source;
    ShapeResource* resource;
    VFXGuid name;
    float scale;
    mat44flt matrix;
    vec4flt* nodes = nullptr;
    int32_t numNodes = 0;
    float value = 0.0f;
    uint32_t mode = 0;
};

// A list of node sets; its capacity is fixed at creation (1 to 10).
struct VFXShapeList {
    static constexpr int32_t kMaxCapacity = 10;
    uint32_t found;
    int32_t capacity;
    int32_t count;
    ShapeNodeSet** items;

    // Null when there is no memory.
    static VFXShapeList* Create(int32_t capacity);
    // Releases every node set, then frees the list; nothing for null.
    static void Destroy(VFXShapeList* list);
    bool HoldsSource(const ShapeContainer* container) const;
};
