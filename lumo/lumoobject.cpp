// Objects: members, links, interfaces, the prototype-chain test, scopes, the
// global object and the small built-in object kinds.
#include "lumo/lumoobject.h"

#include <initializer_list>

#include "lumo/lumoarray.h"
#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoscriptfunction.h"

namespace {

const char kInterfacesName[] = "__INTERFACEs__";

// Replaces a counted pointer: the new value gains its reference before the old loses one.
template <typename T>
void ReplaceCounted(T*& slot, T* value) {
    if (value) value->AddRef();
    T* old = slot;
    slot = value;
    if (old) old->Release();
}

}  // namespace

LumoObject::LumoObject(uint32_t kind, int32_t hashSize) : LumoGCValue(kind), mHash(hashSize) {}

LumoObject::~LumoObject() = default;

void LumoObject::SetProtoOverridden(bool overridden) {
    mnFlags = overridden ? (mnFlags | kProtoOverriddenBit) : (mnFlags & ~kProtoOverriddenBit);
}

void LumoObject::SetClassFlag(bool on) { mnFlags = on ? (mnFlags | kClassBit) : (mnFlags & ~kClassBit); }

LumoValue* LumoObject::GetNativeMember(LumoValue*, const ZuString* name) {
    if (name && gpRegisterClassFunction && name->Equals("registerClass")) return gpRegisterClassFunction;
    return nullptr;
}

void LumoObject::DestroyGCPointers() {
    LumoValue::DestroyGCPointers();
    mHash.ReleaseValues();
}

void LumoObject::MarkReferences() { mHash.VisitReferences(this); }

void LumoObject::SetProto(LumoValue* value) { mHash.SetProtoLink(value); }

void LumoObject::SetInterfaces(LumoArray* interfaces, int32_t count) {
    const ZuString name(kInterfacesName);
    mHash.Set(&name, interfaces);
    mnFlags = (mnFlags & ~kInterfaceCountMask) | (static_cast<uint32_t>(count) & kInterfaceCountMask);
}

LumoArray* LumoObject::GetInterfaces(int32_t* count) {
    const int32_t n = static_cast<int32_t>(mnFlags & kInterfaceCountMask);
    if (count) *count = n;
    if (n == 0) return nullptr;
    const ZuString name("__INTERFACES__");
    LumoValue* pTmp = mHash.Lookup(&name);
    LUMO_CHECK(pTmp != NULL, nullptr);
    LUMO_CHECK(pTmp->isArray(), nullptr);
    return static_cast<LumoArray*>(pTmp);
}

bool LumoObject::IsInstanceOf(const LumoValue* prototype) {
    if (LumoWalkProtoChain(mHash.GetProtoLink(), [&](LumoValue* p) { return p == prototype; })) return true;
    int32_t count = 0;
    LumoArray* interfaces = GetInterfaces(&count);
    if (!interfaces) return false;
    for (int32_t i = 0; i < count && i < interfaces->GetLength(); ++i)
        if (interfaces->GetAt(i) == prototype) return true;
    return false;
}

LumoPrototype::LumoPrototype() : LumoObject(LumoVFT_Prototype) {}

void LumoPrototype::SetConstructor(LumoValue* constructor) { ReplaceCounted(mpConstructor, constructor); }

void LumoPrototype::DestroyGCPointers() {
    ReplaceCounted(mpConstructor, static_cast<LumoValue*>(nullptr));
    LumoObject::DestroyGCPointers();
}

void LumoPrototype::MarkReferences() {
    LumoObject::MarkReferences();
    if (mpConstructor) LumoVisitReference(this, mpConstructor, "SuperConstructor");
}

LumoFrameStack::LumoFrameStack(LumoFrameStack* parent, int32_t hashSize)
    : LumoObject(LumoVFT_FrameStack, hashSize), mpParentScope(nullptr) {
    ReplaceCounted(mpParentScope, parent);
}

void LumoFrameStack::DestroyGCPointers() {
    ReplaceCounted(mpParentScope, static_cast<LumoFrameStack*>(nullptr));
    LumoObject::DestroyGCPointers();
}

void LumoFrameStack::MarkReferences() {
    if (mpParentScope) LumoVisitReference(this, mpParentScope, "ParentScope");
    LumoObject::MarkReferences();
}

LumoFrameStack* LumoFrameStack::CreateScope(LumoScriptFunction* ctx) {
    const int32_t size = ctx && ctx->mnScopeHashSize != 0 ? ctx->mnScopeHashSize : kDefaultScopeHashSize;
    LumoFrameStack* scope = new LumoFrameStack(GetDefiningScope(ctx), size);
    LUMO_CHECK(scope != nullptr, nullptr);
    scope->AddRef();
    LumoScriptFunction::SetCurrentFrameStack(scope);
    return scope;
}

