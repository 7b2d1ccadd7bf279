#include "basaltcore/file/bigfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "basaltcore/debug/abort.h"

namespace {

constexpr uint32_t kFixedShort = 6;   // kind 1: signature, size, count
constexpr uint32_t kFixedLong = 16;   // kinds 2 and 3
constexpr uint32_t kStampSize = 8;

// What is wrong with a header, as a standalone sentence. Kept apart from
// the reporting so that the lookups can report it bare and the validator
// can put the file's name in front.
struct BigError {
    char text[256];
};

void iSetError(BigError* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

void iSetError(BigError* error, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(error->text, sizeof error->text, format, args) < 0) error->text[0] = '\0';
    va_end(args);
}

// Reports the archive named `shown` refused with what is wrong (a text that
// ends its line) and hands the reason, without the newline, to `why`; false.
bool iRefuse(const char* shown, BigFileRefusal* why, const char* format, ...) __attribute__((format(printf, 3, 4)));

bool iRefuse(const char* shown, BigFileRefusal* why, const char* format, ...) {
    BigError text;
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text.text, sizeof text.text, format, args) < 0) text.text[0] = '\0';
    va_end(args);
    BASALT_abortmessage("bigfile %s refused: %s", shown, text.text);
    if (why != nullptr) {
        size_t length = std::strlen(text.text);
        while (length > 0 && text.text[length - 1] == '\n') --length;
        if (length >= sizeof why->what) length = sizeof why->what - 1;
        std::memcpy(why->what, text.text, length);
        why->what[length] = '\0';
    }
    return false;
}

