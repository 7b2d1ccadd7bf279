// Int32 and UInt32 values: conversions, pushes and metamethods.
#include "framework/toolkits/lua/luaint32.h"

#include <cmath>
#include <cstdio>

#include "common/assert.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/luauserdata.h"

namespace {

// 2^63 as a double: the first value beyond the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// Truncation toward zero to 64 bits; what lies beyond clamps, NaN is 0.
uint32_t LowBitsOf(double number) {
    // NaN has to be caught first: both range tests are false for it, and casting it to an integer
    // is undefined.
    if (std::isnan(number)) return 0;
    // The clamped values keep only their low 32 bits, so 1e19 gives 4294967295, which is -1 as an
    // Int32, while -1e19 gives 0.
    if (number >= kInt64Limit) return static_cast<uint32_t>(INT64_MAX);
    if (number < -kInt64Limit) return static_cast<uint32_t>(INT64_MIN);
    // Going through 64 bits makes negative numbers wrap: -1.5 truncates to -1 and yields
    // 4294967295.
    return static_cast<uint32_t>(static_cast<int64_t>(number));
}

// Digits only, to the end; wraps in 32 bits.
bool ParseUnsigned(const char* pText, uint32_t* pValue) {
    if (*pText == '\0') return false;
    uint32_t value = 0;
    for (; *pText != '\0'; ++pText) {
        if (*pText < '0' || *pText > '9') return false;
        // Unsigned arithmetic makes the overflow well defined: "4294967301" ends up as 5.
        value = value * 10u + static_cast<uint32_t>(*pText - '0');
    }
    *pValue = value;
    return true;
}

// Leading white space, one optional minus, digits to the end; wraps in 32 bits.
bool ParseSigned(const char* pText, uint32_t* pValue) {
    if (*pText == '\0') return false;
    while (*pText == ' ' || (*pText >= '\t' && *pText <= '\r')) ++pText;
    const bool negative = *pText == '-';
    if (negative) ++pText;
    uint32_t value = 0;
    for (; *pText != '\0'; ++pText) {
        // Anything after the digits refuses the whole text, so "12.5" and "12 " do not convert,
        // although the number 12.5 does.
        if (*pText < '0' || *pText > '9') return false;
        value = value * 10u + static_cast<uint32_t>(*pText - '0');
    }
    *pValue = negative ? 0u - value : value;
    return true;
}

// What differs between the two integer types; the stored bits are uint32_t for both. pConvertError
// serves as a luaL_error format and must keep its single %s, while pDivideError is printed as
// plain text.
struct Kind {
    const char* pName;
    const char* pConvertError;
    const char* pDivideError;
    bool (*parse)(const char*, uint32_t*);
    const luaL_Reg* pMeta;
};

// Declared ahead to break a circle: the metamethod templates take these objects as arguments, and
// the objects point to the tables of those metamethods.
extern const Kind kUInt32;
extern const Kind kInt32;

uint32_t Convert(lua_State* pLuaState, int index, const Kind& kind) {
    if (auto* pValue = static_cast<uint32_t*>(LuaTestUserdata(pLuaState, index, kind.pName))) return *pValue;
    // Numbers are handled before lua_tostring is tried, because that call would turn the number on
    // the stack into a string in place.
    if (lua_type(pLuaState, index) == LUA_TNUMBER) return LowBitsOf(lua_tonumber(pLuaState, index));
    const char* pText = lua_tostring(pLuaState, index);
    // luaL_callmeta leaves its result on the stack, which keeps pText alive for parsing and for
    // the error message. It also raises the top, so callers pass positive indices, which keep
    // their meaning.
    if (pText == nullptr && luaL_callmeta(pLuaState, index, "__tostring")) pText = lua_tostring(pLuaState, -1);
    uint32_t value = 0;
    if (pText == nullptr || !kind.parse(pText, &value))
        luaL_error(pLuaState, kind.pConvertError, pText != nullptr ? pText : "<null>");
    return value;
}

void Push(lua_State* pLuaState, uint32_t value, const Kind& kind) {
    *static_cast<uint32_t*>(LuaNewUserdata(pLuaState, sizeof(uint32_t), kind.pName, kind.pMeta)) = value;
}

template <const Kind& K>
int Construct(lua_State* pLuaState) {
    Push(pLuaState, Convert(pLuaState, 1, K), K);
    return 1;
}

template <const Kind& K, uint32_t (*Op)(uint32_t, uint32_t)>
int Arithmetic(lua_State* pLuaState) {
    // Lua tries the left operand's metamethod first, so the left side decides the kind. UInt32(1)
    // + Int32(-1) converts the right side through its text "-1", which the unsigned parser refuses
    // with an error; Int32(-1) + UInt32(1) gives Int32 0.
    const uint32_t a = Convert(pLuaState, 1, K);
    const uint32_t b = Convert(pLuaState, 2, K);
    Push(pLuaState, Op(a, b), K);
    return 1;
}

uint32_t Add(uint32_t a, uint32_t b) { return a + b; }
uint32_t Sub(uint32_t a, uint32_t b) { return a - b; }
// Low 32 bits are the same for signed and unsigned products, so one function serves both kinds:
// 65536 * 65536 gives 0.
uint32_t Mul(uint32_t a, uint32_t b) { return a * b; }

template <const Kind& K>
int Divide(lua_State* pLuaState) {
    const uint32_t a = Convert(pLuaState, 1, K);
    const uint32_t b = Convert(pLuaState, 2, K);
    // Must come before either division, since an integer division by zero is undefined in C++.
    if (b == 0) luaL_error(pLuaState, "%s", K.pDivideError);
    uint32_t quotient;
    // Signedness matters for the quotient: the bits of -7 divided by 2 give -3 as Int32, truncated
    // toward zero, but 2147483644 as UInt32.
    if (&K == &kUInt32) {
        quotient = a / b;
    } else {
        const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
        // The one quotient that overflows wraps to itself rather than trap.
        quotient = sb == -1 ? 0u - a : static_cast<uint32_t>(sa / sb);
    }
    Push(pLuaState, quotient, K);
    return 1;
}

// Lua consults __eq only when both operands have the same basic type, so Int32(5) == 5 is false
// without getting here; Int32(5) == Int32(5) is true.
template <const Kind& K>
int Equal(lua_State* pLuaState) {
    lua_pushboolean(pLuaState, Convert(pLuaState, 1, K) == Convert(pLuaState, 2, K));
    return 1;
}

template <const Kind& K>
int Less(lua_State* pLuaState) {
    const uint32_t a = Convert(pLuaState, 1, K);
    const uint32_t b = Convert(pLuaState, 2, K);
    // The same bits order differently by kind: 4294967295 is the largest UInt32, but as Int32 it
    // is -1 and less than 0.
    lua_pushboolean(pLuaState, &K == &kUInt32 ? a < b : static_cast<int32_t>(a) < static_cast<int32_t>(b));
    return 1;
}

// Subtracting from 0u avoids signed overflow: -2147483648 negates to itself. Only Int32 has this
// metamethod.
int Negate(lua_State* pLuaState) {
    Push(pLuaState, 0u - Convert(pLuaState, 1, kInt32), kInt32);
    return 1;
}

template <const Kind& K>
int ToString(lua_State* pLuaState) {
    auto* pValue = static_cast<uint32_t*>(LuaTestUserdata(pLuaState, 1, K.pName));
    // Accepts a value of its own kind only and converts nothing, since Convert itself relies on
    // __tostring for foreign values.
    if (pValue == nullptr) luaL_error(pLuaState, "1st argument must be a %s.\n", K.pName);
    char text[32];
    if (&K == &kUInt32) std::snprintf(text, sizeof text, "%u", *pValue);
    else std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(*pValue));
    lua_pushstring(pLuaState, text);
    return 1;
}

