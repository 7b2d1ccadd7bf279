/*
 * Builds, measures, copies and edits shapes, which are chains of elements tied together by their
 * next links. Create, Clone and Merge first work out the size of a single block, then allocate it,
 * zero it and place the elements by the same rules, so the measuring and the building must agree.
 * The first element of such a block carries the flag that owns it. The editing functions change
 * the links of an existing chain instead, and reserve room for far links before they alter any. A
 * first element that is removed or replaced stays in the chain as a removed one, which the walks
 * pass over.
 */
#include "trellis/shape/shape.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "trellis/shape/elementio.h"
#include "trellis/shape/graphobject.h"

namespace Trellis {

using namespace detail;

namespace {

constexpr uint32_t kShapeAlignment = 128;
// Byte 32 of a block, not byte 0, falls on the 128-byte boundary, so the data behind a long header
// at the block's start is aligned without padding.
constexpr uint32_t kShapeAlignOffset = kLongHeaderSize;

// Positions of a single-block layout being built or measured.
struct Layout {
    // Kept in 64 bits so that a sum past the 2 GiB limit is still seen as too large instead of
    // wrapping.
    uint64_t end = 0;
    bool first = true;

    // Takes the whole element size and hands PlaceElement only the data part. A first element of
    // 132 bytes sits at 0 and leaves end at 132; the padding before the next element is counted
    // when that one is placed.
    uint64_t Place(uint32_t kind, uint32_t size) {
        const uint64_t position = PlaceElement(end, first, kind, size - HeaderSizeOfKind(kind));
        end = position + size;
        first = false;
        return position;
    }
};

void ReportTooLarge(const char* function) { ReportError("%s - SHAPE SIZE TOO LARGE\n", function); }

// Calls visit(kind, source, size) for each element of the compound of a
// shape and a record, in layout order: source is the shape's element, or null
// for one made from the record. False when the walk fails (reported).
template <class Visit>
bool WalkCompound(const ShapeElement* shape, const createStruct& record, uint32_t mode,
                  const char* undefinedText, Visit visit) {
    if (!TRELLIS_CHECK((mode >= COMPOUND_ADD_MISSING) && (mode <= COMPOUND_REPLACE),
                       "Shape::GetCompoundSize: invalid mode."))
        return false;
    // Bits that no creation record can make are dropped here, so they neither replace nor leave
    // out anything.
    const uint32_t mask = record.mElementMask & kCreatableKinds;
    uint32_t present = 0;
    for (const ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e)) {
        const uint32_t kind = ShapeElement::GetKind(e);
        // A removed element has no place in the result, but its next link still leads to the rest
        // of the chain.
        if (kind == kElementRemoved) continue;
        if (HeaderSizeOfKind(kind) == 0) {
            ReportError("%s", undefinedText);
            return false;
        }
        const bool named = (mask & kind) != 0;
        const bool seen = (present & kind) != 0;
        // Noted for elements of the shape whatever the mode does with them, so the loop at the end
        // doesn't make a kind a second time.
        present |= kind;
        if (named && mode == COMPOUND_LEAVE_OUT) continue;
        if (named && mode == COMPOUND_REPLACE) {
            // The first element of the kind gives its place to the new one.
            if (seen) continue;
            // Later elements of a replaced kind were skipped above, so the record's one element
            // stands for all of them.
            const uint32_t size = CreateSizeOfKind(kind, record);
            if (size == 0 || !visit(kind, nullptr, size)) return false;
            continue;
        }
        // Kept elements are visited one by one, so a kind that occurs twice and isn't replaced or
        // left out appears twice in the compound.
        const uint32_t size = ShapeElement::GetSize(e);
        if (size == 0 || !visit(kind, e, size)) return false;
    }
    if (mode == COMPOUND_LEAVE_OUT) return true;
    // Take a shape of texture and comment and a record naming clut and comment. Adding what is
    // missing gives the old texture, the old comment and a new clut; replacing gives the old
    // texture, a new comment and a new clut; leaving out gives the texture alone.
    for (uint32_t kind : kCreateOrder) {
        if ((mask & kind) == 0 || (present & kind) != 0) continue;
        const uint32_t size = CreateSizeOfKind(kind, record);
        if (size == 0 || !visit(kind, nullptr, size)) return false;
    }
    return true;
}

// Is `element` one of the chain's elements?
bool InChain(const ShapeElement* shape, const ShapeElement* element) {
    for (const ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e))
        if (e == element) return true;
    return false;
}

