#pragma once

// Shape elements. A shape is one allocated block holding a chain of elements;
// each element is a little-endian header followed by its data:
//
//   0   bits 0-7 type code, bits 8-31 element flags
//   4   offset from this element to the next one, 0 for the last
//   8   offset from this element to its data, 0 for none
//   12  data size in bytes
//   16  four kind-specific words (texture, clut, clip and hot spots only)
//
// A ShapeElement pointer is the address of an element's first byte; the
// classes below are never instantiated, and every field is read and written
// through explicit little-endian accesses.

#include <cstdint>

namespace Trellis {

// Element kinds, derived from type codes; the creation record's element mask
// is a set of them.
enum ElementKind : uint32_t {
    kElementRemoved = 0x1,
    kElementTexture = 0x2,
    kElementClut = 0x4,
    kElementHotSpots = 0x10,
    kElementComment = 0x20,
    kElementZugl = 0x80,
    kElementClip = 0x100,
};

// Type codes of the kinds that are not texel types.
enum ElementType : uint32_t {
    kTypeZugl = 0x69,
    kTypeComment = 0x6F,
    kTypeClip = 0x7A,
    kTypeHotSpots = 0x7C,
    kTypeRemoved = 0x81,
};

// Bits of the 24-bit flag field.
enum ElementFlag : uint32_t {
    kFlagInitialised = 0x1,
    kFlagCompressed = 0x2,
    kFlagBlockOwned = 0x4,  // the element's block was allocated by the library
    kFlagDataOwned = 0x8,   // the element's data is a block of its own
    kFlagAttr100 = 0x100,
    kFlagAttr200 = 0x200,
    kFlagAttr400 = 0x400,
    kFlagAttr800 = 0x800,
    kFlagAttr1000 = 0x1000,
    kFlagAttr2000 = 0x2000,
    kFlagAttr4000 = 0x4000,
    kFlagAttr8000 = 0x8000,
    kFlagAttr10000 = 0x10000,
};
constexpr uint32_t kMipCountShift = 20;  // bits 20-23 of the flag field

enum : uint32_t { COMPRESSED_DISABLED = 0 };

// The creation record: what to create and how (48 words).
struct createStruct {
    uint32_t mElementMask;     // the kinds to create
    uint32_t mBlockOwned;      // flag 4
    uint32_t mDataOwned;       // flag 8
    uint32_t mCompressed;      // flag 2; must be COMPRESSED_DISABLED
    uint32_t mTextureType;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mX;
    int32_t mY;
    int32_t mMipCount;
    uint32_t mAttr4000;
    uint32_t mAttr10000;
    uint32_t mAttr100;
    uint32_t mAttr200;
    uint32_t mAttr400;
    uint32_t mAttr800;
    uint32_t mAttr1000;
    uint32_t mAttr2000;
    uint32_t mAttr8000;
    uint32_t mUnused0;
    uint32_t mNoPixelData;     // the texture gets no pixel data of its own
    uint32_t mClutType;
    uint32_t mClutAttr4000;
    int32_t mClutEntryCount;
    uint32_t mClutNoData;
    int32_t mClip[4];
    int32_t mHotSpotX;
    int32_t mHotSpotY;
    int32_t mEntriesPerSpot;
    int32_t mSpotCount;
    int32_t mZuglSize;
    uint32_t mUnused1[2];
    int32_t mCommentLength;    // without the terminating zero
    uint8_t mReserved[44];

    createStruct();
};
static_assert(sizeof(createStruct) == 48 * 4);

class ShapeElement {
public:
    ShapeElement() = delete;

    // Destroys the element and the whole chain after it (the last first):
    // owned data (flag 8) and library-allocated blocks (flag 4) are freed.
    static void Destroy(ShapeElement* element);

    static uint32_t GetType(const ShapeElement* element);
    static uint32_t GetFlags(const ShapeElement* element);
    // The element's kind from its type code: 0x81 removed, 0x69 zugl, 0x6F
    // comment, 0x7A clip, 0x7C hot spots, the clut type, then any type with a
    // depth is a texture; 0 for anything else.
    static uint32_t GetKind(const ShapeElement* element);
    static uint32_t KindOfType(uint32_t type);
    static ShapeElement* GetNext(const ShapeElement* element);
    static uint8_t* GetData(const ShapeElement* element);
    static uint32_t GetDataSize(const ShapeElement* element);
    // Header size plus data size; 0 for a removed element, 0 with a report
    // for an element of no known kind.
    static uint32_t GetSize(const ShapeElement* element);
    // Header size; 0 as GetSize.
    static uint32_t GetInfoSize(const ShapeElement* element);
};

// Every creator below makes one element in a block of its own (flag 4) and
// answers null when the record is refused or the allocator fails. Field
// getters answer 0 for an element of another kind.

class TextureElement {
public:
    static uint32_t GetCreateSize(const createStruct& createStruct);
    static ShapeElement* Create(const createStruct& createStruct, uint32_t tag);
    static int32_t GetX(const ShapeElement* element);
    static int32_t GetY(const ShapeElement* element);
    static int32_t GetWidth(const ShapeElement* element);
    static int32_t GetHeight(const ShapeElement* element);
    static uint32_t GetMipCount(const ShapeElement* element);
    // The pixels: the element's data, null when it has none or is of
    // another kind.
    static uint8_t* GetData(const ShapeElement* element);
    // Points the element at pixels anywhere in memory (an element made
    // without pixel storage of its own, say); null clears the data and its
    // size. False (nothing changed) for another kind, or when a far pointer
    // finds no room in the link table.
    static bool SetData(ShapeElement* element, const void* pixels, uint32_t size);
    static void SetWidth(ShapeElement* element, uint16_t width);
    static void SetHeight(ShapeElement* element, uint16_t height);
};

class ClutElement {
public:
    static uint32_t GetCreateSize(const createStruct& createStruct);
    static ShapeElement* Create(const createStruct& createStruct, uint32_t tag);
    static int32_t GetEntryCount(const ShapeElement* element);
};

class ClipElement {
public:
    static uint32_t GetCreateSize(const createStruct& createStruct);
    static ShapeElement* Create(const createStruct& createStruct, uint32_t tag);
    // One of the four rectangle values, index 0 to 3.
    static int32_t GetValue(const ShapeElement* element, uint32_t index);
};

class HotSpotsElement {
public:
    static uint32_t GetCreateSize(const createStruct& createStruct);
    static ShapeElement* Create(const createStruct& createStruct, uint32_t tag);
    static int32_t GetCentreX(const ShapeElement* element);
    static int32_t GetCentreY(const ShapeElement* element);
    static int32_t GetEntriesPerSpot(const ShapeElement* element);
    static int32_t GetSpotCount(const ShapeElement* element);
};

class ZuglElement {
public:
    static uint32_t GetCreateSize(const createStruct& createStruct);
    static ShapeElement* Create(const createStruct& createStruct, uint32_t tag);
};

class CommentElement {
public:
    static uint32_t GetCreateSize(const createStruct& createStruct);
    static ShapeElement* Create(const createStruct& createStruct, uint32_t tag);
    // The text, or null for another kind or an element without data.
    static const char* GetText(const ShapeElement* element);
};

}  // namespace Trellis