void LumoFrameStack::DefineLocal(LumoScriptFunction* ctx, const ZuString* name, LumoValue* value) {
    LumoFrameStack* scope = LumoScriptFunction::spCurrentFrameStack;
    if (!scope) scope = CreateScope(ctx);
    if (scope) scope->SetMember(name, value);
}

bool LumoFrameStack::SetIfDefined(LumoScriptFunction* ctx, const ZuString* name, LumoValue* value) {
    for (LumoFrameStack* scope = StartScope(ctx); scope; scope = scope->mpParentScope) {
        if (scope->GetOwnMember(name)) {
            scope->SetMember(name, value);
            return true;
        }
    }
    return false;
}

LumoValue* LumoFrameStack::LookupScoped(LumoScriptFunction* ctx, const ZuString* name) {
    for (LumoFrameStack* scope = StartScope(ctx); scope; scope = scope->mpParentScope)
        if (LumoValue* value = scope->GetOwnMember(name)) return value;
    return nullptr;
}

bool LumoFrameStack::HasLocal(LumoScriptFunction* ctx, const ZuString* name) {
    LumoFrameStack* scope = StartScope(ctx);
    return scope && scope->GetOwnMember(name) != nullptr;
}

LumoGlobalObject::LumoGlobalObject() : LumoObject(LumoVFT_Global, kGlobalHashSize) {}

LumoValue* LumoGlobalObject::GetNativeMember(LumoValue*, const ZuString* name) {
    LUMO_ASSERT(this == gpGlobalGlobalObject);
    if (gpGlobalExtensionObject) {
        LumoValue* extension = gpGlobalExtensionObject->GetOwnMember(name);
        if (extension && !extension->isUndefined()) return extension;
    }
    return GetOwnMember(name);
}

bool LumoGlobalObject::SetNativeMember(const ZuString* name, LumoValue* value) {
    LUMO_ASSERT(this == gpGlobalGlobalObject);
    if (gpGlobalExtensionObject && gpGlobalExtensionObject->GetOwnMember(name)) return true;
    SetMember(name, value);
    return true;
}

LumoError::LumoError(const ZuString* message) : LumoObject(LumoVFT_Error), mMessage("Error"), mName("Error") {
    if (message) mMessage = *message;
}

LumoStringObject::LumoStringObject(LumoValue* wrapped) : LumoObject(LumoVFT_StringObject), mpWrapped(nullptr) {
    ReplaceCounted(mpWrapped, wrapped);
}

LumoStringObject::~LumoStringObject() { ReplaceCounted(mpWrapped, static_cast<LumoValue*>(nullptr)); }

LumoValue* LumoStringObject::GetNativeMember(LumoValue* context, const ZuString* name) {
    if (mpWrapped)
        if (LumoValue* member = mpWrapped->GetNativeMember(context, name)) return member;
    return LumoObject::GetNativeMember(context, name);
}

void LumoTextFormatData::Init(LumoValue* fontValue, float sizeValue, int32_t colorValue, int32_t bold,
                              int32_t italic, int32_t underline, int32_t, int32_t, LumoValue* alignValue,
                              int32_t leftMarginValue, int32_t rightMarginValue, int32_t indentValue, int32_t) {
    if (fontValue && !fontValue->isUndefined()) fontValue->ToText(&font);
    size = sizeValue;
    color = colorValue;
    style = 0;
    struct Style {
        int32_t given;
        uint32_t valueBit;
        uint32_t givenBit;
    };
    for (const Style& s : {Style{bold, kBold, kBoldSet}, Style{italic, kItalic, kItalicSet},
                           Style{underline, kUnderline, kUnderlineSet}}) {
        if (s.given == 0) style |= s.givenBit;
        if (s.given == 1) style |= s.givenBit | s.valueBit;
    }
    align = kAlignUnset;
    if (alignValue && !alignValue->isUndefined()) {
        ZuString text;
        alignValue->ToText(&text);
        if (text == "left" || text == "true")
            align = kAlignLeft;
        else if (text == "center")
            align = kAlignCenter;
        else if (text == "right")
            align = kAlignRight;
    }
    leftMargin = leftMarginValue;
    rightMargin = rightMarginValue;
    indent = indentValue;
}

LumoTextFormat::LumoTextFormat(LumoValue* font, float size, int32_t color, int32_t bold, int32_t italic,
                               int32_t underline, int32_t url, int32_t target, LumoValue* align,
                               int32_t leftMargin, int32_t rightMargin, int32_t indent, int32_t leading)
    : LumoObject(LumoVFT_TextFormat) {
    mData.Init(font, size, color, bold, italic, underline, url, target, align, leftMargin, rightMargin, indent,
               leading);
}
