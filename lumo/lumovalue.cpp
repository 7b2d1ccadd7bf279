// The value record: construction, counting, deferred release, roots, type tests.
#include "lumo/lumovalue.h"

#include "lumo/lumomemstats.h"
#include "lumo/lumovaluepools.h"
#include "lumo/lumostring.h"

LumoValueVector* gpReleaseAtEndVector = nullptr;
bool gbInGCRelease = false;
LumoValue* gpUndefinedValue = nullptr;

void LumoValue::Init(uint32_t kind, bool deferRelease) {
    mValueBitfield = LumoValueBitfield{};
    LUMO_ASSERT(kind > LumoVFT_xxx);
    LUMO_ASSERT(kind < LumoVFT_NumVFTs);
    mValueBitfield.mnVtblIndex = kind;
    mValueBitfield.mbIsDefined = 1;
    mValueBitfield.mbDeferRelease = deferRelease;
}

LumoValue::LumoValue(uint32_t kind) {
    Init(kind, true);
    // A prototype and the first two function kinds die as soon as their last
    // reference goes, so they never wait on the list.
    if (kind != LumoVFT_Prototype && kind != LumoVFT_ScriptFunction1 && kind != LumoVFT_ScriptFunction2)
        LumoJoinReleaseList(this);
}

LumoValue::LumoValue(uint32_t kind, int32_t) { Init(kind, false); }

LumoValue::~LumoValue() { LUMO_ASSERT(IsDestroyedGC() == true); }

void* LumoValue::operator new(size_t size) noexcept {
    LUMO_CHECK(gpGCPoolManager, nullptr);
    void* memory = gpGCPoolManager->MemAlloc(static_cast<uint32_t>(size));
    if (memory) LumoMemStats::CountGCAlloc(static_cast<uint32_t>(size));
    return memory;
}

void LumoValue::operator delete(void* p, size_t size) {
    if (!p) return;
    LUMO_CHECK(gpGCPoolManager, );
    LumoMemStats::CountGCFree(static_cast<uint32_t>(size));
    gpGCPoolManager->MemFree(p, static_cast<uint32_t>(size));
}

void* LumoValue::operator new[](size_t size) noexcept {
    LUMO_ASSERT_MSG(false, "Garbage collected Objects should never be created in Arrays!!!");
    LUMO_CHECK(gLumoFuncs.pfnMemAlloc, nullptr);
    return gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(size));
}

void LumoValue::operator delete[](void* p) {
    LUMO_ASSERT_MSG(false, "Garbage collected Objects should never be created in Arrays!!!");
    if (p && gLumoFuncs.pfnMemFree) gLumoFuncs.pfnMemFree(p);
}

void* LumoPrimitive::operator new(size_t size) noexcept {
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    void* memory = gpNonGCPoolManager->Allocate(static_cast<uint32_t>(size));
    if (memory) LumoMemStats::CountAlloc(static_cast<uint32_t>(size));
    return memory;
}

void LumoPrimitive::operator delete(void* p, size_t size) {
    if (!p) return;
    LUMO_CHECK(gpNonGCPoolManager, );
    LumoMemStats::CountFree(static_cast<uint32_t>(size));
    gpNonGCPoolManager->Deallocate(p, static_cast<uint32_t>(size));
}

// Collected memory always comes marked from the value allocator; the mark is
// set again here because the record's word is rebuilt by construction.
LumoGCValue::LumoGCValue(uint32_t kind) : LumoValue(kind) { mValueBitfield.mbIsAllocated = 1; }
LumoGCValue::LumoGCValue(uint32_t kind, int32_t unused) : LumoValue(kind, unused) {
    mValueBitfield.mbIsAllocated = 1;
}

void LumoValue::setRefCount(uint32_t count) {
    LUMO_ASSERT(count <= LUMO_MAX_REFCOUNT);
    mValueBitfield.mnRefCount = count <= LUMO_MAX_REFCOUNT ? count : LUMO_MAX_REFCOUNT;
}

void LumoValue::setVtblIndex(uint32_t kind) {
    LUMO_CHECK(kind > LumoVFT_xxx, );
    LUMO_CHECK(kind < LumoVFT_NumVFTs, );
    mValueBitfield.mnVtblIndex = kind;
}

void LumoValue::SetGCRoot(int32_t nRoot) {
    LUMO_ASSERT((nRoot >= 0) && (nRoot <= MAX_GCROOT));
    mValueBitfield.mnGCRootCount = static_cast<uint32_t>(nRoot) % (MAX_GCROOT + 1);
}

void LumoValue::AddGCRoot() {
    LUMO_CHECK(mValueBitfield.mnGCRootCount < MAX_GCROOT, );
    ++mValueBitfield.mnGCRootCount;
}

void LumoValue::RemoveGCRoot() {
    LUMO_CHECK(mValueBitfield.mnGCRootCount > 0, );
    --mValueBitfield.mnGCRootCount;
}

// A count that reached the top is saturated for good: the references it lost
// track of can no longer be counted down, so releasing it would free a value
// still held. It leaks instead, reported.
void LumoValue::AddRef() {
    if (getRefCount() >= LUMO_MAX_REFCOUNT) {
        LUMO_ASSERT(false);
        return;
    }
    setRefCount(getRefCount() + 1);
}

