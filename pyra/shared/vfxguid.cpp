// Packing and unpacking of effect names.
#include "pyra/shared/vfxguid.h"

#include <cstdio>

#include "common/assert.h"
#include "common/hash.h"

namespace {

// Symbol 0 is the end; 1..39 are these.
constexpr char kAlphabet[41] = "\0abcdefghijklmnopqrstuvwxyz0123456789 _.";
// Three symbols in base 40 make at most 64000 values, which fit a 16-bit word.
constexpr int kSymbols = 40;
// Canonical characters are all below 128, so a byte of 128 plus a symbol cannot be mistaken for
// text, and Unpack finds the end of the tail by it.
constexpr uint8_t kMarker = 128;
constexpr int kPlainBytes = 16;
// Names this long and longer are hashed before packing.
constexpr int kHashedLength = VFXName::MAXLEN + 1;
// Eight hash digits and 15 characters make 23, exactly MAXLEN.
constexpr int kHashedTail = 15;

// The mapping loses information: case is dropped and other characters become a dot, so "Fire-Ball"
// and "fire.ball" give the same name.
char Canonical(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_') return static_cast<char>(c);
    return '.';
}

bool IsCanonical(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '.';
}

uint32_t Symbol(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 1);
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 27);
    if (c == ' ') return 37;
    if (c == '_') return 38;
    return 39;
}

// Short names write just their n bytes, so the guid must arrive cleared for the rest to read as
// the end. A 16-character name fills it with no terminator.
void Pack(const char* canonical, int n, VFXGuid& guid) {
    if (n <= kPlainBytes) {
        std::memcpy(guid.u.ui8, canonical, static_cast<size_t>(n));
        return;
    }
    // The tail length that makes the 16 bytes come out even. For n = 20, m is 7: 7 tail bytes, 1
    // marker byte holding the first character, and 4 words holding the next 12.
    const int m = 47 - 2 * n;
    ZU_ASSERT(m & 1);
    std::memcpy(guid.u.ui8, canonical + n - m, static_cast<size_t>(m));
    guid.u.ui8[m] = static_cast<uint8_t>(Symbol(canonical[0]) + kMarker);
    int at = m + 1;
    for (int k = 0; k <= n - 17; ++k) {
        // The first symbol is the lowest digit: "abc" gives 1 + 40 * 2 + 1600 * 3 = 4881, stored
        // low byte first.
        const uint32_t w = Symbol(canonical[1 + 3 * k]) + kSymbols * Symbol(canonical[2 + 3 * k]) +
                           kSymbols * kSymbols * Symbol(canonical[3 + 3 * k]);
        guid.u.ui8[at++] = static_cast<uint8_t>(w & 0xFF);
        guid.u.ui8[at++] = static_cast<uint8_t>(w >> 8);
    }
}

// Appends the alphabet entry of a symbol; false for a symbol outside 1..39.
bool PutSymbol(uint32_t c, char* text, int at) {
    ZU_ASSERT(c>0 && c<40);  // spaced as the report's text
    // Repeats the assert as a real test, so a malformed name is still refused where asserts are
    // compiled out.
    if (c == 0 || c >= static_cast<uint32_t>(kSymbols)) return false;
    text[at] = kAlphabet[c];
    return true;
}

bool Unpack(const uint8_t* b, char* text) {
    int i = 0;
    for (; i < kPlainBytes; ++i) {
        if (b[i] == 0) {
            text[i] = '\0';
            return true;
        }
        if (!IsCanonical(b[i])) break;
        text[i] = static_cast<char>(b[i]);
    }
    if (i == kPlainBytes) {
        text[kPlainBytes] = '\0';
        return true;
    }
    // The marker: i must be odd, which also bounds the length to 16..23.
    ZU_ASSERT(i & 1);
    if ((i & 1) == 0) return false;
    // Inverts Pack's tail formula: a marker at index 7 means 24 - 4 = 20 characters.
    const int l = 24 - (i + 1) / 2;
    ZU_ASSERT(l <= VFXName::MAXLEN);
    if (l > VFXName::MAXLEN) return false;
    text[l] = '\0';
    // The tail was read to the front of the text and now moves to its end, making room for the
    // unpacked symbols. Source and target overlap when the tail is long, hence memmove.
    std::memmove(text + l - i, text, static_cast<size_t>(i));
    // A byte below 128 wraps to a huge unsigned number here, which PutSymbol refuses.
    if (!PutSymbol(static_cast<uint32_t>(b[i]) - kMarker, text, 0)) return false;
    int j = 1;
    for (int at = i + 1; at + 1 < kPlainBytes + 1 && at + 1 <= 15; at += 2) {
        uint32_t w = static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8);
        for (int s = 0; s < 3; ++s, w /= kSymbols) {
            ZU_ASSERT(j < l - i);
            if (j >= l - i) return false;
            // The third digit is not reduced, so a word of 64000 or more yields 40 and is rejected
            // instead of wrapping to a valid symbol.
            if (!PutSymbol(s < 2 ? w % kSymbols : w, text, j++)) return false;
        }
    }
    ZU_ASSERT(j == l - i);
    return j == l - i;
}

}  // namespace

namespace VFXName {

VFXGuid FromText(const char* text) {
    VFXGuid guid;
    guid.Clear();
    if (text == nullptr) return guid;
    const size_t length = std::strlen(text);
    char hashed[kHashedLength + 8];
    if (length >= static_cast<size_t>(kHashedLength)) {
        std::snprintf(hashed, sizeof hashed, "%08x%s", CommonHash(text), text + length - kHashedTail);
        text = hashed;
    }
    char canonical[MAXLEN];
    int n = 0;
    // The array is not terminated; Pack works from the length n.
    for (; n < MAXLEN && text[n] != '\0'; ++n) canonical[n] = Canonical(static_cast<uint8_t>(text[n]));
    Pack(canonical, n, guid);
    return guid;
}

void ToText(const VFXGuid& guid, char* text) {
    // Unpack may fail after writing part of the text, so the first character is reset.
    if (!Unpack(guid.u.ui8, text)) text[0] = '\0';
}

}  // namespace VFXName
