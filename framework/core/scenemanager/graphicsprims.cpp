// The framework's culling primitives.
#include "framework/core/scenemanager/graphicsprims.h"

#include "common/assert.h"
#include "vandre/src/qvcamera.h"

namespace {
constexpr float kFloatMax = 3.4028235e38f;

}  // namespace

void Plane::Set(const float n[3], float d) {
    signBits = 0;
    for (int i = 0; i < 3; ++i) {
        normal[i] = n[i];
        if (n[i] < 0.0f) signBits = uint8_t(signBits | (1u << i));
    }
    distance = d;
}

void Plane::SetFromVector(const float v[4]) { Set(v, v[3]); }

void Frustum::SetPlane(uint32_t planeID, const Plane& plane) {
    ZU_CHECK_MSG(planeID < NUM_PLANES, , "(planeID < NUM_PLANES)");
    planes[planeID] = plane;
}

void Frustum::SetFromCamera(const QvCamera& camera) {
    for (uint32_t i = 0; i < NUM_PLANES; ++i) {
        const QvFrustumPlane& p = camera.frustumPlanes[i];
        const float normal[3] = {p.normal.x, p.normal.y, p.normal.z};
        planes[i].Set(normal, -p.distance);
    }
}

AABox AABox::Empty() { return {{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}}; }

AABox AABox::FromSphere(const float centre[3], float radius) {
    return {{centre[0] - radius, centre[1] - radius, centre[2] - radius},
            {centre[0] + radius, centre[1] + radius, centre[2] + radius}};
}

void AABox::SetPoint(const float p[3]) {
    for (int i = 0; i < 3; ++i) min[i] = max[i] = p[i];
}

void AABox::AddPoint(const float p[3]) {
    for (int i = 0; i < 3; ++i) {
        if (p[i] > max[i])
            max[i] = p[i];
        else if (p[i] < min[i])
            min[i] = p[i];
    }
}

void AABox::AddBox(const AABox& other) {
    for (int i = 0; i < 3; ++i) {
        if (other.min[i] < min[i]) min[i] = other.min[i];
        if (other.max[i] > max[i]) max[i] = other.max[i];
    }
}

void AABox::GetCenter(float out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = min[i] + (max[i] - min[i]) * 0.5f;
}

bool AABox::Contains(const float p[3]) const {
    for (int i = 0; i < 3; ++i)
        if (!(min[i] <= p[i] && p[i] <= max[i])) return false;
    return true;
}

CullResult AABox::TestFrustum(const Frustum& frustum) const {
    bool partial = false;
    for (const Plane& plane : frustum.planes) {
        const CullResult r = TestPlane(plane);
        if (r == OUTSIDE) return OUTSIDE;
        partial = partial || r == PARTIAL;
    }
    return partial ? PARTIAL : INSIDE;
}

CullResult AABox::TestSphere(const float centre[3], float radius) const {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (centre[i] < min[i]) {
            const float d = min[i] - centre[i];
            sum += d * d;
        } else if (centre[i] > max[i]) {
            const float d = centre[i] - max[i];
            sum += d * d;
        }
    }
    return radius * radius >= sum ? PARTIAL : OUTSIDE;
}

CullResult AABox::TestBox(const AABox& other) const {
    for (int i = 0; i < 3; ++i)
        if (max[i] < other.min[i] || other.max[i] < min[i]) return OUTSIDE;
    return PARTIAL;
}

uint32_t MakeBitMask(uint32_t nBits) {
    ZU_CHECK_MSG(nBits < 32, 0u, "nBits < 32");
    return (1u << nBits) - 1u;
}
