// Dictionaries, their schemas and the dictionary chunk.
#include "vandre/tool/dict/qzdict.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"

namespace {

// Builds, registers, streams and destroys dictionaries over lists of pointers, leaving what an
// entry is to the schema's callbacks. A dictionary made by QzDictSchemaCreateDict stands in two
// places: the schema's list, which the walks use, and a slot of dictModule, which turns a handle
// back into an address. QzDictDestroy undoes both before it frees the record. Reading a chunk goes
// through the same calls: create, add entry by entry, destroy on failure. QzDictSchemaInit has to
// run first, since creating or registering a dictionary is refused while the schema has no list.
constexpr uint32_t chunkHeaderSize = 12;
constexpr uint32_t entryCountSize = 4;
// The STRUCT chunk and its entry count before the entries.
constexpr uint32_t dictFieldsSize = chunkHeaderSize + entryCountSize;

uint32_t ObjectHint(const QzDictSchema* schema) {
    return qvMEMHINTOBJECT | (schema->dictChunkId & qvMEMHINTPLUGINMASK);
}

uint32_t EngineHint(const QzDictSchema* schema) {
    return qvMEMHINTENGINE | (schema->dictChunkId & qvMEMHINTPLUGINMASK);
}

// The toolkit's record of every dictionary it made: a slot per dictionary,
// reused once it is destroyed, whose generation grows with each reuse. A
// handle is (generation << 32) | (slot + 1), so a handle kept past its
// dictionary (the engine's close destroys the dictionaries left in a schema
// while their makers still hold them) never names the one made after it,
// whatever address that one has. The record outlives engine closes.
struct DictSlot {
    QzDict* dict = nullptr;
    uint32_t generation = 0;
};
struct DictModule {
    std::vector<DictSlot> slots;
    std::vector<uint32_t> freeSlots;
};
DictModule dictModule;

constexpr uint32_t kSlotBits = 32;

// The slot is stored plus one so that 0 can name nothing: slot 0 in generation 0 gives 1, slot 2
// in generation 1 gives 0x100000003.
QzDictHandle HandleOf(uint32_t slot) {
    return (QzDictHandle{dictModule.slots[slot].generation} << kSlotBits) | (QzDictHandle{slot} + 1);
}

// The slot the handle names while its dictionary lives, or null.
DictSlot* SlotOf(QzDictHandle handle) {
    // For a low half of 0 the subtraction wraps to the largest 64-bit value; the test below turns
    // that case away.
    const uint64_t index = (handle & 0xFFFFFFFFu) - 1;
    if ((handle & 0xFFFFFFFFu) == 0 || index >= dictModule.slots.size()) return nullptr;
    DictSlot& slot = dictModule.slots[static_cast<size_t>(index)];
    // Both tests are needed: a null dict marks a free slot, and the generation tells an old handle
    // from that of the slot's present dictionary.
    if (slot.dict == nullptr || slot.generation != static_cast<uint32_t>(handle >> kSlotBits)) return nullptr;
    return &slot;
}

// Gives the record its handle; false, nothing kept, when no slot can be had.
bool Track(QzDict* dict) {
    auto& module = dictModule;
    try {
        if (module.freeSlots.empty()) {
            // Room for every slot to be free again, so that freeing one
            // later cannot fail.
            module.freeSlots.reserve(module.slots.size() + 1);
            // If this throws, freeSlots has gained room but no entry, so the two vectors still
            // agree.
            module.slots.emplace_back();
            module.freeSlots.push_back(static_cast<uint32_t>(module.slots.size() - 1));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The slot freed last is taken first, so a slot and an address may come back together; the
    // generation then tells the two dictionaries apart.
    const uint32_t slot = module.freeSlots.back();
    module.freeSlots.pop_back();
    module.slots[slot].dict = dict;
    dict->handle = HandleOf(slot);
    return true;
}

// The generation grows here, before the slot can be taken again: slot 0 gave handle 1, and its
// next dictionary gets 0x100000001. The slot must point into dictModule.slots, because its index
// is found by pointer difference.
void Untrack(DictSlot* slot) {
    slot->dict = nullptr;
    ++slot->generation;
    dictModule.freeSlots.push_back(static_cast<uint32_t>(slot - dictModule.slots.data()));
}

// A list of pointers as an array.
void** Pointers(QvSList* list) { return static_cast<void**>(_qvSListGetBegin(list)); }

// Compares addresses, not contents, and gives the first match.
int32_t IndexOf(QvSList* list, const void* pointer) {
    void** items = Pointers(list);
    const int32_t count = _qvSListGetNumEntries(list);
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == pointer) return i;
    return -1;
}

// Removes entry index by moving the last one into its place.
void RemoveAt(QvSList* list, int32_t index) {
    // With [A, B, C, D] and index 1 the list becomes [A, D, C]. The list must not be empty;
    // removing the last entry copies it onto itself before it is dropped.
    void** items = Pointers(list);
    items[index] = items[_qvSListGetNumEntries(list) - 1];
    _qvSListDestroyEndEntries(list, 1);
}

bool Append(QvSList* list, void* pointer, uint32_t hint) {
    void** slot = static_cast<void**>(_qvSListGetNewEntry(list, hint));
    if (slot == nullptr) return false;
    *slot = pointer;
    return true;
}

// The chunk payload, or -1 when an entry's size is negative or the total
// does not fit a chunk.
int64_t PayloadSize(QzDict* dict) {
    const QzDictSchema* schema = dict->schema;
    // Summed in 64 bits so that a total past INT32_MAX is noticed instead of wrapping. Entries of
    // 100 and 50 bytes give 16 + 112 + 62 = 190.
    int64_t size = dictFieldsSize;
    void** items = Pointers(dict->entries);
    const int32_t count = _qvSListGetNumEntries(dict->entries);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t entrySize = schema->entryStreamGetSize(items[i]);
        if (entrySize < 0) return -1;
        size += chunkHeaderSize + static_cast<int64_t>(entrySize);
    }
    return size <= INT32_MAX ? size : -1;
}

}  // namespace

