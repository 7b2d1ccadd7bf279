// Engine and kit vectors and matrices.

#include "physics/physicsconversions.h"

#include <cmath>
#include <limits>

#include "physics/physicsassert.h"
#include "platform/physics/kitworld.h"

// Values pass between engine and kit component by component: the engine's axes are matrix rows and
// the kit's are rotation columns, so row i is copied straight to column i and no transpose is
// needed. The quaternion conversion goes through QvMatrixToHkRotation and so inherits its
// normalising and its identity fallback. The two transform helpers work on kit types alone.
void QvV3dToHkVector4(const QvV3d& in, PhysicsKit::Vector4& out) {
    out = PhysicsKit::Vector4{in.x, in.y, in.z, 1.0f};
}

void HkVector4ToQvV3d(const PhysicsKit::Vector4& in, QvV3d& out) {
    out.x = in.x;
    out.y = in.y;
    out.z = in.z;
}

namespace {
QvV3d Row(const PhysicsKit::Vector4& v) { return QvV3d{v.x, v.y, v.z}; }
}  // namespace

void QvMatrixToHkRotation(const QvMatrix& in, PhysicsKit::Rotation& out) {
    const QvV3d* axes[3] = {&in.right, &in.up, &in.at};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        const QvV3d& a = *axes[i];
        const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        // A zero axis is turned into NaN on purpose, so the one check below catches it together
        // with non-finite input. A good axis such as (0, 3, 4) has length 5 and becomes (0, 0.6,
        // 0.8).
        const float inverse = length > 0.0f ? 1.0f / length : std::numeric_limits<float>::quiet_NaN();
        out.col[i] = PhysicsKit::Vector4{a.x * inverse, a.y * inverse, a.z * inverse, 1.0f};
        ok = ok && !std::isnan(out.col[i].x) && !std::isnan(out.col[i].y) && !std::isnan(out.col[i].z);
    }
    PHYSICS_ASSERT(ok, "hkRot.isOk()");
    // One bad axis discards all three columns, since two good axes and a substitute might not be
    // perpendicular.
    if (ok) return;
    // A NaN rotation would spread through every body it touches.
    out.col[0] = PhysicsKit::Vector4{1.0f, 0.0f, 0.0f, 1.0f};
    out.col[1] = PhysicsKit::Vector4{0.0f, 1.0f, 0.0f, 1.0f};
    out.col[2] = PhysicsKit::Vector4{0.0f, 0.0f, 1.0f, 1.0f};
}

void HkTransformToQvMatrix(const PhysicsKit::WorldObject& object, QvMatrix& out) {
    // Column i of the kit's rotation is the image of axis i, which is row i of
    // the engine's row-vector matrix.
    const PhysicsKit::Transform t = object.GetCollidable()->GetTransform();
    out.right = Row(t.rotation.col[0]);
    out.up = Row(t.rotation.col[1]);
    out.at = Row(t.rotation.col[2]);
    out.pos = Row(t.translation);
    out.flags = 0;
}

void Vec4Set(float x, float y, float z, float w, PhysicsKit::Vector4& out) {
    out = PhysicsKit::Vector4{x, y, z, w};
}

void Vec4Copy(const PhysicsKit::Vector4& from, PhysicsKit::Vector4& to) { to = from; }

void QvMatrixToHkQuaternion(const QvMatrix& matrix, PhysicsKit::Quaternion& out) {
    PhysicsKit::Rotation rotation;
    QvMatrixToHkRotation(matrix, rotation);
    out = PhysicsKit::QuaternionFromRotation(rotation);
}

PhysicsKit::Transform HkTransformMultiply(const PhysicsKit::Transform& a, const PhysicsKit::Transform& b) {
    PhysicsKit::Transform out;
    // Rotating b's column c by a gives column c of the product; swapping the arguments gives a
    // different transform.
    for (int c = 0; c < 3; ++c) out.rotation.col[c] = a.rotation * b.rotation.col[c];
    out.translation = a.TransformPoint(b.translation);
    return out;
}

PhysicsKit::Transform HkTransformInverse(const PhysicsKit::Transform& a) {
    PhysicsKit::Transform out;
    const PhysicsKit::Rotation& r = a.rotation;
    // The transpose inverts the rotation only while its columns are orthonormal; scale would not
    // be undone.
    out.rotation.col[0] = {r.col[0].x, r.col[1].x, r.col[2].x};
    out.rotation.col[1] = {r.col[0].y, r.col[1].y, r.col[2].y};
    out.rotation.col[2] = {r.col[0].z, r.col[1].z, r.col[2].z};
    // From p = R * q + t follows q = R^T * p - R^T * t. For a quarter turn about z with t = (1, 0,
    // 0), this gives (0, 1, 0), which the original transform takes back to the origin.
    out.translation = -(out.rotation * a.translation);
    out.translation.w = a.translation.w;
    return out;
}
