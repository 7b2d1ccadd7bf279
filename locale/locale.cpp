/*
 * Looks up localized strings in a locale image and reads them in place, without copying.
 * LocaleFileView does the bounds-checked reads; Locale keeps the chosen language and finds that
 * language's table anew on each lookup. A string id is first turned into a number through the
 * index if the image has one, then into an offset in the table and finally into a pointer into the
 * image. The image must therefore outlive both the Locale and the strings it returns. Validate
 * checks a whole image beforehand and reports the first fault through LocaleRefuse, while the
 * lookups still check what they read and answer null.
 */
#include "locale/locale.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/report.h"
#include "common/stringtables.h"

namespace {

// Fixed parts of the file: the header before the language offsets, and the
// header of a language table and of the index chunk before their entries.
constexpr uint64_t kHeaderSize = 16;
// A language table is this header, with its string count at offset 12, followed by one 32-bit
// offset per string.
constexpr uint64_t kTableHeaderSize = 16;
constexpr uint64_t kTableCountOffset = 12;
constexpr uint64_t kIndexHeaderSize = 16;
constexpr uint64_t kIndexCountOffset = 8;
constexpr uint32_t kFlagIndexed = 1;

uint16_t LoadU16(const uint8_t* p) { return LoadLE16(p); }
uint32_t LoadU32(const uint8_t* p) { return LoadLE32(p); }

// Binary search over the index entries {u16 id, u16 number}, in the manner of
// the C library's sorted-array search. -1 when the id is absent.
int32_t SearchIndex(const uint8_t* entries, uint32_t count, uint32_t id) {
    // Searches the half-open range [low, high), so a count of 0 ends at once. The entries must
    // ascend by id. Among ids 2, 5, 9 a search for 9 looks at 5, sets low to 2 and finds it there.
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        // The sum cannot wrap: IndexLookup has checked that `count` entries of 4 bytes fit in the
        // image, which keeps the count below 2^30.
        const uint32_t middle = (low + high) / 2;
        const uint8_t* entry = entries + static_cast<uint64_t>(middle) * 4;
        const uint32_t entryId = LoadU16(entry);
        if (id < entryId) {
            high = middle;
        } else if (id > entryId) {
            low = middle + 1;
        } else {
            // A number is 0 to 65535, so it cannot be mistaken for the -1 of an absent id.
            return LoadU16(entry + 2);
        }
    }
    return -1;
}

constexpr const char* kFile = "Locale file";

}  // namespace

// The result is false in every case, which lets a check report and fail in one return statement.
// Problems longer than 159 characters are cut.
bool LocaleRefuse(const char* what, const char* pName, const char* format, ...) {
    char problem[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem, sizeof problem, format, args);
    va_end(args);
    ReportError("%s %s refused: %s\n", what, pName ? pName : "(unnamed)", problem);
    return false;
}

// A null image gets size 0 whatever the caller passed, so every later read fails instead of
// following the pointer. The zeroed header supplies the value of each field whose read fails.
LocaleFileView::LocaleFileView(const void* pImage, uint32_t size)
    : m_pBytes(static_cast<const uint8_t*>(pImage)), m_size(pImage ? size : 0), m_header() {
    // Fields that lie outside a short image read as 0.
    ReadU32(0, &m_header.chunkid);
    ReadU32(4, &m_header.indexOffset);
    ReadU32(8, &m_header.flags);
    ReadU16(12, &m_header.languageCount);
    ReadU16(14, &m_header.language);
}

bool LocaleFileView::ReadU16(uint64_t offset, uint16_t* pValue) const {
    // Testing the offset first keeps the subtraction from wrapping. In a 10-byte image offset 8
    // passes and 9 is refused; `*pValue` is then left as it was.
    if (offset > m_size || m_size - offset < 2) return false;
    *pValue = LoadU16(m_pBytes + offset);
    return true;
}

