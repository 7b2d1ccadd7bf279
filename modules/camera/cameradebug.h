#pragma once

// Debug shapes of the camera code, drawn through the debug tools.

#include <cstdint>

#include "framework/toolkits/debugtools/debugdraw.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

// The 12 edges of the box spanned by the two corners.
void DebugDrawAxisAlignedBox(const QvV3d* cornerA, const QvV3d* cornerB, uint8_t red, uint8_t green, uint8_t blue);
// A wire sphere of the given radius around the centre.
void DebugDrawBox(const QvV3d* centre, float radius, uint8_t red, uint8_t green, uint8_t blue);
