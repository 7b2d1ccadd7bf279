#pragma once

// physgen: converts physics data between XML and binary (with the versioning
// header) and builds the sample assets. Needs the physics kit started.

#include <cstdint>
#include <string>
#include <vector>

namespace physgen {

using Bytes = std::vector<uint8_t>;

// Reads `in` (format 0 binary, 1 XML) and writes its objects in the other
// format. False, with the reader's report in `error`, for refused data.
bool Convert(const Bytes& in, int inFormat, const char* source, Bytes& out, std::string& error);

// One sample asset: its file name stem and its data as XML.
struct Sample {
    std::string name;
    Bytes xml;
};
// Crate and barrel object data, a vehicle chassis (each with its
// "DynamicObject" body), a 12-body biped ragdoll, an arena terrain (a
// storage mesh with ramps, steps, walls and mixed materials, its tree and
// its fixed body) and a crate's binding data.
std::vector<Sample> BuildSamples();

// A level's terrain from its own triangles: one storage mesh under a tree
// and a fixed body named `body`, each triangle with the ZuMaterial of its
// surface. Surfaces are numbered from 0; surface n gets material id n + 1.
struct TerrainSurface {
    std::string name;
    uint32_t collisionBits;
    float friction;
};
struct TerrainTriangle {
    float corners[3][3];
    uint32_t surface;
};
Sample TerrainFromTriangles(const std::string& name, const std::string& body,
                            const std::vector<TerrainSurface>& surfaces,
                            const std::vector<TerrainTriangle>& triangles);

}  // namespace physgen