bool LocaleFileView::ReadU32(uint64_t offset, uint32_t* pValue) const {
    if (offset > m_size || m_size - offset < 4) return false;
    *pValue = LoadU32(m_pBytes + offset);
    return true;
}

Locale::Locale(const void* pLocaleFile, uint32_t fileSize)
    : mLocaleFile(pLocaleFile, fileSize), mCurrentLanguage(0), mLanguageCount(0) {
    // Without languages the current one, 0, is already out of range, so CurrentTable fails and
    // GetString answers null.
    mLanguageCount = mLocaleFile->languageCount;
    ZU_ASSERT(mLocaleFile->chunkid == LOCALE_HEADERCHUNKID);
    ZU_ASSERT(mLanguageCount >= 1);
}

int32_t Locale::GetInfo(int32_t what) const {
    switch (what) {
    case INFO_LANGUAGE:
        return mCurrentLanguage;
    case INFO_LANGUAGE_COUNT:
        return mLanguageCount;
    case INFO_STRING_COUNT: {
        uint32_t offset = 0;
        uint32_t count = 0;
        // The count belongs to the current language and can change with SetLanguage; an unusable
        // table counts as empty.
        if (!CurrentTable(&offset, &count)) return 0;
        return static_cast<int32_t>(count);
    }
    case INFO_INDEXED:
        return (mLocaleFile->flags & kFlagIndexed) ? 1 : 0;
    default:
        ZU_ASSERT(false);
        return 0;
    }
}

void Locale::SetLanguage(int32_t langId) {
    ZU_ASSERT((langId >= 0) && (langId < mLanguageCount));
    // An id out of range leaves the previous language in force.
    if ((langId >= 0) && (langId < mLanguageCount)) mCurrentLanguage = langId;
}

bool Locale::CurrentTable(uint32_t* pOffset, uint32_t* pCount) const {
    if (mCurrentLanguage < 0 || mCurrentLanguage >= mLanguageCount) return false;
    // Language 2 has its table offset at 16 + 2 * 4 = 24. The constants are 64-bit, so sums with
    // offsets taken from the file do not wrap.
    const uint64_t slot = kHeaderSize + static_cast<uint64_t>(mCurrentLanguage) * 4;
    if (!mLocaleFile.ReadU32(slot, pOffset)) return false;
    if (!mLocaleFile.ReadU32(*pOffset + kTableCountOffset, pCount)) return false;
    // A count whose offsets would run past the image cannot be used.
    const uint64_t end = *pOffset + kTableHeaderSize + static_cast<uint64_t>(*pCount) * 4;
    // Equality is allowed: the offsets may end exactly at the end of the image.
    return end <= mLocaleFile.Size();
}

int32_t Locale::IndexLookup(uint32_t id) const {
    const uint64_t index = mLocaleFile->indexOffset;
    uint32_t count = 0;
    // A damaged index and an unknown id both give -1, which GetString turns into null.
    if (!mLocaleFile.ReadU32(index + kIndexCountOffset, &count)) return -1;
    if (index + kIndexHeaderSize + static_cast<uint64_t>(count) * 4 > mLocaleFile.Size())
        return -1;
    return SearchIndex(mLocaleFile.Bytes() + index + kIndexHeaderSize, count, id);
}

