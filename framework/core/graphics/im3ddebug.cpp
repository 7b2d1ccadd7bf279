// Debug outlines through 3D immediate mode.
#include "framework/core/graphics/im3ddebug.h"

#include <cstdint>

#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qplight.h"

namespace {

// Positions and colours; with u and v.
constexpr uint32_t kFlagsColoured = qvIM3DTRANSFORMADDEDFLAGS;
constexpr uint32_t kFlagsTextured = qvIM3DTRANSFORMADDEDFLAGS | qvIM3D_VERTEXUV;

// Colours are packed with alpha in the top byte, then red, green and blue, so 0xFFFF0000 is opaque
// red.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kCyan = 0xFF00FFFFu;

// Render-state values of the textured square.
constexpr uintptr_t kOn = 1;
constexpr uintptr_t kAddressClamp = 3;
constexpr uintptr_t kFilterLinear = 2;
constexpr uintptr_t kBlendOne = 2;
constexpr uintptr_t kBlendZero = 1;

// The twelve edges of the box, as corner pairs.
constexpr uint8_t kBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 7, 3, 1, 5, 6, 2, 4, 5, 5, 6, 6, 7, 7, 4};

QvIm3DVertex Vertex(const QvV3d& position, uint32_t colour, float u = 0.0f, float v = 0.0f) {
    return {position, {0.0f, 0.0f, 0.0f}, colour, u, v};
}

// Draws the batch and ends it, so that the engine is left holding no
// pointer to the caller's stack; nothing when the transform fails.
template <uint32_t N>
bool DrawBatch(QvIm3DVertex (&vertices)[N], uint32_t flags, int32_t primitive) {
    // N comes from the array type, so the vertex count cannot differ from the array passed in.
    // QvIm3DEnd pairs with a transform that succeeded, which is why a failed one returns before
    // it.
    if (QvIm3DTransform(vertices, N, nullptr, flags) == nullptr) return false;
    // The result is held until after QvIm3DEnd, so a failed draw still closes the batch.
    const bool drawn = QvIm3DRenderPrimitive(primitive);
    QvIm3DEnd();
    return drawn;
}

bool DrawDirection(QvFrame* pFrame, float length, uint32_t startColour) {
    QvMatrix* pMatrix = pFrame != nullptr ? QvFrameGetMatrix(pFrame) : nullptr;
    if (pMatrix == nullptr) return false;
    const QvV3d p = *QvMatrixGetPos(pMatrix);
    QvV3d end = p;
    // A length of 10 puts the end at the position plus ten times the at vector. The vector is not
    // normalised here, so a scaled matrix changes the length drawn.
    QvV3dIncrementScaled(&end, QvMatrixGetAt(pMatrix), length);
    QvIm3DVertex line[2] = {Vertex(p, startColour), Vertex(end, kBlue)};
    return DrawBatch(line, kFlagsColoured, qvPRIMTYPELINELIST);
}

// Plain integers travel in the setter's pointer argument; the texture raster is a real pointer and
// goes to QvRenderStateSet directly.
bool SetState(QvRenderState state, uintptr_t value) {
    return QvRenderStateSet(state, reinterpret_cast<void*>(value));
}

}  // namespace

bool Im3DDrawBoxOutline(const BoundingBox* pBox) {
    if (pBox == nullptr) return false;
    const QvV3d& a = pBox->first;
    const QvV3d& b = pBox->second;
    // Corners 0 to 3 lie at the second corner's z and 4 to 7 at the first's, with i + 4 straight
    // across from i. kBoxEdges relies on this order: 0,1 and 1,2 walk along one face, while 0,4
    // joins the two faces.
    const QvIm3DVertex corners[8] = {
        Vertex({b.x, b.y, b.z}, kBlack), Vertex({a.x, b.y, b.z}, kRed),   Vertex({a.x, a.y, b.z}, kYellow),
        Vertex({b.x, a.y, b.z}, kGreen), Vertex({b.x, b.y, a.z}, kBlue),  Vertex({a.x, b.y, a.z}, kMagenta),
        Vertex({a.x, a.y, a.z}, kWhite), Vertex({b.x, a.y, a.z}, kCyan),
    };
    QvIm3DVertex lines[24];
    // A line list shares no vertices, so the 8 corners become 24 entries. Entries 8 and 9 are
    // corners 0 and 4, the edge along z that runs from black to blue.
    for (uint32_t i = 0; i < 24; ++i) lines[i] = corners[kBoxEdges[i]];
    return DrawBatch(lines, kFlagsColoured, qvPRIMTYPELINELIST);
}

bool Im3DDrawLightDirection(QpLight* pLight, float length) {
    return pLight != nullptr && DrawDirection(QpLightGetFrame(pLight), length, kRed);
}

bool Im3DDrawCameraDirection(QvCamera* pCamera, float /*length*/) {
    return pCamera != nullptr &&
           DrawDirection(QvCameraGetFrame(pCamera), QvCameraGetFarClipPlane(pCamera), kGreen);
}

bool Im3DDrawSphereBox(const QvSphere* pSphere) {
    if (pSphere == nullptr) return false;
    BoundingBox box;
    BoxFromSphere(pSphere, &box);
    return Im3DDrawBoxOutline(&box);
}

bool Im3DDrawTexturedSquare(QvRaster* pRaster, const QvV3d* pCentre, float halfSize) {
    if (pCentre == nullptr) return false;
    const QvV3d& c = *pCentre;
    const float s = halfSize;
    // With the centre at the origin and a half size of 2, p0 is (2, 2, 0) and p2 is (-2, -2, 0); u
    // grows with x and v with y.
    const QvIm3DVertex p0 = Vertex({c.x + s, c.y + s, c.z}, kWhite, 1.0f, 1.0f);
    const QvIm3DVertex p1 = Vertex({c.x + s, c.y - s, c.z}, kWhite, 1.0f, 0.0f);
    const QvIm3DVertex p2 = Vertex({c.x - s, c.y - s, c.z}, kWhite, 0.0f, 0.0f);
    const QvIm3DVertex p3 = Vertex({c.x - s, c.y + s, c.z}, kWhite, 0.0f, 1.0f);
    SetState(qvRENDERSTATEZTESTENABLE, kOn);
    SetState(qvRENDERSTATEZWRITEENABLE, kOn);
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, pRaster);
    SetState(qvRENDERSTATETEXTUREADDRESS, kAddressClamp);
    SetState(qvRENDERSTATETEXTUREFILTER, kFilterLinear);
    SetState(qvRENDERSTATESRCBLEND, kBlendOne);
    SetState(qvRENDERSTATEDESTBLEND, kBlendZero);
    // The two triangles share the diagonal from p0 to p2 and go round the square in the same
    // direction, so they face the same way.
    QvIm3DVertex triangles[6] = {p0, p1, p2, p0, p2, p3};
    DrawBatch(triangles, kFlagsTextured, qvPRIMTYPETRILIST);
    // Unsetting the raster keeps the render state from pointing at one that its owner may destroy
    // later.
    return QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
}

QpAtomic* Im3DDrawAtomicBox(QpAtomic* pAtomic, void* /*data*/) {
    const QvSphere* pSphere = pAtomic != nullptr ? QpAtomicGetWorldBoundingSphere(pAtomic) : nullptr;
    if (pSphere != nullptr) Im3DDrawSphereBox(pSphere);
    return pAtomic;
}

void Im3DDrawClumpBoxes(QpClump* pClump) {
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, Im3DDrawAtomicBox, nullptr);
}
