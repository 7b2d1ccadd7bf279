// Extension objects: the recorded allocation size, the member table and registration.
#include "lumo/lumoextobject.h"

#include <cstring>
#include <new>

#include "lumo/dogmaallocator.h"
#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumomemstats.h"

namespace {

// The size operator new gave the object under construction; 0 when taken.
uint32_t snRecordedSize = 0;

}  // namespace

// Because it is noexcept, a null return makes the new expression yield null without running the
// constructor, so a failed allocation leaves the recorded size untouched.
void* LumoExtObject::operator new(size_t size) noexcept {
    LUMO_CHECK(gpGCPoolManager, nullptr);
    void* memory = gpGCPoolManager->MemAlloc(static_cast<uint32_t>(size));
    if (!memory) return nullptr;
    LumoMemStats::CountGCAlloc(static_cast<uint32_t>(size));
    snRecordedSize = static_cast<uint32_t>(size);
    return memory;
}

// The destructor is virtual, so the size passed here is that of the deleted object's own class and
// matches what operator new asked the pool for.
void LumoExtObject::operator delete(void* p, size_t size) {
    if (!p) return;
    LUMO_CHECK(gpGCPoolManager, );
    LumoMemStats::CountGCFree(static_cast<uint32_t>(size));
    gpGCPoolManager->MemFree(p, static_cast<uint32_t>(size));
}

LumoExtObject::LumoExtObject(int32_t capacity) : LumoGCValue(LumoVFT_Extension), mnAllocationSize(snRecordedSize) {
    LUMO_ASSERT_MSG(snRecordedSize != 0, "an extension object is constructed right after its operator new");
    // Clearing the word lets the assertion catch the next object built without its own operator
    // new, which would otherwise take this object's size.
    snRecordedSize = 0;
    // The early returns leave the table null, so the members below test it before use.
    LUMO_CHECK(gpNonGCPoolManager, );
    void* memory = gpNonGCPoolManager->Allocate(sizeof(LumoNativeHash));
    if (!memory) return;
    LumoMemStats::CountAlloc(sizeof(LumoNativeHash));
    mpPropertyTable = new (memory) LumoNativeHash(capacity);
}

LumoExtObject::~LumoExtObject() {
    if (!mpPropertyTable) return;
    // The table was built by placement new, hence the explicit destructor call before its memory
    // goes back with the same size.
    mpPropertyTable->~LumoNativeHash();
    gpNonGCPoolManager->Deallocate(mpPropertyTable, sizeof(LumoNativeHash));
    LumoMemStats::CountFree(sizeof(LumoNativeHash));
    mpPropertyTable = nullptr;
}

uint32_t LumoExtObject::AllocationSizeOf(const LumoValue* value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The offset is added to the LumoValue address, which holds only while that base starts where
    // the LumoExtObject does.
    constexpr size_t kOffset = offsetof(LumoExtObject, mnAllocationSize);
#pragma GCC diagnostic pop
    uint32_t size;
    std::memcpy(&size, reinterpret_cast<const char*>(value) + kOffset, sizeof size);
    return size;
}

LumoValue* LumoExtObject::GetNativeMember(LumoValue*, const ZuString* name) {
    return mpPropertyTable ? mpPropertyTable->Lookup(name) : nullptr;
}

bool LumoExtObject::SetNativeMember(const ZuString* name, LumoValue* value) {
    if (mpPropertyTable) mpPropertyTable->SetIfAbsent(name, value);
    // The result is true even when the name was already present or there is no table, so it does
    // not tell whether the value was stored.
    return true;
}

void LumoExtObject::DestroyGCPointers() {
    if (mpPropertyTable) mpPropertyTable->ReleaseValues();
    LumoGCValue::DestroyGCPointers();
}

void LumoExtObject::MarkReferences() {
    if (mpPropertyTable) mpPropertyTable->VisitReferences(this);
}

void LumoExtObject::SetMember(const char* name, LumoValue* value) {
    const ZuString key(name);
    if (mpPropertyTable) mpPropertyTable->Set(&key, value);
}

bool LumoRegisterExtObject(LumoExtObject* pExtObject) {
    LUMO_CHECK(pExtObject != NULL, false);
    LUMO_CHECK(gpGlobalExtensionObject != nullptr, false);
    const ZuString sObjName(pExtObject->GetName());
    // Methods are added before the name check, so an object refused for a taken name already has
    // them.
    pExtObject->RegisterMethods();
    LUMO_CHECK_MSG(NULL == gpGlobalExtensionObject->GetOwnMember(&sObjName), false,
                   "NULL == gpGlobalExtensionObject->Lookup(&sObjName)");
    gpGlobalExtensionObject->SetMember(&sObjName, pExtObject);
    return true;
}
