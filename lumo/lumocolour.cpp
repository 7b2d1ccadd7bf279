// The Color class: construction over a stage instance and its four methods
// on the instance's colour properties and transform.
#include <cstdint>

#include "lumo/cih.h"
#include "lumo/lumoclassforms.h"
#include "lumo/lumoconvert.h"
#include "lumo/lumogc.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/stringpool.h"

namespace {

enum ColourMethod : int32_t { kSetRGB, kGetRGB, kGetTransform, kSetTransform, kColourMethods };
LumoNativeFunction* g_colourMethods[kColourMethods] = {};

// Indexes of the instance's colour transform (multipliers, then offsets,
// alpha first in each half).
constexpr int32_t kMulAlpha = 0, kMulRed = 1, kMulGreen = 2, kMulBlue = 3;
constexpr int32_t kAddAlpha = 4, kAddRed = 5, kAddGreen = 6, kAddBlue = 7;

// The Color object a method runs on; null (reported) for any other value.
LumoScriptColour* Self(LumoValue* pThis, const char* assertion) {
    const bool ok = pThis && pThis->isScriptColour();
    LUMO_ASSERT_MSG(ok, assertion);
    return ok ? static_cast<LumoScriptColour*>(pThis) : nullptr;
}

LumoCIH* Instance(LumoScriptColour* self) { return self ? static_cast<LumoCIH*>(self->GetCIH()) : nullptr; }

LumoValue* Arg0(int32_t nArgs) {
    _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;
    return nArgs > 0 && stack.GetSize() > 0 ? stack.Peek(0) : nullptr;
}

int32_t Truncated(float value) { return LumoFloatToInt(value); }

LumoValue* SetRGB(LumoValue* pThis, int32_t nArgs) {
    LumoCIH* clip = Instance(Self(pThis, "isScriptColour()"));
    // Without an argument there is no colour to set.
    LumoValue* colour = Arg0(nArgs);
    if (!clip || !colour) return gpUndefinedValue;
    const int32_t c = colour->ToNumber();
    clip->SetCachedProperty(LumoCIH::kCacheRed, static_cast<float>((c >> 16) & 255), false);
    clip->SetCachedProperty(LumoCIH::kCacheGreen, static_cast<float>((c >> 8) & 255), false);
    clip->SetCachedProperty(LumoCIH::kCacheBlue, static_cast<float>(c & 255), false);
    float* m = clip->mColour.m;
    m[kMulRed] = m[kMulGreen] = m[kMulBlue] = 0.0f;
    clip->SetChangedByScript();
    return gpUndefinedValue;
}

LumoValue* GetRGB(LumoValue* pThis, int32_t) {
    LumoCIH* clip = Instance(Self(pThis, "isScriptColour()"));
    if (!clip) return gpUndefinedValue;
    const uint32_t r = static_cast<uint32_t>(Truncated(clip->GetCachedProperty(LumoCIH::kCacheRed)));
    const uint32_t g = static_cast<uint32_t>(Truncated(clip->GetCachedProperty(LumoCIH::kCacheGreen)));
    const uint32_t b = static_cast<uint32_t>(Truncated(clip->GetCachedProperty(LumoCIH::kCacheBlue)));
    return LumoNewInteger(static_cast<int32_t>((r << 16) | (g << 8) | b));
}

// The transform's names in the order getTransform sets them, with the term
// each stands for and its scale.
struct TransformTerm {
    const char* name;
    int32_t index;
    float scale;
};
constexpr TransformTerm kGetOrder[] = {
    {"ra", kMulRed, 100.0f}, {"ga", kMulGreen, 100.0f}, {"ba", kMulBlue, 100.0f}, {"aa", kMulAlpha, 100.0f},
    {"rb", kAddRed, 255.0f}, {"gb", kAddGreen, 255.0f}, {"bb", kAddBlue, 255.0f}, {"ab", kAddAlpha, 255.0f},
};
constexpr TransformTerm kSetOrder[] = {
    {"ra", kMulRed, 100.0f},   {"rb", kAddRed, 255.0f},   {"ga", kMulGreen, 100.0f}, {"gb", kAddGreen, 255.0f},
    {"ba", kMulBlue, 100.0f},  {"bb", kAddBlue, 255.0f},  {"aa", kMulAlpha, 100.0f}, {"ab", kAddAlpha, 255.0f},
};

LumoValue* GetTransform(LumoValue* pThis, int32_t nArgs) {
    if (nArgs != 0) return gpUndefinedValue;
    LumoScriptColour* self = Self(pThis, "pTemp");
    LumoCIH* clip = Instance(self);
    LUMO_CHECK_MSG(clip, gpUndefinedValue, "pSpr");
    if (clip->isUndefined()) return gpUndefinedValue;
    LumoObject* transform = new LumoObject(LumoVFT_Object, LumoObject::kDefaultHashSize);
    if (!transform) return gpUndefinedValue;
    for (const TransformTerm& term : kGetOrder) {
        const ZuString name(term.name);
        if (LumoValue* value = LumoNewInteger(Truncated(clip->mColour.m[term.index] * term.scale)))
            transform->SetMember(&name, value);
    }
    return transform;
}

LumoValue* SetTransform(LumoValue* pThis, int32_t nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    LumoValue* param = Arg0(nArgs);
    LUMO_ASSERT_MSG(param && !param->isUndefined(), "!pParam->isUndefined()");
    LumoScriptColour* self = Self(pThis, "pTemp");
    LumoCIH* clip = Instance(self);
    LUMO_CHECK_MSG(clip, gpUndefinedValue, "pSpr");
    if (!param || !param->isObject()) return gpUndefinedValue;
    LumoObject* transform = static_cast<LumoObject*>(param);
    for (const TransformTerm& term : kSetOrder) {
        const ZuString name(term.name);
        if (LumoValue* value = transform->GetOwnMember(&name))
            clip->mColour.m[term.index] = static_cast<float>(value->ToNumber()) / term.scale;
    }
    return gpUndefinedValue;
}

constexpr LumoNativeCallback kColourCallbacks[kColourMethods] = {SetRGB, GetRGB, GetTransform, SetTransform};
constexpr int32_t kColourNames[kColourMethods] = {SC_setRGB, SC_getRGB, SC_getTransform, SC_setTransform};

}  // namespace

LumoScriptColour::LumoScriptColour(LumoValue* target) : LumoObject(LumoVFT_ScriptColour) {
    LUMO_ASSERT_MSG(target, "pMovie != NULL");
    if (!target || !target->isCIH()) return;
    LumoCIH* clip = static_cast<LumoCIH*>(target);
    if (!clip->isSpriteInstBase() && !clip->isTextInst()) return;
    clip->AddRef();
    mpCIH = clip;
}

LumoValue* LumoScriptColour::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < kColourMethods; ++i)
        if (name->EqualsNoCase(StringPool::GetString(kColourNames[i])))
            return LumoCachedMethod(g_colourMethods[i], kColourCallbacks[i]);
    return nullptr;
}

void LumoScriptColour::ReleaseStatics() { LumoReleaseCachedMethods(g_colourMethods, kColourMethods); }

void LumoScriptColour::DestroyGCPointers() {
    if (LumoValue* target = mpCIH) {
        mpCIH = nullptr;
        target->Release();
    }
    LumoObject::DestroyGCPointers();
}

void LumoScriptColour::MarkReferences() {
    LumoObject::MarkReferences();
    if (mpCIH) LumoVisitReference(this, mpCIH, "CIH");
}
