// The temporary callback defaults, the memory bridge and the debug and
// extern-variable holders of the UI layer.

#include "lumo_layer/lumoauxcallbacks.h"

#include <cstdarg>
#include <cstdio>

#include "common/assert.h"
#include "common/debugoutput.h"
#include "lumo/lumocontainers.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/lumoexterndata.h"

namespace {

void* TempMemAlloc(uint32_t) {
    ZU_ASSERT_MSG(false, "Lumo call back function for memory allocation not implemented or assigned.");
    return nullptr;
}
void TempMemFree(void*) {
    ZU_ASSERT_MSG(false, "Lumo call back function for memory freeing not implemented or assigned.");
}
void TempMemFreeSize(void*, uint32_t) {
    ZU_ASSERT_MSG(false, "Lumo call back function for memory freeing of specified size not implemented or assigned.");
}
void TempAssertFail(const char*, const char*, int32_t) {}
void TempSetBackgroundColour(uint32_t) {}
void TempDebugPrint(const char*, ...) {}
void TempDebugAddSavedInput(const void*, uint32_t) {}
void TempDebugSetScreenGrabPending(const char*) {}
// The by-value reference is dropped on return; nothing is loaded.
void TempLoadAnimation(const char*, LumoFilePtr) {}
void TempFreeAnimation(uintptr_t) {}
void TempFreeConstantTable(void*) {}
LumoValue* TempLoadVariables(const char*) { return nullptr; }
void TempSetExternVariable(const char*, const char*) {}
LumoValue* TempGetExternVariable(const char*) { return nullptr; }
uintptr_t TempLoadTexture(uintptr_t, int32_t) { return 0; }
void TempFreeTexture(uintptr_t) {}
void TempBindTexture(uintptr_t, int32_t, uintptr_t) {}
uintptr_t TempLoadRenderingUnit(uintptr_t, int32_t) { return 0; }
void TempFreeRenderingUnit(uintptr_t) {}
void TempSetVertexMatrix(const float*) {}
void TempSetColourTransform(const float*) {}
void TempDrawRenderingUnit(uintptr_t, uintptr_t) {}
float TempGetStageHeight() { return 480.0f; }
float TempGetStageWidth() { return 640.0f; }

// Both go to the active extern data; with none, reads answer null and
// writes are dropped.
LumoExternData* ActiveExternData() {
    LumoExternCallbacks* externs = LumoExternCallbacks::GetSingletonPtr();
    return externs != nullptr ? externs->GetExternData() : nullptr;
}
LumoValue* ExternGetVariable(const char* name) {
    LumoExternData* data = ActiveExternData();
    return data != nullptr ? data->GetValue(name) : nullptr;
}
void ExternSetVariable(const char* name, const char* text) {
    if (LumoExternData* data = ActiveExternData()) data->SetValue(name, text);
}

}  // namespace

void InstallTempCallbacks() {
    LumoFuncs& f = gLumoFuncs;
    f.pfnMemAlloc = TempMemAlloc;
    f.pfnMemFree = TempMemFree;
    f.pfnMemFreeSize = TempMemFreeSize;
    f.pfnAssertFail = TempAssertFail;
    f.pfnSetBackgroundColour = TempSetBackgroundColour;
    f.pfnDebugPrint = TempDebugPrint;
    f.pfnDebugAddSavedInput = TempDebugAddSavedInput;
    f.pfnDebugSetScreenGrabPending = TempDebugSetScreenGrabPending;
    f.pfnLoadAnimation = TempLoadAnimation;
    f.pfnFreeAnimation = TempFreeAnimation;
    f.pfnFreeConstantTable = TempFreeConstantTable;
    f.pfnLoadVariables = TempLoadVariables;
    f.pfnSetExternVariable = TempSetExternVariable;
    f.pfnGetExternVariable = TempGetExternVariable;
    f.pfnLoadTexture = TempLoadTexture;
    f.pfnFreeTexture = TempFreeTexture;
    f.pfnBindTexture = TempBindTexture;
    f.pfnLoadRenderingUnit = TempLoadRenderingUnit;
    f.pfnFreeRenderingUnit = TempFreeRenderingUnit;
    f.pfnSetVertexMatrix = TempSetVertexMatrix;
    f.pfnSetColourTransform = TempSetColourTransform;
    f.pfnDrawRenderingUnit = TempDrawRenderingUnit;
    f.pfnGetStageHeight = TempGetStageHeight;
    f.pfnGetStageWidth = TempGetStageWidth;
}

void* LUMOCallback_MemAlloc(uint32_t size) {
    IAllocator* allocator = LumoAuxMemory::CurrentAllocator();
    if (allocator == nullptr) return nullptr;
    // One empty record ends the chain at once: the allocator's defaults apply.
    AllocParam params;
    return allocator->Alloc(size, &params);
}

void LUMOCallback_MemFree(void* block) {
    if (IAllocator* allocator = LumoAuxMemory::CurrentAllocator()) allocator->Free(block, 0);
}

void LUMOCallback_MemFreeSize(void* block, uint32_t size) {
    if (IAllocator* allocator = LumoAuxMemory::CurrentAllocator()) allocator->Free(block, size);
}

void LUMOCallback_AssertFail(const char* expression, const char*, int32_t) {
    DebugPrintf("LUMOCallback_AssertFail:%s \n", expression != nullptr ? expression : "");
}

void LUMOCallback_DebugPrint(const char* format, ...) {
    char buffer[LUMO_DEBUG_PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    DebugPrintf("%s", buffer);
}

LumoAuxMemory::LumoAuxMemory(IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_CHECK(m_pAllocator != 0, );
    m_pAllocator->AddRef();
    gLumoFuncs.pfnMemAlloc = LUMOCallback_MemAlloc;
    gLumoFuncs.pfnMemFree = LUMOCallback_MemFree;
    gLumoFuncs.pfnMemFreeSize = LUMOCallback_MemFreeSize;
}

LumoAuxMemory::~LumoAuxMemory() {
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    gLumoFuncs.pfnMemAlloc = nullptr;
    gLumoFuncs.pfnMemFree = nullptr;
    gLumoFuncs.pfnMemFreeSize = nullptr;
}

LumoDebugCallbacks::LumoDebugCallbacks() {
    gLumoFuncs.pfnAssertFail = LUMOCallback_AssertFail;
    gLumoFuncs.pfnDebugPrint = LUMOCallback_DebugPrint;
    gLumoFuncs.pfnDebugSetScreenGrabPending = TempDebugSetScreenGrabPending;
    gLumoFuncs.pfnDebugAddSavedInput = TempDebugAddSavedInput;
}

LumoExternCallbacks::LumoExternCallbacks() : m_pExternData(nullptr) {
    gLumoFuncs.pfnGetExternVariable = ExternGetVariable;
    gLumoFuncs.pfnSetExternVariable = ExternSetVariable;
}
