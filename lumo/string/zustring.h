#pragma once

// The UI player's string: one pointer to a shared, reference-counted,
// copy-on-write text record with a cached 16-bit case-insensitive hash.
// Text is 8-bit; the UTF8_ functions and the *Characters members treat it as
// UTF-8 for the script-visible string methods.
//
// Records come from the player's general allocator, counted. Lengths and
// capacities stay at or below kMaxTextSize: a build that would pass it is
// refused with a report and leaves the string unchanged. A record shared
// 0xFFFE times saturates and is never freed. Every empty string shares one
// static record. Single-threaded.

#include <cstdarg>
#include <cstdint>

struct StringDataC {
    uint16_t m_uRefCount;
    uint16_t m_uLength;
    uint16_t m_uMaxSize;
    uint16_t m_uHash;
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(StringDataC) == 8, "the text record header is four u16");

class ZuString {
public:
    // The longest text a record holds: its block stays below 0xFFFF bytes.
    static constexpr uint32_t kMaxTextSize = 0xFFF3;
    static constexpr uint16_t kMaxRefCount = 0xFFFE;

    ZuString();
    explicit ZuString(int32_t unused);
    ZuString(const char* pStrText);
    ZuString(char c, int32_t count);
    explicit ZuString(uint32_t size);
    // Copies and drops share the record: a count that neither saturates
    // nor reaches zero changes in place, the rest goes through the record
    // rules (ReleaseData, AddRefData).
    ZuString(const ZuString& other) : m_pData(other.m_pData) {
        if (m_pData->m_uRefCount < kMaxRefCount)
            ++m_pData->m_uRefCount;
        else
            AddRefData(m_pData);
    }
    ~ZuString() {
        if (m_pData && m_pData->m_uRefCount > 1 && m_pData->m_uRefCount < kMaxRefCount)
            --m_pData->m_uRefCount;
        else
            ReleaseData(m_pData);
    }
    ZuString& operator=(const ZuString& other);
    ZuString& operator=(const char* pStrText);

    static void StaticInit();
    static void StaticShutdown();

    void Clear();
    void AddRef();
    // Raw helpers of the tables and pools that keep strings in raw memory.
    void Detach();
    void InitEmpty();
    void InitShared(const ZuString& other);
    bool IsValid() const { return m_pData != nullptr; }

    const char* c_str() const { return m_pData->Text(); }
    const char* GetText() const { return c_str(); }
    uint32_t GetLength() const { return m_pData->m_uLength; }
    uint32_t GetInternalMaxSize() const { return m_pData->m_uMaxSize; }
    int8_t GetAt(int32_t i) const { return static_cast<int8_t>(c_str()[i]); }
    bool IsEmpty() const;
    bool IsCapacityAbove(uint32_t size) const { return size < GetInternalMaxSize(); }
    uint16_t GetRefCount() const { return m_pData->m_uRefCount; }

    bool operator==(const ZuString& other) const { return Equals(other); }
    bool operator!=(const ZuString& other) const { return !Equals(other); }
    bool operator<(const ZuString& other) const { return Compare(other) < 0; }
    bool operator<=(const ZuString& other) const { return Compare(other) <= 0; }
    bool operator>(const ZuString& other) const { return Compare(other) > 0; }
    bool operator>=(const ZuString& other) const { return Compare(other) >= 0; }
    bool operator==(const char* text) const { return Compare(text) == 0; }
    bool operator!=(const char* text) const { return Compare(text) != 0; }
    bool operator<(const char* text) const { return Compare(text) < 0; }
    bool operator<=(const char* text) const { return Compare(text) <= 0; }
    bool operator>(const char* text) const { return Compare(text) > 0; }
    bool operator>=(const char* text) const { return Compare(text) >= 0; }
    bool Equals(const ZuString& other) const;
    bool Equals(const char* pStrText) const;
    bool EqualsNoCase(const ZuString& other) const;
    bool EqualsNoCase(const char* pStrText) const;
    int32_t Compare(const ZuString& other) const;
    int32_t Compare(const char* pStrText) const;
    int32_t CompareNoCase(const ZuString& other) const;
    int32_t CompareNoCase(const char* pStrText) const;
    bool EqualsNoCaseHashed(const ZuString& other) const;

    uint16_t ComputeHash();
    uint16_t GetHash() const;
    // The hash, computed and cached in the shared record on first use.
    uint16_t GetHashValue() const {
        const uint16_t cached = m_pData->m_uHash;
        return cached != 0 ? cached : ComputeHashValue();
    }
    void InvalidateHash();
    static uint16_t HashText(const char* text);

