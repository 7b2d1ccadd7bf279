#pragma once

// Vector and rotation helpers that the NPC code shares with the cameras, the
// player and the vehicles. Plain functions on caller-owned values.

#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

// Writes the rotation rows of the orientation (pitch x, yaw y, roll z, in
// radians): the roll about Z, then the pitch about X, then the yaw about Y,
// applied to row vectors. The position row and the flags are left as they are.
void EulerToMatrix(QvMatrix* out, const QvV3d* orientation);

// out = direction (v . direction) / (direction . direction). A direction too
// short to project onto gives zero and false.
bool Vec3ProjectOnto(QvV3d* out, const QvV3d* v, const QvV3d* direction);
// v less its projection on the direction; all of v when the projection fails.
void Vec3PerpendicularPart(QvV3d* out, const QvV3d* v, const QvV3d* direction);