const char* Locale::GetString(int32_t id) const {
    int32_t number = id;
    // Index ids have 16 bits, so only the low half of `id` counts: 0x10005 finds the same string
    // as 5. Without an index the id is the string's number itself.
    if (mLocaleFile->flags & kFlagIndexed) number = IndexLookup(static_cast<uint32_t>(id) & 0xFFFF);

    uint32_t table = 0;
    uint32_t count = 0;
    if (!CurrentTable(&table, &count)) return nullptr;
    // Negative numbers are sorted out before the cast, which would turn them into large positive
    // ones.
    if (number < 0 || static_cast<uint32_t>(number) >= count) return nullptr;

    uint32_t stringOffset = 0;
    const uint64_t slot = table + kTableHeaderSize + static_cast<uint64_t>(number) * 4;
    if (!mLocaleFile.ReadU32(slot, &stringOffset)) return nullptr;
    // String offsets count from the start of the table, not of the file: a table at 0x40 and an
    // offset of 0x20 give 0x60.
    const uint64_t position = static_cast<uint64_t>(table) + stringOffset;
    if (position >= mLocaleFile.Size()) return nullptr;
    // The caller reads up to the terminator, which must lie inside the image.
    const uint8_t* text = mLocaleFile.Bytes() + position;
    if (std::memchr(text, 0, mLocaleFile.Size() - position) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(text);
}

bool Locale::Validate(const void* pLocaleFile, uint32_t fileSize, const char* pName) {
    const LocaleFileView file(pLocaleFile, fileSize);
    const uint64_t size = file.Size();
    // Tested before the size, because a null image also has size 0 and would otherwise be reported
    // as too short.
    if (pLocaleFile == nullptr) return LocaleRefuse(kFile, pName, "no image");
    if (size < kHeaderSize)
        return LocaleRefuse(kFile, pName, "%u bytes are too few for the header", fileSize);
    if (file->chunkid != LOCALE_HEADERCHUNKID)
        return LocaleRefuse(kFile, pName, "chunk id 0x%08X is not a locale header", file->chunkid);
    const uint32_t languages = file->languageCount;
    if (languages == 0) return LocaleRefuse(kFile, pName, "no languages");
    if (kHeaderSize + static_cast<uint64_t>(languages) * 4 > size)
        return LocaleRefuse(kFile, pName, "the offsets of %u languages run past the end", languages);

    // Languages may share or overlap tables: the strings are checked in one
    // sweep rather than table by table, which a crafted image makes quadratic.
    std::unique_ptr<StringTableSpan[]> tables(new (std::nothrow) StringTableSpan[languages]);
    if (tables == nullptr) return LocaleRefuse(kFile, pName, "no memory to check %u string tables", languages);
    for (uint32_t language = 0; language < languages; ++language) {
        uint32_t table = 0;
        // The result needs no test, as the check above has shown that all the language offsets lie
        // inside the image.
        file.ReadU32(kHeaderSize + static_cast<uint64_t>(language) * 4, &table);
        uint32_t count = 0;
        if (!file.ReadU32(static_cast<uint64_t>(table) + kTableCountOffset, &count))
            return LocaleRefuse(kFile, pName, "language %u: table offset 0x%X is outside the file", language,
                          table);
        const uint64_t offsets = static_cast<uint64_t>(table) + kTableHeaderSize;
        if (offsets + static_cast<uint64_t>(count) * 4 > size)
            return LocaleRefuse(kFile, pName, "language %u: %u string offsets run past the end", language,
                          count);
        // The language number goes along with its table so that a bad string can be reported under
        // the language it belongs to.
        tables[language] = {table, count, language, 0};
    }
    BadString bad;
    if (!CheckStringTables(file.Bytes(), size, kTableHeaderSize, tables.get(), languages, &bad))
        return LocaleRefuse(kFile, pName, "language %u: string %u %s", bad.owner, bad.number,
                      bad.outside ? "lies outside the file" : "is not terminated");

    // Without the flag the index offset is ignored, just as GetString ignores it.
    if (file->flags & kFlagIndexed) {
        const uint64_t index = file->indexOffset;
        uint32_t count = 0;
        // The count ends 12 bytes into the index but the header has 16, so an image that stops
        // between the two is caught by the second test only.
        if (!file.ReadU32(index + kIndexCountOffset, &count) || index + kIndexHeaderSize > size)
            return LocaleRefuse(kFile, pName, "index offset 0x%X is outside the file", file->indexOffset);
        if (index + kIndexHeaderSize + static_cast<uint64_t>(count) * 4 > size)
            return LocaleRefuse(kFile, pName, "%u index entries run past the end", count);
    }
    return true;
}
