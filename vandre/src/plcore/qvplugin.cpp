/*
 * Reserves room for plug-in data behind the engine's own fields in its objects and runs the
 * plug-ins' callbacks on that data. Each registry keeps its entries in registration order, and an
 * entry holds the offset and size that are handed to its callbacks. Registration has to come
 * between the open and the close of the entry pool and before an engine instance exists;
 * construct, copy, destroy and size calls then walk the finished list for one object. In debug
 * builds a code word on both sides of each data area lets those walks report overwritten memory.
 */
#include "vandre/src/plcore/qvplugin.h"

#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

// Extension data starts on this boundary so that it may hold pointers.
constexpr int64_t dataAlignment = sizeof(void*);
#if QVDEBUG
// This size enters the layout, so the same registrations can give other offsets and object sizes
// in a debug build than in one without QVDEBUG.
constexpr int64_t validationWordSize = sizeof(uint32_t);
#else
constexpr int64_t validationWordSize = 0;
#endif

uint32_t entriesPerBlock = 64;
uint32_t numBlocksToReserve = 1;

// The pool's record has static storage, so opening needs no allocation for it; the pointer below
// doubles as the open flag and is null while the pool is closed.
QvFreeList toolkitRegEntriesRecord;
QvFreeList* toolkitRegEntries = nullptr;

// While free lists are off the entries are plain heap blocks that no free
// list knows, so every registry holding some is kept here for the close.
QvPluginRegistry** toolkitNonFLRegList = nullptr;
int32_t toolkitNonFLRegListCount = 0;

// Used where a plug-in gives no constructor. Null would count as failure in
// _qvPluginRegistryInitObject, so the object itself is the answer; the data area stays
// uninitialised.
void* PluginDefaultConstructor(void* object, int32_t /*offsetInObject*/,
                               int32_t /*sizeInObject*/) {
    return object;
}

void* PluginDefaultDestructor(void* object, int32_t /*offsetInObject*/,
                              int32_t /*sizeInObject*/) {
    return object;
}

// Used where a plug-in gives no copy callback: the destination's data keeps what it had, and no
// bytes are copied from the source.
void* PluginDefaultCopy(void* dstObject, const void* /*srcObject*/, int32_t /*offsetInObject*/,
                        int32_t /*sizeInObject*/) {
    return dstObject;
}

// The mode is read from the installed release function, so it matches what objectFree will really
// do with an entry.
bool FreeListsOff() { return QVSRCGLOBAL(objectFree) == FreeWrapper; }

// Meant for values of zero or more: RoundUp(6, 4) is 9 / 4 * 4 = 8, and a value already on the
// boundary stays as it is.
int64_t RoundUp(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

QvPluginRegEntry* FindEntry(const QvPluginRegistry* registry, uint32_t pluginId) {
    for (QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr; entry = entry->next)
        if (entry->pluginId == pluginId) return entry;
    return nullptr;
}

// Forgets the entries without releasing them, so the caller must free them or hold its own
// pointers. The size limit is left untouched.
void ResetRegistry(QvPluginRegistry* registry) {
    registry->currentSize = registry->initialSize;
    registry->firstEntry = nullptr;
    registry->lastEntry = nullptr;
}

// Keeps a registry for the close while free lists are off; false when the
// list cannot grow.
bool NoteNonFLRegistry(QvPluginRegistry* registry) {
    // A registry with several plug-ins comes here once for each of them but must be listed once,
    // or the close would visit it twice.
    for (int32_t i = 0; i < toolkitNonFLRegListCount; ++i)
        if (toolkitNonFLRegList[i] == registry) return true;

    const uint32_t bytes =
        static_cast<uint32_t>(sizeof(QvPluginRegistry*)) * (toolkitNonFLRegListCount + 1);
    // The larger array is filled before the old one is given up, so a failed allocation leaves the
    // old list and its count valid for the close.
    auto* list = static_cast<QvPluginRegistry**>(QvMalloc(bytes, qvMEMHINTENGINE));
    if (list == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int>(bytes));
        return false;
    }
    if (toolkitNonFLRegListCount > 0)
        std::memcpy(list, toolkitNonFLRegList, sizeof(QvPluginRegistry*) * toolkitNonFLRegListCount);
    list[toolkitNonFLRegListCount] = registry;
    if (toolkitNonFLRegList != nullptr) QvFree(toolkitNonFLRegList);
    toolkitNonFLRegList = list;
    ++toolkitNonFLRegListCount;
    return true;
}

