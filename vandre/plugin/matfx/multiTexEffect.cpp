// Multitexture effects, effect dictionaries, their chunks and the file
// search, and the module's attachment.
#include <cstddef>
#include <cstring>

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitexmodule.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"

// Keeps named, reference-counted effects in linked dictionaries and finds them by name, first in
// memory and then in a file under a search path. Reading, writing and freeing an effect's own data
// goes to callbacks looked up by platform ID. The module global holds the callback tables, the
// list of dictionaries, the current dictionary and the path buffer. Attachment clears the tables
// before platforms register, and engine open then builds the default dictionary and the path
// buffer that the searches need.
MultiTextureModule _qpMultiTextureModule;

namespace {

MultiTextureModule& M = _qpMultiTextureModule;

constexpr uint32_t effectHint = 0x30000 | qpMULTITEXTUREPLUGINID;
constexpr uint32_t pathHint = 0x40000 | qpMULTITEXTUREPLUGINID;
constexpr uint32_t pathResizeHint = 0x1000000 | pathHint;
constexpr uint32_t initialPathCapacity = 256;
// 544 is 2 x 256 + 32, the sizing rule QpMTEffectSetPath also uses. The first 256 bytes hold the
// path and the remaining 288 the path with a name appended.
constexpr uint32_t initialPathBufferSize = 544;  // the path, then room for path + name

// Steps back from the embedded link to the effect around it. It must not be given a dictionary's
// list head, which is not inside an effect.
QpMTEffect* EffectOf(QpMTEffectLink* link) {
    return reinterpret_cast<QpMTEffect*>(reinterpret_cast<uint8_t*>(link) - offsetof(QpMTEffect, dictLink));
}

QpMTEffectDict* DictOf(QpMTEffectLink* link) {
    return reinterpret_cast<QpMTEffectDict*>(reinterpret_cast<uint8_t*>(link) - offsetof(QpMTEffectDict, dictLink));
}

// The lists are circular with the head as sentinel, so an empty list needs no special case:
// head.next is then the head itself and its prev is set. The old first link must be patched before
// head.next changes. New entries go to the front, so searches meet the latest first.
void LinkFront(QpMTEffectLink& head, QpMTEffectLink& link) {
    link.next = head.next;
    link.prev = &head;
    head.next->prev = &link;
    head.next = &link;
}

// The links are nulled because a null dictLink.next is how the rest of the code knows that an
// effect is in no dictionary.
void Unlink(QpMTEffectLink& link) {
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.next = link.prev = nullptr;
}

// Reports the shortage and returns null, so a caller can fail in one return statement.
void* NoMem(uint32_t bytes) {
    QVERROR(qpMATFXPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes));
    return nullptr;
}

QvStream* WriteWord(QvStream* stream, uint32_t word) {
    const int32_t value = static_cast<int32_t>(word);
    return QvStreamWriteInt32(stream, &value, 4);
}

bool ReadWord(QvStream* stream, uint32_t* word) {
    int32_t value = 0;
    if (QvStreamReadInt32(stream, &value, 4) == nullptr) return false;
    *word = static_cast<uint32_t>(value);
    return true;
}

// The first word of a structure chunk; the rest of a longer one is passed over.
bool ReadStructWord(QvStream* stream, uint32_t* word, const char* what) {
    uint32_t length = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &length, nullptr)) return false;
    if (length < 4) {
        (void)what;  // only the debug variant reports
        QVMESSAGE("%s: structure of %u bytes, not 4", what, length);
        return false;
    }
    // Skipping the surplus leaves the stream at the end of the chunk, ready for the next search. A
    // length of 12 reads 4 bytes and passes over 8.
    return ReadWord(stream, word) && (length == 4 || QvStreamSkip(stream, length - 4) != nullptr);
}

// The instance is counted before the effect system opens and taken off again if that fails, so a
// failed open leaves the count as it was.
void* MultiTextureOpen(void* instance, int32_t, int32_t) {
    ++M.numInstances;
    if (!_qpMTEffectOpen()) {
        --M.numInstances;
        return nullptr;
    }
    return instance;
}

void* MultiTextureClose(void* instance, int32_t, int32_t) {
    _qpMTEffectClose();
    --M.numInstances;
    return instance;
}

}  // namespace

// Null callbacks and zero plug-in IDs stand for unregistered platforms. This must run before any
// platform registers, as it would wipe the entries.
void _qpMTEffectSystemInit() {
    std::memset(static_cast<void*>(M.platforms), 0, sizeof M.platforms);
    std::memset(static_cast<void*>(M.RegEntries), 0, sizeof M.RegEntries);
}

