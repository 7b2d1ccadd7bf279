#pragma once

// The constant names and the interned string constants of action streams.
//
// The 178 constants (`SC_` followed by the text) let native code compare
// member names without building strings; they are valid between `Init` and
// `Shutdown` and sorted case-insensitively. Interning hands out one shared
// string value per distinct text (case-sensitive) and counts its users in the
// value's collector root count; an entry whose count reaches 127 stays until
// `Shutdown`. The pool keeps statistics of the memory that sharing saves.
// Player thread only; failures are development assertions.

#include <cstdint>

#include "lumo/string/zustring.h"

class LumoString;

enum StringPoolConstant : int32_t {
    SC___proto__,
    SC__alpha,
    SC__currentframe,
    SC__down,
    SC__droptarget,
    SC__focusrect,
    SC__framesloaded,
    SC__global,
    SC__height,
    SC__highquality,
    SC__left,
    SC__name,
    SC__quality,
    SC__right,
    SC__rotation,
    SC__soundbuftime,
    SC__target,
    SC__totalframes,
    SC__type,
    SC__up,
    SC__url,
    SC__visible,
    SC__width,
    SC__x,
    SC__xmouse,
    SC__xscale,
    SC__y,
    SC__ymouse,
    SC__yscale,
    SC_aa,
    SC_ab,
    SC_abs,
    SC_acos,
    SC_Array,
    SC_asin,
    SC_atan,
    SC_atan2,
    SC_ba,
    SC_bb,
    SC_boolean,
    SC_ceil,
    SC_center,
    SC_charAt,
    SC_charCodeAt,
    SC_Color,
    SC_concat,
    SC_contentType,
    SC_controller,
    SC_cos,
    SC_Date,
    SC_Error,
    SC_exp,
    SC_false,
    SC_floor,
    SC_fromCharCode,
    SC_function,
    SC_fXAxisValue,
    SC_fYAxisValue,
    SC_ga,
    SC_gb,
    SC_getBytesLoaded,
    SC_getBytesTotal,
    SC_getDate,
    SC_getDay,
    SC_getFullYear,
    SC_getHours,
    SC_getMilliseconds,
    SC_getMinutes,
    SC_getMonth,
    SC_getRGB,
    SC_getSeconds,
    SC_getTime,
    SC_getTimezoneOffset,
    SC_getTransform,
    SC_getUTCDate,
    SC_getUTCDay,
    SC_getUTCFullYear,
    SC_getUTCHours,
    SC_getUTCMilliseconds,
    SC_getUTCMinutes,
    SC_getUTCMonth,
    SC_getUTCSeconds,
    SC_getYear,
    SC_indexOf,
    SC_join,
    SC_lastIndexOf,
    SC_left,
    SC_length,
    SC_load,
    SC_loaded,
    SC_LoadVars,
    SC_log,
    SC_max,
    SC_min,
    SC_movieclip,
    SC_NodeName,
    SC_NodeValue,
    SC_none,
    SC_null,
    SC_number,
    SC_object,
    SC_onData,
    SC_onDragOut,
    SC_onDragOver,
    SC_onEnterFrame,
    SC_onKeyDown,
    SC_onKeyUp,
    SC_onLoad,
    SC_onMouseDown,
    SC_onMouseMove,
    SC_onMouseUp,
    SC_onMouseWheel,
    SC_onPress,
    SC_onRelease,
    SC_onReleaseOutside,
    SC_onRollOut,
    SC_onRollOver,
    SC_onUnload,
    SC_pop,
    SC_pow,
    SC_prototype,
    SC_push,
    SC_ra,
    SC_random,
    SC_rb,
    SC_reverse,
    SC_right,
    SC_round,
    SC_send,
    SC_sendAndLoad,
    SC_setDate,
    SC_setFullYear,
    SC_setHours,
    SC_setMilliseconds,
    SC_setMinutes,
    SC_setMonth,
    SC_setRGB,
    SC_setSeconds,
    SC_setTime,
    SC_setTransform,
    SC_setUTCDate,
    SC_setUTCFullYear,
    SC_setUTCHours,
    SC_setUTCMilliseconds,
    SC_setUTCMinutes,
    SC_setUTCMonth,
    SC_setUTCSeconds,
    SC_setYear,
    SC_shift,
    SC_sin,
    SC_slice,
    SC_sort,
    SC_sortOn,
    SC_Sound,
    SC_splice,
    SC_split,
    SC_sqrt,
    SC_string,
    SC_substr,
    SC_substring,
    SC_super,
    SC_tan,
    SC_target,
    SC_TextFormat,
    SC_this,
    SC_toLowerCase,
    SC_toString,
    SC_toUpperCase,
    SC_true,
    SC_undefined,
    SC_undefKey,
    SC_unshift,
    SC_UTC,
    SC_xMax,
    SC_xMin,
    SC_XML,
    SC_yMax,
    SC_yMin,
    SC_NumConstants
};
static_assert(SC_NumConstants == 178, "the constant table holds 178 names");

class StringPool {
public:
    // Assigns the constants and allocates the intern table (counted).
    static void Init(int32_t bucketCount);
    // Releases the saturated entries, frees the table, empties the constants.
    static void Shutdown();

    static const ZuString& GetString(int32_t eSC);
    // The constant of the same length whose text equals the text ignoring case, else null.
    static const ZuString* FindConstant(const char* text);
    static bool CheckContent();

    // The shared entry for the text, created or counted once more.
    static LumoString* Intern(const char* text);
    // Drops one count of an entry; the last count frees it.
    static void Release(LumoString* entry);

    static int32_t GetCurrentMemorySaved() { return sCurrentMemorySaved; }
    static int32_t GetPeakMemorySaved() { return sPeakMemorySaved; }
    static int32_t GetNumEntries() { return sNumEntries; }
    static int32_t GetPeakEntries() { return sPeakEntries; }
    static int32_t GetNumReferences() { return sNumReferences; }
    static int32_t GetPeakReferences() { return sPeakReferences; }
    static int32_t GetBucketCount() { return snBuckets; }

    // The statistics' size estimates for a text of the length.
    static int32_t CopySize(uint32_t length);
    static int32_t EntryOverhead(uint32_t length);

private:
    static ZuString saConstant[SC_NumConstants];
    static LumoString** spBuckets;
    static int32_t snBuckets;
    static int32_t sCurrentMemorySaved;
    static int32_t sPeakMemorySaved;
    static int32_t sNumEntries;
    static int32_t sPeakEntries;
    static int32_t sNumReferences;
    static int32_t sPeakReferences;
};