// An element handed in for editing: a single element of a kind a shape can
// hold, not already in the shape (a link to it would close a loop).
bool AcceptableElement(const ShapeElement* shape, const ShapeElement* element,
                       const char* function) {
    // The null tests come first because the others read the element. An element with a successor
    // is refused since linking it in overwrites or extends its next link: its own followers would
    // be lost or come along unchecked.
    if (shape == nullptr || element == nullptr ||
        HeaderSizeOfKind(ShapeElement::GetKind(element)) == 0 ||
        ShapeElement::GetNext(element) != nullptr || InChain(shape, element)) {
        ReportError("%s - INVALID ELEMENT\n", function);
        return false;
    }
    return true;
}

// The element of `kind` and the one before it (null for the first).
ShapeElement* FindWithPrevious(ShapeElement* shape, uint32_t kind, ShapeElement** previous) {
    *previous = nullptr;
    // When nothing matches, previous is left at the last element, so callers look at the result
    // before they use it.
    for (ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e)) {
        if (ShapeElement::GetKind(e) == kind) return e;
        *previous = e;
    }
    return nullptr;
}

// Links `element` in place of `old`, which comes after `previous` (null when
// `old` is first and stays as a removed element). Room for two far links
// has been reserved.
void LinkInPlace(ShapeElement* previous, ShapeElement* old, ShapeElement* element) {
    // Read before old is changed or destroyed, because this is the only way to the rest of the
    // chain.
    ShapeElement* next = ShapeElement::GetNext(old);
    // The new element gets its successor before anything points to it. Replacing B in A, B, C by N
    // writes N to C, then A to N, and only then lets B go.
    WriteLink(Bytes(element), kFieldNext, Bytes(next));
    // The caller's shape pointer is the first element, which may also own the block the others lie
    // in. It is therefore kept as a removed element with the new one behind it.
    if (previous == nullptr) {
        MarkRemoved(Bytes(old));
        WriteLink(Bytes(old), kFieldNext, Bytes(element));
        return;
    }
    WriteLink(Bytes(previous), kFieldNext, Bytes(element));
    // Old is out of the chain by now; its link is cleared before it is destroyed.
    WriteLink(Bytes(old), kFieldNext, nullptr);
    DestroySingle(Bytes(old));
}

}  // namespace

// Works in two passes: sizes and positions for the named kinds first, then one block that is
// filled in the same order. The texture is required and comes first in that order, so it lies at
// the start of the block.
ShapeElement* Shape::Create(const createStruct& record, uint32_t tag) {
    if ((record.mElementMask & kElementTexture) == 0) {
        ReportError("Shape::Create - CANNOT CREATE A SHAPE WITHOUT A TEXTURE ELEMENT\n");
        return nullptr;
    }
    uint32_t sizes[std::size(kCreateOrder)] = {};
    uint64_t positions[std::size(kCreateOrder)] = {};
    Layout layout;
    for (size_t i = 0; i < std::size(kCreateOrder); ++i) {
        if ((record.mElementMask & kCreateOrder[i]) == 0) continue;
        sizes[i] = CreateSizeOfKind(kCreateOrder[i], record);
        // Zero means the record was refused and that has been reported. Nothing is allocated yet,
        // so there is nothing to give back.
        if (sizes[i] == 0) return nullptr;
        positions[i] = layout.Place(kCreateOrder[i], sizes[i]);
    }
    // Has to come before the total is narrowed to 32 bits.
    if (layout.end > kMaxShapeSize) {
        ReportTooLarge("Shape::Create");
        return nullptr;
    }
    const uint32_t total = static_cast<uint32_t>(layout.end);
    auto* block = static_cast<uint8_t*>(
        TRELLIS_ALLOC("Created Shape", total, kShapeAlignment, kShapeAlignOffset, tag));
    if (block == nullptr) return nullptr;
    // InitElement expects zeroed memory, and this clears the padding between elements too.
    std::memset(block, 0, total);
    uint8_t* previous = nullptr;
    for (size_t i = 0; i < std::size(kCreateOrder); ++i) {
        // A size of 0 marks a kind the record doesn't name.
        if (sizes[i] == 0) continue;
        uint8_t* at = block + positions[i];
        InitElement(kCreateOrder[i], at, sizes[i], record, false);
        // InitElement leaves next at 0, so the last element ends the chain. Both ends lie in one
        // block below 2 GiB, so the offset fits the word and no far link is needed.
        if (previous != nullptr) WriteLink(previous, kFieldNext, at);
        previous = at;
    }
    // Added after InitElement, which was told that no element is its own block: the first one owns
    // the block for all of them.
    SetFlags(block, ShapeElement::GetFlags(AsElement(block)) | kFlagBlockOwned);
    return AsElement(block);
}

