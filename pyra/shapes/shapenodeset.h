#pragma once

// Run-time shapes of the shape library's least form: a node set is the
// nodes of one placed container's figure in the shape's own space, with
// the shape's world matrix and inverse, shared by count between the effects
// that use it (the last Release frees it), with the value and mode its users
// hand it. A shape list holds node sets, each with
// one reference, for an effect that binds shapes. Main thread only;
// allocation failures give null or false.

#include <cstddef>
#include <cstdint>

#include "pyra/shared/vfxguid.h"
#include "rt_math/umatflt.h"

class ShapeContainer;
class ShapeResource;

// One node: its position and the direction a sheet leaves it in, the nodes
// of its run, and whether it continues the node before it.
struct ShapeNode {
    static constexpr uint8_t kContinues = 2;
    float position[3];
    uint8_t runLength;
    uint8_t kind;
    float direction[3];
};

class ShapeNodeSet {
public:
    // Node counts are kept to this: a count comes from effect data.
    static constexpr int32_t kMaxNodes = 255;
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
    // Makes `count` nodes (at most kMaxNodes) spread evenly over the
    // parameter range as one run; false (the old nodes kept) for a count
    // below 2 or when there is no memory.
    bool Interpolate(int32_t count);
    // The world point of the figure at t, clamped to the range.
    void GetPointAt(float t, vec4flt* out) const;
    static constexpr float kRangeStart = 0.0f;
    static constexpr float kRangeEnd = 1.0f;
    // The extents sampling draws its parameter from.
    static constexpr float kExtentA = 1.0f;
    static constexpr float kExtentB = 1.0f;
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
    float radius;
    mat44flt matrix;
    mat44flt inverse;
    ShapeNode* nodes = nullptr;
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
    // Releases and removes the entries `drop` answers true for, keeping the
    // order of the others.
    template <class Drop>
    void RemoveIf(Drop drop) {
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (drop(items[i]))
                items[i]->Release();
            else
                items[kept++] = items[i];
        }
        count = kept;
    }
};
