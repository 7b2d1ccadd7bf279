// The debug drawing queues and the unit shapes that feed them.
#include "framework/toolkits/debugtools/debugdraw.h"

#include <cmath>
#include <cstring>

#include "framework/core/streamhandler/streamhandler.h"

namespace {

// Turns debug shapes into entries in one static set of fixed arrays that a reader walks up to each
// count. A draw call tests the accept flag and its pointers, reports itself to the observer if one
// is set, then copies its values, so the caller's data need not outlive the call. Wire shapes push
// a unit-space segment table through the caller's matrix and end as plain lines, sharing the line
// queue with arrows. The box sphere and the matrix axes only compute arguments and hand over to
// the sphere and the arrow. Resetting the counts starts the next round.
DebugDrawQueues g_queues;
DebugDrawObserver* g_observer = nullptr;

bool Accepting() { return GetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT) != 0; }

// The record carries the caller's own pointers, some of them to locals, so an observer must copy
// what it wants to keep before OnShape returns. Pointers a kind does not use are null.
void Notify(DebugDrawKind kind, const QvV3d* from, const QvV3d* to, const QvV3d* third, const QvMatrix* matrix,
            const QvV3d* radii, const char* text, uint8_t red, uint8_t green, uint8_t blue) {
    if (g_observer != nullptr) g_observer->OnShape({kind, from, to, third, matrix, radii, text, red, green, blue});
}

void QueueLine(const QvV3d& from, const QvV3d& to, uint8_t red, uint8_t green, uint8_t blue) {
    if (g_queues.numLines >= MAX_DEBUG_LINES) return;
    g_queues.lines[g_queues.numLines++] = {from, to, red, green, blue};
}

// Triangles and lines fill up independently: with this queue full, an arrow loses its head but
// still gets its shaft.
void QueueTriangle(const QvV3d& a, const QvV3d& b, const QvV3d& c, uint8_t red, uint8_t green, uint8_t blue) {
    if (g_queues.numTriangles >= MAX_DEBUG_TRIANGLES) return;
    g_queues.triangles[g_queues.numTriangles++] = {{a, b, c}, red, green, blue};
}

// Segment tables in unit space, point pairs. The sphere and the cylinder
// are computed on first use; the box is constant.
constexpr int kSphereSegments = 156;
constexpr int kBoxSegments = 12;
// Six rings of 16 segments (96) plus 16 uprights of 5 segments (80).
constexpr int kCylinderSegments = 176;
constexpr double kPi = 3.14159265358979323846;

// The built flags start false and are never cleared, so each table is computed at most once per
// run. There is no lock around the first build.
struct ShapeTables {
    QvV3d sphere[2 * kSphereSegments];
    QvV3d cylinder[2 * kCylinderSegments];
    bool sphereBuilt = false;
    bool cylinderBuilt = false;
};
ShapeTables g_shapes;

// Top face (y = +0.5), bottom face (y = -0.5), then the four verticals.
constexpr QvV3d kBox[2 * kBoxSegments] = {
    {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},   {0.5f, 0.5f, -0.5f},   {0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f},   {-0.5f, 0.5f, 0.5f},   {-0.5f, 0.5f, 0.5f},   {-0.5f, 0.5f, -0.5f},
    {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f},  {0.5f, -0.5f, 0.5f},
    {0.5f, -0.5f, 0.5f},  {-0.5f, -0.5f, 0.5f},  {-0.5f, -0.5f, 0.5f},  {-0.5f, -0.5f, -0.5f},
    {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},   {0.5f, -0.5f, -0.5f},
    {0.5f, 0.5f, 0.5f},   {0.5f, -0.5f, 0.5f},   {-0.5f, 0.5f, 0.5f},   {-0.5f, -0.5f, 0.5f},
};

