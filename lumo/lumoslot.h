#pragma once

// One word of the operand stack or the register block: either a value
// pointer (holding one reference) or an integer, boolean or float kept in
// the word itself, so the arithmetic of a running script makes no value
// objects. A number becomes a value object (a pooled one, on the release
// list, exactly as the operators make them) only when something outside the
// interpreter's own rows reads the slot as a value: a member store, a host or
// native call, a closure, a dump. Value pointers are at least 8-aligned, so
// the low three bits tell the kinds apart. Player thread only.

#include <bit>
#include <cstdint>
#include <cstring>

#include "lumo/lumovaluepools.h"

using LumoSlot = uintptr_t;

namespace LumoSlots {

constexpr uintptr_t kTagMask = 7;
constexpr uintptr_t kInteger = 1;
constexpr uintptr_t kBoolean = 2;
constexpr uintptr_t kFloat = 3;
static_assert(sizeof(LumoSlot) == 8, "a slot holds a pointer or a 32-bit payload beside its tag");

inline bool IsValue(LumoSlot s) { return (s & kTagMask) == 0; }
inline bool IsInteger(LumoSlot s) { return (s & kTagMask) == kInteger; }
inline bool IsBoolean(LumoSlot s) { return (s & kTagMask) == kBoolean; }
inline bool IsFloat(LumoSlot s) { return (s & kTagMask) == kFloat; }
// An integer or a float (booleans are numbers to no operator's fast rule).
inline bool IsNumber(LumoSlot s) { return IsInteger(s) || IsFloat(s); }

inline LumoValue* AsValue(LumoSlot s) { return reinterpret_cast<LumoValue*>(s); }
inline LumoSlot OfValue(LumoValue* v) { return reinterpret_cast<LumoSlot>(v); }

inline LumoSlot Integer(int32_t v) { return (uintptr_t(uint32_t(v)) << 32) | kInteger; }
inline LumoSlot Boolean(bool v) { return (uintptr_t(v ? 1 : 0) << 32) | kBoolean; }
inline LumoSlot Float(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (uintptr_t(bits) << 32) | kFloat;
}

inline int32_t IntegerOf(LumoSlot s) { return static_cast<int32_t>(s >> 32); }
inline bool BooleanOf(LumoSlot s) { return (s >> 32) != 0; }
inline float FloatOf(LumoSlot s) {
    const uint32_t bits = static_cast<uint32_t>(s >> 32);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The conversions of the value kinds, for a slot holding no pointer.
inline float ToFloat(LumoSlot s) {
    if (IsFloat(s)) return FloatOf(s);
    return static_cast<float>(IsInteger(s) ? IntegerOf(s) : int32_t(BooleanOf(s)));
}
inline bool ToBoolean(LumoSlot s) {
    if (IsFloat(s)) return FloatOf(s) != 0.0f;
    return (s >> 32) != 0;
}

// The word form of a defined integer, boolean or float value; 0 (no form)
// for any other value, which stays a pointer.
inline LumoSlot Unboxed(LumoValue* v) {
    if (!v->getIsDefined()) return 0;
    switch (v->getVtblIndex()) {
        case LumoVFT_Integer: return Integer(static_cast<LumoInteger*>(v)->GetValue());
        case LumoVFT_Boolean: return Boolean(static_cast<LumoBoolean*>(v)->GetValue());
        case LumoVFT_Float: return Float(static_cast<LumoFloat*>(v)->GetValue());
        default: return 0;
    }
}

// A new value (count 0, on the release list) for a slot holding no pointer;
// null when none could be made.
inline LumoValue* Box(LumoSlot s) {
    if (IsInteger(s)) return LumoNewInteger(IntegerOf(s));
    if (IsBoolean(s)) return LumoNewBoolean(BooleanOf(s));
    return LumoNewFloat(FloatOf(s));
}

// Writes a word into a defined value of its own kind that holds one
// reference, so that the one holder of that reference (a member table, a
// register) sees the new number without a new value being made; false,
// with nothing changed, for any other value.
inline bool Overwrite(LumoValue* v, LumoSlot s) {
    if (v->getRefCount() != 1 || !v->getIsDefined() || v->IsDestroyedGC()) return false;
    const uint32_t kind = v->getVtblIndex();
    if (IsInteger(s) && kind == LumoVFT_Integer) {
        static_cast<LumoInteger*>(v)->SetValue(IntegerOf(s));
        return true;
    }
    if (IsFloat(s) && kind == LumoVFT_Float) {
        static_cast<LumoFloat*>(v)->SetValue(FloatOf(s));
        return true;
    }
    if (IsBoolean(s) && kind == LumoVFT_Boolean) {
        static_cast<LumoBoolean*>(v)->SetValue(BooleanOf(s));
        return true;
    }
    return false;
}

// Kinds whose classes count references as the base class does: all but
// the uncounted undefined and extern values and the clip instances, whose
// release waits for their removal. A kind whose class overrides AddRef or
// Release joins the exceptions here.
inline bool CountsPlainly(uint32_t kind) {
    return kind != LumoVFT_None && kind != LumoVFT_Extern &&
           (kind < LumoVFT_CharShapeInst || kind > LumoVFT_CharLevelInst);
}
// Kinds whose AddRef and Release do nothing (the undefined value among
// them, which every empty register and missing result holds): no call.
inline bool Uncounted(uint32_t kind) { return kind == LumoVFT_None || kind == LumoVFT_Extern; }

// The value bitfield's word as its bits lie: the count and the kind are
// read with one load and the count changed with one add.
constexpr uint32_t kRefCountShift = 6, kRefCountMask = 0xFFF, kKindShift = 25;
constexpr LumoValueBitfield BitsOf(uint32_t refCount, uint32_t kind) {
    LumoValueBitfield bits{};
    bits.mnRefCount = refCount;
    bits.mnVtblIndex = kind;
    return bits;
}
// The platform ABI lays bit-fields out alike for every compiler; GCC can
// check it at compile time (clang cannot yet cast bit-fields there).
#if defined(__GNUC__) && !defined(__clang__)
static_assert(std::bit_cast<uint32_t>(BitsOf(1, 0)) == 1u << kRefCountShift &&
                  std::bit_cast<uint32_t>(BitsOf(0, 1)) == 1u << kKindShift,
              "the count and the kind lie where the word rules read them");
#endif

// Reference counting of a slot: only pointers count. A count that neither
// reaches its limit nor drops to zero changes in place; every other case
// (and every other kind) takes the value's own AddRef or Release.
[[gnu::always_inline]] inline void AddRef(LumoSlot s) {
    if (!IsValue(s)) return;
    LumoValue* v = AsValue(s);
    uint32_t word;
    std::memcpy(&word, &v->mValueBitfield, sizeof word);
    const uint32_t count = (word >> kRefCountShift) & kRefCountMask;
    if (CountsPlainly(word >> kKindShift) && count + 1 < LUMO_MAX_REFCOUNT) {
        word += 1u << kRefCountShift;
        std::memcpy(&v->mValueBitfield, &word, sizeof word);
        return;
    }
    if (Uncounted(word >> kKindShift)) return;
    v->AddRef();
}
[[gnu::always_inline]] inline void Release(LumoSlot s) {
    if (!IsValue(s)) return;
    LumoValue* v = AsValue(s);
    uint32_t word;
    std::memcpy(&word, &v->mValueBitfield, sizeof word);
    const uint32_t count = (word >> kRefCountShift) & kRefCountMask;
    if (CountsPlainly(word >> kKindShift) && count > 1 && count < LUMO_MAX_REFCOUNT) {
        word -= 1u << kRefCountShift;
        std::memcpy(&v->mValueBitfield, &word, sizeof word);
        return;
    }
    if (Uncounted(word >> kKindShift)) return;
    v->Release();
}

// The same for a value whose kind counts plainly (its caller read the kind).
[[gnu::always_inline]] inline void AddRefPlain(LumoValue* v) {
    uint32_t word;
    std::memcpy(&word, &v->mValueBitfield, sizeof word);
    if (((word >> kRefCountShift) & kRefCountMask) + 1 < LUMO_MAX_REFCOUNT) {
        word += 1u << kRefCountShift;
        std::memcpy(&v->mValueBitfield, &word, sizeof word);
        return;
    }
    v->AddRef();
}
[[gnu::always_inline]] inline void ReleasePlain(LumoValue* v) {
    uint32_t word;
    std::memcpy(&word, &v->mValueBitfield, sizeof word);
    const uint32_t count = (word >> kRefCountShift) & kRefCountMask;
    if (count > 1 && count < LUMO_MAX_REFCOUNT) {
        word -= 1u << kRefCountShift;
        std::memcpy(&v->mValueBitfield, &word, sizeof word);
        return;
    }
    v->Release();
}

}  // namespace LumoSlots
