#pragma once

// The physics layer's small math: four-float vectors, quaternions, 3 x 3
// rotations and rigid transforms. Plain value types; any thread may use them.
// Points and directions carry w as their users set it; the operations below
// work on x, y and z and leave w as noted.

#include <cmath>

namespace PhysicsKit {

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}

    // Component-wise on x, y, z; w is kept from the left operand.
    Vector4 operator+(const Vector4& b) const { return {x + b.x, y + b.y, z + b.z, w}; }
    Vector4 operator-(const Vector4& b) const { return {x - b.x, y - b.y, z - b.z, w}; }
    Vector4 operator*(float s) const { return {x * s, y * s, z * s, w}; }
    Vector4 operator-() const { return {-x, -y, -z, w}; }
    Vector4& operator+=(const Vector4& b) { return *this = *this + b; }

    float Dot3(const Vector4& b) const { return x * b.x + y * b.y + z * b.z; }
    Vector4 Cross(const Vector4& b) const {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x, 0.0f};
    }
    float Length3() const { return std::sqrt(Dot3(*this)); }
    // Unit length in x, y, z; a zero vector stays zero.
    Vector4 Normalized3() const {
        const float len = Length3();
        return len > 0.0f ? Vector4{x / len, y / len, z / len, w} : *this;
    }
    // True when x, y and z are all finite (w is not looked at).
    bool IsFinite3() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Rotation by `angle` radians about the unit `axis`.
    static Quaternion FromAxisAngle(const Vector4& axis, float angle) {
        const float s = std::sin(angle * 0.5f);
        return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
    }
    bool IsFinite() const {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
    }
};

// A 3 x 3 rotation (or any 3 x 3 matrix, such as an inertia tensor) as three
// columns; column i is the image of axis i.
struct Rotation {
    Vector4 col[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    static Rotation Identity() { return Rotation{}; }
    static Rotation FromQuaternion(const Quaternion& q) {
        const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        Rotation r;
        r.col[0] = {1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)};
        r.col[1] = {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)};
        r.col[2] = {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)};
        return r;
    }
    Vector4 operator*(const Vector4& v) const {
        return col[0] * v.x + col[1] * v.y + col[2] * v.z;
    }
};

struct Transform {
    Rotation rotation;
    Vector4 translation;

    static Transform Identity() { return Transform{}; }
    // p -> R p + t; the result's w is the point's.
    Vector4 TransformPoint(const Vector4& p) const {
        Vector4 r = rotation * p + translation;
        r.w = p.w;
        return r;
    }
};

// The unit quaternion of a rotation (its columns orthonormal), by the
// largest of the trace and the diagonal, so no branch divides by a small value.
inline Quaternion QuaternionFromRotation(const Rotation& r) {
    const float m00 = r.col[0].x, m11 = r.col[1].y, m22 = r.col[2].z;
    const float trace = m00 + m11 + m22;
    Quaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(r.col[1].z - r.col[2].y) / s, (r.col[2].x - r.col[0].z) / s, (r.col[0].y - r.col[1].x) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (r.col[1].x + r.col[0].y) / s, (r.col[2].x + r.col[0].z) / s, (r.col[1].z - r.col[2].y) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(r.col[1].x + r.col[0].y) / s, 0.25f * s, (r.col[2].y + r.col[1].z) / s, (r.col[2].x - r.col[0].z) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(r.col[2].x + r.col[0].z) / s, (r.col[2].y + r.col[1].z) / s, 0.25f * s, (r.col[0].y - r.col[1].x) / s};
    }
    return q;
}

// Quaternion products and rotations of vectors (x, y, z; w of the vector kept).
inline Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Vector4 QuaternionRotate(const Quaternion& q, const Vector4& v) {
    const Vector4 u{q.x, q.y, q.z};
    const Vector4 t = u.Cross(v) * 2.0f;
    Vector4 r = v + t * q.w + u.Cross(t);
    r.w = v.w;
    return r;
}

}  // namespace PhysicsKit
