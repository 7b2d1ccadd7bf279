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

// The material bits a floor carries: those of every query that meets a
// solid surface (the player's proxy 16, NPCs' proxies 17, sight and
// targeting rays 18, the jetpack 19 and 20, vehicles 21 and 22, rounds 23,
// projectiles, grenades and the NPCs' line of fire 24, the chase camera's
// probe 4) and 0, which a ragdoll's bodies carry; none of the surface
// properties below 16 that cover, vaults and jumps look for. Dynamic objects
// carry material 31, which meets every surface.
inline constexpr uint32_t kFloorCollisionBits = (1u << 0) | (1u << 4) | (0x1FFu << 16);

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

// A character's binding: a box per bound shape, each hanging on the bone it
// names from its place in the model's bind pose, and a culling box round
// the whole figure on `cullingBone`, flagged as the culling volume. The
// "binding" object's entries are sorted by their shapes' name hashes.
struct BoundBox {
    std::string name;
    std::string bone;
    float centre[3];
    float half[3];
};
Sample BindingFromBoxes(const std::string& name, const std::vector<BoundBox>& boxes, const BoundBox& culling);

}  // namespace physgen