uint64_t iReadBE64(const uint8_t* bytes, int32_t width) {
    // Wider than 8 bytes keeps the low 64 bits, as a byte-by-byte shift does.
    uint64_t value = 0;
    for (int32_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

// The fixed part of a header: kind, counts and field widths, all read
// from bytes known to be held.
struct BigLayout {
    const uint8_t* base;
    size_t held;
    int32_t kind;
    uint32_t headerSize;
    uint32_t count;
    uint32_t first;        // where the first entry starts
    int32_t offsetWidth;
    int32_t sizeWidth;
};

bool iStartsWith(const uint8_t* base, size_t held, const char* signature, size_t length) {
    return held >= length && std::memcmp(base, signature, length) == 0;
}

bool iLayout(const void* header, size_t held, BigLayout* out, BigError* error) {
    const uint8_t* base = static_cast<const uint8_t*>(header);
    BigLayout layout{base, held, 0, 0, 0, 0, 0, 0};
    // The order matters: "BIGF" also begins with "BIG".
    if (iStartsWith(base, held, "\xC0\xFB", 2)) {
        layout.kind = 1;
        layout.first = kFixedShort;
        layout.offsetWidth = layout.sizeWidth = 3;
    } else if (iStartsWith(base, held, "BIGF", 4)) {
        layout.kind = 2;
    } else if (iStartsWith(base, held, "BIG", 3)) {
        layout.kind = 3;
    } else if (iStartsWith(base, held, "Shp", 3)) {
        layout.kind = 2;
    } else {
        iSetError(error, "unrecognised type of bigfile\n");
        return false;
    }
    if (layout.kind != 1) {
        layout.first = kFixedLong;
        layout.offsetWidth = layout.sizeWidth = 4;
    }
    if (held < layout.first) {
        iSetError(error,
                  "bigfile header is truncated: %zu bytes held, its fixed part needs %u\n",
                  held, layout.first);
        return false;
    }
    if (layout.kind == 1) {
        layout.headerSize = BigFileReadBE(base + 2, 2) + 4;
        layout.count = BigFileReadBE(base + 4, 2);
    } else {
        layout.count = BigFileReadBE(base + 8, 4);
        layout.headerSize = BigFileReadBE(base + 12, 4);
    }
    if (layout.kind == 3) {
        // A fourth byte below '0' would give a negative width and walk
        // backwards; no archive can be read that way.
        const int32_t width = static_cast<int32_t>(base[3]) - '0';
        if (width < 0) {
            iSetError(error, "bigfile offset field width %d is not valid\n", width);
            return false;
        }
        layout.offsetWidth = width;
        layout.sizeWidth = width < 4 ? width : 4;
    }
    *out = layout;
    return true;
}

bool iIsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool iIsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The directory as far as every walk needs it: wholly held, and its end
// moved before the version stamp when there is one.
struct BigDirectory {
    BigLayout layout;
    uint32_t end;
    const uint8_t* stamp;  // null without one
};

bool iDirectory(const BigLayout& layout, BigDirectory* out, BigError* error) {
    if (layout.headerSize < layout.first) {
        iSetError(error, "bigfile header size %u is smaller than its fixed part of %u bytes\n",
                  layout.headerSize, layout.first);
        return false;
    }
    if (layout.headerSize > layout.held) {
        iSetError(error, "bigfile header size %u runs past the %zu bytes held\n",
                  layout.headerSize, layout.held);
        return false;
    }
    BigDirectory directory{layout, layout.headerSize, nullptr};
    // A stamp never overlaps the fixed part of the header.
    if (layout.headerSize - layout.first >= kStampSize) {
        const uint8_t* stamp = layout.base + layout.headerSize - kStampSize;
        if (iIsLetter(stamp[0]) && iIsDigit(stamp[1]) && iIsDigit(stamp[2]) &&
            iIsDigit(stamp[3])) {
            directory.stamp = stamp;
            directory.end -= kStampSize;
        }
    }
    *out = directory;
    return true;
}

struct BigEntry {
    uint32_t at;           // where the entry starts in the header
    uint64_t offset;       // as stored, before it is handed on in 32 bits
    uint32_t size;
    const char* name;
    size_t nameLength;
    uint32_t next;
};

enum class Step { Entry, End, Damaged };

Step iEntry(const BigDirectory& directory, uint32_t at, BigEntry* out, BigError* error) {
    if (at >= directory.end) return Step::End;
    const BigLayout& layout = directory.layout;
    const uint32_t room = directory.end - at;
    const uint32_t fields = static_cast<uint32_t>(layout.offsetWidth + layout.sizeWidth);
    if (fields > room) {
        iSetError(error, "bigfile entry at byte %u runs past the end of the directory (byte %u)\n",
                  at, directory.end);
        return Step::Damaged;
    }
    const uint8_t* p = layout.base + at;
    BigEntry entry{};
    entry.at = at;
    entry.offset = layout.offsetWidth <= 4 ? BigFileReadBE(p, layout.offsetWidth)
                                           : iReadBE64(p, layout.offsetWidth);
    entry.size = BigFileReadBE(p + layout.offsetWidth, layout.sizeWidth);
    entry.name = reinterpret_cast<const char*>(p + fields);
    const void* nul = std::memchr(entry.name, 0, room - fields);
    if (nul == nullptr) {
        iSetError(error,
                  "bigfile entry at byte %u has a name that is not terminated inside the "
                  "directory (byte %u)\n",
                  at, directory.end);
        return Step::Damaged;
    }
    entry.nameLength = static_cast<size_t>(static_cast<const char*>(nul) - entry.name);
    entry.next = at + fields + static_cast<uint32_t>(entry.nameLength) + 1;
    *out = entry;
    return Step::Entry;
}

char iFold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iSameName(const BigEntry& entry, const char* name, size_t length) {
    if (entry.nameLength != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (iFold(entry.name[i]) != iFold(name[i])) return false;
    return true;
}

// By name (`name` of `length` bytes, not necessarily terminated) or, with a
// null name, by index. The first match from the start wins.
Step iSearch(const BigDirectory& directory, const char* name, size_t length, int32_t index,
             BigEntry* out, BigError* error) {
    uint32_t at = directory.layout.first;
    for (int32_t number = 0;; ++number) {
        BigEntry entry;
        const Step step = iEntry(directory, at, &entry, error);
        if (step != Step::Entry) return step;
        if (name != nullptr ? iSameName(entry, name, length) : number == index) {
            *out = entry;
            return Step::Entry;
        }
        at = entry.next;
    }
}

bool iCheckHeader(const void* header) {
    if (header != nullptr) return true;
    BASALT_RUNTIME_ERROR("bigfileptr is NULL\n");
    return false;
}

void iReport(const BigError& error) { BASALT_abortmessage("%s", error.text); }

// The fixed header's layout; reports what stops it.
bool iOpenLayout(const void* header, size_t held, BigLayout* layout) {
    if (!iCheckHeader(header)) return false;
    BigError error;
    if (!iLayout(header, held, layout, &error)) {
        iReport(error);
        return false;
    }
    return true;
}

// The common start of every directory walk; reports what stops it.
bool iOpen(const void* header, size_t held, BigDirectory* directory) {
    BigLayout layout;
    if (!iOpenLayout(header, held, &layout)) return false;
    BigError error;
    if (!iDirectory(layout, directory, &error)) {
        iReport(error);
        return false;
    }
    return true;
}

// Stops the walk reporting what is wrong; a miss is not reported here.
bool iFindEntry(const BigDirectory& directory, const char* name, size_t length, int32_t index,
                BigEntry* entry, bool* damaged) {
    BigError error;
    const Step step = iSearch(directory, name, length, index, entry, &error);
    *damaged = step == Step::Damaged;
    if (*damaged) iReport(error);
    return step == Step::Entry;
}

const char* iLocate(const void* header, size_t held, const char* name, int32_t index,
                    uint32_t* offset, uint32_t* size, bool report) {
    if (offset != nullptr) *offset = 0;
    if (size != nullptr) *size = 0;
    BigDirectory directory;
    if (!iOpen(header, held, &directory)) return nullptr;
    BigEntry entry;
    bool damaged;
    if (!iFindEntry(directory, name, name != nullptr ? std::strlen(name) : 0, index, &entry,
                    &damaged)) {
        if (report && !damaged) {
            if (name != nullptr)
                BASALT_abortmessage("BIG_locateentry: ENTRY \"%s\" NOT FOUND\n", name);
            else
                BASALT_abortmessage("BIG_locateentry: ENTRY #%d NOT FOUND\n", index);
        }
        return nullptr;
    }
    if (offset != nullptr) *offset = static_cast<uint32_t>(entry.offset);
    if (size != nullptr) *size = entry.size;
    return entry.name;
}

// header + the entry's offset, when the entry's bytes are all held.
const void* iEntryData(const BigDirectory& directory, const BigEntry& entry) {
    const uint32_t offset = static_cast<uint32_t>(entry.offset);
    const uint64_t end = static_cast<uint64_t>(offset) + entry.size;
    if (end > directory.layout.held) {
        BASALT_abortmessage(
            "bigfile entry \"%.*s\" (bytes %u to %llu) lies outside the %zu bytes held\n",
            static_cast<int>(entry.nameLength), entry.name, offset,
            static_cast<unsigned long long>(end), directory.layout.held);
        return nullptr;
    }
    return directory.layout.base + offset;
}

// BigFileFind on an opened directory. `missed` tells a plain miss (not
// found, or offset 0) from damage, which is reported here.
const void* iFind(const BigDirectory& directory, const char* name, size_t length, bool* missed) {
    BigEntry entry;
    bool damaged;
    *missed = false;
    if (!iFindEntry(directory, name, length, 0, &entry, &damaged)) {
        *missed = !damaged;
        return nullptr;
    }
    // An entry at offset 0 would point at the header itself: as if absent.
    if (static_cast<uint32_t>(entry.offset) == 0) {
        *missed = true;
        return nullptr;
    }
    return iEntryData(directory, entry);
}

const void* iFindNamed(const void* header, size_t held, const char* name, bool report) {
    if (!iCheckHeader(header) || name == nullptr) return nullptr;
    BigDirectory directory;
    if (!iOpen(header, held, &directory)) return nullptr;
    bool missed;
    const void* data = iFind(directory, name, std::strlen(name), &missed);
    if (missed && report) BASALT_abortmessage("BIG_locateentry: ENTRY \"%s\" NOT FOUND\n", name);
    return data;
}

char* iEntryName(const void* header, size_t held, int32_t index, char* buffer,
                 size_t bufferSize, bool report) {
    if (!iCheckHeader(header)) return nullptr;
    if (buffer == nullptr || bufferSize == 0) {
        BASALT_RUNTIME_ERROR("name buffer is NULL or empty\n");
        return nullptr;
    }
    buffer[0] = '\0';
    const char* name = iLocate(header, held, nullptr, index, nullptr, nullptr, report);
    if (name == nullptr) return nullptr;
    // The walk found the terminator inside the held directory.
    const size_t length = std::strlen(name);
    if (length >= bufferSize) {
        BASALT_abortmessage(
            "bigfile entry #%d has a name of %zu bytes, too long for a buffer of %zu\n", index,
            length, bufferSize);
        return nullptr;
    }
    std::memcpy(buffer, name, length + 1);
    return buffer;
}

}  // namespace

uint32_t BigFileReadBE(const void* bytes, int32_t width) {
    if (width < 1 || width > 4) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

int32_t BigFileType(const void* header, size_t held) {
    BigLayout layout;
    return iOpenLayout(header, held, &layout) ? layout.kind : 0;
}

uint32_t BigFileHeaderSize(const void* header, size_t held) {
    BigLayout layout;
    return iOpenLayout(header, held, &layout) ? layout.headerSize : 0;
}

uint32_t BigFileCount(const void* header, size_t held) {
    BigLayout layout;
    return iOpenLayout(header, held, &layout) ? layout.count : 0;
}

int32_t BigFileStamp(const void* header, size_t held, int32_t* version, uint32_t* stamp) {
    BigDirectory directory;
    if (!iOpen(header, held, &directory) || directory.stamp == nullptr) return 0;
    const uint8_t* s = directory.stamp;
    if (version != nullptr) *version = (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    if (stamp != nullptr) *stamp = BigFileReadBE(s + 4, 4);
    return static_cast<int32_t>(kStampSize);
}

int32_t BigFileVersion(const void* header, size_t held) {
    int32_t version = 0;
    return BigFileStamp(header, held, &version, nullptr) != 0 ? version : 0;
}

const char* BIG_locateentry(const void* header, size_t held, const char* name, int32_t index,
                            uint32_t* offset, uint32_t* size) {
    return iLocate(header, held, name, index, offset, size, true);
}

const char* BIG_locateentryquiet(const void* header, size_t held, const char* name,
                                 int32_t index, uint32_t* offset, uint32_t* size) {
    return iLocate(header, held, name, index, offset, size, false);
}

uint32_t BigFileOffset(const void* header, size_t held, const char* name) {
    if (!iCheckHeader(header) || name == nullptr) return 0;
    uint32_t offset = 0;
    BIG_locateentry(header, held, name, 0, &offset, nullptr);
    return offset;
}

uint32_t BigFileOffsetQuiet(const void* header, size_t held, const char* name) {
    if (!iCheckHeader(header) || name == nullptr) return 0;
    uint32_t offset = 0;
    BIG_locateentryquiet(header, held, name, 0, &offset, nullptr);
    return offset;
}

const void* BigFileFind(const void* header, size_t held, const char* name) {
    return iFindNamed(header, held, name, true);
}

const void* BigFileFindQuiet(const void* header, size_t held, const char* name) {
    return iFindNamed(header, held, name, false);
}

const void* BIG_pointer(const void* header, size_t held, int32_t index) {
    BigDirectory directory;
    if (!iOpen(header, held, &directory)) return nullptr;
    BigEntry entry;
    bool damaged;
    if (!iFindEntry(directory, nullptr, 0, index, &entry, &damaged)) {
        if (!damaged)
            BASALT_abortmessage("BIG_pointer - file number %d was not found in this bigfile\n",
                                index);
        return nullptr;
    }
    return iEntryData(directory, entry);
}

void BIG_locatemany(const void* header, size_t held, const char* names, const void** pointers,
                    int32_t slots) {
    if (!iCheckHeader(header)) return;
    if (names == nullptr || (pointers == nullptr && slots > 0)) {
        BASALT_RUNTIME_ERROR("names or pointers is NULL\n");
        return;
    }
    // The names are compared by length, so the caller's text is never
    // written to (it may well be a literal).
    BigDirectory directory;
    const bool usable = iOpen(header, held, &directory);
    int32_t slot = 0;
    for (const char* name = names;;) {
        const char* comma = std::strchr(name, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - name)
                                               : std::strlen(name);
        if (slot >= slots) {
            BASALT_abortmessage("BIG_locatemany - more names than the %d pointers given\n", slots);
            return;
        }
        const void* data = nullptr;
        if (usable) {
            bool missed;
            data = iFind(directory, name, length, &missed);
            if (missed)
                BASALT_abortmessage("BIG_locatemany - FILE NOT FOUND '%.*s'\n",
                                    static_cast<int>(length), name);
        }
        pointers[slot++] = data;
        if (comma == nullptr) return;
        name = comma + 1;
    }
}

char* BigFileEntryName(const void* header, size_t held, int32_t index, char* buffer,
                       size_t bufferSize) {
    return iEntryName(header, held, index, buffer, bufferSize, true);
}

char* BigFileEntryNameQuiet(const void* header, size_t held, int32_t index, char* buffer,
                            size_t bufferSize) {
    return iEntryName(header, held, index, buffer, bufferSize, false);
}

bool BigFileValidate(const void* header, size_t held, uint64_t archiveSize, const char* name,
                     BigFileRefusal* why) {
    if (!iCheckHeader(header)) return false;
    const char* shown = name != nullptr ? name : "";
    BigLayout layout;
    BigDirectory directory;
    BigError error;
    if (!iLayout(header, held, &layout, &error) || !iDirectory(layout, &directory, &error))
        return iRefuse(shown, why, "%s", error.text);
    uint32_t entries = 0;
    for (uint32_t at = layout.first;; ++entries) {
        BigEntry entry;
        const Step step = iEntry(directory, at, &entry, &error);
        if (step == Step::End) break;
        if (step == Step::Damaged) return iRefuse(shown, why, "%s", error.text);
        // Written so that neither side can overflow.
        const bool inside =
            entry.offset <= archiveSize && entry.size <= archiveSize - entry.offset;
        const bool addressable =
            entry.offset <= UINT32_MAX && entry.size <= UINT32_MAX - entry.offset;
        if (!inside || !addressable) {
            return iRefuse(shown, why, "entry \"%.*s\" (offset %llu, %u bytes) %s\n",
                           static_cast<int>(entry.nameLength), entry.name,
                           static_cast<unsigned long long>(entry.offset), entry.size,
                           !inside ? "runs past the end of the archive" : "lies beyond 4 GiB");
        }
        at = entry.next;
    }
    if (entries != layout.count) {
        return iRefuse(shown, why, "the header counts %u entries but the directory holds %u\n", layout.count,
                       entries);
    }
    return true;
}
