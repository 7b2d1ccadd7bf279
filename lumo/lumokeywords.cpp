// The keyword tables of member and property names, the clip-event bits of
// the handler names, and the calendar helpers of the Date methods.
#include <cstring>
#include <iterator>

#include "lumo/lumonativehash.h"

namespace {

// Turns a script's member or property name into a small numeric code, with one table per kind of
// object. The arrays are the source rows; each is wrapped in a global LumoKeywordTable, whose hash
// index is built by the first Lookup and reused by later ones. A code has meaning only within its
// own table: "_width" is 9 for sprites but 20 for text fields. Sprite names coded 200 to 218 are
// event handlers, and aSpriteGperfToActionFlag lists their clip-event bits in the same order.
constexpr LumoKeyword kSpriteKeywords[] = {
    {"_x", 1}, {"_y", 2}, {"_xscale", 3}, {"_yscale", 4}, {"_currentframe", 5}, {"_totalframes", 6},
    {"_alpha", 7}, {"_visible", 8}, {"_width", 9}, {"_height", 10}, {"_rotation", 11}, {"_target", 12},
    {"_framesloaded", 13}, {"_name", 14}, {"_droptarget", 15}, {"_url", 16}, {"_highquality", 17},
    {"_focusrect", 18}, {"_soundbuftime", 19}, {"_quality", 20}, {"_xmouse", 21}, {"_ymouse", 22},
    {"extern", 23}, {"setInterval", 24}, {"clearInterval", 25}, {"isNaN", 26}, {"unescape", 27},
    {"escape", 28}, {"Boolean", 29},
    {"attachMovie", 100}, {"duplicateMovieClip", 101}, {"getURL", 102}, {"gotoAndPlay", 103},
    {"gotoAndStop", 104}, {"loadMovie", 105}, {"loadVariables", 106}, {"play", 107}, {"prevFrame", 108},
    {"removeMovieClip", 109}, {"stop", 110}, {"getBytesLoaded", 111}, {"getBytesTotal", 112},
    {"nextFrame", 113}, {"createTextField", 114}, {"getDepth", 115}, {"createEmptyMovieClip", 116},
    {"getBounds", 117}, {"hitTest", 118}, {"removeTextField", 119}, {"swapDepths", 120},
    {"unloadMovie", 121}, {"setMask", 122}, {"getNewTextFormat", 123}, {"getTextFormat", 124},
    {"setTextFormat", 125}, {"startDrag", 126}, {"localToGlobal", 127},
    {"onData", 200}, {"onDragOut", 201}, {"onDragOver", 202}, {"onEnterFrame", 203}, {"onKeyDown", 204},
    {"onKeyUp", 205}, {"onKillFocus", 206}, {"onLoad", 207}, {"onMouseDown", 208}, {"onMouseMove", 209},
    {"onMouseUp", 210}, {"onPress", 211}, {"onRelease", 212}, {"onReleaseOutside", 213},
    {"onRollOut", 214}, {"onRollOver", 215}, {"onSetFocus", 216}, {"onUnload", 217},
    {"onMouseWheel", 218},
};
// 29 rows coded 1 to 29, 28 coded 100 to 127 and 19 coded 200 to 218 make 76, so a row lost or
// added by accident stops the build. The index keeps row number plus one in a byte, which caps a
// table at 255 rows.
static_assert(std::size(kSpriteKeywords) == 76);

// Every clip-event name begins with "on", so a store under any other name
// (nearly every store) skips the scan for its event bit.
constexpr bool EventNamesBeginWithOn() {
    // name[1] is read only after name[0] proved to be 'o', so even a one-letter name is not read
    // past its terminator. Rows below the event base, such as "play", may begin with anything.
    for (const LumoKeyword& k : kSpriteKeywords)
        if (k.code >= kSpriteEventCodeBase && (k.name[0] != 'o' || k.name[1] != 'n')) return false;
    return true;
}
static_assert(EventNamesBeginWithOn(), "the event-name filter of UpdateActionFlag");

constexpr LumoKeyword kTextFieldKeywords[] = {
    {"autoSize", 1}, {"background", 2}, {"backgroundColor", 3}, {"border", 4}, {"borderColor", 5},
    {"hscroll", 6}, {"length", 7}, {"maxChars", 8}, {"maxscroll", 9}, {"multiline", 10}, {"scroll", 11},
    {"text", 12}, {"textColor", 13}, {"textHeight", 14}, {"textWidth", 15}, {"type", 16},
    {"variable", 17}, {"wordWrap", 18}, {"_height", 19}, {"_width", 20}, {"mouseWheelEnabled", 21},
};
static_assert(std::size(kTextFieldKeywords) == 21);

constexpr LumoKeyword kStageKeywords[] = {
    {"align", 1}, {"height", 2}, {"width", 3}, {"scaleMode", 4}, {"addListener", 100}, {"removeListener", 101},
};

// Codes 1 to 19 are the getters, 20 to 35 the setters, and 36 and 37 the two remaining functions.
constexpr LumoKeyword kDateKeywords[] = {
    {"getDate", 1}, {"getDay", 2}, {"getFullYear", 3}, {"getHours", 4}, {"getMilliseconds", 5},
    {"getMinutes", 6}, {"getMonth", 7}, {"getSeconds", 8}, {"getTime", 9}, {"getTimezoneOffset", 10},
    {"getUTCDate", 11}, {"getUTCDay", 12}, {"getUTCFullYear", 13}, {"getUTCHours", 14},
    {"getUTCMilliseconds", 15}, {"getUTCMinutes", 16}, {"getUTCMonth", 17}, {"getUTCSeconds", 18},
    {"getYear", 19}, {"setDate", 20}, {"setFullYear", 21}, {"setHours", 22}, {"setMilliseconds", 23},
    {"setMinutes", 24}, {"setMonth", 25}, {"setSeconds", 26}, {"setTime", 27}, {"setUTCDate", 28},
    {"setUTCFullYear", 29}, {"setUTCHours", 30}, {"setUTCMilliseconds", 31}, {"setUTCMinutes", 32},
    {"setUTCMonth", 33}, {"setUTCSeconds", 34}, {"setYear", 35}, {"toString", 36}, {"UTC", 37},
};
static_assert(std::size(kDateKeywords) == 37);

constexpr LumoKeyword kMathKeywords[] = {
    {"sin", 1}, {"cos", 2}, {"atan2", 3}, {"round", 4}, {"min", 5}, {"max", 6}, {"abs", 7}, {"acos", 8},
    {"asin", 9}, {"atan", 10}, {"ceil", 11}, {"exp", 12}, {"floor", 13}, {"log", 14}, {"pow", 15},
    {"random", 16}, {"sqrt", 17}, {"tan", 18},
};
static_assert(std::size(kMathKeywords) == 18);

// Codes 1 to 18 name keys and codes from 100 name methods, so the range alone tells the two apart.
constexpr LumoKeyword kKeyKeywords[] = {
    {"BACKSPACE", 1}, {"CAPSLOCK", 2}, {"CONTROL", 3}, {"DELETEKEY", 4}, {"DOWN", 5}, {"END", 6},
    {"ENTER", 7}, {"ESCAPED", 8}, {"HOME", 9}, {"INSERT", 10}, {"LEFT", 11}, {"PGDN", 12},
    {"PGUP", 13}, {"RIGHT", 14}, {"SHIFT", 15}, {"SPACE", 16}, {"TAB", 17}, {"UP", 18},
    {"isDown", 100}, {"isToggled", 101}, {"getCode", 102}, {"getController", 103}, {"addListener", 104},
    {"removeListener", 105}, {"getAnalogStickInfo", 106}, {"getAscii", 107},
};
static_assert(std::size(kKeyKeywords) == 26);

constexpr LumoKeyword kLoadVarsKeywords[] = {
    {"load", 1}, {"send", 2}, {"sendAndLoad", 3}, {"getBytesTotal", 4}, {"getBytesLoaded", 5},
    {"loaded", 6}, {"toString", 7}, {"contentType", 8},
};
static_assert(std::size(kLoadVarsKeywords) == 8);

constexpr LumoKeyword kTextFormatKeywords[] = {
    {"align", 1}, {"blockIndent", 2}, {"bold", 3}, {"bullet", 4}, {"color", 5}, {"font", 6},
    {"indent", 7}, {"italic", 8}, {"leading", 9}, {"leftMargin", 10}, {"rightMargin", 11},
    {"tabStops", 12}, {"target", 13}, {"size", 14}, {"underline", 15}, {"url", 16},
};
static_assert(std::size(kTextFormatKeywords) == 16);

// Two blocks, 1 to 16 and 100 to 112. Names shared with the LoadVars table have other codes here:
// "load" is 107, there 1.
constexpr LumoKeyword kXmlKeywords[] = {
    {"appendChild", 1}, {"attributes", 2}, {"childNodes", 3}, {"cloneNode", 4}, {"firstChild", 5},
    {"hasChildNodes", 6}, {"insertBefore", 7}, {"lastChild", 8}, {"nextSibling", 9}, {"nodeName", 10},
    {"nodeType", 11}, {"nodeValue", 12}, {"parentNode", 13}, {"previousSibling", 14}, {"removeNode", 15},
    {"toString", 16},
    {"contentType", 100}, {"createElement", 101}, {"createTextNode", 102}, {"docTypeDecl", 103},
    {"getBytesTotal", 104}, {"getBytesLoaded", 105}, {"ignoreWhite", 106}, {"load", 107}, {"loaded", 108},
    {"parseXml", 109}, {"send", 110}, {"sendAndLoad", 111}, {"status", 112},
};
static_assert(std::size(kXmlKeywords) == 29);

constexpr LumoKeyword kSoundKeywords[] = {{"attachSound", 1}, {"start", 2}, {"stop", 3}};

}  // namespace