// The size the shape would take if packed anew into one block, not the memory it holds now. It is
// 0 for a null shape, for one with only removed elements and for an error.
uint32_t Shape::GetSize(const ShapeElement* shape) {
    Layout layout;
    for (const ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e)) {
        const uint32_t kind = ShapeElement::GetKind(e);
        if (kind == kElementRemoved) continue;
        if (HeaderSizeOfKind(kind) == 0) {
            ReportError("Shape::GetSize - UNDEFINED SHAPE ELEMENT FOUND\n");
            return 0;
        }
        const uint32_t size = ShapeElement::GetSize(e);
        if (size == 0) return 0;
        layout.Place(kind, size);
        // Tested after each element, so the sum stops growing as soon as it passes the limit.
        if (layout.end > kMaxShapeSize) {
            ReportTooLarge("Shape::GetSize");
            return 0;
        }
    }
    return static_cast<uint32_t>(layout.end);
}

uint32_t Shape::GetCompoundSize(const ShapeElement* shape, const createStruct& record,
                                uint32_t mode) {
    Layout layout;
    // The walk answers false for several reasons; this flag singles out the one it hasn't reported
    // itself.
    bool tooLarge = false;
    const bool walked = WalkCompound(
        shape, record, mode, "Shape::GetCompoundSize - UNDEFINED SHAPE ELEMENT FOUND\n",
        [&](uint32_t kind, const ShapeElement*, uint32_t size) {
            layout.Place(kind, size);
            tooLarge = layout.end > kMaxShapeSize;
            // False ends the walk at the first element that goes past the limit.
            return !tooLarge;
        });
    if (tooLarge) ReportTooLarge("Shape::GetCompoundSize");
    if (!walked) return 0;
    return static_cast<uint32_t>(layout.end);
}