// Runs once per entry, so a registry with three entries is reset three times, which does no harm.
// The registry is reached through the entry and must therefore still exist at close, and it is
// read before the entry is released.
void* ReleaseEntry(void* entry, void* /*data*/) {
    auto* regEntry = static_cast<QvPluginRegEntry*>(entry);
    ResetRegistry(regEntry->registry);
    QVSRCGLOBAL(objectFree)(toolkitRegEntries, regEntry);
    return entry;
}

#if QVDEBUG
unsigned char* At(void* object, int64_t offset) { return static_cast<unsigned char*>(object) + offset; }

const unsigned char* At(const void* object, int64_t offset) {
    return static_cast<const unsigned char*>(object) + offset;
}

// The two words around an entry's data.
int64_t LeadingWord(const QvPluginRegEntry* entry) { return entry->offset - validationWordSize; }
// The data is padded to 4 bytes first: 6 bytes at offset 24 put the leading word at 20 and the
// trailing word at 32.
int64_t TrailingWord(const QvPluginRegEntry* entry) { return entry->offset + RoundUp(entry->size, 4); }

// Damage is only logged; the calling walk carries on and its result does not change.
void ReportIfCorrupt(const QvPluginRegistry* registry, const void* object, const char* message) {
    if (!_qvPluginRegistryValidateObject(registry, object)) QVMESSAGE("%s", message);
}
#else
void ReportIfCorrupt(const QvPluginRegistry*, const void*, const char*) {}
#endif

}  // namespace

// Returns the offset of the plug-in's data within the object, or -1 on failure. The registry's
// size and entry list change only after the last check has passed, so a refused call leaves both
// as they were.
int32_t _qvPluginRegistryAddPlugin(QvPluginRegistry* registry, int32_t size, uint32_t pluginId,
                                   QvPluginConstructCB constructCB, QvPluginDestructCB destructCB,
                                   QvPluginCopyCB copyCB) {
    QVASSERT(registry);
    QVASSERT(toolkitRegEntries);
    QVASSERT(size >= 0);
    if (registry == nullptr || toolkitRegEntries == nullptr || size < 0) return -1;

    // A new entry enlarges the object layout. Objects that already exist were made without that
    // room, and later walks would send callbacks past their end.
    if (_qvGetNumEngineInstances() != 0) {
        QVERROR(qvCOREPLUGINID, E_QV_PLUGININIT);
        return -1;
    }

    // Noted before the entry is allocated: if the note fails there is no entry yet that the close
    // could miss.
    if (FreeListsOff() && !NoteNonFLRegistry(registry)) return -1;

    // A second registration of an id raises the error but still answers the first one's offset;
    // the new size and callbacks are dropped.
    if (const QvPluginRegEntry* existing = FindEntry(registry, pluginId)) {
        QVMESSAGE("Plugin ,Vendor ID = 0x%02x, Object ID = 0x%02x, already registered.\n",
                  pluginId >> 8, pluginId & 0xFF);
        QVERROR(qvCOREPLUGINID, E_QV_PLUGININIT);
        return existing->offset;
    }

    // The leading word, padding up to the data's boundary, the data rounded
    // up to 4 bytes, the trailing word.
    const int64_t offset = RoundUp(registry->currentSize + validationWordSize, dataAlignment);
    // With pointers of 8 bytes, a current size of 20 and 6 bytes of data, a debug build gets
    // offset RoundUp(24, 8) = 24 and new size 24 + 8 + 4 = 36. Without the words the offset is
    // also 24 and the new size 32.
    const int64_t newSize = offset + RoundUp(size, 4) + validationWordSize;
    // The sums are done in 64 bits so that a size near INT32_MAX is refused here instead of
    // wrapping to a negative offset.
    if (newSize > INT32_MAX) return -1;
    // A maximum of 0 means that no limit has been set.
    if (registry->maximumSize != 0 && newSize > registry->maximumSize) return -1;

    auto* entry =
        static_cast<QvPluginRegEntry*>(QVSRCGLOBAL(objectAlloc)(toolkitRegEntries, qvMEMHINTENGINE));
    // A null entry passes this check, since its masked address is 0; the next line handles it.
    QVASSERT(QVFREELISTALIGNED(entry, toolkitRegEntries));
    if (entry == nullptr) return -1;

    entry->offset = static_cast<int32_t>(offset);
    entry->size = size;
    entry->pluginId = pluginId;
    entry->readCB = nullptr;
    entry->writeCB = nullptr;
    entry->getSizeCB = nullptr;
    entry->alwaysCB = nullptr;
    entry->rightsCB = nullptr;
    // Defaults stand in for missing callbacks, so the construct and copy walks can call without a
    // null test. The stream callbacks above stay null until they are attached.
    entry->constructCB = constructCB != nullptr ? constructCB : PluginDefaultConstructor;
    entry->destructCB = destructCB != nullptr ? destructCB : PluginDefaultDestructor;
    entry->copyCB = copyCB != nullptr ? copyCB : PluginDefaultCopy;
    entry->registry = registry;
    entry->next = nullptr;
    entry->prev = registry->lastEntry;
    // Appending at the tail keeps registration order, which construction follows and destruction
    // reverses.
    if (registry->lastEntry != nullptr)
        registry->lastEntry->next = entry;
    else
        registry->firstEntry = entry;
    registry->lastEntry = entry;
    registry->currentSize = static_cast<int32_t>(newSize);
    return entry->offset;
}