// Indexed by event code minus 200: onLoad has code 207, so entry 7 gives 0x1, and onMouseWheel,
// 218, gives 0x80000 from entry 18. The -1 entries belong to onKillFocus and onSetFocus, which
// have no bit; test for -1 before using an entry as a mask, since it has all bits set. A new event
// name needs its entry at the matching place.
const int32_t aSpriteGperfToActionFlag[19] = {
    0x100,  0x10000, 0x8000, 0x2,  0x40,  0x80,   -1,     0x1,  0x10, 0x8,
    0x20,   0x400,   0x800,  0x1000, 0x4000, 0x2000, -1, 0x4,  0x80000,
};

const LumoKeywordTable gLumoSpriteKeywords(kSpriteKeywords);
const LumoKeywordTable gLumoTextFieldKeywords(kTextFieldKeywords);
const LumoKeywordTable gLumoStageKeywords(kStageKeywords);
const LumoKeywordTable gLumoDateKeywords(kDateKeywords);
const LumoKeywordTable gLumoMathKeywords(kMathKeywords);
const LumoKeywordTable gLumoKeyKeywords(kKeyKeywords);
const LumoKeywordTable gLumoLoadVarsKeywords(kLoadVarsKeywords);
const LumoKeywordTable gLumoSoundKeywords(kSoundKeywords);
const LumoKeywordTable gLumoTextFormatKeywords(kTextFormatKeywords);
const LumoKeywordTable gLumoXmlKeywords(kXmlKeywords);