// Starts from a default record and fills in what the chain holds, so a null shape gives the
// default record and true. A false from an unknown kind leaves the record partly filled.
bool Shape::GetCreateStruct(const ShapeElement* shape, createStruct* record) {
    if (!TRELLIS_CHECK(record != NULL, "Shape::GetCreateStruct: createStruct is null."))
        return false;
    *record = Trellis::createStruct();
    for (const ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e)) {
        const uint32_t kind = ShapeElement::GetKind(e);
        if (kind == kElementRemoved) continue;
        if (HeaderSizeOfKind(kind) == 0) {
            ReportError("Shape::GetCreateStruct - INVALID SHAPE ELEMENT FOUND\n");
            return false;
        }
        if ((record->mElementMask & kind) != 0) continue;  // the first of a kind counts
        record->mElementMask |= kind;
        const uint32_t flags = ShapeElement::GetFlags(e);
        const uint32_t dataSize = ShapeElement::GetDataSize(e);
        // Every kind reads these same four words, each in its own meaning.
        const uint8_t* words = Bytes(e) + kFieldWord0;
        switch (kind) {
            case kElementTexture:
                record->mBlockOwned = (flags & kFlagBlockOwned) != 0;
                record->mDataOwned = (flags & kFlagDataOwned) != 0;
                record->mCompressed = (flags & kFlagCompressed) != 0;
                record->mTextureType = ShapeElement::GetType(e);
                record->mX = LoadI32(words + 0);
                record->mY = LoadI32(words + 4);
                record->mWidth = LoadI32(words + 8);
                record->mHeight = LoadI32(words + 12);
                // The count is a 4-bit field inside the flags, so it lies between 0 and 15.
                record->mMipCount = static_cast<int32_t>((flags >> kMipCountShift) & 0xF);
                record->mAttr4000 = (flags & kFlagAttr4000) != 0;
                record->mAttr10000 = (flags & kFlagAttr10000) != 0;
                record->mAttr100 = (flags & kFlagAttr100) != 0;
                record->mAttr200 = (flags & kFlagAttr200) != 0;
                record->mAttr400 = (flags & kFlagAttr400) != 0;
                record->mAttr800 = (flags & kFlagAttr800) != 0;
                record->mAttr1000 = (flags & kFlagAttr1000) != 0;
                record->mAttr2000 = (flags & kFlagAttr2000) != 0;
                record->mAttr8000 = (flags & kFlagAttr8000) != 0;
                record->mNoPixelData = dataSize == 0;
                break;
            case kElementClut:
                record->mClutType = ShapeElement::GetType(e);
                record->mClutEntryCount = LoadI32(words + 8);
                record->mClutAttr4000 = (flags & kFlagAttr4000) != 0;
                record->mClutNoData = dataSize == 0;
                break;
            case kElementClip:
                for (int i = 0; i < 4; ++i) record->mClip[i] = LoadI32(words + 4 * i);
                break;
            case kElementHotSpots:
                record->mHotSpotX = LoadI32(words + 0);
                record->mHotSpotY = LoadI32(words + 4);
                record->mEntriesPerSpot = LoadI32(words + 8);
                record->mSpotCount = LoadI32(words + 12);
                break;
            case kElementZugl: record->mZuglSize = static_cast<int32_t>(dataSize); break;
            case kElementComment:
                // The stored size is one more than the length: 6 bytes give 5. An empty comment
                // stays at 0 instead of going to -1.
                record->mCommentLength = dataSize > 0 ? static_cast<int32_t>(dataSize - 1) : 0;
                break;
            default: break;
        }
    }
    return true;
}

// Returns the first element of the kind in chain order; a null shape simply gives null.
ShapeElement* Shape::FindElement(ShapeElement* shape, uint32_t kind) {
    for (ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e))
        if (ShapeElement::GetKind(e) == kind) return e;
    return nullptr;
}

ShapeElement* Shape::FindTextureElement(ShapeElement* s) { return FindElement(s, kElementTexture); }
ShapeElement* Shape::FindClutElement(ShapeElement* s) { return FindElement(s, kElementClut); }
ShapeElement* Shape::FindClipElement(ShapeElement* s) { return FindElement(s, kElementClip); }
ShapeElement* Shape::FindHotSpotsElement(ShapeElement* s) { return FindElement(s, kElementHotSpots); }
ShapeElement* Shape::FindCommentElement(ShapeElement* s) { return FindElement(s, kElementComment); }
ShapeElement* Shape::FindZuglElement(ShapeElement* s) { return FindElement(s, kElementZugl); }