int32_t _qvPluginRegistryGetPluginOffset(const QvPluginRegistry* registry, uint32_t pluginId) {
    QVASSERT(registry);
    if (registry == nullptr) return -1;
    const QvPluginRegEntry* entry = FindEntry(registry, pluginId);
    return entry != nullptr ? entry->offset : -1;
}

bool _qvPluginRegistrySetStaticPluginsSize(QvPluginRegistry* registry, int32_t size) {
    QVASSERT(registry);
    QVASSERT(size >= 0);
    if (registry == nullptr || size < 0) return false;
    // The limit can be set only while no plug-in has enlarged the object; afterwards the call is
    // refused.
    if (registry->currentSize != registry->initialSize) return false;

    if (registry->maximumSize == 0 || size < registry->maximumSize) {
        // The size counts plug-in room on top of the engine's own part: with 100 bytes of object
        // and a size of 50, the maximum becomes 150. The sum is capped at INT32_MAX.
        const int64_t maximum = static_cast<int64_t>(registry->currentSize) + size;
        registry->maximumSize = maximum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(maximum);
    }
    registry->staticSizeSet = 1;
    return true;
}

// Must run before an object is first validated, because fresh memory without the codes would be
// reported as corrupt. Without QVDEBUG it does nothing.
void _qvPluginRegistryPlaceValidationCodes(const QvPluginRegistry* registry, void* object) {
#if QVDEBUG
    QVASSERT(registry);
    QVASSERT(object);
    if (registry == nullptr || object == nullptr) return;
    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next) {
        std::memcpy(At(object, LeadingWord(entry)), &qvPLUGINVALIDATIONCODE, sizeof(uint32_t));
        std::memcpy(At(object, TrailingWord(entry)), &qvPLUGINVALIDATIONCODE, sizeof(uint32_t));
    }
#else
    (void)registry;
    (void)object;
#endif
}

bool _qvPluginRegistryValidateObject(const QvPluginRegistry* registry, const void* object) {
#if QVDEBUG
    QVASSERT(registry);
    QVASSERT(object);
    if (registry == nullptr || object == nullptr) return false;
    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next) {
        uint32_t leading;
        uint32_t trailing;
        std::memcpy(&leading, At(object, LeadingWord(entry)), sizeof leading);
        std::memcpy(&trailing, At(object, TrailingWord(entry)), sizeof trailing);
        // One damaged word on either side of one entry is enough to fail the whole object.
        if (leading != qvPLUGINVALIDATIONCODE || trailing != qvPLUGINVALIDATIONCODE) return false;
    }
    return true;