bool _qpMTEffectOpen() {
    // The list has to be circular before the first dictionary is created, because
    // QpMTEffectDictCreate links itself in through head.next.
    M.dictList.next = M.dictList.prev = &M.dictList;
    M.current = nullptr;
    M.defaultDict = QpMTEffectDictCreate();
    if (M.defaultDict == nullptr) return false;
    QpMTEffectDictSetCurrent(M.defaultDict);
    M.path = static_cast<char*>(QvMalloc(initialPathBufferSize, pathHint));
    // Undoes the default dictionary so a failed open leaves nothing behind. Destroying it also
    // clears M.current, which points at it.
    if (M.path == nullptr) {
        QpMTEffectDictDestroy(M.defaultDict);
        M.defaultDict = nullptr;
        NoMem(initialPathBufferSize);
        return false;
    }
    // Zeroed memory reads as an empty path, so until one is set a search opens the bare effect
    // name.
    std::memset(M.path, 0, initialPathBufferSize);
    M.pathCapacity = initialPathCapacity;
    M.scratch = M.path + initialPathCapacity;
    return true;
}

bool _qpMTEffectClose() {
    QvFree(M.path);
    M.path = M.scratch = nullptr;
    M.pathCapacity = 0;
    // The default dictionary may have been destroyed by its user already, which would leave
    // M.defaultDict dangling. Finding it in the list first proves it still exists. The break is
    // essential, since the link just visited lies in memory that has been freed.
    for (QpMTEffectLink* link = M.dictList.next; link != &M.dictList; link = link->next) {
        if (DictOf(link) == M.defaultDict) {
            QpMTEffectDictDestroy(M.defaultDict);
            break;
        }
    }
    M.defaultDict = nullptr;
    // Dictionaries made by others must be gone by now, and the assertion reports any that remain.
    const bool effectDictsExistOnShutdown = M.dictList.next != &M.dictList;
    QVASSERT(false == effectDictsExistOnShutdown);
    return true;
}

bool _qpMultiTexturePluginAttach() {
    _qpMTEffectSystemInit();
    return QvEngineRegisterPlugin(0, qpMULTITEXTUREPLUGINID, MultiTextureOpen, MultiTextureClose) >= 0;
}

// The plug-in attach clears the tables, so it has to come before the two platform registrations.
bool _qpMultiTexturePlatformPluginsAttach() {
    _qpMultiTexturePluginAttach();
    _qpMTEffectRegisterPlatform(qvID_XBOX, MatFXXboxMaterialStreamRead, MatFXXboxMaterialStreamWrite,
                                MatFXXboxMaterialStreamGetSize, _qpMatFXXboxMaterialDestroy);
    _qpMaterialRegisterMultiTexturePlugin(qvID_XBOX, qpXBOXMULTITEXTUREPLUGINID, 0);
    return true;
}

bool _qpMTEffectRegisterPlatform(uint32_t platformID, QpMTEffectStreamReadCB streamRead,
                                 QpMTEffectStreamWriteCB streamWrite, QpMTEffectStreamGetSizeCB streamGetSize,
                                 QpMTEffectDestroyCB destroy) {
    QVCHECK(platformID >= 1 && platformID < MAXPLATFORMID, false);
    QVCHECK(streamRead != nullptr && streamWrite != nullptr && streamGetSize != nullptr, false);
    M.platforms[platformID] = {platformID, destroy, streamRead, streamWrite, streamGetSize};
    return true;
}

QpMTEffect* _qpMTEffectInit(QpMTEffect* effect, uint32_t platformID) {
    effect->platformID = platformID;
    effect->refCount = 1;
    std::memset(effect->name, 0, sizeof effect->name);
    effect->dictLink = {nullptr, nullptr};
    if (platformID != 0 && M.current != nullptr) QpMTEffectDictAddEffect(M.current, effect);
    return effect;
}

QpMTEffect* QpMTEffectCreateDummy() {
    auto* effect = static_cast<QpMTEffect*>(QvMalloc(sizeof(QpMTEffect), effectHint));
    if (effect == nullptr) return static_cast<QpMTEffect*>(NoMem(sizeof(QpMTEffect)));
    return _qpMTEffectInit(effect, 0);
}

// Drops one reference and frees the effect when none remain.
bool QpMTEffectDestroy(QpMTEffect* effect) {
    QVCHECK(effect != nullptr, false);
    if (--effect->refCount > 0) return true;
    // A dictionary holds a reference of its own, so an effect normally reaches zero already
    // unlinked. Should it still be linked, this keeps the list from pointing at freed memory.
    if (effect->dictLink.next != nullptr) Unlink(effect->dictLink);
    const uint32_t platform = effect->platformID;
    if (platform <= MAXPLATFORMID && M.platforms[platform].destroy != nullptr)
        M.platforms[platform].destroy(effect);
    else
        QvFree(effect);
    return true;
}

