#pragma once

// Inside the shape library: little-endian field access, element placement,
// creation from a record and the links between elements.

#include <cstdint>
#include <cstring>

#include "trellis/shape/shapeelement.h"

namespace Trellis::detail {

// Header fields (byte offsets).
constexpr uint32_t kFieldTypeFlags = 0;
constexpr uint32_t kFieldNext = 4;
constexpr uint32_t kFieldData = 8;
constexpr uint32_t kFieldDataSize = 12;
constexpr uint32_t kFieldWord0 = 16;  // first of the four kind-specific words

constexpr uint32_t kShortHeaderSize = 16;
constexpr uint32_t kLongHeaderSize = 32;

// A shape, and so every element, stays below 2 GiB so that every offset
// inside it fits the signed 32-bit offset words.
constexpr uint64_t kMaxShapeSize = 0x7FFFFFFF;

// The kinds a creation record can make, in the order a shape lays them out.
constexpr uint32_t kCreateOrder[] = {kElementTexture, kElementClut,  kElementClip,
                                     kElementHotSpots, kElementZugl, kElementComment};
constexpr uint32_t kCreatableKinds = kElementTexture | kElementClut | kElementClip |
                                     kElementHotSpots | kElementZugl | kElementComment;

inline uint32_t LoadU32(const uint8_t* p) {
    uint8_t b[4];
    std::memcpy(b, p, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::memcpy(p, b, 4);
}
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
inline void StoreI32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }
inline int16_t LoadI16(const uint8_t* p) {
    uint8_t b[2];
    std::memcpy(b, p, 2);
    return static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
}

inline uint8_t* Bytes(ShapeElement* e) { return reinterpret_cast<uint8_t*>(e); }
inline const uint8_t* Bytes(const ShapeElement* e) { return reinterpret_cast<const uint8_t*>(e); }
inline ShapeElement* AsElement(uint8_t* p) { return reinterpret_cast<ShapeElement*>(p); }

inline void SetFlags(uint8_t* e, uint32_t flags) {
    StoreU32(e + kFieldTypeFlags, (LoadU32(e + kFieldTypeFlags) & 0xFF) | flags << 8);
}

// Header size of a kind; 0 for removed elements and unknown kinds.
uint32_t HeaderSizeOfKind(uint32_t kind);
// Where an element goes after `end` bytes of a shape: the first at `end`,
// a texture or clut with data where its data is 128- or 64-byte aligned, a
// texture or clut without data directly after, every other kind where its
// header ends on a 16-byte boundary. Positions count from a block whose
// first 32 bytes end on a 128-byte boundary.
uint64_t PlaceElement(uint64_t end, bool first, uint32_t kind, uint32_t dataSize);

// The create size of one kind from the record (0 when refused, reported).
uint32_t CreateSizeOfKind(uint32_t kind, const createStruct& record);
// Writes an element of `kind` at `at` (zeroed, createSize bytes) from the
// record: header, fields and flags, data right after the header, next 0.
// `ownBlock` marks an element that is its own block (flag 4).
void InitElement(uint32_t kind, uint8_t* at, uint32_t createSize, const createStruct& record,
                 bool ownBlock);
// Frees what this one element owns (flag 8 data, flag 4 block); not the chain.
void DestroySingle(uint8_t* element);
// Turns an element into a removed one and frees its owned data.
void MarkRemoved(uint8_t* element);

// Links (the next and data words). An offset that fits the 32-bit word is
// stored there; a target further away than that (another heap block on a
// 64-bit machine) is kept in a table beside the shapes, the word holding a
// non-zero placeholder, so the header's layout never changes.
uint8_t* ReadLink(const uint8_t* element, uint32_t field);
// Makes room for `count` more far links; false when the allocator refuses.
bool ReserveLinks(uint32_t count);
// False only when a far link finds no room (never after ReserveLinks).
bool WriteLink(uint8_t* element, uint32_t field, const uint8_t* target);
// Drops the table entries of an element that goes away.
void ForgetLinks(const uint8_t* element);
// Gives back a table that holds no link (after room was reserved and not used).
void TrimLinks();
uint32_t FarLinkCount();

}  // namespace Trellis::detail