#else
    (void)registry;
    (void)object;
    return true;
#endif
}

// Returns the object, or null when a constructor refuses. In that case the plug-ins before it have
// been destructed again, while the one that refused gets no destructor call and must clean up
// after itself.
void* _qvPluginRegistryInitObject(const QvPluginRegistry* registry, void* object) {
    QVASSERT(registry);
    QVASSERT(object);
    if (registry == nullptr || object == nullptr) return nullptr;

    _qvPluginRegistryPlaceValidationCodes(registry, object);
    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next) {
        if (entry->constructCB(object, entry->offset, entry->size) != nullptr) continue;

        // Undo the constructors that ran, latest first.
        for (const QvPluginRegEntry* done = entry->prev; done != nullptr; done = done->prev)
            done->destructCB(object, done->offset, done->size);
        return nullptr;
    }
    ReportIfCorrupt(registry, object, "Object plugin memory has become corrupt during construction");
    return object;
}

const QvPluginRegistry* _qvPluginRegistryDeInitObject(const QvPluginRegistry* registry,
                                                     void* object) {
    QVASSERT(registry);
    QVASSERT(object);
    if (registry == nullptr || object == nullptr) return registry;

    ReportIfCorrupt(registry, object, "Object plugin memory is corrupt at destruction");
    // Goes from last to first, so a plug-in's data is torn down while the data of those registered
    // before it is still intact.
    for (const QvPluginRegEntry* entry = registry->lastEntry; entry != nullptr;
         entry = entry->prev) {
        const QvPluginDestructCB destructCB = entry->destructCB;
        const int32_t offsetInObject = entry->offset;
        const int32_t sizeInObject = entry->size;
        QVASSERT(destructCB);
        QVASSERT(offsetInObject>=0);
        QVASSERT(sizeInObject>=0);
        if (destructCB != nullptr) destructCB(object, offsetInObject, sizeInObject);
    }
    return registry;
}

// Both objects must already be initialised, since the destination's code words are checked before
// the copy. The copy callbacks' results are ignored, so a plug-in cannot stop the copy.
const QvPluginRegistry* _qvPluginRegistryCopyObject(const QvPluginRegistry* registry,
                                                   void* dstObject, const void* srcObject) {
    QVASSERT(registry);
    QVASSERT(dstObject);
    QVASSERT(srcObject);
    if (registry == nullptr || dstObject == nullptr || srcObject == nullptr) return registry;

    ReportIfCorrupt(registry, srcObject, "Source object plugin memory is corrupt at copy");
    ReportIfCorrupt(registry, dstObject, "Destination object plugin memory is corrupt at copy");
    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next)
        entry->copyCB(dstObject, srcObject, entry->offset, entry->size);
    ReportIfCorrupt(registry, srcObject, "Source object plugin memory has become corrupt during copy");
    ReportIfCorrupt(registry, dstObject,
                    "Destination object plugin memory has become corrupt during copy");
    return registry;
}

// Attaches to a plug-in that is already registered and answers its data offset, or -1 for an
// unknown id. A later call replaces all three callbacks, also with null.
int32_t _qvPluginRegistryAddPluginStream(QvPluginRegistry* registry, uint32_t pluginId,
                                         QvPluginReadCB readCB, QvPluginWriteCB writeCB,
                                         QvPluginGetSizeCB getSizeCB) {
    QVASSERT(registry);
    if (registry == nullptr) return -1;
    QvPluginRegEntry* entry = FindEntry(registry, pluginId);
    if (entry == nullptr) return -1;
    entry->readCB = readCB;
    entry->writeCB = writeCB;
    entry->getSizeCB = getSizeCB;
    return entry->offset;
}

int32_t _qvPluginRegistryAddPlgnStrmlwysCB(QvPluginRegistry* registry, uint32_t pluginId,
                                           QvPluginAlwaysCB alwaysCB) {
    QVASSERT(registry);
    if (registry == nullptr) return -1;
    QvPluginRegEntry* entry = FindEntry(registry, pluginId);
    if (entry == nullptr) return -1;
    entry->alwaysCB = alwaysCB;
    return entry->offset;
}