    friend ZuString operator+(const ZuString& a, const ZuString& b);
    friend ZuString operator+(const ZuString& a, const char* b);
    friend ZuString operator+(const char* a, const ZuString& b);
    ZuString& Append(const ZuString& other);
    ZuString& Append(const char* pStrText);
    ZuString& operator+=(const ZuString& other) { return Append(other); }
    ZuString& operator+=(const char* pStrText) { return Append(pStrText); }
    ZuString& AppendN(const char* pStrText, uint32_t n);
    void Assign(const ZuString& other);
    void SetCapacity(uint32_t n);
    void Format(const char* pStrFormat, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* pStrFormat, va_list args);
    void AppendFormat(const char* pStrFormat, ...) __attribute__((format(printf, 2, 3)));
    // False (reported, unchanged) on a formatter error or a text past the limit.
    bool AppendFormatV(const char* pStrFormat, va_list args);
    void MakeLower();
    void MakeUpper();
    void MakeReverse();
    int32_t Replace(const char* pStrOld, const char* pStrNew);
    int32_t Replace(char cOld, char cNew);
    int32_t Remove(char c);
    int32_t Delete(int32_t iStart, int32_t iCount);
    void TrimLeft(const char* pStrText);
    void TrimRight(const char* pStrText);
    void Trim(const char* pStrText);
    bool RemovePrefix(const char* pStrText);
    bool RemoveSuffix(const char* pStrText);
    bool StartsWith(const char* pStrText) const;
    bool EndsWith(const char* pStrText) const;

    ZuString Left(int32_t n) const;
    ZuString Right(int32_t n) const;
    ZuString Mid(int32_t iStart) const;
    ZuString Mid(int32_t iStart, int32_t iCount) const;

    int32_t Find(const char* pStrText, int32_t iStart = 0) const;
    int32_t Find(char c, int32_t iStart = 0) const;

    int32_t GetCharacterCount() const;
    const char* GetCharacterPointer(int32_t n) const;
    int32_t GetCharacterAt(int32_t n) const;
    ZuString MidCharacters(int32_t iStart) const;
    ZuString MidCharacters(int32_t iStart, int32_t iCount) const;
    ZuString& AppendCharacters(const char* pStrText, int32_t n);
    int32_t FindCharacters(const char* pStrText, int32_t iStart) const;
    void MakeLowerCharacters();
    void MakeUpperCharacters();
    void SetToCharacter(int32_t iCharacter);

    // The single writer behind every change: makes the record unique with
    // room for uSizeToReserve bytes, keeping uSizeCopy bytes from
    // uOffsetCopy at the front. False (reported, unchanged) when the size
    // is past the limit or no memory was given.
    bool Reserve(uint32_t uSizeToReserve, uint32_t uOffsetCopy, uint32_t uSizeCopy, bool bTerminate,
                 uint32_t uNewLength);

private:
    static StringDataC* AllocateData(uint32_t size);
    static void ReleaseData(StringDataC* pData);
    static void AddRefData(StringDataC* pData);
    // Replaces the text with `length` bytes of `text`.
    bool SetText(const char* text, uint32_t length);
    bool AppendBytes(const char* text, uint32_t length);
    // Whether a text lies inside this string's record.
    bool Overlaps(const char* text) const;

    uint16_t ComputeHashValue() const;

    StringDataC* m_pData;
};

// UTF-8 over zero-terminated text; decoding never reads past the zero.
// Size of the character whose lead byte is at pBuffer, or of a code point.
int32_t UTF8_GetCharacterSize(const char* pBuffer);
int32_t UTF8_GetCharacterSize(int32_t iCharacter);
bool UTF8_IsValid(int32_t iCharacter);
int32_t UTF8_GetCharacter(const char* pBuffer);
// Decodes one character into *piCharacter and returns the position after
// it; at the terminating zero the character is 0 and the position stays.
const char* UTF8_GetNextCharacter(const char* pBuffer, int32_t* piCharacter);
// Writes the encoding over the character at pBuffer when both have one size.
void UTF8_SetCharacter(char* pBuffer, int32_t iCharacter);
// Encodes into out (4 bytes room); returns the byte count, 0 for an invalid code point.
int32_t UTF8_Encode(int32_t iCharacter, char* out);
const char* UTF8_Advance(const char* pBuffer, int32_t n);
int32_t UTF8_GetLength(const char* pBuffer);

// The player also calls its string this.
using LumoNativeString = ZuString;
