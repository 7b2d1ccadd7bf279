#pragma once

// Helpers of the value conversions and member lookup: the scope keywords and
// the float remainder.

#include <cstdint>

struct LumoScopeKeyword {
    const char* name;
    int32_t code;
};

enum LumoScopeCode : int32_t {
    LumoScope_target = 1,
    LumoScope_this = 2,
    LumoScope_root = 3,
    LumoScope_Key = 4,
    LumoScope_Math = 5,
    LumoScope_level0 = 6,
    LumoScope_level9 = 15,
    LumoScope_parent = 16,
    LumoScope_extern = 17,
    LumoScope_super = 18,
    LumoScope_global = 19,
    LumoScope_Mouse = 20,
    LumoScope_level10 = 21,
    LumoScope_level24 = 35,
    LumoScope_String = 36,
    LumoScope_Stage = 37,
};

// The keyword of exactly this text (case-sensitive, 3 to 8 characters), or null.
const LumoScopeKeyword* LumoFindScopeKeyword(const char* text, uint32_t length);

// The remainder of x / y computed in double precision.
double LumoFmod(float x, float y);

// A float truncated toward zero to 64 bits, low 32 bits kept; NaN, the
// infinities and values beyond the 64-bit range give 0.
int32_t LumoFloatToInt(double value);
