#pragma once

// Object plug-ins. Every extensible engine object type owns a registry; a
// plug-in registers against a type while no engine instance is open and gets
// a byte offset, and from then on every object of that type is allocated
// larger and carries the plug-in's data there. The registry runs the
// plug-ins' constructors, destructors and copy functions on each object, and
// writes and reads their data in the object's EXTENSION chunk.
//
// In the debug variant each extension is bracketed by two validation words,
// so that an object whose plug-in memory was overrun is reported. Extension
// data starts on a pointer-aligned offset, so a plug-in may keep pointers in
// its data.

#include <cstdint>

struct QvStream;

// The header at the start of every engine object.
struct QvObject {
    uint8_t type;
    uint8_t subType;
    uint8_t flags;         // public, type-specific
    uint8_t privateFlags;  // internal, type-specific
    void* parent;          // the owner; for framed objects the frame
};

#define qvObjectGetPrivateFlags(object) (((const QvObject*)(object))->privateFlags)

typedef void* (*QvPluginConstructCB)(void* object, int32_t offsetInObject, int32_t sizeInObject);
typedef void* (*QvPluginDestructCB)(void* object, int32_t offsetInObject, int32_t sizeInObject);
typedef void* (*QvPluginCopyCB)(void* dstObject, const void* srcObject, int32_t offsetInObject,
                                int32_t sizeInObject);
typedef QvStream* (*QvPluginReadCB)(QvStream* stream, int32_t binaryLength, void* object,
                                    int32_t offsetInObject, int32_t sizeInObject);
typedef QvStream* (*QvPluginWriteCB)(QvStream* stream, int32_t binaryLength, const void* object,
                                     int32_t offsetInObject, int32_t sizeInObject);
// 0 or less: nothing to write.
typedef int32_t (*QvPluginGetSizeCB)(const void* object, int32_t offsetInObject,
                                     int32_t sizeInObject);
// Runs after an object's EXTENSION chunk was read, whether or not the
// plug-in's data was in it.
typedef bool (*QvPluginAlwaysCB)(void* object, int32_t offsetInObject, int32_t sizeInObject);
typedef bool (*QvPluginRightsCB)(void* object, int32_t offsetInObject, int32_t sizeInObject,
                                 uint32_t extraData);

struct QvPluginRegistry;

struct QvPluginRegEntry {
    int32_t offset;    // of the plug-in's data in every object
    int32_t size;      // as registered
    uint32_t pluginId;  // bits 8 and up the vendor, bits 0-7 the object id
    QvPluginReadCB readCB;
    QvPluginWriteCB writeCB;
    QvPluginGetSizeCB getSizeCB;
    QvPluginAlwaysCB alwaysCB;
    QvPluginRightsCB rightsCB;
    QvPluginConstructCB constructCB;
    QvPluginDestructCB destructCB;
    QvPluginCopyCB copyCB;
    QvPluginRegEntry* next;
    QvPluginRegEntry* prev;
    QvPluginRegistry* registry;
};

struct QvPluginRegistry {
    int32_t currentSize;   // one object with every extension
    int32_t initialSize;   // the bare object
    int32_t maximumSize;   // 0: no limit
    int32_t staticSizeSet;
    QvPluginRegEntry* firstEntry;  // in registration order
    QvPluginRegEntry* lastEntry;
};

// A registry is defined statically with the size of the bare object.
#define QVPLUGINREGISTRY(initialSize) {(initialSize), (initialSize), 0, 0, nullptr, nullptr}
#define QVPLUGINREGISTRYLIMITED(initialSize, maximumSize)                                    \
    {(initialSize), (initialSize), (maximumSize), 0, nullptr, nullptr}

// Both validation words of an extension hold this.
constexpr uint32_t qvPLUGINVALIDATIONCODE = 0x12345678;

// Null callbacks get the defaults, which return their first argument.
int32_t _qvPluginRegistryAddPlugin(QvPluginRegistry* registry, int32_t size, uint32_t pluginId,
                                   QvPluginConstructCB constructCB, QvPluginDestructCB destructCB,
                                   QvPluginCopyCB copyCB);
int32_t _qvPluginRegistryGetPluginOffset(const QvPluginRegistry* registry, uint32_t pluginId);
// Limits the extensions to size bytes beyond what is registered; only before
// any registration.
bool _qvPluginRegistrySetStaticPluginsSize(QvPluginRegistry* registry, int32_t size);

// Places the validation words and runs the constructors in registration
// order. Null when one failed; the constructors that had run are undone.
void* _qvPluginRegistryInitObject(const QvPluginRegistry* registry, void* object);
// Runs the destructors, last registered first.
const QvPluginRegistry* _qvPluginRegistryDeInitObject(const QvPluginRegistry* registry,
                                                     void* object);
// Runs the copy functions in registration order.
const QvPluginRegistry* _qvPluginRegistryCopyObject(const QvPluginRegistry* registry,
                                                   void* dstObject, const void* srcObject);

void _qvPluginRegistryPlaceValidationCodes(const QvPluginRegistry* registry, void* object);
bool _qvPluginRegistryValidateObject(const QvPluginRegistry* registry, const void* object);

// The stream callbacks of a registered plug-in; -1 when the id is not registered.
int32_t _qvPluginRegistryAddPluginStream(QvPluginRegistry* registry, uint32_t pluginId,
                                         QvPluginReadCB readCB, QvPluginWriteCB writeCB,
                                         QvPluginGetSizeCB getSizeCB);
int32_t _qvPluginRegistryAddPlgnStrmlwysCB(QvPluginRegistry* registry, uint32_t pluginId,
                                           QvPluginAlwaysCB alwaysCB);
int32_t _qvPluginRegistryAddPlgnStrmRightsCB(QvPluginRegistry* registry, uint32_t pluginId,
                                             QvPluginRightsCB rightsCB);

// The payload size of the object's EXTENSION chunk.
int32_t _qvPluginRegistryGetSize(const QvPluginRegistry* registry, const void* object);
const QvPluginRegistry* _qvPluginRegistryWriteDataChunks(const QvPluginRegistry* registry,
                                                        QvStream* stream, const void* object);
const QvPluginRegistry* _qvPluginRegistryReadDataChunks(const QvPluginRegistry* registry,
                                                       QvStream* stream, void* object);
const QvPluginRegistry* _qvPluginRegistrySkipDataChunks(const QvPluginRegistry* registry,
                                                       QvStream* stream);
const QvPluginRegistry* _qvPluginRegistryInvokeRights(const QvPluginRegistry* registry,
                                                     uint32_t pluginId, void* object,
                                                     uint32_t extraData);

// The entry pool: entries per block and blocks reserved, taken at the next open.
void _qvPluginRegistrySetEntryPoolParams(uint32_t entriesPerBlock, uint32_t numBlocksToReserve);

// Opened by the engine's init; close forgets every registration.
bool _qvPluginRegistryOpen();
bool _qvPluginRegistryClose();
