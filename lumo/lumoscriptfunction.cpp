// Script functions' scope fields, the running call's scope and the register block.
#include "lumo/lumoscriptfunction.h"

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoplayer.h"

using namespace LumoStream;

namespace {

// The movie a function defined in `cih` belongs to: the nearest animation or
// level instance above a character instance, else level 0.
LumoValue* MovieOf(LumoValue* cih) {
    const uint32_t kind = cih ? cih->getVtblIndex() : 0;
    if (kind >= LumoVFT_CharShapeInst && kind <= LumoVFT_CharLevelInst) {
        auto* instance = static_cast<LumoCIH*>(cih);
        if (instance->isCharacterInst())
            if (LumoCIH* movie = instance->FindAnimationRoot()) return movie;
    }
    return LumoGetLevel(0);
}

// A function holds its movie counted and with one zombie count.
void HoldMovie(LumoValue* movie) {
    if (!movie) return;
    movie->AddRef();
    if (movie->isCIH(true)) static_cast<LumoCIH*>(movie)->AddZombieRef();
}

void LetMovieGo(LumoValue* movie) {
    if (!movie) return;
    if (movie->isCIH(true)) static_cast<LumoCIH*>(movie)->DropZombieRef();
    movie->Release();
}

LumoValue* Lookup(LumoValue* context, const char* name) {
    LumoValue* value = gLumoActionInterpreter.GetVariable(context, nullptr, ZuString(name), 1, true, false);
    return value ? value : gpUndefinedValue;
}

const char* RecordText(const LumoBoundStream* stream, uint32_t offset) {
    return stream && offset ? stream->Text(offset) : "";
}

}  // namespace

LumoFrameStack* LumoScriptFunction::spCurrentFrameStack = nullptr;
LumoScriptFunction* LumoScriptFunction::spCurrentFunction = nullptr;

LumoScriptFunction::LumoScriptFunction(uint32_t kind, LumoFrameStack* parentScope, LumoValue* parentAnim)
    : LumoObject(kind), mpParentScope(parentScope), mpParentAnim(parentAnim) {
    if (mpParentScope) mpParentScope->AddRef();
    HoldMovie(mpParentAnim);
}

LumoScriptFunction::LumoScriptFunction(uint32_t kind, LumoScriptFunction* contextFunction, LumoValue* cih,
                                       bool withPrototype)
    : LumoObject(kind), mpParentScope(nullptr), mpParentAnim(nullptr) {
    LUMO_ASSERT(spRegBlockBase);
    if (contextFunction) {
        // A function defined inside a call keeps that call's scope alive.
        contextFunction->EnsureScope();
        mpParentScope = spCurrentFrameStack;
        if (mpParentScope) mpParentScope->AddRef();
    }
    SetCIH(cih ? cih : gpUndefinedValue);
    mpParentAnim = MovieOf(cih);
    HoldMovie(mpParentAnim);
    if (withPrototype) {
        auto* prototype = new LumoPrototype();
        if (prototype) {
            mHash.SetPrototypeLink(prototype);
            prototype->GetPropertyTable()->SetProtoLink(gpObjectPrototype);
        }
    }
}

LumoScriptFunction::LumoScriptFunction(const LumoScriptFunction* source, LumoValue* cih)
    : LumoObject(source->getVtblIndex()), mpParentScope(source->mpParentScope), mpParentAnim(nullptr) {
    LUMO_ASSERT(spRegBlockBase);
    if (mpParentScope) mpParentScope->AddRef();
    SetCIH(cih ? cih : gpUndefinedValue);
    mpParentAnim = MovieOf(cih);
    HoldMovie(mpParentAnim);
    mHash.SetPrototypeLink(source->mHash.GetPrototypeLink());
    mHash.SetProtoLink(source->mHash.GetProtoLink());
    mpDefinition = source->mpDefinition;
    mpStream = source->mpStream;
    if (mpStream) ++mpStream->nFunctions;
}

LumoScriptFunction::~LumoScriptFunction() {
    if (mpStream) --mpStream->nFunctions;
}

void LumoScriptFunction::DetachFrom(LumoBoundStream* stream) {
    LUMO_CHECK(stream && gpGCPoolManager, );
    for (void* item = gpGCPoolManager->FirstAllocated(); item && stream->nFunctions != 0;
         item = gpGCPoolManager->NextAllocated(item)) {
        auto* value = static_cast<LumoValue*>(item);
        const uint32_t kind = value->getVtblIndex();
        if (kind != LumoVFT_ScriptFunction1 && kind != LumoVFT_ScriptFunction2) continue;
        auto* function = static_cast<LumoScriptFunction*>(value);
        if (function->mpStream != stream) continue;
        function->mpStream = nullptr;
        function->mpDefinition = nullptr;
        function->setIsDefined(false);
        --stream->nFunctions;
    }
}

LumoScriptFunction* LumoScriptFunction::Clone(LumoValue*) {
    LUMO_REPORT("false");
    return nullptr;
}

LumoScriptFunctionByteCode::LumoScriptFunctionByteCode(const uint8_t* code, int32_t codeLength,
                                                       uint32_t constantCount, LumoValue* const* constants,
                                                       const char* name, LumoValue* cih,
                                                       LumoScriptFunction* contextFunction)
    : LumoScriptFunction(LumoVFT_ScriptFunctionByteCode, contextFunction, cih, false),
      mpCode(code),
      mnCodeLength(codeLength),
      mpName(name),
      mnConstantCount(constantCount),
      mpConstants(constants) {}

