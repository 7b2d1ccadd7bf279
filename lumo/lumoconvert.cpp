// Value conversions to numbers, truth values and texts, and member lookup.
#include "lumo/lumoconvert.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoarray.h"
#include "lumo/lumodate.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/stringpool.h"

namespace {

// The codes match LumoScopeCode, and a _level entry carries its number in the name, from where
// LookupKeyword reads it back. A name added here must also fit kMinKeywordLength and
// kMaxKeywordLength and begin with a character listed in LumoFindScopeKeyword, or the lookup will
// not find it.
constexpr LumoScopeKeyword kScopeKeywords[] = {
    {"_target", 1},   {"this", 2},       {"_root", 3},      {"Key", 4},        {"Math", 5},
    {"_level0", 6},   {"_level1", 7},    {"_level2", 8},    {"_level3", 9},    {"_level4", 10},
    {"_level5", 11},  {"_level6", 12},   {"_level7", 13},   {"_level8", 14},   {"_level9", 15},
    {"_parent", 16},  {"extern", 17},    {"super", 18},     {"_global", 19},   {"Mouse", 20},
    {"_level10", 21}, {"_level11", 22},  {"_level12", 23},  {"_level13", 24},  {"_level14", 25},
    {"_level15", 26}, {"_level16", 27},  {"_level17", 28},  {"_level18", 29},  {"_level19", 30},
    {"_level20", 31}, {"_level21", 32},  {"_level22", 33},  {"_level23", 34},  {"_level24", 35},
    {"String", 36},   {"Stage", 37},
};
// The limits come from the shortest and the longest name in the table, "Key" with 3 characters and
// "_level10" with 8. Texts of other lengths are turned away without a scan.
constexpr uint32_t kMinKeywordLength = 3;
constexpr uint32_t kMaxKeywordLength = 8;
constexpr size_t kLevelNamePrefix = 6;  // "_level"

// The text of a string value or of the string a String object wraps; null for other kinds.
const ZuString* StringText(LumoValue* value) {
    // Null covers both a value of another kind and a string kind that yields no LumoString, so the
    // conversions below handle the string kinds again after this helper has failed.
    LumoString* text = value->isString() ? value->AsString() : nullptr;
    return text ? &text->GetText() : nullptr;
}

// Goes by the kind alone and stays true where StringText gives null; ToBoolean needs those two
// cases apart.
bool IsStringKind(const LumoValue* value) {
    return value->getVtblIndex() == LumoVFT_StringValue || value->getVtblIndex() == LumoVFT_StringObject;
}

// At least one character must follow a lowercase "0x". "0x" alone and "0X1F" are not hex here, so
// TextToNumber reads them as decimal and gets 0.
bool IsHexText(const ZuString& text) { return text.GetLength() > 2 && text.GetAt(0) == '0' && text.GetAt(1) == 'x'; }

int32_t ClampToInt32(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t TextToNumber(const ZuString& text) {
    // strtoll stops at the first character it cannot use and saturates on overflow: "12abc" gives
    // 12, "abc" gives 0, "0x1F" gives 31, and "9999999999" is clamped to 2147483647.
    return ClampToInt32(std::strtoll(text.c_str(), nullptr, IsHexText(text) ? 16 : 10));
}

void SetConstantText(ZuString* out, int32_t constant, const char* fallback) {
    // The pool is asked only once it has buckets; without them, or with an empty entry, the
    // fallback is used. As one arm is a fresh ZuString, the conditional yields a temporary, which
    // the reference keeps alive until the function ends.
    const ZuString& pooled = StringPool::GetBucketCount() != 0 ? StringPool::GetString(constant) : ZuString();
    if (pooled.GetLength() != 0)
        *out = pooled;
    else
        *out = fallback;
}

// Accepts null, so ResolveRoot can pass the result of GetParentAnim() straight in.
bool IsDefinedCIH(LumoValue* value) { return value && value->isCIH(); }

LumoValue* ContextTop() {
    return gLumoActionInterpreter.contextStack.size() > 0 ? gLumoActionInterpreter.contextStack.Peek(0) : nullptr;
}

bool OnProtoChainOf(LumoValue* owner, LumoValue* target) {
    if (!owner || !target) return false;
    // The walk begins at the link after owner, so owner itself does not count; ResolveThis
    // compares the two for equality before it calls this.
    return LumoWalkProtoChain(LumoNextProto(owner), [&](LumoValue* p) { return p == target; });
}

// The top of the context stack may be a prototype that the real receiver inherits from. With a
// chain obj -> A -> B and B on top, obj is returned if it is the newest entry of the this stack
// or, failing that, the context. If neither leads to the top, the top itself is returned, which is
// null when the context stack is empty.
LumoValue* ResolveThis(LumoValue* context) {
    LumoValue* top = ContextTop();
    if (top == context) return context;
    _LumoValuePtrStack& thisStack = gLumoActionInterpreter.thisStack;
    if (thisStack.size() > 0) {
        LumoValue* pWithStkTop = thisStack.Peek(0);
        // An undefined entry counts as no entry, and the choice falls to the context.
        if (pWithStkTop && !pWithStkTop->isUndefined()) {
            LUMO_ASSERT(pWithStkTop != NULL);
            LUMO_ASSERT(pWithStkTop->ContainsNativeHashVirtual());
            if (top == pWithStkTop) return top;
            if (OnProtoChainOf(pWithStkTop, top)) return pWithStkTop;
        }
    }
    if (OnProtoChainOf(context, top)) return context;
    return top;
}

// Works from the top of the context stack; the context passed in is only compared with it.
LumoValue* ResolveSuper(LumoValue* context) {
    LumoValue* top = ContextTop();
    if (!top) return gpUndefinedValue;
    LumoValue* p = LumoNextProto(top);
    if (!p) return gpUndefinedValue;
    // Takes movie clip descendants that are neither the context nor accepted by isCIH(true).
    // Without the class flag the answer is the first link above top; with it, the answer is one
    // link further if that first link has a native hash.
    if (top != context && LumoValue::IsMovieClipDescendant(top) && !top->isCIH(true)) {
        if (!top->isObject() || !static_cast<LumoObject*>(top)->GetClassFlag()) return p;
        return p->ContainsNativeHashVirtual() ? LumoNextProto(p) : p;
    }
    // For a chain top -> p -> above, p is the answer when top is itself a prototype, or when p is
    // a prototype with a constructor. Otherwise it is the link above p, with undefined standing in
    // where the chain ends.
    if (top->isPrototype()) return p;
    if (p->isPrototype() && static_cast<LumoPrototype*>(p)->GetConstructor()) return p;
    LumoValue* above = LumoNextProto(p);
    return above ? above : gpUndefinedValue;
}

LumoValue* ResolveRoot(LumoValue* scope) {
    // The order matters: the scope's own clip wins over the clip of the running script function,
    // and level 0 serves only when neither is there. This way _root also resolves from a scope
    // that is no clip.
    if (IsDefinedCIH(scope)) return static_cast<LumoCIH*>(scope)->GetTop();
    LumoScriptFunction* running = LumoScriptFunction::spCurrentFunction;
    if (running && IsDefinedCIH(running->GetParentAnim()))
        return static_cast<LumoCIH*>(running->GetParentAnim())->GetTop();
    return LumoGetLevel(0);
}

LumoValue* LookupKeyword(LumoValue* context, LumoValue* scope, const LumoScopeKeyword& keyword) {
    const int32_t code = keyword.code;
    // Level codes form two blocks, 6 to 15 and 21 to 35, because other keywords hold 16 to 20. The
    // level comes from the name and not from the code: "_level12" has code 23, and its text from
    // index 6 on, "12", gives level 12.
    if ((code >= LumoScope_level0 && code <= LumoScope_level9) || (code >= LumoScope_level10 && code <= LumoScope_level24))
        return LumoGetLevel(std::atoi(keyword.name + kLevelNamePrefix));
    switch (code) {
        // Null is a final answer here: LookupMember returns it without trying members or globals.
        // The same goes for _parent on a scope that is no clip.
        case LumoScope_target: return nullptr;
        case LumoScope_this: return ResolveThis(context);
        case LumoScope_root: return ResolveRoot(scope);
        case LumoScope_Key: return gpKeyObject;
        case LumoScope_Math: return gpMathObject;
        case LumoScope_extern: return gpExternValue;
        case LumoScope_global: return gpGlobalGlobalObject;
        case LumoScope_String: return gpStringValue;
        case LumoScope_Stage: return gpStageObject;
        case LumoScope_parent: return IsDefinedCIH(scope) ? static_cast<LumoCIH*>(scope)->mpParent : nullptr;
        case LumoScope_super: return ResolveSuper(context);
        case LumoScope_Mouse: return gpUndefinedValue;
        default: break;
    }
    // Reached only by a code without a case, so a new keyword needs its case above as well as its
    // table entry.
    LUMO_REPORT("NOT_REACHED");
    return nullptr;
}

// Appends name=text& for each member the filter takes, then drops the last '&'.
template <typename Filter>
void MembersText(LumoValue* value, ZuString* out, Filter take) {
    // Cleared before the early returns, so an undefined value or one without a property table
    // gives an empty text.
    out->Clear();
    if (value->isUndefined()) return;
    LumoNativeHash* table = value->GetPropertyTable();
    if (!table) return;
    ZuString text;
    // Members a = 1 and b = 2 first build "a=1&b=2&", and the final Delete makes it "a=1&b=2".
    // Values are used without a null test, so each entry the filter takes must hold one.
    for (HashItem* item = table->FirstEntry(); item; item = table->NextEntry(item)) {
        if (!take(item->mKey, item->mValue)) continue;
        item->mValue->ToText(&text);
        out->Append(item->mKey);
        out->Append("=");
        out->Append(text);
        out->Append("&");
    }
    if (out->GetLength() != 0) out->Delete(static_cast<int32_t>(out->GetLength()) - 1, 1);
}

}  // namespace

// Every name lookup tries the keywords first: their lengths are known at compile time.
constexpr auto kScopeKeywordLengths = [] {
    // Sized from the keyword table and filled in the same order, so index i means the same keyword
    // in both arrays.
    std::array<uint8_t, std::size(kScopeKeywords)> lengths{};
    for (size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = static_cast<uint8_t>(std::char_traits<char>::length(kScopeKeywords[i].name));
    return lengths;
}();

const LumoScopeKeyword* LumoFindScopeKeyword(const char* text, uint32_t length) {
    if (!text || length < kMinKeywordLength || length > kMaxKeywordLength) return nullptr;
    // Most names are no keyword: every keyword starts with one of these.
    if (!std::strchr("_tKMesS", text[0])) return nullptr;
    // strchr also matches the end of its own list, so a text starting with a zero byte gets this
    // far and then matches no name. Lengths are compared first, which keeps memcmp inside both
    // texts; the text needs no terminator.
    for (size_t i = 0; i < kScopeKeywordLengths.size(); ++i)
        if (kScopeKeywordLengths[i] == length && kScopeKeywords[i].name[0] == text[0] &&
            std::memcmp(kScopeKeywords[i].name, text, length) == 0)
            return &kScopeKeywords[i];
    return nullptr;
}

// The result takes the sign of x, so -5.5 and 2 give -1.5. ToText uses it with a divisor of 1 to
// find floats without a fraction.
double LumoFmod(float x, float y) { return std::fmod(static_cast<double>(x), static_cast<double>(y)); }

int32_t LumoFloatToInt(double value) {
    // 2^63: the first value a 64-bit integer cannot hold.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(value > -kLimit && value < kLimit)) return 0;  // NaN fails both tests
    // The range test has to come first, because converting a double that does not fit int64_t is
    // undefined in C++. The unsigned steps then drop the upper 32 bits: 4294967301.0 becomes 5,
    // and 3000000000.0 becomes -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

// Text is tried first; the string cases in the switch are left for string kinds that yielded no
// text. Kinds without a case of their own, such as objects and functions, count as 1.
int32_t LumoValue::ToNumber() {
    if (isUndefined()) return 0;
    if (const ZuString* text = StringText(this)) return TextToNumber(*text);
    switch (getVtblIndex()) {
        case LumoVFT_StringValue:
        case LumoVFT_StringObject: return 0;
        case LumoVFT_Boolean: return AsBoolean()->GetValue() ? 1 : 0;
        case LumoVFT_Float: return LumoFloatToInt(AsFloat()->GetValue());
        case LumoVFT_Integer: return AsInteger()->GetValue();
        default: return 1;
    }
}

float LumoValue::ToFloat() {
    if (isUndefined()) return 0.0f;
    // There is no hex test as in ToNumber; the text goes to LumoAtof as it stands.
    if (const ZuString* text = StringText(this)) return static_cast<float>(LumoAtof(text->c_str()));
    switch (getVtblIndex()) {
        case LumoVFT_StringValue:
        case LumoVFT_StringObject: return 0.0f;
        case LumoVFT_Boolean: return AsBoolean()->GetValue() ? 1.0f : 0.0f;
        case LumoVFT_Integer: return static_cast<float>(AsInteger()->GetValue());
        case LumoVFT_Float: return AsFloat()->GetValue();
        default: return 1.0f;
    }
}

bool LumoValue::ToBoolean() {
    if (IsStringKind(this)) {
        const ZuString* text = StringText(this);
        if (!text) return false;
        // Movie version 7 asks only whether the text has characters, so "0" is true there. In
        // other versions the number decides: "0" and "0x0" are false, "0x10" is true.
        if (LumoGetMovieVersion() == 7) return !text->IsEmpty();
        if (IsHexText(*text)) return TextToNumber(*text) != 0;
        return LumoAtof(text->c_str()) != 0.0;
    }
    switch (getVtblIndex()) {
        case LumoVFT_Boolean: return static_cast<LumoBoolean*>(this)->GetValue();
        case LumoVFT_Float: return static_cast<LumoFloat*>(this)->GetValue() != 0.0f;
        case LumoVFT_Integer: return static_cast<LumoInteger*>(this)->GetValue() != 0;
        // Values of the remaining kinds are true unless they are the shared undefined value, which
        // is recognised by its address.
        default: return this != gpUndefinedValue;
    }
}

// Replaces what out held. Undefined and text values are settled first, and the switch then picks a
// fixed label or a formatted value by kind.
void LumoValue::ToText(ZuString* out) {
    LUMO_CHECK(out != nullptr, );
    if (isUndefined()) {
        out->Clear();
        return;
    }
    if (const ZuString* text = StringText(this)) {
        *out = *text;
        return;
    }
    const uint32_t kind = getVtblIndex();
    switch (kind) {
        // Only string kinds for which StringText found nothing arrive here.
        case LumoVFT_StringValue:
        case LumoVFT_StringObject: out->Clear(); return;
        case LumoVFT_Register: *out = "[Register]"; return;
        case LumoVFT_Boolean:
            if (AsBoolean()->GetValue())
                SetConstantText(out, SC_true, "true");
            else
                SetConstantText(out, SC_false, "false");
            return;
        case LumoVFT_Float: {
            const float f = AsFloat()->GetValue();
            // Whole floats print without decimals and others with the six digits of %f: 3.0 gives
            // "3" and 2.5 gives "2.500000".
            if (LumoFmod(f, 1.0f) == 0.0)
                out->Format("%d", LumoFloatToInt(f));
            else
                out->Format("%f", static_cast<double>(f));
            return;
        }
        case LumoVFT_Integer: out->Format("%d", AsInteger()->GetValue()); return;
        case LumoVFT_Lookup: *out = "[Lookup]"; return;
        case LumoVFT_NativeFunction:
            out->Format("[native function 0x%08x]", static_cast<LumoNativeFunction*>(this)->GetSerial());
            return;
        case LumoVFT_Extern: *out = "[Extern]"; return;
        // These kinds are cast to LumoCIH, and the stage services supply their target path as the
        // text.
        case LumoVFT_CharSpriteInst:
        case LumoVFT_CharButtonInst:
        case LumoVFT_CharTextInst:
        case LumoVFT_CharAnimationInst:
        case LumoVFT_CharLevelInst: LumoGetStageServices().GetTargetPath(static_cast<LumoCIH*>(this), out); return;
        case LumoVFT_FrameStack: *out = "[FrameStack]"; return;
        case LumoVFT_Sound: *out = "[sound]"; return;
        case LumoVFT_Array: static_cast<LumoArray*>(this)->Join(out, ","); return;
        case LumoVFT_Math:
        case LumoVFT_Key:
        case LumoVFT_Global:
        case LumoVFT_ScriptColour:
        case LumoVFT_Object:
        case LumoVFT_Mouse:
        case LumoVFT_LoadVars:
        case LumoVFT_TextFormat:
        case LumoVFT_Stage: *out = "[object Object]"; return;
        case LumoVFT_Prototype: *out = "[object (prototype)]"; return;
        case LumoVFT_Date: static_cast<const LumoDate*>(this)->ToText(out); return;
        case LumoVFT_MovieClip: *out = "[MovieClip]"; return;
        case LumoVFT_XmlNode:
        case LumoVFT_Xml:
        case LumoVFT_XmlAttributes: *out = "[object]"; return;
        case LumoVFT_Extension: *out = "[Extension]"; return;
        case LumoVFT_GlobalExtension: *out = "[GlobalExtension]"; return;
        case LumoVFT_Error: *out = static_cast<LumoError*>(this)->mMessage; return;
        case LumoVFT_ScriptFunction1:
        case LumoVFT_ScriptFunction2:
        case LumoVFT_ScriptFunctionByteCode: *out = "[function]"; return;
        // A kind without a label shows its number in hex, so kind 255 would read "[Type=0xFF]".
        default: out->Format("[Type=0x%X]", kind); return;
    }
}

// Cuts the text to fit and terminates it in either case. With size 4, "hello" becomes "hel" and
// the result is false, while "abc" fits exactly and gives true.
bool LumoValue::ToTextBuffer(char* buffer, uint32_t size) {
    LUMO_CHECK(buffer != nullptr && size > 0, false);
    ZuString text;
    ToText(&text);
    const uint32_t length = text.GetLength() < size ? text.GetLength() : size - 1;
    std::memcpy(buffer, text.c_str(), length);
    buffer[length] = '\0';
    return length == text.GetLength();
}

void LumoValue::ToVariablesText(ZuString* out) {
    LUMO_CHECK(out != nullptr, );
    // The two prototype links are left out whatever their case, as they tie objects together and
    // are not variables of the value.
    MembersText(this, out, [](const ZuString& name, LumoValue*) {
        return !name.EqualsNoCase("__proto__") && !name.EqualsNoCase("prototype");
    });
}

void LumoValue::ToUnderscoreVariablesText(ZuString* out) {
    LUMO_CHECK(out != nullptr, );
    // Names are compared with case here, unlike in ToVariablesText. The length test must precede
    // GetAt(0), since a name may be empty.
    MembersText(this, out, [](const ZuString& name, LumoValue* value) {
        return name.GetLength() > 0 && name.GetAt(0) == '_' && !name.Equals("__proto__") && !name.Equals("_type") &&
               !value->isNativeFunction();
    });
}

// Searches in a fixed order: keyword, the scope's own table, its prototype chain, the global
// extension object, the global object. The first hit wins, so a member named like a keyword is not
// reachable through this call. Null means that nothing was found.
LumoValue* LumoValue::LookupMember(const ZuString* name, LumoValue* withTarget) {
    LUMO_CHECK(name != nullptr, nullptr);
    LumoValue* scope = withTarget ? withTarget : this;
    // Keywords come before the undefined test, so they resolve even on an undefined scope. Both
    // objects are passed on because this and super work from the current value, while _root and
    // _parent work from the scope.
    if (const LumoScopeKeyword* keyword = LumoFindScopeKeyword(name->c_str(), name->GetLength()))
        return LookupKeyword(this, scope, *keyword);
    if (scope->isUndefined()) return nullptr;
    LumoNativeHash* table = scope->GetPropertyTable();
    // A button may have no table of its own at hand; the stage services are then asked for one.
    if (!table && scope->isButtonInst())
        table = LumoGetStageServices().GetButtonPropertyTable(static_cast<LumoCIH*>(scope));
    if (table) {
        LumoValue* found = table->Lookup(name);
        if (!found)
            LumoWalkProtoChain(table->GetProtoLink(), [&](LumoValue* p) {
                LumoNativeHash* t = p->ContainsNativeHashVirtual() ? p->GetPropertyTable() : nullptr;
                found = t ? t->Lookup(name) : nullptr;
                // Ends the walk on a hit, but also at the first link without a table, so links
                // beyond that one are not searched.
                return found != nullptr || t == nullptr;
            });
        if (found) return found;
    }
    if (gpGlobalExtensionObject)
        if (LumoValue* extension = gpGlobalExtensionObject->GetOwnMember(name)) return extension;
    return gpGlobalGlobalObject ? gpGlobalGlobalObject->GetOwnMember(name) : nullptr;
}

bool LumoValue::IsMovieClipDescendant(LumoValue* value) {
    if (!value || !gpGlobalGlobalObject) return false;
    // Finds a global class function by its pooled name and returns its prototype link, or null if
    // the function or its table is absent.
    auto classPrototype = [](int32_t constant) -> LumoValue* {
        LumoValue* function = gpGlobalGlobalObject->GetOwnMember(&StringPool::GetString(constant));
        LumoNativeHash* table = function ? function->GetPropertyTable() : nullptr;
        return table ? table->GetPrototypeLink() : nullptr;
    };
    LumoValue* movieClip = classPrototype(SC_movieclip);
    LumoValue* object = classPrototype(SC_object);
    if (value == movieClip) return true;
    bool found = false;
    // The walk stops at the prototype of either class, so its own result cannot tell them apart;
    // the found flag records only the movie clip one.
    LumoWalkProtoChain(LumoNextProto(value), [&](LumoValue* p) {
        if (p == movieClip) found = true;
        return p == movieClip || p == object;
    });
    return found;
}

// Returns true even when an argument or the host callback is absent, so the result does not tell
// whether anything was sent. The value crosses as text held in a local, whose pointer is valid
// only during the callback.
bool LumoExtern::SetNativeMember(const ZuString* name, LumoValue* value) {
    if (!name || !value || !gLumoFuncs.pfnSetExternVariable) return true;
    ZuString text;
    value->ToText(&text);
    gLumoFuncs.pfnSetExternVariable(name->c_str(), text.c_str());
    return true;
}