// Longitude 0 faces +z and a quarter turn faces +x; latitude -pi/2 is the pole at y = -0.5. The
// 0.5 is the unit shape's radius.
QvV3d SpherePoint(double latitude, double longitude) {
    return {static_cast<float>(0.5 * std::cos(latitude) * std::sin(longitude)),
            static_cast<float>(0.5 * std::sin(latitude)),
            static_cast<float>(0.5 * std::cos(latitude) * std::cos(longitude))};
}

const QvV3d* SphereTable() {
    if (!g_shapes.sphereBuilt) {
        QvV3d* out = g_shapes.sphere;
        const double ringStep = kPi / 7.0, sideStep = kPi / 6.0;
        // Rings 0 and 7 would shrink to the poles, so only the six between them are drawn: 6 * 12
        // = 72 segments.
        for (int k = 1; k <= 6; ++k)
            for (int s = 0; s < 12; ++s) {
                *out++ = SpherePoint(-kPi / 2 + k * ringStep, s * sideStep);
                *out++ = SpherePoint(-kPi / 2 + k * ringStep, (s + 1) * sideStep);
            }
        // Twelve meridians of seven segments from pole to pole add 84, which makes 156 and fills
        // the table exactly. The write pointer has no bound of its own, so a changed loop count
        // needs kSphereSegments changed with it.
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 7; ++i) {
                *out++ = SpherePoint(-kPi / 2 + i * ringStep, j * sideStep);
                *out++ = SpherePoint(-kPi / 2 + (i + 1) * ringStep, j * sideStep);
            }
        g_shapes.sphereBuilt = true;
    }
    return g_shapes.sphere;
}

// A step is 22.5 degrees: step 0 lies on +z, step 4 on +x, and step 16 closes the ring at step 0
// again, up to rounding.
QvV3d CylinderPoint(int step, float y) {
    const double angle = step * (kPi / 8.0);
    return {static_cast<float>(0.5 * std::sin(angle)), y, static_cast<float>(0.5 * std::cos(angle))};
}

const QvV3d* CylinderTable() {
    if (!g_shapes.cylinderBuilt) {
        QvV3d* out = g_shapes.cylinder;
        constexpr float kRings[6] = {-0.5f, -0.3f, -0.1f, 0.1f, 0.3f, 0.5f};
        for (float y : kRings)
            for (int s = 0; s < 16; ++s) {
                *out++ = CylinderPoint(s, y);
                *out++ = CylinderPoint(s + 1, y);
            }
        for (int s = 0; s < 16; ++s)
            for (int i = 0; i < 5; ++i) {
                // The five pieces meet the rings: i = 0 runs from -0.5 to -0.3 and i = 4 from 0.3
                // to 0.5.
                const float y = -0.5f + 0.2f * static_cast<float>(i);
                *out++ = CylinderPoint(s, y);
                *out++ = CylinderPoint(s, y + 0.2f);
            }
        g_shapes.cylinderBuilt = true;
    }
    return g_shapes.cylinder;
}

// One line per segment, each taking its chance against the flag and the
// capacity, as separate DebugDrawLine calls would.
void QueueSegments(const QvV3d* table, int segments, const QvMatrix& matrix, uint8_t red, uint8_t green,
                   uint8_t blue) {
    // Sized for the cylinder, the largest of the three tables. A shape with more segments would
    // overrun it unless this bound grows too.
    QvV3d points[2 * kCylinderSegments];
    QvV3dTransformPoints(points, table, 2 * segments, &matrix);
    // A shape can be cut short: with 8190 lines already queued, a box adds its first two edges and
    // the other ten are dropped.
    for (int i = 0; i < segments; ++i) QueueLine(points[2 * i], points[2 * i + 1], red, green, blue);
}