// Appends a copy of one element to a block being filled. The caller starts with position 0 and a
// null previous, then passes the returned element as the next previous; position moves on only
// when the copy succeeds.
ShapeElement* Shape::MergeElementAt(void* block, uint32_t blockSize, uint32_t* position,
                                    ShapeElement* previous, const ShapeElement* source) {
    if (!TRELLIS_CHECK((block != NULL) && (position != NULL) && (source != NULL),
                       "Shape::MergeElementAt: missing block, position or element."))
        return nullptr;
    const uint32_t kind = ShapeElement::GetKind(source);
    const uint32_t header = HeaderSizeOfKind(kind);
    // This refuses removed elements as well as unknown kinds, which is why Clone and WalkCompound
    // skip the removed ones beforehand.
    if (header == 0) {
        ReportError("Shape::MergeElementAt - INVALID SHAPE ELEMENT FOUND\n");
        return nullptr;
    }
    const uint32_t dataSize = ShapeElement::GetDataSize(source);
    // The same placement that measured the block, so copying in the same order ends exactly at the
    // measured size.
    const uint64_t at = PlaceElement(*position, previous == nullptr, kind, dataSize);
    // The sum is made in 64 bits because at is, so it can't wrap and pass by mistake.
    if (!TRELLIS_CHECK(at + header + dataSize <= blockSize,
                       "Shape::MergeElementAt: element does not fit in the block."))
        return nullptr;
    uint8_t* element = static_cast<uint8_t*>(block) + at;
    // This also copies the source's next and data words, which are meant for the source's place in
    // memory. Both are written anew below.
    std::memcpy(element, Bytes(source), header);
    // The copy's data lives in this block, which its first element owns.
    SetFlags(element, ShapeElement::GetFlags(source) &
                          ~uint32_t(kFlagBlockOwned | kFlagDataOwned));
    WriteLink(element, kFieldNext, nullptr);
    WriteLink(element, kFieldData, dataSize != 0 ? element + header : nullptr);
    // Stored again to match the room reserved and the bytes filled in below.
    StoreU32(element + kFieldDataSize, dataSize);
    if (dataSize != 0) {
        // A source that states a size but has no data pointer gets zeros of that size.
        if (const uint8_t* data = ShapeElement::GetData(source))
            std::memcpy(element + header, data, dataSize);
        else
            std::memset(element + header, 0, dataSize);
    }
    // Linked last, so a refused element leaves the chain built so far as it was.
    if (previous != nullptr) WriteLink(Bytes(previous), kFieldNext, element);
    *position = static_cast<uint32_t>(at + header + dataSize);
    return AsElement(element);
}

ShapeElement* Shape::Clone(const ShapeElement* shape, uint32_t tag) {
    if (shape == nullptr) return nullptr;
    // Looks for unknown kinds before anything is measured or allocated, so the error text names
    // this function.
    for (const ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e)) {
        const uint32_t kind = ShapeElement::GetKind(e);
        if (kind != kElementRemoved && HeaderSizeOfKind(kind) == 0) {
            ReportError("Shape::Clone - INVALID SHAPE ELEMENT FOUND\n");
            return nullptr;
        }
    }
    const uint32_t size = GetSize(shape);
    // Also covers a shape with only removed elements, which has nothing to clone.
    if (size == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(
        TRELLIS_ALLOC("cloned shape", size, kShapeAlignment, kShapeAlignOffset, tag));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size);
    uint32_t position = 0;
    ShapeElement* previous = nullptr;
    for (const ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e)) {
        // Removed elements are dropped, so the clone begins with the first live element, at
        // position 0 of the block.
        if (ShapeElement::GetKind(e) == kElementRemoved) continue;
        previous = MergeElementAt(block, size, &position, previous, e);
        if (previous == nullptr) {
            // One call gives everything back, since the copies own neither data nor blocks of
            // their own.
            MemObject::sFree(block);
            return nullptr;
        }
    }
    SetFlags(block, ShapeElement::GetFlags(AsElement(block)) | kFlagBlockOwned);
    return AsElement(block);
}

