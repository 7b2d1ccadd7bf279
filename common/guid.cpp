/*
 * Converts GUIDs between three forms: four 32-bit words, a 38-character text and the hash of a
 * name. Text is checked by IsValidString before ParseHexByte reads it, since the digit parser does
 * no checking of its own. FromString and GuidWordsToText are inverses and must keep the same byte
 * order, which FromString asserts by writing its result back to text. Names pass through HashName,
 * so Guid, guidstr_t and Guid32 derive the same word from the same name.
 */
#include "common/guid.h"

#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "common/string.h"

namespace {

// Must stay the text of the words in Guid's default constructor: word 0xBEEFBEEF gives
// "BEEF-BEEF", and 0x2B6D7CF0 gives "F07C-6D2B" because its bytes are written lowest first.
// Otherwise a bad Guid turned into text would not answer true to IsBad.
const char kBadGuidText[] = "{BADBADBA-BEEF-BEEF-F07C-6D2B33928174}";
const char kNullGuidText[] = "{00000000-0000-0000-0000-000000000000}";
// An X stands for a hex digit of either case; every other character must match exactly.
const char kGuidTemplate[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
const char kHexDigits[] = "0123456789ABCDEF";

// Characters of the text, without the terminator.
constexpr uint32_t kGuidTextLength = guidstr_t::STRING_REP_SIZE_BYTES - 1;

// The constructors and SetNull copy STRING_REP_SIZE_BYTES from these arrays, terminator included,
// so a shorter literal would be read past its end.
static_assert(sizeof(kBadGuidText) == guidstr_t::STRING_REP_SIZE_BYTES);
static_assert(sizeof(kNullGuidText) == guidstr_t::STRING_REP_SIZE_BYTES);
static_assert(sizeof(kGuidTemplate) == guidstr_t::STRING_REP_SIZE_BYTES);

inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive text comparison: 0 when equal, else the sign of the first
// difference of the lower-case characters.
int stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(FoldLower(*a));
        int cb = static_cast<unsigned char>(FoldLower(*b));
        // Testing for a difference before the terminator ends the loop at the shorter text, so
        // neither is read past its end.
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

inline bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Two hex digits of a validated text, high nibble first.
uint8_t ParseHexByte(const char* p) {
    auto nibble = [](char c) -> uint8_t {
        c = FoldLower(c);
        // Any character that is not a decimal digit is taken as a letter: "3f" gives 3 and 15, so
        // 0x3F.
        return static_cast<uint8_t>((c >= '0' && c <= '9') ? c - '0' : c - 'a' + 10);
    };
    return static_cast<uint8_t>((nibble(p[0]) << 4) | nibble(p[1]));
}

inline char* WriteHexByte(char* p, uint32_t byte) {
    *p++ = kHexDigits[(byte >> 4) & 0xF];
    *p++ = kHexDigits[byte & 0xF];
    return p;
}

inline uint32_t WordFromBytes(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// The hash of the unquoted, normalised name; false for a name that is empty
// once quotes and path noise are gone.
bool HashName(const String& name, uint32_t& hash) {
    // Cleaned in a copy, as the caller's name is const. The length is tested after cleaning, so a
    // name of nothing but quotes counts as empty, and `hash` is then left unwritten.
    String work(name);
    work.StripQuotes();
    work.NormalisePath();
    if (work.Length() == 0) return false;
    hash = CommonHash(work.c_str());
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Guid

bool Guid::operator<(const Guid& other) const {
    for (int i = 0; i < 4; ++i) {
        if (m_words[i] != other.m_words[i]) return m_words[i] < other.m_words[i];
    }
    return false;
}

uint32_t Guid::GetWord(uint32_t idx) const {
    ZU_ASSERT(idx < sizeof(*this)/sizeof(uint32_t));
    if (idx >= sizeof(*this) / sizeof(uint32_t)) return 0;
    return m_words[idx];
}

guidstr_t& Guid::ToString(guidstr_t& out) const {
    out.GuidWordsToText(m_words[0], m_words[1], m_words[2], m_words[3]);
    return out;
}

void Guid::FromString(const char* text) {
    if (!IsValidString(text)) {
        SetBad();
        return;
    }
    const char* pStringRep = text;
    const char* pIter = pStringRep + 1;  // past "{"
    uint8_t bytes[16];

    // Text order of the 16 bytes: the first three groups are numbers written
    // most significant digit first, the last two are bytes in memory order.
    static const uint8_t kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // "{00112233-4455-6677-8899-AABBCCDDEEFF}" fills bytes with 33 22 11 00 55 44 77 66 88 99 and
    // so on, giving the words 0x00112233, 0x66774455, 0xBBAA9988 and 0xFFEEDDCC.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++pIter;  // skip "-"
        bytes[kOrder[i]] = ParseHexByte(pIter);
        pIter += 2;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    // One brace, 32 digits and 4 hyphens make 37, which leaves pIter on the closing brace.
    ZU_ASSERT((pIter - pStringRep) == (guidstr_t::STRING_REP_SIZE_BYTES-2));
#pragma GCC diagnostic pop

    Set(WordFromBytes(bytes), WordFromBytes(bytes + 4), WordFromBytes(bytes + 8),
        WordFromBytes(bytes + 12));

    guidstr_t strRep;
    ToString(strRep);
    // Case is ignored because the input may use lower-case digits while ToString writes upper-case
    // ones.
    ZU_ASSERT(stricmp(pStringRep, strRep.c_str()) == 0);
}

bool Guid::FromName(const String& name) {
    uint32_t h;
    if (!HashName(name, h)) return false;
    Set(h, h, h, h);
    return true;
}

void Guid::SwapBytes() {
    for (uint32_t& w : m_words) w = __builtin_bswap32(w);
}

bool Guid::IsValidString(const char* text) {
    if (text == nullptr) return false;
    // Bounded, so a long text is not read past the first character too many.
    uint32_t len = 0;
    while (len <= kGuidTextLength && text[len] != '\0') ++len;
    // The count stops at 39 for any longer text, so this rejects both short and long ones.
    if (len != kGuidTextLength) return false;
    for (uint32_t i = 0; i < kGuidTextLength; ++i) {
        if (kGuidTemplate[i] == 'X') {
            if (!IsHexDigit(text[i])) return false;
        } else if (text[i] != kGuidTemplate[i]) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// guidstr_t

guidstr_t::guidstr_t() { std::memcpy(m_data, kBadGuidText, STRING_REP_SIZE_BYTES); }

guidstr_t::guidstr_t(const char* text) {
    // A valid text has exactly 38 characters and a terminator, so the fixed-size copy stays inside
    // it. The letter case is kept as given, which is why later comparisons fold it.
    std::memcpy(m_data, Guid::IsValidString(text) ? text : kBadGuidText, STRING_REP_SIZE_BYTES);
}

void guidstr_t::SetNull() { std::memcpy(m_data, kNullGuidText, STRING_REP_SIZE_BYTES); }

bool guidstr_t::IsNull() const { return stricmp(m_data, kNullGuidText) == 0; }

bool guidstr_t::IsBad() const { return stricmp(m_data, kBadGuidText) == 0; }

Guid guidstr_t::ToGuid() const {
    Guid guid;
    if (Guid::IsValidString(m_data)) guid.FromString(m_data);
    return guid;
}

bool guidstr_t::operator<(const guidstr_t& other) const {
    if (this == &other) return false;
    return ToGuid() < other.ToGuid();
}

bool guidstr_t::FromName(const String& name) {
    Guid guid;
    // Built in a temporary, so a failure leaves this text untouched.
    if (!guid.FromName(name)) return false;
    guid.ToString(*this);
    return true;
}

void guidstr_t::GuidWordsToText(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    char* pIter = m_data;
    *pIter++ = '{';
    for (int shift = 28; shift >= 0; shift -= 4) *pIter++ = kHexDigits[(w0 >> shift) & 0xF];
    *pIter++ = '-';
    // Word 1 holds two 16-bit groups with the first in its low half: 0x66774455 is written
    // "4455-6677".
    pIter = WriteHexByte(pIter, (w1 >> 8) & 0xFF);
    pIter = WriteHexByte(pIter, w1 & 0xFF);
    *pIter++ = '-';
    pIter = WriteHexByte(pIter, w1 >> 24);
    pIter = WriteHexByte(pIter, (w1 >> 16) & 0xFF);
    *pIter++ = '-';
    // Words 2 and 3 are written lowest byte first, the memory order of the last eight bytes:
    // 0xBBAA9988 becomes "8899-AABB".
    pIter = WriteHexByte(pIter, w2 & 0xFF);
    pIter = WriteHexByte(pIter, (w2 >> 8) & 0xFF);
    *pIter++ = '-';
    pIter = WriteHexByte(pIter, (w2 >> 16) & 0xFF);
    pIter = WriteHexByte(pIter, w2 >> 24);
    pIter = WriteHexByte(pIter, w3 & 0xFF);
    pIter = WriteHexByte(pIter, (w3 >> 8) & 0xFF);
    pIter = WriteHexByte(pIter, (w3 >> 16) & 0xFF);
    pIter = WriteHexByte(pIter, w3 >> 24);
    *pIter++ = '}';
    *pIter++ = '\0';
    ZU_ASSERT((pIter - m_data) == STRING_REP_SIZE_BYTES);
}

// ---------------------------------------------------------------------------
// Guid32

void Guid32::FromString(const char* text) {
    // The whole text must be valid, although just its first eight digits are used.
    if (!Guid::IsValidString(text)) {
        m_word = BAD_VALUE;
        return;
    }
    const char* pStringRep = text;
    const char* pIter = pStringRep + 1;  // past "{"
    uint8_t bytes[4];
    // Filled from the top index down because the text starts with the most significant byte; the
    // result equals word 0 from Guid::FromString.
    for (int i = 3; i >= 0; --i) {
        bytes[i] = ParseHexByte(pIter);
        pIter += 2;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    ZU_ASSERT((pIter - pStringRep) == (2*sizeof(uint32_t) + 1));
#pragma GCC diagnostic pop
    m_word = WordFromBytes(bytes);
}

bool Guid32::FromName(const String& name) {
    uint32_t h;
    if (!HashName(name, h)) return false;
    m_word = h;
    return true;
}

void Guid32::SwapBytes() { m_word = __builtin_bswap32(m_word); }