// Sets only the list and the current dictionary. The ids must already be filled in, as the memory
// hint is built from dictChunkId.
QzDictSchema* QzDictSchemaInit(QzDictSchema* schema) {
    QVCHECK(schema, nullptr);
    schema->dictionaries = _qvSListCreate(sizeof(QzDict*), EngineHint(schema));
    schema->currentDict = nullptr;
    return schema->dictionaries != nullptr ? schema : nullptr;
}

bool QzDictSchemaDestruct(QzDictSchema* schema) {
    QVCHECK(schema && schema->dictionaries, false);
    if (_qvSListGetNumEntries(schema->dictionaries) != 0)
        QVMESSAGE("Dictionary still present on shutdown.");
    _qvSListDestroy(schema->dictionaries);
    // With the list gone, creating or registering a dictionary in this schema gives null until
    // QzDictSchemaInit runs again.
    schema->dictionaries = nullptr;
    return true;
}

bool _qzDictSchemaInitDict(QzDictSchema* schema, QzDict* dict) {
    dict->entries = _qvSListCreate(sizeof(void*), ObjectHint(schema));
    if (dict->entries == nullptr) return false;
    dict->schema = schema;
    // SlotOf finds nothing for 0, so a record that never went through Track can still be passed to
    // QzDictDestroy.
    dict->handle = 0;
    // Registration comes last, so the entry list is the one thing to undo when it fails.
    if (QzDictSchemaAddDict(schema, dict) == nullptr) {
        _qvSListDestroy(dict->entries);
        dict->entries = nullptr;
        return false;
    }
    return true;
}

QzDict* QzDictSchemaCreateDict(QzDictSchema* schema) {
    QVCHECK(schema && schema->dictionaries, nullptr);
    QzDict* dict = static_cast<QzDict*>(QvMalloc(sizeof(QzDict), ObjectHint(schema)));
    if (dict == nullptr) {
        QVERROR(qzDICTPLUGINID, E_QV_NOMEM, static_cast<int>(sizeof(QzDict)));
        return nullptr;
    }
    if (!_qzDictSchemaInitDict(schema, dict)) {
        QvFree(dict);
        return nullptr;
    }
    // Undone in reverse: off the schema's list, entry list destroyed, record freed. The schema
    // therefore never lists a freed address.
    if (!Track(dict)) {
        QzDictSchemaRemoveDict(schema, dict);
        _qzDictDestruct(dict);
        QvFree(dict);
        QVERROR(qzDICTPLUGINID, E_QV_NOMEM, static_cast<int>(sizeof(QzDict*)));
        return nullptr;
    }
    return dict;
}

