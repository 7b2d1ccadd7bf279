#pragma once

// Mesh building: when a geometry or world is unlocked its triangles are
// collected in a build mesh, one record per triangle with its material and
// sort keys, and _qpMeshOptimise turns them into a mesh header: triangle
// lists, or triangle strips from the current tristrip method.
//
// Triangles are grouped by material in one order everywhere: unblended
// materials first, then by raster, pipeline, texture and material index. The
// sort is stable, so equal keys keep their input order and the output is
// the same on every run.
//
// Every method returns a new header, or null when memory ran out (nothing of
// it left behind). One thread builds meshes at a time: the method pair is
// process-wide.

#include <cstdint>

#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpmesh.h"

struct QpTriangle;

struct QpBuildMeshTriangle {
    uint16_t vertIndex[3];  // winding order
    QpMaterial* material;
    uint16_t matIndex;       // in the owner's material list
    uint16_t textureIndex;   // the owner's distinct textures, rasters and
    uint16_t rasterIndex;    // pipelines numbered in order of first
    uint16_t pipelineIndex;  // appearance: sort keys only
};

struct QpBuildMesh {
    uint32_t triangleSpace;
    uint32_t numTriangles;
    QpBuildMeshTriangle* triangles;
};

typedef QpMeshHeader* (*QpMeshTriStripMethod)(QpBuildMesh* buildMesh, void* data);

// Null with E_QV_NOMEM when the record or its array cannot be had.
QpBuildMesh* _qpBuildMeshCreate(uint32_t bufferSize);
bool _qpBuildMeshDestroy(QpBuildMesh* buildMesh);
// Grows the array by exactly one record when it is full; null with
// E_QV_NOMEM when it cannot.
QpBuildMesh* _qpBuildMeshAddTriangle(QpBuildMesh* buildMesh, QpMaterial* material,
                                     int32_t vert1, int32_t vert2, int32_t vert3,
                                     uint16_t matIndex, uint16_t textureIndex,
                                     uint16_t rasterIndex, uint16_t pipelineIndex);

// Flags bit 0 asks for strips. On success the build mesh is destroyed; on
// failure null, and the build mesh stays the caller's. A build mesh without
// triangles gives qpMeshEmptyHeader.
QpMeshHeader* _qpMeshOptimise(QpBuildMesh* buildMesh, uint32_t flags);

// Adds the triangles, whose material indices count from materials[0], and
// makes the mesh header (strips when asked); the build mesh is destroyed
// either way. A triangle without a usable material (0xFFFF, past the count,
// or null) is left out after the MESSAGE noMaterial. The scratch arrays of
// rasters and pipelines take scratchHint. Null when memory ran out or the
// build failed.
QpMeshHeader* _qpBuildMeshFromTriangles(QpBuildMesh* buildMesh, const QpTriangle* triangles,
                                        uint32_t numTriangles, QpMaterial* const* materials,
                                        int32_t numMaterials, bool strips, uint32_t scratchHint,
                                        const char* noMaterial);

// A null method restores the default method with null data. True.
bool QpMeshSetTriStripMethod(QpMeshTriStripMethod method, void* data);
// Either output may be null. True.
bool QpMeshGetTriStripMethod(QpMeshTriStripMethod* method, void** data);

// Triangle lists, one mesh per material, each reordered so that runs of
// triangles share no vertex.
QpMeshHeader* _qpTriListMeshGenerate(QpBuildMesh* buildMesh, void* data);
// One 3-index strip per triangle, in input order, serial number 0.
QpMeshHeader* QpBuildMeshGenerateTrivialTriStrip(QpBuildMesh* buildMesh, void* data);
// The bin strippers: one strip per material, joined by degenerate triangles;
// "IgnoreWinding" joins without keeping the triangles' facing. Preprocess
// tries three starts per strip; exhaustive tries every start.
QpMeshHeader* QpBuildMeshGenerateDefaultTriStrip(QpBuildMesh* buildMesh, void* data);
QpMeshHeader* QpBuildMeshGenerateDefaultIgnoreWindingTriStrip(QpBuildMesh* buildMesh, void* data);
QpMeshHeader* QpBuildMeshGeneratePreprocessTriStrip(QpBuildMesh* buildMesh, void* data);
QpMeshHeader* QpBuildMeshGeneratePreprocessIgnoreWindingTriStrip(QpBuildMesh* buildMesh,
                                                                 void* data);
QpMeshHeader* QpBuildMeshGenerateExhaustiveTriStrip(QpBuildMesh* buildMesh, void* data);
QpMeshHeader* QpBuildMeshGenerateExhaustiveIgnoreWindingTriStrip(QpBuildMesh* buildMesh,
                                                                 void* data);

// Internal to the mesh builders: pointers to the build mesh's triangles
// sorted into material groups (scratch memory, freed with QvFree), or null
// with E_QV_NOMEM.
QpBuildMeshTriangle** _qpBuildMeshSortTriangles(QpBuildMesh* buildMesh);
// A header block for numMeshes meshes and numIndices indices, its header
// fields set; null with E_QV_NOMEM.
QpMeshHeader* _qpBuildMeshHeaderAlloc(uint64_t numMeshes, uint64_t numIndices, uint32_t flags,
                                      uint16_t serialNum);
