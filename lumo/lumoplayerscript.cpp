// Script access from the host: calling a script function, setting and reading a variable.
#include <cstdarg>
#include <cstring>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

namespace {

// The call's texts or values live in one array of this size; one is spare.
constexpr int32_t kMaxCallParams = 32;
// Marks a caller that gave no buffer size; CopyText then copies the whole text instead of limiting
// it.
constexpr uint32_t kUnsized = UINT32_MAX;

void CopyText(LumoValue* value, char* pOut, uint32_t nOutSize) {
    if (!pOut) return;
    if (nOutSize != kUnsized) {
        // A size of 0 writes nothing at all, not even a terminator.
        if (nOutSize > 0) value->ToTextBuffer(pOut, nOutSize);
        return;
    }
    ZuString text;
    value->ToText(&text);
    // The extra byte is the terminator. The unsized entry points rely on the host's buffer holding
    // the full text plus that byte.
    std::memcpy(pOut, text.c_str(), text.GetLength() + 1);
}

LumoValue* CallContext(const char* szTarget) {
    LumoValue* level0 = LumoGetLevel(0);
    // A null or empty target means level 0 itself; other paths are resolved starting from it.
    if (!level0 || !szTarget || !*szTarget) return level0;
    return gLumoActionInterpreter.ResolveTargetPath(level0, nullptr, ZuString(szTarget));
}

// Shared body of the three call entry points. bValues tells how the variable arguments are read:
// as LumoValue pointers when true, as C strings when false, so it must match what the host passed.
void CallWith(const char* szFunction, char* pResult, uint32_t nResultSize, const char* szTarget, int32_t nNumParams,
              bool bValues, va_list args) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    // Accepts 0 to 31 parameters; 32 is refused although the array has room for it.
    LUMO_CHECK_MSG(nNumParams >= 0 && nNumParams < kMaxCallParams, ,
                   "nNumParams >= 0 && nNumParams < LUMO_ARRAYSIZE(apStrings)");
    LumoValue* context = CallContext(szTarget);
    LUMO_CHECK_MSG(context, , "pContext");
    LUMO_CHECK(szFunction, );
    LumoValue* params[kMaxCallParams];
    for (int32_t i = 0; i < nNumParams; ++i) {
        if (bValues) {
            LumoValue* value = va_arg(args, LumoValue*);
            params[i] = value ? value : gpUndefinedValue;
        } else {
            const char* text = va_arg(args, const char*);
            params[i] = LumoNewString(text ? text : "");
        }
    }
    LumoActionInterpreter& in = gLumoActionInterpreter;
    // The stack may already hold values of a running script, so everything below this mark is left
    // alone and cleanup is counted from here.
    const int32_t base = in.stack.GetSize();
    // Pushed last to first, so the first parameter ends on top: three parameters go on as 2, 1, 0.
    for (int32_t i = nNumParams - 1; i >= 0; --i) {
        if (!in.stack.Push(params[i])) {
            // Takes back the parameters already pushed, so a failed push leaves the stack as it
            // was found; pResult is not written.
            in.PopN(in.stack.GetSize() - base);
            return;
        }
    }
    // Looked up as a script's call by name looks it up, so globals answer too.
    LumoValue* function = in.GetVariable(context, nullptr, ZuString(szFunction), 1, true, false);
    if (!function) function = gpUndefinedValue;
    // Keeps the function alive through the call, in which a script may replace or delete the
    // variable that holds it.
    function->AddRef();
    LumoValue** mark = in.BeginActions();
    in.CallFunction(context, function, nNumParams);
    in.EndActions(szFunction, mark);
    function->Release();
    if (in.stack.GetSize() > base) {
        // Copied before the pop, while the stack still holds the result. With a base of 4 and one
        // result the size is 5, so one value is popped.
        CopyText(in.stack.Top(), pResult, nResultSize);
        in.PopN(in.stack.GetSize() - base);
    } else if (pResult && nResultSize > 0) {
        // The call left no value, so the host reads an empty string; kUnsized passes the size test
        // as well.
        pResult[0] = '\0';
    }
}

void GetVariableInto(const char* szPath, char* pOut, uint32_t nOutSize) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    LUMO_CHECK(szPath && pOut, );
    // Cleared first, so the host gets an empty string when there is no level 0.
    if (nOutSize > 0) pOut[0] = '\0';
    LumoCIH* level0 = LumoGetLevel(0);
    if (!level0) return;
    LumoValue* value = gLumoActionInterpreter.GetVariable(level0, nullptr, ZuString(szPath), 0, false, false);
    // An unknown variable gives the text of the undefined value, not an empty string.
    CopyText(value ? value : gpUndefinedValue, pOut, nOutSize);
}

}  // namespace

void LumoCallFunction(const char* szFunction, char* pResult, const char* szTarget, int32_t nNumParams, ...) {
    va_list args;
    va_start(args, nNumParams);
    CallWith(szFunction, pResult, kUnsized, szTarget, nNumParams, false, args);
    va_end(args);
}

void LumoCallFunctionWithValues(const char* szFunction, char* pResult, const char* szTarget, int32_t nNumParams,
                                ...) {
    va_list args;
    va_start(args, nNumParams);
    CallWith(szFunction, pResult, kUnsized, szTarget, nNumParams, true, args);
    va_end(args);
}

void LumoCallFunctionN(const char* szFunction, char* pResult, uint32_t nResultSize, const char* szTarget,
                       int32_t nNumParams, ...) {
    va_list args;
    va_start(args, nNumParams);
    CallWith(szFunction, pResult, nResultSize, szTarget, nNumParams, false, args);
    va_end(args);
}

void LumoSetVariable(const char* szPath, const char* szText) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    LUMO_CHECK(szPath, );
    LumoCIH* level0 = LumoGetLevel(0);
    if (!level0) return;
    gLumoActionInterpreter.SetVariable(level0, nullptr, ZuString(szPath), LumoNewString(szText ? szText : ""), false,
                                       false, false);
}

void LumoGetVariable(const char* szPath, char* pOut) { GetVariableInto(szPath, pOut, kUnsized); }

void LumoGetVariableN(const char* szPath, char* pOut, uint32_t nOutSize) { GetVariableInto(szPath, pOut, nOutSize); }
