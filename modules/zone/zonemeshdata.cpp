/*
 * Attaches a fixed-size record to each geometry through the engine's plugin registry, which
 * decides the byte offset where it sits. After ZoneMeshPluginAttach, the registry calls Construct
 * and Copy to fill the record in memory, and Read, Write and GetSize to stream it. The record lies
 * inside the geometry's own memory, so it needs no allocation or destructor.
 */
#include "modules/zone/zonemeshdata.h"

#include <cstring>

#include "common/assert.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpgeometry.h"

namespace {

constexpr char kChunk[] = "Zone mesh geometry chunk 0xC428";

ZoneMeshGeometryData* DataAt(const void* object, int32_t offset) {
    return reinterpret_cast<ZoneMeshGeometryData*>(static_cast<uint8_t*>(const_cast<void*>(object)) + offset);
}

void* Construct(void* object, int32_t offset, int32_t) {
    *DataAt(object, offset) = ZoneMeshGeometryData{};
    return object;
}

void* Copy(void* dst, const void* src, int32_t offset, int32_t) {
    // A copied geometry keeps the owner and base position of its source until a mesh sets it up
    // itself.
    std::memcpy(DataAt(dst, offset), DataAt(src, offset), sizeof(ZoneMeshGeometryData));
    return dst;
}

QvStream* Read(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    if (length < 0) return nullptr;
    const uint32_t total = static_cast<uint32_t>(length);
    if (total != ZONE_MESH_STREAM_SIZE) {
        ZU_WARNING(false, "%s: %u bytes where 4 were expected; skipped", kChunk, total);
        // Skipping the whole chunk leaves the stream at the next one, so loading can go on.
        return total == 0 ? stream : QvStreamSkip(stream, total);
    }
    uint8_t bytes[ZONE_MESH_STREAM_SIZE];
    if (QvStreamRead(stream, bytes, sizeof bytes) != sizeof bytes) return nullptr;
    DataAt(object, offset)->flags = LoadLE32(bytes);
    return stream;
}

QvStream* Write(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    uint8_t bytes[ZONE_MESH_STREAM_SIZE];
    StoreLE32(bytes, DataAt(object, offset)->flags);
    return QvStreamWrite(stream, bytes, sizeof bytes);
}

int32_t GetSize(const void*, int32_t, int32_t) { return static_cast<int32_t>(ZONE_MESH_STREAM_SIZE); }

}  // namespace

bool ZoneMeshPluginAttach() {
    // The stream callbacks are registered only if the record itself was accepted.
    return QpGeometryRegisterPlugin(static_cast<int32_t>(sizeof(ZoneMeshGeometryData)), ZONE_MESH_PLUGIN_ID,
                                    Construct, nullptr, Copy) >= 0 &&
           QpGeometryRegisterPluginStream(ZONE_MESH_PLUGIN_ID, Read, Write, GetSize) >= 0;
}

ZoneMeshGeometryData* QpGeometryGetZoneMeshData(const QpGeometry* geometry) {
    const int32_t offset = QpGeometryGetPluginOffset(ZONE_MESH_PLUGIN_ID);
    if (geometry == nullptr || offset < 0) return nullptr;
    return DataAt(geometry, offset);
}
