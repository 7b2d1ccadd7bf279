// ZuString's UTF-8 view: decoding, encoding and the character-counted members.
#include <cstring>

#include "lumo/lumoplayer.h"
#include "lumo/string/zustring.h"

// Treats zero-terminated 8-bit text as UTF-8 and lets ZuString count, slice and search in
// characters. Forward decoding goes through UTF8_GetNextCharacter, which asks this function for
// the size implied by the lead byte. The members walk from the start to turn character positions
// into byte offsets, then hand those to byte-based members such as Mid, AppendN and SetText.
// Nothing caches a position, so the cost of a call grows with the index.
int32_t UTF8_GetCharacterSize(const char* pBuffer) {
    const uint8_t cChar0 = static_cast<uint8_t>(*pBuffer);
    if (cChar0 < 0x80) return 1;
    LUMO_ASSERT((cChar0 != 0xFE) && (cChar0 != 0xFF));
    LUMO_ASSERT((cChar0 & 0xC0) == 0xC0);
    if ((cChar0 & 0xE0) == 0xC0) return 2;
    if ((cChar0 & 0xF0) == 0xE0) return 3;
    return 4;
}

// A range test only: 0 passes, and so do the surrogates 0xD800 to 0xDFFF.
bool UTF8_IsValid(int32_t iCharacter) { return iCharacter >= 0 && iCharacter < 0x110000; }

int32_t UTF8_GetCharacterSize(int32_t iCharacter) {
    LUMO_ASSERT(UTF8_IsValid(iCharacter));
    if (iCharacter < 0x80) return 1;
    if (iCharacter < 0x800) return 2;
    if (iCharacter < 0x10000) return 3;
    return 4;
}

// Decoding goes on after a failed check with the bits it has, but a zero
// byte always ends the character: the text ends there.
const char* UTF8_GetNextCharacter(const char* pBuffer, int32_t* piCharacter) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pBuffer);
    const uint8_t cChar0 = p[0];
    int32_t unicode = 0;
    // The position stays put here, so a loop must test for the zero itself or it would never end.
    if (cChar0 == 0) {
        *piCharacter = 0;
        return pBuffer;
    }
    const int32_t size = UTF8_GetCharacterSize(pBuffer);
    int32_t taken = 1;
    if (size == 1) {
        unicode = cChar0;
    } else {
        // The lead byte gives 5, 4 or 3 payload bits and each later byte adds 6. E2 82 AC runs
        // 0x2, 0x82, 0x20AC.
        unicode = size == 2 ? (cChar0 & 0x1F) : size == 3 ? (cChar0 & 0x0F) : (cChar0 & 0x07);
        if (size == 4) LUMO_ASSERT((cChar0 & 0xf8) == 0xf0);
        for (; taken < size; ++taken) {
            static const char* const kContinuationChecks[] = {
                "", "(cChar1 & 0xC0) == 0x80", "(cChar2 & 0xC0) == 0x80", "(cChar3 & 0xC0) == 0x80"};
            const uint8_t c = p[taken];
            LUMO_ASSERT_MSG((c & 0xC0) == 0x80, kContinuationChecks[taken]);
            // Leaves taken at the zero, so the returned position is the terminator: E2 82 00
            // yields 0x82 and advances by 2.
            if (c == 0) break;
            unicode = (unicode << 6) | (c & 0x3F);
        }
        // The range checks catch overlong forms, such as C0 80 decoding to 0. They apply only to a
        // complete character, as a cut one lacks bits.
        if (taken == size) {
            if (size == 2) {
                LUMO_ASSERT(unicode >= 0x80);
                LUMO_ASSERT(unicode < 0x0800);
            } else if (size == 3) {
                LUMO_ASSERT(unicode >= 0x800);
                LUMO_ASSERT(unicode < 0x10000);
            } else {
                LUMO_ASSERT(unicode >= 0x10000);
                LUMO_ASSERT(unicode <= 0x10FFFF);
            }
        }
    }
    *piCharacter = unicode;
    return pBuffer + taken;
}

int32_t UTF8_GetCharacter(const char* pBuffer) {
    int32_t character = 0;
    UTF8_GetNextCharacter(pBuffer, &character);
    return character;
}

