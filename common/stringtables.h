#pragma once

// Checks the strings of tables of 32-bit little-endian string offsets inside
// an image (locale files keep one such table per language). Tables may be
// shared by several owners, overlap or lie anywhere; the check costs time
// linear in the image plus a sort of the tables, however they are arranged,
// so a crafted image cannot make it quadratic. Any thread; no allocation.

#include <cstddef>
#include <cstdint>

// One table: `count` offsets stored from `base + slotsOffset`, each string
// starting at `base` plus its offset. The caller has checked that the offsets
// themselves lie inside the image.
struct StringTableSpan {
    uint64_t base;
    uint32_t count;
    uint32_t owner;  // the caller's number for the table (its language, say)
    uint32_t below;  // used by the check
};

struct BadString {
    uint32_t owner;
    uint32_t number;  // the string's place in its table
    bool outside;     // starts outside the image (else is not terminated in it)
};

// True when every string of every table starts inside the image at or before
// its last zero byte, so that it ends inside the image. Otherwise false with
// one bad string in *bad. Reorders `tables`.
bool CheckStringTables(const uint8_t* image, uint64_t size, uint64_t slotsOffset,
                       StringTableSpan* tables, size_t tableCount, BadString* bad);
