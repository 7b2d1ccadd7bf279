// The Math, Key, Stage, LoadVars and Error members: keyword lookups, the
// shared method values and the methods themselves.
#include "lumo/lumobuiltins.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

#include "lumo/cih.h"
#include "lumo/lumodate.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoclassforms.h"
#include "lumo/lumoclip.h"
#include "lumo/lumohost.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumorandom.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"

namespace {

// One class's methods by member id: made at the first lookup with a root
// count and one reference, so the collector never takes them.
template <size_t N>
class MethodCache {
public:
    LumoValue* Get(int32_t id, LumoNativeCallback callback) {
        // The id is checked before it indexes maSlots; one outside 0 to N - 1 gives null.
        LUMO_CHECK(id >= 0 && static_cast<size_t>(id) < N, nullptr);
        LumoNativeFunction*& slot = maSlots[id];
        if (!slot) {
            slot = new LumoNativeFunction(callback);
            // A failed allocation leaves the slot null, so the next lookup tries again.
            if (!slot) return nullptr;
            slot->SetGCRoot(1);
            slot->AddRef();
        }
        return slot;
    }
    void Release() {
        for (LumoNativeFunction*& slot : maSlots) {
            if (!slot) continue;
            LumoNativeFunction* function = slot;
            // The slot is emptied before the function is torn down, so a lookup in the meantime
            // would make a new function instead of finding the old one. It also makes a second
            // Release do nothing.
            slot = nullptr;
            function->DestroyGCPointers();
            function->Release();
        }
    }

private:
    LumoNativeFunction* maSlots[N] = {};
};

// The 19 here, in kMathArity and in the integer sequence of LumoMathObj::GetNativeMember belong
// together; a new Math id has to raise all three.
MethodCache<19> g_mathMethods;
MethodCache<8> g_keyMethods;  // ids 100..107 at 0..7
// Indexed by the keyword codes 0 to 7. Codes 6 and 8 are answered as plain values in
// GetNativeMember and do not reach this cache.
MethodCache<8> g_loadVarsMethods;
MethodCache<1> g_errorMethods;

// The arguments of a native call are read from the interpreter's own stack, the first one on top.
_LumoBasePtrStack& Stack() { return gLumoActionInterpreter.stack; }

// Argument i of a call with n arguments; null when the call has fewer, so
// nothing below the call's own arguments is read.
LumoValue* Arg(int32_t i, int32_t nArgs) {
    return i < nArgs && i < Stack().GetSize() ? Stack().Peek(i) : nullptr;
}

// ---- Math ----------------------------------------------------------------

float FloatArg(int32_t i) { return Stack().Peek(i)->ToFloat(); }

// Halves away from zero in single precision; NaN and results outside 32 bits
// give the lowest integer.
int32_t RoundAwayFromZero(float x) {
    // Adding the half toward the value's own sign and then truncating rounds halves outward: 2.5
    // becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
    const float y = x > 0.0f ? x + 0.5f : x - 0.5f;
    // Written as a negated range test because every comparison with NaN is false, which sends NaN
    // down this path too. The test must precede the cast, since converting a float outside the
    // range of int32_t is undefined behaviour in C++.
    if (!(y > -2147483648.0f && y < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(y);
}

// Arguments each Math id needs. MathMethod peeks without further checks once this count is met, so
// an entry that is too low would let it read below the call's own arguments.
constexpr int32_t kMathArity[19] = {0, 1, 1, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 1, 1};

// A native callback is not told which member it was called as, so each id gets its own
// instantiation and the switch runs on a compile-time constant.
template <int32_t Id>
LumoValue* MathMethod(LumoValue*, int32_t nArgs) {
    const int32_t need = kMathArity[Id];
    // Too few arguments give undefined; surplus ones are ignored.
    if (nArgs < need || Stack().GetSize() < need) return gpUndefinedValue;
    switch (Id) {
        case 1: return LumoNewFloat(std::sin(FloatArg(0)));
        case 2: return LumoNewFloat(std::cos(FloatArg(0)));
        // The first argument is y and the second x, as in std::atan2.
        case 3: return LumoNewFloat(std::atan2(FloatArg(0), FloatArg(1)));
        case 4: return LumoNewInteger(RoundAwayFromZero(FloatArg(0)));
        case 5:
        case 6: {
            const float a = FloatArg(0), b = FloatArg(1);
            // Both comparisons are strict, so a tie takes the second argument. NaN on either side
            // also makes them false, and the second argument is the result whatever it is.
            const bool first = Id == 5 ? a < b : a > b;
            return LumoNewFloat(Stack().Peek(first ? 0 : 1)->ToFloat());
        }
        case 7: {
            LumoValue* x = Stack().Peek(0);
            // Integers stay integers; everything else is answered as a float.
            if (x->isInteger()) {
                const uint32_t n = static_cast<uint32_t>(x->ToNumber());
                // Negation is done on the unsigned value, where it wraps. The lowest 32-bit
                // integer therefore comes back unchanged instead of overflowing a signed negation.
                return LumoNewInteger(static_cast<int32_t>(static_cast<int32_t>(n) < 0 ? 0u - n : n));
            }
            return LumoNewFloat(std::fabs(x->ToFloat()));
        }
        case 8: return LumoNewFloat(std::acos(FloatArg(0)));
        case 9: return LumoNewFloat(std::asin(FloatArg(0)));
        case 10: return LumoNewFloat(std::atan(FloatArg(0)));
        case 11: return LumoNewFloat(std::ceil(FloatArg(0)));
        case 12: return LumoNewFloat(std::exp(FloatArg(0)));
        case 13: return LumoNewFloat(std::floor(FloatArg(0)));
        case 14: return LumoNewFloat(std::log(FloatArg(0)));
        case 15: return LumoNewFloat(std::pow(FloatArg(0), FloatArg(1)));
        // The divisor is 2 to the power of 32, so a draw of 2147483648 gives 0.5. Dividing as long
        // double postpones the rounding to float until the quotient is formed.
        case 16: return LumoNewFloat(static_cast<float>(static_cast<long double>(LumoRandom::Next()) / 4294967296.0L));
        case 17: return LumoNewFloat(std::sqrt(FloatArg(0)));
        case 18: return LumoNewFloat(std::tan(FloatArg(0)));
        default: return gpUndefinedValue;
    }
}

// Expands the id sequence into a table holding one MathMethod instantiation per id. The id must
// already lie inside the table, because it is indexed before MethodCache::Get runs its own range
// check.
template <int32_t... Ids>
constexpr LumoNativeCallback MathCallback(int32_t id, std::integer_sequence<int32_t, Ids...>) {
    constexpr LumoNativeCallback table[] = {MathMethod<Ids>...};
    return table[id];
}

// ---- Key -----------------------------------------------------------------

// Codes below 20: the pad buttons' codes (-1 where a code has no key).
constexpr int32_t kLowCodes[20] = {-1, 37, 39, 36, 35, 45, 46, -1, 8, -1, -1, -1, -1, 13, 38, 40, 33, 34, 9, 27};
// Indexed by the keyword codes below kKeyMethodBase. The values use the same numbering as
// TranslateCode, so a script can compare a constant with getCode or pass it to isDown: entry 11 is
// 37, which is also what low code 1 translates to.
constexpr int32_t kKeyConstants[19] = {0, 8, 20, 17, 46, 40, 35, 13, 27, 36, 45, 37, 34, 33, 39, 16, 32, 9, 38};
// Keyword codes below this are constants; from it on they are methods, at slot code - 100.
constexpr int32_t kKeyMethodBase = 100;

// Bits 0 and 1 of the word hold the event type, bits 2 to 9 the controller and bits 17 up the
// code. Type 1, controller 2 and code 13 make 1 + 8 + 1703936 = 1703945. Without a pool the word
// is 0, which the readers below treat as no event.
uint32_t InputWord() { return gpPool ? gpPool->nCurrentInputWord : 0; }
uint32_t EventType(uint32_t word) { return word & 3u; }
int32_t EventController(uint32_t word) { return static_cast<int32_t>((word >> 2) & 0xFFu); }
uint32_t EventCode(uint32_t word) { return word >> 17; }

// Looks at the current input word alone and keeps no record of held keys. The code in the word is
// translated but the argument is not: for the character code 97 the translation is 65, so
// isDown(65) is true and isDown(97) is false.
LumoValue* KeyIsDown(LumoValue*, int32_t nArgs) {
    const uint32_t word = InputWord();
    LumoValue* code = Arg(0, nArgs);
    if (!code || EventType(word) != 1) return LumoNewBoolean(false);
    return LumoNewBoolean(LumoKeyObj::TranslateCode(EventCode(word)) == code->ToNumber());
}

LumoValue* KeyIsToggled(LumoValue*, int32_t) {
    LUMO_ASSERT_MSG(false, "false");
    return LumoNewBoolean(false);
}

// The event type is not looked at. With no current input the code is 0, which kLowCodes turns into
// -1.
LumoValue* KeyGetCode(LumoValue*, int32_t) {
    return LumoNewInteger(LumoKeyObj::TranslateCode(EventCode(InputWord())));
}

// Controller numbers are stored 2 higher than scripts see them, so a stored 2 reads as 0 and an
// empty word as -2.
LumoValue* KeyGetController(LumoValue*, int32_t) { return LumoNewInteger(EventController(InputWord()) - 2); }

LumoValue* KeyGetAscii(LumoValue*, int32_t) {
    const uint32_t word = InputWord();
    const uint32_t code = EventCode(word);
    // Controller 0 reports its code untouched; for the others, codes below 20 go through
    // kLowCodes. Unlike TranslateCode, letters keep their case here, so 97 stays 97.
    if (EventController(word) == 0) return LumoNewInteger(static_cast<int32_t>(code));
    return LumoNewInteger(code < 20 ? kLowCodes[code] : static_cast<int32_t>(code));
}

// The argument a listener call takes: exactly one, defined.
LumoValue* ListenerArg(int32_t nArgs) {
    LumoValue* listener = nArgs == 1 ? Arg(0, nArgs) : nullptr;
    return listener && !listener->isUndefined() ? listener : nullptr;
}

LumoValue* KeyAddListener(LumoValue*, int32_t nArgs) {
    LumoValue* listener = ListenerArg(nArgs);
    if (!listener || !gpPool) return gpUndefinedValue;
    // An instance being removed would only be dropped again at its removal.
    if (listener->isCIH() && static_cast<LumoCIH*>(listener)->GetRemovalState() != 0) return gpUndefinedValue;
    // Adding the same listener again changes nothing, so one removal is enough to take it out.
    if (!gpPool->listenerSet.Contains(listener)) gpPool->listenerSet.Insert(listener);
    return gpUndefinedValue;
}

// The result tells whether the listener was registered: removing it a second time gives false.
LumoValue* KeyRemoveListener(LumoValue*, int32_t nArgs) {
    LumoValue* listener = ListenerArg(nArgs);
    if (!listener || !gpPool || !gpPool->listenerSet.Contains(listener)) return LumoNewBoolean(false);
    gpPool->listenerSet.Remove(listener);
    return LumoNewBoolean(true);
}

void SetNamed(LumoObject* object, const char* name, LumoValue* value) {
    const ZuString key(name);
    // A value that could not be made leaves the member unset.
    if (value) object->SetMember(&key, value);
}

LumoValue* KeyGetAnalogStickInfo(LumoValue*, int32_t) {
    LumoObject* info = new LumoObject(LumoVFT_Object, LumoObject::kDefaultHashSize);
    if (!info) return gpUndefinedValue;
    const uint32_t word = InputWord();
    // The controller is set in every case, with -2 when there is no event. The axis values are
    // added only for a stick event, so a script may receive an object without them.
    SetNamed(info, "controller", LumoNewInteger(word ? EventController(word) - 2 : -2));
    if (word == 0 || !gpPool) return info;
    const uint32_t code = EventCode(word);
    const bool analog =
        EventType(word) == 1 && (code == LumoInputType_LeftAnalogStick || code == LumoInputType_RightAnalogStick);
    LUMO_ASSERT_MSG(analog, "INPUT_IS_ANALOG(&gLumoActionInterpreter.input)");
    if (!analog) return info;
    // The code picks which stick's values are read; they come from the pool and not from the input
    // word, which has just the code.
    const LumoAnimationPoolData::Stick& stick =
        code == LumoInputType_LeftAnalogStick ? gpPool->leftStick : gpPool->rightStick;
    SetNamed(info, "fXAxisValue", LumoNewFloat(stick.fValue1));
    SetNamed(info, "fYAxisValue", LumoNewFloat(stick.fValue2));
    return info;
}

// Ordered by keyword code minus kKeyMethodBase; moving an entry would attach a method to another
// name.
constexpr LumoNativeCallback kKeyCallbacks[8] = {KeyIsDown,         KeyIsToggled,      KeyGetCode,
                                                 KeyGetController,  KeyAddListener,    KeyRemoveListener,
                                                 KeyGetAnalogStickInfo, KeyGetAscii};

// ---- LoadVars --------------------------------------------------------------

constexpr const char kFormContentType[] = "application/x-www-form-urlencoded";

// The LoadVars object a method runs on; null (reported) for any other kind,
// so nothing is written into an object that has no such fields.
LumoLoadVars* Self(LumoValue* pThis) {
    const bool ok = pThis && pThis->isLoadVars();
    LUMO_ASSERT_MSG(ok, "isLoadVars()");
    return ok ? static_cast<LumoLoadVars*>(pThis) : nullptr;
}

void ArgText(int32_t i, int32_t nArgs, ZuString* out) {
    // A missing argument leaves the text as the caller prepared it.
    if (LumoValue* value = Arg(i, nArgs)) value->ToText(out);
}

// Every own member goes before a load; the class links stay.
void RemoveOwnMembers(LumoNativeHash* table) {
    for (HashItem* item = table->FirstEntry(); item;) {
        // The next entry and a copy of the key are taken first, because the item may be gone once
        // Set has run, and Set must not be handed a key that lives inside the item it removes.
        HashItem* next = table->NextEntry(item);
        const ZuString name = item->mKey;
        table->Set(&name, nullptr);
        item = next;
    }
}

LumoValue* LoadVarsLoad(LumoValue* pThis, int32_t nArgs) {
    LumoLoadVars* self = Self(pThis);
    if (!self) return LumoNewBoolean(false);
    // Cleared before the arguments are checked, so a call that fails also ends with the object
    // marked as not loaded.
    self->mbLoaded = 0;
    if (nArgs != 1 || !Arg(0, nArgs)) return LumoNewBoolean(false);
    ZuString url;
    ArgText(0, nArgs, &url);
    LumoNativeHash* table = self->GetPropertyTable();
    if (!table) return LumoNewBoolean(false);
    // Checked before the members are removed; when the host offers no loader, the object keeps
    // what it had.
    LUMO_CHECK_MSG(gLumoFuncs.pfnLoadVariables, LumoNewBoolean(false), "gLumoFuncs.pfnLoadVariables");
    RemoveOwnMembers(table);
    LoadVariables(self, nullptr, url.c_str());
    // Set as soon as LoadVariables returns; scripts read it through the member with code 6.
    self->mbLoaded = 1;
    return LumoNewBoolean(true);
}

// Turns the object's variables into text and passes them to the host. The result is false only
// when the host has no such function; load is 0 for send and 1 for sendAndLoad.
bool SendVariables(LumoLoadVars* self, const ZuString& url, const char* target, const ZuString& method,
                   int32_t load) {
    ZuString variables;
    self->ToVariablesText(&variables);
    LUMO_CHECK_MSG(gLumoFuncs.pfnSendVariables, false, "gLumoFuncs.pfnSendVariables");
    gLumoFuncs.pfnSendVariables(url.c_str(), target, method.c_str(), variables.c_str(), load);
    return true;
}

LumoValue* LoadVarsSend(LumoValue* pThis, int32_t nArgs) {
    LumoLoadVars* self = Self(pThis);
    // Takes one to three arguments: the address, the target and the method. The last two may be
    // left out.
    if (!self || nArgs < 1 || nArgs > 3 || !Arg(0, nArgs)) return LumoNewBoolean(false);
    ZuString url, target, method;
    ArgText(0, nArgs, &url);
    ArgText(1, nArgs, &target);
    ArgText(2, nArgs, &method);
    return LumoNewBoolean(SendVariables(self, url, target.c_str(), method, 0));
}

LumoValue* LoadVarsSendAndLoad(LumoValue* pThis, int32_t nArgs) {
    LumoLoadVars* self = Self(pThis);
    if (!self) return LumoNewBoolean(false);
    self->mbLoaded = 0;
    if (nArgs < 1 || nArgs > 3 || !Arg(0, nArgs)) return LumoNewBoolean(false);
    ZuString url, method;
    ArgText(0, nArgs, &url);
    ArgText(2, nArgs, &method);
    // Without a target object the reply comes back into this object.
    LumoValue* target = Arg(1, nArgs);
    if (!target || target->isUndefined()) target = self;
    // The loader is checked before anything is sent, so no request goes out whose reply could not
    // be taken in.
    LUMO_CHECK_MSG(gLumoFuncs.pfnLoadVariablesNULL, LumoNewBoolean(false), "gLumoFuncs.pfnLoadVariablesNULL");
    // Sending has to come before RemoveOwnMembers, because the variables sent are the members that
    // call removes.
    if (!SendVariables(self, url, "", method, 1)) return LumoNewBoolean(false);
    LumoNativeHash* table = self->GetPropertyTable();
    if (!table) return LumoNewBoolean(false);
    // The target may be held by nothing but a member of this object, and that member is about to
    // be removed. The extra reference keeps it alive until LoadVariables is done.
    target->AddRef();
    RemoveOwnMembers(table);
    LoadVariables(target, nullptr, nullptr);
    target->Release();
    // The flag belongs to the object the method was called on, even when the reply goes into
    // another target.
    self->mbLoaded = 1;
    return LumoNewBoolean(true);
}

template <bool Total>
LumoValue* LoadVarsBytes(LumoValue* pThis, int32_t) {
    if (!Self(pThis)) return LumoNewBoolean(false);
    // Total selects the host function at compile time, giving two callbacks from one body. When
    // the host lacks the function, the answer is 0.0.
    int32_t (*host)(const char*, int32_t) = Total ? gLumoFuncs.pfnGetBytesTotal : gLumoFuncs.pfnGetBytesLoaded;
    LUMO_CHECK_MSG(host, LumoNewFloat(0.0f), Total ? "gLumoFuncs.pfnGetBytesTotal" : "gLumoFuncs.pfnGetBytesLoaded");
    return LumoNewFloat(static_cast<float>(host(nullptr, 3)));
}

// The own members as name=value pairs (LoadVars and Error alike).
LumoValue* VariablesTextMethod(LumoValue* pThis, int32_t) {
    ZuString text;
    // A null object yields the text as constructed, so the caller still receives a string value.
    if (pThis) pThis->ToVariablesText(&text);
    LumoValue* value = LumoNewString(text.c_str());
    return value ? value : gpUndefinedValue;
}

LumoValue* LoadVarsToString(LumoValue* pThis, int32_t nArgs) {
    // The same text as VariablesTextMethod, but an object of another kind gets false, where Error
    // uses that method without such a test.
    if (!Self(pThis)) return LumoNewBoolean(false);
    return VariablesTextMethod(pThis, nArgs);
}

// Indexed by keyword code. Entries 0 and 6 are null; code 6 is the loaded flag, which
// GetNativeMember answers itself.
constexpr LumoNativeCallback kLoadVarsCallbacks[8] = {nullptr,           LoadVarsLoad,        LoadVarsSend,
                                                      LoadVarsSendAndLoad, LoadVarsBytes<true>, LoadVarsBytes<false>,
                                                      nullptr,           LoadVarsToString};

LumoValue* NewText(const ZuString& text) {
    LumoValue* value = LumoNewString(text.c_str());
    // If the string cannot be made the script sees undefined, which keeps null free to mean that a
    // member was not found.
    return value ? value : gpUndefinedValue;
}

// ---- Error -----------------------------------------------------------------

enum class ErrorMember { None, Message, Name, ToString };

// The exact member names; a name equal to one only without regard to case is reported.
ErrorMember FindErrorMember(const ZuString& name, bool withToString) {
    struct Entry {
        const char* name;
        ErrorMember member;
    };
    static constexpr Entry kMembers[] = {
        {"message", ErrorMember::Message}, {"name", ErrorMember::Name}, {"toString", ErrorMember::ToString}};
    // All exact names are tried before any comparison without case. withToString is false for
    // writes, so toString can be read but not assigned.
    for (const Entry& entry : kMembers)
        if ((withToString || entry.member != ErrorMember::ToString) && name.Equals(entry.name)) return entry.member;
    // This pass only reports: "Message" is logged and asserted on, and the result is still None.
    for (const Entry& entry : kMembers) {
        if ((!withToString && entry.member == ErrorMember::ToString) || !name.EqualsNoCase(entry.name)) continue;
        LumoDebugPrintf(3, "LumoError: Incorrect case for '%s'.\n", name.c_str());
        LUMO_ASSERT_MSG(false, "0");
        break;
    }
    return ErrorMember::None;
}

}  // namespace

// Call it after the exact lookup has failed, since an exact match also passes EqualsNoCase and
// would be reported. The format must take one string, the name. True means that a report was made.
bool LumoReportIncorrectCase(const LumoKeywordTable& table, const ZuString& name, const char* format) {
    for (uint32_t i = 0; i < table.Count(); ++i) {
        if (!name.EqualsNoCase(table[i].name)) continue;
        LumoDebugPrintf(3, format, name.c_str());
        LUMO_ASSERT_MSG(false, "0");
        return true;
    }
    return false;
}

// ---- member lookups ----------------------------------------------------------

LumoValue* LumoMathObj::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name) return nullptr;
    // A hit returns the shared function for that id, so repeated lookups of one name give the same
    // value.
    if (const LumoKeyword* hit = gLumoMathKeywords.Lookup(name->c_str(), name->GetLength()))
        return g_mathMethods.Get(hit->code,
                                 MathCallback(hit->code, std::make_integer_sequence<int32_t, 19>{}));
    LumoReportIncorrectCase(gLumoMathKeywords, *name, "LumoMathObj: Incorrect case for '%s'.\n");
    return nullptr;
}

