// Array objects as the object model uses them: elements, length, access and joined text.
#include "lumo/lumoarray.h"

#include <cstring>

#include "lumo/dogmaallocator.h"
#include "lumo/lumogc.h"
#include "lumo/lumomemstats.h"

namespace {

uint32_t SlotBytes(int32_t slots) { return static_cast<uint32_t>(slots) * sizeof(LumoValue*); }

// The smallest power of two not below n, at least the minimum.
int32_t CapacityFor(int32_t n) {
    int32_t capacity = LumoArray::kMinCapacity;
    while (capacity < n) capacity *= 2;
    return capacity;
}

// The join in progress: the room it has left for the element it converts
// (the whole string limit outside any join), how many joins enclose it,
// the arrays those joins are on, and whether one of them went too deep.
struct JoinState {
    uint32_t room = ZuString::kMaxTextSize;
    int32_t nesting = 0;
    const LumoArray* joining[LumoArray::kMaxJoinNesting] = {};
    bool tooDeep = false;
};
JoinState g_join;

}  // namespace

LumoArray::LumoArray() : LumoObject(LumoVFT_Array) {}

LumoArray::~LumoArray() {
    LUMO_ASSERT_MSG(mpValues == NULL, "DestroyGCPointers Was not called on this object before deletion!");
    LUMO_ASSERT_MSG(mnLength == 0, "DestroyGCPointers Was not called on this object before deletion!");
    LUMO_ASSERT_MSG(mnCapacity == 0, "DestroyGCPointers Was not called on this object before deletion!");
}

LumoArray* CreateArray() { return new LumoArray(); }

bool LumoArray::Reserve(int32_t n) {
    if (mnCapacity >= n) return true;
    LUMO_CHECK(n <= kMaxLength, false);
    const int32_t capacity = CapacityFor(n);
    void* block = gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(SlotBytes(capacity)) : nullptr;
    LUMO_CHECK_MSG(block != nullptr, false, "_aArray != NULL");
    LumoMemStats::CountAlloc(SlotBytes(capacity));
    std::memset(block, 0, SlotBytes(capacity));
    if (mpValues) {
        std::memcpy(block, mpValues, SlotBytes(mnCapacity));
        gpNonGCPoolManager->Deallocate(mpValues, SlotBytes(mnCapacity));
        LumoMemStats::CountFree(SlotBytes(mnCapacity));
    }
    mpValues = static_cast<LumoValue**>(block);
    mnCapacity = capacity;
    return true;
}

LumoValue* LumoArray::GetAt(int32_t nIndex) const {
    LUMO_CHECK(nIndex >= 0, nullptr);
    LUMO_CHECK(nIndex < mnLength, nullptr);
    LUMO_CHECK(nIndex < mnCapacity, nullptr);
    return mpValues[nIndex];
}

void LumoArray::SetAt(int32_t nIndex, LumoValue* pNewValue) {
    LUMO_CHECK(pNewValue != NULL, );
    LUMO_CHECK(nIndex >= 0 && nIndex < mnCapacity, );
    pNewValue->AddRef();
    LumoValue* old = mpValues[nIndex];
    if (old) old->Release();
    mpValues[nIndex] = pNewValue;
}

void LumoArray::SetElement(int32_t nIndex, LumoValue* value) {
    if (nIndex < 0) return;
    // Checked before adding one, which would overflow at the top index.
    LUMO_CHECK_MSG(nIndex < kMaxLength, , "the array index exceeds the array limit");
    if (!Reserve(nIndex + 1)) return;
    SetAt(nIndex, value ? value : gpUndefinedValue);
    if (mnLength < nIndex + 1) mnLength = nIndex + 1;
}

LumoValue* LumoArray::GetElement(int32_t nIndex) const {
    if (nIndex < 0 || nIndex >= mnLength || !mpValues[nIndex]) return gpUndefinedValue;
    return mpValues[nIndex];
}

void LumoArray::Join(ZuString* out, const char* szSeparator) const {
    LUMO_CHECK(out != nullptr, );
    LUMO_ASSERT(szSeparator);
    out->Clear();
    // Joins nest through ToText, so an array that holds itself would join
    // for ever and deep nesting would run out of stack: an array already
    // being joined, and one past the nesting limit, give the empty text.
    const int32_t depth = g_join.nesting;
    for (int32_t i = 0; i < depth; ++i)
        if (g_join.joining[i] == this) return;
    if (depth >= kMaxJoinNesting) {
        g_join.tooDeep = true;
        return;
    }
    g_join.joining[depth] = this;
    // The text ends where the next piece would not fit the room it has: the
    // string limit, or what the enclosing join has left. Arrays that hold
    // one array many times over then cost what the text holds, not what
    // their tree spells out.
    const uint32_t room = g_join.room;
    const auto append = [out, room](const char* piece, uint32_t length) {
        if (uint64_t{out->GetLength()} + length > room) return false;
        out->AppendN(piece, length);
        return true;
    };
    ZuString text;
    bool whole = true;
    for (int32_t i = 0; i < mnLength && whole; ++i) {
        if (mpValues[i]) {
            g_join.room = room - out->GetLength();
            ++g_join.nesting;
            mpValues[i]->ToText(&text);
            --g_join.nesting;
            g_join.room = room;
            whole = append(text.c_str(), text.GetLength());
        }
        if (whole && i + 1 < mnLength && szSeparator)
            whole = append(szSeparator, static_cast<uint32_t>(std::strlen(szSeparator)));
    }
    g_join.joining[depth] = nullptr;
    // One report for the whole text; the joins inside it were cut for its sake.
    if (depth != 0) return;
    if (!whole) LUMO_REPORT("the joined text stops at the string limit");
    if (g_join.tooDeep) LUMO_REPORT("the joined text leaves out arrays nested too deep");
    g_join.tooDeep = false;
}

void LumoArray::DestroyGCPointers() {
    LumoObject::DestroyGCPointers();
    LUMO_ASSERT(mpValues != NULL || mnLength == 0);
    LUMO_ASSERT(mnLength <= mnCapacity);
    for (int32_t i = 0; i < mnCapacity; ++i) {
        LumoValue* value = mpValues[i];
        mpValues[i] = nullptr;
        if (value) value->Release();
    }
    if (mpValues) {
        gpNonGCPoolManager->Deallocate(mpValues, SlotBytes(mnCapacity));
        LumoMemStats::CountFree(SlotBytes(mnCapacity));
    }
    mpValues = nullptr;
    mnLength = 0;
    mnCapacity = 0;
}

void LumoArray::MarkReferences() {
    LumoObject::MarkReferences();
    for (int32_t i = 0; i < mnLength; ++i)
        if (mpValues[i]) LumoVisitReference(this, mpValues[i], "Element");
}
