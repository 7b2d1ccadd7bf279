// The lightmap sub-chunks of atomics, world sectors, materials and worlds:
// each one complete inner chunk of the plug-in's type, read and written
// field by field.
#include <cstring>

#include "vandre/plugin/ltmap/qpltmapmodule.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

namespace {

// Each sub-chunk is a 12-byte chunk header followed by a payload of fixed size. A read callback
// takes the payload into a local buffer through ReadInner and stores fields only once it is
// complete; a write callback fills such a buffer and hands it to WriteInner. The size callbacks
// announce what the writers emit, header included, or 0 when there is nothing to stream. Atomics
// and world sectors share one layout and differ only in the pipeline they receive when a lightmap
// is found.
constexpr uint32_t headerSize = 12;
// Three 32-bit words and the 32-byte name field: 3 x 4 + 32 = 44.
constexpr uint32_t objectPayload = 44;
constexpr uint32_t materialPayload = 20;
constexpr uint32_t worldPayload = 4;

// The inner chunk's payload of exactly `size` bytes. A chunk that is not
// the plug-in's, or whose payload is short, fails with nothing stored; what
// the sub-chunk holds beyond the payload is stepped over.
QvStream* ReadInner(QvStream* stream, int32_t length, uint8_t* payload, uint32_t size) {
    uint32_t type = 0, innerLength = 0;
    // The signed comparison also turns away a negative length, so the unsigned subtraction below
    // cannot wrap. A length under 12 fails before anything is read from the stream.
    if (length < static_cast<int32_t>(headerSize) ||
        !_qvStreamReadChunkHeader(stream, &type, &innerLength, nullptr, nullptr) || type != qpLTMAPPLUGINID) {
        LTMAPERROR("Could not read stream data header");
        return nullptr;
    }
    // Room comes from the outer length, not from the inner header. An object sub-chunk of 64 bytes
    // has room 52, so after the 44-byte payload 8 bytes are skipped and the stream stands at the
    // end of the sub-chunk.
    const uint32_t room = static_cast<uint32_t>(length) - headerSize;
    if (innerLength < size || room < size || QvStreamRead(stream, payload, size) != size) {
        LTMAPERROR("Could not read stream data");
        return nullptr;
    }
    // A failed skip also fails the read, so the callers store nothing although the payload itself
    // arrived.
    if (room > size && QvStreamSkip(stream, room - size) == nullptr) return nullptr;
    return stream;
}

// The header carries the payload length alone, while the size callbacks count the 12 header bytes
// too.
QvStream* WriteInner(QvStream* stream, const uint8_t* payload, uint32_t size) {
    if (_qvStreamWriteVersionedChunkHeader(stream, qpLTMAPPLUGINID, size, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr) {
        LTMAPERROR("Could not write stream data header");
        return nullptr;
    }
    if (QvStreamWrite(stream, payload, size) == nullptr) {
        LTMAPERROR("Could not write stream plugin data");
        return nullptr;
    }
    return stream;
}

// Reads an object's data and finds its lightmap; true when it has one.
QvStream* ReadObject(QvStream* stream, int32_t length, LtMapObjectData* data, bool* hasLightMap) {
    uint8_t payload[objectPayload];
    if (ReadInner(stream, length, payload, objectPayload) == nullptr) return nullptr;
    // Payload layout: flags at 0, value at 4, size at 8, name at 12 to 43. WriteObject must keep
    // the same offsets.
    data->flags = LoadLE32(payload);
    data->value = LoadLE32(payload + 4);
    data->lightMapSize = LoadLE32(payload + 8);
    char name[ltMapNameLength];
    std::memcpy(name, payload + 12, ltMapNameLength);
    name[ltMapNameLength - 1] = '\0';  // a name that fills the field is cut short
    // Must follow the store of lightMapSize, because a lightmap that cannot be found is made in
    // that size.
    LtMapObjectLightMapRead(data, name);
    *hasLightMap = data->lightMap != nullptr;
    return stream;
}

QvStream* WriteObject(QvStream* stream, const LtMapObjectData* data) {
    // Zeroed first, so an object without a lightmap writes an empty name and no stack bytes reach
    // the stream.
    uint8_t payload[objectPayload] = {};
    StoreLE32(payload, data->flags);
    StoreLE32(payload + 4, data->value);
    StoreLE32(payload + 8, data->lightMapSize);
    if (data->lightMap != nullptr) {
        const QvRaster* raster = QvTextureGetRaster(data->lightMap);
        // The stored size must be the side of the actual raster, since a reader may have to make a
        // replacement from it. A texture without a raster passes.
        QVASSERT(raster == nullptr || (static_cast<uint32_t>(QvRasterGetWidth(raster)) == data->lightMapSize &&
                                       static_cast<uint32_t>(QvRasterGetHeight(raster)) == data->lightMapSize));
        // Copies at most 31 characters, so the last byte of the field stays the zero set above; a
        // shorter name is padded with zeros.
        std::strncpy(reinterpret_cast<char*>(payload + 12), QvTextureGetName(data->lightMap), ltMapNameLength - 1);
    }
    return WriteInner(stream, payload, objectPayload);
}

// Only flags decides: zero flags give 0, anything else 12 + 44 = 56 bytes, with or without a
// lightmap.
int32_t ObjectSize(const LtMapObjectData* data) {
    return data->flags != 0 ? static_cast<int32_t>(headerSize + objectPayload) : 0;
}

}  // namespace

QvStream* LtMapAtomicRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    bool hasLightMap = false;
    if (ReadObject(stream, length, LtMapExt<LtMapObjectData>(object, offset), &hasLightMap) == nullptr) return nullptr;
    // The lightmap pipeline goes only to an atomic that ended up with a lightmap; without one its
    // pipeline is left as it was.
    if (hasLightMap) QpAtomicSetPipeline(static_cast<QpAtomic*>(object), QpLtMapGetPlatformAtomicPipeline());
    return stream;
}

