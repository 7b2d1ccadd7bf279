#pragma once

// Shapes: a block holding a chain of elements whose first element (always a
// texture when created) stands for the whole shape.

#include <cstdint>

#include "trellis/shape/shapeelement.h"

namespace Trellis {

// How Shape::GetCompoundSize and Shape::Merge combine a shape with a record.
enum CompoundMode : uint32_t {
    COMPOUND_ADD_MISSING = 1,  // add the record's kinds the shape lacks
    COMPOUND_LEAVE_OUT = 2,    // drop the shape's elements of the record's kinds
    COMPOUND_REPLACE = 3,      // the record's kinds replace the shape's or are added
};

class Shape {
public:
    // One block holding the record's kinds in the order texture, clut, clip,
    // hot spots, ZuglElement, comment; null (reported) without the texture
    // kind, for a refused record, or when the allocator fails.
    static ShapeElement* Create(const createStruct& createStruct, uint32_t tag);

    // Bytes a single block needs for the chain, with alignment padding; 0
    // (reported) for an element of no known kind or a chain above 2 GiB.
    static uint32_t GetSize(const ShapeElement* shape);
    // Bytes a single block needs for the compound of the shape and the record.
    static uint32_t GetCompoundSize(const ShapeElement* shape, const createStruct& createStruct,
                                    uint32_t mode);
    // Fills a creation record that recreates the shape's elements (the first
    // element of each kind); false (reported) for an element of no known kind.
    static bool GetCreateStruct(const ShapeElement* shape, createStruct* createStruct);

    // The first element of a kind in the chain, or null.
    static ShapeElement* FindElement(ShapeElement* shape, uint32_t kind);
    static ShapeElement* FindTextureElement(ShapeElement* shape);
    static ShapeElement* FindClutElement(ShapeElement* shape);
    static ShapeElement* FindClipElement(ShapeElement* shape);
    static ShapeElement* FindHotSpotsElement(ShapeElement* shape);
    static ShapeElement* FindCommentElement(ShapeElement* shape);
    static ShapeElement* FindZuglElement(ShapeElement* shape);

    // A new block with a copy of every element, laid out as by Create.
    static ShapeElement* Clone(const ShapeElement* shape, uint32_t tag);

    // Editing in place. The element given is a single unlinked element (its
    // own block, say); from then on the shape owns it.
    // Appends it, or replaces the shape's element of its kind.
    static bool AddElement(ShapeElement* shape, ShapeElement* element);
    // Links it in place of the first element of its kind; false when none.
    static bool ReplaceElement(ShapeElement* shape, ShapeElement* element);
    // Takes out the first element of a kind: the first element of the chain
    // is only marked removed (its owned data freed); any other is unlinked
    // and destroyed. False when there is none.
    static bool RemoveElement(ShapeElement* shape, uint32_t kind);

    // Copies `source` (header and data) into `block` after `*position` bytes
    // (at `*position` when there is no previous element), links it after
    // `previous` and moves `*position` past it. Null when it does not fit in
    // blockSize or has no known kind.
    static ShapeElement* MergeElementAt(void* block, uint32_t blockSize, uint32_t* position,
                                        ShapeElement* previous, const ShapeElement* source);
    // A new block ("merged shape") holding the compound of the shape and the record.
    static ShapeElement* Merge(const ShapeElement* shape, const createStruct& createStruct,
                               uint32_t mode, uint32_t tag);

    // A shape from a chain of GST records in `size` bytes. The chain is
    // checked against the buffer first; null (reported) when it is bad.
    static ShapeElement* CreateFromGst(const void* records, uint32_t size, uint32_t tag);
};

}  // namespace Trellis