// Runs the same walk twice, once to measure and once to build. Both need the same shape, record
// and mode, or the elements wouldn't fit the block.
ShapeElement* Shape::Merge(const ShapeElement* shape, const createStruct& record, uint32_t mode,
                           uint32_t tag) {
    const uint32_t size = GetCompoundSize(shape, record, mode);
    // Zero is either an error or an empty compound, such as leaving out every kind the shape has.
    if (size == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(
        TRELLIS_ALLOC("merged shape", size, kShapeAlignment, kShapeAlignOffset, tag));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size);
    uint32_t position = 0;
    ShapeElement* previous = nullptr;
    const bool built = WalkCompound(
        shape, record, mode, "Shape::MergeElementAt - INVALID SHAPE ELEMENT FOUND\n",
        [&](uint32_t kind, const ShapeElement* source, uint32_t elementSize) {
            ShapeElement* placed = nullptr;
            if (source != nullptr) {
                placed = MergeElementAt(block, size, &position, previous, source);
            } else {
                // An element from the record goes through the same placing and linking that
                // MergeElementAt does for a copied one.
                const uint64_t at = PlaceElement(position, previous == nullptr, kind,
                                                 elementSize - HeaderSizeOfKind(kind));
                // Stops the walk before InitElement could write past the block.
                if (at + elementSize > size) return false;
                placed = AsElement(block + at);
                InitElement(kind, block + at, elementSize, record, false);
                if (previous != nullptr) WriteLink(Bytes(previous), kFieldNext, Bytes(placed));
                // Copied and created elements share this running position, so either sort can
                // follow the other.
                position = static_cast<uint32_t>(at + elementSize);
            }
            previous = placed;
            return placed != nullptr;
        });
    if (!built) {
        // The block has no owner flag yet and hasn't been handed out, so it is freed directly.
        MemObject::sFree(block);
        return nullptr;
    }
    SetFlags(block, ShapeElement::GetFlags(AsElement(block)) | kFlagBlockOwned);
    return AsElement(block);
}

bool Shape::AddElement(ShapeElement* shape, ShapeElement* element) {
    if (!AcceptableElement(shape, element, "Shape::AddElement")) return false;
    const uint32_t kind = ShapeElement::GetKind(element);
    // A shape keeps one element of a kind through this path: adding a second replaces the first
    // one found.
    if (FindElement(shape, kind) != nullptr) return ReplaceElement(shape, element);
    // Reserved before the chain is touched, so a refusal leaves the shape unchanged and the write
    // below can't fail.
    if (!ReserveLinks(1)) return false;
    ShapeElement* last = shape;
    while (ShapeElement* next = ShapeElement::GetNext(last)) last = next;
    // The element stays in its own memory and is only linked, possibly to another heap block,
    // which is what the reserved far link is for.
    WriteLink(Bytes(last), kFieldNext, Bytes(element));
    // The offset may have fitted the word after all; a table left empty is given back.
    TrimLinks();
    return true;
}

bool Shape::ReplaceElement(ShapeElement* shape, ShapeElement* element) {
    if (!AcceptableElement(shape, element, "Shape::ReplaceElement")) return false;
    ShapeElement* previous = nullptr;
    ShapeElement* old = FindWithPrevious(shape, ShapeElement::GetKind(element), &previous);
    // Nothing of that kind to replace. This gives false without a report, and neither chain nor
    // element has changed.
    if (old == nullptr) return false;
    // One for the new element's next link and one for the link that leads to it.
    if (!ReserveLinks(2)) return false;
    LinkInPlace(previous, old, element);
    TrimLinks();
    return true;
}

bool Shape::RemoveElement(ShapeElement* shape, uint32_t kind) {
    if (shape == nullptr) return false;
    ShapeElement* previous = nullptr;
    ShapeElement* old = FindWithPrevious(shape, kind, &previous);
    if (old == nullptr) return false;
    // The first element is only marked, so the caller's shape pointer stays good. No link is
    // written, so no room is reserved.
    if (previous == nullptr) {
        MarkRemoved(Bytes(old));
        return true;
    }
    if (!ReserveLinks(1)) return false;
    // The chain is closed around old first; only then is old cut off and destroyed, so no link is
    // left pointing to freed memory.
    WriteLink(Bytes(previous), kFieldNext, Bytes(ShapeElement::GetNext(old)));
    WriteLink(Bytes(old), kFieldNext, nullptr);
    DestroySingle(Bytes(old));
    TrimLinks();
    return true;
}

}  // namespace Trellis
