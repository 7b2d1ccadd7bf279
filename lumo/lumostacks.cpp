// The interpreter's stacks, debug frames and thrown-value slot.
#include "lumo/lumostacks.h"

#include <cstring>
#include <new>

#include "lumo/lumomemstats.h"

// Sets up, tears down and serves the less frequent paths of the interpreter's operand stack, its
// three value stacks and its debug frames, and keeps the thrown value. InitStacks must run before
// any push, since a stack without capacity refuses them. The value arrays come from the pool
// manager, the debug array straight from the host, and each is given back with the byte count it
// was requested with. Entries should be popped before shutdown, because the value stacks free
// their arrays without releasing what is left.
LumoActionInterpreter gLumoActionInterpreter;

namespace {

const char kPopEmpty[] =
    "[LUMO] Error, Popping from Stack with 0 elements. Please contact the Lumo Team for Support.";
const char kPopTooMany[] =
    "[LUMO] Error, Popping more elements than the stack contains. Please contact the Lumo Team for Support.";

void ReportStackError(const char* message) { LumoDebugPrintf(0, "%s", message); }

// An array of value pointers from the general allocator, counted; null when
// the capacity is not positive or no memory was given.
template <typename T>
T** AllocateSlots(int32_t capacity) {
    if (capacity <= 0 || !gpNonGCPoolManager) return nullptr;
    // The product is taken in 64 bits: with 8-byte pointers a capacity of 536870912 needs
    // 4294967296 bytes, which would wrap to 0 in 32 bits. The limit below admits at most 268435455
    // entries.
    const uint64_t bytes = uint64_t(capacity) * sizeof(T*);
    if (bytes > UINT32_MAX / 2) return nullptr;
    T** slots = static_cast<T**>(gpNonGCPoolManager->Allocate(static_cast<uint32_t>(bytes)));
    if (slots) LumoMemStats::CountAlloc(static_cast<uint32_t>(bytes));
    return slots;
}

template <typename T>
void FreeSlots(T** slots, int32_t capacity) {
    if (!slots || !gpNonGCPoolManager) return;
    // The capacity must be the one given to AllocateSlots, so callers reset theirs only after this
    // call.
    const uint32_t bytes = static_cast<uint32_t>(capacity) * sizeof(T*);
    LumoMemStats::CountFree(bytes);
    gpNonGCPoolManager->Deallocate(slots, bytes);
}

}  // namespace

void _LumoBasePtrStack::Init(int32_t capacity) {
    LUMO_CHECK(m_nCapacity == 0, );
    LUMO_CHECK(gLumoFuncs.pfnMemAlloc, );
    m_aElements = reinterpret_cast<LumoSlot*>(AllocateSlots<LumoValue>(capacity));
    LUMO_CHECK(m_aElements != NULL, );
    // Set last, so after a failed allocation the capacity stays 0 and each push is refused.
    m_nCapacity = capacity;
}

void _LumoBasePtrStack::Shutdown() {
    LUMO_ASSERT(m_nElements == 0);
    if (m_aElements) {
        LUMO_ASSERT(gLumoFuncs.pfnMemFreeSize);
        FreeSlots(reinterpret_cast<LumoValue**>(m_aElements), m_nCapacity);
    }
    m_nElements = 0;
    m_nCapacity = 0;
    m_aElements = nullptr;
}

_LumoBasePtrStack::~_LumoBasePtrStack() {
    if (m_aElements) Shutdown();
}

void _LumoBasePtrStack::ReportPopEmpty() { ReportStackError(kPopEmpty); }
void _LumoBasePtrStack::ReportPopTooMany() { ReportStackError(kPopTooMany); }

// Turns a word entry into a value object in place, so later reads get the same object. Integer 5
// lies as 0x500000001; its tag 1 sends it to Box, and the new object's count goes from 0 to 1 for
// the stack's own reference. If boxing fails, the word stays and undefined is returned.
LumoValue* _LumoBasePtrStack::ValueAt(int32_t index) const {
    const LumoSlot slot = m_aElements[index];
    if (LumoSlots::IsValue(slot)) return LumoSlots::AsValue(slot);
    LumoValue* value = LumoSlots::Box(slot);
    LUMO_CHECK_MSG(value, gpUndefinedValue, "no memory for the value of a stack entry");
    LumoSlots::AddRef(LumoSlots::OfValue(value));
    m_aElements[index] = LumoSlots::OfValue(value);
    return value;
}

// The count is left alone, so the entry's reference must already belong to someone else.
void _LumoBasePtrStack::PopNoRelease() {
    if (m_nElements <= 0) return ReportStackError(kPopEmpty);
    m_aElements[--m_nElements] = 0;
}

LumoValue* _LumoBasePtrStack::PopTake() {
    LUMO_CHECK(GetSize() >= 1, nullptr);
    // Boxing happens while the entry is still on the stack; the reference it holds then passes to
    // the caller.
    LumoValue* value = ValueAt(m_nElements - 1);
    m_aElements[--m_nElements] = 0;
    return value;
}

LumoSlot _LumoBasePtrStack::PopTakeSlot() {
    // An empty stack yields undefined, which is uncounted, so the caller may release the result in
    // either case.
    LUMO_CHECK(GetSize() >= 1, LumoSlots::OfValue(gpUndefinedValue));
    const LumoSlot slot = m_aElements[--m_nElements];
    m_aElements[m_nElements] = 0;
    return slot;
}

void _LumoBasePtrStack::SwapTop() {
    LUMO_CHECK(GetSize() >= 2, );
    // Both references move with their slots, so no count changes.
    const LumoSlot top = m_aElements[m_nElements - 1];
    m_aElements[m_nElements - 1] = m_aElements[m_nElements - 2];
    m_aElements[m_nElements - 2] = top;
}

