#pragma once

// The console side of particle tanks: the built-in create callback, which
// gives a tank its geometry and material. Rendering thread only.

#include <cstdint>

#include "vandre/plugin/ptank/qpptank.h"

// Gives the atomic an empty geometry whose flags follow the data flags (a
// unit bounding sphere at the origin) and one material (ambient 0.3, diffuse
// and specular 1.0); the constant colour becomes opaque black. False when
// the geometry or material cannot be had, with nothing of them left.
bool qpPTankXboxCreate(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t maxPCount, uint32_t dataFlags,
                       uint32_t platFlags);
