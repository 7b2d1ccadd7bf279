#pragma once

// Big-file archives: one header listing named entries, then the entries'
// bytes. Three layouts are read, told apart by their first bytes:
//
//   kind 1  0xC0 0xFB   header size u16 at 2 (plus 4), count u16 at 4,
//                       entries from byte 6, 3-byte offset and size
//   kind 2  "BIGF"/"Shp?"  count u32 at 8, header size u32 at 12,
//                       entries from byte 16, 4-byte offset and size
//   kind 3  "BIG" + d   as kind 2, but offsets are d - '0' bytes wide and
//                       sizes the same, at most 4
//
// Every number is big-endian. An entry is offset, size and a NUL-terminated
// name; offsets count from the start of the archive file. The header size
// runs from the start of the file to the end of the directory, which may end
// in an 8-byte version stamp (a letter, three digits and a u32).
//
// The header comes from a file, so every call takes `held`, the number of
// bytes actually present at `header`. The layout queries (type, header size,
// count) need only the fixed part of the header, so they work on the first
// bytes of a file before the rest is read. Everything that walks the
// directory needs the whole directory held, and checks each entry and name
// against its end; pointers into the archive's data (BigFileFind,
// BIG_pointer, BIG_locatemany) are handed out only when the entry's bytes are
// held too. A damaged header is reported through the abort path, saying what
// is wrong, and the call answers its failure value. Loaders call
// BigFileValidate once with the file's name, so that a truncated or lying
// archive is refused up front with a report that names it.
//
// A null header is a fatal misuse ("bigfileptr is NULL"). Names are compared
// ignoring ASCII case; the first match from the start of the directory wins.

#include <cstddef>
#include <cstdint>

// A field of 1 to 4 bytes, most significant first; any other width reads 0.
// The caller guarantees that `width` bytes are there.
uint32_t BigFileReadBE(const void* bytes, int32_t width);

// 1, 2 or 3; 0 (reported) for an unknown layout or one whose fixed header is
// not all held.
int32_t BigFileType(const void* header, size_t held);
// The header size field (0 for an unknown layout); it may exceed `held`.
uint32_t BigFileHeaderSize(const void* header, size_t held);
// The entry count field (0 for an unknown layout).
uint32_t BigFileCount(const void* header, size_t held);

// The stamp's three digits as a number, or 0 without a stamp.
int32_t BigFileVersion(const void* header, size_t held);
// 8 when the directory ends in a stamp, filling the outputs given; else 0
// and the outputs are left alone.
int32_t BigFileStamp(const void* header, size_t held, int32_t* version, uint32_t* stamp);

// Finds the entry called `name` or, when `name` is null, entry number
// `index`. Answers the entry's name inside the header and fills the outputs
// given; a miss answers null with both outputs 0 and (reporting form only)
// reports it. Offsets wider than 32 bits are handed on in their low 32 bits.
const char* BIG_locateentry(const void* header, size_t held, const char* name, int32_t index,
                            uint32_t* offset, uint32_t* size);
const char* BIG_locateentryquiet(const void* header, size_t held, const char* name,
                                 int32_t index, uint32_t* offset, uint32_t* size);

// The named entry's offset; 0 when the name is null or not found.
uint32_t BigFileOffset(const void* header, size_t held, const char* name);
uint32_t BigFileOffsetQuiet(const void* header, size_t held, const char* name);

// For an archive held whole: header + the named entry's offset, or null when
// the name is null, not found, the offset is 0, or the entry's bytes are not
// all held.
const void* BigFileFind(const void* header, size_t held, const char* name);
const void* BigFileFindQuiet(const void* header, size_t held, const char* name);

// header + the offset of entry number `index` (reported when there is none),
// or null; the entry's bytes must be held.
const void* BIG_pointer(const void* header, size_t held, int32_t index);

// Looks up each name of the comma-separated list in order and stores
// BigFileFind's answer in the next of `slots` pointers; a missing name is
// reported and stores null. The text is only read. Names beyond `slots` are
// reported and not looked up.
void BIG_locatemany(const void* header, size_t held, const char* names, const void** pointers,
                    int32_t slots);

// Copies entry number `index`'s name into the buffer and answers it. Answers
// null with an empty buffer when there is no such entry or its name does not
// fit in `bufferSize` bytes (the name is never cut).
char* BigFileEntryName(const void* header, size_t held, int32_t index, char* buffer,
                       size_t bufferSize);
char* BigFileEntryNameQuiet(const void* header, size_t held, int32_t index, char* buffer,
                            size_t bufferSize);

// The whole-header check that loaders run once, naming the file `name` in
// any report: a known layout, the directory inside the `held` bytes, every
// entry and name inside the directory, as many entries as the count says,
// and every entry's bytes inside the archive's `archiveSize` bytes (and
// within the 32 bits that offsets are handed on in).
// A refused header's reason, what the report says after "refused: ", goes
// to `why` when it is given.
struct BigFileRefusal {
    char what[160];
};
bool BigFileValidate(const void* header, size_t held, uint64_t archiveSize, const char* name,
                     BigFileRefusal* why = nullptr);
