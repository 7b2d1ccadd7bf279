// String values and their pool.
#include "lumo/lumostring.h"

#include <algorithm>
#include <cstring>

#include "lumo/lumoarray.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"

// Hands out pooled string values and answers a script's lookups of string members. New takes a
// value from the pool, SetText fills it, and OnRecycle trims it on its way back. GetNativeMember
// works out the length at once but returns the other members as method values kept in g_methods,
// which all strings share. When such a method runs, its function reads its arguments from the
// interpreter's stack, copies the receiver's text into a local ZuString and builds the result from
// that copy, so the receiver stays unchanged.
LumoString* spFreeStrings = nullptr;

LumoString* LumoString::New() {
    LumoString* pNewString =
        Take("pNewString->getVtblIndex() == LumoVFT_StringValue", "pNewString->getRefCount() == 0");
    // A reused value starts empty but keeps its small buffer.
    if (pNewString && pNewString->mText.GetLength() != 0) pNewString->mText.SetCapacity(0);
    return pNewString;
}

// Null is reported and leaves the old text in place.
void LumoString::SetText(const char* text) {
    LUMO_CHECK(text != nullptr, );
    mText = text;
}

// Clears this value's own link but does not unhook it from a bucket's chain. A buffer of capacity
// 33 stays for the next user; one of 34 is given up.
void LumoString::OnRecycle() {
    mpNextInterned = nullptr;
    if (mText.IsCapacityAbove(kKeptBufferCapacity)) mText.Clear();
}

LumoValue* LumoNewString() { return LumoString::New(); }

LumoValue* LumoNewString(const char* text) {
    LumoString* value = LumoString::New();
    if (value) value->SetText(text);
    return value;
}

void DrainStringPool() { LumoString::Drain(); }

LumoString* LumoValue::AsString() {
    LUMO_CHECK(isString(), nullptr);
    // Both kinds answer isString; only the plain one is a LumoString.
    LumoValue* text = this;
    if (getVtblIndex() == LumoVFT_StringObject) text = static_cast<LumoStringObject*>(this)->GetWrapped();
    // The cast below checks nothing itself, so a missing wrapped value or one of another kind has
    // to stop here.
    LUMO_CHECK(text && text->getVtblIndex() == LumoVFT_StringValue, nullptr);
    return static_cast<LumoString*>(text);
}

