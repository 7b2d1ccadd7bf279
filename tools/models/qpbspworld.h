#pragma once

// A world of a balanced tree of sectors, made as the bytes of its WORLD
// chunk so that tests, benchmarks and fuzz seeds can read worlds of any shape
// through the engine's reader. Needs a started engine with the world
// attached (the material list is written by the engine).

#include <cstdint>
#include <vector>

#include "vandre/world/qpworld.h"

namespace models {

struct BspWorldSpec {
    int32_t depth = 2;  // plane sectors on every path; 2^depth world sectors
    float size = 64.0f;  // the world is the cube from 0 to size
    int32_t quadsPerSector = 1;  // two triangles each, inside the sector's box
    uint32_t format = 0;         // world flags: normals, prelit, sets, native, overlap
    uint32_t sectorVersion = 0x37002;  // of every world sector's structure chunk
    int32_t numMaterials = 1;
    // With the overlap flag: how far each side reaches past the plane.
    float overlap = 0.0f;
    // One path of depth plane sectors instead of a balanced tree: every
    // plane's right side is a world sector (depth + 1 of them).
    bool chain = false;
};

// The whole chunk, its header included; empty when the engine refused.
std::vector<uint8_t> BspWorldBytes(const BspWorldSpec& spec);
// The world read from those bytes, or null.
QpWorld* BspWorld(const BspWorldSpec& spec);

}  // namespace models
