/*
 * Turns Euler angles into rotation rows and splits a vector into its parts along and across a
 * direction. The perpendicular part is found by subtracting the projection, so both share one test
 * for a direction too short to use.
 */
#include "modules/npc/npcmaths.h"

#include <cmath>

namespace {

// Below this squared length a direction is taken as none at all.
constexpr float kMinDirectionLengthSquared = 1.1920929e-7f;

}  // namespace

void EulerToMatrix(QvMatrix* out, const QvV3d* orientation) {
    const float sx = std::sin(orientation->x), cx = std::cos(orientation->x);
    const float sy = std::sin(orientation->y), cy = std::cos(orientation->y);
    const float sz = std::sin(orientation->z), cz = std::cos(orientation->z);
    // With all angles 0 the rows are the identity; a yaw of 90 degrees alone turns at to (1, 0, 0)
    // and right to (0, 0, -1).
    out->right = {cz * cy + sz * sx * sy, sz * cx, sz * sx * cy - cz * sy};
    out->up = {sx * cz * sy - sz * cy, cz * cx, sz * sy + sx * cz * cy};
    out->at = {cx * sy, -sx, cx * cy};
}

bool Vec3ProjectOnto(QvV3d* out, const QvV3d* v, const QvV3d* direction) {
    const float lengthSquared = QvV3dDot(*direction, *direction);
    // Keeps the division below from a zero or tiny divisor; the limit equals a length of about
    // 0.000345.
    if (lengthSquared < kMinDirectionLengthSquared) {
        *out = {0.0f, 0.0f, 0.0f};
        return false;
    }
    // Dividing by the squared length spares the caller normalizing: v (3, 4, 0) on direction (2,
    // 0, 0) gives 6 / 4 = 1.5, so out is (3, 0, 0).
    const float scale = QvV3dDot(*v, *direction) / lengthSquared;
    *out = {direction->x * scale, direction->y * scale, direction->z * scale};
    return true;
}

void Vec3PerpendicularPart(QvV3d* out, const QvV3d* v, const QvV3d* direction) {
    // A failed projection is zero, which leaves v whole.
    QvV3d along;
    Vec3ProjectOnto(&along, v, direction);
    *out = {v->x - along.x, v->y - along.y, v->z - along.z};
}