const luaL_Reg kUInt32Meta[] = {{"__tostring", &ToString<kUInt32>},
                                {"__add", &Arithmetic<kUInt32, &Add>},
                                {"__sub", &Arithmetic<kUInt32, &Sub>},
                                {"__mul", &Arithmetic<kUInt32, &Mul>},
                                {"__div", &Divide<kUInt32>},
                                {"__eq", &Equal<kUInt32>},
                                {"__lt", &Less<kUInt32>},
                                {nullptr, nullptr}};
const luaL_Reg kInt32Meta[] = {{"__tostring", &ToString<kInt32>},
                               {"__unm", &Negate},
                               {"__add", &Arithmetic<kInt32, &Add>},
                               {"__sub", &Arithmetic<kInt32, &Sub>},
                               {"__mul", &Arithmetic<kInt32, &Mul>},
                               {"__div", &Divide<kInt32>},
                               {"__eq", &Equal<kInt32>},
                               {"__lt", &Less<kInt32>},
                               {nullptr, nullptr}};

const Kind kUInt32 = {"UInt32", "Could not turn '%s' into an UInt32.\n",
                      "UInt32 operator / : Tried to divide by zero.", &ParseUnsigned, kUInt32Meta};
const Kind kInt32 = {"Int32", "Could not turn '%s' into an Int32.\n", "Int32 operator / : Tried to divide by zero.",
                     &ParseSigned, kInt32Meta};

const luaL_Reg kGlobals[] = {{"UInt32", &Construct<kUInt32>}, {"Int32", &Construct<kInt32>}, {nullptr, nullptr}};

}  // namespace

uint32_t ToUInt32(lua_State* pLuaState, int index) { return Convert(pLuaState, index, kUInt32); }
// The signed kind is a reinterpretation of the same 32 bits, so UInt32 4294967295 and Int32 -1 are
// stored alike.
int32_t ToInt32(lua_State* pLuaState, int index) { return static_cast<int32_t>(Convert(pLuaState, index, kInt32)); }
void PushUInt32(lua_State* pLuaState, uint32_t value) { Push(pLuaState, value, kUInt32); }
void PushInt32(lua_State* pLuaState, int32_t value) { Push(pLuaState, static_cast<uint32_t>(value), kInt32); }

LuaInt32Library::LuaInt32Library() { LuaLibraryAdd(this); }
LuaInt32Library::~LuaInt32Library() { LuaLibraryRemove(this); }
void LuaInt32Library::Open(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaSetGlobalFunctions(pLuaState, kGlobals);
}
void LuaInt32Library::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kGlobals);
}