int32_t _qvPluginRegistryAddPlgnStrmRightsCB(QvPluginRegistry* registry, uint32_t pluginId,
                                             QvPluginRightsCB rightsCB) {
    QVASSERT(registry);
    if (registry == nullptr) return -1;
    QvPluginRegEntry* entry = FindEntry(registry, pluginId);
    if (entry == nullptr) return -1;
    entry->rightsCB = rightsCB;
    return entry->offset;
}

int32_t _qvPluginRegistryGetSize(const QvPluginRegistry* registry, const void* object) {
    QVASSERT(registry);
    QVASSERT(object);
    if (registry == nullptr || object == nullptr) return 0;

    ReportIfCorrupt(registry, object, "Object plugin memory is corrupt before calculating binary size");
    int64_t total = 0;
    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next) {
        // A plug-in without a size callback has nothing to add and is skipped.
        if (entry->getSizeCB == nullptr) continue;
        const int32_t size = entry->getSizeCB(object, entry->offset, entry->size);
        // A plug-in that reports zero or less costs nothing, not even the 12 extra bytes: reports
        // of 8, 0 and 20 give 20 + 32 = 52. The 64-bit total is capped at INT32_MAX on return.
        if (size > 0) total += static_cast<int64_t>(size) + 12;
    }
    ReportIfCorrupt(registry, object, "Object plugin memory is corrupt after calculating binary size");
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

const QvPluginRegistry* _qvPluginRegistryInvokeRights(const QvPluginRegistry* registry,
                                                     uint32_t pluginId, void* object,
                                                     uint32_t extraData) {
    QVASSERT(registry);
    if (registry == nullptr) return nullptr;
    const QvPluginRegEntry* entry = FindEntry(registry, pluginId);
    // Null stands for an unknown id, a missing callback and a callback that answers false alike;
    // the caller cannot tell them apart.
    if (entry == nullptr || entry->rightsCB == nullptr) return nullptr;
    return entry->rightsCB(object, entry->offset, entry->size, extraData) ? registry : nullptr;
}

// The values are read when the pool is opened, so a change while it is open counts only from the
// next open.
void _qvPluginRegistrySetEntryPoolParams(uint32_t newEntriesPerBlock,
                                         uint32_t newNumBlocksToReserve) {
    entriesPerBlock = newEntriesPerBlock;
    numBlocksToReserve = newNumBlocksToReserve;
}

bool _qvPluginRegistryOpen() {
    QVASSERT(!toolkitRegEntries);
    if (toolkitRegEntries != nullptr) return false;

    toolkitRegEntries = QvFreeListCreateAndPreallocateSpace(
        sizeof(QvPluginRegEntry), entriesPerBlock, alignof(QvPluginRegEntry), numBlocksToReserve,
        &toolkitRegEntriesRecord, qvMEMHINTENGINE);
    return toolkitRegEntries != nullptr;
}

// Succeeds without doing anything when the pool is not open. Afterwards the registries are back at
// their initial size with no entries, and the pool can be opened again.
bool _qvPluginRegistryClose() {
    if (toolkitRegEntries == nullptr) return true;

    // Finds the entries that came from the pool's blocks; those made while free lists are off are
    // unknown to it and are released through the list below.
    QvFreeListForAllUsed(toolkitRegEntries, ReleaseEntry, nullptr);

    if (toolkitNonFLRegList != nullptr) {
        for (int32_t i = 0; i < toolkitNonFLRegListCount; ++i) {
            QvPluginRegistry* registry = toolkitNonFLRegList[i];
            QvPluginRegEntry* entry = registry->firstEntry;
            while (entry != nullptr) {
                // The successor is fetched first because the entry's memory is gone after the
                // release.
                QvPluginRegEntry* next = entry->next;
                QVSRCGLOBAL(objectFree)(toolkitRegEntries, entry);
                entry = next;
            }
            ResetRegistry(registry);
        }
        QvFree(toolkitNonFLRegList);
        toolkitNonFLRegList = nullptr;
        toolkitNonFLRegListCount = 0;
    }

    // Comes last, because both release passes above hand this list to objectFree.
    QvFreeListDestroy(toolkitRegEntries);
    toolkitRegEntries = nullptr;
    return true;
}
