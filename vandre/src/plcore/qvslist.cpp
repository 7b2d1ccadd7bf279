/*
 * Keeps fixed-size records in one contiguous array that is reallocated as it fills, behind a small
 * heap record holding the fill count, capacity and entry size. New entries are handed out as
 * addresses inside the array for the caller to fill in; their bytes are not cleared here. Both
 * ways of adding entries go through the same resize step, which changes the record only after the
 * new memory is in hand. A list ends either by being destroyed with its array or by giving the
 * array away and freeing just the record.
 */
#include "vandre/src/plcore/qvslist.h"

#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

constexpr int32_t initialEntries = 20;

// Array sizes are asked for in 32 bits; anything larger is no memory.
bool ArrayBytes(int32_t entries, int32_t entrySize, uint32_t* bytes) {
    // Multiplied in 64 bits so that the product cannot wrap before it is compared. For 20 entries,
    // a size of 214748364 gives 4294967280 bytes and passes; one byte more per entry gives
    // 4294967300 and fails.
    const uint64_t total = static_cast<uint64_t>(entries) * static_cast<uint64_t>(entrySize);
    if (entries < 0 || total > UINT32_MAX) return false;
    *bytes = static_cast<uint32_t>(total);
    return true;
}

// The byte count for an error report, which takes an int: 20 entries of 200000000 bytes are
// reported as INT32_MAX, not as a negative number.
int ReportedBytes(int32_t entries, int32_t entrySize) {
    const int64_t total = static_cast<int64_t>(entries) * entrySize;
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

// Resizes the array to hold `entries`; the list is untouched on failure.
bool Grow(QvSList* sList, int64_t entries, uint32_t hint) {
    uint32_t bytes = 0;
    // The range test comes first, because the cast to 32 bits is only meaningful for a count that
    // passed it.
    if (entries > INT32_MAX ||
        !ArrayBytes(static_cast<int32_t>(entries), sList->entrySize, &bytes)) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, INT32_MAX);
        return false;
    }
    auto* grown = static_cast<uint8_t*>(QvResize(sList->entries, bytes, hint));
    if (grown == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, ReportedBytes(static_cast<int32_t>(entries), sList->entrySize));
        return false;
    }
    // Pointer and capacity change together, and only after the resize succeeded. The old address
    // must not be used from here on.
    sList->entries = grown;
    sList->numElementsAlloced = static_cast<int32_t>(entries);
    return true;
}

uint8_t* EntryAt(QvSList* sList, int32_t entry) {
    return sList->entries + static_cast<size_t>(entry) * static_cast<size_t>(sList->entrySize);
}

}  // namespace

QvSList* _qvSListCreate(int32_t size, uint32_t hint) {
    QVASSERT(size > 0);
    if (size <= 0) return nullptr;

    auto* sList = static_cast<QvSList*>(QvMalloc(sizeof(QvSList), qvMEMHINTOBJECT));
    if (sList == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int>(sizeof(QvSList)));
        return nullptr;
    }

    uint32_t bytes = 0;
    if (!ArrayBytes(initialEntries, size, &bytes)) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, ReportedBytes(initialEntries, size));
        // Each later failure frees what was obtained before it, so the caller gets either a
        // complete list or null with nothing to release.
        QvFree(sList);
        return nullptr;
    }
    sList->entries = static_cast<uint8_t*>(QvMalloc(bytes, hint | qvMEMHINTRESIZE));
    if (sList->entries == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int>(bytes));
        QvFree(sList);
        return nullptr;
    }
    sList->numElementsFilled = 0;
    sList->numElementsAlloced = initialEntries;
    sList->entrySize = size;
    return sList;
}

bool _qvSListDestroy(QvSList* sList) {
    QVASSERT(sList);
    if (sList == nullptr) return false;
    // The array goes first, since its address is stored in the record freed next.
    QvFree(sList->entries);
    QvFree(sList);
    return true;
}

void* _qvSListGetNewEntry(QvSList* sList, uint32_t hint) {
    QVASSERT(sList);
    if (sList == nullptr) return nullptr;

    // Full means filled equals capacity. Starting from 20, the capacity goes to 25, 31, 38 and so
    // on, with the quarter rounded down.
    if (sList->numElementsFilled >= sList->numElementsAlloced) {
        // A record with almost no room would not grow by a quarter.
        int64_t entries =
            static_cast<int64_t>(sList->numElementsAlloced) + sList->numElementsAlloced / 4;
        // With a capacity of 3 the quarter is 0, so the sum stays 3 and this raises it to 4.
        if (entries <= sList->numElementsFilled) entries = sList->numElementsFilled + 1;
        if (!Grow(sList, entries, hint)) return nullptr;
    }

    // The old count is the index of the new entry, and the count goes up in the same step.
    return EntryAt(sList, sList->numElementsFilled++);
}

