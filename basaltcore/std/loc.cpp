/*
 * Finds strings in a locale file image, checking offsets against the image's size before following
 * them. Each public call starts with iOpen, which checks the header and yields a LocImage; iTable
 * then locates a language's string table and iString a string in it. When bit 0 of the flags is
 * set, iIndex and iLookup first turn the id into a string number. No state is kept outside the
 * image: LOC_setinfo writes the language into it and later calls read it there. LOC_prepare should
 * come first, as it alone checks the index order that iLookup relies on.
 */
#include "basaltcore/std/loc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "basaltcore/debug/abort.h"
#include "common/stringtables.h"

namespace {

// "LOCH" read as a little-endian word.
constexpr uint32_t kHeaderChunkId = 0x48434F4Cu;

// Header fields by byte: id at 0, index offset at 4, flags at 8, language count at 12, language at
// 14, then one 4-byte table offset per language from 16.
constexpr size_t kHeaderSize = 16;         // up to the language offsets
// The string count is at byte 12 of the table header; 4-byte string offsets follow.
constexpr size_t kTableHeaderSize = 16;    // up to the string offsets
// The entry count is at byte 8. An entry is a 16-bit id followed by a 16-bit string number.
constexpr size_t kIndexHeaderSize = 16;    // up to the entries
constexpr size_t kOffsetLanguage = 14;

// Declared apart from its definition to carry the attribute, which makes the compiler check the
// arguments against the format.
void iLocError(int32_t line, const char* format, ...) __attribute__((format(printf, 2, 3)));

void iLocError(int32_t line, const char* format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
    va_end(args);
    iRuntimeError(message, __FILE__, line);
}

// A macro, so that __LINE__ is the line of the failed check and not one inside iLocError.
#define LOC_ERROR(...) iLocError(__LINE__, __VA_ARGS__)

// Bounds-checked little-endian view of one image.
struct LocImage {
    const uint8_t* base;
    size_t size;

