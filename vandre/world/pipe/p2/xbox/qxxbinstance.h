#pragma once

// The instanced block of an atomic's geometry or a world sector: behind its
// resource entry, a header naming the vertex buffer and one record per mesh
// with the mesh's 16-bit index list. The block's builder and its stored form
// come with the pipelines; here are the fields the vertex formats and the
// vertex-format plug-in use.

#include <cstdint>

#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvresource.h"

struct QpMaterial;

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

// The header behind a block's resource entry.
inline QxXboxInstancedHeader* QxXboxInstancedHeaderOf(QvResEntry* entry) {
    return reinterpret_cast<QxXboxInstancedHeader*>(entry + 1);
}