QzDictSchema* QzDictSchemaAddDict(QzDictSchema* schema, QzDict* dict) {
    QVCHECK(schema && schema->dictionaries && dict, nullptr);
    return Append(schema->dictionaries, dict, ObjectHint(schema)) ? schema : nullptr;
}

// Only takes the dictionary off the list: it stays allocated, keeps its entries and may still be
// the current one. QzDictDestroy does the rest.
QzDictSchema* QzDictSchemaRemoveDict(QzDictSchema* schema, QzDict* dict) {
    QVCHECK(schema && schema->dictionaries && dict, nullptr);
    QVASSERT(dict->schema == schema);
    const int32_t index = IndexOf(schema->dictionaries, dict);
    if (index < 0) return nullptr;
    RemoveAt(schema->dictionaries, index);
    return schema;
}

QzDict* QzDictSchemaGetCurrentDict(QzDictSchema* schema) {
    QVCHECK(schema, nullptr);
    return schema->currentDict;
}

// Does not check that dict is registered and takes no ownership; null leaves the schema without a
// current dictionary.
QzDictSchema* QzDictSchemaSetCurrentDict(QzDictSchema* schema, QzDict* dict) {
    QVCHECK(schema, nullptr);
    schema->currentDict = dict;
    return schema;
}

bool QzDictSchemaForAllDictionaries(QzDictSchema* schema, QzDictCallBack callBack, void* data) {
    QVCHECK(schema && schema->dictionaries && callBack, false);
    // The count is read again each time: a callback may destroy a dictionary.
    for (int32_t i = 0; i < _qvSListGetNumEntries(schema->dictionaries); ++i)
        if (callBack(static_cast<QzDict*>(Pointers(schema->dictionaries)[i]), data) == nullptr)
            break;
    return true;
}

QzDict* QzDictAddEntry(QzDict* dict, void* entry) {
    QVCHECK(dict && entry, nullptr);
    // The reference is taken only once the pointer is stored, so a failed append leaves the
    // entry's count as it was. An entry added twice is listed twice, with a reference for each.
    if (!Append(dict->entries, entry, ObjectHint(dict->schema))) return nullptr;
    dict->schema->entryAddRef(entry);
    return dict;
}

void* QzDictFindNamedEntry(QzDict* dict, const char* name) {
    QVCHECK(dict && name, nullptr);
    void** items = Pointers(dict->entries);
    const int32_t count = _qvSListGetNumEntries(dict->entries);
    for (int32_t i = 0; i < count; ++i) {
        // An entry without a name is passed over; the comparison is case-sensitive.
        const char* entryName = dict->schema->entryGetName(items[i]);
        if (entryName != nullptr && std::strcmp(entryName, name) == 0) return items[i];
    }
    return nullptr;
}

// The count and the array are fetched afresh at each step, because the callback may change the
// list. The result is dict even when the callback stopped the walk early.
QzDict* QzDictForAllEntries(QzDict* dict, QzDictEntryCallBack callBack, void* data) {
    QVCHECK(dict && callBack, nullptr);
    for (int32_t i = 0; i < _qvSListGetNumEntries(dict->entries); ++i)
        if (callBack(Pointers(dict->entries)[i], data) == nullptr) break;
    return dict;
}

QzDict* QzDictRemoveEntry(QzDict* dict, void* entry) {
    QVCHECK(dict && entry, nullptr);
    // Looked up first, so that no reference is dropped for an entry the dictionary does not hold.
    // An entry listed twice loses one place and one reference.
    const int32_t index = IndexOf(dict->entries, entry);
    if (index < 0) return nullptr;
    dict->schema->entryDestroy(entry);
    RemoveAt(dict->entries, index);
    return dict;
}

// Leaves the record itself allocated. Both callers take it off the schema's list before and free
// it after.
void _qzDictDestruct(QzDict* dict) {
    void** items = Pointers(dict->entries);
    const int32_t count = _qvSListGetNumEntries(dict->entries);
    for (int32_t i = 0; i < count; ++i) dict->schema->entryDestroy(items[i]);
    _qvSListDestroy(dict->entries);
    dict->entries = nullptr;
}