    // The subtraction is reached only when offset <= size, so it cannot wrap, and no sum is formed
    // that could overflow. With size 100 and offset 90, a length of 10 fits and 11 does not.
    bool Holds(uint64_t offset, uint64_t length) const {
        return offset <= size && length <= size - offset;
    }
    // Neither reader checks its range: the caller must have passed the bytes through Holds.
    // Building the value from single bytes also lets fields sit at odd addresses.
    uint16_t U16(size_t offset) const {
        return static_cast<uint16_t>(base[offset] | (base[offset + 1] << 8));
    }
    uint32_t U32(size_t offset) const {
        uint8_t b[4];
        std::memcpy(b, base + offset, 4);
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    uint32_t Flags() const { return U32(8); }
    uint32_t LanguageCount() const { return U16(12); }
    uint32_t Language() const { return U16(kOffsetLanguage); }
};

// The header as far as every call needs it: present, marked, and its
// language offsets inside the image.
bool iOpen(const void* image, size_t size, const char* badIdMessage, LocImage* out) {
    if (image == nullptr) {
        LOC_ERROR("locale file is NULL\n");
        return false;
    }
    LocImage loc{static_cast<const uint8_t*>(image), size};
    if (!loc.Holds(0, kHeaderSize)) {
        LOC_ERROR("locale file of %zu bytes is too small for its header\n", size);
        return false;
    }
    if (loc.U32(0) != kHeaderChunkId) {
        LOC_ERROR("%s", badIdMessage);
        return false;
    }
    // Two languages need bytes 16 to 23, so at least 24 in all. A count of 0 passes here; callers
    // that need a language test for it themselves.
    if (!loc.Holds(kHeaderSize, 4ull * loc.LanguageCount())) {
        LOC_ERROR("locale file language offsets (%u languages) run past its end\n",
                  loc.LanguageCount());
        return false;
    }
    *out = loc;
    return true;
}

struct StringTable {
    size_t offset;
    uint32_t count;
};

bool iTable(const LocImage& loc, uint32_t language, StringTable* out) {
    if (language >= loc.LanguageCount()) {
        LOC_ERROR("locale file language %u is out of range (%u languages)\n", language,
                  loc.LanguageCount());
        return false;
    }
    uint32_t offset = loc.U32(kHeaderSize + 4u * language);
    if (!loc.Holds(offset, kTableHeaderSize)) {
        LOC_ERROR("locale file string table of language %u at offset %u lies outside the file\n",
                  language, offset);
        return false;
    }
    uint32_t count = loc.U32(static_cast<size_t>(offset) + 12);
    // The product is formed in 64 bits: in 32 bits a count of 0x40000001 would wrap to 4 bytes and
    // pass.
    if (!loc.Holds(offset + kTableHeaderSize, 4ull * count)) {
        LOC_ERROR("locale file string table of language %u: %u string offsets run past the end\n",
                  language, count);
        return false;
    }
    *out = {offset, count};
    return true;
}

void iReportBadString(uint32_t number, uint32_t language, bool outside) {
    if (outside)
        LOC_ERROR("locale file string %u of language %u lies outside the file\n", number, language);
    else
        LOC_ERROR("locale file string %u of language %u is not terminated inside the file\n",
                  number, language);
}

// Where a 16-bit text that starts at `text` ends: the first zero unit
// wholly inside the `left` bytes, or null when there is none.
const uint8_t* iWideEnd(const uint8_t* text, size_t left) {
    // Steps by whole units from the start of the text, so a zero pair straddling two units does
    // not end it. With 5 bytes left, only the units at 0 and 2 are tried.
    for (size_t at = 0; at + 1 < left; at += 2)
        if (text[at] == 0 && text[at + 1] == 0) return text + at;
    return nullptr;
}

// The string `number` of a table, checked to start and end inside the image
// (narrow: a zero byte; wide: a zero 16-bit unit).
const uint8_t* iString(const LocImage& loc, uint32_t language, const StringTable& table, uint32_t number,
                       bool wide) {
    // String offsets count from the start of their table, not of the image: a table at 100 with a
    // stored offset of 40 puts the string at 140. The caller must have checked number against
    // table.count.
    uint64_t at = table.offset + static_cast<uint64_t>(loc.U32(table.offset + kTableHeaderSize +
                                                               4ull * number));
    if (!loc.Holds(at, 1)) {
        iReportBadString(number, language, true);
        return nullptr;
    }
    const uint8_t* text = loc.base + at;
    const bool ended = wide ? iWideEnd(text, loc.size - at) != nullptr
                            : std::memchr(text, 0, loc.size - at) != nullptr;
    if (!ended) {
        iReportBadString(number, language, false);
        return nullptr;
    }
    return text;
}

struct Index {
    size_t entries;
    uint32_t count;
};

bool iIndex(const LocImage& loc, Index* out) {
    uint32_t offset = loc.U32(4);
    // Offset 0 is where the header lies, so it can stand for having no index.
    if (offset == 0) {
        LOC_ERROR("index is not loaded - .loc file file must have index created (use -i option)\n");
        return false;
    }
    if (!loc.Holds(offset, kIndexHeaderSize)) {
        LOC_ERROR("locale file index at offset %u lies outside the file\n", offset);
        return false;
    }
    uint32_t count = loc.U32(static_cast<size_t>(offset) + 8);
    if (!loc.Holds(offset + kIndexHeaderSize, 4ull * count)) {
        LOC_ERROR("locale file index: %u entries run past the end of the file\n", count);
        return false;
    }
    *out = {static_cast<size_t>(offset) + kIndexHeaderSize, count};
    return true;
}

// The string number of a 16-bit id, or -1 when the index has no such id.
int32_t iLookup(const LocImage& loc, const Index& index, uint16_t id) {
    // The id is sought in the half-open range from low to high. For ids 10, 20, 30, 40 and a
    // search for 20, middle is 2 (30), high drops to 2, middle becomes 1 and matches. With
    // duplicate ids the answer is whichever entry is hit first; an empty index gives -1.
    size_t low = 0;
    size_t high = index.count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        size_t entry = index.entries + 4 * middle;
        uint16_t entryId = loc.U16(entry);
        if (id < entryId)
            high = middle;
        else if (id > entryId)
            low = middle + 1;
        else
            return loc.U16(entry + 2);
    }
    return -1;
}

}  // namespace

