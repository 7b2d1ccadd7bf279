#pragma once

// 128-bit GUIDs, their 38-character text form and a 32-bit identifier taken
// from a GUID's first word.
//
// A Guid is four 32-bit words; in memory they lie in order, each
// little-endian, which gives the standard GUID byte layout (a 32-bit group,
// two 16-bit groups, eight single bytes). The text form is
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
//
// A Guid nobody has set holds the bad GUID, not the null GUID, so the two can
// be told apart.

#include <cstdint>

class String;
class guidstr_t;

class Guid {
public:
    // The bad GUID.
    constexpr Guid() : m_words{0xBADBADBAu, 0xBEEFBEEFu, 0x2B6D7CF0u, 0x74819233u} {}
    constexpr Guid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : m_words{w0, w1, w2, w3} {}

    void Set(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
        m_words[0] = w0;
        m_words[1] = w1;
        m_words[2] = w2;
        m_words[3] = w3;
    }
    void Copy(const Guid& other) { *this = other; }

    bool operator==(const Guid& other) const {
        return m_words[0] == other.m_words[0] && m_words[1] == other.m_words[1] &&
               m_words[2] == other.m_words[2] && m_words[3] == other.m_words[3];
    }
    bool operator!=(const Guid& other) const { return !(*this == other); }
    // Word 0 is the most significant; maps keyed by GUID rely on this order.
    bool operator<(const Guid& other) const;

    void SetNull() { Set(0, 0, 0, 0); }
    bool IsNull() const { return (m_words[0] | m_words[1] | m_words[2] | m_words[3]) == 0; }
    void SetBad() { *this = Guid(); }

    // Word idx (0 to 3); an index out of range asserts and gives 0.
    uint32_t GetWord(uint32_t idx) const;

    // Writes the text form into `out` and returns it.
    guidstr_t& ToString(guidstr_t& out) const;
    // Parses the text form; an invalid text gives the bad GUID.
    void FromString(const char* text);
    // All four words become the hash of the unquoted, normalised name. An
    // empty name leaves the GUID as it was and returns false.
    bool FromName(const String& name);

    // Reverses the byte order inside each word (big-endian conversion).
    void SwapBytes();

    static bool IsValidString(const char* text);

private:
    uint32_t m_words[4];
};

// The GUID that marks "never set"; a default-constructed Guid holds it.
inline constexpr Guid BAD_GUID{};

// The text form of a GUID, kept inside the object.
class guidstr_t {
public:
    static constexpr uint32_t STRING_REP_SIZE_BYTES = 39;

    // The bad-GUID text.
    guidstr_t();
    // The text when it is a valid GUID text, else the bad-GUID text.
    guidstr_t(const char* text);

    const char* c_str() const { return m_data; }

    void SetNull();
    // Texts compare without regard to letter case.
    bool IsNull() const;
    bool IsValid() const { return !IsBad(); }
    bool IsNotBad() const { return !IsBad(); }
    bool IsBad() const;

    Guid ToGuid() const;
    // Orders as the GUIDs the texts denote, not as the texts.
    bool operator<(const guidstr_t& other) const;

    // The text of the GUID that Guid::FromName builds; false (text unchanged)
    // for an empty name.
    bool FromName(const String& name);

    // Writes the text of the GUID with these words.
    void GuidWordsToText(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

private:
    char m_data[STRING_REP_SIZE_BYTES];
};

// A 32-bit identifier: the first word of a GUID, or the hash of a name.
class Guid32 {
public:
    static constexpr uint32_t BAD_VALUE = 0xBADBADBAu;

    constexpr Guid32() : m_word(BAD_VALUE) {}
    constexpr Guid32(uint32_t word) : m_word(word) {}

    uint32_t GetWord() const { return m_word; }

    // Word 0 of a valid GUID text, else BAD_VALUE.
    void FromString(const char* text);
    // The hash of the unquoted, normalised name; false (unchanged) for an
    // empty name.
    bool FromName(const String& name);
    void SwapBytes();

private:
    uint32_t m_word;
};

static_assert(sizeof(Guid) == 16, "a Guid travels as 16 raw bytes");
static_assert(sizeof(guidstr_t) == guidstr_t::STRING_REP_SIZE_BYTES, "text lives in the object");
static_assert(sizeof(Guid32) == 4, "a Guid32 is one word");