void _LumoValuePtrStack::Init(int32_t capacity) {
    LUMO_CHECK(m_nSize == 0, );
    m_aElements = AllocateSlots<LumoValue>(capacity);
    LUMO_CHECK(m_aElements != NULL, );
    // In this class m_nSize is the capacity, while size() returns the number of entries.
    m_nSize = capacity;
}

void _LumoValuePtrStack::Shutdown() {
    FreeSlots(m_aElements, m_nSize);
    m_nElements = 0;
    m_nSize = 0;
    m_aElements = nullptr;
}

_LumoValuePtrStack::~_LumoValuePtrStack() {
    if (m_aElements) {
        LUMO_ASSERT(gLumoFuncs.pfnMemFreeSize);
        Shutdown();
    }
}

LumoValue* _LumoValuePtrStack::Peek(int32_t nPos) const {
    // With 3 entries, nPos 0 reads index 2 and nPos 2 reads index 0; 3 and -1 are refused. The
    // result is borrowed.
    LUMO_CHECK(m_nElements - nPos > 0 && nPos >= 0, nullptr);
    return m_aElements[m_nElements - 1 - nPos];
}

LumoValue* _LumoValuePtrStack::PopTake() {
    LUMO_CHECK(size() >= 1, nullptr);
    LumoValue* value = m_aElements[--m_nElements];
    m_aElements[m_nElements] = nullptr;
    return value;
}

void _LumoValuePtrStack::Empty() {
    while (m_nElements > 0) Pop();
}

LumoDebugFrame* LumoDebugFrame::New(const ZuString& name, uint32_t word0, uint32_t word1) {
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    void* memory = gpNonGCPoolManager->Allocate(sizeof(LumoDebugFrame));
    if (!memory) return nullptr;
    LumoMemStats::CountAlloc(sizeof(LumoDebugFrame));
    return new (memory) LumoDebugFrame{name, word0, word1};
}

void LumoDebugFrame::Free(LumoDebugFrame* frame) {
    if (!frame) return;
    // The frame was built with placement new, so its name must be destroyed by hand before the
    // memory goes back.
    frame->~LumoDebugFrame();
    LumoMemStats::CountFree(sizeof(LumoDebugFrame));
    gpNonGCPoolManager->Deallocate(frame, sizeof(LumoDebugFrame));
}

void _LumoDebugStack::Init(int32_t capacity) {
    LUMO_CHECK(m_nCapacity == 0, );
    LUMO_CHECK(gLumoFuncs.pfnMemAlloc, );
    // The frames' slots come from the host directly, not from the pools.
    if (capacity > 0 && uint64_t(capacity) * sizeof(LumoDebugFrame) <= UINT32_MAX / 2)
        m_aElements = static_cast<LumoDebugFrame*>(
            gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(capacity * sizeof(LumoDebugFrame))));
    // A capacity refused by the size test above also ends here, as the array is still null.
    LUMO_CHECK(m_aElements != NULL, );
    m_nCapacity = capacity;
}

void _LumoDebugStack::Shutdown() {
    LUMO_ASSERT(m_nElements == 0);
    if (m_aElements) {
        LUMO_CHECK(gLumoFuncs.pfnMemFreeSize, );
        while (m_nElements > 0) Pop();
        // The frames were destroyed one by one above; the host only takes back raw memory.
        gLumoFuncs.pfnMemFreeSize(m_aElements, static_cast<uint32_t>(m_nCapacity * sizeof(LumoDebugFrame)));
    }
    m_nElements = 0;
    m_nCapacity = 0;
    m_aElements = nullptr;
}

_LumoDebugStack::~_LumoDebugStack() {
    if (m_aElements) Shutdown();
}

bool _LumoDebugStack::Full() {
    // Push comes here only when the stack is full, so this condition is false then and the
    // assertion serves as the report.
    LUMO_ASSERT(m_nElements < m_nCapacity);
    return false;
}

bool _LumoDebugStack::Push(LumoDebugFrame* record) {
    // A null record still pushes an empty frame, which keeps the caller's later Pop balanced. The
    // name is copied before the record is freed.
    const bool kept = record ? Push(record->name, record->nWord0, record->nWord1) : Push(ZuString(), 0, 0);
    LumoDebugFrame::Free(record);
    return kept;
}

uint32_t LumoTryRecord::Length(const uint8_t* record, uint32_t which) {
    uint32_t length;
    // Index 0 reads bytes 0 to 3 and index 1 bytes 4 to 7, copied because the record may be
    // unaligned. Lengths 30 and 12 put the second block at 20 + 30 = 50 and the third at 62.
    std::memcpy(&length, record + 4 * which, sizeof length);
    return length;
}

void LumoActionInterpreter::InitStacks(const LumoInitParms& parms) {
    stack.Init(parms.iValueStackSize);
    thisStack.Init(parms.iFrameStackSize);
    contextStack.Init(parms.iFrameStackSize);
    withStack.Init(parms.iFrameStackSize);
    debugStack.Init(parms.iFrameStackSize);
}

void LumoActionInterpreter::ShutdownStacks() {
    stack.Shutdown();
    thisStack.Shutdown();
    contextStack.Shutdown();
    withStack.Shutdown();
    debugStack.Shutdown();
    LUMO_ASSERT(mnStackFrameBase == 0);
}

void LumoActionInterpreter::SetThrownValue(LumoValue* value) {
    LUMO_CHECK(value != nullptr, );
    // This reference is given back by ClearThrownValue. Null is refused above because a null slot
    // means nothing was thrown.
    value->AddRef();
    mpThrownValue = value;
}

void LumoActionInterpreter::ClearThrownValue() {
    if (mpThrownValue) mpThrownValue->Release();
    mpThrownValue = nullptr;
}