// Fills an open-addressed table with linear probing. It is const yet writes the index members,
// because Lookup calls it on first use; nothing locks that first write.
void LumoKeywordTable::BuildIndex() const {
    for (uint32_t i = 0; i < mnCount; ++i) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(mpEntries[i].name));
        // The length is kept in one byte, so a keyword may have at most 255 characters.
        maLengths[i] = static_cast<uint8_t>(length);
        uint32_t slot = Slot(mpEntries[i].name, length);
        while (maSlots[slot]) slot = (slot + 1) % kSlots;
        // Zero marks a free slot, hence the plus one: "stop" is row 39 of the sprite table and is
        // stored as 40. Probing ends only at a free slot, so kSlots must stay larger than the row
        // count.
        maSlots[slot] = static_cast<uint8_t>(i + 1);
    }
    mbIndexed = true;
}

// The text needs no terminator, as only length bytes are read. Matching is exact and
// case-sensitive, and the result points at the table's own row.
const LumoKeyword* LumoKeywordTable::Lookup(const char* text, uint32_t length) const {
    // Stored lengths fit a byte, so a longer text cannot match and is turned away before hashing.
    if (!text || length == 0 || length > UINT8_MAX) return nullptr;
    if (!mbIndexed) BuildIndex();
    // Follows the same probe sequence as BuildIndex, so a free slot proves the name absent.
    for (uint32_t slot = Slot(text, length); maSlots[slot]; slot = (slot + 1) % kSlots) {
        const uint32_t i = maSlots[slot] - 1u;
        // Equal lengths are required first, which keeps memcmp inside the keyword and stops "play"
        // from matching the start of a longer name.
        if (maLengths[i] == length && std::memcmp(mpEntries[i].name, text, length) == 0) return &mpEntries[i];
    }
    return nullptr;
}

const LumoKeyword* LumoKeywordTable::Lookup(const char* text) const {
    return text ? Lookup(text, static_cast<uint32_t>(std::strlen(text))) : nullptr;
}