void LumoMathObj::ReleaseStatics() { g_mathMethods.Release(); }

// Printable codes 32 to 126 stay as they are, except that lower-case letters become capitals: 97
// gives 65. Codes below 20 go through kLowCodes, where -1 marks a code without a key, and the rest
// pass unchanged.
int32_t LumoKeyObj::TranslateCode(uint32_t code) {
    if (code >= 32 && code <= 126) return code >= 'a' && code <= 'z' ? static_cast<int32_t>(code - 'a' + 'A')
                                                                       : static_cast<int32_t>(code);
    return code < 20 ? kLowCodes[code] : static_cast<int32_t>(code);
}

LumoValue* LumoKeyObj::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name || !isKey()) return nullptr;
    const LumoKeyword* hit = gLumoKeyKeywords.Lookup(name->c_str(), name->GetLength());
    if (!hit) return nullptr;
    // Constants are made as new integers on each read; methods come from the cache.
    if (hit->code < kKeyMethodBase) return LumoNewInteger(kKeyConstants[hit->code]);
    const int32_t slot = hit->code - kKeyMethodBase;
    return g_keyMethods.Get(slot, kKeyCallbacks[slot]);
}

void LumoKeyObj::ReleaseStatics() { g_keyMethods.Release(); }

LumoValue* LumoStageObj::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name) return nullptr;
    const LumoKeyword* hit = gLumoStageKeywords.Lookup(name->c_str(), name->GetLength());
    if (!hit) {
        LumoReportIncorrectCase(gLumoStageKeywords, *name, "LumoStageObj: Incorrect case for '%s'.\n");
        return nullptr;
    }
    switch (hit->code) {
        // These two names are known but have no value here, so they read as undefined without the
        // report an unknown spelling would get.
        case 1:
        case 4: return gpUndefinedValue;
        case 2:
            // The size is asked of the host at every read and not stored; without the host
            // function it is 0.0.
            LUMO_CHECK_MSG(gLumoFuncs.pfnGetStageHeight, LumoNewFloat(0.0f), "gLumoFuncs.pfnGetStageHeight");
            return LumoNewFloat(gLumoFuncs.pfnGetStageHeight());
        case 3:
            LUMO_CHECK_MSG(gLumoFuncs.pfnGetStageWidth, LumoNewFloat(0.0f), "gLumoFuncs.pfnGetStageWidth");
            return LumoNewFloat(gLumoFuncs.pfnGetStageWidth());
        case 100: LUMO_ASSERT_MSG(false, "false && \"addListener is not supported yet\""); return nullptr;
        case 101: LUMO_ASSERT_MSG(false, "false && \"removeListener is not support yet\""); return nullptr;
        default: return nullptr;
    }
}

