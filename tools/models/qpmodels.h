#pragma once

// Model builders: small clumps and atomics made through the engine's own
// functions, so that tests, benchmarks and the sample data share one
// definition of each model. Every builder needs a started engine with the
// world attached, and returns null (with nothing left behind) when the
// engine refuses an allocation. The caller destroys what it gets.

#include <cstdint>

#include "vandre/world/qpclump.h"

namespace models {

// Gives a filled geometry its meshes and its first morph target's bounding
// sphere; null (the geometry destroyed) when the engine refuses.
QpGeometry* FinishGeometry(QpGeometry* geometry);
// A clump with a root frame, or null.
QpClump* ClumpWithRoot();
// Adds an atomic drawing `geometry` on `frame`; false when it cannot be made.
bool AddAtomic(QpClump* clump, QvFrame* frame, QpGeometry* geometry);

// A cube from -0.5 to 0.5: 24 vertices (four per face, so each face keeps
// its own normals and texture coordinates), 12 triangles, all with the one
// material; lit, with positions, normals, one texture-coordinate set and
// pre-light colours.
QpGeometry* UnitCubeGeometry(QpMaterial* material);

// A clump of one atomic drawing the unit cube, under a root frame.
QpClump* UnitCubeClump();

// A clump of numAtomics atomics sharing one unit-cube geometry, each on its
// own child frame of the root, spaced 2 apart along x.
QpClump* SharedGeometryClump(int32_t numAtomics);

// An atomic drawing the unit cube, without a frame.
QpAtomic* StandaloneAtomic();

// A grid geometry of side x side vertices with normals, colours and two
// texture-coordinate sets, split into numMaterials bands of rows; each band
// keeps its own vertices, so the geometry is sorted by material.
QpGeometry* GridGeometry(int32_t side, QpMaterial* const* materials, int32_t numMaterials);

// numGeometries grid geometries, one atomic each, under one root frame, with
// numMaterials materials shared by every geometry.
QpClump* LargeClump(int32_t numGeometries, int32_t side, int32_t numMaterials);

}  // namespace models
