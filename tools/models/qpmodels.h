#pragma once

// Model builders: small clumps and atomics made through the engine's own
// functions, so that tests, benchmarks and the sample data share one
// definition of each model. Every builder needs a started engine with the
// world attached, and returns null (with nothing left behind) when the
// engine refuses an allocation. The caller destroys what it gets.

#include <cstdint>
#include <vector>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpclump.h"

namespace models {

// Gives a filled geometry its meshes and its first morph target's bounding
// sphere; null (the geometry destroyed) when the engine refuses.
QpGeometry* FinishGeometry(QpGeometry* geometry);
// A clump with a root frame, or null.
QpClump* ClumpWithRoot();
// Adds an atomic drawing `geometry` on `frame`; false when it cannot be made.
bool AddAtomic(QpClump* clump, QvFrame* frame, QpGeometry* geometry);

// Grey pre-light levels for the cube's faces in their order (+x, -x, +y,
// -y, +z, -z): a prelit model is lit by its pre-light as its emissive
// colour, so a cube whose faces all carry white draws as one flat white
// shape; these set its faces apart as a light from above would.
inline constexpr uint8_t kCubeFaceShades[6] = {170, 140, 230, 90, 200, 120};

// A cube from -0.5 to 0.5: 24 vertices (four per face, so each face keeps
// its own normals and texture coordinates), 12 triangles, all with the one
// material; lit, with positions, normals, one texture-coordinate set and
// pre-light colours: white, or the grey of `faceShades` (six levels in the
// faces' order above) when given.
QpGeometry* UnitCubeGeometry(QpMaterial* material, const uint8_t* faceShades = nullptr);

// A box of a boxes geometry: where it stands, its half extents, its colour.
struct ModelBox {
    QvV3d centre;
    QvV3d half;
    QvRGBA colour;
};

// The boxes as one untextured, lit and prelit geometry of 24 vertices a box
// (four per face, faces in the cube's order), in the boxes' order; each
// face's pre-light is its box's colour darkened by the face's shade of
// kCubeFaceShades. Null when the engine refuses.
QpGeometry* BoxesGeometry(const std::vector<ModelBox>& boxes, QpMaterial* material);

// A clump of one atomic drawing the unit cube, under a root frame; its
// faces shaded as UnitCubeGeometry's when `faceShades` is given.
QpClump* UnitCubeClump(const uint8_t* faceShades = nullptr);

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
