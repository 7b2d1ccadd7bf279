#pragma once

// The vertex-format plug-in (id 0x511): a descriptor on every geometry and
// world (a world's serves all its sectors), kept in streams as one
// little-endian 32-bit word, and one fixed-function vertex shader per
// distinct descriptor, made on first demand and kept in an array sorted by
// descriptor until the engine module's last close.
//
// Main thread only. A stored descriptor that names an unknown type, no
// position type (unless all zero: never set) or a binormal-tangent set
// above 4 fails its read with a
// report. A shader that cannot be made is reported and answered as 0.

#include <cstdint>

#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"

struct QpGeometry;
struct QpWorld;
struct QpWorldSector;

constexpr uint32_t qpXBVTXFMTPLUGINID = 0x511;
constexpr int32_t qpXBVTXFMTARRAYSTEP = 128;

// One shader per descriptor: 8 bytes, the descriptor and the shader handle.
struct QpXboxVertexFormatEntry {
    QpXboxVtxFmtDesc desc;
    uint32_t handle;
};
static_assert(sizeof(QpXboxVertexFormatEntry) == 8);

// Registers the engine module and the geometry and world extensions with
// their stream callbacks; false when a registration failed.
bool _qpXboxVtxFmtPluginAttach();

// The geometry's or world's descriptor: set by the rules of its flags (what
// the object has no data for becomes none, reported); got in place.
void QpXboxGeometrySetVtxFmt(QpGeometry* geometry, QpXboxVtxFmtDesc desc);
QpXboxVtxFmtDesc* QpXboxGeometryGetVtxFmt(QpGeometry* geometry);
void QpXboxWorldSetVtxFmt(QpWorld* world, QpXboxVtxFmtDesc desc);
QpXboxVtxFmtDesc* QpXboxWorldGetVtxFmt(QpWorld* world);

// The shader of a descriptor, made when new; 0 when it cannot be.
uint32_t QxXboxGetVertexFormatShader(QpXboxVtxFmtDesc desc);
// Index of desc in a sorted array, or -(insertion index + 1).
int32_t BinaryFindVertexFormat(QpXboxVtxFmtDesc desc, const QpXboxVertexFormatEntry* array,
                               int32_t count);
// The shader array, for tests and tools (null while none).
const QpXboxVertexFormatEntry* _qvXboxVertexFormatGetArray(int32_t* count, int32_t* capacity);

// The declaration of a descriptor: at most 16 tokens; answers the count.
int32_t _qvXboxVertexFormatDeclaration(QpXboxVtxFmtDesc desc, uint32_t* tokens);

// Stores the descriptor's shader in every mesh record of the sector's block.
QpWorldSector* _qxXboxVtxFmtWorldSectorFixVertexShader(QpWorldSector* sector, QpXboxVtxFmtDesc desc);
