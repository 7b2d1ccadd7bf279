#pragma once

// Dictionaries: named, reference-counted objects of one kind, read and
// written as one stream chunk. What an entry is stays the owning module's
// business: its schema names the chunk ids and gives the callbacks that add
// and drop a reference, name an entry and stream it. A schema keeps the list
// of its live dictionaries and one current dictionary.
//
// A dictionary holds one reference to each entry; the same entry may be in
// several dictionaries. Removing an entry or a dictionary moves the last of
// its list into the freed place, so list order is not kept across removals.
//
// Main thread only. Failures return null; a null argument does nothing and
// returns the failure value.
//
// A holder that may outlive a dictionary (a mesh kept past the engine's
// close, which destroys the dictionaries still in the UV-animation schema)
// keeps the dictionary's handle rather than its address: a handle names one
// dictionary for the life of the process and never a later one, while an
// address can come back with a new dictionary made after the old was freed.

#include <cstdint>

struct QvSList;
struct QvStream;
struct QzDict;

constexpr uint32_t qzDICTPLUGINID = 0x1BF;

typedef void* (*QzDictEntryAddRefCallBack)(void* entry);
typedef void* (*QzDictEntryDestroyCallBack)(void* entry);  // result ignored
typedef const char* (*QzDictEntryGetNameCallBack)(void* entry);
// The entry's chunk payload, without its 12-byte header.
typedef int32_t (*QzDictEntryStreamGetSizeCallBack)(void* entry);
// Reads one entry whose chunk header was just read.
typedef void* (*QzDictEntryStreamReadCallBack)(QvStream* stream);
// Reads a whole dictionary in a layout older than minVersion.
typedef QzDict* (*QzDictStreamReadCallBack)(QvStream* stream);
// Writes one entry as a complete chunk, header included.
typedef void* (*QzDictEntryStreamWriteCallBack)(void* entry, QvStream* stream);

typedef QzDict* (*QzDictCallBack)(QzDict* dict, void* data);
typedef void* (*QzDictEntryCallBack)(void* entry, void* data);

// One per kind of entry, normally a static record of the owning module; the
// toolkit maintains dictionaries and currentDict.
struct QzDictSchema {
    const char* name;
    uint32_t dictChunkId;   // also the low 16 bits of every memory hint
    uint32_t entryChunkId;
    uint32_t minVersion;    // older chunks go to dictStreamReadOld
    QvSList* dictionaries;  // of QzDict*
    QzDict* currentDict;
    QzDictEntryAddRefCallBack entryAddRef;
    QzDictEntryDestroyCallBack entryDestroy;
    QzDictEntryGetNameCallBack entryGetName;
    QzDictEntryStreamGetSizeCallBack entryStreamGetSize;
    QzDictEntryStreamReadCallBack entryStreamRead;
    QzDictStreamReadCallBack dictStreamReadOld;  // may be null
    QzDictEntryStreamWriteCallBack entryStreamWrite;
};

// Names one dictionary for the life of the process; 0 names none.
typedef uint64_t QzDictHandle;

struct QzDict {
    QzDictSchema* schema;
    QvSList* entries;  // of entry pointers
    QzDictHandle handle;  // the toolkit's; 0 for a record it did not make
};

QzDictSchema* QzDictSchemaInit(QzDictSchema* schema);
// Destroys the list of dictionaries, not the dictionaries; those still
// registered are reported.
bool QzDictSchemaDestruct(QzDictSchema* schema);
QzDict* QzDictSchemaCreateDict(QzDictSchema* schema);
QzDictSchema* QzDictSchemaAddDict(QzDictSchema* schema, QzDict* dict);
// Null when dict is not registered with the schema.
QzDictSchema* QzDictSchemaRemoveDict(QzDictSchema* schema, QzDict* dict);
QzDict* QzDictSchemaGetCurrentDict(QzDictSchema* schema);
QzDictSchema* QzDictSchemaSetCurrentDict(QzDictSchema* schema, QzDict* dict);
// In list order until callBack returns null.
bool QzDictSchemaForAllDictionaries(QzDictSchema* schema, QzDictCallBack callBack, void* data);

// Appends entry and takes a reference to it; null, nothing added, when the
// list cannot grow.
QzDict* QzDictAddEntry(QzDict* dict, void* entry);
// The first entry in list order with exactly this name, or null.
void* QzDictFindNamedEntry(QzDict* dict, const char* name);
QzDict* QzDictForAllEntries(QzDict* dict, QzDictEntryCallBack callBack, void* data);
// Drops the dictionary's reference to entry; null when it is not there.
QzDict* QzDictRemoveEntry(QzDict* dict, void* entry);
// No longer current, unregistered, every entry's reference dropped, freed;
// its handle names nothing from then on. The dictionary must be live: one
// that may have been destroyed meanwhile is found through its handle.
bool QzDictDestroy(QzDict* dict);
// The handle of a live dictionary the toolkit made (0 for null).
QzDictHandle QzDictGetHandle(const QzDict* dict);
// The live dictionary the handle names, or null once it was destroyed.
QzDict* QzDictFromHandle(QzDictHandle handle);

// 16 + the sum over entries of 12 + the entry's payload.
int32_t QzDictStreamGetSize(QzDict* dict);
// The dictionary chunk; null on the first failed write (the chunk then
// stands partly written).
QzDict* QzDictStreamWrite(QzDict* dict, QvStream* stream);
// Reads a dictionary chunk whose header was read; not made current. Null
// when the chunk is refused; the entries read so far are then released.
QzDict* QzDictSchemaStreamReadDict(QzDictSchema* schema, QvStream* stream);

// Internal steps: the entry list, schema and registration of a new record
// (false, nothing kept, on failure); and every entry's reference dropped with
// the list destroyed.
bool _qzDictSchemaInitDict(QzDictSchema* schema, QzDict* dict);
void _qzDictDestruct(QzDict* dict);