QvV3d Cross(const QvV3d& a, const QvV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

void DebugDrawLine(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue) {
    if (!Accepting() || from == nullptr || to == nullptr) return;
    Notify(DebugDrawKind::Line, from, to, nullptr, nullptr, nullptr, nullptr, red, green, blue);
    QueueLine(*from, *to, red, green, blue);
}

void DebugDrawTriangle(const QvV3d* a, const QvV3d* b, const QvV3d* c, uint8_t red, uint8_t green, uint8_t blue) {
    if (!Accepting() || a == nullptr || b == nullptr || c == nullptr) return;
    Notify(DebugDrawKind::Triangle, a, b, c, nullptr, nullptr, nullptr, red, green, blue);
    QueueTriangle(*a, *b, *c, red, green, blue);
}

void DebugDrawEllipsoid(const QvV3d* centre, const QvV3d* radii, uint8_t red, uint8_t green, uint8_t blue) {
    if (!Accepting() || centre == nullptr || radii == nullptr) return;
    Notify(DebugDrawKind::Ellipsoid, centre, nullptr, nullptr, nullptr, radii, nullptr, red, green, blue);
    // Tested after the observer has been told, so a recording can hold more ellipsoids than the
    // queue does.
    if (g_queues.numEllipsoids >= MAX_DEBUG_ELLIPSOIDS) return;
    g_queues.ellipsoids[g_queues.numEllipsoids++] = {*centre, radii->x, radii->y, radii->z, red, green, blue};
}

void DebugDrawText3D(const QvV3d* position, const char* text) {
    if (!Accepting() || position == nullptr || text == nullptr) return;
    // The scan stops at the slot size, so an unterminated text is not read past 512 characters. A
    // length of 511 still fits with its terminator; 512 is turned away before the observer hears
    // of it.
    const size_t length = strnlen(text, MAX_DEBUG_TEXT_3D_LENGTH);
    if (length + 1 > MAX_DEBUG_TEXT_3D_LENGTH) return;
    Notify(DebugDrawKind::Text3D, position, nullptr, nullptr, nullptr, nullptr, text, 0, 0, 0);
    if (g_queues.numTexts3D >= MAX_DEBUG_TEXTS_3D) return;
    DebugText3D& label = g_queues.texts3D[g_queues.numTexts3D++];
    label.position = *position;
    // The extra byte is the terminator. What an earlier label left behind it in the slot stays
    // there.
    std::memcpy(label.text, text, length + 1);
}

void DebugDrawArrow(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue) {
    // The shaft is queued last, so room for it is tested before the head goes in; otherwise a full
    // line queue would leave a head with no shaft.
    if (!Accepting() || from == nullptr || to == nullptr || g_queues.numLines >= MAX_DEBUG_LINES) return;
    Notify(DebugDrawKind::Arrow, from, to, nullptr, nullptr, nullptr, nullptr, red, green, blue);
    const QvV3d& a = *from;
    const QvV3d& b = *to;
    QvV3d d{b.x - a.x, b.y - a.y, b.z - a.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Equal end points keep a zero direction instead of dividing by zero, and every point of the
    // arrow then falls on the start.
    if (length != 0.0f) d = {d.x / length, d.y / length, d.z / length};
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    QvV3d reference{0.0f, 0.0f, 1.0f};
    if (ax < ay && ax < az)
        reference = {1.0f, 0.0f, 0.0f};
    else if (ay < ax && ay < az)
        reference = {0.0f, 1.0f, 0.0f};
    QvV3d s1 = Cross(d, reference);
    QvV3d s2 = Cross(d, s1);
    const float headBase = 0.9f * length, headWidth = 0.1f * length;
    // For an arrow from the origin to (10, 0, 0), p is (9, 0, 0) and the side vectors become (0,
    // -1, 0) and (0, 0, -1). One triangle then spans y from -1 to 1, the other z from -1 to 1,
    // both with their tip at x = 10.
    const QvV3d p{a.x + d.x * headBase, a.y + d.y * headBase, a.z + d.z * headBase};
    s1 = {s1.x * headWidth, s1.y * headWidth, s1.z * headWidth};
    s2 = {s2.x * headWidth, s2.y * headWidth, s2.z * headWidth};
    QueueTriangle({p.x - s1.x, p.y - s1.y, p.z - s1.z}, b, {p.x + s1.x, p.y + s1.y, p.z + s1.z}, red, green, blue);
    QueueTriangle({p.x - s2.x, p.y - s2.y, p.z - s2.z}, b, {p.x + s2.x, p.y + s2.y, p.z + s2.z}, red, green, blue);
    QueueLine(a, b, red, green, blue);
}

void DebugDrawSphere(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (!Accepting() || matrix == nullptr) return;
    Notify(DebugDrawKind::Sphere, nullptr, nullptr, nullptr, matrix, nullptr, nullptr, red, green, blue);
    QueueSegments(SphereTable(), kSphereSegments, *matrix, red, green, blue);
}

void DebugDrawBoxSphere(const QvV3d& boxMin, const QvV3d& boxMax, uint8_t red, uint8_t green, uint8_t blue) {
    // The unit sphere has diameter 1, so the box's edge lengths serve directly as scale. Corners
    // (0, 0, 0) and (2, 4, 6) give scales 2, 4, 6 around (1, 2, 3). The flag is left to
    // DebugDrawSphere, and the observer sees a sphere.
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    m.right.x = boxMax.x - boxMin.x;
    m.up.y = boxMax.y - boxMin.y;
    m.at.z = boxMax.z - boxMin.z;
    m.pos = {(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f};
    DebugDrawSphere(&m, red, green, blue);
}

void DebugDrawOrientedBox(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (!Accepting() || matrix == nullptr) return;
    Notify(DebugDrawKind::OrientedBox, nullptr, nullptr, nullptr, matrix, nullptr, nullptr, red, green, blue);
    QueueSegments(kBox, kBoxSegments, *matrix, red, green, blue);
}

void DebugDrawCylinder(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (!Accepting() || matrix == nullptr) return;
    Notify(DebugDrawKind::Cylinder, nullptr, nullptr, nullptr, matrix, nullptr, nullptr, red, green, blue);
    QueueSegments(CylinderTable(), kCylinderSegments, *matrix, red, green, blue);
}

void DebugDrawMatrixAxes(const QvMatrix* matrix, float length) {
    // Needed here because the axes are read before DebugDrawArrow makes its own checks; the accept
    // flag is left to that call.
    if (matrix == nullptr) return;
    const auto axis = [&](const QvV3d& direction, uint8_t red, uint8_t green, uint8_t blue) {
        const float norm = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        // A degenerate axis has no direction: its arrow stays at the position.
        const float scale = norm > 0.0f ? length / norm : 0.0f;
        // Dividing by the norm keeps the matrix's scale out of the arrow: an axis of (0, 0, 2)
        // with length 3 gets scale 1.5 and ends 3 units away.
        const QvV3d end{matrix->pos.x + direction.x * scale, matrix->pos.y + direction.y * scale,
                        matrix->pos.z + direction.z * scale};
        DebugDrawArrow(&matrix->pos, &end, red, green, blue);
    };
    // The order decides what survives a nearly full queue: each arrow takes one line, so with one
    // line slot left only the blue one is queued.
    axis(matrix->at, 0, 0, 255);
    axis(matrix->right, 255, 0, 0);
    axis(matrix->up, 0, 255, 0);
}

// Only the counts are cleared. Old entries stay in the arrays, so readers must stop at the counts.
void DebugDrawResetQueues() {
    g_queues.numLines = 0;
    g_queues.numEllipsoids = 0;
    g_queues.numTexts3D = 0;
    g_queues.numTriangles = 0;
}

// This is the live storage, not a snapshot: later draw calls and a reset show through the
// reference.
const DebugDrawQueues& DebugDrawGetQueues() { return g_queues; }

// The pointer is borrowed, so an observer has to be replaced or removed with null before it is
// destroyed, or the next accepted shape calls through a dangling pointer.
void DebugDrawSetObserver(DebugDrawObserver* observer) { g_observer = observer; }
DebugDrawObserver* DebugDrawGetObserver() { return g_observer; }
