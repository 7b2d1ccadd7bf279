#pragma once

// The framework's culling primitives: boxes, planes, frusta and the tests
// the scene pass and the skid marks make with them. A point p lies on a
// plane's inner (negative) side when normal . p + distance < 0; every test
// allows the margin kCullEpsilon, so a box or sphere that only touches a
// plane counts as straddling it. Plain value types; any thread.

#include <cstdint>

struct QvCamera;

enum CullResult : uint32_t {
    INSIDE = 1,
    PARTIAL = 2,
    OUTSIDE = 3,
};

constexpr float kCullEpsilon = 1.1920929e-7f;

struct Plane {
    float normal[3] = {0, 0, 0};
    float distance = 0;
    uint8_t signBits = 0;  // bit 0, 1, 2: that normal component is negative

    void Set(const float n[3], float d);
    void SetFromVector(const float v[4]);
};

struct Frustum {
    enum : uint32_t { NUM_PLANES = 6, ALL_PLANES = (1u << NUM_PLANES) - 1 };

    uint32_t planeMask = ALL_PLANES;
    Plane planes[NUM_PLANES];

    // An index past the last plane asserts and changes nothing.
    void SetPlane(uint32_t planeID, const Plane& plane);
    // The six planes the engine last computed for the camera; the engine
    // keeps each plane's distance on the other side of the equation.
    void SetFromCamera(const QvCamera& camera);
};

struct AABox {
    float min[3];
    float max[3];

    // Minimum 3.4028235e38 and maximum -3.4028235e38 on every axis, so that
    // the first box or point added becomes the whole box.
    static AABox Empty();
    static AABox FromSphere(const float centre[3], float radius);

    void SetPoint(const float p[3]);
    void AddPoint(const float p[3]);
    void AddBox(const AABox& other);
    void GetCenter(float out[3]) const;
    const float* GetMin() const { return min; }
    const float* GetMax() const { return max; }

    bool Contains(const float p[3]) const;
    // Inline: the culling walks make one call per box and plane.
    CullResult TestPlane(const Plane& plane) const {
        const bool nx = plane.signBits & 1u, ny = plane.signBits & 2u, nz = plane.signBits & 4u;
        const float hi = plane.normal[0] * (nx ? min[0] : max[0]) + plane.normal[1] * (ny ? min[1] : max[1]) +
                         plane.normal[2] * (nz ? min[2] : max[2]) + plane.distance;
        if (hi < -kCullEpsilon) return INSIDE;
        const float lo = plane.normal[0] * (nx ? max[0] : min[0]) + plane.normal[1] * (ny ? max[1] : min[1]) +
                         plane.normal[2] * (nz ? max[2] : min[2]) + plane.distance;
        if (lo > kCullEpsilon) return OUTSIDE;
        return PARTIAL;
    }
    CullResult TestFrustum(const Frustum& frustum) const;
    CullResult TestSphere(const float centre[3], float radius) const;
    // PARTIAL when the boxes meet, OUTSIDE when separated; never INSIDE.
    CullResult TestBox(const AABox& other) const;
};

inline CullResult PlaneTestSphere(const Plane& plane, const float centre[3], float radius) {
    const float s = plane.normal[0] * centre[0] + plane.normal[1] * centre[1] + plane.normal[2] * centre[2] +
                    plane.distance;
    if (s >= radius - kCullEpsilon) return OUTSIDE;
    if (s > -(radius - kCullEpsilon)) return PARTIAL;
    return INSIDE;
}

// The lowest n bits set; n must be below 32 (else asserts and answers 0).
uint32_t MakeBitMask(uint32_t nBits);