namespace {

// Values freed at once (a full release list, or a kind that never waits)
// free what they hold from inside their own destroy. Past a few levels the
// next ones wait here instead and the outermost destroy frees them in turn,
// so a chain of values each holding the next, as long as a script makes it,
// is freed without the stack growing with its length.
constexpr uint32_t kMaxDestroyNesting = 32;
struct NestedDestroys {
    uint32_t nesting = 0;
    LumoValue** waiting = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};
NestedDestroys g_destroys;

// False when memory runs out; the caller then destroys on the spot.
bool WaitForDestroy(LumoValue* value) {
    NestedDestroys& d = g_destroys;
    if (d.count == d.capacity) {
        const uint64_t capacity = d.capacity ? uint64_t{d.capacity} * 2 : 256;
        const uint64_t bytes = capacity * sizeof(LumoValue*);
        if (bytes > UINT32_MAX / 2) return false;
        auto* grown = static_cast<LumoValue**>(LumoAllocSized(static_cast<uint32_t>(bytes)));
        if (!grown) return false;
        for (uint32_t i = 0; i < d.count; ++i) grown[i] = d.waiting[i];
        if (d.waiting) LumoFreeSized(d.waiting);
        d.waiting = grown;
        d.capacity = static_cast<uint32_t>(capacity);
    }
    d.waiting[d.count++] = value;
    return true;
}

void DestroyReleased(LumoValue* value) {
    NestedDestroys& d = g_destroys;
    if (d.nesting >= kMaxDestroyNesting && WaitForDestroy(value)) return;
    ++d.nesting;
    value->Destroy();
    if (d.nesting == 1) {
        while (d.count > 0) d.waiting[--d.count]->Destroy();
        if (d.waiting) LumoFreeSized(d.waiting);
        d.waiting = nullptr;
        d.capacity = 0;
    }
    --d.nesting;
}

}  // namespace

void LumoValue::Release() {
    uint32_t nRefCount = getRefCount();
    LUMO_CHECK(nRefCount > 0, );
    LUMO_CHECK(nRefCount < LUMO_MAX_REFCOUNT, );
    setRefCount(--nRefCount);
    if (nRefCount != 0) return;
    if (gbInGCRelease && IsCollectable()) return;
    if (getDeferRelease()) {
        if (IsReleaseAtEnd()) return;
        if (gpReleaseAtEndVector && !gpReleaseAtEndVector->IsFull()) {
            setReleaseAtEnd();
            gpReleaseAtEndVector->Add(this);
            return;
        }
    }
    DestroyReleased(this);
}

void LumoValue::Destroy() {
    OnDestroy();
    DestroyGCPointers();
    delete this;
}

void LumoValue::Delete() { delete this; }

LumoNativeHash* LumoValue::GetPropertyTable() { return nullptr; }
bool LumoValue::ContainsNativeHashVirtual() { return false; }
bool LumoValue::GetProtoOverridden() { return false; }
void LumoValue::SetProtoOverridden(bool) {}
LumoValue* LumoValue::GetNativeMember(LumoValue*, const ZuString*) { return nullptr; }
bool LumoValue::SetNativeMember(const ZuString*, LumoValue*) { return false; }
void LumoValue::OnDestroy() {}
void LumoValue::DestroyGCPointers() { setDestroyedGC(); }

bool LumoValue::isButtonInst(bool bUndefOK) const {
    return getVtblIndex() == LumoVFT_CharButtonInst && (bUndefOK || getIsDefined());
}
bool LumoValue::isConstructible() const {
    switch (getVtblIndex()) {
    case LumoVFT_StringValue: case LumoVFT_NativeFunction: case LumoVFT_Sound: case LumoVFT_Array:
    case LumoVFT_ScriptColour: case LumoVFT_Object: case LumoVFT_Date: case LumoVFT_MovieClip:
    case LumoVFT_Xml: case LumoVFT_LoadVars: case LumoVFT_TextFormat: case LumoVFT_Error:
    case LumoVFT_StringObject: case LumoVFT_ScriptFunction1: case LumoVFT_ScriptFunction2:
        return true;
    default:
        return false;
    }
}
LumoInteger* LumoValue::AsInteger() {
    LUMO_CHECK(isInteger(), nullptr);
    return static_cast<LumoInteger*>(this);
}
LumoBoolean* LumoValue::AsBoolean() {
    LUMO_CHECK(isBoolean(), nullptr);
    return static_cast<LumoBoolean*>(this);
}
LumoFloat* LumoValue::AsFloat() {
    LUMO_CHECK(isFloat(), nullptr);
    return static_cast<LumoFloat*>(this);
}

// The None value and the extern value carry the saturated count for life
// and stay off the release list.
// The None value is the undefined value: its defined bit stays clear.
LumoNone::LumoNone() : LumoPrimitive(LumoVFT_None, 0) {
    mValueBitfield.mnRefCount = LUMO_MAX_REFCOUNT;
    mValueBitfield.mbIsDefined = 0;
}
LumoExtern::LumoExtern() : LumoPrimitive(LumoVFT_Extern, 0) { mValueBitfield.mnRefCount = LUMO_MAX_REFCOUNT; }