QpMTEffect* QpMTEffectAddRef(QpMTEffect* effect) {
    QVCHECK(effect != nullptr, nullptr);
    ++effect->refCount;
    return effect;
}

QpMTEffect* QpMTEffectSetName(QpMTEffect* effect, const char* name) {
    QVCHECK(effect != nullptr && name != nullptr, nullptr);
    QVASSERT(std::strlen(name) < qpMTEFFECTNAMELENGTH);
    // A longer name is cut to qpMTEFFECTNAMELENGTH - 1 characters. strncpy writes no terminator in
    // that case, so the next line adds it.
    std::strncpy(effect->name, name, qpMTEFFECTNAMELENGTH - 1);
    effect->name[qpMTEFFECTNAMELENGTH - 1] = '\0';
    return effect;
}

const char* QpMTEffectGetName(const QpMTEffect* effect) {
    QVCHECK(effect != nullptr, nullptr);
    return effect->name;
}

// Copies the path into the module's buffer. No separator is put in before the effect name, so a
// directory has to end in its own.
const char* QpMTEffectSetPath(const char* path) {
    QVCHECK(path != nullptr && M.path != nullptr, nullptr);
    const uint32_t n = static_cast<uint32_t>(std::strlen(path)) + 1;
    // n counts the terminator. A path of 300 characters gives n = 301 and a block of 634 bytes:
    // the path fills the first 301 and scratch has the other 333. The buffer grows but does not
    // shrink, and M.path changes only after the resize has succeeded.
    if (n > M.pathCapacity) {
        // Room for the path and, behind it, the path with a name appended.
        const uint64_t bytes = 2 * uint64_t{n} + 32;
        char* grown = static_cast<char*>(QvResize(M.path, static_cast<uint32_t>(bytes), pathResizeHint));
        if (grown == nullptr) return static_cast<const char*>(NoMem(static_cast<uint32_t>(bytes)));
        M.path = grown;
        M.scratch = grown + n;
        M.pathCapacity = n;
    }
    std::memcpy(M.path, path, n);
    return M.path;
}

// The pointer goes stale when a longer path moves the buffer or the module closes.
const char* QpMTEffectGetPath() { return M.path; }

// With a current dictionary, memory is searched there alone; without one, the dictionaries are
// tried in turn until a match. A miss goes on to the file. Either way the caller receives a
// reference and must release it.
QpMTEffect* QpMTEffectFind(const char* name) {
    QVCHECK(name != nullptr && std::strlen(name) < qpMTEFFECTNAMELENGTH, nullptr);
    QpMTEffect* found = nullptr;
    if (M.current != nullptr) {
        found = QpMTEffectDictFindNamedEffect(M.current, name);
    } else {
        for (QpMTEffectLink* link = M.dictList.next; found == nullptr && link != &M.dictList; link = link->next)
            found = QpMTEffectDictFindNamedEffect(DictOf(link), name);
    }
    if (found != nullptr) return QpMTEffectAddRef(found);

    // The file is the path with the name appended as it is.
    const size_t pathLength = std::strlen(M.path);
    std::memcpy(M.scratch, M.path, pathLength);
    // strncpy pads short names with zeros, so it writes qpMTEFFECTNAMELENGTH - 1 bytes whatever
    // the name. The scratch space must hold that much behind the path.
    std::strncpy(M.scratch + pathLength, name, qpMTEFFECTNAMELENGTH - 1);
    M.scratch[pathLength + qpMTEFFECTNAMELENGTH - 1] = '\0';
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, M.scratch);
    if (stream == nullptr) return nullptr;
    QpMTEffect* effect = nullptr;
    if (QvStreamFindChunk(stream, qpID_MTEFFECT, nullptr, nullptr)) effect = QpMTEffectStreamRead(stream);
    QvStreamClose(stream, nullptr);
    return effect;
}

QpMTEffect* QpMTEffectWrite(QpMTEffect* effect) {
    QVCHECK(effect != nullptr && effect->name[0] != '\0' && effect->platformID != 0, nullptr);
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMWRITE, effect->name);
    if (stream == nullptr) return nullptr;
    const bool written = QpMTEffectStreamWrite(effect, stream) != nullptr;
    QvStreamClose(stream, nullptr);
    return written ? effect : nullptr;
}

