/*
 * Sizes, fills, links and destroys the elements that shapes are chained from, each a header with
 * its data behind it or elsewhere. A creation record first goes through the size function of its
 * kind, where 0 means refused; only then is memory taken, zeroed and handed to InitElement, which
 * trusts that size. Headers are read and written by byte offset, and the kind is worked out from
 * the type byte. Next and data links are signed 32-bit distances from their own element; a
 * distance that does not fit goes into one table shared by all elements, so links must be read,
 * written and dropped through the link functions here.
 */
#include "trellis/shape/shapeelement.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "trellis/shape/elementio.h"
#include "trellis/shape/graphobject.h"
#include "trellis/shape/texeltype.h"

namespace Trellis {

using namespace detail;

// Zero is the neutral value for the record's fields, so a caller sets just what it needs. The ZUGL
// size is the exception: 64 bytes leave room for the label InitElement writes.
createStruct::createStruct() {
    std::memset(this, 0, sizeof *this);
    mZuglSize = 64;
}

namespace {

constexpr uint32_t kMaxMipCount = 15;  // the four bits the flag field has for it

void ReportInvalidSize(const char* function) {
    ReportError("%s - INVALID ELEMENT SIZE\n", function);
}

// The results must stay powers of two, because PlaceElement rounds with a bit mask.
uint32_t DataAlignment(uint32_t kind) {
    if (kind == kElementTexture) return 128;
    if (kind == kElementClut) return 64;
    return 16;
}

// The size calculation and the flag field both use this clamp, so the levels paid for and the
// count stored agree: -3 becomes 0 and 20 becomes 15.
uint32_t ClampedMipCount(int32_t mipCount) {
    if (mipCount < 0) return 0;
    return static_cast<uint32_t>(mipCount) > kMaxMipCount ? kMaxMipCount
                                                          : static_cast<uint32_t>(mipCount);
}

// A texture of this type keeps the record's 0x4000 attribute.
bool TakesAttr4000(uint32_t type) {
    const uint32_t depth = TexelTypeHelper::GetDepth(type);
    return depth == 8 || depth == 15 || depth == 16 || depth == 32 ||
           TexelTypeHelper::IsBlockType(type) || type == 0x68;
}

// The clut's entry count: from the texture's depth for the palettised types.
int64_t ClutEntryCountOf(const createStruct& record) {
    // Type 0x7B overrides whatever count the record gives, while 0x79 takes the count from its
    // depth only when the record leaves it at zero. The size function and InitElement both ask
    // here, so the stored count matches the bytes reserved.
    const uint32_t textureType = record.mTextureType;
    if ((record.mClutEntryCount == 0 && textureType == 0x79) || textureType == 0x7B)
        return TexelTypeHelper::GetClutEntryCount(TexelTypeHelper::GetDepth(textureType));
    return record.mClutEntryCount;
}

// The flags come back unshifted; InitElement adds the bits of the kind and moves the result above
// the type byte.
uint32_t CommonFlags(const createStruct& record, uint32_t dataSize, bool ownBlock) {
    uint32_t flags = kFlagInitialised;
    if (record.mCompressed != 0) flags |= kFlagCompressed;
    // Flag 4 means "free this block with the element": only a block of its
    // own may carry it, or destroying a shape would free inside its block.
    if (ownBlock) flags |= kFlagBlockOwned;
    // Flag 8 frees the data with the element: data made inside the block is
    // never a block of its own.
    if (record.mDataOwned != 0 && dataSize == 0) flags |= kFlagDataOwned;
    return flags;
}

// One element in a block of its own, its data aligned as in a shape.
ShapeElement* CreateStandalone(uint32_t kind, const createStruct& record, uint32_t tag,
                               const char* name) {
    // A refused record gives 0 here, and an accepted one at least the header size, so nothing is
    // allocated for a bad record.
    const uint32_t size = CreateSizeOfKind(kind, record);
    if (size == 0) return nullptr;
    const uint32_t header = HeaderSizeOfKind(kind);
    auto* block = static_cast<uint8_t*>(TRELLIS_ALLOC(name, size, DataAlignment(kind), header, tag));
    if (block == nullptr) return nullptr;
    // InitElement leaves some header words and nearly all data untouched and counts on them being
    // zero. The terminator of a new comment, for one, comes from this clearing.
    std::memset(block, 0, size);
    InitElement(kind, block, size, record, true);
    return AsElement(block);
}

// Reads one of the four words in a long header. The kind is checked first because the same words
// mean different things per kind: word 2 is a texture's width but a clut's entry count. A wrong
// kind gives 0, which can't be told from a stored 0.
int32_t Field(const ShapeElement* element, uint32_t kind, uint32_t word) {
    if (element == nullptr || ShapeElement::GetKind(element) != kind) return 0;
    return LoadI32(Bytes(element) + kFieldWord0 + 4 * word);
}

}  // namespace

// ---------------------------------------------------------------------------
// Internals shared with the shape functions

namespace detail {

// 0 doubles as the answer for a kind that has no header, and the size functions below use it to
// detect an invalid element.
uint32_t HeaderSizeOfKind(uint32_t kind) {
    switch (kind) {
        case kElementTexture:
        case kElementClut:
        case kElementHotSpots:
        case kElementClip: return kLongHeaderSize;
        case kElementComment:
        case kElementZugl: return kShortHeaderSize;
        default: return 0;
    }
}

// Gives the offset in the block where the next element starts, with `end` the bytes used so far.
// With end at 100, a clut with data starts at (100 + 63) & ~63 = 128 and a clip at 112. A texture
// or clut without data has nothing to align and follows directly. The 64-bit sum keeps the padding
// from wrapping near the size limit.
uint64_t PlaceElement(uint64_t end, bool first, uint32_t kind, uint32_t dataSize) {
    if (first) return end;
    if ((kind == kElementTexture || kind == kElementClut) && dataSize == 0) return end;
    const uint64_t alignment = DataAlignment(kind);
    return (end + alignment - 1) & ~(alignment - 1);
}

uint32_t CreateSizeOfKind(uint32_t kind, const createStruct& record) {
    switch (kind) {
        case kElementTexture: return TextureElement::GetCreateSize(record);
        case kElementClut: return ClutElement::GetCreateSize(record);
        case kElementClip: return ClipElement::GetCreateSize(record);
        case kElementHotSpots: return HotSpotsElement::GetCreateSize(record);
        case kElementZugl: return ZuglElement::GetCreateSize(record);
        case kElementComment: return CommentElement::GetCreateSize(record);
        default: return 0;
    }
}

// createSize must be the nonzero result of CreateSizeOfKind for the same kind and record: the data
// size is found by subtracting the header, which would wrap for anything smaller. The memory must
// already be zeroed.
void InitElement(uint32_t kind, uint8_t* at, uint32_t createSize, const createStruct& record,
                 bool ownBlock) {
    const uint32_t header = HeaderSizeOfKind(kind);
    const uint32_t dataSize = createSize - header;
    uint32_t type = 0;
    uint32_t flags = CommonFlags(record, dataSize, ownBlock);
    uint8_t* words = at + kFieldWord0;
    switch (kind) {
        case kElementTexture:
            type = record.mTextureType;
            StoreI32(words + 0, record.mX);
            StoreI32(words + 4, record.mY);
            StoreI32(words + 8, record.mWidth);
            StoreI32(words + 12, record.mHeight);
            // The clamp keeps the count inside its four bits; a larger one would spill into the
            // neighbouring flags.
            flags |= ClampedMipCount(record.mMipCount) << kMipCountShift;
            if (record.mAttr10000) flags |= kFlagAttr10000;
            if (record.mAttr100) flags |= kFlagAttr100;
            if (record.mAttr200) flags |= kFlagAttr200;
            if (record.mAttr400) flags |= kFlagAttr400;
            if (record.mAttr800) flags |= kFlagAttr800;
            if (record.mAttr1000) flags |= kFlagAttr1000;
            if (record.mAttr2000) flags |= kFlagAttr2000;
            if (record.mAttr8000) flags |= kFlagAttr8000;
            if (record.mAttr4000 && TakesAttr4000(type)) flags |= kFlagAttr4000;
            break;
        case kElementClut:
            type = record.mClutType;
            // A clut is described like an image one row high: the entry count sits in the width
            // word and 1 in the height word. Words 0 and 1 keep their zeros.
            StoreI32(words + 8, static_cast<int32_t>(ClutEntryCountOf(record)));
            StoreI32(words + 12, 1);
            if (record.mClutAttr4000) flags |= kFlagAttr4000;
            if (record.mAttr10000) flags |= kFlagAttr10000;
            break;
        case kElementClip:
            type = kTypeClip;
            for (int i = 0; i < 4; ++i) StoreI32(words + 4 * i, record.mClip[i]);
            break;
        case kElementHotSpots:
            type = kTypeHotSpots;
            StoreI32(words + 0, record.mHotSpotX);
            StoreI32(words + 4, record.mHotSpotY);
            StoreI32(words + 8, record.mEntriesPerSpot);
            StoreI32(words + 12, record.mSpotCount);
            break;
        case kElementZugl:
            // The label carries the data size in decimal, so a default record yields "ZUGL64".
            // Data of 20 bytes or fewer is left without a label.
            type = kTypeZugl;
            // "ZUGL" and up to ten digits fit the 21 bytes this asks for.
            if (dataSize > 20)
                std::snprintf(reinterpret_cast<char*>(at + header), 21, "ZUGL%d",
                              static_cast<int>(dataSize));
            break;
        case kElementComment: type = kTypeComment; break;
        default: break;
    }
    // Type and flags share one word, the type in the low 8 bits and the flags in the 24 above,
    // which is why every flag has to fit 24 bits.
    StoreU32(at + kFieldTypeFlags, (type & 0xFF) | flags << 8);
    // Clearing the next link through WriteLink also drops a table entry still held under this
    // address. Neither write can fail: null and the short distance to the data behind the header
    // need no table entry.
    WriteLink(at, kFieldNext, nullptr);
    WriteLink(at, kFieldData, dataSize != 0 ? at + header : nullptr);
    StoreU32(at + kFieldDataSize, dataSize);
}

// The order matters. Flags and data pointer are read while the header and its table entries still
// exist, the entries go before the memory does so that a later element at the same address can't
// inherit them, and the block holding the header is freed last. The element before this one is not
// updated.
void DestroySingle(uint8_t* element) {
    const uint32_t flags = ShapeElement::GetFlags(AsElement(element));
    uint8_t* data = ReadLink(element, kFieldData);
    ForgetLinks(element);
    if ((flags & kFlagDataOwned) != 0 && data != nullptr) MemObject::sFree(data);
    if ((flags & kFlagBlockOwned) != 0) MemObject::sFree(element);
}

// The next link and the block flag survive, so the chain can still be walked through this element
// and Destroy still frees its block. Clearing the data flag along with the link prevents a second
// free. Data that is not owned keeps its link and size.
void MarkRemoved(uint8_t* element) {
    uint32_t flags = ShapeElement::GetFlags(AsElement(element));
    if ((flags & kFlagDataOwned) != 0) {
        if (uint8_t* data = ReadLink(element, kFieldData)) MemObject::sFree(data);
        WriteLink(element, kFieldData, nullptr);
        StoreU32(element + kFieldDataSize, 0);
        flags &= ~uint32_t(kFlagDataOwned);
    }
    StoreU32(element + kFieldTypeFlags, kTypeRemoved | flags << 8);
}

// The far-link table. Shapes are used from one thread at a time, so one
// table serves the program; it lives in the library's allocator and goes
// away when it empties.
namespace {
// An entry is found by the element's address and the field's offset, so copying a header's bytes
// elsewhere does not carry its far links along; they have to be written again for the copy.
struct FarLink {
    const uint8_t* element;
    uint32_t field;
    uint8_t* target;
};
FarLink* g_links = nullptr;
uint32_t g_linkCount = 0;
uint32_t g_linkCapacity = 0;

// Any nonzero word would do, since ReadLink takes 0 for null before it looks in the table. This
// value is also the valid distance INT32_MIN, so it is the table entry, not the word, that marks a
// link as far.
constexpr uint32_t kFarPlaceholder = 0x80000000u;

FarLink* FindLink(const uint8_t* element, uint32_t field) {
    for (uint32_t i = 0; i < g_linkCount; ++i)
        if (g_links[i].element == element && g_links[i].field == field) return &g_links[i];
    return nullptr;
}

// The last entry fills the gap, so the order changes and pointers into the table are stale
// afterwards. Erasing the final entry frees the table itself.
void EraseLink(FarLink* link) {
    *link = g_links[--g_linkCount];
    TrimLinks();
}
}  // namespace

// The table is asked before the word is used as a distance, because a far link's word holds just
// the placeholder. The distance is signed: 0xFFFFFFC0 leads to a target 64 bytes before the
// element.
uint8_t* ReadLink(const uint8_t* element, uint32_t field) {
    const uint32_t word = LoadU32(element + field);
    if (word == 0) return nullptr;
    if (g_linkCount != 0)
        if (const FarLink* link = FindLink(element, field)) return link->target;
    return const_cast<uint8_t*>(element) + static_cast<int32_t>(word);
}

// Makes room in advance, so that `count` new far links can then be written without failing. With 8
// links in a table of 8, asking for 1 more gives 16 places, and asking for 20 gives 28. An erase
// that empties the table gives up the reserved room as well. If the allocation fails, the old
// table stays in use.
bool ReserveLinks(uint32_t count) {
    if (g_linkCount + count <= g_linkCapacity) return true;
    uint32_t capacity = g_linkCapacity < 8 ? 8 : g_linkCapacity * 2;
    if (capacity < g_linkCount + count) capacity = g_linkCount + count;
    auto* links = static_cast<FarLink*>(
        TRELLIS_ALLOC("Shape Element Links", capacity * uint32_t(sizeof(FarLink)), 16, 0, 0));
    if (links == nullptr) return false;
    for (uint32_t i = 0; i < g_linkCount; ++i) links[i] = g_links[i];
    if (g_links != nullptr) MemObject::sFree(g_links);
    g_links = links;
    g_linkCapacity = capacity;
    return true;
}

// False means that a new table entry was needed and could not be allocated; the old link then
// still holds. Near targets and null cannot fail.
bool WriteLink(uint8_t* element, uint32_t field, const uint8_t* target) {
    FarLink* link = g_linkCount != 0 ? FindLink(element, field) : nullptr;
    const intptr_t distance =
        reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(element);
    // A distance of 0, an element linked to itself, would read back as null, so it goes to the
    // table like one that is too long.
    if (target == nullptr || (distance != 0 && distance >= INT32_MIN && distance <= INT32_MAX)) {
        // A leftover entry would win over the new word in ReadLink, so it has to go when a far
        // link becomes near or null.
        if (link != nullptr) EraseLink(link);
        StoreI32(element + field, target == nullptr ? 0 : static_cast<int32_t>(distance));
        return true;
    }
    // The word already holds the placeholder, so changing the target in the table is enough.
    if (link != nullptr) {
        link->target = const_cast<uint8_t*>(target);
        return true;
    }
    if (!ReserveLinks(1)) return false;  // nothing changed
    g_links[g_linkCount++] = {element, field, const_cast<uint8_t*>(target)};
    StoreU32(element + field, kFarPlaceholder);
    return true;
}

void ForgetLinks(const uint8_t* element) {
    // Walking down matters, because EraseLink moves the last entry into the freed place and that
    // entry has already been examined; walking up would skip it. The table can be freed only at
    // index 0, where the loop ends.
    for (uint32_t i = g_linkCount; i-- > 0;)
        if (g_links[i].element == element) EraseLink(&g_links[i]);
}

// Frees a table that was reserved but holds no links. With links present it does nothing, so it
// can be called at any time.
void TrimLinks() {
    if (g_linkCount == 0 && g_links != nullptr) {
        MemObject::sFree(g_links);
        g_links = nullptr;
        g_linkCapacity = 0;
    }
}

uint32_t FarLinkCount() { return g_linkCount; }

}  // namespace detail

// ---------------------------------------------------------------------------
// ShapeElement

void ShapeElement::Destroy(ShapeElement* element) {
    if (element == nullptr) {
        ReportError("ShapeElement::Destroy - NULL POINTER\n");
        return;
    }
    // The chain's last element goes first: the elements after the first may
    // live inside the first one's block.
    uint32_t count = 0;
    // Links lead forward only, so each round walks again from the head: three elements are
    // destroyed in the order 2, 1, 0. Counting in advance is necessary because the next link of
    // the element before a destroyed one still points at it, and a test for null would follow it
    // into freed memory.
    for (const ShapeElement* e = element; e != nullptr; e = GetNext(e)) ++count;
    while (count-- > 0) {
        ShapeElement* e = element;
        for (uint32_t i = 0; i < count; ++i) e = GetNext(e);
        DestroySingle(Bytes(e));
    }
}

uint32_t ShapeElement::GetType(const ShapeElement* element) {
    if (element == nullptr) return 0;
    return LoadU32(Bytes(element) + kFieldTypeFlags) & 0xFF;
}

uint32_t ShapeElement::GetFlags(const ShapeElement* element) {
    if (element == nullptr) return 0;
    return LoadU32(Bytes(element) + kFieldTypeFlags) >> 8;
}

// The special types are matched first; any other type with a nonzero depth counts as a texture. 0
// means no known kind, which callers treat as an invalid element.
uint32_t ShapeElement::KindOfType(uint32_t type) {
    switch (type) {
        case kTypeRemoved: return kElementRemoved;
        case kTypeZugl: return kElementZugl;
        case kTypeComment: return kElementComment;
        case kTypeHotSpots: return kElementHotSpots;
        case kTypeClip: return kElementClip;
        case kClutType32: return kElementClut;
        default: return TexelTypeHelper::GetDepth(type) != 0 ? uint32_t(kElementTexture) : 0u;
    }
}

uint32_t ShapeElement::GetKind(const ShapeElement* element) { return KindOfType(GetType(element)); }

// Null in gives null out, so a loop can step past the end of a chain.
ShapeElement* ShapeElement::GetNext(const ShapeElement* element) {
    if (element == nullptr) return nullptr;
    return AsElement(ReadLink(Bytes(element), kFieldNext));
}

uint8_t* ShapeElement::GetData(const ShapeElement* element) {
    if (element == nullptr) return nullptr;
    return ReadLink(Bytes(element), kFieldData);
}

uint32_t ShapeElement::GetDataSize(const ShapeElement* element) {
    if (element == nullptr) return 0;
    return LoadU32(Bytes(element) + kFieldDataSize);
}

// A removed element takes no space and gives 0 silently, while an invalid one gives 0 with a
// report. The sum is made in 64 bits so that a huge data size can't wrap and pass the limit.
uint32_t ShapeElement::GetSize(const ShapeElement* element) {
    const uint32_t kind = GetKind(element);
    if (kind == kElementRemoved) return 0;
    const uint64_t size = uint64_t(HeaderSizeOfKind(kind)) + GetDataSize(element);
    if (HeaderSizeOfKind(kind) == 0 || size > kMaxShapeSize) {
        ReportError("ShapeElement::GetSize - CALLED ON INVALID ELEMENT\n");
        return 0;
    }
    return static_cast<uint32_t>(size);
}

// The header alone, with the same two meanings of 0 as in GetSize.
uint32_t ShapeElement::GetInfoSize(const ShapeElement* element) {
    const uint32_t kind = GetKind(element);
    if (kind == kElementRemoved) return 0;
    const uint32_t size = HeaderSizeOfKind(kind);
    if (size == 0) ReportError("ShapeElement::GetInfoSize - CALLED ON INVALID ELEMENT\n");
    return size;
}

// ---------------------------------------------------------------------------
// Texture

uint32_t TextureElement::GetCreateSize(const createStruct& createStruct) {
    if (!TRELLIS_CHECK(createStruct.mCompressed == COMPRESSED_DISABLED,
                       "TextureElement::GetCreateSize: creation of compressed textures not yet "
                       "supported."))
        return 0;
    const uint32_t textureType = createStruct.mTextureType;
    if (!TRELLIS_CHECK(TexelTypeHelper::IsTextureType( textureType ),
                       "TextureElement::GetCreateSize: specified type is not a valid texture "
                       "type."))
        return 0;
    // Without pixels the result is the bare header, and the width and height are not checked.
    if (createStruct.mNoPixelData != 0) return kLongHeaderSize;

    uint32_t depth = TexelTypeHelper::GetDepth(textureType);
    // 15-bit texels occupy two bytes each: a row of 10 takes 20 bytes, where a depth of 15 would
    // give 19.
    if (depth == 15) depth = 16;
    const int32_t width = createStruct.mWidth;
    const int32_t height = createStruct.mHeight;
    auto refuse = [&]() {
        ReportError(
            "TextureElement::CreateSize - INVALID SHAPE DIMENSIONS\nrequested: %dx%dx%d maximum: "
            "%dx%d\n",
            width, height, static_cast<int>(depth), 0x7FFFFFFF, 0x7FFFFFFF);
        return 0u;
    };
    // The area is computed in 64 bits and kept within 31, so the sums below cannot overflow.
    if (width < 1 || height < 1 || int64_t(width) * height > 0x7FFFFFFF) return refuse();

    const bool gst = TexelTypeHelper::IsGstType(textureType);
    GstTypeInfo info{1, 1, 0};
    if (gst) GstTypeHelper::GetGstTypeInfo(textureType, &info);
    const uint32_t levels = ClampedMipCount(createStruct.mMipCount);
    uint64_t w = uint64_t(width);
    uint64_t h = uint64_t(height);
    uint64_t total = 0;
    // The mip count comes on top of the full-size level: 0 gives one level and 2 gives three.
    for (uint32_t level = 0; level <= levels; ++level) {
        uint64_t pw = w;
        uint64_t ph = h;
        // Padding applies to each level on its own. Block types round both sides up to 4, so 10x6
        // is stored as 12x8; type 0x68 rounds the width up to even; GST types round to 32x16, so
        // 40x10 becomes 64x16.
        if (TexelTypeHelper::IsBlockType(textureType)) {
            pw = (w + 3) & ~uint64_t(3);
            ph = (h + 3) & ~uint64_t(3);
        } else if (textureType == 0x68) {
            pw = (w + 1) & ~uint64_t(1);
        } else if (gst) {
            pw = (w + 31) & ~uint64_t(31);
            ph = (h + 15) & ~uint64_t(15);
        }
        // Every row fills whole bytes: 5 texels of 4 bits are 20 bits and take 3 bytes.
        total += ((pw * depth + 7) / 8) * ph;
        if (gst) total += (pw * ph) / (uint64_t(info.a) * info.b);
        // The chain ends at 1x1 even when more levels were asked for: 4x2 gives 4x2, 2x1 and 1x1,
        // which is 8 + 2 + 1 = 11 bytes at 8 bits without padding.
        if (w == 1 && h == 1) break;
        // Halving starts from the true size, not the padded one, and a side that reaches 1 stays
        // there.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (total + kLongHeaderSize > kMaxShapeSize) return refuse();
    return static_cast<uint32_t>(total + kLongHeaderSize);
}

ShapeElement* TextureElement::Create(const createStruct& createStruct, uint32_t tag) {
    return CreateStandalone(kElementTexture, createStruct, tag, "Created Texture Element");
}

int32_t TextureElement::GetX(const ShapeElement* e) { return Field(e, kElementTexture, 0); }
int32_t TextureElement::GetY(const ShapeElement* e) { return Field(e, kElementTexture, 1); }
int32_t TextureElement::GetWidth(const ShapeElement* e) { return Field(e, kElementTexture, 2); }
int32_t TextureElement::GetHeight(const ShapeElement* e) { return Field(e, kElementTexture, 3); }

uint8_t* TextureElement::GetData(const ShapeElement* e) {
    if (e == nullptr || ShapeElement::GetKind(e) != kElementTexture) return nullptr;
    return ShapeElement::GetData(e);
}

bool TextureElement::SetData(ShapeElement* e, const void* pixels, uint32_t size) {
    // Points the element at pixels held elsewhere. Nothing is copied, so they must outlive the
    // element or be replaced before they go.
    if (e == nullptr || ShapeElement::GetKind(e) != kElementTexture) return false;
    uint8_t* at = Bytes(e);
    // Outside pixels are not the element's to free.
    const uint32_t flags = ShapeElement::GetFlags(e);
    // Overwriting the link would lose the data the element has to free, and the flag would then
    // make it free the caller's pixels instead.
    if ((flags & kFlagDataOwned) != 0) return false;
    // The link is written before the size, so when a far link finds no room both keep their old
    // values. Null pixels clear the link and force the size to 0, whatever `size` says.
    if (!WriteLink(at, kFieldData, static_cast<const uint8_t*>(pixels))) return false;
    StoreU32(at + kFieldDataSize, pixels == nullptr ? 0 : size);
    return true;
}

// Changes the header word alone; the data and its recorded size stay as they are, and the same
// holds for SetHeight.
void TextureElement::SetWidth(ShapeElement* e, uint16_t width) {
    if (e == nullptr || ShapeElement::GetKind(e) != kElementTexture) return;
    StoreI32(Bytes(e) + kFieldWord0 + 8, width);
}

void TextureElement::SetHeight(ShapeElement* e, uint16_t height) {
    if (e == nullptr || ShapeElement::GetKind(e) != kElementTexture) return;
    StoreI32(Bytes(e) + kFieldWord0 + 12, height);
}

uint32_t TextureElement::GetMipCount(const ShapeElement* e) {
    if (e == nullptr || ShapeElement::GetKind(e) != kElementTexture) return 0;
    return (ShapeElement::GetFlags(e) >> kMipCountShift) & 0xF;
}

// ---------------------------------------------------------------------------
// Clut

uint32_t ClutElement::GetCreateSize(const createStruct& createStruct) {
    if (!TRELLIS_CHECK(createStruct.mCompressed == COMPRESSED_DISABLED,
                       "ClutElement::GetCreateSize: creation of compressed cluts not yet "
                       "supported."))
        return 0;
    const uint32_t clutType = createStruct.mClutType;
    if (!TRELLIS_CHECK(TexelTypeHelper::IsClutType( clutType ),
                       "ClutElement::GetCreateSize: specified type is not a valid clut type."))
        return 0;
    if (!TRELLIS_CHECK(TexelTypeHelper::GetDepth(clutType) != 0,
                       "ClutElement::GetCreateSize: clut depth must be > 0."))
        return 0;
    const int64_t count = ClutEntryCountOf(createStruct);
    // Tested while still signed, since a negative count would turn into a huge one in the unsigned
    // product below.
    if (count < 0) {
        ReportInvalidSize("ClutElement::GetCreateSize");
        return 0;
    }
    // Depth is in bits, so 256 entries of 32 bits need 1024 bytes. A record that asks for no data
    // still stores its entry count in the header.
    const uint64_t data =
        createStruct.mClutNoData != 0 ? 0 : (uint64_t(count) * TexelTypeHelper::GetDepth(clutType)) / 8;
    if (data + kLongHeaderSize > kMaxShapeSize) {
        ReportInvalidSize("ClutElement::GetCreateSize");
        return 0;
    }
    return static_cast<uint32_t>(data + kLongHeaderSize);
}

ShapeElement* ClutElement::Create(const createStruct& createStruct, uint32_t tag) {
    return CreateStandalone(kElementClut, createStruct, tag, "Created Clut Element");
}

int32_t ClutElement::GetEntryCount(const ShapeElement* e) { return Field(e, kElementClut, 2); }

// ---------------------------------------------------------------------------
// Clip

uint32_t ClipElement::GetCreateSize(const createStruct& /*createStruct*/) { return kLongHeaderSize; }

ShapeElement* ClipElement::Create(const createStruct& createStruct, uint32_t tag) {
    return CreateStandalone(kElementClip, createStruct, tag, "Created Clip Element");
}

int32_t ClipElement::GetValue(const ShapeElement* e, uint32_t index) {
    // Field does not check its word index, so the bound to the four clip values is kept here.
    return index < 4 ? Field(e, kElementClip, index) : 0;
}

// ---------------------------------------------------------------------------
// Hot spots

uint32_t HotSpotsElement::GetCreateSize(const createStruct& createStruct) {
    if (!TRELLIS_CHECK(createStruct.mCompressed == COMPRESSED_DISABLED,
                       "HotSpotsElement::GetCreateSize: compression of compressed hotspots not "
                       "yet supported."))
        return 0;
    const int32_t spots = createStruct.mSpotCount;
    const int32_t entries = createStruct.mEntriesPerSpot;
    // The sign tests come first because the casts would hide a negative value. Two counts below
    // 2^31 multiplied by 4 stay under 2^64, so the product can't wrap past the limit. 3 spots of 8
    // entries need 96 bytes of data.
    if (spots < 0 || entries < 0 ||
        uint64_t(spots) * uint64_t(entries) * 4 + kLongHeaderSize > kMaxShapeSize) {
        ReportInvalidSize("HotSpotsElement::GetCreateSize");
        return 0;
    }
    return static_cast<uint32_t>(uint64_t(spots) * uint64_t(entries) * 4 + kLongHeaderSize);
}

ShapeElement* HotSpotsElement::Create(const createStruct& createStruct, uint32_t tag) {
    return CreateStandalone(kElementHotSpots, createStruct, tag, "Created HotSpots Element");
}

int32_t HotSpotsElement::GetCentreX(const ShapeElement* e) { return Field(e, kElementHotSpots, 0); }
int32_t HotSpotsElement::GetCentreY(const ShapeElement* e) { return Field(e, kElementHotSpots, 1); }
int32_t HotSpotsElement::GetEntriesPerSpot(const ShapeElement* e) {
    return Field(e, kElementHotSpots, 2);
}
int32_t HotSpotsElement::GetSpotCount(const ShapeElement* e) { return Field(e, kElementHotSpots, 3); }

// ---------------------------------------------------------------------------
// Zugl

uint32_t ZuglElement::GetCreateSize(const createStruct& createStruct) {
    if (!TRELLIS_CHECK(createStruct.mCompressed == COMPRESSED_DISABLED,
                       "ZuglElement::GetCreateSize: creation of compressed zugl elements not yet "
                       "supported."))
        return 0;
    // A size of 0 is accepted and gives a bare header with a null data link.
    const int32_t size = createStruct.mZuglSize;
    if (size < 0 || uint64_t(size) + kShortHeaderSize > kMaxShapeSize) {
        ReportInvalidSize("ZuglElement::GetCreateSize");
        return 0;
    }
    return static_cast<uint32_t>(size) + kShortHeaderSize;
}

ShapeElement* ZuglElement::Create(const createStruct& createStruct, uint32_t tag) {
    return CreateStandalone(kElementZugl, createStruct, tag, "Created Zugl Element");
}

// ---------------------------------------------------------------------------
// Comment

uint32_t CommentElement::GetCreateSize(const createStruct& createStruct) {
    if (!TRELLIS_CHECK(createStruct.mCompressed == COMPRESSED_DISABLED,
                       "CommentElement::GetCreateSize: creation of compressed comments not yet "
                       "supported."))
        return 0;
    // The extra byte is for the terminator: a length of 5 reserves 6 bytes of data, and a length
    // of 0 still reserves one. The text is not copied on creation, so a new comment reads as an
    // empty string until its data is filled in.
    const int32_t length = createStruct.mCommentLength;
    if (length < 0 || uint64_t(length) + kShortHeaderSize + 1 > kMaxShapeSize) {
        ReportInvalidSize("CommentElement::GetCreateSize");
        return 0;
    }
    return static_cast<uint32_t>(length) + kShortHeaderSize + 1;
}

ShapeElement* CommentElement::Create(const createStruct& createStruct, uint32_t tag) {
    return CreateStandalone(kElementComment, createStruct, tag, "Created Comment Element");
}

// Callers must expect null for a wrong kind as well as for unterminated data. The last data byte
// is the one tested, so the text itself may end earlier.
const char* CommentElement::GetText(const ShapeElement* e) {
    if (e == nullptr || ShapeElement::GetKind(e) != kElementComment) return nullptr;
    const uint32_t size = ShapeElement::GetDataSize(e);
    const uint8_t* data = ShapeElement::GetData(e);
    // Only a terminated text is handed out.
    if (data == nullptr || size == 0 || data[size - 1] != 0) return nullptr;
    return reinterpret_cast<const char*>(data);
}

}  // namespace Trellis
