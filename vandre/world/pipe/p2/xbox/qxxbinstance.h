#pragma once

// The instanced block of an atomic's geometry or a world sector: behind its
// resource entry, a header naming the vertex buffer, one record per mesh and
// each mesh's 16-bit index list starting on a 16-byte address. Strips that
// cost more indices than the same triangles as a list are stored as lists,
// and every list's triangles are sorted by their vertex indices.
//
// The header's size field keeps the stored form's size (36-byte header,
// 24-byte records), which native data writes; the block in memory uses the
// records' real sizes.
//
// The all-in-one nodes keep their callbacks in a QxXboxAllInOneCallBacks
// record as the node's private data.

#include <cstdint>

#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvresource.h"

struct QpMaterial;
struct QpMeshHeader;
struct QxPipeline;
struct QxPipelineNode;
struct QxNodeDefinition;

struct QxXboxInstancedMesh {
    uint32_t minVert;      // smallest vertex index of the mesh
    uint32_t numVertices;  // largest - smallest + 1
    uint32_t numIndices;
    uint16_t* indexBuffer;
    QpMaterial* material;
    uint32_t vertexShader;  // 0 until the instance callback sets it
};

struct QxXboxInstancedHeader {
    uint32_t size;
    uint16_t serialNumber;
    uint16_t numMeshes;
    uint32_t primType;  // device primitive type of every index list
    uint32_t numVertices;
    uint32_t stride;
    QvXbVertexBuffer* vertexBuffer;  // null until instanced
    uint32_t vertexAlpha;            // some pre-light alpha below 255
    QxXboxInstancedMesh* begin;
    QxXboxInstancedMesh* end;
};

// Stored sizes of the header and a mesh record, which the size field counts.
constexpr uint32_t qxXBINSTANCEDHEADERSTOREDSIZE = 36;
constexpr uint32_t qxXBINSTANCEDMESHSTOREDSIZE = 24;

// The header behind a block's resource entry.
inline QxXboxInstancedHeader* QxXboxInstancedHeaderOf(QvResEntry* entry) {
    return reinterpret_cast<QxXboxInstancedHeader*>(entry + 1);
}

constexpr uint64_t XbRoundUp16(uint64_t value) { return (value + 15) & ~uint64_t{15}; }

// The smallest index and largest - smallest + 1 of a list; both 0 when empty.
void XBMeshGetNumVerticesMinIndex(const uint16_t* indices, uint32_t numIndices, uint32_t* span,
                                  uint32_t* minIndex);
// Orders two triangles (three indices each) by their smallest, middle and
// largest index; true when a comes first.
bool SortTriangles(const uint16_t* a, const uint16_t* b);

// The destroy notification of every instanced block: releases its vertex
// buffer.
void _qvXBResourceEntryInstanceDataDestroy(QvResEntry* entry);

// Given the new block's header (reinstance false); false refuses the block.
typedef bool (*QxXboxAllInOneInstanceCallBack)(void* object, QxXboxInstancedHeader* header,
                                               bool reinstance);
typedef bool (*QxXboxAllInOneReinstanceCallBack)(void* object, QxXboxInstancedHeader* header);
typedef void (*QxXboxAllInOneLightingCallBack)(void* object);
// objectType 1 for an atomic, 0xFF for a world sector; flags the geometry's
// or the world's.
typedef void (*QxXboxAllInOneRenderCallBack)(QxXboxInstancedHeader* header, void* object,
                                             uint8_t objectType, uint32_t flags);

struct QxXboxAllInOneCallBacks {
    QxXboxAllInOneInstanceCallBack instanceCallBack;
    QxXboxAllInOneReinstanceCallBack reinstanceCallBack;
    QxXboxAllInOneLightingCallBack lightingCallBack;
    QxXboxAllInOneRenderCallBack renderCallBack;
};

// Builds the block of object's meshes into *entryRef, owned by owner (an
// atomic, geometry or world sector, whose triangle count decides a strip's
// conversion). With plainMemory the block comes from the heap instead of the
// resource arena. Null, with *entryRef cleared, when memory runs out, the
// primitive type is unknown or the instance callback refuses.
QvResEntry* _qxXBInstance(void* object, void* owner, QvResEntry** entryRef,
                          const QpMeshHeader* mesh, uint32_t numVertices,
                          QxXboxAllInOneInstanceCallBack instanceCallBack, bool plainMemory);

// The callbacks record of a node made from an all-in-one definition; null
// for a null node or one without private data.
QxXboxAllInOneCallBacks* _qxXboxAllInOneCallBacksOf(QxPipelineNode* node);
// The block in *entryRef when it was made from the mesh header's current
// meshes; a block from older meshes is freed (the field emptied) and null
// answered, so that the caller instances again.
QvResEntry* _qxXboxAllInOneCurrentBlock(QvResEntry** entryRef, const QpMeshHeader* mesh);

// The callbacks of a node made from an all-in-one definition; each setter
// asserts that the node has its record.
void _qxXboxAllInOneSetInstanceCallBack(QxPipelineNode* node, QxXboxAllInOneInstanceCallBack cb);
QxXboxAllInOneInstanceCallBack _qxXboxAllInOneGetInstanceCallBack(QxPipelineNode* node);
void _qxXboxAllInOneSetReinstanceCallBack(QxPipelineNode* node,
                                          QxXboxAllInOneReinstanceCallBack cb);
QxXboxAllInOneReinstanceCallBack _qxXboxAllInOneGetReinstanceCallBack(QxPipelineNode* node);
void QxXboxAllInOneSetLightingCallBack(QxPipelineNode* node, QxXboxAllInOneLightingCallBack cb);
QxXboxAllInOneLightingCallBack QxXboxAllInOneGetLightingCallBack(QxPipelineNode* node);
void QxXboxAllInOneSetRenderCallBack(QxPipelineNode* node, QxXboxAllInOneRenderCallBack cb);
// A pipeline of one node of the all-in-one definition, owned by the plug-in
// (pluginId, pluginData), with the node's render callback replaced and, when
// given, its lighting callback. Null (nothing left) on any failure.
QxPipeline* _qxXboxAllInOnePipelineCreate(QxNodeDefinition* definition, uint32_t pluginId, uint32_t pluginData,
                                          QxXboxAllInOneRenderCallBack render,
                                          QxXboxAllInOneLightingCallBack lighting);
QxXboxAllInOneRenderCallBack QxXboxAllInOneGetRenderCallBack(QxPipelineNode* node);