void* _qvSListGetNewEntries(QvSList* sList, int32_t count, uint32_t hint) {
    QVASSERT(sList);
    QVASSERT(count > 0);
    if (sList == nullptr || count <= 0) return nullptr;

    // Also grows when the new entries would fill the array exactly. With 15 of 20 in use, a
    // request for 5 reaches 20 and makes the capacity 5 + 20 + 5 = 30.
    if (static_cast<int64_t>(sList->numElementsFilled) + count >= sList->numElementsAlloced &&
        !Grow(sList,
              static_cast<int64_t>(count) + sList->numElementsAlloced +
                  sList->numElementsAlloced / 4,
              hint))
        return nullptr;

    uint8_t* first = EntryAt(sList, sList->numElementsFilled);
    sList->numElementsFilled += count;
    return first;
}

// Keeps the order of the rest, so each later entry's index drops by one: removing 1 from A B C D
// leaves A C D. The cost grows with the number of entries behind the removed one.
bool _qvSListDestroyEntry(QvSList* sList, int32_t entry) {
    QVASSERT(sList);
    if (sList == nullptr) return false;
    QVASSERT((entry >= 0) && (entry < sList->numElementsFilled));
    if (entry < 0 || entry >= sList->numElementsFilled) return false;

    // Entry by entry, so overlapping neighbours copy safely.
    for (int32_t i = entry + 1; i < sList->numElementsFilled; ++i)
        std::memcpy(EntryAt(sList, i - 1), EntryAt(sList, i), static_cast<size_t>(sList->entrySize));
    --sList->numElementsFilled;
    return true;
}

void _qvSListDestroyEndEntries(QvSList* sList, int32_t amount) {
    QVASSERT(sList);
    if (sList == nullptr) return;
    QVASSERT(amount <= sList->numElementsFilled);
    QVASSERT(amount >= 0);
    if (amount < 0 || amount > sList->numElementsFilled) return;
    // Only the count drops. The capacity stays and the next new entry reuses the space.
    sList->numElementsFilled -= amount;
}

void _qvSListEmpty(QvSList* sList) {
    QVASSERT(sList);
    if (sList != nullptr) sList->numElementsFilled = 0;
}

int32_t _qvSListGetNumEntries(const QvSList* sList) {
    QVASSERT(sList);
    return sList != nullptr ? sList->numElementsFilled : 0;
}

void* _qvSListGetEntry(QvSList* sList, int32_t entry) {
    QVASSERT(sList);
    if (sList == nullptr) return nullptr;
    QVASSERT((entry >= 0) && (entry < sList->numElementsFilled));
    if (entry < 0 || entry >= sList->numElementsFilled) return nullptr;
    return EntryAt(sList, entry);
}

// Gives the array even while the list is empty, unlike _qvSListGetArray. Begin and end are then
// equal, so a loop between them runs zero times.
void* _qvSListGetBegin(QvSList* sList) {
    QVASSERT(sList);
    return sList != nullptr ? sList->entries : nullptr;
}

void* _qvSListGetEnd(QvSList* sList) {
    QVASSERT(sList);
    return sList != nullptr ? EntryAt(sList, sList->numElementsFilled) : nullptr;
}

void* _qvSListGetArray(QvSList* sList) {
    QVASSERT(sList);
    if (sList == nullptr || sList->numElementsFilled == 0) return nullptr;
    return sList->entries;
}

// _qvSListGetArray lends the list's own storage and makes no copy, so there is nothing to give
// back.
bool _qvSListReleaseArray(QvSList* /*sList*/) { return true; }

// The count is lost with the record, so read it before this call. The array keeps its full
// capacity and is not trimmed to the entries in use.
void* _qvSListToArray(QvSList* sList) {
    QVASSERT(sList);
    if (sList == nullptr) return nullptr;
    void* array = sList->entries;
    if (sList->numElementsFilled == 0) {
        QvFree(array);
        array = nullptr;
    }
    QvFree(sList);
    return array;
}

bool _qvSListDestroyArray(void* array) {
    QvFree(array);
    return true;
}
