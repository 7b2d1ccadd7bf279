// An object's EXTENSION chunk: one sub-chunk per plug-in that has data, each
// a chunk header whose type is the plug-in's id, then the plug-in's data.

#include "vandre/src/plcore/qvplugin.h"

#include <cstdint>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"

namespace {

// Bytes that a sub-chunk's own header takes out of the EXTENSION payload. Both walks below charge
// it on top of the data length, so a plug-in with 28 bytes of data uses up 40.
constexpr uint32_t chunkHeaderSize = 12;

#if QVDEBUG
// Reports only: the caller carries on with the read or write even when the validation words are
// damaged. The text goes through "%s", so a percent sign in a message is not taken as a format.
void ReportIfCorrupt(const QvPluginRegistry* registry, const void* object, const char* message) {
    if (!_qvPluginRegistryValidateObject(registry, object)) QVMESSAGE("%s", message);
}
#else
// Outside the debug variant the check is empty, which lets the callers below do without
// conditional compilation.
void ReportIfCorrupt(const QvPluginRegistry*, const void*, const char*) {}
#endif

// Linear search in registration order, so the first entry with the id wins. Null means no such
// plug-in is registered, which the reader treats as data to skip and not as an error.
const QvPluginRegEntry* FindEntry(const QvPluginRegistry* registry, uint32_t pluginId) {
    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next)
        if (entry->pluginId == pluginId) return entry;
    return nullptr;
}

// A sub-chunk must lie within what is left of the EXTENSION chunk.
bool SubChunkFits(uint32_t remaining, uint32_t length) {
    // The header size is subtracted from remaining, and only after remaining is known to cover it,
    // so neither side can wrap. With 40 bytes left, a length of 28 fits and 29 does not, and even
    // a length near the 32-bit limit is refused.
    if (remaining >= chunkHeaderSize && length <= remaining - chunkHeaderSize) return true;
    QVMESSAGE("Plugin data of %u bytes does not fit in the %u bytes left of its EXTENSION chunk",
              length, remaining >= chunkHeaderSize ? remaining - chunkHeaderSize : 0);
    QVERROR(qvCOREPLUGINID, E_QV_READ);
    return false;
}

}  // namespace

const QvPluginRegistry* _qvPluginRegistryWriteDataChunks(const QvPluginRegistry* registry,
                                                        QvStream* stream, const void* object) {
    QVASSERT(registry);
    QVASSERT(stream);
    QVASSERT(object);
    if (registry == nullptr || stream == nullptr || object == nullptr) return nullptr;

    ReportIfCorrupt(registry, object, "Object plugin memory is corrupt before writing binary data");
    // The outer header goes out before any data, so this total has to equal what the loop below
    // writes, headers included. A size callback must therefore give the same answer here and in
    // the loop.
    const int32_t size = _qvPluginRegistryGetSize(registry, object);
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_EXTENSION, static_cast<uint32_t>(size),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;

    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next) {
        // A plug-in takes part in writing only with both callbacks set. One without data gets no
        // header at all, so a reader finds no trace of it.
        if (entry->getSizeCB == nullptr || entry->writeCB == nullptr) continue;
        const int32_t dataSize = entry->getSizeCB(object, entry->offset, entry->size);
        if (dataSize <= 0) continue;
        if (_qvStreamWriteVersionedChunkHeader(stream, entry->pluginId,
                                               static_cast<uint32_t>(dataSize),
                                               qvLIBRARYCURRENTVERSION,
                                               qvLIBRARYBUILDNUMBER) == nullptr)
            return nullptr;
        // A failed writer ends the whole write. What already went to the stream stays there, so
        // the chunk is then shorter than its header says.
        if (entry->writeCB(stream, dataSize, object, entry->offset, entry->size) == nullptr)
            return nullptr;
    }

    ReportIfCorrupt(registry, object, "Object plugin memory is corrupt after writing binary data");
    return registry;
}

