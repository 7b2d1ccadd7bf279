#pragma once

// Array objects: an object base plus a slot buffer of counted element values.
// The buffer comes from the general allocator (counted), grows to the next
// power of two (at least 8) and is freed by DestroyGCPointers, which must run
// before the object is deleted. Slots past the length are null. Player thread only.

#include <cstdint>

#include "lumo/lumoobject.h"

class LumoArray : public LumoObject {
public:
    static constexpr int32_t kMinCapacity = 8;
    // No array holds more elements: a script's one store or length cannot
    // make the buffer larger than this many slots (8 MB).
    static constexpr int32_t kMaxLength = 1 << 20;
    // Joins nested deeper than this (arrays in arrays) give their arrays the
    // empty text, so a join's depth on the stack stays bounded.
    static constexpr int32_t kMaxJoinNesting = 64;

    LumoArray();
    ~LumoArray() override;
    void DestroyGCPointers() override;
    void MarkReferences() override;
    // `length`, the shared method values, then a whole decimal name as an
    // element, else the array's own property of that name.
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    // A name with a leading integer ("1x" too) stores that element.
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
    // Releases the method values; the next lookup makes them again.
    static void ReleaseStatics();

    int32_t GetLength() const { return mnLength; }
    int32_t GetCapacity() const { return mnCapacity; }
    // Grows the buffer to hold n slots; false (reported) past kMaxLength or
    // when memory runs out.
    bool Reserve(int32_t n);
    // Raw slot access within the capacity.
    LumoValue* GetAt(int32_t nIndex) const;
    void SetAt(int32_t nIndex, LumoValue* pNewValue);
    // Stores at any non-negative index below kMaxLength, growing the length;
    // a negative index is ignored, one past the limit refused (reported).
    void SetElement(int32_t nIndex, LumoValue* value);
    // The element, or undefined out of range and for an unset slot.
    LumoValue* GetElement(int32_t nIndex) const;
    void Push(LumoValue* value) { SetElement(mnLength, value); }
    // The elements' texts joined by the separator; unset slots add only their
    // separators. An array met again inside its own join, and arrays nested
    // past kMaxJoinNesting, add the empty text (the latter reported once).
    void Join(ZuString* out, const char* szSeparator) const;

    // The cached pop and shift methods (null until first looked up): they
    // hand their result over with an extra reference, which the method call
    // releases by which function ran.
    static inline LumoValue* spPopMethod = nullptr;
    static inline LumoValue* spShiftMethod = nullptr;

    // Method bodies reach the slots directly.
    LumoValue** Slots() { return mpValues; }
    void SetLength(int32_t n) { mnLength = n; }

private:
    LumoValue** mpValues = nullptr;
    int32_t mnCapacity = 0;
    int32_t mnLength = 0;
};

// A new array with count 0 on the release list.
LumoArray* CreateArray();