uint32_t QpMTEffectStreamGetSize(const QpMTEffect* effect) {
    QVCHECK(effect != nullptr && effect->platformID <= MAXPLATFORMID, 0u);
    const MTEffectPlatform& platform = M.platforms[effect->platformID];
    const uint32_t data = platform.streamGetSize != nullptr ? platform.streamGetSize(effect) : 0;
    // 40 is three chunk headers of 12 bytes, for the structure, the name and the extension, plus
    // the 4-byte platform ID. The effect's own chunk header is not counted, so a container adds 12
    // more.
    return 40 + _qvStringStreamGetSize(effect->name) + data;
}

// Chunk headers go out ahead of their contents, so the sizes given here must equal what the
// callbacks then write. Testing streamWrite is enough for both callbacks, since registration takes
// the stream callbacks together or not at all.
const QpMTEffect* QpMTEffectStreamWrite(const QpMTEffect* effect, QvStream* stream) {
    QVCHECK(effect != nullptr && stream != nullptr && effect->platformID <= MAXPLATFORMID, nullptr);
    const MTEffectPlatform& platform = M.platforms[effect->platformID];
    QVCHECK(platform.streamWrite != nullptr, nullptr);
    if (_qvStreamWriteVersionedChunkHeader(stream, qpID_MTEFFECT, QpMTEffectStreamGetSize(effect),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, 4, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        WriteWord(stream, effect->platformID) == nullptr || _qvStringStreamWrite(effect->name, stream) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_EXTENSION, platform.streamGetSize(effect),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    return platform.streamWrite(effect, stream);
}

// Starts just inside an effect chunk, so the caller must have found qpID_MTEFFECT first. The new
// effect's first reference passes to the caller.
QpMTEffect* QpMTEffectStreamRead(QvStream* stream) {
    QVCHECK(stream != nullptr, nullptr);
    uint32_t platformID = 0;
    if (!ReadStructWord(stream, &platformID, "multitexture effect")) return nullptr;
    if (platformID < 1 || platformID > MAXPLATFORMID) {
        QVMESSAGE("multitexture effect: platform id %u is not 1 to %u", platformID, MAXPLATFORMID);
        return nullptr;
    }
    const MTEffectPlatform& platform = M.platforms[platformID];
    if (platform.streamRead == nullptr) return nullptr;
    char name[qpMTEFFECTNAMELENGTH];
    if (_qvStringStreamFindAndRead(name, stream, sizeof name) == nullptr) return nullptr;
    uint32_t length = 0;
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_EXTENSION, &length, &version)) return nullptr;
    QpMTEffect* effect = platform.streamRead(stream, platformID, length, version);
    if (effect == nullptr) return nullptr;
    // The name is applied after the platform's reader returns, because _qpMTEffectInit blanks it
    // while the effect is being set up.
    return QpMTEffectSetName(effect, name);
}

// The dictionary is linked into the module's list but does not become current.
QpMTEffectDict* QpMTEffectDictCreate() {
    auto* dict = static_cast<QpMTEffectDict*>(QvMalloc(sizeof(QpMTEffectDict), effectHint));
    if (dict == nullptr) return static_cast<QpMTEffectDict*>(NoMem(sizeof(QpMTEffectDict)));
    dict->effectList.next = dict->effectList.prev = &dict->effectList;
    LinkFront(M.dictList, dict->dictLink);
    return dict;
}

bool QpMTEffectDictDestroy(QpMTEffectDict* dict) {
    QVCHECK(dict != nullptr, false);
    // Clears the pointer before the dictionary goes, so later searches and new effects cannot
    // reach freed memory. Its effects are then released one by one, and those referenced elsewhere
    // live on.
    if (M.current == dict) M.current = nullptr;
    while (dict->effectList.next != &dict->effectList) QpMTEffectDictRemoveEffect(EffectOf(dict->effectList.next));
    Unlink(dict->dictLink);
    QvFree(dict);
    return true;
}

// An effect has a single link and so can be in one dictionary at a time: adding it moves it out of
// its old one. Adding it to the dictionary it is already in brings it to the front.
QpMTEffectDict* QpMTEffectDictAddEffect(QpMTEffectDict* dict, QpMTEffect* effect) {
    QVCHECK(dict != nullptr && effect != nullptr, nullptr);
    // Take the new reference first: the old dictionary's may be the last
    // but the caller's.
    QpMTEffectAddRef(effect);
    QpMTEffectDictRemoveEffect(effect);
    LinkFront(dict->effectList, effect->dictLink);
    return dict;
}

// Gives up the dictionary's reference. The pointer comes back even if that was the last one, so
// use the result only while holding another reference.
QpMTEffect* QpMTEffectDictRemoveEffect(QpMTEffect* effect) {
    QVCHECK(effect != nullptr, nullptr);
    if (effect->dictLink.next == nullptr) return effect;
    Unlink(effect->dictLink);
    QpMTEffectDestroy(effect);
    return effect;
}