// Writes no terminator, so callers must use the returned count. 0xE9 becomes C3 A9 and returns 2;
// code point 0 becomes one zero byte and returns 1.
int32_t UTF8_Encode(int32_t iCharacter, char* out) {
    LUMO_CHECK(UTF8_IsValid(iCharacter), 0);
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    const uint32_t c = static_cast<uint32_t>(iCharacter);
    if (c < 0x80) {
        o[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        o[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        o[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        o[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    o[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

void UTF8_SetCharacter(char* pBuffer, int32_t iCharacter) {
    // Overwriting the terminator would let the text run on, and writing a zero would cut it short.
    LUMO_CHECK(*pBuffer != 0 && iCharacter != 0, );
    LUMO_CHECK(UTF8_IsValid(iCharacter), );
    LUMO_CHECK(UTF8_GetCharacterSize(pBuffer) == UTF8_GetCharacterSize(iCharacter), );
    // The old character must be whole before it is overwritten.
    const int32_t size = UTF8_GetCharacterSize(iCharacter);
    LUMO_CHECK(strnlen(pBuffer, static_cast<size_t>(size)) == static_cast<size_t>(size), );
    UTF8_Encode(iCharacter, pBuffer);
}

// Null means the text ended before n characters; landing exactly on the terminator is still a
// position. For "ab", n = 2 gives the end and n = 3 gives null. A negative n returns pBuffer.
const char* UTF8_Advance(const char* pBuffer, int32_t n) {
    int32_t character = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (*pBuffer == 0) return nullptr;
        pBuffer = UTF8_GetNextCharacter(pBuffer, &character);
    }
    return pBuffer;
}

int32_t UTF8_GetLength(const char* pBuffer) {
    int32_t count = 0;
    int32_t character = 0;
    while (*pBuffer) {
        pBuffer = UTF8_GetNextCharacter(pBuffer, &character);
        ++count;
    }
    return count;
}

int32_t ZuString::GetCharacterCount() const { return UTF8_GetLength(c_str()); }

// Negative indexes are rejected here because UTF8_Advance would return the start for them.
const char* ZuString::GetCharacterPointer(int32_t n) const {
    if (n < 0) return nullptr;
    return UTF8_Advance(c_str(), n);
}

// For "ab", index 2 gives 0, the terminator, while index 3 gives -1.
int32_t ZuString::GetCharacterAt(int32_t n) const {
    const char* at = GetCharacterPointer(n);
    return at ? UTF8_GetCharacter(at) : -1;
}

ZuString ZuString::MidCharacters(int32_t iStart) const {
    if (iStart < 0) iStart = 0;
    const char* from = UTF8_Advance(c_str(), iStart);
    if (!from) return ZuString();
    // Mid counts bytes, so the character position is passed as a byte offset.
    return Mid(static_cast<int32_t>(from - c_str()));
}

ZuString ZuString::MidCharacters(int32_t iStart, int32_t iCount) const {
    if (iStart < 0) {
        // Characters before the start use up part of the count: start -2 with count 5 becomes
        // start 0 with count 3. The sum is 64-bit because two large negative values would overflow
        // int32_t.
        const int64_t shortened = int64_t{iCount} + iStart;
        iCount = shortened < 0 ? 0 : static_cast<int32_t>(shortened);
        iStart = 0;
    }
    if (iCount < 1) return ZuString();
    const char* from = UTF8_Advance(c_str(), iStart);
    if (!from || *from == 0) return ZuString();
    const char* to = from;
    int32_t character = 0;
    // Stops at the terminator, so a count past the end takes what is left.
    for (int32_t i = 0; i < iCount && *to; ++i) to = UTF8_GetNextCharacter(to, &character);
    return Mid(static_cast<int32_t>(from - c_str()), static_cast<int32_t>(to - from));
}

// Measures the bytes of the first n characters, fewer if the text ends sooner. With n at 0 or
// below, the byte count is 0.
ZuString& ZuString::AppendCharacters(const char* pStrText, int32_t n) {
    LUMO_CHECK(pStrText != NULL, *this);
    const char* end = pStrText;
    int32_t character = 0;
    for (int32_t i = 0; i < n && *end; ++i) end = UTF8_GetNextCharacter(end, &character);
    return AppendN(pStrText, static_cast<uint32_t>(end - pStrText));
}

int32_t ZuString::FindCharacters(const char* pStrText, int32_t iStart) const {
    LUMO_CHECK(pStrText != NULL, -1);
    if (iStart < 0) iStart = 0;
    const char* from = UTF8_Advance(c_str(), iStart);
    if (!from) return -1;
    // The search is bytewise, which suits UTF-8 because a lead byte never looks like a
    // continuation byte. An empty pattern matches at once and returns the clamped iStart.
    const char* found = std::strstr(from, pStrText);
    if (!found) return -1;
    int32_t index = iStart;
    int32_t character = 0;
    // Turns the byte match back into a character index: "b" in C3 A9 61 62 is at byte 3 and gives
    // 2. Comparing with < also ends the walk if malformed text makes a step jump over the match.
    while (from < found) {
        from = UTF8_GetNextCharacter(from, &character);
        ++index;
    }
    return index;
}

// Only A-Z and a-z change, and each is one byte, so the per-byte fold is
// the per-character one.
void ZuString::MakeLowerCharacters() { MakeLower(); }
void ZuString::MakeUpperCharacters() { MakeUpper(); }

void ZuString::SetToCharacter(int32_t iCharacter) {
    // Zero is taken first, since UTF8_Encode would accept it and produce a one-byte text holding a
    // zero.
    if (iCharacter == 0) {
        Clear();
        return;
    }
    char encoded[4];
    const int32_t size = UTF8_Encode(iCharacter, encoded);
    // An invalid code point leaves the string as it was.
    if (size == 0) return;
    SetText(encoded, static_cast<uint32_t>(size));
}
