// Script functions' scope fields, the running call's scope and the register block.
#include "lumo/lumoscriptfunction.h"

#include "lumo/lumogc.h"

LumoFrameStack* LumoScriptFunction::spCurrentFrameStack = nullptr;
LumoScriptFunction* LumoScriptFunction::spCurrentFunction = nullptr;

LumoScriptFunction::LumoScriptFunction(uint32_t kind, LumoFrameStack* parentScope, LumoValue* parentAnim)
    : LumoObject(kind), mpParentScope(parentScope), mpParentAnim(parentAnim) {
    if (mpParentScope) mpParentScope->AddRef();
}

void LumoScriptFunction::SetCIH(LumoValue* cih) {
    if (cih) cih->AddRef();
    LumoValue* old = mpCIH;
    mpCIH = cih;
    if (old) old->Release();
}

void LumoScriptFunction::DestroyGCPointers() {
    SetCIH(nullptr);
    LumoFrameStack* scope = mpParentScope;
    mpParentScope = nullptr;
    if (scope) scope->Release();
    LumoObject::DestroyGCPointers();
}

void LumoScriptFunction::MarkReferences() {
    LumoObject::MarkReferences();
    if (mpParentScope) LumoVisitReference(this, mpParentScope, "ParentScope");
    if (mpCIH) LumoVisitReference(this, mpCIH, "CIH");
}

void LumoScriptFunction::SetCurrentFrameStack(LumoFrameStack* scope) {
    LumoFrameStack* old = spCurrentFrameStack;
    spCurrentFrameStack = scope;
    if (old) old->Release();
}

LumoValue** LumoScriptFunction::spRegBlockBase = nullptr;
int32_t LumoScriptFunction::snRegisterBlockSize = 0;
LumoValue** LumoScriptFunction::spRegBlockCurrentFrameBase = nullptr;
int32_t LumoScriptFunction::snRegBlockCurrentFrameCount = 0;

void LumoScriptFunction::InitRegisterBlock(int32_t size) {
    LUMO_CHECK(size > 0 && gpUndefinedValue != nullptr, );
    snRegisterBlockSize = size;
    spRegBlockBase = new LumoValue*[static_cast<size_t>(size)];
    for (int32_t i = 0; i < size; ++i) spRegBlockBase[i] = gpUndefinedValue;
    spRegBlockCurrentFrameBase = spRegBlockBase;
    snRegBlockCurrentFrameCount = 0;
}

void LumoScriptFunction::ShutdownRegisterBlock() {
    if (!spRegBlockBase) return;
    LUMO_ASSERT(spRegBlockCurrentFrameBase == spRegBlockBase);
    LUMO_ASSERT(snRegBlockCurrentFrameCount == 0);
    for (int32_t i = 0; i < snRegisterBlockSize; ++i) LUMO_ASSERT(spRegBlockBase[i] == gpUndefinedValue);
    delete[] spRegBlockBase;
    spRegBlockBase = nullptr;
    spRegBlockCurrentFrameBase = nullptr;
    snRegBlockCurrentFrameCount = 0;
    snRegisterBlockSize = 0;
}

LumoValue** LumoScriptFunction::PushRegisterFrame() {
    LUMO_CHECK(spRegBlockBase, nullptr);
    LUMO_CHECK(spRegBlockCurrentFrameBase, nullptr);
    LumoValue** save = spRegBlockCurrentFrameBase;
    spRegBlockCurrentFrameBase += snRegBlockCurrentFrameCount;
    snRegBlockCurrentFrameCount = 0;
    return save;
}

void LumoScriptFunction::PopRegisterFrame(LumoValue** pSaveBase) {
    LUMO_CHECK(spRegBlockBase, );
    LUMO_CHECK(pSaveBase >= spRegBlockBase && pSaveBase <= spRegBlockCurrentFrameBase, );
    for (int32_t i = 0; i < snRegBlockCurrentFrameCount; ++i) {
        LumoValue* old = spRegBlockCurrentFrameBase[i];
        spRegBlockCurrentFrameBase[i] = gpUndefinedValue;
        old->Release();
    }
    snRegBlockCurrentFrameCount = static_cast<int32_t>(spRegBlockCurrentFrameBase - pSaveBase);
    spRegBlockCurrentFrameBase = pSaveBase;
}

bool LumoScriptFunction::RegisterInWindow(uint32_t nIndex) {
    LUMO_CHECK(spRegBlockBase, false);
    LUMO_CHECK(nIndex < MAX_REGISTERS_IN_FUNCTION, false);
    LUMO_CHECK_MSG(nIndex < uint32_t(snRegisterBlockSize - (spRegBlockCurrentFrameBase - spRegBlockBase)),
                   "nIndex < ( snRegisterBlockSize - (spRegBlockCurrentFrameBase-spRegBlockBase))", false);
    return true;
}

LumoValue* LumoScriptFunction::GetRegister(uint32_t nIndex) {
    if (!RegisterInWindow(nIndex)) return gpUndefinedValue;
    LumoValue* value = spRegBlockCurrentFrameBase[nIndex];
    LUMO_CHECK_MSG(value, "spRegBlockCurrentFrameBase[nIndex]", gpUndefinedValue);
    return value;
}

void LumoScriptFunction::SetRegister(uint32_t nIndex, LumoValue* pNewValue) {
    LUMO_CHECK(pNewValue, );
    if (!RegisterInWindow(nIndex)) return;
    if (int32_t(nIndex) + 1 > snRegBlockCurrentFrameCount) snRegBlockCurrentFrameCount = int32_t(nIndex) + 1;
    LumoValue* old = spRegBlockCurrentFrameBase[nIndex];
    pNewValue->AddRef();
    spRegBlockCurrentFrameBase[nIndex] = pNewValue;
    old->Release();
}
