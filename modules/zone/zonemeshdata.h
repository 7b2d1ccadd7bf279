#pragma once

// The zone extension of every geometry: which zone mesh last set up an
// atomic drawing it, its fade flag and where its atomic stood then. Only
// the flags travel with the geometry's stream, as exactly four
// little-endian bytes; a chunk of another size is reported and stepped
// over, leaving the flags as they were. Main thread only.

#include <cstdint>

class ZoneMesh;
struct QpGeometry;

struct ZoneMeshGeometryData {
    enum : uint32_t { FLAG_FADES = 0x1 };  // fades even when its zone fades only flagged geometry
    ZoneMesh* owner;
    uint32_t flags;
    float basePosition[3];
};

enum : uint32_t {
    ZONE_MESH_PLUGIN_ID = 0xC428,
    ZONE_MESH_STREAM_SIZE = 4,
};

// Registers the extension and its stream callbacks with the geometry
// registry; false when either registration fails. Between the engine's init
// and its open.
bool ZoneMeshPluginAttach();

// The geometry's record; null for a null geometry or before the extension
// is attached.
ZoneMeshGeometryData* QpGeometryGetZoneMeshData(const QpGeometry* geometry);
