#include "framework/toolkits/debugtools/debugdraw.h"

#include <cstring>

#include "framework/core/streamhandler/streamhandler.h"

namespace {

struct DebugFrame {
    std::vector<DebugDrawRecord> records;
    uint32_t lineCount = 0;
    uint32_t ellipsoidCount = 0;
    uint32_t textCount = 0;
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

const std::vector<DebugDrawRecord>& GetDebugDrawRecords() { return Frame().records; }

void ClearDebugDraw() {
    DebugFrame& frame = Frame();
    frame.records.clear();
    frame.lineCount = 0;
    frame.ellipsoidCount = 0;
    frame.textCount = 0;
    ClearDebugTexts();
}
