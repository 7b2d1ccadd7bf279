#pragma once

// Reader over a locale file image: the translated strings of every language,
// each language a table of strings addressed by number, with an optional
// index from 16-bit string ids to those numbers.
//
// The image is read in place and never written. Every field is loaded
// little-endian and checked against the image size, so a damaged image makes
// lookups answer null instead of reading outside it; Validate gives the
// precise complaint before an image is taken into use.

#include <cstdint>

enum : uint32_t {
    LOCALE_HEADERCHUNKID = 0x48434F4Cu,  // "LOCH"
};

// Reports "<what> <name> refused: <problem>" as an error (a null name as
// "(unnamed)") and answers false, for this library's loaders to return.
bool LocaleRefuse(const char* what, const char* pName, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The header fields, decoded from the image.
struct LocaleFileHeader {
    uint32_t chunkid;
    uint32_t indexOffset;
    uint32_t flags;
    uint16_t languageCount;
    uint16_t language;
};

// A bounds-checked, read-only view of a locale file image.
class LocaleFileView {
public:
    LocaleFileView(const void* pImage, uint32_t size);

    const LocaleFileHeader* operator->() const { return &m_header; }
    const uint8_t* Bytes() const { return m_pBytes; }
    uint32_t Size() const { return m_size; }

    // False when the field does not lie wholly inside the image.
    bool ReadU16(uint64_t offset, uint16_t* pValue) const;
    bool ReadU32(uint64_t offset, uint32_t* pValue) const;

private:
    const uint8_t* m_pBytes;
    uint32_t m_size;
    LocaleFileHeader m_header;
};

class Locale {
public:
    enum InfoType : int32_t {
        INFO_LANGUAGE = 0,
        INFO_LANGUAGE_COUNT = 1,
        INFO_STRING_COUNT = 2,
        INFO_INDEXED = 3,
    };

    // The image is not owned and must outlive the reader.
    Locale(const void* pLocaleFile, uint32_t fileSize);

    int32_t GetInfo(int32_t what) const;
    void SetLanguage(int32_t langId);
    // The address of the string's bytes inside the image, or null.
    const char* GetString(int32_t id) const;

    // Checks every offset, count and string of an image against its size and
    // reports the first fault, naming the image. True when the image is sound.
    static bool Validate(const void* pLocaleFile, uint32_t fileSize, const char* pName);

private:
    // The string number of an id through the index, or -1 when it is absent.
    int32_t IndexLookup(uint32_t id) const;
    // Offset and string count of the current language's table.
    bool CurrentTable(uint32_t* pOffset, uint32_t* pCount) const;

    LocaleFileView mLocaleFile;
    int32_t mCurrentLanguage;
    int32_t mLanguageCount;
};
