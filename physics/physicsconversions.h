#pragma once

// Conversions between the engine's vectors and matrices and the physics
// kit's four-float vectors and transforms, and two small vector helpers.
// Plain functions over values; any thread.

#include "platform/physics/kitmath.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

namespace PhysicsKit {
class WorldObject;
}

// x, y, z copied; w set to 1.
void QvV3dToHkVector4(const QvV3d& in, PhysicsKit::Vector4& out);
// x, y, z copied; w dropped.
void HkVector4ToQvV3d(const PhysicsKit::Vector4& in, QvV3d& out);
// The rotation's columns 0, 1, 2 from the matrix's right, up and at axes,
// each normalised over x, y and z (w 1); the position and flags are not read,
// so a scaled matrix gives the rotation of the unscaled one. A zero or
// non-finite axis asserts "hkRot.isOk()" and gives the identity.
void QvMatrixToHkRotation(const QvMatrix& in, PhysicsKit::Rotation& out);
// The object's rotation as the matrix's right, up and at rows and its
// translation as pos. The matrix's flags are cleared: the kit's rotation is
// not checked against the engine's tolerances.
void HkTransformToQvMatrix(const PhysicsKit::WorldObject& object, QvMatrix& out);

// The quaternion of QvMatrixToHkRotation's rotation.
void QvMatrixToHkQuaternion(const QvMatrix& matrix, PhysicsKit::Quaternion& out);

// Rigid transforms: a after b (p -> a(b(p))), and the inverse of a rigid
// transform (its rotation orthonormal); w of the translation is kept.
PhysicsKit::Transform HkTransformMultiply(const PhysicsKit::Transform& a, const PhysicsKit::Transform& b);
PhysicsKit::Transform HkTransformInverse(const PhysicsKit::Transform& a);
void Vec4Set(float x, float y, float z, float w, PhysicsKit::Vector4& out);
void Vec4Copy(const PhysicsKit::Vector4& from, PhysicsKit::Vector4& to);