void LumoScriptFunctionByteCode::SetArgument(LumoValue*, uint32_t) { LUMO_REPORT("false"); }

LumoScriptFunction* LumoScriptFunctionByteCode::Clone(LumoValue*) {
    LUMO_REPORT("false");
    return nullptr;
}

void LumoScriptFunction::EnsureScope() {
    if (!spCurrentFrameStack) LumoFrameStack::CreateScope(this);
}

void LumoScriptFunction::SetLocal(const char* name, LumoValue* value) {
    EnsureScope();
    const ZuString key(name);
    if (spCurrentFrameStack) spCurrentFrameStack->SetMember(&key, value);
}

void LumoScriptFunction::LeaveScope() {
    mnScopeHashSize = static_cast<uint16_t>(spCurrentFrameStack->GetPropertyTable()->GetTotalSize());
    spCurrentFrameStack->Release();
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
    LumoValue* movie = mpParentAnim;
    mpParentAnim = nullptr;
    LetMovieGo(movie);
    LumoObject::DestroyGCPointers();
}

void LumoScriptFunction::MarkReferences() {
    LumoObject::MarkReferences();
    if (mpParentScope) LumoVisitReference(this, mpParentScope, "ParentScope");
    if (mpCIH) LumoVisitReference(this, mpCIH, "CIH");
    if (mpParentAnim) LumoVisitReference(this, mpParentAnim, "ParentAnim");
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

bool LumoScriptFunction::RegisterInWindow(uint32_t nIndex) {
    LUMO_CHECK(spRegBlockBase, false);
    LUMO_CHECK(nIndex < MAX_REGISTERS_IN_FUNCTION, false);
    LUMO_CHECK_MSG(nIndex < uint32_t(snRegisterBlockSize - (spRegBlockCurrentFrameBase - spRegBlockBase)), false,
                   "nIndex < ( snRegisterBlockSize - (spRegBlockCurrentFrameBase-spRegBlockBase))");
    return true;
}

LumoValue* LumoScriptFunction::GetRegister(uint32_t nIndex) {
    if (!RegisterInWindow(nIndex)) return gpUndefinedValue;
    LumoSlot& slot = RegisterSlot(nIndex);
    LUMO_CHECK_MSG(slot, gpUndefinedValue, "spRegBlockCurrentFrameBase[nIndex]");
    if (LumoSlots::IsValue(slot)) return LumoSlots::AsValue(slot);
    LumoValue* value = LumoSlots::Box(slot);
    LUMO_CHECK_MSG(value, gpUndefinedValue, "no memory for the value of a register");
    value->AddRef();
    slot = LumoSlots::OfValue(value);
    return value;
}

void LumoScriptFunction::SetRegister(uint32_t nIndex, LumoValue* pNewValue) {
    LUMO_CHECK(pNewValue, );
    SetRegisterSlot(nIndex, LumoSlots::OfValue(pNewValue));
}

LumoDefinedFunction::LumoDefinedFunction(uint32_t kind, const uint8_t* record, LumoScriptFunction* contextFunction,
                                         LumoValue* cih)
    : LumoScriptFunction(kind, contextFunction, cih, true) {
    mpDefinition = record;
    mpStream = LumoFindBoundStream(record);
    if (mpStream) ++mpStream->nFunctions;
}

const char* LumoDefinedFunction::GetName() const {
    return mpDefinition ? RecordText(mpStream, ReadU32(mpDefinition + Function1Record::kName)) : "";
}

void LumoScriptFunction1::SetArgument(LumoValue* value, uint32_t index) {
    if (!mpStream || index >= GetNumParams()) return;
    const uint32_t params = ReadU32(mpDefinition + Function1Record::kParams);
    SetLocal(RecordText(mpStream, ReadU32(mpStream->pBase + params + 4 * index)), value);
}

void LumoScriptFunction2::Preload(uint32_t flags, LumoValue* pThis) {
    LumoValue* cih = GetCIH();
    uint32_t next = 1;
    if (flags & kPreloadThis) SetRegister(next++, Lookup(cih, "this"));
    if (flags & kPreloadArguments) {
        LUMO_REPORT("false && \"Arguments Array is unsupported in Lumo at this time.\"");
        SetRegister(next++, gpUndefinedValue);
    }
    if (flags & kPreloadSuper) {
        LumoValue* super = pThis && !pThis->isUndefined() ? Lookup(pThis, "super") : gpUndefinedValue;
        SetRegister(next++, super->isUndefined() ? Lookup(cih, "super") : super);
    }
    if (flags & kPreloadRoot) SetRegister(next++, Lookup(cih, "_root"));
    if (flags & kPreloadParent) SetRegister(next++, Lookup(cih, "_parent"));
    if (flags & kPreloadGlobal) SetRegister(next++, gpGlobalGlobalObject ? gpGlobalGlobalObject : gpUndefinedValue);
}

void LumoScriptFunction2::SetArgument(LumoValue* value, uint32_t index) {
    if (!mpStream || index >= GetNumParams()) return;
    const uint8_t* param = ParamEntry(index);
    const uint32_t reg = ReadU32(param);
    if (reg == 0)
        SetLocal(RecordText(mpStream, ReadU32(param + 4)), value);
    else
        SetRegister(reg, value);
}