LumoValue* LumoLoadVars::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name) return nullptr;
    const LumoKeyword* hit = gLumoLoadVarsKeywords.Lookup(name->c_str(), name->GetLength());
    if (!hit) {
        LumoReportIncorrectCase(gLumoLoadVarsKeywords, *name, "LumoLoadVars: Incorrect case for '%s'.\n");
        return nullptr;
    }
    switch (hit->code) {
        case 6: return LumoNewBoolean(mbLoaded != 0);
        case 8: return NewText(ZuString(kFormContentType));
        // The code indexes both the callback table and the cache, so keyword codes that get this
        // far must lie within 0 to 7.
        default: return g_loadVarsMethods.Get(hit->code, kLoadVarsCallbacks[hit->code]);
    }
}

void LumoLoadVars::ReleaseStatics() { g_loadVarsMethods.Release(); }

LumoValue* LumoError::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name) return nullptr;
    switch (FindErrorMember(*name, true)) {
        case ErrorMember::Message: return NewText(mMessage);
        case ErrorMember::Name: return NewText(mName);
        // The single cached method, at slot 0. It is shared by all Error objects and learns which
        // one it runs on from its first parameter.
        case ErrorMember::ToString: return g_errorMethods.Get(0, VariablesTextMethod);
        case ErrorMember::None: break;
    }
    return nullptr;
}

bool LumoError::SetNativeMember(const ZuString* name, LumoValue* value) {
    if (!name || !value) return false;
    switch (FindErrorMember(*name, false)) {
        // The value is turned into text when it is assigned, so a number stored in message reads
        // back as a string.
        case ErrorMember::Message: value->ToText(&mMessage); return true;
        case ErrorMember::Name: value->ToText(&mName); return true;
        default: return false;
    }
}

void LumoError::ReleaseStatics() { g_errorMethods.Release(); }

// The cached functions carry a root count that keeps the collector off them, so they live until
// they are let go here. The caches built on MethodCache refill themselves: a lookup after this
// call makes new functions, which need another release.
void LumoReleaseBuiltinStatics() {
    LumoMathObj::ReleaseStatics();
    LumoKeyObj::ReleaseStatics();
    LumoLoadVars::ReleaseStatics();
    LumoSound::ReleaseStatics();
    ReleaseMethodValues();
    LumoScriptColour::ReleaseStatics();
    LumoXml::ReleaseStatics();
    ReleaseXmlNodeMethods();
    LumoError::ReleaseStatics();
    LumoDate::ReleaseStatics();
}