bool QzDictDestroy(QzDict* dict) {
    QVCHECK(dict, false);
    // The handle goes dead first, so an entryDestroy callback that looks it up gets null rather
    // than a dictionary being taken apart. The comparison with dict keeps a record carrying
    // another dictionary's handle from freeing that one's slot.
    if (DictSlot* slot = SlotOf(dict->handle); slot != nullptr && slot->dict == dict) Untrack(slot);
    QzDictSchema* schema = dict->schema;
    if (schema->currentDict == dict) schema->currentDict = nullptr;
    QzDictSchemaRemoveDict(schema, dict);
    _qzDictDestruct(dict);
    QvFree(dict);
    return true;
}

QzDictHandle QzDictGetHandle(const QzDict* dict) { return dict != nullptr ? dict->handle : 0; }

QzDict* QzDictFromHandle(QzDictHandle handle) {
    const DictSlot* slot = SlotOf(handle);
    return slot != nullptr ? slot->dict : nullptr;
}

int32_t QzDictStreamGetSize(QzDict* dict) {
    QVCHECK(dict, 0);
    // The -1 for a dictionary that cannot be written passes through, while a null dict gives 0.
    return static_cast<int32_t>(PayloadSize(dict));
}

QzDict* QzDictStreamWrite(QzDict* dict, QvStream* stream) {
    QVCHECK(dict && stream, nullptr);
    const QzDictSchema* schema = dict->schema;
    // The header needs the size in advance; working it out before the first write also means that
    // a dictionary of impossible size leaves the stream untouched.
    const int64_t size = PayloadSize(dict);
    if (size < 0) return nullptr;
    const int32_t count = _qvSListGetNumEntries(dict->entries);
    if (_qvStreamWriteVersionedChunkHeader(stream, schema->dictChunkId, static_cast<uint32_t>(size),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, entryCountSize,
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        QvStreamWriteInt32(stream, &count, sizeof count) == nullptr)
        return nullptr;
    // The callbacks write their own headers, already counted in the size. An entryStreamWrite
    // whose output differs from what entryStreamGetSize promised would make the chunk header
    // wrong.
    void** items = Pointers(dict->entries);
    for (int32_t i = 0; i < count; ++i)
        if (schema->entryStreamWrite(items[i], stream) == nullptr) return nullptr;
    return dict;
}

QzDict* QzDictSchemaStreamReadDict(QzDictSchema* schema, QvStream* stream) {
    QVCHECK(schema && stream, nullptr);
    uint32_t size = 0;
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, &version)) return nullptr;
    // The version is that of the STRUCT header, which has been consumed: the old reader starts at
    // the STRUCT's payload.
    if (version < schema->minVersion) {
        if (schema->dictStreamReadOld == nullptr) {
            QVMESSAGE("Dictionary chunk of version 0x%X has no reader", version);
            return nullptr;
        }
        return schema->dictStreamReadOld(stream);
    }

    // The count is the STRUCT's first word; anything after it is skipped.
    int32_t count = 0;
    if (size < entryCountSize) {
        QVMESSAGE("Dictionary STRUCT chunk of %u bytes holds no entry count", size);
        return nullptr;
    }
    if (QvStreamReadInt32(stream, &count, sizeof count) == nullptr) return nullptr;
    // For a STRUCT of 12 bytes, 4 have been read and 8 are skipped, which leaves the stream at the
    // first entry.
    if (size > entryCountSize && QvStreamSkip(stream, size - entryCountSize) == nullptr)
        return nullptr;
    if (count < 0) {
        QVMESSAGE("Dictionary chunk declares %d entries", count);
        return nullptr;
    }

    // Entries arrive one by one, so a count larger than the chunk holds only
    // runs the reads out.
    QzDict* dict = QzDictSchemaCreateDict(schema);
    if (dict == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        void* entry = nullptr;
        if (QvStreamFindChunk(stream, schema->entryChunkId, nullptr, nullptr))
            entry = schema->entryStreamRead(stream);
        if (entry == nullptr) {
            QVMESSAGE("Dictionary chunk ends in entry %d of %d", i, count);
            // Drops the references to entries 0 to i - 1, which the dictionary already holds.
            QzDictDestroy(dict);
            return nullptr;
        }
        // The result is kept rather than tested at once, because the reader's own reference has to
        // be dropped in both cases.
        const bool added = QzDictAddEntry(dict, entry) != nullptr;
        // The dictionary's reference is now the entry's only one.
        schema->entryDestroy(entry);
        if (!added) {
            QzDictDestroy(dict);
            return nullptr;
        }
    }
    return dict;
}
