#pragma once

// Writes "TOVU_MESH" resource bytes: a clump chunk, wrapped in a named chunk
// group when a name is given. Needs a started engine with the world attached;
// empty on a refused write.

#include <cstdint>
#include <vector>

struct QpClump;

namespace models {

std::vector<uint8_t> MeshResourceBytes(QpClump* clump, const char* groupName = nullptr);

}  // namespace models
