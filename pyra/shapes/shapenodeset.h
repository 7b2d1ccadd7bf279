#pragma once

// Node sets: the nodes effects sample emission points from, over one shape
// container. A set either borrows its container's own nodes or holds a
// buffer it sampled from the container at the container's scale; once the
// container dies the set answers no point. Sets are reference counted: the
// manager holds one reference and frees the set at the first update that
// finds no other. A node set list is an effect's own collection of sets,
// one reference each. Main thread only.

#include <cstddef>
#include <cstdint>

#include "pyra/shapes/shaperesource.h"

class ShapeContainer;
class ShapeManager;

class ShapeNodeSet {
public:
    // Borrows the container's nodes; no reference yet.
    explicit ShapeNodeSet(ShapeContainer* container);
    // Frees an owned buffer; the last reference must be gone ("m_iRefs==0").
    ~ShapeNodeSet();
    ShapeNodeSet(const ShapeNodeSet&) = delete;
    ShapeNodeSet& operator=(const ShapeNodeSet&) = delete;
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    void AddRef() { ++m_iRefs; }
    void Release() { --m_iRefs; }
    // Samples `count` nodes from the container into a buffer of the set's
    // own (a count below 2 gives one node at the figure's start); a
    // container that cannot sample leaves the set without nodes.
    void Interpolate(int32_t count);
    // The point at t in the container's space: from the set's nodes when it
    // has a buffer (scaled once, when sampled), else the container's; false
    // once the container is gone.
    bool GetPointAt(ShapePoint* out, float t) const;

    ShapeNodeSet* next = nullptr;
    ShapeNodeSet* previous = nullptr;
    uint8_t owned;
    int32_t count;
    ShapeNode* m_pInterpolatedNodes;
    ShapeContainer* container;
    float range[2] = {1.0f, 1.0f};  // read and written by the emitting effects
    int32_t m_iRefs = 0;
};

// An emitting effect's node sets, each holding one reference.
struct ShapeNodeSetList {
    uint32_t flag;
    int32_t capacity;
    int32_t count;
    ShapeNodeSet** items;

    // Null when there is no memory; a capacity outside 1..10 means 10.
    static ShapeNodeSetList* Create(int32_t capacity);
    // Drops every set's reference, then frees the list; nothing for null.
    static void Destroy(ShapeNodeSetList* list);
    bool HoldsContainer(const ShapeContainer* container) const;
    // Adds, while there is room, a set (with the list's reference) for every
    // container of the manager's last search the list does not hold yet.
    // Answers how many were added and sets the flag when any was.
    int32_t TakeFound(ShapeManager* manager);
    // Drops and removes the entries `drop` answers true for, keeping the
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
