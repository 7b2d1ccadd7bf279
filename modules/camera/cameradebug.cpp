#include "modules/camera/cameradebug.h"

#include "framework/toolkits/debugtools/debugdraw.h"

namespace {

// Corner i takes each coordinate from A where its bit (x 0, y 1, z 2) is set.
QvV3d BoxCorner(const QvV3d& a, const QvV3d& b, int i) {
    return {(i & 1) ? a.x : b.x, (i & 2) ? a.y : b.y, (i & 4) ? a.z : b.z};
}

}  // namespace

void DebugDrawAxisAlignedBox(const QvV3d* cornerA, const QvV3d* cornerB, uint8_t red, uint8_t green, uint8_t blue) {
    static constexpr int kEdges[12][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6},
                                          {5, 7}, {6, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges) {
        const QvV3d from = BoxCorner(*cornerA, *cornerB, edge[0]);
        const QvV3d to = BoxCorner(*cornerA, *cornerB, edge[1]);
        DebugDrawLine(&from, &to, red, green, blue);
    }
}

void DebugDrawBox(const QvV3d* centre, float radius, uint8_t red, uint8_t green, uint8_t blue) {
    // The wire sphere has diameter 1, so its axes are scaled by the diameter.
    const float diameter = 2.0f * radius;
    QvMatrix matrix{};
    matrix.right = {diameter, 0.0f, 0.0f};
    matrix.up = {0.0f, diameter, 0.0f};
    matrix.at = {0.0f, 0.0f, diameter};
    matrix.pos = *centre;
    DebugDrawSphere(&matrix, red, green, blue);
}
