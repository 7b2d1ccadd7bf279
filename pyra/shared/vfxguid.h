#pragma once

// Effect identities: the 16-byte VFXGuid and the packing of effect names into
// it. Names of up to 16 characters are stored as they read (so they stay
// legible in memory dumps); names of 17 to 23 characters keep their tail as
// text and pack the rest three symbols to a 16-bit word; longer names are
// hashed first. Pure functions, callable from any thread.

#include <cstdint>
#include <cstring>

struct VFXGuid {
    union {
        uint8_t ui8[16];
        uint32_t ui32[4];
    } u;

    void Clear() { std::memset(u.ui8, 0, sizeof u.ui8); }
    bool IsNull() const { return (u.ui32[0] | u.ui32[1] | u.ui32[2] | u.ui32[3]) == 0; }
    bool IsZero() const { return IsNull(); }
    bool operator==(const VFXGuid& other) const {
        return u.ui32[0] == other.u.ui32[0] && u.ui32[1] == other.u.ui32[1] &&
               u.ui32[2] == other.u.ui32[2] && u.ui32[3] == other.u.ui32[3];
    }
    bool operator!=(const VFXGuid& other) const { return !(*this == other); }
    // Two unsigned 64-bit numbers, the high half (words 3, 2) first: the
    // order of the FX-object table.
    bool operator<(const VFXGuid& other) const {
        const uint64_t hi = (uint64_t{u.ui32[3]} << 32) | u.ui32[2];
        const uint64_t otherHi = (uint64_t{other.u.ui32[3]} << 32) | other.u.ui32[2];
        if (hi != otherHi) return hi < otherHi;
        return ((uint64_t{u.ui32[1]} << 32) | u.ui32[0]) < ((uint64_t{other.u.ui32[1]} << 32) | other.u.ui32[0]);
    }
};
static_assert(sizeof(VFXGuid) == 16);

// A 16-byte name as it lies in init data (any alignment).
inline VFXGuid VFXGuidFromBytes(const void* bytes) {
    VFXGuid guid;
    std::memcpy(guid.u.ui8, bytes, sizeof guid.u.ui8);
    return guid;
}

namespace VFXName {

constexpr int MAXLEN = 23;
// Room ToText needs: the longest name and its terminator.
constexpr int TEXTSIZE = MAXLEN + 1;

// Packs a text (null gives all zeros). A text of 24 or more characters is
// first replaced by "%08x%s" of its CommonHash and its last 15 characters.
VFXGuid FromText(const char* text);

// Unpacks into `text` (at least TEXTSIZE bytes), always terminated. A
// malformed name (marker at an even index, a symbol outside 1..39, a length
// over MAXLEN) asserts in development builds and gives the empty text.
void ToText(const VFXGuid& guid, char* text);

}  // namespace VFXName
