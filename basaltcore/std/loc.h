#pragma once

// The core runtime's reader of locale files over a file image in memory.
// Unlike the framework's locale object it keeps the selected language inside
// the image, in the header's language field.
//
// The image comes from outside, so every call takes its size and checks each
// offset, count and string it uses against it. A bad image is reported
// through the runtime error path, naming what is wrong, and the call answers
// its failure value (null or 0) without reading outside the image.

#include <cstddef>
#include <cstdint>

enum : int32_t {
    LOC_INFO_LANGUAGE = 0,       // the image's language
    LOC_INFO_LANGUAGECOUNT = 1,
    LOC_INFO_STRINGCOUNT = 2,    // strings in the image's language table
    LOC_INFO_INDEXED = 3,        // 1 when string ids go through the index
};

// Checks the whole image (header, every language table and string, the
// index when flagged) and answers it unchanged, or null when it is refused.
// The byte-order flag has no effect on this platform.
void* LOC_prepare(void* image, size_t size, int32_t byteOrder);
// One of LOC_INFO_*; any other value answers 0.
uint32_t LOC_getinfo(const void* image, size_t size, int32_t what);
// Only LOC_INFO_LANGUAGE does anything: 0 <= value < language count is
// written into the image; anything else is reported and changes nothing.
void LOC_setinfo(void* image, size_t size, int32_t what, int32_t value);
// The address of the string `id` of the image's language inside the image,
// or null.
const char* LOC_getstring(const void* image, size_t size, int32_t id);
// The same for a 16-bit text: little-endian units ended by a zero unit,
// which must lie inside the image. The text need not be 2-byte aligned, so
// it is read a byte at a time.
const void* LOC_getwidestring(const void* image, size_t size, int32_t id);