const QvPluginRegistry* _qvPluginRegistryReadDataChunks(const QvPluginRegistry* registry,
                                                       QvStream* stream, void* object) {
    QVASSERT(registry);
    QVASSERT(stream);
    QVASSERT(object);
    if (registry == nullptr || stream == nullptr || object == nullptr) return nullptr;

    ReportIfCorrupt(registry, object, "Object plugin memory is corrupt before reading binary data");
    uint32_t remaining = 0;
    uint32_t version = 0;
    // An object without an EXTENSION chunk fails the read here, before any plug-in callback has
    // run.
    if (!QvStreamFindChunk(stream, qvID_EXTENSION, &remaining, &version)) return nullptr;
    if (version < qvLIBRARYBASEVERSION || version > qvLIBRARYCURRENTVERSION) {
        QVERROR(qvCOREPLUGINID, E_QV_BADVERSION);
        return nullptr;
    }

    // Each pass takes one sub-chunk, and the payload must be used up exactly. Leftover bytes too
    // few for a header fail the read.
    while (remaining != 0) {
        uint32_t pluginId = 0;
        uint32_t length = 0;
        // Checked with length 0 first, to be sure that a header fits before one is read. The check
        // is repeated below once the real length is known.
        if (!SubChunkFits(remaining, 0)) return nullptr;
        if (!_qvStreamReadChunkHeader(stream, &pluginId, &length, nullptr, nullptr)) return nullptr;
        if (!SubChunkFits(remaining, length)) return nullptr;

        const QvPluginRegEntry* entry = FindEntry(registry, pluginId);
        // A plug-in that is registered but has no reader is handled like an unknown one: its data
        // is skipped and the read goes on.
        if (entry != nullptr && entry->readCB != nullptr) {
            // Readers take a signed length: a larger one would reach them negative.
            if (length > INT32_MAX) {
                QVMESSAGE("Plugin data of %u bytes is more than a plugin reader can be given",
                          length);
                QVERROR(qvCOREPLUGINID, E_QV_READ);
                return nullptr;
            }
            // Readers size what they set aside by the length they are
            // given: it must be bytes the stream still holds.
            if (!_qvStreamCanGive(stream, length, "Plugin data")) return nullptr;
            // The reader must consume exactly length bytes. The count below is lowered by length
            // whatever the reader did, so a different amount would make the next header start in
            // the wrong place.
            if (entry->readCB(stream, static_cast<int32_t>(length), object, entry->offset,
                              entry->size) == nullptr)
                return nullptr;
        } else {
            // The id is split for the message: 0x1F2A3 is shown as vendor 0x1F2, object 0xA3.
            QVMESSAGE("Plugin [Vendor ID 0x%x, Object ID 0x%x] data found but not attached. Data "
                      "will be skipped and not read. ",
                      pluginId >> 8, pluginId & 0xFF);
            if (QvStreamSkip(stream, length) == nullptr) return nullptr;
        }
        // Cannot go below zero, because SubChunkFits has already accepted this length. From 52
        // bytes, a length of 28 leaves 12, and an empty sub-chunk then brings it to 0.
        remaining -= length + chunkHeaderSize;
    }

    ReportIfCorrupt(registry, object, "Object plugin memory is corrupt after reading binary data");
    // Runs once all sub-chunks are in, so a callback can rely on the data of every plug-in that
    // was read. The first one to return false fails the read, and nothing read so far is undone.
    for (const QvPluginRegEntry* entry = registry->firstEntry; entry != nullptr;
         entry = entry->next)
        if (entry->alwaysCB != nullptr && !entry->alwaysCB(object, entry->offset, entry->size))
            return nullptr;
    return registry;
}

// Moves the stream past the chunk without touching an object. The registry only serves as the
// success value; its entries are not consulted, and the version is not checked because no data is
// interpreted.
const QvPluginRegistry* _qvPluginRegistrySkipDataChunks(const QvPluginRegistry* registry,
                                                       QvStream* stream) {
    QVASSERT(registry);
    QVASSERT(stream);
    if (registry == nullptr || stream == nullptr) return nullptr;

    uint32_t remaining = 0;
    if (!QvStreamFindChunk(stream, qvID_EXTENSION, &remaining, nullptr)) return nullptr;
    while (remaining > 0) {
        uint32_t length = 0;
        if (!SubChunkFits(remaining, 0)) return nullptr;
        if (!_qvStreamReadChunkHeader(stream, nullptr, &length, nullptr, nullptr)) return nullptr;
        if (!SubChunkFits(remaining, length)) return nullptr;
        if (QvStreamSkip(stream, length) == nullptr) return nullptr;
        remaining -= length + chunkHeaderSize;
    }
    return registry;
}