// The members every string value answers: `length` and twelve methods, each a
// native function made on first use and shared by all strings.
namespace {

// The codes index both g_methods and kCallbacks, so a new member needs its place in all three,
// before kMemberEnd. Counting from 1 leaves slot 0 empty.
enum StringMember {
    kLength = 1, kCharAt, kCharCodeAt, kConcat, kFromCharCode, kIndexOf, kLastIndexOf,
    kSlice, kSplit, kSubstr, kSubstring, kToLowerCase, kToUpperCase, kMemberEnd
};

constexpr LumoKeyword kStringKeywords[] = {
    {"length", kLength}, {"charAt", kCharAt}, {"charCodeAt", kCharCodeAt}, {"concat", kConcat},
    {"fromCharCode", kFromCharCode}, {"indexOf", kIndexOf}, {"lastIndexOf", kLastIndexOf}, {"slice", kSlice},
    {"split", kSplit}, {"substr", kSubstr}, {"substring", kSubstring}, {"toLowerCase", kToLowerCase},
    {"toUpperCase", kToUpperCase},
};
const LumoKeywordTable gStringKeywords(kStringKeywords);

// The positions a method leaves open default to a count no text reaches.
constexpr int32_t kToTheEnd = 9999999;

LumoNativeFunction* g_methods[kMemberEnd] = {};

// Argument i of a call with n arguments (0 on top); null past the count, so
// a short call reads nothing below its own arguments.
LumoValue* Arg(int32_t i, int32_t n) { return i < n ? gLumoActionInterpreter.stack.Peek(i) : nullptr; }
// The fallback stands in for an absent argument; one that was passed, even undefined, goes through
// ToNumber.
int32_t IntArg(int32_t i, int32_t n, int32_t fallback) {
    LumoValue* value = Arg(i, n);
    return value ? value->ToNumber() : fallback;
}

// Clearing matters where a caller reuses `out`, as Concat does with `piece`: old text would
// otherwise be appended again.
void TextOf(LumoValue* value, ZuString* out) {
    if (value) value->ToText(out);
    else out->Clear();
}

// A failed allocation becomes undefined, so a script method still returns a value.
LumoValue* NewText(const ZuString& text) {
    LumoValue* value = LumoNewString();
    if (value) static_cast<LumoString*>(value)->SetText(text);
    return value ? value : gpUndefinedValue;
}

// The character at i, or null when i is negative or past the end (the end
// itself gives the terminating zero).
const char* CharacterAt(LumoValue* self, int32_t n, ZuString* text) {
    if (n < 1) return nullptr;
    const int32_t i = IntArg(0, n, 0);
    // The caller supplies the buffer because the returned pointer points into it and must outlive
    // this call.
    TextOf(self, text);
    return i < 0 ? nullptr : text->GetCharacterPointer(i);
}

LumoValue* CharAt(LumoValue* self, int32_t n) {
    ZuString text;
    const char* at = CharacterAt(self, n, &text);
    if (!at) return gpUndefinedValue;
    ZuString one;
    one.AppendCharacters(at, 1);
    return NewText(one);
}

LumoValue* CharCodeAt(LumoValue* self, int32_t n) {
    ZuString text;
    const char* at = CharacterAt(self, n, &text);
    if (!at) return gpUndefinedValue;
    ZuString code;
    // The result is decimal text, so "A" gives the string "65".
    code.Format("%d", static_cast<int>(UTF8_GetCharacter(at)));
    return NewText(code);
}

LumoValue* Concat(LumoValue* self, int32_t n) {
    ZuString text, piece;
    TextOf(self, &text);
    for (int32_t i = 0; i < n; ++i) {
        TextOf(Arg(i, n), &piece);
        text.Append(piece);
    }
    return NewText(text);
}

LumoValue* FromCharCode(LumoValue*, int32_t n) {
    ZuString text;
    // Two bytes per code is a first guess at the size. The product is formed in 64 bits, so a
    // large n cannot overflow before the cap applies.
    text.SetCapacity(static_cast<uint32_t>(std::min<int64_t>(int64_t{n} * 2, ZuString::kMaxTextSize)));
    for (int32_t i = 0; i < n; ++i) {
        int32_t code = IntArg(i, n, 0);
        if (code < 0 || code >= 0x110000) {
            LUMO_REPORT("fromCharCode: the code lies outside Unicode");
            code = 0xFFFD;
        }
        char encoded[4];
        // Code 0 adds nothing, since a zero byte would end the text early. Codes below 0x110000
        // need at most four bytes, which is what `encoded` holds.
        const int32_t size = code == 0 ? 0 : UTF8_Encode(code, encoded);
        text.AppendN(encoded, static_cast<uint32_t>(size));
    }
    return NewText(text);
}

LumoValue* IndexOf(LumoValue* self, int32_t n) {
    if (n < 1) return gpUndefinedValue;
    ZuString text, search;
    TextOf(self, &text);
    TextOf(Arg(0, n), &search);
    int32_t start = 0;
    if (n == 2) {
        LumoValue* offset = Arg(1, n);
        LUMO_ASSERT_MSG(offset->isInteger() || offset->isFloat(), "pStartOffset->isInteger() || pStartOffset->isFloat()");
        start = std::max(offset->ToNumber(), 0);
    }
    // From the start character on, at or past the end of the text, nothing is found.
    const char* from = text.GetCharacterPointer(start);
    // This test comes before the search, so even an empty search text gives -1 here.
    if (!from || *from == 0) return LumoNewInteger(-1);
    const char* found = std::strstr(from, search.c_str());
    if (!found) return LumoNewInteger(-1);
    // Characters between: one per byte while the text is plain ASCII, decoded past that.
    int32_t index = start;
    while (from < found && static_cast<unsigned char>(*from) < 0x80) ++from, ++index;
    int32_t character = 0;
    // strstr yields a byte position, but scripts count characters. For "b" in "aéb" the byte
    // offset is 3: the ASCII loop steps over "a", this one decodes the two bytes of "é", and the
    // index is 2.
    for (; from < found; ++index) from = UTF8_GetNextCharacter(from, &character);
    return LumoNewInteger(index);
}

LumoValue* LastIndexOf(LumoValue*, int32_t) { return gpUndefinedValue; }

LumoValue* Slice(LumoValue* self, int32_t n) {
    if (n < 1) return gpUndefinedValue;
    ZuString text;
    TextOf(self, &text);
    const int64_t len = text.GetCharacterCount();
    // A negative place counts back from the end, then is held within 0 to len. For "hello",
    // slice(-3, -1) gives 2 and 4, hence "ll".
    const auto place = [len](int64_t at) { return std::clamp<int64_t>(at < 0 ? at + len : at, 0, len); };
    const int64_t s = place(IntArg(0, n, 0)), e = place(IntArg(1, n, kToTheEnd));
    if (e <= s) return NewText(ZuString());
    return NewText(text.MidCharacters(static_cast<int32_t>(s), static_cast<int32_t>(e - s)));
}

LumoValue* Substr(LumoValue* self, int32_t n) {
    if (n < 1) return gpUndefinedValue;
    ZuString text;
    TextOf(self, &text);
    const int64_t len = text.GetCharacterCount();
    int64_t s = IntArg(0, n, 0), l = IntArg(1, n, kToTheEnd);
    if (s < 0) s += len;
    if (s < 0) {
        // A start before the text uses up part of the count: for "hello", substr(-7, 4) has s =
        // -2, so l drops to 2 and the result is "he".
        l += s;
        s = 0;
    }
    if (l < 1 || s > len) return NewText(ZuString());
    return NewText(text.MidCharacters(static_cast<int32_t>(s), static_cast<int32_t>(std::min<int64_t>(l, len))));
}

LumoValue* Substring(LumoValue* self, int32_t n) {
    if (n < 1) return gpUndefinedValue;
    ZuString text;
    TextOf(self, &text);
    int32_t a = IntArg(0, n, 0), b = IntArg(1, n, kToTheEnd);
    // Unlike Slice, reversed bounds are swapped: "hello".substring(3, 1) becomes 1 to 3, giving
    // "el".
    if (a > b) std::swap(a, b);
    a = std::max(a, 0);
    b = std::max(b, 0);
    if (a > b) std::swap(a, b);
    if (a >= text.GetCharacterCount()) return NewText(ZuString());
    return NewText(text.MidCharacters(a, b - a));
}

LumoValue* Split(LumoValue* self, int32_t n) {
    LumoArray* array = CreateArray();
    if (!array) return gpUndefinedValue;
    if (n < 1) {
        array->Push(self ? self : gpUndefinedValue);
        return array;
    }
    ZuString text, separator;
    TextOf(self, &text);
    TextOf(Arg(0, n), &separator);
    const int32_t limit = IntArg(1, n, 999999);
    const char* at = text.c_str();
    const char* const end = at + text.GetLength();
    const uint32_t sepLength = separator.GetLength();
    ZuString piece;
    // The limit is tested before each piece, so zero or less gives an empty array.
    while (array->GetLength() < limit) {
        const char* next = nullptr;
        if (sepLength == 0) {
            // With an empty separator each character becomes a piece, and an empty text gives no
            // pieces at all.
            if (at == end) break;
            int32_t character = 0;
            next = UTF8_GetNextCharacter(at, &character);
            // A decoder that did not advance would repeat this piece until the limit.
            if (next == at) break;
            piece = ZuString();
            piece.AppendN(at, static_cast<uint32_t>(next - at));
            array->Push(NewText(piece));
            at = next;
            continue;
        }
        // At the end nothing is found and one last, empty piece is pushed: "a," split at "," gives
        // "a" and "", and an empty text gives a single "".
        const char* found = at < end ? std::strstr(at, separator.c_str()) : nullptr;
        piece = ZuString();
        piece.AppendN(at, static_cast<uint32_t>((found ? found : end) - at));
        array->Push(NewText(piece));
        if (!found) break;
        at = found + sepLength;
    }
    return array;
}

LumoValue* ChangeCase(LumoValue* self, bool upper) {
    ZuString text;
    TextOf(self, &text);
    if (upper) text.MakeUpperCharacters();
    else text.MakeLowerCharacters();
    return NewText(text);
}
LumoValue* ToLowerCase(LumoValue* self, int32_t) { return ChangeCase(self, false); }
LumoValue* ToUpperCase(LumoValue* self, int32_t) { return ChangeCase(self, true); }

constexpr LumoNativeCallback kCallbacks[kMemberEnd] = {
    nullptr,      nullptr, CharAt, CharCodeAt, Concat,    FromCharCode, IndexOf,
    LastIndexOf,  Slice,   Split,  Substr,     Substring, ToLowerCase,  ToUpperCase,
};

}  // namespace

LumoValue* LumoString::GetNativeMember(LumoValue* context, const ZuString* name) {
    if (!context || !name) return nullptr;
    const uint32_t length = name->GetLength();
    // The bounds are the shortest and longest names, "slice" and "fromCharCode"; a member outside
    // them would not be found until they are widened.
    const LumoKeyword* keyword =
        length >= 5 && length <= 12 ? gStringKeywords.Lookup(name->c_str(), length) : nullptr;
    if (!keyword) {
        for (const LumoKeyword& k : kStringKeywords) {
            if (!name->EqualsNoCase(k.name)) continue;
            LumoDebugPrintf(0, "LumoString: Incorrect case for '%s'.\n", name->c_str());
            LUMO_ASSERT_MSG(0, "0");
            break;
        }
        return nullptr;
    }
    if (keyword->code == kLength) {
        // The text comes from the context, not from this value, and characters are counted, not
        // bytes: "é" has length 1.
        ZuString text;
        context->ToText(&text);
        return LumoNewInteger(text.GetCharacterCount());
    }
    return LumoCachedMethod(g_methods[keyword->code], kCallbacks[keyword->code]);
}

void LumoString::ReleaseStatics() { LumoReleaseCachedMethods(g_methods, kMemberEnd); }