void* LOC_prepare(void* image, size_t size, int32_t /*byteOrder*/) {
    LocImage loc;
    if (!iOpen(image, size, "invalid locale file\n", &loc)) return nullptr;
    if (loc.LanguageCount() == 0) {
        LOC_ERROR("invalid locale file\n");
        return nullptr;
    }
    // Languages may share or overlap tables: the strings are checked in one
    // sweep rather than table by table, which a crafted image makes quadratic.
    const uint32_t languages = loc.LanguageCount();
    // The nothrow form turns a failed allocation into a reported refusal, and the unique_ptr frees
    // the array on each return below.
    std::unique_ptr<StringTableSpan[]> tables(new (std::nothrow) StringTableSpan[languages]);
    if (tables == nullptr) {
        LOC_ERROR("no memory to check the %u string tables of a locale file\n", languages);
        return nullptr;
    }
    for (uint32_t language = 0; language < languages; ++language) {
        StringTable table;
        if (!iTable(loc, language, &table)) return nullptr;
        tables[language] = {table.offset, table.count, language, 0};
    }
    BadString bad;
    if (!CheckStringTables(loc.base, loc.size, kTableHeaderSize, tables.get(), languages, &bad)) {
        iReportBadString(bad.number, bad.owner, bad.outside);
        return nullptr;
    }
    // The image's own language field is read by every lookup.
    StringTable current;
    // The loop above has passed the table of each language, so this can fail only when the
    // language field is not below the language count.
    if (!iTable(loc, loc.Language(), &current)) return nullptr;
    if (loc.Flags() & 1u) {
        Index index;
        if (!iIndex(loc, &index)) return nullptr;
        // The lookup is a binary search: an unsorted index would answer wrong strings.
        for (uint32_t i = 1; i < index.count; ++i) {
            // Equal neighbours pass; only a falling id is refused.
            if (loc.U16(index.entries + 4 * i) < loc.U16(index.entries + 4 * (i - 1))) {
                LOC_ERROR("locale file index is not sorted by id at entry %u\n", i);
                return nullptr;
            }
        }
    }
    return image;
}

uint32_t LOC_getinfo(const void* image, size_t size, int32_t what) {
    LocImage loc;
    if (!iOpen(image, size, "this is not a valid Locale File\n", &loc)) return 0;
    switch (what) {
        case LOC_INFO_LANGUAGE: return loc.Language();
        case LOC_INFO_LANGUAGECOUNT: return loc.LanguageCount();
        case LOC_INFO_STRINGCOUNT: {
            StringTable table;
            // A failed table check also answers 0, the same as an empty table; only the report
            // tells them apart.
            return iTable(loc, loc.Language(), &table) ? table.count : 0;
        }
        case LOC_INFO_INDEXED: return loc.Flags() & 1u;
        default: return 0;
    }
}

void LOC_setinfo(void* image, size_t size, int32_t what, int32_t value) {
    LocImage loc;
    if (!iOpen(image, size, "this is not a valid Locale File\n", &loc)) return;
    if (what != LOC_INFO_LANGUAGE) return;
    if (value < 0 || static_cast<uint32_t>(value) >= loc.LanguageCount()) {
        BASALT_RUNTIME_ERROR("value is out of range\n");
        return;
    }
    // Written into the caller's image, which must therefore be writable. The low byte goes first,
    // as U16 reads it: 258 is stored as 2, 1. The range check keeps the value within 16 bits.
    uint8_t* field = static_cast<uint8_t*>(image) + kOffsetLanguage;
    field[0] = static_cast<uint8_t>(value & 0xFF);
    field[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

namespace {

// The string `id` of the image's language, narrow or wide.
const uint8_t* iGetString(const void* image, size_t size, int32_t id, bool wide) {
    LocImage loc;
    if (!iOpen(image, size, "invalid locale file\n", &loc)) return nullptr;
    if (loc.LanguageCount() == 0) {
        LOC_ERROR("invalid locale file\n");
        return nullptr;
    }
    int32_t number = id;
    if (loc.Flags() & 1u) {
        Index index;
        if (!iIndex(loc, &index)) return nullptr;
        // Index ids are 16 bits wide, so only the low half of id takes part. Without an index, id
        // is the string number itself.
        number = iLookup(loc, index, static_cast<uint16_t>(id & 0xFFFF));
    }
    StringTable table;
    if (!iTable(loc, loc.Language(), &table)) return nullptr;
    // An id missing from the index (-1) and a number past the table both answer null without a
    // report, unlike a damaged image.
    if (number < 0 || static_cast<uint32_t>(number) >= table.count) return nullptr;
    return iString(loc, loc.Language(), table, static_cast<uint32_t>(number), wide);
}

}  // namespace

// The answer points into the image rather than to a copy, so it lasts only as long as the image's
// memory.
const char* LOC_getstring(const void* image, size_t size, int32_t id) {
    return reinterpret_cast<const char*>(iGetString(image, size, id, false));
}

const void* LOC_getwidestring(const void* image, size_t size, int32_t id) {
    return iGetString(image, size, id, true);
}
