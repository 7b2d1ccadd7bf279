#pragma once

// What the engine-world targets and the seed writer share: the world modules
// attached with the materials' right-to-render extension, a material list
// for mesh headers to name, and the byte that opens a mesh-header input.

#include <cstdint>

#include "vandre/src/qvstream.h"
#include "vandre/world/qpmatlist.h"

namespace fuzz {

// Between the engine's init and open: the world modules and the material and
// atomic rights extensions (so that right-to-render data is read, not passed
// over).
void RegisterWorld();

// Reads a MATERIAL chunk's payload and clones what it read (the clone walks
// every extension the read set up), then destroys both.
void ReadMaterialAndClone(QvStream* stream, uint32_t length);

// Three materials, made on first use and kept for the process.
const QpMaterialList* WorldMaterials();

// A mesh-header input is one byte, bit 0 set for a native owner, then the
// extension's payload.
constexpr uint8_t meshInputNative = 1;

}  // namespace fuzz