// The match is exact, including case. No reference is added, which is why QpMTEffectFind adds one
// itself.
QpMTEffect* QpMTEffectDictFindNamedEffect(const QpMTEffectDict* dict, const char* name) {
    QVCHECK(dict != nullptr && name != nullptr, nullptr);
    for (QpMTEffectLink* link = dict->effectList.next; link != &dict->effectList; link = link->next)
        if (std::strcmp(EffectOf(link)->name, name) == 0) return EffectOf(link);
    return nullptr;
}

const QpMTEffectDict* QpMTEffectDictForAllEffects(const QpMTEffectDict* dict, QpMTEffectCallBack callback,
                                                  void* data) {
    QVCHECK(dict != nullptr && callback != nullptr, nullptr);
    for (QpMTEffectLink* link = dict->effectList.next; link != &dict->effectList;) {
        // The next link is saved first so that the callback may remove or destroy the effect it is
        // given. It must not remove the one after it. A null from the callback ends the walk
        // early.
        QpMTEffectLink* next = link->next;
        if (callback(EffectOf(link), data) == nullptr) break;
        link = next;
    }
    return dict;
}

bool QpMTEffectDictForAllDictionaries(QpMTEffectDictCallBack callback, void* data) {
    QVCHECK(callback != nullptr, false);
    for (QpMTEffectLink* link = M.dictList.next; link != &M.dictList;) {
        QpMTEffectLink* next = link->next;
        if (callback(DictOf(link), data) == nullptr) break;
        link = next;
    }
    return true;
}

// Null is allowed: new effects then join no dictionary, and QpMTEffectFind searches them all.
QpMTEffectDict* QpMTEffectDictSetCurrent(QpMTEffectDict* dict) {
    M.current = dict;
    return dict;
}

QpMTEffectDict* QpMTEffectDictGetCurrent() { return M.current; }

uint32_t QpMTEffectDictStreamGetSize(const QpMTEffectDict* dict) {
    QVCHECK(dict != nullptr, 0u);
    // A 12-byte structure header and the 4-byte count, so an empty dictionary takes 16. Each
    // effect adds its size and its own 12-byte header.
    uint32_t size = 16;
    for (QpMTEffectLink* link = dict->effectList.next; link != &dict->effectList; link = link->next)
        size += 12 + QpMTEffectStreamGetSize(EffectOf(link));
    return size;
}

const QpMTEffectDict* QpMTEffectDictStreamWrite(const QpMTEffectDict* dict, QvStream* stream) {
    QVCHECK(dict != nullptr && stream != nullptr, nullptr);
    uint32_t count = 0;
    for (QpMTEffectLink* link = dict->effectList.next; link != &dict->effectList; link = link->next) ++count;
    if (_qvStreamWriteVersionedChunkHeader(stream, qpID_MTEFFECTDICT, QpMTEffectDictStreamGetSize(dict),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, 4, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        WriteWord(stream, count) == nullptr)
        return nullptr;
    for (QpMTEffectLink* link = dict->effectList.next; link != &dict->effectList; link = link->next)
        if (QpMTEffectStreamWrite(EffectOf(link), stream) == nullptr) return nullptr;
    return dict;
}

// Adds each effect at the front, so the order turns round: effects written as A, B are listed as
// B, A afterwards. The new dictionary is not made current.
QpMTEffectDict* QpMTEffectDictStreamRead(QvStream* stream) {
    QVCHECK(stream != nullptr, nullptr);
    uint32_t count = 0;
    if (!ReadStructWord(stream, &count, "multitexture effect dictionary")) return nullptr;
    QpMTEffectDict* dict = QpMTEffectDictCreate();
    if (dict == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        QpMTEffect* effect = nullptr;
        if (QvStreamFindChunk(stream, qpID_MTEFFECT, nullptr, nullptr)) effect = QpMTEffectStreamRead(stream);
        // One unreadable effect fails the whole read. Destroying the dictionary also releases the
        // effects already added.
        if (effect == nullptr) {
            QpMTEffectDictDestroy(dict);
            return nullptr;
        }
        // Out of the current dictionary it joined on creation.
        QpMTEffectDictAddEffect(dict, effect);
        // Drops the creation reference. An effect that joined the current dictionary goes 2, then
        // 3 on adding, 2 on leaving the old dictionary and 1 here, so the new dictionary is its
        // sole holder.
        QpMTEffectDestroy(effect);
    }
    return dict;
}
