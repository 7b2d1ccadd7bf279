// World-space debug outlines through 3D immediate mode.
#include "framework/toolkits/world/worlddebugdraw.h"

#include <cmath>

#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

namespace WorldDebugDraw {

#if defined(HALDEN_FINAL)

// Draws boxes, spheres, frame axes and camera frusta as world-space line lists; with HALDEN_FINAL
// defined, each call draws nothing and answers false. A shape fills a vertex array on the stack
// and hands it to DrawLines, which runs one immediate mode batch from transform to end. Boxes and
// frusta share an edge table, so both must number their corners the same way.
bool Box(const QvV3d&, const QvV3d&, uint32_t) { return false; }
bool Sphere(const QvSphere&, uint32_t) { return false; }
bool FrameAxes(QvFrame*, float) { return false; }
bool CameraFrustum(QvCamera*, float, uint32_t) { return false; }

#else

namespace {

// Colours are packed as alpha, red, green, blue from the top byte down, so these are opaque.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kCircleSegments = 24;
constexpr float kTwoPi = 6.2831853f;

// The twelve edges of a box whose corner i has x from bit 0, y from bit 1
// and z from bit 2.
constexpr uint8_t kBoxEdges[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};

QvIm3DVertex Vertex(const QvV3d& position, uint32_t colour) { return {position, {0.0f, 0.0f, 0.0f}, colour, 0.0f, 0.0f}; }

// The length counts in multiples of the direction's own length: a scaled frame gives
// proportionally longer axes.
QvV3d Along(const QvV3d& from, const QvV3d& direction, float length) {
    return {from.x + direction.x * length, from.y + direction.y * length, from.z + direction.z * length};
}

// Draws the line list and ends the batch, so that the engine keeps no
// pointer to the caller's vertices.
bool DrawLines(QvIm3DVertex* vertices, uint32_t count) {
    // No matrix is passed because the vertices are already in world space. On failure the function
    // leaves before QvIm3DEnd.
    if (QvIm3DTransform(vertices, count, nullptr, qvIM3DTRANSFORMADDEDFLAGS) == nullptr)
        return false;
    // Kept in a variable so that the batch is ended even when rendering fails.
    const bool drawn = QvIm3DRenderPrimitive(qvPRIMTYPELINELIST);
    QvIm3DEnd();
    return drawn;
}

// The edges of a box whose eight corners are given in kBoxEdges' order.
bool DrawCorners(const QvV3d (&corners)[8], uint32_t argb) {
    QvIm3DVertex lines[24];
    // Entries 10 and 11 of the table, for example, are corners 1 and 3; they differ only in bit 1,
    // so that line runs along y.
    for (uint32_t i = 0; i < 24; ++i) lines[i] = Vertex(corners[kBoxEdges[i]], argb);
    return DrawLines(lines, 24);
}

}  // namespace

bool Box(const QvV3d& a, const QvV3d& b, uint32_t argb) {
    QvV3d corners[8];
    // Corner 5 is binary 101 and takes b.x, a.y and b.z. The two points may be any opposite
    // corners, in either order.
    for (uint32_t i = 0; i < 8; ++i) corners[i] = {(i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z};
    return DrawCorners(corners, argb);
}

bool Sphere(const QvSphere& sphere, uint32_t argb) {
    // Three circles of 24 segments with two ends each: 144 vertices, exactly what the loops write.
    QvIm3DVertex lines[3 * kCircleSegments * 2];
    uint32_t n = 0;
    for (uint32_t plane = 0; plane < 3; ++plane) {
        for (uint32_t s = 0; s < kCircleSegments; ++s) {
            for (uint32_t end = 0; end < 2; ++end) {
                // Each segment spans 15 degrees: segment 5 runs from 75 to 90. Segment 23 ends at
                // 24/24 of a turn, which closes the circle.
                const float angle = kTwoPi * static_cast<float>(s + end) / static_cast<float>(kCircleSegments);
                const float c = std::cos(angle) * sphere.radius, d = std::sin(angle) * sphere.radius;
                QvV3d p = sphere.center;
                // Points into this vertex's own copy of the centre. Planes 0, 1 and 2 pair x with
                // y, y with z, and z with x.
                float* axes[3] = {&p.x, &p.y, &p.z};
                *axes[plane] += c;
                *axes[(plane + 1) % 3] += d;
                lines[n++] = Vertex(p, argb);
            }
        }
    }
    return DrawLines(lines, n);
}

bool FrameAxes(QvFrame* frame, float size) {
    const QvMatrix* m = frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
    if (m == nullptr) return false;
    QvIm3DVertex lines[6] = {
        Vertex(m->pos, kRed),   Vertex(Along(m->pos, m->right, size), kRed),
        Vertex(m->pos, kGreen), Vertex(Along(m->pos, m->up, size), kGreen),
        Vertex(m->pos, kBlue),  Vertex(Along(m->pos, m->at, size), kBlue),
    };
    return DrawLines(lines, 6);
}

bool CameraFrustum(QvCamera* camera, float size, uint32_t argb) {
    QvFrame* frame = camera != nullptr ? QvCameraGetFrame(camera) : nullptr;
    const QvMatrix* m = frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
    const QvV2d* window = m != nullptr ? QvCameraGetViewWindow(camera) : nullptr;
    if (window == nullptr) return false;
    const bool perspective = QvCameraGetProjection(camera) == qvPERSPECTIVE;
    const float nearZ = QvCameraGetNearClipPlane(camera);
    // The size caps the drawn depth: with size 10 and a far plane at 500, the far face is drawn at
    // 10.
    const float farZ = std::fmin(size, QvCameraGetFarClipPlane(camera));
    // Corner i: x sign from bit 0, y sign from bit 1, far from bit 2.
    QvV3d corners[8];
    for (uint32_t i = 0; i < 8; ++i) {
        const float depth = (i & 4) ? farZ : nearZ;
        // A perspective view widens with depth: a window x of 0.5 gives a half width of 5 at depth
        // 10. A parallel view keeps 0.5 at every depth.
        const float scale = perspective ? depth : 1.0f;
        const QvV3d centre = Along(m->pos, m->at, depth);
        const QvV3d side = Along(centre, m->right, ((i & 1) ? window->x : -window->x) * scale);
        corners[i] = Along(side, m->up, ((i & 2) ? window->y : -window->y) * scale);
    }
    if (!DrawCorners(corners, argb)) return false;
    // A parallel projection has no single eye point for rays to start from.
    if (!perspective) return true;
    QvIm3DVertex rays[8];
    // Corners 0 to 3 have bit 2 clear and form the near face; the rays join it to the camera
    // position.
    for (uint32_t i = 0; i < 4; ++i) {
        rays[2 * i] = Vertex(m->pos, argb);
        rays[2 * i + 1] = Vertex(corners[i], argb);
    }
    return DrawLines(rays, 8);
}

#endif

}  // namespace WorldDebugDraw
