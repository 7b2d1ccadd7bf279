#pragma once

// A growable array of fixed-size entries, for collecting an unknown number of
// records. It starts with room for 20 entries and grows by a quarter of its
// capacity; it never shrinks. Growing may move the array, so entry addresses
// taken earlier go stale.

#include <cstdint>

struct QvSList {
    uint8_t* entries;            // entrySize x numElementsAlloced bytes
    int32_t numElementsFilled;
    int32_t numElementsAlloced;
    int32_t entrySize;
};

// `hint` is the memory hint for the array.
QvSList* _qvSListCreate(int32_t size, uint32_t hint);
bool _qvSListDestroy(QvSList* sList);

// A new entry at the end, or null (the list unchanged) when it cannot grow.
void* _qvSListGetNewEntry(QvSList* sList, uint32_t hint);
// The first of `count` new entries at the end, or null.
void* _qvSListGetNewEntries(QvSList* sList, int32_t count, uint32_t hint);

// Removes one entry, moving the later ones down.
bool _qvSListDestroyEntry(QvSList* sList, int32_t entry);
void _qvSListDestroyEndEntries(QvSList* sList, int32_t amount);
void _qvSListEmpty(QvSList* sList);

int32_t _qvSListGetNumEntries(const QvSList* sList);
void* _qvSListGetEntry(QvSList* sList, int32_t entry);
void* _qvSListGetBegin(QvSList* sList);
// Just past the last entry in use.
void* _qvSListGetEnd(QvSList* sList);
// The array, or null while the list is empty.
void* _qvSListGetArray(QvSList* sList);
bool _qvSListReleaseArray(QvSList* sList);

// Destroys the list record and hands its array to the caller (null, the array
// freed, when the list is empty); free it with _qvSListDestroyArray.
void* _qvSListToArray(QvSList* sList);
bool _qvSListDestroyArray(void* array);
