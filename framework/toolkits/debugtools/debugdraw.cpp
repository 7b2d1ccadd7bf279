#include "framework/toolkits/debugtools/debugdraw.h"

#include <cmath>
#include <cstring>

#include "framework/core/streamhandler/streamhandler.h"

namespace {

struct DebugFrame {
    std::vector<DebugDrawRecord> records;
    uint32_t lineCount = 0;
    uint32_t ellipsoidCount = 0;
    uint32_t textCount = 0;
    uint32_t triangleCount = 0;
};

DebugFrame& Frame() {
    static DebugFrame frame;
    return frame;
}

DebugDrawRecord Coloured(DebugDrawKind kind, uint8_t red, uint8_t green, uint8_t blue) {
    DebugDrawRecord record{};
    record.shape = kind;
    record.red = red;
    record.green = green;
    record.blue = blue;
    return record;
}

void AddLine(DebugDrawKind shape, const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue) {
    DebugFrame& frame = Frame();
    if (from == nullptr || to == nullptr || frame.lineCount >= DEBUG_DRAW_MAX_LINES) return;
    ++frame.lineCount;
    DebugDrawRecord record = Coloured(shape, red, green, blue);
    record.from = *from;
    record.to = *to;
    frame.records.push_back(record);
}

void DrawAxisArrow(const QvV3d& from, const QvV3d& axis, float length, uint8_t red, uint8_t green, uint8_t blue) {
    const float axisLength = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // A degenerate axis has no direction: its arrow stays at the position.
    const float scale = axisLength > 0.0f ? length / axisLength : 0.0f;
    const QvV3d to{from.x + axis.x * scale, from.y + axis.y * scale, from.z + axis.z * scale};
    AddLine(DebugDrawKind::Arrow, &from, &to, red, green, blue);
}

}  // namespace

void DebugDrawLine(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue) {
    AddLine(DebugDrawKind::Line, from, to, red, green, blue);
}

void DebugDrawArrow(const QvV3d* start, const QvV3d* end, uint8_t red, uint8_t green, uint8_t blue) {
    AddLine(DebugDrawKind::Arrow, start, end, red, green, blue);
}

void DebugDrawSphere(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (matrix == nullptr) return;
    DebugDrawRecord record = Coloured(DebugDrawKind::Sphere, red, green, blue);
    record.matrix = *matrix;
    Frame().records.push_back(record);
}

void DebugDrawEllipsoid(const QvV3d* centre, const QvV3d* radii, uint8_t red, uint8_t green, uint8_t blue) {
    DebugFrame& frame = Frame();
    if (GetSystemFlag(0) == 0 || centre == nullptr || radii == nullptr) return;
    if (frame.ellipsoidCount >= DEBUG_DRAW_MAX_ELLIPSOIDS) return;
    ++frame.ellipsoidCount;
    DebugDrawRecord record = Coloured(DebugDrawKind::Ellipsoid, red, green, blue);
    record.from = *centre;
    record.radii = *radii;
    frame.records.push_back(record);
}

void DebugDrawOrientedBox(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (GetSystemFlag(0) == 0 || matrix == nullptr) return;
    DebugDrawRecord record = Coloured(DebugDrawKind::OrientedBox, red, green, blue);
    record.matrix = *matrix;
    Frame().records.push_back(record);
}

void DebugDrawTriangle(const QvV3d* a, const QvV3d* b, const QvV3d* c, uint8_t red, uint8_t green, uint8_t blue) {
    DebugFrame& frame = Frame();
    if (GetSystemFlag(0) == 0 || a == nullptr || b == nullptr || c == nullptr) return;
    if (frame.triangleCount >= DEBUG_DRAW_MAX_TRIANGLES) return;
    ++frame.triangleCount;
    DebugDrawRecord record = Coloured(DebugDrawKind::Triangle, red, green, blue);
    record.from = *a;
    record.to = *b;
    record.third = *c;
    frame.records.push_back(record);
}

void DebugDrawCylinder(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (GetSystemFlag(0) == 0 || matrix == nullptr) return;
    DebugDrawRecord record = Coloured(DebugDrawKind::Cylinder, red, green, blue);
    record.matrix = *matrix;
    Frame().records.push_back(record);
}

void DebugDrawText3D(const QvV3d* position, const char* text) {
    DebugFrame& frame = Frame();
    if (GetSystemFlag(0) == 0 || position == nullptr || text == nullptr) return;
    if (frame.textCount >= DEBUG_DRAW_MAX_TEXTS_3D) return;
    ++frame.textCount;
    DebugDrawRecord record = Coloured(DebugDrawKind::Text3D, 0, 0, 0);
    record.from = *position;
    record.text.assign(text, strnlen(text, DEBUG_DRAW_MAX_TEXT_3D_CHARS));
    frame.records.push_back(record);
}

void DebugDrawBox(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (matrix == nullptr) return;
    // Corner i has the bits x, y, z; an edge joins corners one bit apart.
    QvV3d corners[8];
    for (int i = 0; i < 8; ++i) {
        const float sx = (i & 1) ? 0.5f : -0.5f, sy = (i & 2) ? 0.5f : -0.5f, sz = (i & 4) ? 0.5f : -0.5f;
        corners[i] = {matrix->pos.x + sx * matrix->right.x + sy * matrix->up.x + sz * matrix->at.x,
                      matrix->pos.y + sx * matrix->right.y + sy * matrix->up.y + sz * matrix->at.y,
                      matrix->pos.z + sx * matrix->right.z + sy * matrix->up.z + sz * matrix->at.z};
    }
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if ((i & bit) == 0) DebugDrawLine(&corners[i], &corners[i | bit], red, green, blue);
}

void DebugDrawMatrixAxes(const QvMatrix* matrix, float length) {
    if (matrix == nullptr) return;
    DrawAxisArrow(matrix->pos, matrix->at, length, 0, 0, 255);
    DrawAxisArrow(matrix->pos, matrix->right, length, 255, 0, 0);
    DrawAxisArrow(matrix->pos, matrix->up, length, 0, 255, 0);
}

const std::vector<DebugDrawRecord>& GetDebugDrawRecords() { return Frame().records; }

void ClearDebugDraw() {
    DebugFrame& frame = Frame();
    frame.records.clear();
    frame.lineCount = 0;
    frame.ellipsoidCount = 0;
    frame.textCount = 0;
    frame.triangleCount = 0;
    ClearDebugTexts();
}
