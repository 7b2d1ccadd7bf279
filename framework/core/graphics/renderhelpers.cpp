// Clump bounds, rendering through a temporary callback, light slots and
// hierarchy copies.
#include "framework/core/graphics/renderhelpers.h"

#include "framework/toolkits/world/helpers/lighthelper.h"
#include "vandre/plugin/hanim/qphanim.h"

namespace {

// First x below second x: nothing in it yet.
constexpr BoundingBox kEmptyBox = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};

// The comparison is strict and looks at x alone, so a box shrunk to a single point, with both x
// values equal, already counts as holding something.
bool IsEmpty(const BoundingBox& box) { return box.second.x > box.first.x; }

// `data` points at the callback variable instead of being the callback, since a function pointer
// does not portably fit in a void pointer.
QpAtomic* RenderThrough(QpAtomic* pAtomic, void* data) {
    return RenderAtomicWithCallBack(pAtomic, *static_cast<QpAtomicCallBackRender*>(data));
}

}  // namespace

QpAtomic* ExtendBoxByAtomic(QpAtomic* pAtomic, void* data) {
    auto* pBox = static_cast<BoundingBox*>(data);
    const QvSphere* pSphere = pAtomic != nullptr ? QpAtomicGetWorldBoundingSphere(pAtomic) : nullptr;
    if (pBox == nullptr || pSphere == nullptr) return pAtomic;
    const QvV3d& c = pSphere->center;
    const float r = pSphere->radius;
    // The seed must come before the growing. Taken straight from the marker, whose second x is 1,
    // a sphere at x = 10 with radius 2 would leave the minimum at 1 instead of 8.
    if (IsEmpty(*pBox)) pBox->SetToPoint(c);
    const float centre[3] = {c.x, c.y, c.z};
    float* first[3] = {&pBox->first.x, &pBox->first.y, &pBox->first.z};
    float* second[3] = {&pBox->second.x, &pBox->second.y, &pBox->second.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (centre[axis] - r < *second[axis]) *second[axis] = centre[axis] - r;
        if (centre[axis] + r > *first[axis]) *first[axis] = centre[axis] + r;
    }
    return pAtomic;
}

BoundingBox* GetClumpBoundingBox(QpClump* pClump, BoundingBox* pOut) {
    if (pOut == nullptr) return nullptr;
    BoundingBox box = kEmptyBox;
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, ExtendBoxByAtomic, &box);
    // Nothing was added: a box of no size at the origin rather than the
    // marker values.
    *pOut = IsEmpty(box) ? BoundingBox{} : box;
    return pOut;
}

QpAtomic* ExtendSphereByAtomic(QpAtomic* pAtomic, void* data) {
    auto* pSphere = static_cast<QvSphere*>(data);
    const QvSphere* pAtomicSphere = pAtomic != nullptr ? QpAtomicGetWorldBoundingSphere(pAtomic) : nullptr;
    if (pSphere == nullptr || pAtomicSphere == nullptr) return pAtomic;
    const QvSphere s = *pAtomicSphere;
    QvV3d d;
    QvV3dSub(&d, &s.center, &pSphere->center);
    const float dist = QvV3dLength(&d);
    const float farSide = dist + s.radius;
    // The far side is the point of the atomic's sphere farthest from the growing sphere's centre;
    // when it is already within the radius, nothing changes.
    if (farSide <= pSphere->radius) return pAtomic;
    const float newRadius = (farSide + pSphere->radius) / 2.0f;
    if (dist > 0.0f) QvV3dIncrementScaled(&pSphere->center, &d, (newRadius - pSphere->radius) / dist);
    pSphere->radius = newRadius;
    return pAtomic;
}

QvSphere* GetClumpBoundingSphere(QpClump* pClump, QvSphere* pOut) {
    if (pOut == nullptr) return nullptr;
    BoundingBox box;
    GetClumpBoundingBox(pClump, &box);
    SphereFromBox(&box, pOut);
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, ExtendSphereByAtomic, pOut);
    return pOut;
}

void SphereFromBox(const BoundingBox* pBox, QvSphere* pOut) {
    if (pBox == nullptr || pOut == nullptr) return;
    const QvV3d& a = pBox->first;
    const QvV3d& b = pBox->second;
    pOut->center = {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z) / 2.0f};
    // This relies on the maximum corner being first; swapped corners would give negative half
    // extents. Half extents of 3, 2 and 1 give radius 3, while the corners lie about 3.74 from the
    // centre.
    float radius = (a.x - b.x) / 2.0f;
    if ((a.y - b.y) / 2.0f > radius) radius = (a.y - b.y) / 2.0f;
    if ((a.z - b.z) / 2.0f > radius) radius = (a.z - b.z) / 2.0f;
    pOut->radius = radius;
}

void BoxFromSphere(const QvSphere* pSphere, BoundingBox* pOut) {
    if (pSphere == nullptr || pOut == nullptr) return;
    const QvV3d& c = pSphere->center;
    const float r = pSphere->radius;
    // The result is a cube, so a box taken to a sphere and back does not keep its proportions. A
    // radius of zero gives a point, which IsEmpty does not take for empty.
    pOut->first = {c.x + r, c.y + r, c.z + r};
    pOut->second = {c.x - r, c.y - r, c.z - r};
}

QpAtomic* RenderAtomicWithCallBack(QpAtomic* pAtomic, QpAtomicCallBackRender callback) {
    if (pAtomic == nullptr) return nullptr;
    const QpAtomicCallBackRender own = QpAtomicGetRenderCallBack(pAtomic);
    // The swap is made on the atomic itself, so the own callback has to be read before it and put
    // back after the render, whatever the render answers.
    QpAtomicSetRenderCallBack(pAtomic, callback);
    QpAtomicRender(pAtomic);
    QpAtomicSetRenderCallBack(pAtomic, own);
    return pAtomic;
}

void RenderClumpWithCallBack(QpClump* pClump, QpAtomicCallBackRender callback) {
    // The address of the parameter is enough here, because the walk is over before this function
    // returns.
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, RenderThrough, &callback);
}

QpHAnimHierarchy* CopyHAnimHierarchy(QpHAnimHierarchy* pHierarchy) {
    if (pHierarchy == nullptr) return nullptr;
    return QpHAnimHierarchyCreateFromHierarchy(pHierarchy, QpHAnimHierarchyGetFlags(pHierarchy),
                                               pHierarchy->maxInterpKeyFrameSize);
}

bool QVS::LightHelper::DestroyLightPtr(CQvObjectPtr<QpLight>& light) {
    const bool destroyed = Destroy(light.Get());
    // The slot is emptied even when the destruction answers false, so the same light cannot be
    // destroyed twice through it. Other pointers to the light are not touched.
    light.Set(nullptr);
    return destroyed;
}