QvStream* LtMapAtomicWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    return WriteObject(stream, LtMapExt<LtMapObjectData>(object, offset));
}

int32_t LtMapAtomicGetSize(const void* object, int32_t offset, int32_t) {
    return ObjectSize(LtMapExt<LtMapObjectData>(object, offset));
}

QvStream* LtMapWorldSectorRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    bool hasLightMap = false;
    if (ReadObject(stream, length, LtMapExt<LtMapObjectData>(object, offset), &hasLightMap) == nullptr) return nullptr;
    // As for atomics, but with the sector pipeline; a sector without a lightmap keeps its own.
    if (hasLightMap)
        QpWorldSectorSetPipeline(static_cast<QpWorldSector*>(object), QpLtMapGetPlatformWorldSectorPipeline());
    return stream;
}

QvStream* LtMapWorldSectorWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    return WriteObject(stream, LtMapExt<LtMapObjectData>(object, offset));
}

int32_t LtMapWorldSectorGetSize(const void* object, int32_t offset, int32_t) {
    return ObjectSize(LtMapExt<LtMapObjectData>(object, offset));
}

QvStream* LtMapMaterialRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint8_t payload[materialPayload];
    if (ReadInner(stream, length, payload, materialPayload) == nullptr) return nullptr;
    LtMapMaterialData* data = LtMapExt<LtMapMaterialData>(object, offset);
    data->flags = LoadLE32(payload);
    data->scalar1 = LoadReal(payload + 4);
    // The colour is four single bytes in the order red, green, blue, alpha, so byte order does not
    // matter to it.
    data->colour = {payload[8], payload[9], payload[10], payload[11]};
    data->scalar2 = LoadReal(payload + 12);
    data->scalar3 = LoadReal(payload + 16);
    return stream;
}

QvStream* LtMapMaterialWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    const LtMapMaterialData* data = LtMapExt<LtMapMaterialData>(object, offset);
    // Needs no clearing, because the five 4-byte fields below cover all 20 bytes.
    uint8_t payload[materialPayload];
    StoreLE32(payload, data->flags);
    StoreReal(payload + 4, data->scalar1);
    const uint8_t colour[4] = {data->colour.red, data->colour.green, data->colour.blue, data->colour.alpha};
    std::memcpy(payload + 8, colour, 4);
    StoreReal(payload + 12, data->scalar2);
    StoreReal(payload + 16, data->scalar3);
    return WriteInner(stream, payload, materialPayload);
}

int32_t LtMapMaterialGetSize(const void* object, int32_t offset, int32_t) {
    // 12 + 20 = 32 bytes when any flag is set. A material with zero flags streams nothing, even if
    // its scalars or colour are set.
    return LtMapExt<LtMapMaterialData>(object, offset)->flags != 0 ? static_cast<int32_t>(headerSize + materialPayload)
                                                              : 0;
}

QvStream* LtMapWorldRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint8_t payload[worldPayload];
    if (ReadInner(stream, length, payload, worldPayload) == nullptr) return nullptr;
    LtMapWorldData* data = LtMapExt<LtMapWorldData>(object, offset);
    data->value = LoadLE32(payload);
    // The mark stays in memory and is not part of the payload. It makes LtMapWorldGetSize announce
    // the chunk, so a value that was read is written out again; other flag bits are kept.
    data->flags |= qpLTMAPWORLDREAD;
    return stream;
}

QvStream* LtMapWorldWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    uint8_t payload[worldPayload];
    StoreLE32(payload, LtMapExt<LtMapWorldData>(object, offset)->value);
    return WriteInner(stream, payload, worldPayload);
}

int32_t LtMapWorldGetSize(const void* object, int32_t offset, int32_t) {
    // A world that never had this data read answers 0; otherwise 12 + 4 = 16 bytes.
    return (LtMapExt<LtMapWorldData>(object, offset)->flags & qpLTMAPWORLDREAD) != 0
               ? static_cast<int32_t>(headerSize + worldPayload)
               : 0;
}
