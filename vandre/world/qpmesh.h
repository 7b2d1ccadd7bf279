#pragma once

// Mesh headers: what the render pipelines draw from. One header holds one
// mesh per material, each a run of 16-bit vertex indices forming a triangle
// list or a triangle strip. Header, mesh records and indices are one block.
//
// An empty header (every header field 0, no meshes) stands for an object
// without triangles; the mesh builder hands out one static empty header,
// qpMeshEmptyHeader, for all of them, and _qpMeshDestroy leaves it alone.
//
// The mesh module numbers headers (from 1 at each open) and owns the pool of
// build meshes. One thread uses it.

#include <cstdint>

#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpmatlist.h"

// Header primitive types (the low byte of a header's flags).
enum QpMeshHeaderFlags : uint32_t {
    qpMESHHEADERTRILIST = 0,
    qpMESHHEADERTRISTRIP = 1,
    qpMESHHEADERTRIFAN = 2,
    qpMESHHEADERLINELIST = 4,
    qpMESHHEADERPOLYLINE = 8,
    qpMESHHEADERPOINTLIST = 16,
    qpMESHHEADERPRIMMASK = 0xFF,
};

struct QpMeshHeader {
    uint32_t flags;  // the primitive type in the low byte
    uint16_t numMeshes;
    uint16_t serialNum;
    uint32_t totalIndicesInMesh;
    uint32_t firstMeshOffset;  // from the end of the header; 0 in headers made here
};

struct QpMesh {
    uint16_t* indices;  // the mesh's run in the header's index area
    uint32_t numIndices;
    QpMaterial* material;  // not counted as a reference
};

static_assert(sizeof(QpMeshHeader) == 16);
static_assert(sizeof(QpMeshHeader) % alignof(QpMesh) == 0);

// The mesh records follow the header.
inline QpMesh* _qpMeshHeaderMeshes(QpMeshHeader* header) {
    return reinterpret_cast<QpMesh*>(reinterpret_cast<uint8_t*>(header + 1) +
                                     header->firstMeshOffset);
}
inline const QpMesh* _qpMeshHeaderMeshes(const QpMeshHeader* header) {
    return _qpMeshHeaderMeshes(const_cast<QpMeshHeader*>(header));
}

// Bytes of a header block for its meshes and indices, computed wide.
constexpr uint64_t _qpMeshHeaderBlockSize(uint64_t numMeshes, uint64_t numIndices) {
    return sizeof(QpMeshHeader) + numMeshes * sizeof(QpMesh) + numIndices * sizeof(uint16_t);
}

// The module's slice of the engine globals.
struct QpMeshGlobals {
    uint16_t nextSerialNum;
    uint8_t meshTypeToPrimType[qpMESHHEADERPOINTLIST + 1];
    uint8_t primTypeToMeshType[qvPRIMTYPEPOINTS + 1];
};

// The header every object without triangles shares; never freed.
extern QpMeshHeader qpMeshEmptyHeader;

typedef QpMesh* (*QpMeshCallBack)(QpMesh* mesh, QpMeshHeader* header, void* data);

// A block of size bytes; null when out of memory.
QpMeshHeader* _qpMeshHeaderCreate(uint32_t size);
void _qpMeshHeaderDestroy(QpMeshHeader* header);
// Frees the header unless it is the shared empty one. True.
bool _qpMeshDestroy(QpMeshHeader* header);

// The engine primitive type of the header's type byte (0 for none).
int32_t QpMeshHeaderGetPrimType(const QpMeshHeader* header);
// Replaces the type byte; the upper 24 bits of the flags stay.
QpMeshHeader* QpMeshHeaderSetPrimType(QpMeshHeader* header, int32_t primType);
// Until the callback returns null.
QpMeshHeader* _qpMeshHeaderForAllMeshes(QpMeshHeader* header, QpMeshCallBack callback,
                                        void* data);
uint16_t _qpMeshGetNextSerialNumber();

// The mesh-header extension (0x50E) of a geometry or world sector. The owner
// is native when its indices live in its instanced data: its chunk then
// carries no indices. Material indices refer to the owner's material list.
QvStream* _qpMeshWrite(const QpMeshHeader* header, bool ownerNative, QvStream* stream,
                       const QpMaterialList* matList);
// length is the extension's payload length; every count is checked against
// it before anything is stored, and a material index outside the list fails
// the read. A new header, or null.
QpMeshHeader* _qpMeshRead(QvStream* stream, int32_t length, bool ownerNative,
                          const QpMaterialList* matList);
int32_t _qpMeshSize(const QpMeshHeader* header, bool ownerNative);

// The module as an engine plug-in (its slice is a QpMeshGlobals).
void* _qpMeshOpen(void* instance, int32_t offset, int32_t size);
void* _qpMeshClose(void* instance, int32_t offset, int32_t size);
// Internal to the mesh files: the pool of build meshes while the module is
// open, else null.
QvFreeList* _qpMeshBuildMeshFreeList();
bool _qpMeshModuleOpen();
